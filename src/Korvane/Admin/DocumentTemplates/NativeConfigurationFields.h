// The document template's configuration form: a generic editor over a map of values, with translated field labels.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include "DesktopCore/AnyValue.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

namespace Korvane::Admin {

class NativeConfigurationValue;

// The fields whose label is translated: field key to catalogue key, made once and only read after.
const std::map<std::string_view, std::string_view, std::less<>>& configurationFieldLabelKeys();
// The interface key that labels a well-known configuration field, else none (the name is shown as written).
std::optional<std::string_view> configurationFieldLabelKey(std::string_view name);

// A generic form over a map of JSON-like values: one row per key in ascending order, a control by
// the value's kind (switch, number, text, a group for a nested map or list), fields and list items
// of five types added, removed below the top level. A nested map is edited by a form of its own,
// which hands its whole map to the value holding it. Every edit replaces the whole map and says so
// through `edited`; the meaning of the map is the caller's. Maps and lists nested eight deep are
// shown by their label only, and a map or list takes at most 200 entries. Main thread.
class NativeConfigurationFields : public QWidget {
    Q_OBJECT

public:
    static constexpr int deepestEditableDepth = 7;
    static constexpr std::size_t maximumEntries = 200;

    NativeConfigurationFields(L10n& l10n, int depth, QWidget* parent = nullptr);

    // Rebuilds the rows; groups opened before stay open.
    void setValue(DesktopCore::AnyValue::Map value);
    const DesktopCore::AnyValue::Map& value() const { return value_; }

    // A step of a value's place: a key of a map or a position of a list.
    using Step = std::variant<std::string, std::size_t>;
    using Path = std::vector<Step>;
    // Object names of the controls, for the place joined by "/": "value:<place>" (the editing
    // control), "delete:<place>", "group:<place>" (a map's or list's group button),
    // "addName:<place>", "addType:<place>", "add:<place>" and "addItem:<place>" (the menu button);
    // the top map's place is empty.
    static QString placeName(const Path& path);

    // The map at `path` with a new field `key` of `type` at its starting value; nothing when the
    // trimmed name is not a safe field name or the map has it already.
    void addField(const Path& path, const std::string& key, std::string_view type);
    // The map at `path` without `key`.
    void removeField(const Path& path, const std::string& key);

Q_SIGNALS:
    void edited();

private:
    friend class NativeConfigurationValue;

    // The form of the map at `base` inside the form `outer`; its edits reach `outer` through `edited`.
    NativeConfigurationFields(NativeConfigurationFields& outer, Path base, DesktopCore::AnyValue::Map value, int depth,
                              QWidget* parent);

    // A place of the whole form as a place inside this form's own map.
    Path local(const Path& path) const;
    void rebuild();
    void addMap(QVBoxLayout* into, const Path& path, const DesktopCore::AnyValue::Map& map, int depth);
    void write(const Path& path, DesktopCore::AnyValue value, bool structural);
    // The list at `path` without the item at `index` (nothing when it lies outside); the list as
    // it stands, with every edit to its items, with a new item of `type` at its end.
    void removeItem(const Path& path, std::size_t index);
    void appendItem(const Path& path, const std::string& name, std::string_view type);
    QString text(std::string_view key) const;

    L10n& l10n_;
    int depth_;
    // Where this form's map sits in the top form's map, and the top form, which keeps which groups
    // are open and which types are chosen across rebuilds of the nested forms.
    Path base_;
    NativeConfigurationFields* top_;
    DesktopCore::AnyValue::Map value_;
    std::set<QString> open_;
    // The names typed into the add-field groups and not yet added, by the map's place.
    std::map<QString, QString> typedNames_;
    QWidget* body_ = nullptr;
};

// One value of the form at its place, with a control chosen by its kind; a nested map's form and a
// list's items sit in its group. Its edits go through the form that holds its map.
class NativeConfigurationValue : public QWidget {
    Q_OBJECT

public:
    NativeConfigurationValue(NativeConfigurationFields& fields, NativeConfigurationFields::Path path, std::string name,
                             const DesktopCore::AnyValue& value, int depth, QWidget* parent);

    // The translated label of a well-known key, else the name as written (list items read 1, 2, 3).
    QString label() const;
    // A list value with a new item of `type` at its end; without the item at `index`.
    void appendItem(std::string_view type);
    void removeItem(std::size_t index);

private:
    void addGroup(const DesktopCore::AnyValue& value);

    NativeConfigurationFields& fields_;
    NativeConfigurationFields::Path path_;
    std::string name_;
    int depth_;
};

} // namespace Korvane::Admin

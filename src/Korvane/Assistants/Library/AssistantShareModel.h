// With whom one library item is shared, and the save that writes it.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Records/AssistantItem.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Functions.h"
#include "DesktopCore/AnyValue.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane {

class AssistantsModel;
class L10n;

// With whom one library item is shared: the recipients its record names, the candidates (groups
// and colleagues, or a pupil's groups and classmates), and the save that writes the sharing keys.
// Stored references no candidate shows stay chosen and are written again. Main thread only.
class AssistantShareModel : public QObject {
    Q_OBJECT

public:
    using Map = DesktopCore::AnyValue::Map;
    // Equal and hashed over all four fields.
    struct Target {
        std::string id;
        std::string path;
        std::string name;
        std::string detail;
        friend bool operator==(const Target&, const Target&) = default;
    };
    struct Environment {
        SignedInContext context;
        std::shared_ptr<CloudBackend::Functions> functions;
        FlamelinkStore::DatabaseProvider databases;
        bool studentOnly = false;
        const L10n* l10n = nullptr;
    };

    AssistantShareModel(Environment environment, AssistantItem item, QPointer<AssistantsModel> library, QObject* parent = nullptr);

    const AssistantItem& item() const { return item_; }
    bool studentOnly() const { return environment_.studentOnly; }
    // The context's roles hold "badmin" or "super".
    bool isBoardAdmin() const;
    const std::vector<Target>& groups() const { return groups_; }
    const std::vector<Target>& colleagues() const { return colleagues_; }
    const std::set<std::string>& chosen() const { return chosen_; }
    void setChosen(const std::string& path, bool on);
    bool boardWide() const { return boardWide_; }
    void setBoardWide(bool on);
    std::string message;
    bool loading() const { return loading_; }
    bool saving() const { return saving_; }
    const std::optional<std::string>& error() const { return error_; }

    void load(std::function<void()> done = {});
    // The record a save sends for the current choice: a lesson whole, with new groups and its stored
    // colleagues (through "saveLesson"); otherwise for pupils their pupils and groups; for staff
    // colleagues, groups and names, board-wide for board administrators, and the time and message
    // only when the sharing widened.
    Map saveRecord(DesktopCore::Timestamp now) const;
    void save(std::function<void(bool)> done = {});

    static std::optional<Target> recipientTarget(const Map& entry, const std::string& collection);
    static Target colleagueTarget(const std::string& id, const Map& data);

Q_SIGNALS:
    void changed();

private:
    std::string database() const;
    Environment environment_;
    AssistantItem item_;
    QPointer<AssistantsModel> library_;
    std::vector<Target> groups_;
    std::vector<Target> colleagues_;
    std::set<std::string> chosen_;
    bool boardWide_ = false;
    bool loading_ = true;
    bool saving_ = false;
    std::optional<std::string> error_;
};

} // namespace Korvane

template <> struct std::hash<Korvane::AssistantShareModel::Target> {
    std::size_t operator()(const Korvane::AssistantShareModel::Target& target) const noexcept;
};

// How the template configuration form builds a control per value and writes each edit back into the map.

#include "Korvane/Admin/DocumentTemplates/NativeConfigurationFields.h"

#include "Korvane/Admin/DocumentTemplates/TemplateSurvey.h"
#include "Korvane/Admin/Organisation/AdminField.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/PlainText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <map>
#include <utility>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Draws one control per entry of a nested configuration map and writes edits back into the form's
// own copy, announcing them with `edited`. Every control carries its full path from the outermost
// map; a form cuts its own base off that path before looking the value up. A nested map gets a
// nested form with its own copy, and its `edited` makes the enclosing value write that copy one
// level up, so a change climbs to the top form. Edits of a value leave the rows standing, while
// adding or removing entries redraws them. Opened groups, half-typed names and chosen types live
// in the top form, so they survive those redraws.
constexpr std::array<std::string_view, 5> configurationTypes{"string", "boolean", "number", "object", "array"};

// Builds the translation key from the type's name in capitals: "number" gives
// "SHARED.WORKFLOW.NATIVE.TYPE_NUMBER".
std::string typeKey(std::string_view type)
{
    auto upper = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())).toUpper().toStdString();
    return "SHARED.WORKFLOW.NATIVE.TYPE_" + upper;
}

// The value at a place, for writing; none when the place no longer exists or has another shape.
AnyValue* valueAt(AnyValue& root, const NativeConfigurationFields::Path& path)
{
    AnyValue* at = &root;
    for (const auto& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) {
            auto* map = at->mapValue();
            if (!map) return nullptr;
            const auto found = map->find(*key);
            if (found == map->end()) return nullptr;
            at = &found->second;
        } else {
            auto* list = at->arrayValue();
            const auto index = std::get<std::size_t>(step);
            if (!list || index >= list->size()) return nullptr;
            at = &(*list)[index];
        }
    }
    return at;
}

// Texts grow with their lines, from one line up to eight.
void fitHeight(QPlainTextEdit* edit)
{
    // A plain text document reports its height in lines, not pixels, so the figure can be clamped
    // directly. Three lines at a spacing of 16 with a frame of 1 give 16 * 3 + 2 + 8 = 58 pixels.
    const int lines = std::clamp(static_cast<int>(edit->document()->size().height()), 1, 8);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + 2 * edit->frameWidth() + 8);
}

// The arrow is set for the starting state only; whoever connects to `toggled` must turn it along
// with the group. A closed group points in the reading direction, so to the left in a
// right-to-left layout.
QToolButton* disclosure(const QString& title, bool open, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setCheckable(true);
    button->setChecked(open);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setArrowType(open ? Qt::DownArrow : (parent->layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Names with a translated label. Several names may share a key, as "systemPrompt" and "prompt" do,
// and the transparent comparison lets a string view be looked up without building a string.
const std::map<std::string_view, std::string_view, std::less<>>& configurationFieldLabelKeys()
{
    static const std::map<std::string_view, std::string_view, std::less<>> keys{
        {"correctAnswer", "NATIVE.SURVEY_AUTHOR.CORRECT_ANSWER"},
        {"systemPrompt", "SHARED.WORKFLOW.STEP_PROMPT"},
        {"prompt", "SHARED.WORKFLOW.STEP_PROMPT"},
        {"wachtOpInput", "SHARED.WORKFLOW.WAIT_FOR_INPUT"},
        {"question", "SHARED.WORKFLOW.APPROVAL_QUESTION"},
        {"condition", "SHARED.WORKFLOW.CONDITION_EXPR_LABEL"},
        {"eindBericht", "SHARED.WORKFLOW.FORM_LAST_MESSAGE"},
        {"returnRoute", "SHARED.WORKFLOW.RETURN_ROUTE_LABEL"},
        {"returnLabel", "SHARED.WORKFLOW.RETURN_LABEL_LABEL"},
        {"promptSuggestie", "SHARED.WORKFLOW.USER_QUESTION"},
        {"maxIterations", "SHARED.WORKFLOW.MAX_ITERATIONS"},
        {"itemsSource", "SHARED.WORKFLOW.SUBAGENT_ITEMS_SOURCE"},
        {"itemLabelField", "SHARED.WORKFLOW.SUBAGENT_LABEL_FIELD"},
        {"maxParallel", "SHARED.WORKFLOW.SUBAGENT_MAX_PARALLEL"},
        {"resultMemoryKey", "SHARED.WORKFLOW.SUBAGENT_RESULT_MEMORY_KEY"},
        {"toolSettings", "SHARED.WORKFLOW.TOOLS_LABEL"},
        {"outputType", "SHARED.WORKFLOW.OUTPUT_CONTRACT_LABEL"},
        {"outputSchema", "SHARED.WORKFLOW.OUTPUT_CONTRACT_SCHEMA_HINT"},
        {"intakeForm", "SHARED.WORKFLOW.INTAKE_FORM_DESIGNER"},
    };
    return keys;
}

// A name outside the table gives none, and the caller then shows the raw name.
std::optional<std::string_view> configurationFieldLabelKey(std::string_view name)
{
    const auto& keys = configurationFieldLabelKeys();
    const auto found = keys.find(name);
    if (found == keys.end()) return std::nullopt;
    return found->second;
}

// The outermost form is its own top and has an empty base, so full and local paths are the same
// here. The layout must exist before `rebuild`, which adds the rows to it.
NativeConfigurationFields::NativeConfigurationFields(L10n& l10n, int depth, QWidget* parent)
    : QWidget(parent), l10n_(l10n), depth_(depth), top_(this)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// A form for a map inside `outer`. It works on its own copy of that map, keeps the full path to it
// as its base, and takes over the outer form's top, so that all levels share one record of what is
// open and typed.
NativeConfigurationFields::NativeConfigurationFields(NativeConfigurationFields& outer, Path base, AnyValue::Map value,
                                                     int depth, QWidget* parent)
    : QWidget(parent), l10n_(outer.l10n_), depth_(depth), base_(std::move(base)), top_(outer.top_),
      value_(std::move(value))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Turns a full path into one within this form's map. With the base "a", the path "a/b" becomes "b"
// and "a" itself becomes empty, meaning the whole map. Only the length is compared, so the caller
// must pass a path that lies under the base.
NativeConfigurationFields::Path NativeConfigurationFields::local(const Path& path) const
{
    if (path.size() < base_.size()) return path;
    return Path(path.begin() + static_cast<std::ptrdiff_t>(base_.size()), path.end());
}

QString NativeConfigurationFields::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// The path as text, used for object names and as the key of remembered state. List positions count
// from zero here: the condition of the second branch is "branches/1/condition".
QString NativeConfigurationFields::placeName(const Path& path)
{
    QStringList parts;
    for (const auto& step : path) {
        if (const auto* key = std::get_if<std::string>(&step)) parts << QString::fromStdString(*key);
        else parts << QString::number(std::get<std::size_t>(step));
    }
    return parts.join(QLatin1Char('/'));
}

// Replaces the map and redraws without emitting `edited`, so handing in a record does not count as
// an edit by the user.
void NativeConfigurationFields::setValue(AnyValue::Map value)
{
    // Another record: a name typed for the last one must not stand ready to be added to this one. The same
    // map handed back after an edit keeps what is being typed.
    if (top_ == this && value != value_) typedNames_.clear();
    value_ = std::move(value);
    rebuild();
}

// Puts a value at a place and announces it. `structural` is for changes that add or remove rows;
// plain edits pass false, because a redraw would replace the control the user is typing in.
void NativeConfigurationFields::write(const Path& path, AnyValue value, bool structural)
{
    // The map is moved into a value so that `valueAt` can walk it from the root, and moved back
    // before the redraw and the signal, which both read it. An empty local path replaces the root,
    // so the new value must then be a map, as it is in `addField`.
    AnyValue root(std::move(value_));
    if (auto* at = valueAt(root, local(path))) *at = std::move(value);
    value_ = std::move(*root.mapValue());
    if (structural) rebuild();
    Q_EMIT edited();
}

// `path` names the map that holds the field, not the field itself. A key that is already gone
// leaves the map as it was.
void NativeConfigurationFields::removeField(const Path& path, const std::string& key)
{
    AnyValue root(std::move(value_));
    if (auto* at = valueAt(root, local(path)); at && at->mapValue()) at->mapValue()->erase(key);
    value_ = std::move(*root.mapValue());
    rebuild();
    Q_EMIT edited();
}

// The items after the removed one move down a place, while their rows still hold the old positions
// in paths and buttons. The redraw gives them new ones.
void NativeConfigurationFields::removeItem(const Path& path, std::size_t index)
{
    AnyValue root(std::move(value_));
    if (auto* at = valueAt(root, local(path)); at && at->arrayValue() && index < at->arrayValue()->size())
        at->arrayValue()->erase(at->arrayValue()->begin() + static_cast<std::ptrdiff_t>(index));
    value_ = std::move(*root.mapValue());
    rebuild();
    Q_EMIT edited();
}

// `name` is the field name of the list, needed to recognise "branches". The list is extended as a
// copy and handed to `write`, which looks the place up again in the real map.
void NativeConfigurationFields::appendItem(const Path& path, const std::string& name, std::string_view type)
{
    // The list as it stands, not as last drawn: its items' edits do not redraw it.
    AnyValue root(value_);
    const auto* at = valueAt(root, local(path));
    if (!at || !at->arrayValue()) return;
    auto list = *at->arrayValue();
    // A branch of a workflow step always starts as a condition, whatever was chosen.
    list.push_back(name == "branches" ? AnyValue(AnyValue::Map{{"condition", AnyValue("")}}) : defaultConfigurationValue(type));
    write(path, AnyValue(std::move(list)), true);
}

void NativeConfigurationFields::rebuild()
{
    // The old rows go later (a click on one of them may be running) but leave the tree at once,
    // so nothing finds them meanwhile.
    if (body_) {
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    addMap(rows, base_, value_, depth_);
    layout()->addWidget(body_);
}

// One row per entry, followed by the form for adding a field. Entries at depth 0 get no delete
// button, so the outermost fields can be edited but not removed.
void NativeConfigurationFields::addMap(QVBoxLayout* into, const Path& path, const AnyValue::Map& map, int depth)
{
    for (const auto& [key, member] : map) {
        auto place = path;
        place.emplace_back(key);
        auto* value = new NativeConfigurationValue(*this, place, key, member, depth, body_);
        if (depth < 1) {
            into->addWidget(value);
            continue;
        }
        auto* row = new QHBoxLayout;
        row->addWidget(value, 1);
        auto* remove = new QPushButton(text("SHARED.WORKFLOW.DELETE"), body_);
        remove->setObjectName(QStringLiteral("delete:") + placeName(place));
        // Removing takes effect without asking, so it reads as destructive.
        Appearance::showInTone(remove, Appearance::Tone::error);
        // The button keeps copies of the containing path and the key, since the references here
        // end with this call.
        connect(remove, &QPushButton::clicked, this, [this, path, key] { removeField(path, key); });
        row->addWidget(remove, 0, Qt::AlignTop);
        into->addLayout(row);
    }
    // Below the deepest editable level, or once the map is full, there is no form for adding. A
    // map at the deepest level still opens a form one level further down, where simple values can
    // be changed and deleted but none added.
    if (depth > deepestEditableDepth || map.size() >= maximumEntries) return;

    const auto where = placeName(path);
    auto& opened = top_->open_;
    // The set of opened places also holds the value groups under their bare place name. The prefix
    // "add:" keeps the two apart, so "steps" and "add:steps" open and close separately.
    const bool open = opened.contains(QStringLiteral("add:") + where);
    auto* toggle = disclosure(text("SHARED.WORKFLOW.NATIVE.ADD_FIELD"), open, body_);
    toggle->setObjectName(QStringLiteral("addGroup:") + where);
    into->addWidget(toggle, 0, Qt::AlignLeading);
    auto* group = new QWidget(body_);
    group->setVisible(open);
    auto* form = new QVBoxLayout(group);
    form->setContentsMargins(16, 0, 0, 0);
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("addName:") + where);
    // A name typed but not yet added outlives the redraws of its form.
    auto& typedNames = top_->typedNames_;
    if (const auto kept = typedNames.find(where); kept != typedNames.end()) name->setText(kept->second);
    form->addWidget(new AdminField(text("SHARED.WORKFLOW.NATIVE.FIELD_NAME"), name, group));
    form->addWidget(new QLabel(text("SHARED.WORKFLOW.NATIVE.FIELD_TYPE"), group));
    auto* type = new QComboBox(group);
    type->setObjectName(QStringLiteral("addType:") + where);
    for (const auto option : configurationTypes)
        type->addItem(text(typeKey(option)), QString::fromUtf8(option.data(), static_cast<qsizetype>(option.size())));
    // The type chosen last stays chosen after an add, which rebuilds the rows.
    type->setCurrentIndex(std::max(0, type->findData(top_->property(("type:" + where).toUtf8().constData()))));
    form->addWidget(type, 0, Qt::AlignLeading);
    auto* add = new QPushButton(text("SHARED.WORKFLOW.NATIVE.ADD_FIELD"), group);
    add->setObjectName(QStringLiteral("add:") + where);
    // The check runs on each keystroke, long after this call, so it needs its own copy of the
    // names. A set of names only changes together with a redraw, which makes a new copy.
    const auto keys = map;
    const auto addable = [keys](const QString& typed) {
        const auto trimmed = typed.trimmed().toStdString();
        return isSafeFieldName(trimmed) && !keys.contains(trimmed);
    };
    // A restored name may already be good to add, and setting its text happened before the
    // connection below, so the button's state is worked out once here.
    add->setEnabled(addable(name->text()));
    form->addWidget(add, 0, Qt::AlignLeading);
    into->addWidget(group);

    connect(toggle, &QToolButton::toggled, this, [this, toggle, group, where, &opened](bool shown) {
        group->setVisible(shown);
        toggle->setArrowType(shown ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
        if (shown)
            opened.insert(QStringLiteral("add:") + where);
        else
            opened.erase(QStringLiteral("add:") + where);
    });
    connect(type, &QComboBox::currentIndexChanged, this,
            [this, type, where] { top_->setProperty(("type:" + where).toUtf8().constData(), type->currentData()); });
    // The text is kept as typed, spaces included; trimming happens only for the check and the add.
    // " title " is thus tested and added as "title".
    connect(name, &QLineEdit::textChanged, add, [add, addable, where, &typedNames](const QString& typed) {
        add->setEnabled(addable(typed));
        typedNames[where] = typed;
    });
    connect(add, &QPushButton::clicked, this, [this, name, type, path] {
        addField(path, name->text().trimmed().toStdString(), type->currentData().toString().toStdString());
    });
}

// Checks the place, the name and duplicates again against the present map, and does nothing when
// one fails. The path is this form's base, so its local form is empty and `write` replaces the
// whole map with the extended one.
void NativeConfigurationFields::addField(const Path& path, const std::string& key, std::string_view type)
{
    AnyValue root(value_);
    auto* at = valueAt(root, local(path));
    if (!at || !at->mapValue() || at->mapValue()->contains(key) || !isSafeFieldName(key)) return;
    auto extended = *at->mapValue();
    extended.emplace(key, defaultConfigurationValue(type));
    // Added, the name is done with: the redrawn form starts with an empty one.
    top_->typedNames_.erase(placeName(path));
    write(path, AnyValue(std::move(extended)), true);
}

// Picks the control by the kind of the stored value: a check box, a number line, a text field or a
// group. Each signal is connected after the first value is set, so building a row writes nothing
// back.
NativeConfigurationValue::NativeConfigurationValue(NativeConfigurationFields& fields,
                                                   NativeConfigurationFields::Path path, std::string name,
                                                   const AnyValue& value, int depth, QWidget* parent)
    : QWidget(parent), fields_(fields), path_(std::move(path)), name_(std::move(name)), depth_(depth)
{
    auto* into = new QVBoxLayout(this);
    into->setContentsMargins(0, 0, 0, 0);
    const auto where = NativeConfigurationFields::placeName(path_);
    const auto objectName = QStringLiteral("value:") + where;
    // A stored Boolean is tested before numbers: it may read as one too.
    if (value.kind() == AnyValue::Kind::Bool) {
        auto* box = new QCheckBox(plainMenuTitle(label()), this);
        box->setObjectName(objectName);
        box->setChecked(value.boolValue().value_or(false));
        connect(box, &QCheckBox::toggled, this, [this](bool on) { fields_.write(path_, AnyValue(on), false); });
        into->addWidget(box);
        return;
    }
    if (value.kind() == AnyValue::Kind::Integer || value.kind() == AnyValue::Kind::Double) {
        into->addWidget(plainText(new QLabel(label(), this)));
        auto* number = new QLineEdit(QLocale().toString(value.numberValue().value_or(0), 'g', 15), this);
        number->setObjectName(objectName);
        // Text that is no number in the user's locale, such as an emptied field, is not written,
        // and the last good number stays in the map. An edited integer is handed on as a double.
        connect(number, &QLineEdit::textEdited, this, [this](const QString& typed) {
            bool ok = false;
            const double parsed = QLocale().toDouble(typed, &ok);
            if (ok) fields_.write(path_, AnyValue(parsed), false);
        });
        into->addWidget(number);
        return;
    }
    if (const auto* words = value.stringValue()) {
        auto* edit = new QPlainTextEdit(QString::fromStdString(*words));
        edit->setObjectName(objectName);
        // Tab moves on to the next control instead of entering a tab character, so the form stays
        // usable from the keyboard.
        edit->setTabChangesFocus(true);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        fitHeight(edit);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
            fitHeight(edit);
            fields_.write(path_, AnyValue(edit->toPlainText().toStdString()), false);
        });
        into->addWidget(new AdminField(label(), edit, this));
        return;
    }
    // A map or list beyond the deepest editable level, and a value of another kind such as null,
    // shows only its label. Its content stays in the map untouched.
    const bool nested =
        (value.mapValue() || value.arrayValue()) && depth <= NativeConfigurationFields::deepestEditableDepth;
    if (!nested) {
        auto* only = plainText(new QLabel(label(), this));
        only->setObjectName(objectName);
        only->setForegroundRole(QPalette::PlaceholderText);
        into->addWidget(only);
        return;
    }
    addGroup(value);
}

// Builds the fold-out part for a map or a list. It relies on the constructor having set a vertical
// layout and on `value` being one of those two kinds.
void NativeConfigurationValue::addGroup(const AnyValue& value)
{
    const auto& path = path_;
    const auto where = NativeConfigurationFields::placeName(path);
    auto* into = static_cast<QVBoxLayout*>(layout());
    auto& opened = fields_.top_->open_;
    const bool open = opened.contains(where);
    auto* toggle = disclosure(plainMenuTitle(label()), open, this);
    toggle->setObjectName(QStringLiteral("group:") + where);
    into->addWidget(toggle, 0, Qt::AlignLeading);
    auto* group = new QWidget(this);
    group->setVisible(open);
    auto* inner = new QVBoxLayout(group);
    inner->setContentsMargins(16, 0, 0, 0);
    connect(toggle, &QToolButton::toggled, this, [this, toggle, group, where, &opened](bool shown) {
        group->setVisible(shown);
        toggle->setArrowType(shown ? Qt::DownArrow : (layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow));
        if (shown)
            opened.insert(where);
        else
            opened.erase(where);
    });
    into->addWidget(group);
    if (const auto* map = value.mapValue()) {
        // The nested map has a form of its own; what it writes becomes this value.
        auto* nested = new NativeConfigurationFields(fields_, path, *map, depth_ + 1, group);
        // Changing "a/b" from 1 to 2 first turns the nested copy {b: 1} into {b: 2}; this handler
        // then writes that map at "a" in the enclosing form, which emits `edited` in turn. The
        // write is not structural, since a redraw would replace the nested form in the middle of
        // its own signal.
        connect(nested, &NativeConfigurationFields::edited, this,
                [this, nested] { fields_.write(path_, AnyValue(nested->value()), false); });
        inner->addWidget(nested);
        return;
    }
    const auto& list = *value.arrayValue();
    // Items write straight into the enclosing form's map by position. The label counts from one
    // and the path from zero, so the first item reads "1" and lies at step 0.
    for (std::size_t index = 0; index < list.size(); ++index) {
        auto place = path;
        place.emplace_back(index);
        auto* row = new QHBoxLayout;
        row->addWidget(
            new NativeConfigurationValue(fields_, place, std::to_string(index + 1), list[index], depth_ + 1, this), 1);
        auto* remove = new QPushButton(fields_.text("SHARED.WORKFLOW.DELETE"), this);
        remove->setObjectName(QStringLiteral("delete:") + NativeConfigurationFields::placeName(place));
        Appearance::showInTone(remove, Appearance::Tone::error);
        connect(remove, &QPushButton::clicked, this, [this, index] { removeItem(index); });
        row->addWidget(remove, 0, Qt::AlignTop);
        // Adding the row to the group's layout also makes the group the parent of its widgets, so
        // they fold away with it.
        inner->addLayout(row);
    }
    auto* addItem = new QToolButton(this);
    addItem->setObjectName(QStringLiteral("addItem:") + where);
    addItem->setText(fields_.text("SHARED.WORKFLOW.NATIVE.ADD_ITEM"));
    addItem->setPopupMode(QToolButton::InstantPopup);
    // `appendItem` does not look at the number of entries, so this button is what holds a list to
    // the maximum.
    addItem->setEnabled(list.size() < NativeConfigurationFields::maximumEntries);
    // The menu gets the button as its parent because `setMenu` does not take ownership; it is
    // deleted with the button at the next redraw.
    auto* menu = new QMenu(addItem);
    for (const auto option : configurationTypes) {
        auto* action = menu->addAction(fields_.text(typeKey(option)));
        action->setObjectName(QString::fromUtf8(option.data(), static_cast<qsizetype>(option.size())));
        // The view is captured by value and points at a string literal, so it stays valid for as
        // long as the menu does.
        connect(action, &QAction::triggered, this, [this, option] { appendItem(option); });
    }
    addItem->setMenu(menu);
    inner->addWidget(addItem, 0, Qt::AlignLeading);
}

// A list item is named by its number, which is not in the table, so it shows as that number.
QString NativeConfigurationValue::label() const
{
    if (const auto key = configurationFieldLabelKey(name_)) return fields_.text(*key);
    return QString::fromStdString(name_);
}

void NativeConfigurationValue::appendItem(std::string_view type)
{
    fields_.appendItem(path_, name_, type);
}

// The position was fixed when the row was drawn. It still fits, because adding or removing an item
// redraws the list.
void NativeConfigurationValue::removeItem(std::size_t index)
{
    fields_.removeItem(path_, index);
}

} // namespace Korvane::Admin

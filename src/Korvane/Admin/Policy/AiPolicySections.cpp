// How the AI policy editor's alert themes and access controls sections are built and edit the policy.

#include "Korvane/Admin/Policy/AiPolicySections.h"

#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"

#include "DesktopCore/ResourceFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>
#include <span>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// A locale writes its hours with a day-half marker when its own short time pattern has one.
QString accessTimePattern(const QLocale& locale)
{
    // Looks for the letter "a" in either case, as Qt writes the marker "AP", "ap" or "a". With
    // "h:mm AP" 14:05 reads "2:05 PM"; a locale whose pattern is "HH:mm" gives "14:05".
    const auto own = locale.timeFormat(QLocale::ShortFormat);
    return own.contains(QLatin1Char('a'), Qt::CaseInsensitive) ? QStringLiteral("h:mm AP") : QStringLiteral("HH:mm");
}

QString accessMomentText(const QDateTime& when, const QLocale& locale)
{
    // Day, short month and time without the year, such as "3 Mar 14:05"; the month name comes from
    // the locale that is passed in.
    return locale.toString(when, QStringLiteral("d MMM ") + accessTimePattern(locale));
}

namespace {

QString localized(const L10n& l10n, std::string_view key, const TranslationParameters& parameters = {})
{
    return QString::fromStdString(l10n.text(key, parameters));
}
QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}
// A missing key and a value that is not text both read as empty, so callers can't tell these from
// a stored empty text; optionValue() looks the key up itself for that reason.
std::string textOf(const PolicyMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}
std::vector<std::string> textsOf(const PolicyMap& map, std::string_view key)
{
    std::vector<std::string> texts;
    const auto found = map.find(key);
    if (found == map.end() || !found->second.arrayValue()) return texts;
    // Entries that are not text are passed over, so a list read here and written back with
    // textList() holds texts only.
    for (const auto& entry : *found->second.arrayValue())
        if (entry.stringValue()) texts.push_back(*entry.stringValue());
    return texts;
}
// The comma matches the separator keywordList() splits at, so a joined list shown in a field reads
// back as the same entries: "a" and "b" become "a, b" and return as two.
QString joined(const std::vector<std::string>& texts)
{
    QStringList parts;
    for (const auto& text : texts) parts << QString::fromStdString(text);
    return parts.join(QStringLiteral(", "));
}
AnyValue textList(const std::vector<std::string>& texts)
{
    AnyValue::Array list;
    for (const auto& text : texts) list.emplace_back(text);
    return AnyValue(std::move(list));
}
QString moment(const AnyValue* value)
{
    // A null pointer or a value that is no timestamp gives an empty string. rebuildLists() relies
    // on that to decide whether a planned window gets its two labels.
    const auto stamp = value ? value->timestampValue() : std::nullopt;
    if (!stamp) return {};
    const auto when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(stamp->millisecondsSince1970())).toLocalTime();
    return accessMomentText(when, QLocale());
}
// Converts to UTC before printing, so the text carries a "Z" and doesn't depend on this computer's
// time zone: 10:30 at UTC+2 is sent as 08:30:00Z. Seconds are the smallest unit kept.
QString isoUTC(const QDateTime& when) { return when.toUTC().toString(Qt::ISODate); }

// One choice of a picker or channel box: the text stored in the theme and the translation key of
// its label. Both point at string literals, so copying an Option or holding a span of them needs
// no ownership.
struct Option {
    const char* value;
    const char* label;
};
// The order matters in the picker tables: optionValue() answers the first entry when a theme
// stores no text for the key, so moving another entry to the front changes what such a theme
// shows.
constexpr Option actionOptions[] = {{"signaleren", "ADMIN.AI_POLICY.ACTION_SIGNAL"},
                                    {"blokkeren", "ADMIN.AI_POLICY.ACTION_BLOCK"},
                                    {"escaleren", "ADMIN.AI_POLICY.ACTION_ESCALATE"}};
constexpr Option severityOptions[] = {{"laag", "ADMIN.AI_POLICY.SEVERITY_LOW"},
                                      {"middel", "ADMIN.AI_POLICY.SEVERITY_MEDIUM"},
                                      {"hoog", "ADMIN.AI_POLICY.SEVERITY_HIGH"},
                                      {"urgent", "ADMIN.AI_POLICY.SEVERITY_URGENT"}};
constexpr Option detectionOptions[] = {{"keywords", "ADMIN.AI_POLICY.DETECTION_KEYWORDS"},
                                       {"hybride", "ADMIN.AI_POLICY.DETECTION_HYBRID"}};
constexpr Option channelOptions[] = {{"in_app", "ADMIN.AI_POLICY.CHANNEL_IN_APP"}, {"email", "ADMIN.AI_POLICY.CHANNEL_EMAIL"}};
// The table of a theme's picker key.
std::span<const Option> pickerOptions(std::string_view key)
{
    // The spans refer to tables that live as long as the program. A key without a table gets an
    // empty span, which optionValue() turns into an empty text.
    if (key == "action") return actionOptions;
    if (key == "severity") return severityOptions;
    if (key == "detectionMode") return detectionOptions;
    return {};
}

} // namespace

// The alert themes section keeps no themes of its own: each edit reads the list from the binding,
// changes a copy and hands a whole new policy back. The rows are widgets bound to a list index, so
// whatever changes the number of themes has to rebuild them.
NativePolicyAlerts::NativePolicyAlerts(PolicyBinding binding, L10n& l10n, QWidget* parent)
    : QGroupBox(parent), binding_(std::move(binding)), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyAlertThemes"));
    setTitle(localized(l10n_, "ADMIN.AI_POLICY.ALERTS_TITLE"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint(localized(l10n_, "ADMIN.AI_POLICY.ALERTS_DESCRIPTION"), this));
    rows_ = new QVBoxLayout;
    layout->addLayout(rows_);
    presetButton_ = new QToolButton(this);
    presetButton_->setObjectName(QStringLiteral("aiPolicyAddPreset"));
    presetButton_->setText(localized(l10n_, "ADMIN.AI_POLICY.ADD_PRESET"));
    presetButton_->setPopupMode(QToolButton::InstantPopup);
    presetButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    presetMenu_ = new QMenu(presetButton_);
    presetButton_->setMenu(presetMenu_);
    // Filled again on each opening, since a theme may have been renamed after the last fill and
    // typing a name doesn't rebuild the section.
    connect(presetMenu_, &QMenu::aboutToShow, this, &NativePolicyAlerts::fillPresetMenu);
    layout->addWidget(presetButton_, 0, Qt::AlignLeading);
    add_ = new QPushButton(localized(l10n_, "ADMIN.AI_POLICY.ADD_ALERT"), this);
    add_->setObjectName(QStringLiteral("aiPolicyAddAlert"));
    layout->addWidget(add_, 0, Qt::AlignLeading);
    connect(add_, &QPushButton::clicked, this, &NativePolicyAlerts::addTheme);
    // Comes last because rebuild() fills rows_ and sets the enabled state of add_ and
    // presetButton_, which must exist by then.
    rebuild();
}

AnyValue::Array NativePolicyAlerts::themes() const
{
    const auto& policy = binding_.policy();
    const auto found = policy.find("alertThemes");
    if (found == policy.end() || !found->second.arrayValue()) return {};
    // All or nothing: one entry that is not a map makes the whole list read as empty. That is what
    // lets rebuild(), fillPresetMenu() and updateTheme() dereference mapValue() on an entry
    // without a check.
    for (const auto& theme : *found->second.arrayValue())
        if (!theme.mapValue()) return {};
    return *found->second.arrayValue();
}

// Throws the rows away and makes them again from the policy, which gives the index captured in
// each row's handlers a fresh and correct value after an add or a delete.
void NativePolicyAlerts::rebuild()
{
    while (auto* item = rows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // The call may come from the delete button inside this very row, so the widget must
            // outlive its own clicked signal and is deleted later by the event loop. Until then it
            // is hidden, or it would stay on screen without a place in the layout.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller, and deleting it doesn't delete the widget
        // it holds; hence the two separate steps.
        delete item;
    }
    const auto list = themes();
    for (std::size_t index = 0; index < list.size(); ++index) rows_->addWidget(themeRow(index, *list[index].mapValue()));
    // The same bound isValidAiPolicy() puts on a policy: with 49 themes one more can be added,
    // with 50 both ways of adding are off.
    add_->setEnabled(list.size() < 50);
    presetButton_->setEnabled(list.size() < 50);
}

// The presets are read when the section is shown and not in the constructor, so an editor that is
// built but not shown reads no resource.
void NativePolicyAlerts::showEvent(QShowEvent* event)
{
    QGroupBox::showEvent(event);
    loadPresets();
}

void NativePolicyAlerts::loadPresets()
{
    const auto text = DesktopCore::ResourceFolder::readText("AiAlertPresets.json");
    // An unreadable resource leaves the presets as they were, while one that decodes to none
    // empties them and with that the menu.
    if (!text) return;
    presets_ = decodeAlertPresets(*text).value_or(std::vector<NativeAiAlertPreset>{});
    fillPresetMenu();
}

// One item per preset; one whose name a theme already carries is not offered twice.
void NativePolicyAlerts::fillPresetMenu()
{
    presetMenu_->clear();
    std::set<std::string> names;
    // Compared with the preset's translated title, because that is the name addPreset() gives the
    // theme. Renaming the theme therefore makes its preset available again.
    for (const auto& theme : themes()) names.insert(textOf(*theme.mapValue(), "name"));
    for (const auto& preset : presets_) {
        const auto title = l10n_.text(preset.nameKey);
        auto* item = presetMenu_->addAction(QString::fromStdString(title));
        item->setObjectName(QString::fromStdString("aiPolicyPreset_" + preset.id));
        item->setEnabled(!names.contains(title));
        // The preset is captured by value: the menu's actions may outlast the contents of
        // presets_, which loadPresets() replaces.
        connect(item, &QAction::triggered, this, [this, preset] { addPreset(preset); });
    }
}

void NativePolicyAlerts::addPreset(const NativeAiAlertPreset& preset)
{
    auto list = themes();
    // Checked here as well as through the disabled button, so a direct call can't push the list
    // past 50 either.
    if (list.size() >= 50) return;
    list.emplace_back(presetAlertTheme(preset, l10n_.text(preset.nameKey), l10n_.text(preset.summaryInstructionKey)));
    // settingPolicyValue() gets the binding's current policy, so edits made elsewhere in the
    // editor since the rows were built are kept.
    binding_.replace(settingPolicyValue(binding_.policy(), "alertThemes", AnyValue(std::move(list))));
    rebuild();
}

void NativePolicyAlerts::addTheme()
{
    auto list = themes();
    if (list.size() >= 50) return;
    list.emplace_back(newAlertTheme());
    binding_.replace(settingPolicyValue(binding_.policy(), "alertThemes", AnyValue(std::move(list))));
    rebuild();
}

// Removes by position. The themes behind it move up one place, so with three themes, deleting
// index 0 turns 1 and 2 into 0 and 1, and the rows must be rebuilt before another of their
// handlers runs.
void NativePolicyAlerts::deleteTheme(std::size_t index)
{
    auto list = themes();
    // An index past the end is ignored, also when themes() reads as empty because one entry is
    // malformed.
    if (index >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    binding_.replace(settingPolicyValue(binding_.policy(), "alertThemes", AnyValue(std::move(list))));
    rebuild();
}

// Writes one key of one theme and leaves the rows alone. Rebuilding here would destroy the field
// that is being typed in, along with its cursor and focus; the widgets already show the new value.
void NativePolicyAlerts::updateTheme(std::size_t index, const std::string& key, const AnyValue& value)
{
    auto list = themes();
    if (index >= list.size()) return;
    list[index].mapValue()->insert_or_assign(key, value);
    binding_.replace(settingPolicyValue(binding_.policy(), "alertThemes", AnyValue(std::move(list))));
}

// Hands out a copy, because the array that themes() returns is a temporary and a reference into it
// would not survive the call.
std::optional<PolicyMap> NativePolicyAlerts::themeAt(std::size_t index) const
{
    const auto list = themes();
    if (index >= list.size() || !list[index].mapValue()) return std::nullopt;
    return *list[index].mapValue();
}

std::string NativePolicyAlerts::themeText(std::size_t index, const std::string& key) const
{
    const auto found = themeAt(index);
    return found ? textOf(*found, key) : std::string();
}

void NativePolicyAlerts::setThemeText(std::size_t index, const std::string& key, const std::string& text)
{
    updateTheme(index, key, AnyValue(text));
}

// The stored text wins even when no table knows it; the first option stands in only when the key
// is absent or not text. For a theme without "severity" the answer is "laag", and nothing is
// written to the policy by asking.
std::string NativePolicyAlerts::optionValue(std::size_t index, const std::string& key) const
{
    if (const auto found = themeAt(index))
        if (const auto value = found->find(key); value != found->end() && value->second.stringValue())
            return *value->second.stringValue();
    const auto options = pickerOptions(key);
    return options.empty() ? std::string() : std::string(options.front().value);
}

bool NativePolicyAlerts::channelEnabled(std::size_t index, const std::string& channel) const
{
    const auto found = themeAt(index);
    if (!found) return false;
    const auto current = textsOf(*found, "notificationChannels");
    return std::ranges::find(current, channel) != current.end();
}

// Removes the channel before adding it, so switching on twice can't store it twice. From "in_app",
// switching on "email" gives "in_app", "email"; switching off "in_app" then leaves "email". Other
// stored texts keep their place.
void NativePolicyAlerts::setChannel(std::size_t index, const std::string& channel, bool on)
{
    const auto found = themeAt(index);
    if (!found) return;
    auto chosen = textsOf(*found, "notificationChannels");
    std::erase(chosen, channel);
    if (on) chosen.push_back(channel);
    updateTheme(index, "notificationChannels", textList(chosen));
}

// "30" is stored as the number 30. Text that is no whole number, such as "30 d" or an empty field,
// is stored as typed, so retentionText() can show it again and isValidAiPolicy() decides whether
// it may be saved.
void NativePolicyAlerts::setRetentionText(std::size_t index, const std::string& text)
{
    const auto number = wholeNumberText(text);
    updateTheme(index, "retentionDays", number ? AnyValue(*number) : AnyValue(text));
}

// A theme counts as active unless it holds a Boolean false: a missing key, a value of another kind
// and an index past the end all answer true. The kind is tested first because boolValue() is
// dereferenced without a check.
bool NativePolicyAlerts::themeEnabled(std::size_t index) const
{
    const auto found = themeAt(index);
    if (!found) return true;
    const auto enabled = found->find("enabled");
    return enabled == found->end() || enabled->second.kind() != AnyValue::Kind::Bool || *enabled->second.boolValue();
}

// Identity of a list field's typed text: the theme's id followed by the field's key. Id "A1" with
// "keywords" gives "A1keywords"; the theme at index 2 without a text id gives "2keywords". Going
// by id lets the typed text follow its theme when another one is deleted.
std::string NativePolicyAlerts::listCacheKey(std::size_t index, const std::string& key) const
{
    const auto found = themeAt(index);
    // An empty text "id" is still the theme's own; only a missing or non-text one falls back to the index.
    const bool ownID = found && found->contains("id") && found->at("id").stringValue();
    return (ownID ? recordID(*found) : std::to_string(index)) + key;
}

// What was typed in this section comes before what the theme stores. After a rebuild a field
// therefore still reads "a,, b" although the stored list joins to "a, b".
std::string NativePolicyAlerts::listText(std::size_t index, const std::string& key) const
{
    if (const auto typed = listInputs_.find(listCacheKey(index, key)); typed != listInputs_.end()) return typed->second;
    const auto found = themeAt(index);
    return found ? joined(textsOf(*found, key)).toStdString() : std::string();
}

// Typing "a,, b ,a" stores the two entries "a" and "b". Writing the joined list back into the
// field would swallow a comma the moment it was typed, which is why the raw text is kept beside
// it.
void NativePolicyAlerts::setListText(std::size_t index, const std::string& key, const std::string& text)
{
    // The field keeps exactly what was typed while the theme holds the cleaned list.
    listInputs_[listCacheKey(index, key)] = text;
    updateTheme(index, key, textList(keywordList(text)));
}

// Builds the form for one theme. The handlers capture the index and not the theme, and go back to
// the binding on each edit, so they act on the current policy and not on the copy passed in here.
QWidget* NativePolicyAlerts::themeRow(std::size_t index, const PolicyMap& theme)
{
    auto* row = new QFrame(this);
    row->setObjectName(QStringLiteral("aiPolicyTheme"));
    // The row is known by its theme's identity, not by its place in the list.
    row->setProperty("recordID", QString::fromStdString(recordID(theme)));
    row->setFrameShape(QFrame::StyledPanel);
    auto* form = new QFormLayout(row);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto* name = new QLineEdit(QString::fromStdString(themeText(index, "name")), row);
    name->setObjectName(QStringLiteral("aiPolicyThemeName"));
    // textEdited reports typing only, so filling the field from code doesn't count as an edit.
    connect(name, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { setThemeText(index, "name", text.toStdString()); });
    form->addRow(localized(l10n_, "ADMIN.AI_POLICY.THEME"), name);

    auto* active = new QCheckBox(row);
    active->setChecked(themeEnabled(index));
    connect(active, &QCheckBox::toggled, this, [this, index](bool on) { updateTheme(index, "enabled", AnyValue(on)); });
    form->addRow(localized(l10n_, "ADMIN.AI_POLICY.ACTIVE"), active);

    // A list field keeps what was typed while the theme holds the cleaned list.
    const auto listField = [&](const char* key, const char* label, int maxLines) {
        auto* edit = new QPlainTextEdit(row);
        edit->setObjectName(QStringLiteral("aiPolicyTheme_") + QString::fromLatin1(key));
        // Filled before textChanged is connected below, since that signal also fires for text set
        // from code; the other way round, opening the editor would already write to the policy.
        edit->setPlainText(QString::fromStdString(listText(index, key)));
        const auto line = edit->fontMetrics().lineSpacing();
        // Room for two lines of the current font plus 12 pixels; at a line spacing of 16 that is
        // 44. A maxLines of 0, as for the recipients, sets no upper bound.
        edit->setMinimumHeight(line * 2 + 12);
        if (maxLines > 0) edit->setMaximumHeight(line * maxLines + 12);
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, index, key = std::string(key)] {
            setListText(index, key, edit->toPlainText().toStdString());
        });
        form->addRow(localized(l10n_, label), edit);
    };
    const auto picker = [&](const char* key, const char* label, std::span<const Option> options) {
        auto* box = new QComboBox(row);
        box->setObjectName(QStringLiteral("aiPolicyTheme_") + QString::fromLatin1(key));
        for (const auto& option : options) box->addItem(localized(l10n_, option.label), QString::fromLatin1(option.value));
        // findData() answers -1 for a stored value the table doesn't have, and max() turns that
        // into the first entry. The stored value itself stays until the user picks something.
        box->setCurrentIndex(std::max(0, box->findData(QString::fromStdString(optionValue(index, key)))));
        // activated fires for a choice by the user and not for setCurrentIndex(), so showing a
        // default doesn't write it to the theme.
        connect(box, &QComboBox::activated, this, [this, box, index, key = std::string(key)] {
            updateTheme(index, key, AnyValue(box->currentData().toString().toStdString()));
        });
        form->addRow(localized(l10n_, label), box);
    };
    listField("keywords", "ADMIN.AI_POLICY.KEYWORDS", 6);
    picker("action", "ADMIN.AI_POLICY.ACTION", actionOptions);
    picker("severity", "ADMIN.AI_POLICY.SEVERITY", severityOptions);
    picker("detectionMode", "ADMIN.AI_POLICY.DETECTION_MODE", detectionOptions);

    auto* summary = new QPlainTextEdit(QString::fromStdString(themeText(index, "summaryInstruction")), row);
    summary->setObjectName(QStringLiteral("aiPolicyTheme_summaryInstruction"));
    summary->setMinimumHeight(summary->fontMetrics().lineSpacing() * 2 + 12);
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 6 + 12);
    connect(summary, &QPlainTextEdit::textChanged, this, [this, summary, index] {
        setThemeText(index, "summaryInstruction", summary->toPlainText().toStdString());
    });
    form->addRow(localized(l10n_, "ADMIN.AI_POLICY.SUMMARY_INSTRUCTION"), summary);
    listField("recipients", "ADMIN.AI_POLICY.ALERT_RECIPIENTS", 0);

    auto* channels = new QHBoxLayout;
    for (const auto& channel : channelOptions) {
        auto* toggle = new QCheckBox(localized(l10n_, channel.label), row);
        toggle->setChecked(channelEnabled(index, channel.value));
        connect(toggle, &QCheckBox::toggled, this,
                [this, index, value = std::string(channel.value)](bool on) { setChannel(index, value, on); });
        channels->addWidget(toggle);
    }
    channels->addStretch();
    form->addRow(QString(), channels);

    // Printed from the stored value whatever its kind, so a number and an unfinished text both
    // come back as they were.
    auto* keep = new QLineEdit(QString::fromStdString(retentionText(theme)), row);
    keep->setObjectName(QStringLiteral("aiPolicyThemeRetention"));
    connect(keep, &QLineEdit::textEdited, this,
            [this, index](const QString& text) { setRetentionText(index, text.toStdString()); });
    form->addRow(localized(l10n_, "ADMIN.AI_POLICY.RETENTION_DAYS"), keep);

    auto* remove = new QPushButton(localized(l10n_, "COMMON.DELETE"), row);
    remove->setObjectName(QStringLiteral("aiPolicyDeleteTheme"));
    // Deleting takes effect without asking, so it reads as destructive.
    Appearance::showInTone(remove, Appearance::Tone::error);
    // deleteTheme() rebuilds the section while this signal is still running, which works because
    // rebuild() only schedules the row's deletion.
    connect(remove, &QPushButton::clicked, this, [this, index] { deleteTheme(index); });
    form->addRow(QString(), remove);
    return row;
}

const std::vector<std::string>& NativePolicyAccessControls::days()
{
    // These names are the keys under "availability.toegangsuren" in the policy and, in upper case,
    // the end of the translation keys: "maandag" gives "MAANDAG". Their order is the order of the
    // rows.
    static const std::vector<std::string> names{"maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag", "zondag"};
    return names;
}

// Two kinds of control meet here. The day rows edit the policy through the binding, to be saved
// with the rest of the editor, while the buttons for temporary and planned access send their
// action through the model right away and, once it succeeds, call close_.
NativePolicyAccessControls::NativePolicyAccessControls(NativeAdminModel& model, NativeAiPolicyTarget target,
                                                       PolicyBinding binding, std::function<void()> close, L10n& l10n,
                                                       QWidget* parent)
    : QWidget(parent), model_(model), target_(std::move(target)), binding_(std::move(binding)),
      close_(std::move(close)), l10n_(l10n)
{
    setObjectName(QStringLiteral("aiPolicyAccess"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto section = [this, layout](std::string_view titleKey, const QString& name) {
        auto* box = new QGroupBox(localized(l10n_, titleKey), this);
        box->setObjectName(name);
        layout->addWidget(box);
        return box;
    };
    auto* hoursBox = section("ADMIN.TOEGANGSTIJDEN.TITLE", QStringLiteral("aiPolicyAccessHours"));
    auto* hours = new QFormLayout(hoursBox);
    for (const auto& day : days()) {
        auto* line = new QHBoxLayout;
        auto* toggle = new QCheckBox(localized(l10n_, "BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.DAGEN." +
                                                          QString::fromStdString(day).toUpper().toStdString()),
                                     hoursBox);
        toggle->setObjectName(QStringLiteral("aiPolicyDay_") + QString::fromStdString(day));
        auto* from = new QSpinBox(hoursBox);
        auto* to = new QSpinBox(hoursBox);
        for (auto* box : {from, to}) {
            box->setRange(0, 24);
            box->setSuffix(QStringLiteral(":00"));
        }
        from->setObjectName(QStringLiteral("aiPolicyDayFrom_") + QString::fromStdString(day));
        to->setObjectName(QStringLiteral("aiPolicyDayTo_") + QString::fromStdString(day));
        // Labels with numbers in them speak the stored language, as the console's composed texts do.
        from->setPrefix(QString::fromStdString(adminLocalized("BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.VAN")) +
                        QStringLiteral(": "));
        to->setPrefix(QString::fromStdString(adminLocalized("BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.TOT")) +
                      QStringLiteral(": "));
        line->addWidget(toggle, 1);
        line->addWidget(from);
        line->addWidget(to);
        hours->addRow(line);
        // clicked comes from the user alone; the setChecked() in the update below would otherwise
        // count as switching the day.
        connect(toggle, &QCheckBox::clicked, this, [this, day](bool on) { setDayEnabled(day, on); });
        connect(from, &QSpinBox::valueChanged, this, [this, day](int hour) { setDayStart(day, hour); });
        connect(to, &QSpinBox::valueChanged, this, [this, day](int hour) { setDayEnd(day, hour); });
        // One update per day, run by sync(). It holds the widgets of its row and reads the hours
        // afresh, so the policy stays the single source of what the row shows.
        dayUpdates_.push_back([this, day, toggle, from, to] {
            const auto entry = dayHours(day);
            // The spin boxes emit valueChanged for values set from code too. Unblocked, putting 8
            // in a day that is off would call setDayStart(), which would store hours for that day
            // and call sync() again from inside sync().
            const QSignalBlocker a(from), b(to), c(toggle);
            toggle->setChecked(entry.has_value());
            from->setVisible(entry.has_value());
            to->setVisible(entry.has_value());
            // A day that is off gets 8 and 17 in its hidden boxes, the same hours setDayEnabled()
            // stores when it is switched on.
            from->setValue(entry ? static_cast<int>(entry->first) : 8);
            to->setValue(entry ? static_cast<int>(entry->second) : 17);
        });
    }

    auto* temporary = section("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS", QStringLiteral("aiPolicyAccessTemporary"));
    auto* temporaryLayout = new QVBoxLayout(temporary);
    auto* temporaryHint = captionLabel(localized(l10n_, "ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS_HINT"), temporary);
    temporaryHint->setObjectName(QStringLiteral("aiPolicyTemporaryHint"));
    temporaryHint->setFont(captionFont(temporaryHint->font()));
    temporaryLayout->addWidget(temporaryHint);
    session_ = new QVBoxLayout;
    temporaryLayout->addLayout(session_);
    auto* sessionLine = new QHBoxLayout;
    minutes_ = new QComboBox(this);
    minutes_->setObjectName(QStringLiteral("aiPolicyMinutes"));
    // The catalogue words each length, keyed by its number format.
    for (int count : {30, 45, 60})
        minutes_->addItem(localized(l10n_, "%lld min", {{"count", std::to_string(count)}}), count);
    start_ = new QPushButton(this);
    start_->setObjectName(QStringLiteral("aiPolicyStart"));
    extend_ = new QPushButton(this);
    extend_->setObjectName(QStringLiteral("aiPolicyExtend"));
    const auto titles = [this] {
        const auto count = std::to_string(minutes_->currentData().toInt());
        start_->setText(
            QString::fromStdString(adminLocalized("ADMIN.TOEGANGSTIJDEN.START_MINUTES", {{"minutes", count}})));
        extend_->setText(
            QString::fromStdString(adminLocalized("ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES", {{"minutes", count}})));
    };
    // Called once by hand, since the first item became current before the signal was connected and
    // the buttons would otherwise have no text.
    titles();
    connect(minutes_, &QComboBox::currentIndexChanged, this, titles);
    sessionLine->addWidget(new QLabel(localized(l10n_, "ADMIN.AI_POLICY.SESSION_DURATION"), this));
    sessionLine->addWidget(minutes_);
    sessionLine->addStretch();
    sessionLine->addWidget(start_);
    sessionLine->addWidget(extend_);
    temporaryLayout->addLayout(sessionLine);
    connect(start_, &QPushButton::clicked, this, [this] { requestSession("start"); });
    connect(extend_, &QPushButton::clicked, this, [this] { requestSession("extend"); });

    auto* planned = section("ADMIN.TOEGANGSTIJDEN.PLANNED_ACCESS", QStringLiteral("aiPolicyAccessPlanned"));
    auto* plannedLayout = new QVBoxLayout(planned);
    windows_ = new QVBoxLayout;
    plannedLayout->addLayout(windows_);
    auto* window = new QFormLayout;
    const auto now = QDateTime::currentDateTime();
    // Starts as a window of one hour that begins an hour from now: opened at 10:00, the fields
    // read 11:00 and 12:00. The start lies before the end, as sync() demands for the add button.
    from_ = new QDateTimeEdit(now.addSecs(3600), this);
    to_ = new QDateTimeEdit(now.addSecs(7200), this);
    for (auto* edit : {from_, to_}) {
        edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" ") + accessTimePattern(QLocale()));
        edit->setCalendarPopup(true);
        // The add button depends on both moments, so a change of either one has to recompute it.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &NativePolicyAccessControls::sync);
    }
    window->addRow(localized(l10n_, "ADMIN.TOEGANGSTIJDEN.START_AT"), from_);
    window->addRow(localized(l10n_, "ADMIN.TOEGANGSTIJDEN.END_AT"), to_);
    plannedLayout->addLayout(window);
    addWindow_ = new QPushButton(localized(l10n_, "ADMIN.TOEGANGSTIJDEN.ADD_WINDOW"), this);
    addWindow_->setObjectName(QStringLiteral("aiPolicyAddWindow"));
    plannedLayout->addWidget(addWindow_, 0, Qt::AlignLeading);
    connect(addWindow_, &QPushButton::clicked, this, &NativePolicyAccessControls::scheduleWindow);
    connect(&model_, &NativeAdminModel::busyChanged, this, &NativePolicyAccessControls::sync);
    // Goes before sync(), which sets the enabled state of the stop and remove buttons that
    // rebuildLists() puts in actions_.
    rebuildLists();
    sync();
}

// The stored hours of a day, or none when the day is off. A map with only "van" 9 gives 9 and 17,
// as a missing end falls back to 17 and a missing start to 8.
std::optional<std::pair<std::int64_t, std::int64_t>> NativePolicyAccessControls::dayHours(const std::string& day) const
{
    const auto entry = policyFieldState(binding_.policy(), "availability.toegangsuren." + day);
    if (!entry || !entry->mapValue()) return std::nullopt;
    const auto* from = (*entry)["van"];
    const auto* to = (*entry)["tot"];
    const auto whole = [](const AnyValue* value) {
        return value && value->kind() == AnyValue::Kind::Integer ? value->intValue() : std::nullopt;
    };
    // One value of another kind makes the whole day read as off: "van" 9 with "tot" as the text
    // "18" gives none, not 9 to 17.
    for (const auto& [key, value] : *entry->mapValue())
        if (value.kind() != AnyValue::Kind::Integer) return std::nullopt;
    return std::pair{whole(from).value_or(8), whole(to).value_or(17)};
}

void NativePolicyAccessControls::writeDay(const std::string& day, std::optional<std::pair<std::int64_t, std::int64_t>> hours)
{
    // No hours means no value, and settingPolicyValue() then removes the day and prunes maps left
    // empty, so switching off the last day leaves no empty "toegangsuren" behind.
    const auto value = hours ? std::optional<AnyValue>(AnyValue::map({{"van", AnyValue(hours->first)}, {"tot", AnyValue(hours->second)}}))
                             : std::nullopt;
    binding_.replace(settingPolicyValue(binding_.policy(), "availability.toegangsuren." + day, value));
    sync();
}

void NativePolicyAccessControls::setDayEnabled(const std::string& day, bool on)
{
    // Switching off forgets the hours: a day set to 10 to 15 comes back as 8 to 17 when it is
    // switched on again.
    writeDay(day, on ? std::optional(std::pair<std::int64_t, std::int64_t>{8, 17}) : std::nullopt);
}
void NativePolicyAccessControls::setDayStart(const std::string& day, int hour)
{
    const auto current = dayHours(day);
    // Moves the end along when the start passes it, so "van" doesn't end up above "tot", which
    // isValidAiPolicy() refuses. With 9 to 17, a start of 19 gives 19 to 19; a start of 12 leaves
    // the end at 17.
    writeDay(day, std::pair<std::int64_t, std::int64_t>{hour, std::max<std::int64_t>(hour, current ? current->second : 17)});
}
void NativePolicyAccessControls::setDayEnd(const std::string& day, int hour)
{
    const auto current = dayHours(day);
    // The mirror of setDayStart(): with 9 to 17, an end of 7 pulls the start down and gives 7 to
    // 7. A day without stored hours is measured against 8.
    writeDay(day, std::pair<std::int64_t, std::int64_t>{std::min<std::int64_t>(hour, current ? current->first : 8), hour});
}

// Rebuilds the running session's line and the planned windows from the policy's "availability".
// Unlike the day rows, these widgets are made anew on each call, and their buttons are collected
// in actions_ so that sync() can switch them.
void NativePolicyAccessControls::rebuildLists()
{
    for (auto* list : {session_, windows_})
        while (auto* item = list->takeAt(0)) {
            if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
            delete item;
        }
    // The old buttons are on their way to deletion, so their pointers must go before sync() walks
    // the list again.
    actions_.clear();
    const auto availability = policyFieldState(binding_.policy(), "availability");
    // Points into the local availability value, so neither this pointer nor the one to the windows
    // may be kept beyond this method.
    const AnyValue* session = availability ? (*availability)["activeSession"] : nullptr;
    // The session counts as running only with a Boolean true under "enabled"; the kind is tested
    // before boolValue() is dereferenced. An expiry in the past is not looked at here.
    if (session && session->mapValue() && (*session)["enabled"] && (*session)["enabled"]->kind() == AnyValue::Kind::Bool &&
        *(*session)["enabled"]->boolValue()) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new QLabel(moment((*session)["expiresAt"]), row), 1);
        auto* stop = new QPushButton(localized(l10n_, "ADMIN.TOEGANGSTIJDEN.STOP_ACCESS"), row);
        stop->setObjectName(QStringLiteral("aiPolicyStop"));
        connect(stop, &QPushButton::clicked, this, &NativePolicyAccessControls::stopSession);
        line->addWidget(stop);
        actions_.push_back(stop);
        session_->addWidget(row);
    }
    const AnyValue* windows = availability ? (*availability)["plannedWindows"] : nullptr;
    if (windows && windows->arrayValue())
        for (const auto& window : *windows->arrayValue()) {
            if (!window.mapValue()) continue;
            auto* row = new QWidget(this);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            const auto start = moment(window["startAt"]);
            const auto end = moment(window["endAt"]);
            // Without two readable moments the window gets no labels but still its remove button,
            // so an incomplete entry can be taken out.
            if (!start.isEmpty() && !end.isEmpty()) {
                auto* from = new QLabel(start, row);
                from->setObjectName(QStringLiteral("aiPolicyWindowStart"));
                auto* to = new QLabel(end, row);
                to->setObjectName(QStringLiteral("aiPolicyWindowEnd"));
                line->addWidget(from);
                line->addWidget(to);
            }
            line->addStretch();
            auto* remove = new QPushButton(localized(l10n_, "ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"), row);
            remove->setObjectName(QStringLiteral("aiPolicyRemoveWindow"));
            // Captures a copy of the window's map, because the value being looped over is gone
            // when the button is clicked.
            connect(remove, &QPushButton::clicked, this, [this, entry = *window.mapValue()] { removeWindow(entry); });
            line->addWidget(remove);
            actions_.push_back(remove);
            windows_->addWidget(row);
        }
}

// Brings the controls in line with the policy, the model and the two date fields. It runs after a
// day is written, when a planned moment changes and when the model's busy state changes, and
// writes nothing itself.
void NativePolicyAccessControls::sync()
{
    for (const auto& update : dayUpdates_) update();
    // The access actions bypass the editor's save and end in close_, so they wait until there are
    // no unsaved changes as well as until the model is free. The day rows stay editable, since
    // they only change the policy being edited.
    const bool blocked = model_.busy() || binding_.dirty();
    for (auto* action : actions_) action->setEnabled(!blocked);
    start_->setEnabled(!blocked);
    const auto availability = policyFieldState(binding_.policy(), "availability");
    const AnyValue* session = availability ? (*availability)["activeSession"] : nullptr;
    const bool running = session && session->mapValue() && (*session)["enabled"] &&
                         (*session)["enabled"]->kind() == AnyValue::Kind::Bool && *(*session)["enabled"]->boolValue();
    // Extending needs a running session, starting doesn't.
    extend_->setEnabled(!blocked && running);
    // Strictly before: a window whose start equals its end can't be added.
    addWindow_->setEnabled(!blocked && from_->dateTime() < to_->dateTime());
}

void NativePolicyAccessControls::requestSession(const std::string& action)
{
    // Sends the chosen length as a number, for instance 45, for both "start" and "extend"; the
    // action's name alone tells them apart.
    runAccessAction(action, {{"durationMinutes", AnyValue(minutes_->currentData().toInt())}});
}

void NativePolicyAccessControls::stopSession() { runAccessAction("stop", {}); }

void NativePolicyAccessControls::scheduleWindow()
{
    // The fields show local time but the moments are sent in UTC, so the window means the same
    // instant in another time zone.
    runAccessAction("schedule", {{"startAt", AnyValue(isoUTC(from_->dateTime()).toStdString())},
                                 {"endAt", AnyValue(isoUTC(to_->dateTime()).toStdString())}});
}

void NativePolicyAccessControls::removeWindow(const PolicyMap& window)
{
    // The window is named by its id and not by its place in the list, so the request doesn't
    // depend on the order shown here.
    runAccessAction("remove-window", {{"windowId", AnyValue(recordID(window))}});
}

void NativePolicyAccessControls::runAccessAction(const std::string& action, const PolicyMap& payload)
{
    // The answer may come after the editor is gone, hence the guard, which is tested before close_
    // is read. When the action fails the editor stays open.
    runAiAccessAction(model_, target_, action, payload, [guard = QPointer<NativePolicyAccessControls>(this)](bool done) {
        if (guard && done && guard->close_) guard->close_();
    });
}

} // namespace Korvane::Admin

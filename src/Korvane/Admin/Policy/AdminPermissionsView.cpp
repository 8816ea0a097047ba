// How the chat inspection permissions screen loads the presets, offers them and sends only the changed settings.

#include "Korvane/Admin/Policy/AdminPermissionsView.h"

#include "Korvane/Admin/Policy/PrivacyScrollArea.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

// Builds the fixed frame once: messages, progress, retry and the settings section. The pickers
// inside the section are replaced by rebuild() for each reply. Signals are connected before the
// first load, so that load's changes to busy, error and notice already reach sync().
AdminPermissionsView::AdminPermissionsView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n), model_(&workspace.admin())
{
    setObjectName(QStringLiteral("permissionsScreen"));
    auto* content = new QWidget(this);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(16, 12, 16, 12);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("permissionsError"), content);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("permissionsNotice"), content);
    form->addWidget(error_);
    form->addWidget(notice_);
    progress_ = new QProgressBar(content);
    // An empty range makes the bar show activity without a percentage.
    progress_->setRange(0, 0);
    progress_->hide();
    form->addWidget(progress_);
    retry_ = new QPushButton(text("COMMON.RETRY"), content);
    retry_->setObjectName(QStringLiteral("permissionsRetry"));
    retry_->hide();
    form->addWidget(retry_, 0, Qt::AlignLeading);
    section_ = new QGroupBox(text("SHARED.NAVIGATION.PERMISSIES"), content);
    section_->setObjectName(QStringLiteral("permissionsSettings"));
    auto* rows = new QVBoxLayout(section_);
    // The pickers have a layout of their own, so rebuild() can empty it without touching the save
    // button and footer below.
    pickers_ = new QVBoxLayout;
    rows->addLayout(pickers_);
    save_ = new QPushButton(symbolIcon("checkmark", style()), text("COMMON.SAVE"), section_);
    save_->setObjectName(QStringLiteral("permissionsSave"));
    save_->setShortcut(QKeySequence::Save);
    rows->addWidget(save_, 0, Qt::AlignTrailing);
    // The section's footer closes it, under everything it holds.
    auto* footer = new QLabel(text("CHAT_INZAGE.UITLEG"), section_);
    footer->setObjectName(QStringLiteral("permissionsFooter"));
    footer->setWordWrap(true);
    footer->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(footer);
    // Hidden until a reply is applied, because the fields still hold their defaults and not the
    // organisation's settings.
    section_->hide();
    form->addWidget(section_);
    form->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrolled(this, content));

    connect(retry_, &QPushButton::clicked, this, &AdminPermissionsView::load);
    connect(save_, &QPushButton::clicked, this, &AdminPermissionsView::save);
    // These connections all lead to sync(), which works out the whole visible state afresh, so the
    // order in which the signals arrive does not matter.
    connect(model_, &NativeAdminModel::busyChanged, this, &AdminPermissionsView::sync);
    connect(model_, &NativeAdminModel::errorChanged, this, &AdminPermissionsView::sync);
    connect(model_, &NativeAdminModel::noticeChanged, this, &AdminPermissionsView::sync);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, &AdminPermissionsView::sync);
    // The rebuild shows the default choices in a hidden section; the reply to load() builds them
    // again.
    rebuild();
    load();
}

bool AdminPermissionsView::isChangedSetting(const std::map<std::string, std::string>& original, const std::string& key,
                                            const std::string& value)
{
    // "huidig" stands for stored exceptions that no preset expresses, so it must not be sent as a
    // value.
    if (value == "huidig") return false;
    const auto before = original.find(key);
    // A key the reply lacked counts as changed whatever its value. If "leerlingen" is absent and
    // the field holds "eigenaar", the save sends it, and hasUnsavedEdits() holds right after the
    // load.
    return before == original.end() || before->second != value;
}

std::optional<std::string> AdminPermissionsView::currentOption(const std::map<std::string, std::vector<std::string>>& exceptions,
                                                               const std::string& key,
                                                               const std::function<std::string(std::string_view)>& text)
{
    const auto found = exceptions.find(key);
    // An empty list counts as no exceptions, so no extra option appears for it.
    if (found == exceptions.end() || found->second.empty()) return std::nullopt;
    static const std::vector<std::string> roles{"medewerker", "admin", "badmin", "leerling", "gast"};
    std::string joined;
    for (const auto& entry : found->second) {
        if (!joined.empty()) joined += ", ";
        // Known role ids are replaced by their translated names and other entries appear as
        // stored: {"admin", "x1"} gives the "huidig" text followed by the name for admin, a comma
        // and x1.
        joined += std::ranges::find(roles, entry) != roles.end() ? text("PERMISSIES_OVERZICHT.ROL." + entry) : entry;
    }
    return text("CHAT_INZAGE.HUIDIG") + " " + joined;
}

QString AdminPermissionsView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// Returns a reference, so apply() and the radio buttons write straight into the field that
// chosen() reads. The last field is the fallback for every other key, so pass only the four
// setting keys.
std::string& AdminPermissionsView::setting(const std::string& key)
{
    if (key == "leerlingen") return students_;
    if (key == "medewerkers") return staff_;
    if (key == "bestandenLeerlingen") return studentFiles_;
    return staffFiles_;
}

std::map<std::string, std::string> AdminPermissionsView::chosen() const
{
    return {{"leerlingen", students_},
            {"medewerkers", staff_},
            {"bestandenLeerlingen", studentFiles_},
            {"bestandenMedewerkers", staffFiles_}};
}

bool AdminPermissionsView::hasUnsavedEdits() const
{
    // While nothing is loaded the fields have no baseline to compare with, so they do not count as
    // edits.
    if (!loaded_) return false;
    // Uses the same filter as save(), so this holds exactly when a save would have something to
    // send.
    return std::ranges::any_of(chosen(), [this](const auto& entry) { return isChangedSetting(original_, entry.first, entry.second); });
}

bool AdminPermissionsView::canEdit() const { return model_ && inspectionEditAllowed(workspace_.audience(), model_->tenant().tenant); }

// Null when the setting has no picker in this edition or does not offer the value. The pointer
// lasts only until the next rebuild().
QRadioButton* AdminPermissionsView::option(const std::string& key, const std::string& value) const
{
    const auto setting = options_.find(key);
    if (setting == options_.end()) return nullptr;
    const auto found = setting->second.find(value);
    return found == setting->second.end() ? nullptr : found->second;
}

QGroupBox* AdminPermissionsView::picker(const std::string& key) const
{
    const auto found = groups_.find(key);
    return found == groups_.end() ? nullptr : found->second;
}

void AdminPermissionsView::load()
{
    // Clearing this first hides the section and makes save() refuse, so choices from before the
    // reload cannot be sent while it runs.
    loaded_ = false;
    sync();
    // Without the right to edit nothing is requested, and sync() keeps the retry button hidden as
    // well.
    if (!canEdit()) return;
    callInspection(std::nullopt, {});
    // The second pass shows the state after the call was started, such as the progress bar when
    // the model is busy.
    sync();
}

// Loading and saving share this path: without `policy` it reads, with one it writes, and either
// reply goes through apply(). The screen therefore shows what the backend returned and not what
// was sent.
bool AdminPermissionsView::callInspection(const std::optional<PolicyMap>& policy, std::function<void()> applied)
{
    // The tenant is remembered at the start, so the check below can compare it with the one shown
    // when the reply arrives.
    const auto tenant = model_->tenant().tenant;
    const QPointer<AdminPermissionsView> guard(this);
    return callInspectionPolicy(
        *model_, policy,
        [guard, applied = std::move(applied)](std::optional<InspectionPolicy> reply) {
            if (!guard) return;
            if (reply) {
                guard->apply(*reply);
                if (applied) applied();
            }
            // Also runs without a reply. After a failed load the retry button can appear; after a
            // failed save `loaded_` still holds and the choices stay on screen.
            guard->sync();
        },
        [guard, tenant]() -> AdminResult<void> {
            // A reply for the tenant the console has left is not shown under the new one.
            if (!guard || guard->workspace_.admin().tenant().tenant != tenant) return std::unexpected(unavailableFailure());
            return {};
        });
}

void AdminPermissionsView::apply(const InspectionPolicy& policy)
{
    // Only keys in the reply are overwritten; a field it does not mention keeps its earlier value.
    for (const auto& [key, value] : policy.values)
        setting(key) = value;
    // The new baseline for later edits. After a save, the settings just stored stop counting as
    // changed here.
    original_ = policy.values;
    exceptions_ = policy.exceptions;
    // Set before rebuild(), which ends in sync() and shows the section only when this holds.
    loaded_ = true;
    rebuild();
}

void AdminPermissionsView::save()
{
    if (!loaded_ || !canEdit()) return;
    PolicyMap changes;
    // With "leerlingen" loaded as "eigenaar" and now "bestuur", and the rest as loaded, the map
    // holds that single entry.
    for (const auto& [key, value] : chosen())
        if (isChangedSetting(original_, key, value)) changes.insert_or_assign(key, DesktopCore::AnyValue(value));
    // Nothing to send means no call and no notice of saved changes.
    if (changes.empty()) return;
    // The callback may use `this` because callInspection() runs it only after its guard has found
    // the screen alive.
    callInspection(changes, [this] { model_->setNotice(l10n_.text("ADMIN.CHANGES_SAVED")); });
    sync();
}

void AdminPermissionsView::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of. The box is
    // hidden at once because deleteLater() leaves it in place until the event loop runs.
    while (auto* item = pickers_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These maps point into the boxes just discarded and must not outlive them.
    groups_.clear();
    options_.clear();
    const bool school = workspace_.audience().brand == DesktopBrand::school;
    for (const auto& entry : inspectionSettings()) {
        // A skipped setting has no picker here, though its field remains part of chosen().
        if (entry.schoolOnly && !school) continue;
        auto* box = new QGroupBox(text(entry.titleKey), section_);
        box->setObjectName(QString::fromStdString("permissionsPicker-" + entry.key));
        auto* column = new QVBoxLayout(box);
        auto* group = new QButtonGroup(box);
        auto values = entry.presets;
        const auto current = currentOption(exceptions_, entry.key, [this](std::string_view key) { return l10n_.text(key); });
        // Added last and only when exceptions exist, as there is nothing else for this option to
        // describe.
        if (current) values.emplace_back("huidig");
        for (const auto& value : values) {
            static const std::map<std::string, const char*> names{{"eigenaar", "CHAT_INZAGE.EIGENAAR"}, {"bestuur", "CHAT_INZAGE.BESTUUR"},
                                                                 {"beheerders", "CHAT_INZAGE.BEHEERDERS"}, {"docenten", "CHAT_INZAGE.DOCENTEN"}};
            const auto name = names.find(value);
            // "huidig" has no entry in `names`, so it gets the text that lists the exceptions.
            auto* radio = new QRadioButton(name == names.end() ? QString::fromStdString(current.value_or(value)) : text(name->second), box);
            radio->setObjectName(QString::fromStdString("permissionsOption-" + entry.key + "-" + value));
            group->addButton(radio);
            column->addWidget(radio);
            // Checked before the signal is connected, so filling the picker does not write to the
            // fields. A value without a button leaves the whole group unchecked.
            radio->setChecked(setting(entry.key) == value);
            connect(radio, &QRadioButton::toggled, this, [this, key = entry.key, value](bool on) {
                // A change toggles two buttons, the old one off and the new one on; only the
                // latter may write.
                if (on) setting(key) = value;
            });
            options_[entry.key][value] = radio;
        }
        pickers_->addWidget(box);
        groups_[entry.key] = box;
    }
    sync();
}

void AdminPermissionsView::sync()
{
    // The model is held weakly and may be gone before the screen.
    if (!model_) return;
    const bool busy = model_->busy();
    error_->setMessage(model_->error());
    notice_->setMessage(model_->notice());
    section_->setVisible(loaded_);
    // While busy or without the right to edit, the section stays visible but disabled, so the
    // current settings can still be read.
    section_->setEnabled(!busy && canEdit());
    progress_->setVisible(!loaded_ && busy);
    // Not loaded and busy shows progress; not loaded and idle offers a retry, if the audience may
    // edit.
    retry_->setVisible(!loaded_ && !busy && canEdit());
}

} // namespace Korvane::Admin

// How the console's feature switches screen shows and saves the switches of a target.

#include "Korvane/Admin/Policy/AdminFeaturesView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>

#include "Korvane/Admin/Policy/AdminPolicyTargetList.h"
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace Korvane::Admin {

namespace {

// Translation keys hold the level in capitals: sync turns a source "school" into "SCHOOL" here and
// looks up "ADMIN.FEATURES.SOURCES.SCHOOL". QString::toUpper ignores the user's locale, so a key
// comes out the same under every system language.
QString upper(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper(); }

} // namespace

// The widgets made here stay for the screen's life; only the rows inside form_ are replaced, by
// rebuild. Changes follow one path: a choice goes into selection_ or desktop_, sync shows its
// effect at once, and save writes it and then loads the targets again.
AdminFeaturesView::AdminFeaturesView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), model_(workspace.admin()), l10n_(l10n)
{
    setObjectName(QStringLiteral("featuresScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new AdminPolicyTargetList(l10n_, this);
    list_->setObjectName(QStringLiteral("featuresTargets"));
    list_->setFixedWidth(240);
    layout->addWidget(list_);
    auto* right = new QVBoxLayout;
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    save_ = new QPushButton(symbolIcon("checkmark", style()), text("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("featuresSave"));
    save_->setToolTip(save_->text());
    // A button's shortcut works only while the button is enabled, so the platform's save key
    // follows the same conditions that sync sets for clicking.
    save_->setShortcut(QKeySequence::Save);
    bar->addWidget(save_);
    right->addLayout(bar);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    detail_ = new QWidget(scroll_);
    // The layout is set before detail_ goes into the scroll area, and rebuild fills it later.
    // Because the area is resizable, detail_ then follows the width of the view and its long
    // descriptions wrap.
    form_ = new QVBoxLayout(detail_);
    scroll_->setWidget(detail_);
    right->addWidget(scroll_, 1);
    // No target chosen: the screen's name, its symbol and what to do, centred where the form stands.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("featuresEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch();
    auto* emptySymbol = new QLabel(empty_);
    emptySymbol->setObjectName(QStringLiteral("featuresEmptySymbol"));
    emptySymbol->setAlignment(Qt::AlignCenter);
    showSymbol(emptySymbol, "switch.2", 40, QPalette::PlaceholderText);
    emptyLayout->addWidget(emptySymbol);
    auto* emptyTitle = new QLabel(text("ADMIN.FEATURES.TITLE"), empty_);
    emptyTitle->setObjectName(QStringLiteral("featuresEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto heading = emptyTitle->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.3);
    emptyTitle->setFont(heading);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = new QLabel(text("ADMIN.FEATURES.NO_TARGET"), empty_);
    emptyText->setObjectName(QStringLiteral("featuresEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyText->setForegroundRole(QPalette::PlaceholderText);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch();
    // The empty page and the form have the same stretch and take turns in one place. With a target
    // sync shows the form, without one the empty page, and during a load without a target neither,
    // so the page does not flash up before the first answer.
    right->addWidget(empty_, 1);
    layout->addLayout(right, 1);

    connect(list_, &AdminPolicyTargetList::chosen, this, [this](const std::optional<std::string>& identity) {
        // A cleared selection is ignored: the screen keeps its target, so the list shows it again.
        if (!identity) return list_->setSelectedID(selectedID_);
        select(*identity);
    });
    connect(save_, &QPushButton::clicked, this, &AdminFeaturesView::save);
    // The model reports its busy state, error and notice by signal, and each of them ends in sync.
    // Code that sets one of these on the model therefore has no need to touch the widgets itself.
    connect(&model_, &NativeAdminModel::busyChanged, this, &AdminFeaturesView::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &AdminFeaturesView::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &AdminFeaturesView::sync);
    // Goes through a lambda because load takes a callback, and a direct connection to the method
    // would not fill in its default.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, [this] { load(); });
    // Both calls reach sync, which uses the list, the save button, the form and the empty page
    // without checking them for null. They must stay after the lines that create these.
    rebuild();
    load();
}

QString AdminFeaturesView::text(std::string_view key) const { return QString::fromStdString(l10n_.text(key)); }

// The console audience's claims decide, an absent claim counting as false.
bool AdminFeaturesView::isEnvironmentAdmin() const { return workspace_.audience().claim("badmin") || workspace_.audience().claim("super"); }
// Without any of the three claims the screen is for reading only: sync keeps the form and the save
// button disabled, while the target list still works.
bool AdminFeaturesView::editor() const { return isEnvironmentAdmin() || workspace_.audience().claim("admin"); }

// Looks the target up by identity on each call and returns a copy, so nothing points into targets_
// when a load replaces that list. The result is empty when nothing is chosen and also when the
// chosen identity is no longer in the list.
std::optional<NativeAiPolicyTarget> AdminFeaturesView::selectedTarget() const
{
    if (!selectedID_) return std::nullopt;
    for (const auto& target : targets_)
        if (target.identity() == *selectedID_) return target;
    return std::nullopt;
}

// Calls then with false after a failed load and with true after the new targets are in place and
// one is selected. It is not called at all when the view is gone or a newer load has started. A
// failure leaves the earlier targets and the form as they were.
void AdminFeaturesView::load(std::function<void(bool)> then)
{
    // A school chosen while a load runs starts another: the newest answers, an older one changes nothing.
    const int generation = ++generation_;
    loading_ = true;
    sync();
    // The answer may come after the screen is destroyed, so the callback holds a QPointer and
    // tests it before anything else. The captured generation is compared with the current one: if
    // load ran twice, the answer carrying 1 is dropped because generation_ is 2 by then.
    model_.loadLimits([guard = QPointer<AdminFeaturesView>(this), generation, then = std::move(then)](
                                  AdminResult<std::vector<NativeAiPolicyTarget>> result) {
        if (!guard || generation != guard->generation_) return;
        guard->loading_ = false;
        if (!result) {
            guard->model_.setError(adminErrorMessage(result.error()));
            guard->sync();
            if (then) then(false);
            return;
        }
        auto targets = std::move(*result);
        // Only environment administrators may work on the organisation's level. For others it is
        // removed before the list is stored, so it can't be listed or selected and
        // readCapabilities finds no desktop limits.
        if (!guard->isEnvironmentAdmin()) std::erase_if(targets, [](const NativeAiPolicyTarget& target) { return target.scope == "tenant"; });
        guard->targets_ = std::move(targets);
        // Must run before select below, because rebuild reads hasLimits_ and desktop_ to decide on
        // the desktop box and its ticks.
        guard->readCapabilities();
        // A dot on the groups and pupils whose policy sets anything of its own.
        guard->list_->setTargets(guard->targets_, guard->isEnvironmentAdmin(),
                                 [](const NativeAiPolicyTarget& target) { return aiPolicyHasOverride(target.aiPolicy()); });
        // Keeps the current target if it is still there, otherwise takes the first organisation
        // target, otherwise the first school. For a list of a group, school A and school B with
        // nothing chosen, the tenant pass finds nothing and the school pass picks school A. Other
        // scopes are never picked by themselves.
        std::optional<std::string> next;
        if (guard->selectedTarget()) next = guard->selectedID_;
        for (const auto* scope : {"tenant", "school"})
            if (!next)
                for (const auto& target : guard->targets_)
                    if (target.scope == scope) {
                        next = target.identity();
                        break;
                    }
        // Selecting again is needed even when the target stays the same, since selection_ and the
        // rows still hold the values from before the load. With nothing to select, sync alone
        // swaps the form for the empty page.
        if (next) guard->select(*next);
        else guard->sync();
        if (then) then(true);
    });
}

// Reads the choices for both audiences from the stored targets, so picker changes that were not
// saved are dropped. An identity that is not in targets_ is still remembered, but the screen then
// shows no form.
void AdminFeaturesView::select(const std::string& identity)
{
    selectedID_ = identity;
    const auto target = selectedTarget();
    if (!target) return sync();
    selection_ = selectFeatureTarget(targets_, *target);
    dirty_ = false;
    // An error or notice belongs to the level it arose on, so both are cleared on a switch. The
    // new selection is already set here, so a sync started by these signals works with the new
    // target.
    model_.setError(std::nullopt);
    model_.setNotice(std::nullopt);
    list_->setSelectedID(identity);
    rebuild();
}

// The choice is "inherit", "allow" or "block", the data of the pressed segment. It calls sync and
// not rebuild: the outcome texts change in place, and the picker whose signal is running is not
// replaced.
void AdminFeaturesView::choose(bool staff, const std::string& key, const std::string& choice)
{
    (staff ? selection_.employee : selection_.student)[key] = choice;
    dirty_ = true;
    sync();
}

// hasLimits_ becomes true only for an organisation target with a filled map under "_nativeLimits";
// a missing, empty or differently typed value leaves it false. In that case desktop_ keeps its
// earlier content, but no box is built from it and save does not send it.
void AdminFeaturesView::readCapabilities()
{
    hasLimits_ = false;
    for (const auto& target : targets_)
        if (target.scope == "tenant")
            if (const auto found = target.data.find("_nativeLimits");
                found != target.data.end() && found->second.mapValue() && !found->second.mapValue()->empty()) {
                hasLimits_ = true;
                desktop_ = desktopCapabilities(*found->second.mapValue());
            }
}

// Gives null while the form has no toggle for the key, as on every level but the organisation's.
// The pointer is good only until the next rebuild, which replaces the toggles.
QCheckBox* AdminFeaturesView::capability(const std::string& key) const
{
    const auto found = capabilities_.find(key);
    return found == capabilities_.end() ? nullptr : found->second;
}

// The sync matters for more than the save button: switching local commands on or off also enables
// or disables the toggle for running them automatically.
void AdminFeaturesView::setCapability(const std::string& key, bool on)
{
    desktop_[key] = on;
    dirty_ = true;
    sync();
}

// One feature can stand in both the staff and the pupils section, so the audience is put before
// its key. The prefixes must match those that rebuild stores; status and the symbols use the same
// ones. Null means the section is not on the form, as for staff below the organisation's level.
SegmentedPicker* AdminFeaturesView::picker(bool staff, const std::string& key) const
{
    const auto found = pickers_.find((staff ? "medewerker:" : "leerling:") + key);
    return found == pickers_.end() ? nullptr : found->second;
}
QLabel* AdminFeaturesView::status(bool staff, const std::string& key) const
{
    const auto found = statuses_.find((staff ? "medewerker:" : "leerling:") + key);
    return found == statuses_.end() ? nullptr : found->second;
}

// Throws away all rows and builds them for the selected target from selection_ and desktop_. The
// status texts stay empty until the sync at the end fills them, so that call can't be left out.
void AdminFeaturesView::rebuild()
{
    while (auto* item = form_->takeAt(0)) {
        // Old widgets are hidden at once but deleted later, because a rebuild can start from a
        // signal that is still being handled. The layout item itself belongs to the caller after
        // takeAt and is deleted here, which also removes the closing stretch.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These maps hold plain pointers to the widgets just discarded. They are emptied before the
    // new rows are made, so no lookup can return a widget that is about to be deleted.
    pickers_.clear();
    statuses_.clear();
    marks_.clear();
    capabilities_.clear();
    const auto target = selectedTarget();
    if (target) {
        error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("featuresError"), detail_);
        notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("featuresNotice"), detail_);
        form_->addWidget(error_);
        form_->addWidget(notice_);
        const bool environment = target->scope == "tenant";
        const auto section = [&](bool staff, const std::vector<FeatureSwitch>& features, const char* title, const char* footer) {
            auto* box = new QGroupBox(text(title), detail_);
            box->setObjectName(staff ? QStringLiteral("featuresStaff") : QStringLiteral("featuresPupils"));
            auto* rows = new QVBoxLayout(box);
            for (const auto& feature : features) {
                const std::string prefix = "ADMIN.FEATURES.FEATURES." + feature.label;
                auto* name = new QLabel(text(prefix + ".LABEL"), box);
                auto font = name->font();
                font.setBold(true);
                name->setFont(font);
                auto* description = new QLabel(text(prefix + ".DESCRIPTION"), box);
                description->setWordWrap(true);
                description->setForegroundRole(QPalette::PlaceholderText);
                auto* choice = new SegmentedPicker(box);
                // The organisation is the top level and has nothing to inherit from, so it gets
                // two segments and other levels three. Segments are therefore found by their data
                // and not by a fixed position.
                if (!environment) choice->addItem(text("ADMIN.POLICY_COMMON.INHERIT"), QStringLiteral("inherit"));
                choice->addItem(text("ADMIN.POLICY_COMMON.ALLOW"), QStringLiteral("allow"));
                choice->addItem(text("ADMIN.POLICY_COMMON.BLOCK"), QStringLiteral("block"));
                const auto& choices = staff ? selection_.employee : selection_.student;
                const auto stored = choices.find(feature.key);
                const QString current = stored != choices.end() ? QString::fromStdString(stored->second)
                                                                : (environment ? QStringLiteral("allow") : QStringLiteral("inherit"));
                // A stored value that the picker does not offer falls back to the first segment:
                // "inherit" on the organisation's level is not found, which gives index 0,
                // "allow". The index is set before the connection below, so showing the stored
                // value does not count as an edit.
                choice->setCurrentIndex(std::max(0, choice->findData(current)));
                connect(choice, &SegmentedPicker::activated, this, [this, choice, staff, key = feature.key] {
                    this->choose(staff, key, choice->currentData().toString().toStdString());
                });
                auto* symbol = new QLabel(box);
                symbol->setObjectName(QStringLiteral("featuresSymbol"));
                showSymbol(symbol, feature.symbol, 20);
                auto* state = new QLabel(box);
                state->setObjectName(QStringLiteral("featuresStatus"));
                state->setWordWrap(true);
                state->setForegroundRole(QPalette::PlaceholderText);
                auto small = state->font();
                small.setPointSizeF(small.pointSizeF() * 0.9);
                state->setFont(small);
                auto* mark = new QLabel(box);
                mark->setObjectName(QStringLiteral("featuresStatusSymbol"));
                auto* line = new QHBoxLayout;
                auto* words = new QVBoxLayout;
                words->addWidget(name);
                words->addWidget(description);
                line->addWidget(symbol, 0, Qt::AlignTop);
                line->addLayout(words, 1);
                rows->addLayout(line);
                // The choices as joined buttons under the feature's name, all in view at once.
                rows->addWidget(choice, 0, Qt::AlignLeading);
                auto* outcome = new QHBoxLayout;
                outcome->setSpacing(4);
                outcome->addWidget(mark, 0, Qt::AlignVCenter);
                outcome->addWidget(state, 1);
                rows->addLayout(outcome);
                const auto id = std::string(staff ? "medewerker:" : "leerling:") + feature.key;
                pickers_[id] = choice;
                statuses_[id] = state;
                marks_[id] = mark;
            }
            auto* note = new QLabel(text(footer), box);
            note->setWordWrap(true);
            note->setForegroundRole(QPalette::PlaceholderText);
            rows->addWidget(note);
            form_->addWidget(box);
        };
        // Staff switches exist only on the organisation's level. Sync still goes through both
        // audiences and skips each feature that has no picker.
        if (environment)
            section(true, employeeFeatures(), "ADMIN.FEATURES.EMPLOYEES", "ADMIN.FEATURES.EMPLOYEE_TENANT_DESCRIPTION");
        section(false, allFeatures(), "ADMIN.FEATURES.STUDENTS",
                environment ? "ADMIN.FEATURES.STUDENT_TENANT_DESCRIPTION" : "ADMIN.FEATURES.STUDENT_LEVEL_DESCRIPTION");
        if (environment && hasLimits_) {
            auto* box = new QGroupBox(text("DESKTOP_COMMAND_SAFETY.ADMIN.TITLE"), detail_);
            box->setObjectName(QStringLiteral("featuresDesktop"));
            auto* rows = new QVBoxLayout(box);
            for (const auto& row : desktopCapabilityRows()) {
                const std::string prefix = "DESKTOP_COMMAND_SAFETY.ADMIN." + row.suffix;
                auto* toggle = new QCheckBox(text(prefix), box);
                toggle->setObjectName(QString::fromStdString("desktopCapability-" + row.key));
                const auto stored = desktop_.find(row.key);
                // A capability without a stored value counts as on, the same reading sync uses for
                // local commands. The tick is set before the connection is made, otherwise
                // building the form would mark it as changed.
                toggle->setChecked(stored == desktop_.end() || stored->second);
                connect(toggle, &QCheckBox::toggled, this, [this, key = row.key](bool on) { setCapability(key, on); });
                auto* description = new QLabel(text(prefix + "_DESCRIPTION"), box);
                description->setWordWrap(true);
                description->setForegroundRole(QPalette::PlaceholderText);
                description->setContentsMargins(24, 0, 0, 4);
                rows->addWidget(toggle);
                rows->addWidget(description);
                capabilities_[row.key] = toggle;
            }
            auto* note = new QLabel(text("DESKTOP_COMMAND_SAFETY.ADMIN.DESCRIPTION"), box);
            note->setWordWrap(true);
            note->setForegroundRole(QPalette::PlaceholderText);
            rows->addWidget(note);
            form_->addWidget(box);
        }
        form_->addStretch();
    } else {
        error_ = nullptr;
        notice_ = nullptr;
    }
    sync();
}

// While the screen is hidden sync leaves the console's subtitle alone, so it may be out of date.
// Running sync once the screen is visible puts the current level back in the header.
void AdminFeaturesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    sync();
}

// Brings the existing widgets in line with the state and changes no choice itself, so it can be
// called after any change and more than once. It creates no rows; a different target needs
// rebuild.
void AdminFeaturesView::sync()
{
    const auto target = selectedTarget();
    const bool busy = model_.busy();
    empty_->setVisible(!target && !loading_);
    scroll_->setVisible(target.has_value());
    list_->setLoading(loading_);
    detail_->setEnabled(target && editor() && !busy);
    save_->setEnabled(dirty_ && editor() && !busy && target);
    // Another level picked while a save runs would replace the form whose edits and outcome the save still reports on.
    list_->setEnabled(!busy);
    // The header names the chosen level: the organisation by its word, another level by its title. A
    // screen the console has put away leaves the header to the one it shows.
    if (isVisible())
        workspace_.setScreenSubtitle(target ? std::optional(target->scope == "tenant" ? l10n_.text("ADMIN.POLICY_COMMON.ENVIRONMENT") : target->title)
                                            : std::nullopt);
    if (!target) return;
    if (error_) error_->setMessage(model_.error());
    if (notice_) notice_->setMessage(model_.notice());
    const bool environment = target->scope == "tenant";
    // The automatic run keeps its own value while local commands are off, but cannot change then.
    if (auto* automatic = capability("lokaleCommandosAutomatischToegestaan")) {
        const auto commands = desktop_.find("lokaleCommandosToegestaan");
        automatic->setEnabled(commands == desktop_.end() || commands->second);
    }
    // The policy as it would be saved now, with the choices not yet written. The status lines are
    // worked out from it, so a user sees the effect of a choice before saving.
    const auto pending = buildPolicy(*target, selection_);
    for (const bool staff : {true, false}) {
        const std::string audience = staff ? "medewerker" : "leerling";
        // Each audience is resolved twice: without the pending policy, to see whether a block is
        // already in force, and with it, to get the outcome shown to the user.
        const auto above = resolveFeatureSwitches(policyChain(targets_, *target, std::nullopt), audience);
        const auto after = resolveFeatureSwitches(policyChain(targets_, *target, pending), audience);
        for (const auto& feature : staff ? employeeFeatures() : allFeatures()) {
            auto* box = picker(staff, feature.key);
            auto* state = status(staff, feature.key);
            if (!box || !state) continue;
            const auto blocked = above.values.find(feature.key);
            // If the first result has the feature as false on a school, "allow" is disabled and
            // the status line gets the note about a higher level. A value that is true or missing
            // does not lock, and the organisation's level is never locked.
            const bool locked = !environment && blocked != above.values.end() && !blocked->second;
            if (auto* allow = box->segment(box->findData(QStringLiteral("allow")))) allow->setEnabled(!locked);
            const auto outcome = after.values.find(feature.key);
            // No resolved value means allowed, and a missing source is named as the organisation.
            const bool allowed = outcome == after.values.end() || outcome->second;
            const auto source = after.sources.find(feature.key);
            const auto sourceText = l10n_.text("ADMIN.FEATURES.SOURCES." + upper(source == after.sources.end() ? "tenant" : source->second).toStdString());
            auto line = QString::fromStdString(l10n_.text(allowed ? "ADMIN.FEATURES.NOW_ALLOWED_VIA" : "ADMIN.FEATURES.NOW_BLOCKED_VIA",
                                                          {{"source", sourceText}}));
            if (locked) line += QStringLiteral(" · ") + text("ADMIN.FEATURES.HIGHER_LEVEL_BLOCK");
            state->setText(line);
            // The text stays secondary; only the outcome's symbol carries its colour.
            if (auto* mark = marks_[std::string(staff ? "medewerker:" : "leerling:") + feature.key])
                mark->setPixmap(symbolPixmap(allowed ? "checkmark.circle" : "nosign", 14,
                                             allowed ? QColor(0x2e, 0x7d, 0x32) : QColor(0xc6, 0x28, 0x28), devicePixelRatioF()));
        }
    }
}

// Asks the save button whether saving is possible, so the conditions stand in one place, in sync.
// A call without changes, without the right claims or during another save does nothing.
void AdminFeaturesView::save()
{
    const auto target = selectedTarget();
    if (!target || !save_->isEnabled()) return;
    // Desktop capabilities go along only for an organisation target that came with limits. In
    // other cases the extra fields are an empty map.
    const auto fields = target->scope == "tenant" && hasLimits_ ? desktopCapabilityFields(desktop_) : PolicyMap{};
    saveAiPolicy(model_, *target, buildPolicy(*target, selection_), [guard = QPointer<AdminFeaturesView>(this)](bool saved) {
        if (!guard) return;
        if (!saved) {
            // Keeps a more exact error from the model and sets the general one only when there is
            // none. The form stays marked as changed, so the choices remain and can be saved
            // again.
            if (!guard->model_.error()) guard->model_.setError(guard->l10n_.text("ADMIN.FEATURES.SAVE_ERROR"));
            return guard->sync();
        }
        // Cleared before the reload, whose first sync then disables saving. Even if the reload
        // fails, the written choices no longer count as unsaved.
        guard->dirty_ = false;
        // The reload selects again, which clears notices: the saved notice comes after it, and it is
        // true whatever the reload gave, since the save was written.
        guard->load([guard](bool) {
            if (guard) guard->model_.setNotice(guard->l10n_.text("ADMIN.FEATURES.SAVED"));
        });
    }, fields);
    sync();
}

void registerFeatures(AdminConsoleDestination& console)
{
    // The new view is owned by its Qt parent. It keeps using the workspace and its admin model
    // after this call, so these must outlive it.
    console.registerScreen(AdminRoute::features, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminFeaturesView(in.workspace, in.l10n, parent);
    });
}

} // namespace Korvane::Admin

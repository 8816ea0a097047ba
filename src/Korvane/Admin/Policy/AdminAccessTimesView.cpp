// How the console's access times screen is laid out, counts down running accesses and saves a target.

#include "Korvane/Admin/Policy/AdminAccessTimesView.h"

#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Policy/AdminPolicyTargetList.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Policy/NativeAiPolicyView.h"
#include "Korvane/Admin/Shell/AdminRouteView.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/RowOrColumn.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// IANA zone names, shown untranslated in the combo box, so the text picked there goes into the
// state as it stands. The view lists the bytes as UTF-8 and adds a stored zone that is absent here
// as an extra choice.
const std::array<std::string_view, 13>& timeZones()
{
    static constexpr std::array<std::string_view, 13> zones{
        "Europe/Amsterdam", "Europe/Brussels", "Europe/Berlin", "Europe/Paris", "Europe/London", "Europe/Madrid", "Europe/Rome",
        "UTC",              "America/New_York", "America/Toronto", "Asia/Dubai", "Asia/Tokyo", "Australia/Sydney"};
    return zones;
}

// An hour stepper shown as "08:00"; 0 to 24 both included.
class HourStepper final : public QSpinBox {
public:
    // The range, the text and the parsing below have to agree: the spin box stores a plain whole
    // hour and the minutes are decoration. 24 is a valid value because it stands for the end of a
    // day, as in 20:00 to 24:00.
    explicit HourStepper(QWidget* parent) : QSpinBox(parent)
    {
        setRange(0, 24);
        setFont(monospacedFont());
    }

protected:
    QString textFromValue(int value) const override { return QStringLiteral("%1:00").arg(value, 2, 10, QLatin1Char('0')); }
    // Reads what stands before the first colon, so "08:00", "8" and "8:30" all give 8 and typed
    // minutes are dropped.
    int valueFromText(const QString& text) const override { return text.section(QLatin1Char(':'), 0, 0).toInt(); }
    QValidator::State validate(QString& text, int&) const override
    {
        bool whole = false;
        const int hour = text.section(QLatin1Char(':'), 0, 0).toInt(&whole);
        // A value that does not fit yet is Intermediate and not Invalid, which lets the person
        // empty the field or pass through "25" while editing. With Invalid the spin box would
        // refuse the keystroke itself.
        return whole && hour >= 0 && hour <= 24 ? QValidator::Acceptable : QValidator::Intermediate;
    }
};

QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // A palette role instead of a fixed colour, so the text follows a change of theme.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Fixed in size, so the text changing every second repaints the label without laying out its row.
QLabel* countdownLabel(QWidget* parent, const QString& expired)
{
    // Returns the label without text; sessionCountdown writes the first time into it and registers
    // it for the ticks.
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("accessCountdown"));
    label->setFont(monospacedFont());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    const QFontMetrics metrics(label->font());
    // The width holds the wider of two texts the label can show: a time with three digits of
    // hours, or the translated "expired" text that replaces it at the end. The font has to be set
    // before this, since the metrics are taken from it.
    label->setFixedSize(std::max(metrics.horizontalAdvance(QStringLiteral("000:00:00")), metrics.horizontalAdvance(expired)) + 4,
                        metrics.height() + 2);
    return label;
}

// A field's whole number in the user's locale; an empty or unreadable field is none.
std::optional<int> typedLimit(const QLineEdit* field)
{
    // The text comes from the same default locale that writes the field, so digits go out and come
    // back alike. " 40 " gives 40, while "" and a lone minus sign give none, which the form holds
    // as no limit set.
    bool whole = false;
    const auto value = QLocale().toInt(field->text().trimmed(), &whole);
    if (!whole) return std::nullopt;
    return value;
}

// Whole numbers as the user's locale writes them (its own digits and minus sign), read back by
// typedLimit; a lone minus sign is a start. A fractional limit cannot be typed.
class WholeNumberValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        const auto typed = input.trimmed();
        if (typed.isEmpty() || typed == QLocale().negativeSign()) return Intermediate;
        // Seven characters keep the number far inside the range of an int. The limit's own range
        // is not checked here: 250 is Acceptable while typing and is brought to 100 when
        // sessionRestrictions builds what is sent.
        if (typed.size() > 7) return Invalid;
        bool whole = false;
        QLocale().toInt(typed, &whole);
        return whole ? Acceptable : Invalid;
    }
};

QDateTime qtMoment(AdminDate moment)
{
    // Milliseconds since the epoch name a moment without a time zone, so the conversion there and
    // back does not shift it. Anything finer than a millisecond is cut off.
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// The inverse of qtMoment: a value-initialised AdminDate is its clock's epoch, and the
// milliseconds are added to that.
AdminDate adminMoment(const QDateTime& moment) { return AdminDate{} + std::chrono::milliseconds(moment.toMSecsSinceEpoch()); }

// A section of the form: its header as a wrapped line above an untitled box, since a box's own
// title never wraps and a long one would widen the whole form past the window.
QGroupBox* section(const QString& title, QWidget* parent, QVBoxLayout* form)
{
    auto* header = new QLabel(title, parent);
    header->setObjectName(QStringLiteral("accessSectionTitle"));
    header->setWordWrap(true);
    form->addWidget(header);
    // The header is already in the form, but the returned box is not. The caller fills the box and
    // then adds it to the same form, before it opens another section, or the box would end up
    // under the wrong header.
    return new QGroupBox(parent);
}

void clear(QLayout* layout)
{
    // takeAt hands the item over to this function, which is why it is deleted at the end of the
    // loop. Deleting a layout item does not delete its widget, so the widget is dealt with
    // separately first. A nested layout is emptied before it is deleted, as its widgets belong to
    // the parent widget and would otherwise stay on screen.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Out of the tree at once (a search for the screen's rows finds only the new ones),
            // deleted later since a slot of one of its children may still be running.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace

// Builds the fixed frame: the target list, the Save button, the scrolled form and the empty text.
// What depends on the target is made by rebuild. The child widgets and the timer must exist before
// the signals are connected, because sync uses the list, the form, the empty text and Save without
// checking them for null.
AdminAccessTimesView::AdminAccessTimesView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), model_(workspace.admin()), l10n_(l10n)
{
    setObjectName(QStringLiteral("accessTimesScreen"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new AdminPolicyTargetList(l10n_, this);
    list_->setObjectName(QStringLiteral("accessTimesTargets"));
    list_->setFixedWidth(240);
    layout->addWidget(list_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(8, 4, 8, 0);
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    save_ = new QPushButton(symbolIcon("checkmark", style()), text("COMMON.SAVE"), this);
    save_->setObjectName(QStringLiteral("accessTimesSave"));
    save_->setToolTip(text("COMMON.SAVE"));
    save_->setShortcut(QKeySequence::Save);
    bar->addWidget(save_);
    right->addLayout(bar);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_ = new QWidget(scroll);
    form_ = new QVBoxLayout(detail_);
    scroll->setWidget(detail_);
    right->addWidget(scroll, 1);
    // No target chosen: the screen's name, its symbol and what to do, centred where the form stands.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("accessTimesEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch();
    auto* emptySymbol = new QLabel(empty_);
    emptySymbol->setObjectName(QStringLiteral("accessTimesEmptySymbol"));
    emptySymbol->setAlignment(Qt::AlignCenter);
    showSymbol(emptySymbol, "clock", 40, QPalette::PlaceholderText);
    emptyLayout->addWidget(emptySymbol);
    emptyTitle_ = headingLabel(text("ADMIN.TOEGANGSTIJDEN.TITLE"), empty_, 1.3);
    emptyTitle_->setObjectName(QStringLiteral("accessTimesEmptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle_);
    emptyText_ = secondary(text("ADMIN.FEATURES.NO_TARGET"), empty_);
    emptyText_->setObjectName(QStringLiteral("accessTimesEmptyText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    right->addWidget(empty_, 1);
    layout->addLayout(right, 1);

    // Set up here but not started: showEvent and hideEvent run it, so a hidden screen does not
    // wake up every second.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &AdminAccessTimesView::tick);
    connect(list_, &AdminPolicyTargetList::chosen, this, [this](const std::optional<std::string>& identity) {
        // A cleared selection is ignored: the screen keeps its target, so the list shows it again.
        if (!identity) return list_->setSelectedID(selectedID_);
        selectTarget(*identity);
    });
    connect(save_, &QPushButton::clicked, this, &AdminAccessTimesView::save);
    connect(&model_, &NativeAdminModel::busyChanged, this, &AdminAccessTimesView::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &AdminAccessTimesView::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &AdminAccessTimesView::sync);
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &AdminAccessTimesView::load);
    connect(&workspace_, &AdminWorkspace::audienceChanged, this, &AdminAccessTimesView::rebuild);
    // The console keeps the screen through a change of language: the selection, the toggles and
    // limits not yet sent and the window's dates outlive it.
    setProperty(followsLanguageProperty, true);
    connect(&l10n_, &L10n::changed, this, &AdminAccessTimesView::retranslate);
    // The proposed window starts an hour from now and lasts an hour: at 10:15 it runs from 11:15
    // to 12:15. Both ends are members and not just picker values, since the pickers are made anew
    // at every rebuild.
    windowStart_ = qtMoment(now()).addSecs(3600);
    windowEnd_ = qtMoment(now()).addSecs(7200);
    // The first rebuild has no target and so leaves the form empty; load then fills the screen
    // when its replies arrive.
    rebuild();
    load();
}

QString AdminAccessTimesView::text(std::string_view key, const TranslationParameters& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

void AdminAccessTimesView::retranslate()
{
    // The texts outside the form are replaced one by one. Those inside it come back in the new
    // language because rebuild makes the widgets again from the state, without parsing the target
    // again, so unsent edits stay.
    save_->setText(text("COMMON.SAVE"));
    save_->setToolTip(save_->text());
    emptyTitle_->setText(text("ADMIN.TOEGANGSTIJDEN.TITLE"));
    emptyText_->setText(text("ADMIN.FEATURES.NO_TARGET"));
    list_->retranslate();
    rebuild();
}

AdminDate AdminAccessTimesView::now() const { return workspace_.clock()->wallNow(); }

namespace {

bool claim(const AdminAudience& audience, std::string_view name)
{
    // An absent claim counts the same as one stored as false.
    const auto found = audience.claims.find(name);
    return found != audience.claims.end() && found->second;
}

} // namespace

bool AdminAccessTimesView::isBoardOrSuper() const
{
    const auto& audience = workspace_.audience();
    return claim(audience, "badmin") || claim(audience, "super");
}

bool AdminAccessTimesView::isTenantSelected() const
{
    // Goes by the scope of the target found, so it is false both without a selection and when the
    // selected identity is no longer in the list.
    const auto target = selectedTarget();
    return target && target->scope == "tenant";
}

bool AdminAccessTimesView::canEditPolicy() const
{
    const auto& audience = workspace_.audience();
    // For a board or super account the workspace's answer about limits decides, even if the
    // account also holds the "admin" claim. For the others that claim alone decides.
    return isBoardOrSuper() ? workspace_.canEditLimits() : claim(audience, "admin");
}

bool AdminAccessTimesView::canManageAccess() const
{
    // Wider than canEditPolicy: a "medewerker" who is also a docent may start, stop and plan
    // access without being able to change the mode or the hours. The form therefore enables its
    // sections separately, by one rule or the other.
    const auto& audience = workspace_.audience();
    if (isBoardOrSuper() || claim(audience, "admin")) return true;
    const auto roles = workspace_.context().roles();
    return std::ranges::find(roles, "medewerker") != roles.end() && workspace_.context().isDocent();
}

std::optional<NativeAiPolicyTarget> AdminAccessTimesView::selectedTarget() const
{
    // The selection is kept as an identity and looked up at each call, because a load replaces the
    // whole vector and a pointer into it would dangle. The result is a copy, and none when a
    // reload no longer contains the identity.
    if (!selectedID_) return std::nullopt;
    for (const auto& target : targets_)
        if (target.identity() == *selectedID_) return target;
    return std::nullopt;
}

void AdminAccessTimesView::load()
{
    // Three reads in a row: targets, limits record, active accesses. The loading state shows only
    // while there are no targets yet, so a reload after a save keeps the present form on screen
    // instead of blanking it.
    loading_ = targets_.empty();
    refreshing_ = true;
    // Every step below compares its copy with the member. If load runs twice, the first run holds
    // 1 and the member is 2, so the first run's late replies are dropped. The QPointer covers the
    // other case, a screen deleted while a reply is under way.
    const int generation = ++generation_;
    sync();
    model_.loadLimits([guard = QPointer<AdminAccessTimesView>(this), generation](AdminResult<std::vector<NativeAiPolicyTarget>> result) {
        // Only the newest load answers: one for a school chosen before never replaces the current one's.
        if (!guard || generation != guard->generation_ || !guard->takeTargets(std::move(result))) return;
        guard->model_.tenantLimitsRecord([guard, generation](AdminResult<std::optional<AdminManagedRecord>> limits) mutable {
            if (!guard || generation != guard->generation_ || !guard->takeLimits(std::move(limits))) return;
            loadActiveAccess(guard->model_, [guard, generation](std::optional<std::vector<ActiveAccessEntry>> active) mutable {
                if (!guard || generation != guard->generation_) return;
                // A failed list keeps the rows shown before, without a message.
                guard->present(guard->targets_, active ? std::move(*active) : guard->active_);
            });
        });
    });
}

void AdminAccessTimesView::storeTargets(std::vector<NativeAiPolicyTarget> targets)
{
    // Runs twice in a full load, once when the targets arrive and once from present. Either key is
    // enough for the mark: a target saved as "inherit" loses "enabled", but keeps its mark while
    // something else, such as a planned window, remains under "availability".
    targets_ = std::move(targets);
    // A target with a setting of its own carries the mark (the list shows it on groups and pupils only).
    list_->setTargets(targets_, isBoardOrSuper(), [](const NativeAiPolicyTarget& target) {
        const auto policy = target.aiPolicy();
        return policy.contains("availability") || policy.contains("enabled");
    });
}

bool AdminAccessTimesView::takeTargets(AdminResult<std::vector<NativeAiPolicyTarget>> targets)
{
    if (!targets) return stopLoad(targets.error());
    // The organisation's own target is taken out for accounts that are neither board nor super, so
    // present cannot select it for them by default either.
    if (!isBoardOrSuper())
        std::erase_if(*targets, [](const NativeAiPolicyTarget& target) { return target.scope == "tenant"; });
    storeTargets(std::move(*targets));
    return true;
}

bool AdminAccessTimesView::takeLimits(AdminResult<std::optional<AdminManagedRecord>> limits)
{
    if (!limits) return stopLoad(limits.error());
    // A reply without a record is a success and leaves limits_ empty. The screen still opens, with
    // parseAccessTimes given a null pointer, and save turns down the organisation's target in that
    // state.
    limits_ = std::move(*limits);
    return true;
}

// Returns false so that takeTargets and takeLimits can pass it straight on and the chain in load
// ends there. The loading flags are reset before sync, or the list would go on showing that it is
// loading.
bool AdminAccessTimesView::stopLoad(const AdminError& error)
{
    // Neither read calls a function whose message is written for a person: the general line says it.
    model_.setError(userMessage(error));
    loading_ = refreshing_ = false;
    sync();
    return false;
}

void AdminAccessTimesView::present(std::vector<NativeAiPolicyTarget> targets, std::vector<ActiveAccessEntry> active)
{
    // The targets must be stored before the selection is looked up, since selectedTarget searches
    // the new list. A selection that is still there wins; otherwise the first "tenant" target is
    // taken, then the first "school" one. With none of these the form stays empty.
    storeTargets(std::move(targets));
    active_ = std::move(active);
    std::optional<std::string> next;
    if (selectedTarget()) next = selectedID_;
    for (const auto* scope : {"tenant", "school"})
        if (!next)
            for (const auto& target : targets_)
                if (target.scope == scope) {
                    next = target.identity();
                    break;
                }
    loading_ = refreshing_ = false;
    if (next) selectTarget(*next);
    else rebuild();
}

void AdminAccessTimesView::selectTarget(const std::string& identity)
{
    // The single place that turns a target into editing state. It parses the stored values again
    // and clears the dirty mark, so it replaces edits that were not saved; present also comes
    // through here after each completed load when there is a target to show.
    selectedID_ = identity;
    const auto target = selectedTarget();
    if (!target) return rebuild();
    state_ = parseAccessTimes(*target, limits_ ? &limits_->data : nullptr);
    // A working copy for the toggles and limit fields. They write to this copy and not to state_,
    // since the restrictions travel with a start, extend or schedule action and not with Save.
    sessionForm_ = state_.restrictions;
    dirty_ = false;
    list_->setSelectedID(identity);
    rebuild();
}

void AdminAccessTimesView::setMode(const std::string& mode)
{
    // Choosing the mode that is already set must not mark the target as edited, or Save would
    // light up without a change.
    if (state_.mode == mode) return;
    state_.mode = mode;
    dirty_ = true;
    // The hours are hidden, not discarded: switching from "scheduled" to "always" and back shows
    // the same hours again. The pointer is null while no target is shown.
    if (days_) days_->setVisible(mode == "scheduled");
    sync();
}

void AdminAccessTimesView::setDayStart(const std::string& day, int hour)
{
    // withStart may move the end of the day as well as its start, so the whole pair is stored and
    // sync then writes both steppers from it.
    state_.hours[day] = withStart(state_.hours[day], hour);
    dirty_ = true;
    sync();
}

void AdminAccessTimesView::setDayEnd(const std::string& day, int hour)
{
    state_.hours[day] = withEnd(state_.hours[day], hour);
    dirty_ = true;
    sync();
}

PolicyMap AdminAccessTimesView::sessionRestrictions() const
{
    // The form's map drops a limit outside 1-100; here a typed 0 is sent as 1 and 250 as 100.
    auto map = sessionForm_.restrictionsMap();
    // Overwrites the map's entry or adds it where the form left it out. A limit that is not set is
    // skipped here, so an empty field does not turn into 1.
    if (sessionForm_.contextLimit)
        map.insert_or_assign("contextLimit", AnyValue(std::clamp(*sessionForm_.contextLimit, 1, 100)));
    if (sessionForm_.sessionLimit)
        map.insert_or_assign("sessionLimit", AnyValue(std::clamp(*sessionForm_.sessionLimit, 1, 100)));
    return map;
}

QPushButton* AdminAccessTimesView::durationButton(int minutes) const
{
    // Finds the button by its "minutes" property and not by its text, which changes with the
    // language and with whether a session runs. Null when the form has no duration buttons, as for
    // the organisation.
    for (auto* button : durations_)
        if (button->property("minutes").toInt() == minutes) return button;
    return nullptr;
}

std::vector<QLabel*> AdminAccessTimesView::countdownLabels() const
{
    std::vector<QLabel*> labels;
    for (const auto& countdown : countdowns_)
        if (countdown.label) labels.push_back(countdown.label);
    return labels;
}

PolicyMap AdminAccessTimesView::selectedAvailability() const
{
    const auto target = selectedTarget();
    return target ? accessAvailability(*target) : PolicyMap{};
}

std::optional<PolicyMap> AdminAccessTimesView::activeSession() const
{
    const auto availability = selectedAvailability();
    const auto found = availability.find("activeSession");
    const auto* session = found == availability.end() ? nullptr : found->second.mapValue();
    return session ? std::optional(*session) : std::nullopt;
}

PolicyMap AdminAccessTimesView::hoursForSave() const
{
    PolicyMap hours;
    // Writes all the days in the fixed order, whether edited or not; a day missing from the state
    // gets its default hours. The result is one map per day, for example {"van": 8, "tot": 20}.
    for (const auto day : accessDays()) {
        const auto found = state_.hours.find(day);
        const auto value = found == state_.hours.end() ? defaultAccessDay(day) : found->second;
        hours.insert_or_assign(std::string(day),
                               AnyValue(PolicyMap{{"van", AnyValue(value.van)}, {"tot", AnyValue(value.tot)}}));
    }
    return hours;
}

// Works on a copy of the target's policy and changes just the keys of the mode, so other entries,
// such as a running session or planned windows, are sent back as they were. A stored
// "availability" that is no map is treated as an empty one.
PolicyMap AdminAccessTimesView::policyForSave(const NativeAiPolicyTarget& target, const std::string& mode) const
{
    auto policy = target.aiPolicy();
    const auto stored = policy.find("availability");
    const auto* storedMap = stored == policy.end() ? nullptr : stored->second.mapValue();
    auto availability = storedMap ? *storedMap : PolicyMap{};
    // The hours are removed first and put back for "scheduled" alone. "always" and "scheduled"
    // both store the mode "enabled" with enabled true, so the presence of "toegangsuren" is what
    // tells them apart.
    availability.erase("toegangsuren");
    if (mode == "inherit") {
        // Inheriting is stored as the absence of a setting: for a target with {"mode": "disabled"}
        // and enabled false both keys go, the availability becomes empty and is then removed too.
        availability.erase("mode");
        policy.erase("enabled");
    } else if (mode == "disabled") {
        availability.insert_or_assign("mode", AnyValue("disabled"));
        policy.insert_or_assign("enabled", AnyValue(false));
    } else {
        availability.insert_or_assign("mode", AnyValue("enabled"));
        policy.insert_or_assign("enabled", AnyValue(true));
        if (mode == "scheduled") availability.insert_or_assign("toegangsuren", AnyValue(hoursForSave()));
    }
    if (availability.empty())
        policy.erase("availability");
    else
        policy.insert_or_assign("availability", AnyValue(std::move(availability)));
    return policy;
}

std::optional<AdminDate> AdminAccessTimesView::activeSessionExpiry() const
{
    // Compared with the clock at each call, so the answer turns to none when the end passes,
    // without a reload.
    return runningSessionEnd(selectedAvailability(), now());
}

QString AdminAccessTimesView::countdownText(AdminDate now, AdminDate end) const
{
    const auto left = accessCountdownText(end, now);
    return left ? QString::fromStdString(*left) : text("ADMIN.TOEGANGSTIJDEN.EXPIRED");
}

bool AdminAccessTimesView::ticking() const { return timer_->isActive(); }

void AdminAccessTimesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A tick at once, because the texts stood still while the screen was hidden and would be out
    // of date until the first timeout a second later.
    tick();
    timer_->start();
}

void AdminAccessTimesView::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

void AdminAccessTimesView::tick()
{
    // One reading of the clock serves all rows, so they step together and rows with the same end
    // show the same time.
    const auto moment = now();
    // A row dropped since (a redraw, a caller's own) takes its countdown with it.
    std::erase_if(countdowns_, [](const Countdown& countdown) { return !countdown.label; });
    for (const auto& countdown : countdowns_) {
        const auto shown = countdownText(moment, countdown.end);
        // Untouched text repaints nothing, so an idle row costs only the comparison.
        if (countdown.label->text() != shown) countdown.label->setText(shown);
    }
}

QLabel* AdminAccessTimesView::sessionCountdown(AdminDate end, QWidget* parent)
{
    // Used for the overview rows as well as the selected target's session row. The label gets its
    // text before it is registered, so it does not stand empty until the next tick; from then on
    // tick keeps it current.
    auto* label = countdownLabel(parent, text("ADMIN.TOEGANGSTIJDEN.EXPIRED"));
    label->setText(countdownText(now(), end));
    countdowns_.push_back({label, end});
    return label;
}

void AdminAccessTimesView::rebuildOverview()
{
    clear(overview_);
    // Empties the whole list of countdowns, including one for the session row. That is why rebuild
    // fills the overview before it makes the temporary access section: in the other order the
    // session row's time would stand still.
    countdowns_.clear();
    auto* box = overview_->parentWidget();
    if (active_.empty()) overview_->addWidget(secondary(text("ADMIN.TOEGANGSTIJDEN.NO_ACTIVE_ACCESS"), box));
    for (const auto& entry : active_)
        overview_->addWidget(activeAccessRow(entry, box));
}

QWidget* AdminAccessTimesView::activeAccessRow(const ActiveAccessEntry& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("activeAccessRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(row);
    const auto name = activeAccessSymbol(entry.targetType);
    showSymbol(symbol, name, 16);
    symbol->setAccessibleName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    line->addWidget(symbol);
    line->addWidget(new QLabel(QString::fromStdString(entry.label.value_or("")), row));
    line->addStretch(1);
    // An entry without an end gets no countdown, but it still gets its stop button.
    if (entry.expiresAt) line->addWidget(sessionCountdown(*entry.expiresAt, row));
    auto* stop = new QPushButton(text("ADMIN.TOEGANGSTIJDEN.STOP_ACCESS"), row);
    stop->setObjectName(QStringLiteral("activeAccessStop"));
    stop->setFlat(true);
    stop->setEnabled(canManageAccess());
    // The entry is captured by value, because a later load replaces active_ while this row may
    // still be on screen.
    connect(stop, &QPushButton::clicked, this, [this, entry] { stopListedAccess(entry); });
    line->addWidget(stop);
    return row;
}

void AdminAccessTimesView::rebuild()
{
    // Throws the form away and makes it again from the members state_, sessionForm_, active_ and
    // the window's dates. Widgets hold nothing that has to survive: an edit that is not in one of
    // those members would be lost here.
    clear(form_);
    daySteppers_.clear();
    durations_.clear();
    countdowns_.clear();
    // The widgets cleared above are deleted later, so every pointer to them is reset now. sync and
    // setMode test some of them for null, and the sections that are not made for this target must
    // read as absent.
    readOnly_ = nullptr;
    error_ = notice_ = nullptr;
    overview_ = nullptr;
    hours_ = temporary_ = planned_ = nullptr;
    days_ = sessionRow_ = nullptr;
    blockInternet_ = blockImages_ = blockCode_ = blockMcp_ = nullptr;
    contextLimit_ = sessionLimit_ = nullptr;
    stop_ = addWindow_ = nullptr;
    windowStartPicker_ = windowEndPicker_ = nullptr;
    const auto target = selectedTarget();
    if (!target) return sync();
    const bool tenant = isTenantSelected();

    readOnly_ = consoleNote(text("ADMIN.TOEGANGSTIJDEN.READ_ONLY"), QStringLiteral("accessTimesReadOnly"), detail_);
    readOnly_->setVisible(!canEditPolicy());
    form_->addWidget(readOnly_);
    error_ = new ConsoleMessageLine(Appearance::Tone::error, QStringLiteral("accessTimesError"), detail_);
    form_->addWidget(error_);
    notice_ = new ConsoleMessageLine(Appearance::Tone::success, QStringLiteral("accessTimesNotice"), detail_);
    form_->addWidget(notice_);

    auto* overview = section(text("ADMIN.TOEGANGSTIJDEN.ACTIVE_OVERVIEW"), detail_, form_);
    overview->setObjectName(QStringLiteral("accessTimesOverview"));
    overview_ = new QVBoxLayout(overview);
    rebuildOverview();
    form_->addWidget(overview);

    static const std::map<std::string, const char*, std::less<>> subtitles{{"tenant", "ADMIN.TOEGANGSTIJDEN.TENANT_SUBTITLE"},
                                                                           {"school", "ADMIN.TOEGANGSTIJDEN.SCHOOL_SUBTITLE"},
                                                                           {"groep", "ADMIN.TOEGANGSTIJDEN.GROUP_SUBTITLE"}};
    // Any scope not in the table, such as a single pupil, gets the student text.
    const auto subtitle = subtitles.find(target->scope);
    hours_ = section(text(subtitle == subtitles.end() ? "ADMIN.TOEGANGSTIJDEN.STUDENT_SUBTITLE" : subtitle->second), detail_, form_);
    hours_->setObjectName(QStringLiteral("accessTimesHours"));
    hours_->setEnabled(canEditPolicy());
    auto* hoursForm = new QFormLayout(hours_);
    hoursForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // One segmented row. In a narrow window (or a language of long words) the form puts it under its
    // title and its segments shorten their texts, so that it never widens the form past the window
    // and pushes the countdowns and Save out of sight.
    auto* modeRow = new SegmentedPicker(hours_);
    modeRow->setObjectName(QStringLiteral("accessMode"));
    modeRow->setElidesText(true);
    for (const auto& [value, key] : std::array<std::pair<const char*, const char*>, 4>{{{"inherit", "ADMIN.POLICY_COMMON.INHERIT"},
                                                                                         {"always", "ADMIN.TOEGANGSTIJDEN.ALWAYS_ON"},
                                                                                         {"scheduled", "ADMIN.TOEGANGSTIJDEN.SCHEDULED"},
                                                                                         {"disabled", "ADMIN.TOEGANGSTIJDEN.ALWAYS_OFF"}}}) {
        // The organisation is the top level and has nothing to inherit from, so that choice is
        // left out for it.
        if (tenant && std::string_view(value) == "inherit") continue;
        modeRow->addItem(text(key), QString::fromLatin1(value));
    }
    modeRow->setCurrentIndex(modeRow->findData(QString::fromStdString(state_.mode)));
    connect(modeRow, &SegmentedPicker::activated, this,
            [this, modeRow](int index) { setMode(modeRow->itemData(index).toString().toStdString()); });
    hoursForm->addRow(text("ADMIN.TOEGANGSTIJDEN.AI_ACCESS"), modeRow);
    if (tenant) {
        auto* zone = new QComboBox(hours_);
        zone->setObjectName(QStringLiteral("accessTimeZone"));
        for (const auto name : timeZones()) zone->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        // A stored zone outside the offered ones is kept as a choice, so a save does not replace it unseen.
        if (zone->findText(QString::fromStdString(state_.timeZone)) < 0) zone->addItem(QString::fromStdString(state_.timeZone));
        zone->setCurrentText(QString::fromStdString(state_.timeZone));
        // activated fires when the person picks an entry and not when setCurrentText fills the
        // box, so showing a target does not mark it as edited.
        connect(zone, &QComboBox::activated, this, [this, zone] {
            state_.timeZone = zone->currentText().toStdString();
            dirty_ = true;
            sync();
        });
        hoursForm->addRow(text("ADMIN.TOEGANGSTIJDEN.TIME_ZONE"), zone);
    }
    days_ = new QWidget(hours_);
    auto* dayForm = new QFormLayout(days_);
    dayForm->setContentsMargins(0, 0, 0, 0);
    for (const auto day : accessDays()) {
        auto* row = new QWidget(days_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* from = new HourStepper(row);
        auto* to = new HourStepper(row);
        from->setObjectName(QStringLiteral("accessDayFrom"));
        to->setObjectName(QStringLiteral("accessDayTo"));
        const auto hours = state_.hours[std::string(day)];
        // The values are set before the signals are connected. The other way round, filling the
        // steppers would call setDayStart and setDayEnd and mark an untouched target as edited.
        from->setValue(std::clamp(hours.van, 0, 24));
        to->setValue(std::clamp(hours.tot, 0, 24));
        connect(from, &QSpinBox::valueChanged, this, [this, day = std::string(day)](int value) { setDayStart(day, value); });
        connect(to, &QSpinBox::valueChanged, this, [this, day = std::string(day)](int value) { setDayEnd(day, value); });
        line->addWidget(from);
        line->addWidget(new QLabel(QStringLiteral("–"), row));
        line->addWidget(to);
        line->addStretch(1);
        dayForm->addRow(text("BEWERK_OMGEVING.LIMIETEN.TOEGANGSUREN.DAGEN." +
                             QString::fromUtf8(day.data(), static_cast<qsizetype>(day.size())).toUpper().toStdString()),
                        row);
        // Appended in the order of accessDays, which sync relies on when it matches a pair of
        // steppers to a day by index.
        daySteppers_.emplace_back(from, to);
    }
    days_->setVisible(state_.mode == "scheduled");
    hoursForm->addRow(days_);
    form_->addWidget(hours_);

    // The organisation's target has neither temporary nor planned access, so for it the pointers
    // to these sections and their controls stay null.
    if (!tenant) {
        temporary_ = section(text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS"), detail_, form_);
        temporary_->setObjectName(QStringLiteral("accessTimesTemporary"));
        temporary_->setEnabled(canManageAccess());
        temporaryAccessControls(temporary_);
        form_->addWidget(temporary_);
        // The section's footer, under its box.
        auto* hint = secondary(text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS_HINT"), detail_);
        hint->setObjectName(QStringLiteral("accessTimesTemporaryHint"));
        form_->addWidget(hint);

        planned_ = section(text("ADMIN.TOEGANGSTIJDEN.PLANNED_ACCESS"), detail_, form_);
        planned_->setObjectName(QStringLiteral("accessTimesPlanned"));
        planned_->setEnabled(canManageAccess());
        plannedWindowsContent(planned_);
        form_->addWidget(planned_);
    }
    form_->addStretch(1);
    // Runs after all sections exist, so that rows made a moment apart start from one reading of
    // the clock; sync then sets the messages and what is enabled.
    tick();
    sync();
}

void AdminAccessTimesView::temporaryAccessControls(QWidget* section)
{
    auto* temporary = new QFormLayout(section);
    temporary->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // The row shows a session that still runs at the time of the rebuild. When its end passes, the
    // ticks change the text to "expired" but the row itself stays until the next rebuild.
    if (const auto running = activeSessionExpiry()) {
        sessionRow_ = new QWidget(section);
        auto* line = new QHBoxLayout(sessionRow_);
        line->setContentsMargins(0, 0, 0, 0);
        auto* symbol = new QLabel(sessionRow_);
        showSymbol(symbol, "timer", 16);
        line->addWidget(symbol);
        line->addWidget(new QLabel(text("ADMIN.TOEGANGSTIJDEN.ACTIVE_ACCESS"), sessionRow_));
        line->addStretch(1);
        line->addWidget(sessionCountdown(*running, sessionRow_));
        temporary->addRow(sessionRow_);
    }
    // The toggles and limits are the view's own state, filled when a target is selected: a
    // rebuild (another audience) shows what the person set and has not sent yet.
    const auto toggle = [&](QCheckBox*& box, const char* key, bool TeacherPolicyForm::*on) {
        box = new QCheckBox(text(key), section);
        // The pointer to member lets one helper serve all four toggles: it reads the field to fill
        // the box and the connected slot writes the same field back. The dirty mark is left alone,
        // since Save does not send these values.
        box->setChecked(sessionForm_.*on);
        connect(box, &QCheckBox::toggled, this, [this, on](bool checked) { sessionForm_.*on = checked; });
        temporary->addRow(box);
    };
    toggle(blockInternet_, "ADMIN.TOEGANGSTIJDEN.BLOCK_INTERNET", &TeacherPolicyForm::blockInternet);
    toggle(blockImages_, "ADMIN.TOEGANGSTIJDEN.BLOCK_IMAGES", &TeacherPolicyForm::blockImages);
    toggle(blockCode_, "ADMIN.TOEGANGSTIJDEN.BLOCK_CODE_EXECUTION", &TeacherPolicyForm::blockCode);
    toggle(blockMcp_, "ADMIN.TOEGANGSTIJDEN.BLOCK_MCP", &TeacherPolicyForm::blockConnectors);
    const auto limitField = [&](QLineEdit*& field, const char* name, std::optional<int> TeacherPolicyForm::*value) {
        field = new QLineEdit(section);
        field->setObjectName(QLatin1String(name));
        // The field is the validator's parent and deletes it along with itself.
        field->setValidator(new WholeNumberValidator(field));
        if (sessionForm_.*value) field->setText(QLocale().toString(*(sessionForm_.*value)));
        // Connected after the stored limit is filled in. Emptying the field sets the value to
        // none, which takes the limit out of what the next action sends.
        connect(field, &QLineEdit::textChanged, this,
                [this, field, value] { sessionForm_.*value = typedLimit(field); });
    };
    limitField(contextLimit_, "accessContextLimit", &TeacherPolicyForm::contextLimit);
    limitField(sessionLimit_, "accessSessionLimit", &TeacherPolicyForm::sessionLimit);
    temporary->addRow(text("ADMIN.TOEGANGSTIJDEN.CONTEXT_LIMIT"), contextLimit_);
    temporary->addRow(text("ADMIN.TOEGANGSTIJDEN.INTERACTION_LIMIT"), sessionLimit_);
    auto* buttons = durationButtons(section);
    // durationButtons returns just the container, so its buttons are found again by object name.
    // The search covers direct children alone, so the buttons have to keep the container as their
    // parent. The stop button exists only during a session, and stop_ is null otherwise.
    const auto durations =
        buttons->findChildren<QPushButton*>(QStringLiteral("accessDuration"), Qt::FindDirectChildrenOnly);
    durations_.assign(durations.begin(), durations.end());
    stop_ = buttons->findChild<QPushButton*>(QStringLiteral("accessStop"), Qt::FindDirectChildrenOnly);
    temporary->addRow(buttons);
}

QWidget* AdminAccessTimesView::durationButtons(QWidget* parent)
{
    const bool running = activeSessionExpiry().has_value();
    // A row while it fits beside the lists, else a column; the stop button closes it.
    auto* buttons = new RowOrColumn(parent);
    buttons->setObjectName(QStringLiteral("accessDurations"));
    // The same buttons serve for starting and extending; only their text differs. The action
    // itself is chosen when one is clicked, in startTemporaryAccess.
    for (const int minutes : temporaryAccessMinutes) {
        auto* button =
            new QPushButton(text(running ? "ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES" : "ADMIN.TOEGANGSTIJDEN.START_MINUTES",
                                 {{"minutes", std::to_string(minutes)}}),
                            buttons);
        button->setObjectName(QStringLiteral("accessDuration"));
        button->setProperty("minutes", minutes);
        connect(button, &QPushButton::clicked, this, [this, minutes] { startTemporaryAccess(minutes); });
        buttons->addWidget(button);
    }
    if (running) {
        auto* stop =
            new QPushButton(symbolIcon("stop.circle", style()), text("ADMIN.TOEGANGSTIJDEN.STOP_ACCESS"), buttons);
        stop->setObjectName(QStringLiteral("accessStop"));
        Appearance::showInTone(stop, Appearance::Tone::error);
        connect(stop, &QPushButton::clicked, this, &AdminAccessTimesView::stopSelectedAccess);
        buttons->addWidget(stop);
    }
    return buttons;
}

void AdminAccessTimesView::plannedWindowsContent(QWidget* section)
{
    auto* planned = new QFormLayout(section);
    planned->setRowWrapPolicy(QFormLayout::WrapLongRows);
    for (const auto& window : storedAccessWindows(selectedAvailability()))
        planned->addRow(plannedWindowRow(window, section));
    windowStartPicker_ = new QDateTimeEdit(windowStart_, section);
    windowEndPicker_ = new QDateTimeEdit(windowEnd_, section);
    for (auto* edit : {windowStartPicker_, windowEndPicker_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    }
    windowStartPicker_->setObjectName(QStringLiteral("accessWindowStart"));
    windowEndPicker_->setObjectName(QStringLiteral("accessWindowEnd"));
    // The end cannot be set before the start. This is done before the signals are connected, so
    // checkWindow does not run on half-built controls: the button it enables is made further down.
    windowEndPicker_->setMinimumDateTime(windowStartPicker_->dateTime());
    planned->addRow(text("ADMIN.TOEGANGSTIJDEN.START_AT"), windowStartPicker_);
    planned->addRow(text("ADMIN.TOEGANGSTIJDEN.END_AT"), windowEndPicker_);
    addWindow_ =
        new QPushButton(symbolIcon("calendar.badge.plus", style()), text("ADMIN.TOEGANGSTIJDEN.ADD_WINDOW"), section);
    addWindow_->setObjectName(QStringLiteral("accessAddWindow"));
    // Stores both dates for later rebuilds and holds the end at or after the start. With 10:00 to
    // 11:00, moving the start to 12:00 raises the end to 12:00 as well; the two are then equal, so
    // the button is disabled until the end is later.
    const auto checkWindow = [this] {
        windowStart_ = windowStartPicker_->dateTime();
        windowEnd_ = windowEndPicker_->dateTime();
        windowEndPicker_->setMinimumDateTime(windowStartPicker_->dateTime());
        addWindow_->setEnabled(windowStartPicker_->dateTime() < windowEndPicker_->dateTime());
    };
    connect(windowStartPicker_, &QDateTimeEdit::dateTimeChanged, this, checkWindow);
    connect(windowEndPicker_, &QDateTimeEdit::dateTimeChanged, this, checkWindow);
    addWindow_->setEnabled(windowStartPicker_->dateTime() < windowEndPicker_->dateTime());
    connect(addWindow_, &QPushButton::clicked, this, &AdminAccessTimesView::schedulePlannedWindow);
    planned->addRow(QString(), addWindow_);
}

QWidget* AdminAccessTimesView::plannedWindowRow(const StoredAccessWindow& window, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("plannedWindowRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QStringList parts;
    // An unreadable date is left out along with the dash: a window with just a start shows that
    // one date. The row stays either way, so the window can still be removed.
    for (const auto& date : {window.start, window.end})
        if (date) parts << adminDateTimeFormat(l10n_).format(*date);
    line->addWidget(new QLabel(parts.join(QStringLiteral(" – ")), row));
    line->addStretch(1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("plannedWindowRemove"));
    Appearance::showSymbolInTone(remove, "trash", Appearance::Tone::error);
    remove->setAutoRaise(true);
    remove->setToolTip(text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
    remove->setAccessibleName(text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
    // Holds its own copy of the window, since the list it came from is a temporary of
    // plannedWindowsContent.
    connect(remove, &QToolButton::clicked, this, [this, window] { removePlannedWindow(window); });
    line->addWidget(remove);
    return row;
}

// Brings the existing widgets in line with the model and the state without making new ones, so it
// can run on every signal and keystroke. Anything that changes which widgets exist goes through
// rebuild instead.
void AdminAccessTimesView::sync()
{
    const auto target = selectedTarget();
    const bool busy = model_.busy();
    empty_->setVisible(!target && !loading_);
    list_->setLoading(loading_);
    // detail_ sits in the scroll area's viewport, so its grandparent is the scroll area itself.
    // Hiding that, and not just its content, gives the room to the empty text.
    detail_->parentWidget()->parentWidget()->setVisible(target.has_value());
    // Locks the whole form while a request runs. Sections that were disabled for lack of rights
    // stay disabled afterwards, because Qt does not enable a child that was disabled explicitly
    // when its parent is enabled again.
    detail_->setEnabled(!busy);
    // The dirty mark comes from the mode, the hours and the time zone. Changed restrictions or
    // window dates do not enable Save, as they are sent by their own buttons.
    save_->setEnabled(dirty_ && canEditPolicy() && !busy && target);
    if (error_) error_->setMessage(model_.error());
    if (notice_) notice_->setMessage(model_.notice());
    for (std::size_t index = 0; index < daySteppers_.size() && index < accessDays().size(); ++index) {
        const auto found = state_.hours.find(accessDays()[index]);
        if (found == state_.hours.end()) continue;
        auto [from, to] = daySteppers_[index];
        // Without the blockers, writing the values would fire valueChanged, which calls
        // setDayStart or setDayEnd and from there sync again, and would mark a target that is
        // merely shown as edited.
        const QSignalBlocker quietFrom(from);
        const QSignalBlocker quietTo(to);
        from->setValue(std::clamp(found->second.van, 0, 24));
        to->setValue(std::clamp(found->second.tot, 0, 24));
    }
}

void AdminAccessTimesView::save()
{
    const auto target = selectedTarget();
    // The button's state already combines the edits, the rights and the busy flag, so it is asked
    // here instead of repeating those conditions.
    if (!target || !save_->isEnabled()) return;
    // Keeps an error the model already holds and puts the general text only where there is none.
    // It captures the bare view, so the callback below checks its guard before calling it.
    const auto refused = [this] {
        if (!model_.error()) model_.setError(l10n_.text("ADMIN.TOEGANGSTIJDEN.SAVE_ERROR"));
        sync();
    };
    // The organisation's hours live in its limits record: without one nothing is written.
    if (isTenantSelected() && !limits_) {
        model_.setError(l10n_.text("ADMIN.TOEGANGSTIJDEN.NO_LIMIET"));
        return sync();
    }
    model_.setNotice(std::nullopt);
    // A save refused before it starts (hours or policy invalid) answers at once: every edit stays.
    // The organisation's hours, time zone and whether it uses weekly hours go into its limits record.
    PolicyMap fields;
    if (isTenantSelected())
        fields = {{"heeftToegangsuren", AnyValue(state_.mode == "scheduled")},
                  {"timeZone", AnyValue(state_.timeZone)},
                  {"toegangsuren", AnyValue(hoursForSave())}};
    saveAccessTimes(model_, *target, policyForSave(*target, state_.mode), fields,
                    [guard = QPointer<AdminAccessTimesView>(this), refused](bool saved) {
                        if (!guard) return;
                        if (!saved) return refused();
                        guard->model_.setNotice(guard->l10n_.text("ADMIN.TOEGANGSTIJDEN.SAVED"));
                        // Reads everything back after a save. The dirty mark is cleared when that
                        // load selects the target again, not here.
                        guard->load();
                    });
}

void AdminAccessTimesView::runSelectedTargetAction(const std::string& action, const PolicyMap& payload)
{
    // Shared by start, extend, stop, schedule and remove-window. A success sets the notice and
    // loads again, which redraws the session row and the windows; a failure leaves the form and
    // its unsent values as they are.
    const auto target = selectedTarget();
    if (!target) return;
    runAiAccessAction(model_, *target, action, payload, [guard = QPointer<AdminAccessTimesView>(this)](bool ok) {
        if (!guard || !ok) return;
        guard->model_.setNotice(guard->l10n_.text("ADMIN.TOEGANGSTIJDEN.SESSION_UPDATED"));
        guard->load();
    });
}

void AdminAccessTimesView::startTemporaryAccess(int minutes)
{
    // Decided at the click and not from the button's text: if the session ran out after the form
    // was drawn, a button that still reads "extend" sends "start".
    runSelectedTargetAction(activeSessionExpiry() ? "extend" : "start",
                            durationPayload(minutes, sessionRestrictions()));
}

void AdminAccessTimesView::stopSelectedAccess()
{
    runSelectedTargetAction("stop", {});
}

void AdminAccessTimesView::schedulePlannedWindow()
{
    // Takes the dates from the members, which checkWindow keeps equal to the pickers, and sends
    // the same restrictions as a temporary access.
    runSelectedTargetAction("schedule",
                            schedulePayload(adminMoment(windowStart_), adminMoment(windowEnd_), sessionRestrictions()));
}

void AdminAccessTimesView::removePlannedWindow(const StoredAccessWindow& window)
{
    runSelectedTargetAction("remove-window", {{"windowId", AnyValue(window.id)}});
}

void AdminAccessTimesView::stopListedAccess(const ActiveAccessEntry& entry)
{
    // The row may be about another target than the one selected, so the target is made from the
    // entry itself. An entry without a type or id gives none, and the click then does nothing.
    const auto target = activeAccessTarget(entry);
    if (!target) return;
    runAiAccessAction(model_, *target, "stop", {}, [guard = QPointer<AdminAccessTimesView>(this)](bool ok) {
        // Loads again so that the stopped access leaves the overview; unlike the actions on the
        // selected target, this one sets no notice.
        if (guard && ok) guard->load();
    });
}

void registerAccessTimes(AdminConsoleDestination& console)
{
    // The function is kept and called by the console when it needs the screen; the view made there
    // belongs to the given parent, which deletes it.
    console.registerScreen(AdminRoute::toegangstijden, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminAccessTimesView(in.workspace, in.l10n, parent);
    });
}

} // namespace Korvane::Admin

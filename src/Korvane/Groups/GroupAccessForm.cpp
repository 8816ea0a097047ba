// How a group's access tab is laid out, counts down its status line and follows the model.

#include "Korvane/Groups/GroupAccessForm.h"

#include "Korvane/Groups/GroupFormScroll.h"
#include "Korvane/Groups/LimitField.h"
#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

// Drops anything finer than a millisecond. The result is in the system's local time, which is what
// the two date pickers show and edit.
QDateTime local(std::chrono::system_clock::time_point moment)
{
    return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// The way back from a picker: the instant is taken, not the wall-clock text, so the zone the
// picker shows in does not shift the result.
std::chrono::system_clock::time_point moment(const QDateTime& value)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(value.toMSecsSinceEpoch()));
}

} // namespace

// Creates every widget once and wires it to the model. Afterwards refresh() shows, hides and fills
// these same widgets, and only the rows of planned windows are made anew. The closing refresh()
// uses nearly all the pointers set here, so a widget it touches has to be created before that
// call.
GroupAccessForm::GroupAccessForm(GroupDetailModel& model, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("groupAccessForm");
    QWidget* content = nullptr;
    // Fills in content, which is null until here and is the parent of all that follows, so this
    // has to come before the first layout.
    scrolled(this, content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 14, 20, 14);
    layout->setSpacing(12);

    auto* access = new QGroupBox(text("ADMIN.TOEGANGSTIJDEN.AI_ACCESS"), content);
    auto* accessLayout = new QVBoxLayout(access);
    auto* statusRow = new QHBoxLayout;
    symbol_ = new QLabel(access);
    status_ = new QLabel(access);
    status_->setObjectName("accessStatus");
    auto statusFont = status_->font();
    statusFont.setWeight(QFont::DemiBold);
    status_->setFont(statusFont);
    statusRow->addWidget(symbol_);
    statusRow->addWidget(status_, 1);
    accessLayout->addLayout(statusRow);
    remaining_ = captionLabel(QString(), access);
    remaining_->setObjectName("accessRemaining");
    remaining_->setFont(monospacedFont());
    accessLayout->addWidget(remaining_);

    temporary_ = new QWidget(access);
    auto* temporaryLayout = new QVBoxLayout(temporary_);
    temporaryLayout->setContentsMargins(0, 6, 0, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS"), temporary_), 1);
    for (const int minutes : {30, 45, 60}) {
        auto* button = new QPushButton(temporary_);
        button->setObjectName(QStringLiteral("minutes%1").arg(minutes));
        // Kept on the button because refresh() reads it back to write the caption. The buttons
        // have no text until the refresh() that ends the constructor.
        button->setProperty("minutes", minutes);
        connect(button, &QPushButton::clicked, this, [this, minutes] { startAccess(minutes); });
        buttons->addWidget(button);
        minutes_.push_back(button);
    }
    temporaryLayout->addLayout(buttons);
    temporaryLayout->addWidget(captionLabel(text("ADMIN.TOEGANGSTIJDEN.TEMPORARY_ACCESS_HINT"), temporary_));
    stop_ = new QPushButton(text("ADMIN.TOEGANGSTIJDEN.STOP_ACCESS"), temporary_);
    stop_->setObjectName("stopAccess");
    Appearance::showInTone(stop_, Appearance::Tone::error);
    connect(stop_, &QPushButton::clicked, this, &GroupAccessForm::stopAccess);
    temporaryLayout->addWidget(stop_, 0, Qt::AlignLeading);
    accessLayout->addWidget(temporary_);
    layout->addWidget(access);

    restrictions_ = new QGroupBox(text("ADMIN.TOEGANGSTIJDEN.SESSION_RESTRICTIONS"), content);
    auto* restrictionsLayout = new QVBoxLayout(restrictions_);
    // Pairs each caption with the form field it edits, so one handler and one loop in refresh()
    // serve all four switches. A further switch needs just a row here. The fields blockAccess and
    // closedMode have no switch in this tab.
    const std::vector<std::pair<const char*, bool TeacherPolicyForm::*>> rows{
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_INTERNET", &TeacherPolicyForm::blockInternet},
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_IMAGES", &TeacherPolicyForm::blockImages},
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_CODE_EXECUTION", &TeacherPolicyForm::blockCode},
        {"ADMIN.TOEGANGSTIJDEN.BLOCK_MCP", &TeacherPolicyForm::blockConnectors}};
    for (const auto& [key, field] : rows) {
        auto* box = new QCheckBox(text(key), restrictions_);
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            // Changes a copy of the whole form and hands it back, so the other restrictions keep
            // their values. The two limit fields below do the same, and an emptied limit arrives
            // as none.
            auto form = model_.sessionForm();
            form.*field = on;
            model_.setSessionForm(form);
        });
        restrictionsLayout->addWidget(box);
        switches_.emplace_back(box, field);
    }
    contextLimit_ = new LimitField(text("ADMIN.TOEGANGSTIJDEN.CONTEXT_LIMIT"), std::nullopt, restrictions_);
    sessionLimit_ = new LimitField(text("ADMIN.TOEGANGSTIJDEN.INTERACTION_LIMIT"), std::nullopt, restrictions_);
    connect(contextLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.sessionForm();
        form.contextLimit = value;
        model_.setSessionForm(form);
    });
    connect(sessionLimit_, &LimitField::valueEdited, this, [this](std::optional<int> value) {
        auto form = model_.sessionForm();
        form.sessionLimit = value;
        model_.setSessionForm(form);
    });
    restrictionsLayout->addWidget(contextLimit_);
    restrictionsLayout->addWidget(sessionLimit_);
    layout->addWidget(restrictions_);

    planned_ = new QGroupBox(text("ADMIN.TOEGANGSTIJDEN.PLANNED_ACCESS"), content);
    auto* plannedLayout = new QFormLayout(planned_);
    // The pickers start one and two hours ahead on the model's clock: built at 14:10, they read
    // 15:10 and 16:10. refresh() does not touch them, so a time the teacher has picked survives a
    // model change.
    const auto created = local(model_.now());
    start_ = new QDateTimeEdit(created.addSecs(3600), planned_);
    end_ = new QDateTimeEdit(created.addSecs(7200), planned_);
    for (auto* edit : {start_, end_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QLocale().dateTimeFormat(QLocale::ShortFormat));
    }
    end_->setMinimumDateTime(start_->dateTime());
    plannedLayout->addRow(text("ADMIN.TOEGANGSTIJDEN.START_AT"), start_);
    plannedLayout->addRow(text("ADMIN.TOEGANGSTIJDEN.END_AT"), end_);
    addWindow_ = new QPushButton(text("ADMIN.TOEGANGSTIJDEN.ADD_WINDOW"), planned_);
    addWindow_->setObjectName("addWindow");
    const auto checkWindow = [this] {
        // Raising the minimum also lifts an end that lies before it. With 15:10 to 16:10, moving
        // the start to 17:00 pulls the end to 17:00; the two are then equal, so the button is
        // disabled until the end is moved later.
        end_->setMinimumDateTime(start_->dateTime());
        addWindow_->setEnabled(start_->dateTime() < end_->dateTime());
    };
    connect(start_, &QDateTimeEdit::dateTimeChanged, this, checkWindow);
    connect(end_, &QDateTimeEdit::dateTimeChanged, this, checkWindow);
    connect(addWindow_, &QPushButton::clicked, this, &GroupAccessForm::addWindow);
    plannedLayout->addRow(QString(), addWindow_);
    windows_ = new QWidget(planned_);
    windowRows_ = new QVBoxLayout(windows_);
    windowRows_->setContentsMargins(0, 0, 0, 0);
    plannedLayout->addRow(windows_);
    layout->addWidget(planned_);
    layout->addStretch(1);

    // Not started here: showEvent() starts it and hideEvent() stops it, so a form that is never
    // shown never ticks.
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &GroupAccessForm::tick);
    connect(&model_, &GroupDetailModel::changed, this, &GroupAccessForm::refresh);
    refresh();
}

QString GroupAccessForm::text(std::string_view key, const TranslationParameters& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

void GroupAccessForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Redraws at once, since the first timeout comes a full second later and the line may have
    // gone stale while the form was hidden.
    tick();
    timer_->start();
}

void GroupAccessForm::hideEvent(QHideEvent* event)
{
    timer_->stop();
    QWidget::hideEvent(event);
}

std::string GroupAccessForm::statusSymbol(RecordTime moment) const { return model_.accessContext().statusSymbol(moment); }

QString GroupAccessForm::windowText(const PlannedAccessWindow& window, const QLocale& locale)
{
    const auto name = locale.bcp47Name().toStdString();
    return QString::fromStdString(localDateFields(window.start, "yMMMdjmm", name) + " \u2013 " + localDateFields(window.end, "jmm", name));
}

// The form does not decide between starting and extending. It passes the minutes on in both cases,
// and just the button's caption differs.
void GroupAccessForm::startAccess(int minutes) { model_.startSession(minutes); }

void GroupAccessForm::stopAccess() { model_.runAccessAction({{"action", "stop"}}); }

// Makes no check of its own that the start lies before the end; the constructor's checkWindow
// keeps the button disabled otherwise. A direct caller has to see to that order.
void GroupAccessForm::addWindow() { model_.scheduleWindow(moment(start_->dateTime()), moment(end_->dateTime())); }

void GroupAccessForm::removeWindow(const PlannedAccessWindow& window) { model_.removeWindow(window.id); }

// Updates the status row alone. Sections, captions and the stop button follow refresh(). The time
// is read once, so that status, symbol and remaining time all speak of the same moment.
void GroupAccessForm::tick()
{
    const auto now = model_.now();
    const auto& context = model_.accessContext();
    status_->setText(text(context.statusKey(now)));
    const auto symbol = statusSymbol(now);
    // Runs every second, so the icon is drawn again just when its name differs from the one shown
    // last.
    if (symbol != symbolName_) {
        symbolName_ = symbol;
        showSymbol(symbol_, symbol, 18);
        symbol_->setAccessibleName(QString::fromStdString(symbol));
    }
    // Looks at the group's own policy alone: access that comes from another level, or without a
    // session or window, has no end to count down to, and the label is hidden.
    const auto until = accessUntil(context.groupPolicy, now);
    const auto left = until ? remainingText(*until, now) : std::nullopt;
    remaining_->setVisible(left.has_value());
    if (left) remaining_->setText(text("ADMIN.TOEGANGSTIJDEN.REMAINING") + QStringLiteral(": ") + QString::fromStdString(*left));
}

// Brings every section in line with the model. Runs on each change signal, also while the form is
// hidden.
void GroupAccessForm::refresh()
{
    const auto now = model_.now();
    const auto& context = model_.accessContext();
    // Blocks the whole form while a change or a load is under way, so no second action can be
    // started from it meanwhile.
    setEnabled(!model_.busy() && !model_.loading());
    const bool running = activeSessionExpiry(context.groupPolicy, now).has_value();
    const bool offers = context.offersTemporaryAccess(now);
    const auto mode = context.effectiveAccess(now).mode;
    const auto windows = plannedWindows(context.groupPolicy);
    temporary_->setVisible(offers);
    for (auto* button : minutes_)
        button->setText(text(running ? "ADMIN.TOEGANGSTIJDEN.EXTEND_MINUTES" : "ADMIN.TOEGANGSTIJDEN.START_MINUTES",
                             {{"minutes", std::to_string(button->property("minutes").toInt())}}));
    // The button sits inside temporary_, so it is seen only if temporary access is offered as
    // well.
    stop_->setVisible(running);
    // With access always on, no windows and no temporary access offered, both sections disappear.
    // An offer of temporary access alone brings back the restrictions but not the planned windows.
    restrictions_->setVisible(offers || mode != AccessMode::alwaysOn || !windows.empty());
    planned_->setVisible(mode != AccessMode::alwaysOn || !windows.empty());

    const auto& form = model_.sessionForm();
    for (auto& [box, field] : switches_) {
        // Without this, setChecked() would emit toggled and the handler would write the form back
        // to the model in the middle of its own change signal.
        const QSignalBlocker quiet(box);
        box->setChecked(form.*field);
    }
    contextLimit_->setValue(form.contextLimit);
    sessionLimit_->setValue(form.sessionLimit);

    // A row's trash button may be inside its own click (a removal redraws the form at once): the
    // rows go once that click has returned.
    while (auto* item = windowRows_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden and detached now, so that windows_ holds just the new rows, and freed later
            // from the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() gives up ownership of the layout item, and deleting the item does not delete
        // its widget, so each is disposed of separately.
        delete item;
    }
    const auto locale = QLocale::system();
    for (const auto& window : windows) {
        auto* row = new QWidget(windows_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(windowText(window, locale), row);
        label->setObjectName("windowRow");
        rowLayout->addWidget(label, 1);
        auto* remove = new QToolButton(row);
        Appearance::showSymbolInTone(remove, "trash", Appearance::Tone::error);
        remove->setAutoRaise(true);
        remove->setToolTip(text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
        remove->setAccessibleName(text("ADMIN.TOEGANGSTIJDEN.REMOVE_WINDOW"));
        // Captures the window by value: the list it comes from ends with this call, while the
        // button lives on.
        connect(remove, &QToolButton::clicked, this, [this, window] { removeWindow(window); });
        rowLayout->addWidget(remove);
        windowRows_->addWidget(row);
    }
    // Last, so that a session just started or stopped shows in the status line without waiting for
    // the timer.
    tick();
}

} // namespace Korvane

// How the group detail's lessons, reports and chats tabs are laid out and follow the model.

#include "Korvane/Groups/GroupDetailTabs.h"

#include "Korvane/Groups/GroupDetailDivider.h"
#include "Korvane/Groups/NewGroupChatSheet.h"
#include "Korvane/Insights/ReportPeriod.h"
#include "Korvane/Localisation/HorizontalSpace.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/PlainText.h"
#include "Korvane/Widgets/SegmentedPicker.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/ProminentButton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

// Adds the divider and an empty button bar below whatever the layout already holds, and returns
// the bar for the caller to fill. Each tab calls it after adding its list, so the order of those
// two calls is what keeps the bar at the bottom.
QHBoxLayout* footer(QVBoxLayout* layout, QWidget* parent)
{
    layout->addWidget(divider(parent));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(bar);
    return bar;
}

// Rows here can be neither selected nor focused, so a tab has to offer its actions through buttons
// in the row, a context menu or the list's click signal.
QListWidget* plainList(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    return list;
}

// A text row: secondary, red or plain.
QListWidgetItem* textRow(QListWidget* list, const QString& text, std::optional<Appearance::Tone> tone, bool secondary)
{
    auto* item = new QListWidgetItem(text, list);
    // Replaces the default flags, so the row is drawn as enabled but cannot be selected, dragged
    // or edited.
    item->setFlags(Qt::ItemIsEnabled);
    // A tone wins over `secondary`; with neither, the row keeps the list's normal text colour. The
    // colour is read from the palette when the row is built, so it is taken afresh at each
    // refresh.
    if (tone) item->setForeground(Appearance::tone(*tone, list->palette()));
    else if (secondary) item->setForeground(list->palette().color(QPalette::PlaceholderText));
    return item;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Lessons -------------------------------------------------------------------------------------

LessonsTab::LessonsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), navigate_(std::move(navigate))
{
    setObjectName("lessonsTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = plainList(this);
    list_->setObjectName("lessons");
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, which is what `itemAt` expects and why it is
    // mapped to the screen through the viewport below.
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = list_->itemAt(at);
        const auto index = item ? list_->row(item) : -1;
        // An item under the pointer need not be a lesson: with no lessons, the message row sits at
        // index 0. Otherwise row n is lesson n, because `refresh` adds the rows in the model's
        // order and puts nothing before them.
        if (index < 0 || model_.lessons().empty() || index >= static_cast<int>(model_.lessons().size())) return;
        // A copy, because `exec` runs its own event loop while the menu is open and the model's
        // list may change in that time.
        const auto lesson = model_.lessons()[static_cast<std::size_t>(index)];
        QMenu menu(this);
        menu.addAction(qt(l10n_.text("LESSONS.GROUP_PANEL.HIDE")) + QStringLiteral("\u2026"), this, [this, lesson] { confirmHide(lesson); });
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    layout->addWidget(list_, 1);
    auto* bar = footer(layout, this);
    count_ = secondaryLabel({}, this);
    count_->setObjectName("lessonCount");
    bar->addWidget(count_);
    bar->addStretch(1);
    library_ = new QPushButton(qt(l10n_.text("LESSONS.TITLE")), this);
    library_->setObjectName("lessonLibrary");
    create_ = new QPushButton(qt(l10n_.text("LESSONS.CREATE")), this);
    create_->setObjectName("lessonCreate");
    create_->setDefault(true);
    makeProminent(create_);
    for (auto* button : {library_, create_}) {
        connect(button, &QPushButton::clicked, this, &LessonsTab::openLibrary);
        bar->addWidget(button);
    }
    // The signal reports later changes only, so the tab fills itself once by hand. That call comes
    // last because `refresh` writes to `count_` as well as to the list.
    connect(&model_, &GroupDetailModel::changed, this, &LessonsTab::refresh);
    refresh();
}

void LessonsTab::refresh()
{
    // Every refresh rebuilds the list from nothing; clearing also discards the row widgets set on
    // the old items, so no pointer to a row may be kept between refreshes.
    list_->clear();
    const auto& lessons = model_.lessons();
    if (lessons.empty()) textRow(list_, qt(l10n_.text("LESSONS.NO_LESSONS_AVAILABLE")), std::nullopt, true);
    for (const auto& lesson : lessons) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* row = new QWidget(list_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        auto* icon = new QLabel(row);
        showSymbol(icon, "graduationcap", 16, QPalette::PlaceholderText);
        // The icon is the same on each row and says nothing about the lesson, so screen readers
        // skip it.
        hideFromAccessibility(*icon);
        rowLayout->addWidget(icon);
        auto* name = plainText(new QLabel(qt(lesson.name), row));
        name->setObjectName("lessonName");
        rowLayout->addWidget(name, 1);
        auto* hide = new QToolButton(row);
        hide->setObjectName("hideLesson");
        hide->setIcon(symbolIcon("eye.slash"));
        hide->setAutoRaise(true);
        hide->setToolTip(qt(l10n_.text("LESSONS.GROUP_PANEL.HIDE")));
        // The lesson's name is added because the buttons would otherwise all read the same to a
        // screen reader.
        hide->setAccessibleName(hide->toolTip() + QStringLiteral(": ") + qt(lesson.name));
        // The lesson is captured by value: the loop variable refers into the model's list, which
        // may have changed by the time the button is clicked.
        connect(hide, &QToolButton::clicked, this, [this, lesson] { confirmHide(lesson); });
        rowLayout->addWidget(hide);
        // The view does not measure a widget set on an item. Without this hint the row would get
        // the height of an item without text and could cut the widget off.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    // One lesson has a text of its own; all other counts, 0 included, go through the counted text.
    // So 1 gives COUNT_ONE, while 0 and 5 give COUNT with the number.
    count_->setText(lessons.size() == 1
                        ? qt(l10n_.text("LESSONS.GROUP_PANEL.COUNT_ONE"))
                        : qt(l10n_.countText("LESSONS.GROUP_PANEL.COUNT", static_cast<std::int64_t>(lessons.size()))));
}

void LessonsTab::confirmHide(const SharedLesson& lesson)
{
    // One confirmation at a time: a second request is ignored, so `hiding_` keeps the lesson that
    // the open dialog asks about.
    if (confirmation_) return;
    hiding_ = lesson;
    confirmation_ = new QMessageBox(QMessageBox::Warning, qt(l10n_.text("LESSONS.GROUP_PANEL.HIDE")),
                                    qt(l10n_.text("LESSONS.GROUP_PANEL.HIDE_CONFIRM")), QMessageBox::NoButton, this);
    confirmation_->setObjectName("hideLessonConfirmation");
    auto* hide = confirmation_->addButton(qt(l10n_.text("LESSONS.GROUP_PANEL.HIDE")), QMessageBox::DestructiveRole);
    hide->setObjectName("confirmHide");
    confirmation_->addButton(qt(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    // Runs for every way of closing the dialog, and only a click on the hide button counts as
    // consent. The clicked button is read before the dialog is given up, and `deleteLater` is used
    // because the dialog is still emitting this signal. Both members are reset before the lesson
    // is hidden, so a new confirmation can open from then on.
    connect(confirmation_, &QMessageBox::finished, this, [this, hide] {
        // The dialog acts on the lesson it was opened for, even if the list lost it meanwhile.
        const auto lesson = std::exchange(hiding_, std::nullopt);
        const bool confirmed = confirmation_->clickedButton() == hide;
        confirmation_->deleteLater();
        confirmation_ = nullptr;
        if (confirmed && lesson) hideLesson(*lesson);
    });
    // `open` returns at once, so the answer arrives in the handler above and not here.
    confirmation_->open();
}

void LessonsTab::openLibrary()
{
    // The callback may be empty, and calling an empty `std::function` throws.
    if (navigate_) navigate_({Destination::Kind::assistants, std::nullopt});
}

// Passes on only the id and leaves the list alone; the row goes when the model signals a change
// and `refresh` runs.
void LessonsTab::hideLesson(const SharedLesson& lesson)
{
    model_.hideLesson(lesson.id);
}

// Reports -------------------------------------------------------------------------------------

std::string ReportsTab::summaryText(const WeeklyReportRow& report, const std::function<std::string(std::string_view)>& text)
{
    // Each label heads its figure, so it has one form for 1 and for many.
    const auto figure = [&](std::int64_t value, std::string_view label) { return std::to_string(value) + " " + text(label); };
    std::vector<std::string> parts{figure(report.conversations, "GROUPS_DASHBOARD.CONVERSATIONS")};
    // Guided conversations are left out at zero, while the other three figures are shown even
    // then. A report with 12 conversations, 0 guided, 5 active pupils and 0 alerts gives three
    // parts, the last one starting with "0".
    if (report.guided > 0) parts.push_back(figure(report.guided, "GROUPS_DASHBOARD.GUIDED_CONVERSATIONS"));
    // Active pupils before the alerts, though the report holds the alerts first.
    parts.push_back(figure(report.activeStudents, "GROUPS_DASHBOARD.ACTIVE_STUDENTS"));
    parts.push_back(figure(report.alerts, "GROUPS_DASHBOARD.ALERTS"));
    std::string joined;
    // The separator goes before each part but the first. No part is empty, as each starts with a
    // number, so `joined` is empty only on the first round.
    for (const auto& part : parts) joined += (joined.empty() ? "" : " \u00B7 ") + part;
    return joined;
}

// The dash appears only between two dates: a report with just an end shows that date alone, and
// one with neither gives an empty string.
QString ReportsTab::periodText(const WeeklyReportRow& report, const QLocale& locale)
{
    QStringList parts;
    const auto name = locale.bcp47Name().toStdString();
    if (report.start) parts << QString::fromStdString(localDateFields(*report.start, "dMMM", name));
    if (report.end) parts << QString::fromStdString(localDateFields(*report.end, "dMMMy", name));
    return parts.join(QStringLiteral(" \u2013 "));
}

ReportsTab::ReportsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), navigate_(std::move(navigate))
{
    setObjectName("reportsTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = plainList(this);
    list_->setObjectName("reports");
    layout->addWidget(list_, 1);
    auto* bar = footer(layout, this);
    retry_ = new QPushButton(qt(l10n_.text("GROUPS_DASHBOARD.RETRY")), this);
    retry_->setObjectName("retryReports");
    connect(retry_, &QPushButton::clicked, this, &ReportsTab::retry);
    bar->addWidget(retry_);
    bar->addStretch(1);
    all_ = new QPushButton(qt(l10n_.text("GROUPS_DASHBOARD.ALL_REPORTS")), this);
    all_->setObjectName("allReports");
    connect(all_, &QPushButton::clicked, this, &ReportsTab::openAllReports);
    bar->addWidget(all_);
    connect(&model_, &GroupDetailModel::changed, this, &ReportsTab::refresh);
    refresh();
}

void ReportsTab::retry() { model_.loadReports(); }

void ReportsTab::openAllReports()
{
    if (navigate_) navigate_({Destination::Kind::weeklyReports, model_.entry().group.id});
}

QWidget* ReportsTab::reportRow(const WeeklyReportRow& report, QWidget* parent) const
{
    // Adapts the translations to the lookup function that the static `summaryText` takes.
    const auto text = [this](std::string_view key) { return l10n_.text(key); };
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(8, 3, 8, 3);
    column->setSpacing(3);
    // The weeks are dated as the desktop's region writes dates, not in the interface language.
    auto* period = new QLabel(periodText(report, QLocale::system()), row);
    auto bold = period->font();
    bold.setBold(true);
    period->setFont(bold);
    column->addWidget(period);
    auto* figures = secondaryLabel(qt(summaryText(report, text)), row);
    figures->setObjectName("reportFigures");
    column->addWidget(figures);
    if (!report.topics.empty()) {
        QStringList topics;
        for (const auto& topic : report.topics) topics << qt(topic);
        auto* line = secondaryLabel(qt(l10n_.text("GROUPS_DASHBOARD.TOPICS")) + QStringLiteral(": ") + topics.join(", "), row);
        line->setObjectName("reportTopics");
        line->setFont(calloutFont(line->font()));
        column->addWidget(line);
    }
    return row;
}

void ReportsTab::refresh()
{
    list_->clear();
    // At most one of these rows is shown, loading before failure before "no reports". It stands
    // above any reports the model still holds, since the loop below runs in every case.
    if (model_.reportsLoading()) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* busy = new QProgressBar(list_);
        busy->setObjectName("reportsLoading");
        // A range of 0 to 0 makes the bar show activity without a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        item->setSizeHint(QSize(0, 28));
        list_->setItemWidget(item, busy);
    } else if (model_.reportsFailed()) {
        textRow(list_, qt(l10n_.text("GROUPS_DASHBOARD.REPORT_OVERVIEW_ERROR")), Appearance::Tone::error, false);
    } else if (model_.reports().empty()) {
        textRow(list_, qt(l10n_.text("GROUPS_DASHBOARD.NO_REPORTS")), std::nullopt, true);
    }
    for (const auto& report : model_.reports()) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* row = reportRow(report, list_);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    retry_->setVisible(model_.reportsFailed());
}

// Group chats ---------------------------------------------------------------------------------

std::string GroupChatsTab::trimmedName(const std::string& name)
{
    return utf8(trimmedHorizontal(name));
}

GroupChatsTab::GroupChatsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), navigate_(std::move(navigate))
{
    setObjectName("groupChatsTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = plainList(this);
    list_->setObjectName("groupChats");
    // Message rows carry no id, so a click on them reads an empty string and opens nothing.
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty()) openChat(id.toStdString());
    });
    layout->addWidget(list_, 1);
    auto* bar = footer(layout, this);
    picker_ = new SegmentedPicker(this);
    picker_->setObjectName("archivedPicker");
    picker_->setAccessibleName(qt(l10n_.text("GROUP_CHAT.PANEL_TITLE")));
    // The value stored with each segment is the archived flag that `refresh` compares with each
    // chat.
    picker_->addItem(qt(l10n_.text("GROUP_CHAT.ACTIVE")), false);
    picker_->addItem(qt(l10n_.text("GROUP_CHAT.ARCHIVED")), true);
    picker_->setCurrentIndex(0);
    connect(picker_, &SegmentedPicker::activated, this, &GroupChatsTab::refresh);
    bar->addWidget(picker_);
    bar->addStretch(1);
    retry_ = new QPushButton(qt(l10n_.text("GROUP_CHAT.RETRY")), this);
    retry_->setObjectName("retryChats");
    connect(retry_, &QPushButton::clicked, this, &GroupChatsTab::retry);
    bar->addWidget(retry_);
    create_ = new QPushButton(qt(l10n_.text("GROUP_CHAT.CREATE")) + QStringLiteral("\u2026"), this);
    create_->setObjectName("createChat");
    connect(create_, &QPushButton::clicked, this, &GroupChatsTab::openSheet);
    bar->addWidget(create_);
    connect(&model_, &GroupDetailModel::changed, this, &GroupChatsTab::refresh);
    refresh();
}

void GroupChatsTab::refresh()
{
    list_->clear();
    // Read from the picker each time, so a change in the model leaves the teacher on the chosen
    // segment.
    const bool archived = picker_->currentData().toBool();
    if (model_.chatsFailed()) textRow(list_, qt(l10n_.text("GROUP_CHAT.ERROR")), Appearance::Tone::error, false);
    // These point at the model's rows instead of copying them, so they are used within this call
    // only.
    std::vector<const GroupChatRow*> shown;
    for (const auto& chat : model_.chats())
        if (chat.archived == archived) shown.push_back(&chat);
    // The check is on the filtered rows: with 3 active chats and none archived, the archived
    // segment says there are no groups. After a failure the error row stands alone, as an empty
    // list then does not prove that there are no chats.
    if (shown.empty() && !model_.chatsFailed()) textRow(list_, qt(l10n_.text("GROUP_CHAT.NO_GROUPS")), std::nullopt, true);
    for (const auto* chat : shown) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qt(chat->id));
        // The item has no text of its own, because the name is drawn by the row widget, so
        // assistive technology gets it here.
        item->setData(Qt::AccessibleTextRole, qt(chat->name));
        auto* row = chatRow(*chat);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    retry_->setVisible(model_.chatsFailed());
    create_->setVisible(model_.canCreateChat());
}

QWidget* GroupChatsTab::chatRow(const GroupChatRow& chat)
{
    auto* row = new QWidget(list_);
    // Lets clicks fall through to the list. Without it the widget would take them and
    // `itemClicked`, which opens the chat, would not fire.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(8, 4, 8, 4);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new QLabel(qt(chat.name), row));
    if (!chat.activity.empty()) {
        // The activity is part of the translation key: "debate" looks up
        // GROUP_CHAT.ACTIVITY_debate. A new activity therefore needs a text under its exact name.
        auto* activity = secondaryLabel(qt(l10n_.text("GROUP_CHAT.ACTIVITY_" + chat.activity)), row);
        activity->setFont(captionFont(activity->font()));
        column->addWidget(activity);
    }
    rowLayout->addLayout(column, 1);
    auto* chevron = new QLabel(row);
    showSymbol(chevron, "chevron.forward", 12, QPalette::PlaceholderText);
    rowLayout->addWidget(chevron);
    return row;
}

void GroupChatsTab::openChat(const std::string& id)
{
    if (navigate_) navigate_({Destination::Kind::groupChats, id});
}

void GroupChatsTab::retry()
{
    model_.loadChats();
}

void GroupChatsTab::openSheet()
{
    if (sheet_) return;
    // Starts with the values kept from the last sheet; the first time these are an empty name and
    // "discussion".
    sheet_ = new NewGroupChatSheet(l10n_, name_, activity_, this);
    connect(sheet_, &NewGroupChatSheet::submitted, this, &GroupChatsTab::submitNewChat);
    connect(sheet_, &QDialog::finished, this, [this] {
        // Cancelling keeps what was typed for the next opening.
        if (!sheet_) return;
        name_ = sheet_->name();
        activity_ = sheet_->activity();
        sheet_->deleteLater();
        sheet_ = nullptr;
    });
    sheet_->open();
}

void GroupChatsTab::submitNewChat()
{
    if (!sheet_) return;
    name_ = sheet_->name();
    activity_ = sheet_->activity();
    // The trimmed name goes to the model, while `name_` keeps the text as typed. A name of only
    // spaces and tabs becomes empty, and the sheet then stays open without a request.
    const auto name = trimmedName(name_);
    if (name.empty()) return;
    // The answer may come after the tab is gone, so the callback holds a guarded pointer and tests
    // it before touching any member.
    model_.createChat(name, activity_, [guard = QPointer(this)](std::optional<std::string> id) {
        // A failure keeps the sheet open; the detail's banner shows why.
        if (!guard || !id) return;
        // Only the name is cleared; the chosen activity is offered again in the next sheet.
        guard->name_.clear();
        if (guard->sheet_) {
            // `sheet_` must be null before `close`, because closing emits `finished`, whose
            // handler would otherwise save the old name again and delete the sheet itself.
            auto* sheet = std::exchange(guard->sheet_, nullptr);
            sheet->close();
            sheet->deleteLater();
        }
        // Opens the chat even if the teacher closed the sheet while the request was running.
        guard->openChat(*id);
    });
}

} // namespace Korvane

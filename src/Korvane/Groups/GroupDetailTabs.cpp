// How the group detail's tabs and sheets are laid out and follow the model.

#include "Korvane/Groups/GroupDetailTabs.h"

#include "Korvane/Groups/ReportPeriod.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Messages/MarkdownView.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QHBoxLayout* footer(QVBoxLayout* layout, QWidget* parent)
{
    layout->addWidget(divider(parent));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(bar);
    return bar;
}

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
    item->setFlags(Qt::ItemIsEnabled);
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
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* item = list_->itemAt(at);
        const auto index = item ? list_->row(item) : -1;
        if (index < 0 || model_.lessons().empty() || index >= static_cast<int>(model_.lessons().size())) return;
        const auto lesson = model_.lessons()[static_cast<std::size_t>(index)];
        QMenu menu(this);
        menu.addAction(qs(l10n_.text("LESSONS.GROUP_PANEL.HIDE")) + QStringLiteral("\u2026"), this, [this, lesson] { confirmHide(lesson); });
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    layout->addWidget(list_, 1);
    auto* bar = footer(layout, this);
    count_ = secondaryLabel({}, this);
    count_->setObjectName("lessonCount");
    bar->addWidget(count_);
    bar->addStretch(1);
    library_ = new QPushButton(qs(l10n_.text("LESSONS.TITLE")), this);
    library_->setObjectName("lessonLibrary");
    create_ = new QPushButton(qs(l10n_.text("LESSONS.CREATE")), this);
    create_->setObjectName("lessonCreate");
    create_->setDefault(true);
    // Lessons are made and edited in the library; both lead there.
    for (auto* button : {library_, create_}) {
        connect(button, &QPushButton::clicked, this, [this] {
            if (navigate_) navigate_({Destination::Kind::assistants, std::nullopt});
        });
        bar->addWidget(button);
    }
    connect(&model_, &GroupDetailModel::changed, this, &LessonsTab::refresh);
    refresh();
}

void LessonsTab::refresh()
{
    list_->clear();
    const auto& lessons = model_.lessons();
    if (lessons.empty()) textRow(list_, qs(l10n_.text("LESSONS.NO_LESSONS_AVAILABLE")), std::nullopt, true);
    for (const auto& lesson : lessons) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* row = new QWidget(list_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        auto* icon = new QLabel(row);
        showSymbol(icon, "graduationcap", 16, QPalette::PlaceholderText);
        icon->setAccessibleName({});
        rowLayout->addWidget(icon);
        rowLayout->addWidget(new QLabel(qs(lesson.name), row), 1);
        auto* hide = new QToolButton(row);
        hide->setObjectName("hideLesson");
        hide->setIcon(symbolIcon("eye.slash"));
        hide->setAutoRaise(true);
        hide->setToolTip(qs(l10n_.text("LESSONS.GROUP_PANEL.HIDE")));
        hide->setAccessibleName(hide->toolTip() + QStringLiteral(": ") + qs(lesson.name));
        connect(hide, &QToolButton::clicked, this, [this, lesson] { confirmHide(lesson); });
        rowLayout->addWidget(hide);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    count_->setText(lessons.size() == 1
                        ? qs(l10n_.text("LESSONS.GROUP_PANEL.COUNT_ONE"))
                        : qs(l10n_.countText("LESSONS.GROUP_PANEL.COUNT", static_cast<std::int64_t>(lessons.size()))));
}

void LessonsTab::confirmHide(const SharedLesson& lesson)
{
    if (confirmation_) return;
    hiding_ = lesson;
    confirmation_ = new QMessageBox(QMessageBox::Warning, qs(l10n_.text("LESSONS.GROUP_PANEL.HIDE")),
                                    qs(l10n_.text("LESSONS.GROUP_PANEL.HIDE_CONFIRM")), QMessageBox::NoButton, this);
    confirmation_->setObjectName("hideLessonConfirmation");
    auto* hide = confirmation_->addButton(qs(l10n_.text("LESSONS.GROUP_PANEL.HIDE")), QMessageBox::DestructiveRole);
    hide->setObjectName("confirmHide");
    confirmation_->addButton(qs(l10n_.text("COMMON.CANCEL")), QMessageBox::RejectRole);
    connect(confirmation_, &QMessageBox::finished, this, [this, hide] {
        // The dialog acts on the lesson it was opened for, even if the list lost it meanwhile.
        const auto lesson = std::exchange(hiding_, std::nullopt);
        const bool confirmed = confirmation_->clickedButton() == hide;
        confirmation_->deleteLater();
        confirmation_ = nullptr;
        if (confirmed && lesson) model_.hideLesson(lesson->id);
    });
    confirmation_->open();
}

// Reports -------------------------------------------------------------------------------------

std::string ReportsTab::summaryText(const WeeklyReportRow& report, const std::function<std::string(std::string_view)>& text)
{
    // Each label heads its figure, so it has one form for 1 and for many.
    const auto figure = [&](std::int64_t value, std::string_view label) { return std::to_string(value) + " " + text(label); };
    std::vector<std::string> parts{figure(report.conversations, "GROUPS_DASHBOARD.CONVERSATIONS")};
    if (report.guided > 0) parts.push_back(figure(report.guided, "GROUPS_DASHBOARD.GUIDED_CONVERSATIONS"));
    // Active pupils before the alerts, though the report holds the alerts first.
    parts.push_back(figure(report.activeStudents, "GROUPS_DASHBOARD.ACTIVE_STUDENTS"));
    parts.push_back(figure(report.alerts, "GROUPS_DASHBOARD.ALERTS"));
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : " \u00B7 ") + part;
    return joined;
}

QString ReportsTab::periodText(const WeeklyReportRow& report, const QLocale& locale)
{
    QStringList parts;
    const auto name = locale.bcp47Name().toStdString();
    if (report.start) parts << QString::fromStdString(localDateFields(*report.start, "dMMM", name));
    if (report.end) parts << QString::fromStdString(localDateFields(*report.end, "dMMMy", name));
    return parts.join(QStringLiteral(" \u2013 "));
}

ReportsTab::ReportsTab(GroupDetailModel& model, L10n& l10n, GroupNavigation navigate, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName("reportsTab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = plainList(this);
    list_->setObjectName("reports");
    layout->addWidget(list_, 1);
    auto* bar = footer(layout, this);
    retry_ = new QPushButton(qs(l10n_.text("GROUPS_DASHBOARD.RETRY")), this);
    retry_->setObjectName("retryReports");
    connect(retry_, &QPushButton::clicked, this, [this] { model_.loadReports(); });
    bar->addWidget(retry_);
    bar->addStretch(1);
    all_ = new QPushButton(qs(l10n_.text("GROUPS_DASHBOARD.ALL_REPORTS")), this);
    all_->setObjectName("allReports");
    connect(all_, &QPushButton::clicked, this, [this, navigate = std::move(navigate)] {
        if (navigate) navigate({Destination::Kind::weeklyReports, model_.entry().group.id});
    });
    bar->addWidget(all_);
    connect(&model_, &GroupDetailModel::changed, this, &ReportsTab::refresh);
    refresh();
}

void ReportsTab::refresh()
{
    list_->clear();
    if (model_.reportsLoading()) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* busy = new QProgressBar(list_);
        busy->setObjectName("reportsLoading");
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        item->setSizeHint(QSize(0, 28));
        list_->setItemWidget(item, busy);
    } else if (model_.reportsFailed()) {
        textRow(list_, qs(l10n_.text("GROUPS_DASHBOARD.REPORT_OVERVIEW_ERROR")), Appearance::Tone::error, false);
    } else if (model_.reports().empty()) {
        textRow(list_, qs(l10n_.text("GROUPS_DASHBOARD.NO_REPORTS")), std::nullopt, true);
    }
    const auto text = [this](std::string_view key) { return l10n_.text(key); };
    for (const auto& report : model_.reports()) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::ItemIsEnabled);
        auto* row = new QWidget(list_);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(8, 3, 8, 3);
        column->setSpacing(3);
        auto* period = new QLabel(periodText(report, QLocale()), row);
        auto bold = period->font();
        bold.setBold(true);
        period->setFont(bold);
        column->addWidget(period);
        auto* figures = secondaryLabel(qs(summaryText(report, text)), row);
        figures->setObjectName("reportFigures");
        column->addWidget(figures);
        if (!report.topics.empty()) {
            QStringList topics;
            for (const auto& topic : report.topics) topics << qs(topic);
            auto* line = secondaryLabel(qs(l10n_.text("GROUPS_DASHBOARD.TOPICS")) + QStringLiteral(": ") + topics.join(", "), row);
            line->setObjectName("reportTopics");
            line->setFont(calloutFont(line->font()));
            column->addWidget(line);
        }
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    retry_->setVisible(model_.reportsFailed());
}

// Group chats ---------------------------------------------------------------------------------

std::string GroupChatsTab::trimmedName(const std::string& name)
{
    // Spaces (also no-break and the other Unicode space separators) and tabs; line breaks stay.
    const auto text = QString::fromStdString(name);
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.mid(first, last - first).toStdString();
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
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const auto id = item->data(Qt::UserRole).toString();
        if (!id.isEmpty() && navigate_) navigate_({Destination::Kind::groupChats, id.toStdString()});
    });
    layout->addWidget(list_, 1);
    auto* bar = footer(layout, this);
    picker_ = new QTabBar(this);
    picker_->setObjectName("archivedPicker");
    picker_->setAccessibleName(qs(l10n_.text("GROUP_CHAT.PANEL_TITLE")));
    picker_->addTab(qs(l10n_.text("GROUP_CHAT.ACTIVE")));
    picker_->addTab(qs(l10n_.text("GROUP_CHAT.ARCHIVED")));
    picker_->setDrawBase(false);
    connect(picker_, &QTabBar::currentChanged, this, &GroupChatsTab::refresh);
    bar->addWidget(picker_);
    bar->addStretch(1);
    retry_ = new QPushButton(qs(l10n_.text("GROUP_CHAT.RETRY")), this);
    retry_->setObjectName("retryChats");
    connect(retry_, &QPushButton::clicked, this, [this] { model_.loadChats(); });
    bar->addWidget(retry_);
    create_ = new QPushButton(qs(l10n_.text("GROUP_CHAT.CREATE")) + QStringLiteral("\u2026"), this);
    create_->setObjectName("createChat");
    connect(create_, &QPushButton::clicked, this, &GroupChatsTab::openSheet);
    bar->addWidget(create_);
    connect(&model_, &GroupDetailModel::changed, this, &GroupChatsTab::refresh);
    refresh();
}

void GroupChatsTab::refresh()
{
    list_->clear();
    const bool archived = picker_->currentIndex() == 1;
    if (model_.chatsFailed()) textRow(list_, qs(l10n_.text("GROUP_CHAT.ERROR")), Appearance::Tone::error, false);
    std::vector<const GroupChatRow*> shown;
    for (const auto& chat : model_.chats())
        if (chat.archived == archived) shown.push_back(&chat);
    if (shown.empty() && !model_.chatsFailed()) textRow(list_, qs(l10n_.text("GROUP_CHAT.NO_GROUPS")), std::nullopt, true);
    for (const auto* chat : shown) {
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, qs(chat->id));
        item->setData(Qt::AccessibleTextRole, qs(chat->name));
        auto* row = new QWidget(list_);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 4, 8, 4);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        column->addWidget(new QLabel(qs(chat->name), row));
        if (!chat->activity.empty()) {
            auto* activity = secondaryLabel(qs(l10n_.text("GROUP_CHAT.ACTIVITY_" + chat->activity)), row);
            activity->setFont(captionFont(activity->font()));
            column->addWidget(activity);
        }
        rowLayout->addLayout(column, 1);
        auto* chevron = new QLabel(row);
        showSymbol(chevron, "chevron.forward", 12, QPalette::PlaceholderText);
        rowLayout->addWidget(chevron);
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    retry_->setVisible(model_.chatsFailed());
    create_->setVisible(model_.canCreateChat());
}

void GroupChatsTab::openSheet()
{
    if (sheet_) return;
    sheet_ = new NewGroupChatSheet(l10n_, name_, activity_, this);
    connect(sheet_, &NewGroupChatSheet::submitted, this, &GroupChatsTab::submit);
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

void GroupChatsTab::submit()
{
    if (!sheet_) return;
    name_ = sheet_->name();
    activity_ = sheet_->activity();
    const auto name = trimmedName(name_);
    if (name.empty()) return;
    model_.createChat(name, activity_, [guard = QPointer(this)](std::optional<std::string> id) {
        // A failure keeps the sheet open; the detail's banner shows why.
        if (!guard || !id) return;
        guard->name_.clear();
        if (guard->sheet_) {
            auto* sheet = std::exchange(guard->sheet_, nullptr);
            sheet->close();
            sheet->deleteLater();
        }
        if (guard->navigate_) guard->navigate_({Destination::Kind::groupChats, *id});
    });
}

NewGroupChatSheet::NewGroupChatSheet(L10n& l10n, const std::string& name, const std::string& activity, QWidget* parent)
    : QDialog(parent), l10n_(l10n)
{
    setObjectName("groupChatSheet");
    setWindowTitle(qs(l10n_.text("GROUP_CHAT.CREATE")));
    resize(460, 340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* section = new QGroupBox(qs(l10n_.text("GROUP_CHAT.CREATE")), this);
    auto* form = new QFormLayout(section);
    name_ = new QLineEdit(qs(name), section);
    name_->setObjectName("chatName");
    form->addRow(qs(l10n_.text("GROUP_CHAT.NAME")), name_);
    activity_ = new QComboBox(section);
    activity_->setObjectName("chatActivity");
    for (const auto value : GroupChatsTab::activities)
        activity_->addItem(qs(l10n_.text("GROUP_CHAT.ACTIVITY_" + std::string(value))), QString::fromUtf8(value.data(), qsizetype(value.size())));
    activity_->setCurrentIndex(std::max(0, activity_->findData(qs(activity))));
    form->addRow(qs(l10n_.text("GROUP_CHAT.ACTIVITY")), activity_);
    explanation_ = secondaryLabel({}, section);
    explanation_->setObjectName("activityExplanation");
    form->addRow(explanation_);
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(14, 14, 14, 0);
    outer->addWidget(section);
    outer->addStretch(1);
    layout->addLayout(outer, 1);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(14, 14, 14, 14);
    bar->addStretch(1);
    auto* cancel = new QPushButton(qs(l10n_.text("GROUP_CHAT.CANCEL")), this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bar->addWidget(cancel);
    create_ = new QPushButton(qs(l10n_.text("GROUP_CHAT.CREATE")), this);
    create_->setObjectName("submitChat");
    create_->setDefault(true);
    connect(create_, &QPushButton::clicked, this, &NewGroupChatSheet::submitted);
    bar->addWidget(create_);
    layout->addLayout(bar);
    const auto update = [this] {
        explanation_->setText(qs(l10n_.text("GROUP_CHAT.STEPS_" + this->activity())));
        create_->setEnabled(!GroupChatsTab::trimmedName(this->name()).empty());
    };
    connect(name_, &QLineEdit::textChanged, this, update);
    connect(activity_, &QComboBox::currentIndexChanged, this, update);
    update();
}

std::string NewGroupChatSheet::name() const { return name_->text().toStdString(); }
std::string NewGroupChatSheet::activity() const { return activity_->currentData().toString().toStdString(); }

// Pupil history -------------------------------------------------------------------------------

StudentHistorySheet::StudentHistorySheet(GroupDetailModel& model, HistoryTarget target, L10n& l10n, QWidget* parent)
    : QDialog(parent), model_(model), target_(std::move(target)), l10n_(l10n)
{
    setObjectName("studentHistory");
    setWindowTitle(qs(target_.name));
    resize(860, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    chats_ = new QListWidget(this);
    chats_->setObjectName("historyChats");
    chats_->setFixedWidth(240);
    chats_->setFrameShape(QFrame::NoFrame);
    chats_->setWordWrap(true);
    connect(chats_, &QListWidget::currentRowChanged, this, &StudentHistorySheet::loadMessages);
    // The state lies over the list in the same cell, so it always covers it.
    auto* listCell = new QGridLayout;
    listCell->addWidget(chats_, 0, 0);
    body->addLayout(listCell);
    busy_ = new QProgressBar(this);
    busy_->setObjectName("historyLoading");
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedWidth(120);
    listCell->addWidget(busy_, 0, 0, Qt::AlignCenter);
    state_ = new QLabel(this);
    state_->setFixedWidth(240);
    state_->hide();
    listCell->addWidget(state_, 0, 0);
    state_->setObjectName("historyState");
    state_->setAlignment(Qt::AlignCenter);
    state_->setWordWrap(true);
    state_->setForegroundRole(QPalette::PlaceholderText);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    body->addWidget(line);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("historyConversation");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(16, 16, 16, 16);
    rows_->setSpacing(16);
    rows_->addStretch(1);
    scroll->setWidget(content);
    right->addWidget(scroll, 1);
    cut_ = secondaryLabel(qs(l10n_.text("ADMIN.AI_ALERTS.CHAT_CUT")), this);
    cut_->setObjectName("historyCut");
    cut_->setContentsMargins(16, 6, 16, 6);
    cut_->hide();
    right->addWidget(cut_);
    body->addLayout(right, 1);
    layout->addLayout(body, 1);
    layout->addWidget(divider(this));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    auto* name = new QLabel(qs(target_.name), this);
    auto bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    bar->addWidget(name);
    bar->addStretch(1);
    auto* close = new QPushButton(qs(l10n_.text("COMMON.CLOSE")), this);
    close->setObjectName("closeHistory");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(close);
    layout->addLayout(bar);
    placeState();

    model_.historyChats(target_, [guard = QPointer(this)](std::expected<GroupDetailModel::HistoryChats, std::string> result) {
        if (!guard) return;
        auto& sheet = *guard;
        sheet.loading_ = false;
        sheet.busy_->hide();
        if (!result) {
            sheet.state_->show();
            sheet.state_->setText(qs(result.error()));
            sheet.state_->setForegroundRole(QPalette::WindowText);
            Appearance::showInTone(sheet.state_, Appearance::Tone::error);
            sheet.state_->setContentsMargins(8, 8, 8, 8);
            Q_EMIT sheet.settled();
            return;
        }
        sheet.accountId_ = result->accountId;
        sheet.state_->setText(qs(sheet.l10n_.text("HISTORY.NO_CHATS.TITLE")));
        sheet.state_->setVisible(result->chats.empty());
        const QSignalBlocker quiet(sheet.chats_);
        for (const auto& chat : result->chats) {
            auto* item = new QListWidgetItem(sheet.chats_);
            item->setData(Qt::UserRole, qs(chat.id));
            auto* row = new QWidget(sheet.chats_);
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(6, 4, 6, 4);
            column->setSpacing(2);
            auto* title = new QLabel(chat.title.empty() ? qs(sheet.l10n_.text("CHAT.NEW_CHAT")) : qs(chat.title), row);
            title->setObjectName("historyChatTitle");
            title->setWordWrap(true);
            column->addWidget(title);
            auto spoken = title->text();
            if (chat.created) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(chat.created->time_since_epoch()).count();
                auto* created = captionLabel(QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat), row, 0.85);
                created->setObjectName("historyChatDate");
                column->addWidget(created);
                spoken += QStringLiteral(", ") + created->text();
            }
            item->setData(Qt::AccessibleTextRole, spoken);
            // The list is a fixed 240 wide: the row's height is the one its wrapped title needs there.
            constexpr int rowWidth = 224;
            item->setSizeHint(QSize(rowWidth, row->heightForWidth(rowWidth) > 0 ? row->heightForWidth(rowWidth) : row->sizeHint().height()));
            sheet.chats_->setItemWidget(item, row);
        }
        if (result->chats.empty()) {
            Q_EMIT sheet.settled();
            return;
        }
        sheet.chats_->setCurrentRow(0);
        sheet.loadMessages();
    });
}

void StudentHistorySheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeState();
}

void StudentHistorySheet::placeState()
{
    state_->raise();
    busy_->raise();
}

void StudentHistorySheet::loadMessages()
{
    const auto generation = ++generation_;
    auto* item = chats_->currentItem();
    if (!item) {
        messages_.clear();
        showMessages();
        return;
    }
    model_.pupilMessages(accountId_, item->data(Qt::UserRole).toString().toStdString(),
                         [guard = QPointer(this), generation](std::expected<AlertChat, CloudBackend::BackendError> chat) {
                             if (!guard || guard->generation_ != generation) return;
                             guard->messages_ = chat ? chat->messages : std::vector<InspectedMessage>{};
                             guard->cut_->setVisible(chat && chat->cut);
                             guard->showMessages();
                             Q_EMIT guard->settled();
                         });
}

void StudentHistorySheet::showMessages()
{
    while (rows_->count() > 1) {
        auto* entry = rows_->takeAt(0);
        if (auto* widget = entry->widget()) widget->deleteLater();
        if (auto* inner = entry->layout()) {
            while (auto* child = inner->takeAt(0)) {
                if (auto* widget = child->widget()) widget->deleteLater();
                delete child;
            }
        }
        delete entry;
    }
    for (const auto& message : messages_) {
        if (!message.prompt.empty()) {
            auto* row = new QHBoxLayout;
            row->addStretch(1);
            auto* bubble = new QLabel(qs(message.prompt));
            bubble->setObjectName("historyPrompt");
            bubble->setWordWrap(true);
            bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
            bubble->setStyleSheet(QStringLiteral("QLabel { background: palette(alternate-base); border-radius: 10px; padding: 10px; }"));
            bubble->setMaximumWidth(460);
            // A wrapping label shrinks to its narrowest; a short prompt keeps its one line.
            bubble->setMinimumWidth(std::min(460, bubble->fontMetrics().horizontalAdvance(bubble->text()) + 24));
            row->addWidget(bubble);
            rows_->insertLayout(rows_->count() - 1, row);
        }
        auto* response = new MarkdownView;
        response->setObjectName("historyResponse");
        response->setSource(qs(message.response));
        rows_->insertWidget(rows_->count() - 1, response);
    }
}

} // namespace Korvane

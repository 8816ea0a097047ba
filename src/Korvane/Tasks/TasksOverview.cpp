#include "Korvane/Tasks/TasksOverview.h"

#include "Korvane/Tasks/TakenBoardEditor.h"
#include "Korvane/Tasks/TakenBoardView.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Tasks/TakenTaskEditor.h"
#include "Korvane/Tasks/TakenViews.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr QChar middleDot(0x00B7);

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void colour(QWidget* widget, const QColor& colour)
{
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

} // namespace

TasksOverview::TasksOverview(TakenModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("tasksOverview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    newBoard_ = new QPushButton(symbolIcon("square.grid.2x2"), {}, this);
    newBoard_->setObjectName(QStringLiteral("takenNewBoard"));
    connect(newBoard_, &QPushButton::clicked, this, &TasksOverview::newBoard);
    toolbar->addWidget(newBoard_);
    newTask_ = new QPushButton(symbolIcon("plus"), {}, this);
    newTask_->setObjectName(QStringLiteral("takenNewTask"));
    connect(newTask_, &QPushButton::clicked, this, &TasksOverview::newTask);
    toolbar->addWidget(newTask_);
    layout->addLayout(toolbar);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (newTask_->isEnabled()) newTask();
    });
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    connect(&model_, &TakenModel::changed, this, &TasksOverview::rebuild);
    connect(&l10n_, &L10n::changed, this, &TasksOverview::rebuild);
    rebuild();
}

TakenTaskEditor* TasksOverview::editor() const { return editor_.data(); }

void TasksOverview::setSearch(const QString& search)
{
    if (search == search_) return;
    search_ = search;
    rebuild();
}

const std::vector<TakenDeadlineSection>& TasksOverview::sections()
{
    const auto day = takenDayText(model_.now(), TakenCalendar{});
    const auto revision = model_.overviewRevision();
    // A list left open across midnight moves its tasks at the next change it shows.
    if (sectionsRevision_ == revision && sectionsSearch_ == search_ && sectionsDay_ == day) return sections_;
    sections_ = model_.overview() ? takenDeadlineSections(model_.overview()->tasks, search_.toStdString(), model_.now(), TakenCalendar{})
                                  : std::vector<TakenDeadlineSection>{};
    sectionsRevision_ = revision;
    sectionsSearch_ = search_;
    sectionsDay_ = day;
    ++sectionRuns_;
    return sections_;
}

void TasksOverview::addHeader(const QString& title, std::optional<QColor> tint)
{
    auto* label = plainLabel(title, content_);
    auto font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (tint) colour(label, *tint);
    else label->setForegroundRole(QPalette::PlaceholderText);
    rows_->addSpacing(8);
    rows_->addWidget(label);
}

void TasksOverview::addMuted(const QString& text)
{
    auto* label = plainLabel(text, content_);
    label->setForegroundRole(QPalette::PlaceholderText);
    rows_->addWidget(label);
}

void TasksOverview::rebuild()
{
    const bool usable = model_.overview() && !model_.busy() && !model_.loading();
    newTask_->setText(qt(l10n_.text("TAKEN.NEW_TASK")));
    newTask_->setToolTip(newTask_->text());
    newTask_->setEnabled(usable);
    newBoard_->setText(qt(l10n_.text("TAKEN.NEW_BOARD")));
    newBoard_->setToolTip(newBoard_->text());
    newBoard_->setEnabled(usable);

    const auto scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("tasksOverviewContent"));
    rows_ = new QVBoxLayout(content_);
    rows_->setSpacing(6);
    showDone_ = nullptr;

    addMuted(qt(l10n_.text("TAKEN.INTRO")));
    const auto warning = Appearance::tone(Appearance::Tone::warning, palette());
    if (model_.loadFailed()) {
        auto* status = new QHBoxLayout;
        auto* failed = plainLabel(qt(l10n_.text("TAKEN.LOAD_ERROR")), content_);
        failed->setObjectName(QStringLiteral("takenLoadError"));
        colour(failed, warning);
        status->addWidget(failed, 1);
        auto* retry = new QPushButton(qt(l10n_.text("TAKEN.RETRY")), content_);
        retry->setObjectName(QStringLiteral("takenRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { model_.load(); });
        status->addWidget(retry);
        rows_->addLayout(status);
        // The reason stays readable under the general line.
        if (model_.error()) addMuted(qt(*model_.error()));
    } else if (model_.error()) {
        auto* error = plainLabel(qt(*model_.error()), content_);
        error->setObjectName(QStringLiteral("takenError"));
        colour(error, warning);
        rows_->addWidget(error);
    } else if (!model_.overview()) {
        auto* progress = new QProgressBar(content_);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        rows_->addWidget(progress);
    }
    if (model_.notice()) {
        auto* notice = plainLabel(qt(*model_.notice()), content_);
        notice->setObjectName(QStringLiteral("takenNotice"));
        notice->setForegroundRole(QPalette::PlaceholderText);
        rows_->addWidget(notice);
    }

    if (model_.overview() && !model_.loadFailed()) {
        const auto& overview = *model_.overview();
        if (!overview.proposals.empty()) {
            auto* header = new QHBoxLayout;
            auto* icon = new QLabel(content_);
            showSymbol(icon, "sparkles", 16);
            header->addWidget(icon);
            auto* title = plainLabel(qt(l10n_.text("TAKEN.PROPOSALS")), content_);
            auto font = title->font();
            font.setBold(true);
            title->setFont(font);
            header->addWidget(title, 1);
            rows_->addSpacing(8);
            rows_->addLayout(header);
            addMuted(qt(l10n_.text("TAKEN.PROPOSALS_INTRO")));
            for (const auto& proposal : overview.proposals) rows_->addWidget(new TakenProposalCard(model_, proposal, l10n_, content_));
        }

        addHeader(qt(l10n_.text("TAKEN.BOARDS")));
        const auto active = model_.activeBoards();
        const auto archived = model_.archivedBoards();
        for (const auto& board : active) addBoardRow(board);
        for (const auto& board : archived) addBoardRow(board);
        if (active.empty() && archived.empty()) addMuted(qt(l10n_.text("TAKEN.EMPTY_BOARDS")));

        const auto& deadline = sections();
        std::size_t open = 0;
        for (const auto& section : deadline) open += section.tasks.size();
        addHeader(qt(l10n_.text("TAKEN.MY_TASKS")) + QStringLiteral(" (%1)").arg(open));
        showDone_ = new QCheckBox(qt(l10n_.text("TAKEN.SHOW_DONE")), content_);
        showDone_->setObjectName(QStringLiteral("takenShowDone"));
        showDone_->setChecked(showingDone_);
        connect(showDone_, &QCheckBox::toggled, this, [this](bool on) {
            showingDone_ = on;
            rebuild();
        });
        rows_->addWidget(showDone_);
        if (deadline.empty()) addMuted(qt(l10n_.text("TAKEN.EMPTY_TASKS")));
        for (const auto& section : deadline) {
            addHeader(qt(l10n_.text("TAKEN.GROUPS." + section.key)),
                      section.key == "OVERDUE" ? std::optional(Appearance::tone(Appearance::Tone::error, palette())) : std::nullopt);
            for (const auto& task : section.tasks) addTaskRow(task);
        }
        if (showingDone_)
            if (const auto done = takenDoneTasks(overview.tasks, search_.toStdString()); !done.empty()) {
                addHeader(qt(l10n_.text("TAKEN.TASK.DONE")));
                for (const auto& task : done) addTaskRow(task);
            }
    }
    rows_->addStretch(1);
    // The old rows may be inside their own click (a done toggle, a proposal's button): they go
    // once that has returned.
    if (auto* old = scroll_->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    scroll_->setWidget(content_);
    if (auto* bar = scroll_->verticalScrollBar()) bar->setValue(scrolled);
}

QString TasksOverview::mirrored(const std::string& content) const
{
    return qt(mirroredContent(content, TranslationLanguage::isRightToLeft(l10n_.language()->value())));
}

void TasksOverview::addBoardRow(const TakenBoard& board)
{
    // The whole row opens the board.
    auto* row = new QPushButton(content_);
    row->setObjectName(QStringLiteral("takenBoard:") + qt(board.id));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    connect(row, &QPushButton::clicked, this, [this, board] { Q_EMIT openBoardRequested(board); });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(10);
    auto* icon = new QLabel(row);
    const auto* symbol = board.archived ? "archivebox" : board.personal ? "person" : "person.3";
    showSymbol(icon, symbol, 22);
    icon->setFixedWidth(26);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = plainLabel(mirrored(board.title), row);
    title->setWordWrap(false);
    auto font = title->font();
    font.setBold(true);
    title->setFont(font);
    texts->addWidget(title);
    QString subtitle = board.archived   ? qt(l10n_.text("TAKEN.ARCHIVED"))
                       : board.personal ? qt(l10n_.text("TAKEN.PERSONAL"))
                                        : qt(l10n_.text("TAKEN.SHARED_WITH", {{"groups", takenSharedWithText(board)}}));
    if (!board.canEdit) subtitle += QStringLiteral(" ") + middleDot + QStringLiteral(" ") + qt(l10n_.text("TAKEN.VIEW_ONLY"));
    auto* sub = plainLabel(subtitle, row);
    sub->setObjectName(QStringLiteral("takenBoardSubtitle"));
    sub->setWordWrap(false);
    sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    row->setAccessibleName(qt(board.title) + QStringLiteral(", ") + subtitle);
    if (board.archived) {
        // Archived boards recede.
        for (auto* label : {title, sub}) {
            auto palette = label->palette();
            auto text = palette.color(label->foregroundRole());
            text.setAlphaF(0.6);
            palette.setColor(QPalette::WindowText, text);
            label->setPalette(palette);
        }
    }
    for (auto* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setMinimumHeight(layout->sizeHint().height());
    rows_->addWidget(row);
}

void TasksOverview::addTaskRow(const TakenTask& task)
{
    auto* row = new QWidget(content_);
    row->setObjectName(QStringLiteral("takenTask:") + qt(task.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(10);
    auto* done = new QToolButton(row);
    done->setObjectName(QStringLiteral("takenDone"));
    done->setAutoRaise(true);
    done->setCheckable(true);
    done->setChecked(task.done);
    done->setIcon(symbolIcon(task.done ? "checkmark.circle.fill" : "circle"));
    done->setIconSize(QSize(20, 20));
    done->setFixedWidth(26);
    done->setToolTip(qt(l10n_.text("TAKEN.TASK.DONE")));
    done->setAccessibleName(qt(l10n_.text("TAKEN.TASK.DONE")) + QStringLiteral(": ") + qt(task.title));
    done->setEnabled(!model_.busy());
    connect(done, &QToolButton::clicked, this, [this, task] { toggleDone(task); });
    layout->addWidget(done, 0, Qt::AlignTop);

    const auto board = model_.boardWithId(task.boardId);
    std::vector<TakenLabel> labels;
    if (board)
        for (const auto& label : board->labels)
            if (std::ranges::find(task.labelIds, label.id) != task.labelIds.end()) labels.push_back(label);
    auto* open = new QPushButton(row);
    open->setObjectName(QStringLiteral("takenOpenTask"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setEnabled(!model_.busy());
    open->setAccessibleName(qt(task.title));
    auto* texts = new QVBoxLayout(open);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(takenTaskTitle(task, l10n_, open));
    if (auto* meta = takenTaskMeta(task, labels, model_.now(), TakenCalendar{}, l10n_, open)) texts->addWidget(meta);
    QStringList place;
    if (board) {
        if (!board->title.empty()) place << qt(board->title);
        for (const auto& column : board->columns)
            if (column.id == task.columnId) {
                if (!column.title.empty()) place << qt(column.title);
                break;
            }
    }
    auto* where = plainLabel(mirrored(place.join(QStringLiteral(" ") + middleDot + QStringLiteral(" ")).toStdString()), open);
    where->setForegroundRole(QPalette::PlaceholderText);
    auto font = where->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    where->setFont(font);
    texts->addWidget(where);
    // Room the button has beyond its lines goes below them.
    texts->addStretch(1);
    // Clicks anywhere in the row's text open the task.
    for (auto* child : open->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    open->setMinimumHeight(texts->sizeHint().height());
    connect(open, &QPushButton::clicked, this, [this, task] { openTask(task); });
    layout->addWidget(open, 1);
    rows_->addWidget(row);
}

void TasksOverview::toggleDone(const TakenTask& task) { model_.setDone(task, !task.done); }

void TasksOverview::presentEditor(TakenTaskContext context)
{
    if (editor_) editor_->close();
    auto* editor = new TakenTaskEditor(model_, std::move(context), l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setOnClose([this](std::optional<TakenTaskResult> result) {
        // The overview shows what the backend holds after a change, not the editor's copy.
        if (result) model_.load();
    });
    editor_ = editor;
    editor->open();
}

void TasksOverview::openTask(const TakenTask& task)
{
    const auto board = model_.boardWithId(task.boardId);
    if (!board) return;
    model_.boardMembers(*board, [overview = QPointer<TasksOverview>(this), board = *board, task](auto members) {
        if (!overview || !members) return;
        TakenTaskContext context;
        context.board = board;
        context.members = *members;
        context.task = task;
        overview->presentEditor(std::move(context));
    });
}

void TasksOverview::newTask()
{
    model_.personalBoard([overview = QPointer<TasksOverview>(this)](std::optional<TakenBoard> board) {
        if (!overview || !board || !overview->model_.overview()) return;
        TakenTaskContext context;
        context.board = *board;
        context.members = {overview->model_.overview()->me};
        overview->presentEditor(std::move(context));
    });
}

void TasksOverview::newBoard()
{
    if (boardEditor_) boardEditor_->close();
    auto* editor = new TakenBoardEditor(model_, std::nullopt, {}, l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setOnClose([overview = QPointer<TasksOverview>(this)](std::optional<TakenBoardResult> result) {
        if (!overview || !result) return;
        // The new board opens once the overview knows it.
        overview->model_.load([overview, id = result->boardId] {
            if (!overview) return;
            if (const auto board = overview->model_.boardWithId(id)) Q_EMIT overview->openBoardRequested(*board);
        });
    });
    boardEditor_ = editor;
    editor->open();
}

TakenBoardEditor* TasksOverview::boardEditor() const { return boardEditor_.data(); }

KnowledgeTasksPane::KnowledgeTasksPane(TakenModel& model, TakenBadge* badge, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), badge_(badge)
{
    setObjectName(QStringLiteral("knowledgeTasksPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    overview_ = new TasksOverview(model_, l10n, this);
    layout->addWidget(overview_);
    connect(overview_, &TasksOverview::openBoardRequested, this, [this](const TakenBoard& board) { openBoard(board.id); });
    connect(&model_, &TakenModel::changed, this, [this] {
        const auto count = model_.overview() ? std::optional(model_.overview()->proposals.size()) : std::nullopt;
        if (count == proposals_) return;
        proposals_ = count;
        syncBadge();
    });
}

void KnowledgeTasksPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!model_.overview() && !model_.loading()) model_.load();
    syncBadge();
}

void KnowledgeTasksPane::setSearch(const QString& search)
{
    search_ = search;
    overview_->setSearch(search);
    if (board_) board_->setSearch(search);
}

TakenBoardView* KnowledgeTasksPane::board() const { return board_.data(); }

void KnowledgeTasksPane::openBoard(const std::string& boardId)
{
    closeBoard();
    auto* board = new TakenBoardView(model_, boardId, l10n_, this);
    board->setSearch(search_);
    connect(board, &TakenBoardView::closeRequested, this, [this] { QMetaObject::invokeMethod(this, &KnowledgeTasksPane::closeBoard, Qt::QueuedConnection); });
    board_ = board;
    static_cast<QVBoxLayout*>(layout())->addWidget(board);
    overview_->hide();
    board->setFocus();
}

void KnowledgeTasksPane::closeBoard()
{
    if (!board_) return;
    board_->hide();
    board_->deleteLater();
    board_ = nullptr;
    overview_->show();
    // The overview shows what the board changed.
    model_.load();
}

void KnowledgeTasksPane::setBadge(TakenBadge* badge)
{
    badge_ = badge;
    if (isVisible()) syncBadge();
}

void KnowledgeTasksPane::syncBadge()
{
    // While the tab shows the badge counts the open proposals: loading the overview reports the
    // new assignments as seen.
    if (!badge_ || !model_.overview()) return;
    badge_->setCount(static_cast<int>(model_.overview()->proposals.size()));
}

} // namespace Korvane

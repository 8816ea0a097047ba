// How the tasks overview lists proposals, boards and tasks and opens their editors.

#include "Korvane/Tasks/TasksOverview.h"

#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/NativeTakenBoardEditor.h"
#include "Korvane/Tasks/NativeTakenBoardView.h"

#include "Korvane/Localisation/BidiIsolation.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "Korvane/Tasks/NativeTakenTaskEditor.h"
#include "Korvane/Tasks/TakenProposalCard.h"
#include "Korvane/Tasks/TakenTaskLines.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane {

namespace {

// Draws the tasks page from the model and opens the editors for its tasks and boards. Each change
// signal from the model or the translations runs rebuild(), which makes a fresh content widget,
// fills it through the add functions and swaps it into the scroll area. Only the toolbar, the
// scroll area, the search and the show-done choice outlast a redraw. Opening an editor takes two
// steps: the model is asked for a context, and its answer calls presentEditor() or
// presentBoardEditor(). A result from either editor reloads the model rather than patching the
// list.
constexpr QChar middleDot(0x00B7);

// Plain text keeps names typed by people literal: a board called "<b>x</b>" shows its tags instead
// of turning bold. Wrapping is on by default, and the board rows switch it off for their single
// lines.
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// Sets both text roles, so the same call works for labels, which draw with WindowText, and for
// buttons, which draw with ButtonText.
void colour(QWidget* widget, const QColor& colour)
{
    auto palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// An orange warning: the triangle, then the text.
QLabel* addWarning(QHBoxLayout* row, const QString& text, const QString& name, const QColor& tint, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    // The icon's object name derives from the label's: "takenError" gives "takenErrorSymbol".
    icon->setObjectName(name + QStringLiteral("Symbol"));
    // The symbol takes the warning's colour with its text.
    colour(icon, tint);
    // WindowText is the role colour() has just tinted on this icon.
    showSymbol(icon, "exclamationmark.triangle", 16, QPalette::WindowText);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* label = plainLabel(text, parent);
    label->setObjectName(name);
    colour(label, tint);
    row->addWidget(label, 1, Qt::AlignVCenter);
    return label;
}

} // namespace

// The toolbar buttons and the scroll area must exist before the closing rebuild(), which uses them
// without a null check. The buttons get their texts there too, so that a change of language renews
// them.
TasksOverview::TasksOverview(NativeTakenModel& model, L10n& l10n, QWidget* parent) : QWidget(parent), model_(model), l10n_(l10n)
{
    setObjectName(QStringLiteral("tasksOverview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QHBoxLayout;
    toolbar->addStretch(1);
    newBoard_ = new QPushButton(symbolIcon("rectangle.split.3x1"), {}, this);
    newBoard_->setObjectName(QStringLiteral("takenNewBoard"));
    connect(newBoard_, &QPushButton::clicked, this, &TasksOverview::newBoard);
    toolbar->addWidget(newBoard_);
    newTask_ = new QPushButton(symbolIcon("plus"), {}, this);
    newTask_->setObjectName(QStringLiteral("takenNewTask"));
    connect(newTask_, &QPushButton::clicked, this, &TasksOverview::newTask);
    toolbar->addWidget(newTask_);
    layout->addLayout(toolbar);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    // Limits the keys to moments when the focus is on this widget or one of its children.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        // The shortcut does not pass through the button, so the button's enabled state has to be
        // checked here.
        if (newTask_->isEnabled()) newTask();
    });
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);
    connect(&model_, &NativeTakenModel::changed, this, &TasksOverview::rebuild);
    connect(&l10n_, &L10n::changed, this, &TasksOverview::rebuild);
    rebuild();
}

NativeTakenTaskEditor* TasksOverview::editor() const { return editor_.data(); }

// An unchanged search returns early and spares a redraw. A new one makes the key in sections()
// differ, so the redraw derives the sections again.
void TasksOverview::setSearch(const QString& search)
{
    if (search == search_) return;
    search_ = search;
    rebuild();
}

// The cached sections hold for one combination of overview revision, search and day. Going from
// "a" to "ab" derives them again, while ticking show-done reuses them. The returned reference
// points at the member, so a later call with another key replaces what it shows.
const std::vector<TakenDeadlineSection>& TasksOverview::sections()
{
    const auto day = takenDayText(model_.now(), TakenCalendar{});
    const auto revision = model_.overviewRevision();
    // A list left open across midnight moves its tasks at the next change it shows.
    if (sectionsRevision_ == revision && sectionsSearch_ == search_ && sectionsDay_ == day) return sections_;
    // Without an overview the result is an empty list, which is stored under its key like any
    // other.
    sections_ = model_.overview() ? takenDeadlineSections(model_.overview()->tasks, search_.toStdString(), model_.now(), TakenCalendar{})
                                  : std::vector<TakenDeadlineSection>{};
    sectionsRevision_ = revision;
    sectionsSearch_ = search_;
    sectionsDay_ = day;
    ++sectionRuns_;
    return sections_;
}

// A given tint is written into the label's palette as a fixed colour. Without one the label uses a
// palette role. Like the other add functions it appends to content_ and rows_, so it may run only
// after rebuild() has set them.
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
    // New tasks and boards need a loaded overview and a model that is neither saving nor loading.
    // Every redraw sets this again, so the buttons follow the model's state.
    const bool usable = model_.overview() && !model_.busy() && !model_.loading();
    newTask_->setText(qt(l10n_.text("TAKEN.NEW_TASK")));
    newTask_->setToolTip(newTask_->text());
    newTask_->setEnabled(usable);
    newBoard_->setText(qt(l10n_.text("TAKEN.NEW_BOARD")));
    newBoard_->setToolTip(newBoard_->text());
    newBoard_->setEnabled(usable);

    // Read before the old content is taken out, because the bar's range changes with its widget.
    const auto scrolled = scroll_->verticalScrollBar() ? scroll_->verticalScrollBar()->value() : 0;
    // Has no parent until setWidget() below hands it to the scroll area.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("tasksOverviewContent"));
    rows_ = new QVBoxLayout(content_);
    rows_->setSpacing(6);
    // The old checkbox goes with the old content. The pointer stays null when the list is not
    // drawn, so showDoneToggle() can return null.
    showDone_ = nullptr;

    addMuted(qt(l10n_.text("TAKEN.INTRO")));
    const auto warning = Appearance::tone(Appearance::Tone::warning, palette());
    // At most one of the three states shows: a failed load goes before another error, and an error
    // before the progress bar.
    if (model_.loadFailed()) {
        auto* status = new QHBoxLayout;
        addWarning(status, qt(l10n_.text("TAKEN.LOAD_ERROR")), QStringLiteral("takenLoadError"), warning, content_);
        auto* retry = new QPushButton(qt(l10n_.text("TAKEN.RETRY")), content_);
        retry->setObjectName(QStringLiteral("takenRetry"));
        connect(retry, &QPushButton::clicked, this, [this] { model_.load(); });
        status->addWidget(retry);
        rows_->addLayout(status);
    } else if (model_.error()) {
        auto* status = new QHBoxLayout;
        addWarning(status, qt(*model_.error()), QStringLiteral("takenError"), warning, content_);
        rows_->addLayout(status);
    } else if (!model_.overview()) {
        auto* progress = new QProgressBar(content_);
        // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        rows_->addWidget(progress);
    }
    // A notice is independent of the states above and can appear together with one of them.
    if (model_.notice()) {
        auto* notice = plainLabel(qt(*model_.notice()), content_);
        notice->setObjectName(QStringLiteral("takenNotice"));
        notice->setForegroundRole(QPalette::PlaceholderText);
        rows_->addWidget(notice);
    }

    // After a failed load the list stays away even if the model still holds an overview.
    if (model_.overview() && !model_.loadFailed()) {
        const auto& overview = *model_.overview();
        if (!overview.proposals.empty()) rows_->addWidget(new TakenProposalsSection(model_, l10n_, content_));

        addHeader(qt(l10n_.text("TAKEN.BOARDS")));
        const auto active = model_.activeBoards();
        const auto archived = model_.archivedBoards();
        for (const auto& board : active) addBoardRow(board);
        for (const auto& board : archived) addBoardRow(board);
        if (active.empty() && archived.empty()) addMuted(qt(l10n_.text("TAKEN.EMPTY_BOARDS")));

        const auto& deadline = sections();
        std::size_t open = 0;
        // Counts what the search left over: sections of 2 and 3 tasks give "(5)". Done tasks
        // listed further down are not added to it.
        for (const auto& section : deadline) open += section.tasks.size();
        addHeader(qt(l10n_.text("TAKEN.MY_TASKS")) + QStringLiteral(" (%1)").arg(open));
        showDone_ = new QCheckBox(qt(l10n_.text("TAKEN.SHOW_DONE")), content_);
        showDone_->setObjectName(QStringLiteral("takenShowDone"));
        // The state is set before the signal is connected. In the other order, restoring a ticked
        // box would start another rebuild() inside this one.
        showDone_->setChecked(showingDone_);
        connect(showDone_, &QCheckBox::toggled, this, [this](bool on) {
            showingDone_ = on;
            rebuild();
        });
        rows_->addWidget(showDone_);
        if (deadline.empty()) addMuted(qt(l10n_.text("TAKEN.EMPTY_TASKS")));
        for (const auto& section : deadline) {
            // The section's key completes the translation key: "OVERDUE" looks up
            // "TAKEN.GROUPS.OVERDUE", and is the one section with an error tint.
            addHeader(qt(l10n_.text("TAKEN.GROUPS." + section.key)),
                      section.key == "OVERDUE" ? std::optional(Appearance::tone(Appearance::Tone::error, palette())) : std::nullopt);
            for (const auto& task : section.tasks) addTaskRow(task);
        }
        // Done tasks follow the same search but are not cached, so they are collected on each
        // redraw that shows them.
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
        // Had the old widget still been installed, setWidget() would have deleted it at once.
        // Taking it out first leaves its deletion to the event loop.
        old->deleteLater();
    }
    scroll_->setWidget(content_);
    // The bar limits the value to its range, so an old position beyond the end of a shorter list
    // becomes the last one possible.
    if (auto* bar = scroll_->verticalScrollBar()) bar->setValue(scrolled);
}

QString TasksOverview::mirrored(const std::string& content) const
{
    return qt(mirroredContent(content, TranslationLanguage::isRightToLeft(l10n_.language()->value())));
}

// The handlers capture the board by value, as the lists rebuild() passes in are local to it and
// end long before a click. The row and the gear are siblings within one line, so each keeps its
// own clicks.
void TasksOverview::addBoardRow(const TakenBoard& board)
{
    auto* line = new QWidget(content_);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(10);
    // The whole row opens the board.
    auto* row = new QPushButton(line);
    row->setObjectName(QStringLiteral("takenBoard:") + qt(board.id));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    connect(row, &QPushButton::clicked, this, [this, board] { Q_EMIT openBoardRequested(board); });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(row, &QPushButton::customContextMenuRequested, this, [this, board, row](const QPoint& at) {
        const auto menu = boardMenu(board);
        menu->exec(row->mapToGlobal(at));
    });
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(10);
    auto* icon = new QLabel(row);
    // Archived goes before personal, here and in the subtitle: an archived personal board shows
    // the archive box and the archived text.
    const auto* symbol = board.archived ? "archivebox" : board.personal ? "person" : "person.3";
    // In the accent colour, as the board's kind is what the row leads with.
    showSymbol(icon, symbol, 22, QPalette::Highlight);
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
    // A board without edit rights gets a second part, for instance the archived text, a middle dot
    // and the view-only text.
    if (!board.canEdit) subtitle += QStringLiteral(" ") + middleDot + QStringLiteral(" ") + qt(l10n_.text("TAKEN.VIEW_ONLY"));
    auto* sub = plainLabel(subtitle, row);
    sub->setObjectName(QStringLiteral("takenBoardSubtitle"));
    sub->setWordWrap(false);
    sub->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(sub);
    layout->addLayout(texts, 1);
    auto* chevron = new QLabel(row);
    showSymbol(chevron, QGuiApplication::layoutDirection() == Qt::RightToLeft ? "chevron.backward" : "chevron.right", 14, QPalette::PlaceholderText);
    layout->addWidget(chevron, 0, Qt::AlignVCenter);
    row->setAccessibleName(qt(board.title) + QStringLiteral(", ") + subtitle);
    // Labels lying on the button would otherwise receive the mouse in its place. This has to
    // follow the creation of the last child, since it reaches only those that exist now.
    for (auto* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button takes its size hint from its own text and icon, of which this one has neither,
    // so the layout's height is set by hand.
    row->setMinimumHeight(layout->sizeHint().height());
    lineLayout->addWidget(row, 1);
    if (board.canManage) {
        auto* manage = new QToolButton(line);
        manage->setObjectName(QStringLiteral("takenManageBoard:") + qt(board.id));
        manage->setAutoRaise(true);
        manage->setIcon(symbolIcon("gearshape"));
        manage->setToolTip(qt(l10n_.text("TAKEN.BOARD.MANAGE")));
        manage->setAccessibleName(qt(l10n_.text("TAKEN.BOARD.MANAGE")) + QStringLiteral(" ") + qt(board.title));
        manage->setEnabled(!model_.busy());
        connect(manage, &QToolButton::clicked, this, [this, board] { manageBoard(board); });
        lineLayout->addWidget(manage, 0, Qt::AlignVCenter);
    }
    if (board.archived) {
        // An archived board's whole row recedes: symbol, texts and gear alike.
        auto* faded = new QGraphicsOpacityEffect(line);
        // The effect sits on the line, so it covers the children too; the line takes ownership of
        // it.
        faded->setOpacity(0.6);
        line->setGraphicsEffect(faded);
    }
    rows_->addWidget(line);
}

// The caller owns the menu, and the menu its actions. Managing is offered only with the right to
// it, and is greyed out while the model is busy, as on the gear.
std::unique_ptr<QMenu> TasksOverview::boardMenu(const TakenBoard& board)
{
    auto menu = std::make_unique<QMenu>();
    connect(menu->addAction(qt(l10n_.text("COMMON.OPEN"))), &QAction::triggered, this, [this, board] { Q_EMIT openBoardRequested(board); });
    if (board.canManage) {
        auto* manage = menu->addAction(qt(l10n_.text("TAKEN.BOARD.MANAGE")));
        manage->setEnabled(!model_.busy());
        connect(manage, &QAction::triggered, this, [this, board] { manageBoard(board); });
    }
    return menu;
}

std::unique_ptr<QMenu> TasksOverview::taskMenu(const TakenTask& task)
{
    auto menu = std::make_unique<QMenu>();
    connect(menu->addAction(qt(l10n_.text("COMMON.EDIT"))), &QAction::triggered, this, [this, task] { openTask(task); });
    // The entry carries the board's own title and is left out when the model does not know the
    // task's board.
    if (const auto board = model_.boardWithId(task.boardId))
        connect(menu->addAction(qt(board->title)), &QAction::triggered, this, [this, board = *board] { Q_EMIT openBoardRequested(board); });
    return menu;
}

void TasksOverview::manageBoard(const TakenBoard& board)
{
    // A shared board's members are loaded first (the model is busy meanwhile); a personal one needs none.
    model_.boardContext(board, [overview = QPointer<TasksOverview>(this)](std::optional<TakenBoardContext> context) {
        // The answer can arrive after the overview has been destroyed, which the QPointer reveals.
        // Without a context no editor opens.
        if (!overview || !context) return;
        overview->presentBoardEditor(std::move(*context));
    });
}

// A task whose board is unknown still gets its row, but without labels and with an empty place
// line.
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
    texts->addWidget(new TakenTaskTitle(task, l10n_, open));
    texts->addWidget(new TakenTaskMeta(task, labels, model_.now(), TakenCalendar{}, l10n_, open));
    // Empty titles are skipped so that no loose dot remains: "House" and "Doing" give "House ·
    // Doing", and an untitled board gives just "Doing".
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
    // Relative to the inherited size: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    where->setFont(font);
    texts->addWidget(where);
    // Room the button has beyond its lines goes below them.
    texts->addStretch(1);
    // Clicks anywhere in the row's text open the task.
    for (auto* child : open->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // As with the board rows, the button's own size hint does not count the layout inside it.
    open->setMinimumHeight(texts->sizeHint().height());
    connect(open, &QPushButton::clicked, this, [this, task] { openTask(task); });
    row->setContextMenuPolicy(Qt::CustomContextMenu);
    open->setContextMenuPolicy(Qt::CustomContextMenu);
    const auto showMenu = [this, task, row](const QPoint& global) {
        const auto menu = taskMenu(task);
        menu->exec(global);
    };
    // The position arrives in the coordinates of the widget that sent it, so the row and the
    // button each map their own.
    connect(row, &QWidget::customContextMenuRequested, this, [row, showMenu](const QPoint& at) { showMenu(row->mapToGlobal(at)); });
    connect(open, &QWidget::customContextMenuRequested, this, [open, showMenu](const QPoint& at) { showMenu(open->mapToGlobal(at)); });
    layout->addWidget(open, 1);
    rows_->addWidget(row);
}

// Sends the opposite of the copy it is given, which for a row is the state at the time it was
// drawn.
void TasksOverview::toggleDone(const TakenTask& task) { model_.setDone(task, !task.done); }

// At most one task editor stays open, so an earlier one is closed first. The new one deletes
// itself on closing, after which the QPointer editor_ reads null.
void TasksOverview::presentEditor(TakenTaskContext context)
{
    if (editor_) editor_->close();
    auto* editor = new NativeTakenTaskEditor(model_, std::move(context), l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setOnClose([this](std::optional<TakenTaskResult> result) {
        // The overview shows what the backend holds after a change, not the editor's copy.
        if (result) model_.load();
    });
    editor_ = editor;
    editor->open();
}

// Needs the board in the model and then its members; if either is missing, nothing opens. Board
// and task are captured by value because the row that was clicked may be gone by the time the
// members arrive.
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

// A new task starts on the personal board with the user as its only member, and leaves
// context.task unset.
void TasksOverview::newTask()
{
    model_.personalBoard([overview = QPointer<TasksOverview>(this)](std::optional<TakenBoard> board) {
        // The overview is checked again because the model may have changed while the board was
        // fetched, and "me" is read from it below.
        if (!overview || !board || !overview->model_.overview()) return;
        TakenTaskContext context;
        context.board = *board;
        context.members = {overview->model_.overview()->me};
        overview->presentEditor(std::move(context));
    });
}

void TasksOverview::newBoard()
{
    // Passing no board asks for the context of a new one; manageBoard() passes an existing board
    // to the same call.
    model_.boardContext(std::nullopt, [overview = QPointer<TasksOverview>(this)](std::optional<TakenBoardContext> context) {
        if (!overview || !context) return;
        overview->presentBoardEditor(std::move(*context));
    });
}

void TasksOverview::presentBoardEditor(TakenBoardContext context)
{
    if (boardEditor_) boardEditor_->close();
    auto* editor = new NativeTakenBoardEditor(model_, std::move(context), l10n_, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setOnClose([this](std::optional<TakenBoardResult> result) {
        // The saved board shows among the boards once the overview has reloaded.
        if (result) model_.load();
    });
    boardEditor_ = editor;
    editor->open();
}

NativeTakenBoardEditor* TasksOverview::boardEditor() const { return boardEditor_.data(); }

// Resets the show-done choice before redrawing, since rebuild() sets the new checkbox from it. The
// search text is kept.
void TasksOverview::startAfresh()
{
    if (editor_) editor_->close();
    if (boardEditor_) boardEditor_->close();
    showingDone_ = false;
    rebuild();
}

} // namespace Korvane

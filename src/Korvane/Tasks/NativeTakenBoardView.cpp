// How a task board lays out its header and columns, and moves, claims and opens its cards.

#include "Korvane/Tasks/NativeTakenBoardView.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Tasks/NativeTakenBoardEditor.h"
#include "Korvane/Tasks/NativeTakenTaskEditor.h"
#include "Korvane/Tasks/TakenBoardLooks.h"
#include "Korvane/Widgets/ActivatableRows.h"
#include "Korvane/Widgets/Appearance.h"
#include "Korvane/Widgets/ProminentButton.h"
#include "Korvane/Widgets/SymbolIcon.h"
#include "Korvane/Widgets/PlainText.h"

#include <QApplication>
#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace Korvane {

namespace {

// The claim box's ground: the secondary colour at 12 percent in rounded corners.
class TakenTintedBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // The ground goes on before the frame's own painting, so that what QFrame draws lands over the
    // tint. The colour is read from the palette at each paint and therefore follows a palette
    // change.
    void paintEvent(QPaintEvent* event) override
    {
        fillRounded(*this, secondaryTint(palette()), 10);
        QFrame::paintEvent(event);
    }
};

} // namespace

// Builds the lasting widgets once; texts, visibility and check marks are filled in by rebuild(),
// which runs again after changes. Whether a host term is given here settles the matter for good:
// without one, setHostTerm() does nothing, and with one, setTerm() only stores its text. Both
// sheets report back through the callbacks given to sheets_, which end in applyTaskResult() and
// applyBoardResult().
NativeTakenBoardView::NativeTakenBoardView(NativeTakenModel& model, std::string boardId, L10n& l10n, std::optional<QString> hostTerm,
                                           std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(model), boardId_(std::move(boardId)), l10n_(l10n), hostTerm_(std::move(hostTerm)), onClose_(std::move(onClose)),
      sheets_(
          model, l10n, this, [this](std::optional<TakenTaskResult> result) { applyTaskResult(result); },
          [this](std::optional<TakenBoardResult> result) { applyBoardResult(result); })
{
    setObjectName(QStringLiteral("takenBoardView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The title, then the filter menu, the board menu and the new-task button.
    auto* bar = new QHBoxLayout;
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("takenBoardTitle"));
    // The title is scaled from the widget's own font, so it follows the size in use: 10 points
    // become 12.
    auto font = title_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title_->setFont(font);
    // The stretch of 1 gives the title the spare width and pushes the buttons to the trailing
    // side.
    bar->addWidget(title_, 1);
    searchField_ = TakenBoardSearch{hostTerm_.has_value()}.apply(*this, *bar, qt(model_.takenLocalized("KENNISBANK.SEARCH")));
    // The filters sit in one menu; its symbol fills while any of them narrows the board.
    filter_ = new QToolButton(this);
    filter_->setObjectName(QStringLiteral("takenBoardFilter"));
    filter_->setPopupMode(QToolButton::InstantPopup);
    filter_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    filterMenu_ = new QMenu(filter_);
    filterMenu_->setObjectName(QStringLiteral("takenFilterMenu"));
    filter_->setMenu(filterMenu_);
    // Created without a text: rebuild() sets it, together with the visibility and the check mark.
    onlyMineAction_ = filterMenu_->addAction(QString());
    onlyMineAction_->setObjectName(QStringLiteral("takenOnlyMine"));
    onlyMineAction_->setCheckable(true);
    connect(onlyMineAction_, &QAction::toggled, this, &NativeTakenBoardView::setOnlyMine);
    // The own id comes with the overview, which may arrive after the board: "only mine" then shows them.
    connect(&model_, &NativeTakenModel::changed, this, [this] {
        // entriesOwnId_ is the id the cached cards were filtered with. Comparing it keeps the
        // model's other changes from rebuilding the columns, and without the filter the id makes
        // no difference to the cards.
        if (onlyMine_ && ownId() != entriesOwnId_) rebuild();
    });
    showArchiveAction_ = filterMenu_->addAction(QString());
    showArchiveAction_->setObjectName(QStringLiteral("takenShowArchive"));
    showArchiveAction_->setCheckable(true);
    connect(showArchiveAction_, &QAction::toggled, this, &NativeTakenBoardView::setShowArchive);
    labelMenu_ = filterMenu_->addMenu(QString());
    labelMenu_->setObjectName(QStringLiteral("takenLabelFilter"));
    // Exclusive, so choosing one label unticks the one before. The group outlives the choices,
    // which rebuild() replaces each time from the board's labels.
    labelChoices_ = new QActionGroup(this);
    labelChoices_->setExclusive(true);
    bar->addWidget(filter_);
    // One board menu holds what only a manager may do.
    manage_ = new QToolButton(this);
    manage_->setObjectName(QStringLiteral("takenBoardManage"));
    manage_->setIcon(symbolIcon("gearshape"));
    manage_->setText(qt(text("TAKEN.BOARD.MANAGE")));
    manage_->setPopupMode(QToolButton::InstantPopup);
    manage_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    boardMenu_ = new QMenu(manage_);
    boardMenu_->setObjectName(QStringLiteral("takenBoardMenu"));
    manage_->setMenu(boardMenu_);
    auto* settings = boardMenu_->addAction(symbolIcon("gearshape"), qt(text("TAKEN.BOARD.MANAGE")));
    settings->setObjectName(QStringLiteral("takenBoardSettings"));
    connect(settings, &QAction::triggered, this, [this] {
        // The menu action lives as long as the view, while the board comes with a load, hence the
        // test before its settings are opened.
        if (content_) openBoardSettings(content_->board);
    });
    archiveDone_ = boardMenu_->addAction(symbolIcon("archivebox"), qt(text("TAKEN.ARCHIVE_DONE")));
    archiveDone_->setObjectName(QStringLiteral("takenArchiveDone"));
    connect(archiveDone_, &QAction::triggered, this, [this] {
        // Archiving takes in a whole board's done tasks at once, so it is asked first. exec()
        // returns when the box closes, and only the archive button itself starts the work; Cancel,
        // Escape or closing the box leaves clickedButton() at something else.
        QMessageBox box(QMessageBox::Question, qt(text("TAKEN.ARCHIVE_DONE")), qt(text("TAKEN.ARCHIVE_DONE_MESSAGE")), QMessageBox::NoButton, this);
        auto* archive = box.addButton(qt(text("TAKEN.ARCHIVE_DONE")), QMessageBox::AcceptRole);
        box.addButton(qt(text("COMMON.CANCEL")), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == archive) archiveDoneTasks();
    });
    bar->addWidget(manage_);
    newTask_ = new QPushButton(symbolIcon("plus"), qt(text("TAKEN.NEW_TASK")), this);
    newTask_->setObjectName(QStringLiteral("takenBoardNewTask"));
    connect(newTask_, &QPushButton::clicked, this, &NativeTakenBoardView::newTask);
    bar->addWidget(newTask_);
    layout->addLayout(bar);

    headerBox_ = new QWidget(this);
    header_ = new QVBoxLayout(headerBox_);
    header_->setContentsMargins(8, 8, 8, 8);
    header_->setSpacing(4);
    layout->addWidget(headerBox_);

    columns_ = new QScrollArea(this);
    columns_->setObjectName(QStringLiteral("takenColumns"));
    columns_->setWidgetResizable(true);
    columns_->setFrameShape(QFrame::NoFrame);
    columns_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(columns_, 1);
    // Once the sideways scrolling stops, a column's edge comes to rest at the leading side.
    snapTimer_.setSingleShot(true);
    snapTimer_.setInterval(std::chrono::milliseconds(150));
    connect(&snapTimer_, &QTimer::timeout, this, &NativeTakenBoardView::snapColumns);
    auto* sideways = columns_->horizontalScrollBar();
    connect(sideways, &QScrollBar::valueChanged, this, [this, sideways] {
        // Each change restarts the 150 ms wait, so snapping follows the last movement. While the
        // slider is held nothing is started; its release snaps at once. The snap's own setValue()
        // also comes through here, but the next round finds the same resting place, changes no
        // value and so ends.
        if (!sideways->isSliderDown()) snapTimer_.start();
    });
    connect(sideways, &QScrollBar::sliderReleased, this, &NativeTakenBoardView::snapColumns);

    settleTimer_.setSingleShot(true);
    // The wait for signalled changes; debouncedReload() starts it again at each one, and its end
    // loads quietly, without the progress bar.
    settleTimer_.setInterval(settle);
    connect(&settleTimer_, &QTimer::timeout, this, [this] { reload(true); });

    // Must come after the widgets above exist, since rebuild() writes to them without testing for
    // null. The first load is a visible one, so the progress shows until a reply lands.
    rebuild();
    reload(false);
    watchChanges();
}

// Watches the board's signal, so that changes made elsewhere reach this view. The name is the
// fixed prefix and the id: board "b1" gives "production__b1". Without a signal service, or when it
// yields no reference, the view works on but reloads only by its own actions.
void NativeTakenBoardView::watchChanges()
{
    const auto& signal = model_.services().signal;
    const auto reference = signal ? signal("production__" + boardId_) : std::nullopt;
    if (!reference) return;
    // The callback holds a QPointer instead of `this`, since a change may be reported when the
    // view has gone.
    watch_ = model_.watchSignal(*reference, [guard = QPointer<NativeTakenBoardView>(this)] {
        if (guard) guard->debouncedReload();
    });
}

void NativeTakenBoardView::debouncedReload()
{
    // Restarting drops the pending wait, so a burst gives one reload after its last change.
    settleTimer_.start();
}

// The timers and the watch are let go before the child widgets are torn down, so no snap or reload
// starts halfway. Replies still under way hold a QPointer and return once it is null.
NativeTakenBoardView::~NativeTakenBoardView()
{
    settleTimer_.stop();
    snapTimer_.stop();
    watch_.reset();
}

// Brings the sideways scrolling to rest with a column's leading edge at the margin, choosing the
// resting place nearest to the current value. Does nothing when all columns fit, when there is no
// area, or while the slider is held.
void NativeTakenBoardView::snapColumns()
{
    auto* sideways = columns_->horizontalScrollBar();
    auto* area = columns_->widget();
    if (!area || sideways->maximum() <= 0 || sideways->isSliderDown()) return;
    const auto margin = area->layout() ? area->layout()->contentsMargins().left() : 0;
    const bool mirrored = columns_->layoutDirection() == Qt::RightToLeft;
    std::optional<int> nearest;
    // With a margin of 8, a spacing of 12 and columns 280 wide, columns stand at x 8, 300 and 592
    // and rest at 0, 292 and 584. From value 200 the distances are 200, 92 and 384, so the view
    // goes to 292. Where the scroll bar ends at 500, the clamp makes the last resting place 500.
    for (auto* column : area->findChildren<TakenColumnView*>(Qt::FindDirectChildrenOnly)) {
        // Mirrored, the area lies at (viewport width - area width + value): the column's right edge leads.
        const auto rest = std::clamp(mirrored ? area->width() - column->geometry().right() - 1 - margin : column->x() - margin, 0,
                                     sideways->maximum());
        // Strictly smaller: at equal distance the column found first keeps its place.
        if (!nearest || std::abs(rest - sideways->value()) < std::abs(*nearest - sideways->value())) nearest = rest;
    }
    if (nearest) sideways->setValue(*nearest);
}

std::string NativeTakenBoardView::text(std::string_view key, const std::vector<std::pair<std::string, std::string>>& parameters) const
{
    return l10n_.text(key, TranslationParameters(parameters.begin(), parameters.end()));
}

// Filled when at least one of the menu's filters is on: own tasks, a label or the archive.
std::string NativeTakenBoardView::filterIcon() const
{
    // The search text does not count: it has a field of its own.
    return onlyMine_ || !labelId_.empty() || showArchive_ ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle";
}

// The line under the title, its parts joined by a middle dot. A personal board names no groups;
// archived and view-only are tested apart, so a board that is both shows three parts.
QString NativeTakenBoardView::boardSummary(const TakenBoard& board) const
{
    QStringList parts;
    parts << (board.personal ? qt(text("TAKEN.PERSONAL")) : qt(text("TAKEN.SHARED_WITH", {{"groups", takenSharedWithText(board)}})));
    if (board.archived) parts << qt(text("TAKEN.ARCHIVED"));
    if (!board.canEdit) parts << qt(text("TAKEN.VIEW_ONLY"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

void NativeTakenBoardView::setHostTerm(const QString& hostTerm)
{
    // A view built without a host term keeps to its own, and an unchanged term costs no rebuild.
    if (!hostTerm_ || *hostTerm_ == hostTerm) return;
    hostTerm_ = hostTerm;
    entriesRevision_.reset();
    rebuild();
}

void NativeTakenBoardView::setTerm(const QString& term)
{
    if (term_ == term) return;
    // Stored even when a host supplies the term, but then the cards do not depend on it and
    // nothing is redrawn.
    term_ = term;
    if (hostTerm_) return;
    entriesRevision_.reset();
    rebuild();
}

// The columns with the cards that pass the filters, computed once and kept until the content, the
// own id or a filter changes. Content counts by its revision; a setter that changes a filter must
// reset entriesRevision_, or rebuild() shows the old cards. The reference points at the member
// that the next recomputation refills, so don't hold an entry across setContent() or rebuild().
const std::vector<TakenColumnEntry>& NativeTakenBoardView::entries()
{
    const auto me = ownId();
    // A reset entriesRevision_ equals no revision, which forces the computation below.
    if (entriesRevision_ == contentRevision_ && entriesOwnId_ == me) return entries_;
    entriesRevision_ = contentRevision_;
    entriesOwnId_ = me;
    ++entryRuns_;
    entries_.clear();
    // Comes after the keys are stored, so having no content is cached too, as an empty list.
    if (!content_) return entries_;
    const auto shown = takenFilterBoardTasks(content_->tasks, search().toStdString(), labelId_, onlyMine_, me);
    entries_ = takenColumnEntries(content_->board, shown, expandedDone_);
    return entries_;
}

// Empty until the overview has arrived; the model's changed signal then brings the cards up to
// date.
std::string NativeTakenBoardView::ownId() const
{
    return model_.overview() ? model_.overview()->me.id : std::string();
}

// The way new content gets on screen: the new revision makes entries() recompute during the
// rebuild. It does not emit changed(); callers that want it heard do so themselves.
void NativeTakenBoardView::setContent(std::optional<TakenBoardContent> content)
{
    content_ = std::move(content);
    ++contentRevision_;
    rebuild();
}

// Loads the board and shows the reply. A visible load clears the earlier error and shows progress;
// a quiet one leaves the screen as it is until it succeeds. `done` runs after success, failure and
// overtaken replies alike, as long as the view lives, which is what lets claim() and
// archiveDoneTasks() end their busy state in it.
void NativeTakenBoardView::reload(bool quiet, std::function<void()> done)
{
    ++reloads_;
    // Numbers rise with each start. Say visible load 5 is followed by quiet load 6 and 6 lands
    // first: its board is shown and shownToken_ becomes 6. When 5 lands it still ends the
    // progress, being the visible token, but its older board is dropped because 5 is not above 6.
    const auto token = ++loadToken_;
    if (!quiet) {
        visibleToken_ = token;
        loading_ = true;
        loadFailed_ = false;
        error_.reset();
        rebuild();
    }
    const auto landed = [guard = QPointer<NativeTakenBoardView>(this), token, quiet, done = std::move(done)](
                            std::expected<TakenBoardContent, TakenFailure> reply) {
        if (!guard) return;
        bool changed = false;
        // The latest visible load ends the progress, whichever reply comes first.
        if (!quiet && token == guard->visibleToken_) {
            guard->loading_ = false;
            changed = true;
        }
        // Replies can overtake each other: one older than the reply shown would put back what it replaced.
        if (token > guard->shownToken_ && (reply || !quiet)) {
            guard->shownToken_ = token;
            if (reply) {
                // With nothing archived, rebuild() hides the archive choice, so a filter left on
                // could no longer be switched off by the user. It is cleared before setContent(),
                // whose rebuild then shows the right symbol.
                if (reply->archivedCount == 0) guard->showArchive_ = false;
                guard->setContent(std::move(*reply));
                Q_EMIT guard->changed();
                if (done) done();
                // setContent() has already rebuilt with loading_ cleared above, so the common end
                // below would only do it twice.
                return;
            } else {
                // A failed visible load stays on screen until one is retried visibly; a failed quiet one changes nothing.
                guard->loadFailed_ = true;
            }
            changed = true;
        }
        if (changed) {
            guard->rebuild();
            Q_EMIT guard->changed();
        }
        if (done) done();
    };
    // showArchive_ is read when the request goes out, not when reload() was called: a switch made
    // while the overview is still loading counts.
    const auto fetch = [guard = QPointer<NativeTakenBoardView>(this), landed] {
        if (guard) guard->model_.loadBoard(guard->boardId_, guard->showArchive_, landed);
    };
    // The overview gives the user's own id for the only-mine filter.
    if (!model_.overview()) model_.load(fetch);
    else fetch();
}

// Takes an unclaimed board. busy_ is shared with archiveDoneTasks(), so neither starts while the
// other runs, and a second click does nothing.
void NativeTakenBoardView::claim()
{
    if (busy_) return;
    busy_ = true;
    error_.reset();
    rebuild();
    model_.claimBoard(boardId_, [guard = QPointer<NativeTakenBoardView>(this)](std::expected<void, TakenFailure> reply) {
        if (!guard) return;
        // Busy until the claimed board is back, so the claim box goes with it.
        const auto settled = [guard] {
            if (!guard) return;
            guard->busy_ = false;
            guard->rebuild();
        };
        // The quiet load runs settled() whether it succeeds or fails, so the button cannot stay
        // disabled after a failed reload.
        if (reply) return guard->reload(true, settled);
        guard->error_ = guard->model_.errorText(reply.error());
        settled();
    });
}

// Archives the done tasks on the server and then fetches the board again, as the reply carries
// only how many were archived. An earlier notice is cleared at the start, so an old count never
// stands beside a new error.
void NativeTakenBoardView::archiveDoneTasks()
{
    if (busy_) return;
    busy_ = true;
    error_.reset();
    notice_.reset();
    rebuild();
    model_.archiveDone(boardId_, [guard = QPointer<NativeTakenBoardView>(this)](std::expected<std::int64_t, TakenFailure> reply) {
        if (!guard) return;
        const auto settled = [guard] {
            if (!guard) return;
            guard->busy_ = false;
            guard->rebuild();
        };
        if (!reply) {
            guard->error_ = guard->model_.errorText(reply.error());
            return settled();
        }
        guard->notice_ = guard->l10n_.countText("TAKEN.ARCHIVED_DONE", *reply);
        // Shows the count straight away; the cards leave the columns when the quiet load lands,
        // and busy_ lasts until then.
        guard->rebuild();
        guard->reload(true, settled);
    });
}

void NativeTakenBoardView::setOnlyMine(bool on)
{
    // Also stops the round trip when the menu action reports a state the view already has.
    if (onlyMine_ == on) return;
    onlyMine_ = on;
    entriesRevision_.reset();
    rebuild();
}

void NativeTakenBoardView::setLabelFilter(const std::string& labelId)
{
    // An empty id stands for all labels, the same value that filterIcon() reads as no filter.
    if (labelId_ == labelId) return;
    labelId_ = labelId;
    entriesRevision_.reset();
    rebuild();
}

void NativeTakenBoardView::setShowArchive(bool on)
{
    if (showArchive_ == on) return;
    showArchive_ = on;
    // The request carries showArchive_, so the archived cards have to be fetched; the reply's new
    // revision renews the entries. The rebuild after it only updates the menu and its symbol at
    // once.
    reload(true);
    rebuild();
}

// A field of the view rather than of a column widget, so the expansion survives the rebuilds that
// replace the columns.
void NativeTakenBoardView::setExpandedDone(bool on)
{
    expandedDone_ = on;
    entriesRevision_.reset();
    rebuild();
}

// Works out a drop on a column, or on a card in it when `target` is set. The result tells the
// column whether the drop was taken: false without content, for a column that is not shown, or
// when applyMove() refuses.
bool NativeTakenBoardView::dropTask(const std::string& droppedId, const std::optional<TakenTask>& target, const std::string& columnId)
{
    if (!content_) return false;
    const auto& shown = entries();
    const auto entry = std::ranges::find_if(shown, [&](const auto& element) { return element.column.id == columnId; });
    if (entry == shown.end()) return false;
    // The move gets the board's full task list as well as the shown entry, since a filter may hide
    // some of the column's cards. `entry` points into the cache and is finished with before
    // applyMove() rebuilds it.
    return applyMove(takenDropMove(content_->board, content_->tasks, droppedId, target, *entry, takenTimestamp(model_.now())));
}

void NativeTakenBoardView::moveTask(const TakenTask& task, const std::string& columnId)
{
    if (!content_) return;
    applyMove(takenColumnMove(content_->board, task, entries(), columnId, takenTimestamp(model_.now())));
}

// Moves a card by `offset` places within its own column, found by the task's columnId. As with a
// drop, the entry is used up before the rebuild refills the cache.
void NativeTakenBoardView::stepTask(const TakenTask& task, int offset)
{
    if (!content_) return;
    const auto& shown = entries();
    const auto entry = std::ranges::find_if(shown, [&](const auto& element) { return element.column.id == task.columnId; });
    if (entry == shown.end()) return;
    applyMove(takenStepMove(content_->board, task, offset, *entry, takenTimestamp(model_.now())));
}

// Shows a move at once and saves it afterwards, so the card does not wait for the server. No move,
// no content or a board that may not be moved in gives false and changes nothing.
bool NativeTakenBoardView::applyMove(std::optional<TakenMove> move)
{
    if (!move || !content_ || !takenBoardMovable(content_->board)) return false;
    // Taken before the move is applied; saveMove() puts this copy back if the save fails.
    auto snapshot = *content_;
    auto next = *content_;
    next.tasks = takenUpsertTask(std::move(next.tasks), move->task);
    error_.reset();
    setContent(std::move(next));
    // Comes after setContent(), so the reply is merged into content that already holds the move.
    saveMove(*move, std::move(snapshot));
    Q_EMIT changed();
    return true;
}

void NativeTakenBoardView::saveMove(const TakenMove& move, TakenBoardContent snapshot)
{
    model_.saveTask(boardId_, takenMovePayload(move), move.task.id,
                    [guard = QPointer<NativeTakenBoardView>(this), snapshot = std::move(snapshot)](std::expected<TakenTask, TakenFailure> reply) {
                        if (!guard) return;
                        if (reply) {
                            if (!guard->content_) return;
                            // Starts from the content of this moment, not from the one the move
                            // was made on, so that other changes shown since then stay. The task
                            // as the server returned it takes the place of the one shown early.
                            auto next = *guard->content_;
                            next.tasks = takenUpsertTask(std::move(next.tasks), *reply);
                            guard->setContent(std::move(next));
                        } else {
                            // The board as it was when this move was applied, until the next reload.
                            guard->error_ = guard->model_.errorText(reply.error());
                            // setContent() takes its argument by value, and the capture is const
                            // inside this lambda, so the snapshot is copied here.
                            guard->setContent(snapshot);
                        }
                        Q_EMIT guard->changed();
                    });
}

void NativeTakenBoardView::newTask() { showTaskEditor(std::nullopt, std::nullopt); }

void NativeTakenBoardView::openTask(const TakenTask& task) { showTaskEditor(task, std::nullopt); }

void NativeTakenBoardView::newTaskInColumn(const std::string& columnId) { showTaskEditor(std::nullopt, columnId); }

// The shared way into the task sheet: a task opens that task, a column id starts a new one there,
// and neither starts a new one without a column. The sheet gets copies of the board and its
// members, so a reload behind it leaves its context alone.
void NativeTakenBoardView::showTaskEditor(std::optional<TakenTask> task, std::optional<std::string> columnId)
{
    if (!content_) return;
    TakenTaskContext context;
    context.board = content_->board;
    context.members = content_->members;
    context.task = std::move(task);
    context.columnId = std::move(columnId);
    sheets_.showTaskEditor(std::move(context));
}

// Puts the sheet's outcome into the shown content without a reload. No result means there is
// nothing to apply; a deletion removes by id, as there is no task left to pass on.
void NativeTakenBoardView::applyTaskResult(const std::optional<TakenTaskResult>& result)
{
    if (!result || !content_) return;
    auto next = *content_;
    if (result->kind == TakenTaskResult::Kind::deleted)
        std::erase_if(next.tasks, [&](const auto& element) { return element.id == result->deletedId; });
    else if (result->task) next.tasks = takenUpsertTask(std::move(next.tasks), *result->task);
    setContent(std::move(next));
}

void NativeTakenBoardView::applyBoardResult(const std::optional<TakenBoardResult>& result)
{
    if (!result) return;
    if (result->kind == TakenBoardResult::Kind::saved) {
        // Visibly: the progress shows while the saved settings come back.
        reload(false);
        return;
    }
    // The host closes a board it shows; a board on its own closes its window.
    if (onClose_) onClose_();
    else window()->close();
}

NativeTakenBoardEditor* NativeTakenBoardView::boardEditor() const { return sheets_.boardEditor(); }

NativeTakenTaskEditor* NativeTakenBoardView::editor() const { return sheets_.taskEditor(); }

// The menu is hidden from those who may not manage, and the test here holds for other callers too.
// Without content the sheet is given an empty member list.
void NativeTakenBoardView::openBoardSettings(const TakenBoard& board)
{
    if (!board.canManage) return;
    sheets_.showBoardEditor(model_.makeBoardContext(board, content_ ? content_->members : std::vector<TakenPerson>{}));
}

// Redraws the view from its fields: the header lines and columns are made anew, while the bar's
// widgets are kept and updated. It may run inside a click or drop of a widget it replaces, so
// header widgets and columns are hidden now and deleted later.
void NativeTakenBoardView::rebuild()
{
    while (auto* item = header_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Deletion waits for the event loop, and until then a widget out of the layout would
            // still be painted at its old place. The layout item itself belongs to us after
            // takeAt() and goes at once.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A failed visible load hides the summary, columns and editing buttons although content_ is
    // kept; the title still names the board.
    const bool hasContent = content_ && !loadFailed_;
    title_->setText(content_ ? qt(content_->board.title) : qt(text("TAKEN.BOARDS")));
    // The two branches differ in value category, so this is a copy whose life the reference
    // extends to the end of the function, not a view into content_.
    const auto& board = content_ ? content_->board : TakenBoard();
    const auto archived = content_ ? content_->archivedCount : 0;
    // Hidden when the menu would have no choice to offer. A personal board with no labels and 0
    // archived tasks has none, as "my tasks" is left out there; with 3 archived tasks the button
    // returns for the archive choice alone.
    filter_->setVisible(hasContent && !(board.personal && board.labels.empty() && archived < 1));
    filter_->setText(qt(l10n_.text("COMMON.FILTER")));
    filter_->setIcon(symbolIcon(filterIcon()));
    onlyMineAction_->setText(qt(text("TAKEN.MY_TASKS")));
    onlyMineAction_->setVisible(!board.personal);
    {
        // The check mark follows the field here, so toggled must not report it back as a choice by
        // the user.
        const QSignalBlocker blocker(onlyMineAction_);
        onlyMineAction_->setChecked(onlyMine_);
    }
    showArchiveAction_->setVisible(archived > 0);
    showArchiveAction_->setText(qt(text("TAKEN.SHOW_ARCHIVE", {{"count", std::to_string(archived)}})));
    {
        const QSignalBlocker blocker(showArchiveAction_);
        showArchiveAction_->setChecked(showArchive_);
    }
    labelMenu_->setTitle(qt(text("TAKEN.TASK.LABELS")));
    labelMenu_->menuAction()->setVisible(!board.labels.empty());
    for (auto* old : labelChoices_->actions()) {
        labelChoices_->removeAction(old);
        old->deleteLater();
    }
    labelMenu_->clear();
    const auto addChoice = [this](const QString& title, const std::string& id) {
        auto* choice = labelMenu_->addAction(title);
        choice->setCheckable(true);
        // The choice for all labels carries an empty id and so is ticked when no label filter is
        // set.
        choice->setChecked(id == labelId_);
        choice->setData(qt(id));
        labelChoices_->addAction(choice);
        // The id is captured by value: the label it refers to belongs to this function's copy of
        // the board and is gone by the time of the click.
        connect(choice, &QAction::triggered, this, [this, id] { setLabelFilter(id); });
    };
    addChoice(qt(text("TAKEN.ALL_LABELS")), {});
    for (const auto& label : board.labels)
        addChoice(plainMenuTitle(qt(label.title)), label.id);
    manage_->setVisible(hasContent && board.canManage);
    archiveDone_->setEnabled(!busy_);
    newTask_->setVisible(hasContent && !board.archived && board.canEdit);

    // Adds a wrapped line to the header, in the placeholder colour unless another is given. It
    // returns the label so the caller can name it or change its font.
    const auto muted = [this](const QString& line, std::optional<QColor> colour = std::nullopt) {
        auto* label = new QLabel(line, headerBox_);
        label->setWordWrap(true);
        auto palette = label->palette();
        palette.setColor(QPalette::WindowText, colour.value_or(this->palette().color(QPalette::PlaceholderText)));
        label->setPalette(palette);
        header_->addWidget(label);
        return label;
    };
    // Every visible load shows its progress, over the board it replaces when there is one.
    if (loading_) {
        auto* progress = new QProgressBar(headerBox_);
        // A range from 0 to 0 makes the bar a running indicator, as the load has no known length.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        header_->addWidget(progress);
    }
    if (loadFailed_) {
        muted(qt(text("TAKEN.LOAD_ERROR")), Appearance::tone(Appearance::Tone::error, palette()));
        auto* retry = new QPushButton(qt(text("TAKEN.RETRY")), headerBox_);
        retry->setObjectName(QStringLiteral("takenBoardRetry"));
        // Retries visibly, because that is what clears loadFailed_; a quiet load would bring the
        // board but leave the error standing.
        connect(retry, &QPushButton::clicked, this, [this] { reload(false); });
        header_->addWidget(retry, 0, Qt::AlignLeading);
    }
    if (hasContent) {
        // One widget, so that the next rebuild takes the symbol away with the line.
        auto* summaryLine = new QWidget(headerBox_);
        auto* summaryRow = new QHBoxLayout(summaryLine);
        summaryRow->setContentsMargins(0, 0, 0, 0);
        summaryRow->setSpacing(6);
        auto* kind = new QLabel(summaryLine);
        kind->setObjectName(QStringLiteral("takenBoardKind"));
        showSymbol(kind, board.personal ? "person" : "person.3", 14, QPalette::PlaceholderText);
        summaryRow->addWidget(kind, 0, Qt::AlignVCenter);
        auto* summary = new QLabel(boardSummary(board), summaryLine);
        summary->setObjectName(QStringLiteral("takenBoardSummary"));
        summary->setTextFormat(Qt::PlainText);
        summary->setWordWrap(true);
        summary->setForegroundRole(QPalette::PlaceholderText);
        footnote(*summary);
        summaryRow->addWidget(summary, 1, Qt::AlignVCenter);
        header_->addWidget(summaryLine);
        if (board.canClaim) {
            auto* box = new TakenTintedBox(headerBox_);
            box->setObjectName(QStringLiteral("takenClaimBox"));
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(10, 10, 10, 10);
            row->setSpacing(8);
            auto* unclaimed = new QLabel(box);
            unclaimed->setObjectName(QStringLiteral("takenClaimSymbol"));
            showSymbol(unclaimed, "person.slash", 16);
            // The notice beside it says it all; the symbol alone would be read as an unnamed image.
            hideFromAccessibility(*unclaimed);
            auto* notice = new QLabel(qt(text("TAKEN.CLAIM_NOTICE")), box);
            notice->setObjectName(QStringLiteral("takenClaimNotice"));
            footnote(*notice);
            notice->setWordWrap(true);
            auto* claim = new QPushButton(qt(text("TAKEN.CLAIM")), box);
            claim->setObjectName(QStringLiteral("takenClaim"));
            makeProminent(claim);
            claim->setEnabled(!busy_);
            claim->setDefault(true);
            connect(claim, &QPushButton::clicked, this, &NativeTakenBoardView::claim);
            // The row stands on the first line's baseline (box layouts have none): the notice is moved
            // down to the button's text line, the symbol onto the notice's first line.
            claim->ensurePolished();
            const QFontMetrics buttonText(claim->font());
            const QFontMetrics noticeText(notice->font());
            // Distance from the button's top to its text baseline. A hint of 32 with text 16 high
            // and an ascent of 12 gives (32 - 16) / 2 + 12 = 20; a notice with an ascent of 10
            // then starts at 20 - 10 = 10.
            const int baseline = (claim->sizeHint().height() - buttonText.height()) / 2 + buttonText.ascent();
            const int noticeTop = std::max(0, baseline - noticeText.ascent());
            notice->setContentsMargins(0, noticeTop, 0, 0);
            // Centres the 16-pixel symbol on the notice's first line: with a top of 10 and a line
            // height of 14 it starts at 10 + (14 - 16) / 2 = 9. The floor of 0 keeps a small font
            // from giving a negative margin.
            unclaimed->setContentsMargins(0, std::max(0, noticeTop + (noticeText.height() - 16) / 2), 0, 0);
            row->addWidget(unclaimed, 0, Qt::AlignTop);
            row->addWidget(notice, 1, Qt::AlignTop);
            row->addWidget(claim, 0, Qt::AlignTop);
            header_->addWidget(box);
        }
        if (notice_) {
            auto* line = muted(qt(*notice_));
            line->setObjectName(QStringLiteral("takenBoardNotice"));
            footnote(*line);
        }
        if (error_) {
            auto* line = muted(qt(*error_), Appearance::tone(Appearance::Tone::error, palette()));
            line->setObjectName(QStringLiteral("takenBoardError"));
            footnote(*line);
        }
    }

    // Made without a parent, since setWidget() below takes it over.
    auto* area = new QWidget;
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(8, 0, 8, 8);
    row->setSpacing(12);
    if (hasContent) {
        for (const auto& entry : entries()) {
            auto* column = new TakenColumnView(entry, board, model_.now(), l10n_, area);
            column->setOnOpen([this](const TakenTask& task) { openTask(task); });
            // The column id is copied into the callbacks: `entry` lies in the cache, which is
            // refilled while these columns may still be waiting for deletion.
            column->setOnNew([this, id = entry.column.id] { newTaskInColumn(id); });
            column->setOnExpand([this] { setExpandedDone(true); });
            // The columns a move rebuilds go only once the drop has returned.
            column->setOnDrop([this, id = entry.column.id](const std::string& dropped, const std::optional<TakenTask>& task) {
                return dropTask(dropped, task, id);
            });
            column->setOnMove([this](const TakenTask& task, const TakenColumn& target) { moveTask(task, target.id); });
            column->setOnStep([this](const TakenTask& task, int offset) { stepTask(task, offset); });
            row->addWidget(column);
        }
    }
    // Takes up the width left over, so a few columns stay at the leading side.
    row->addStretch(1);
    // The old columns may be inside their own drop: they go once that has returned.
    if (auto* old = columns_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    columns_->setWidget(area);
}

} // namespace Korvane

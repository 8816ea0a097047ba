// How the console's lessons screen is built, loads the lessons and runs the actions of its menu.

#include "Korvane/Admin/Lessons/AdminLessonsView.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Lessons/LessonService.h"
#include "Korvane/Admin/Lessons/LessonsText.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/Records/RowSelection.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Records/GroupRecords.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Builds the toolbar, message bar and table, connects them, and starts the first load. Nearly
// every signal ends in `sync`, which derives the widgets' state from the fields, or in
// `loadLessons`, which replaces the rows. The order matters: `sync` and `selection` use the table,
// its model and the overlay widgets, so these must exist before anything is connected or called.
AdminLessonsView::AdminLessonsView(NativeAdminModel& model, std::string audienceTenant, L10n& l10n, QWidget* parent)
    : QWidget(parent), model_(model), audienceTenant_(std::move(audienceTenant)), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminLessonsScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* bar = new QHBoxLayout;
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("lessonsSearch"));
    search_->setPlaceholderText(text("COMMON.SEARCH"));
    search_->setClearButtonEnabled(true);
    bar->addWidget(search_, 1);
    actions_ = new QToolButton(this);
    actions_->setText(text("LESSONS.ACTIONS_ON_LESSON"));
    actions_->setToolTip(text("LESSONS.ACTIONS_ON_LESSON"));
    actions_->setPopupMode(QToolButton::InstantPopup);
    actions_->setIcon(symbolIcon("ellipsis.circle", style()));
    actions_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    actionsMenu_ = new QMenu(actions_);
    actions_->setMenu(actionsMenu_);
    bar->addWidget(actions_);
    refresh_ = new QPushButton(symbolIcon("arrow.clockwise", style()), text("COMMON.REFRESH"), this);
    refresh_->setToolTip(text("COMMON.REFRESH"));
    refresh_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    bar->addWidget(refresh_);
    layout->addLayout(bar);

    // The message bar sits flush on the table it speaks about.
    auto* content = new QVBoxLayout;
    content->setSpacing(0);
    message_ = new AdminMessageBar(model_, l10n_, this);
    content->addWidget(message_);
    layout->addLayout(content, 1);

    auto* stack = new QWidget(this);
    auto* overlay = new QGridLayout(stack);
    overlay->setContentsMargins(0, 0, 0, 0);
    view_ = new QTableView(stack);
    view_->setObjectName(QStringLiteral("lessonsTable"));
    table_ = new LessonsTableModel(l10n_, view_);
    // The view has a selection model only once a model is set on it, and setting another model
    // replaces it. The connection to `selectionModel()` further down therefore has to come after
    // this call.
    setUpLessonsTable(*view_, *table_);
    overlay->addWidget(view_, 0, 0);
    progress_ = loadingBar(stack);
    // The table, the busy bar and the empty panel share one grid cell, so the later ones lie over
    // the table, and `sync` decides which of them show.
    overlay->addWidget(progress_, 0, 0, Qt::AlignCenter);
    emptyPanel_ = new QWidget(stack);
    // The panel lies on top of the table, so without this it would catch the clicks and right
    // clicks meant for the view below.
    emptyPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* emptyLayout = new QVBoxLayout(emptyPanel_);
    auto* symbol = new QLabel(emptyPanel_);
    symbol->setPixmap(symbolIcon("book.closed", style()).pixmap(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(symbol);
    empty_ = new QLabel(emptyPanel_);
    empty_->setObjectName(QStringLiteral("lessonsEmpty"));
    empty_->setText(text("LESSONS.NO_LESSONS_AVAILABLE"));
    auto emptyFont = empty_->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.2);
    emptyFont.setBold(true);
    empty_->setFont(emptyFont);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(empty_);
    overlay->addWidget(emptyPanel_, 0, 0, Qt::AlignCenter);
    content->addWidget(stack, 1);

    // A query can change which lesson sits on which row, so the selection is remembered by id and
    // not by row number. If lesson "b" moves from row 3 to row 0, it is row 0 that gets selected
    // again. Lessons that no longer have a row drop out of the selection.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& query) {
        const auto kept = selection();
        table_->setQuery(query);
        if (!kept.empty()) selectRowsWhere(*view_->selectionModel(), [&](int row) { return kept.contains(table_->row(row).id()); });
        sync();
    });
    connect(refresh_, &QPushButton::clicked, this, &AdminLessonsView::loadLessons);
    // The menu is refilled each time it opens, so it fits the selection and the statuses of that
    // moment. `clear` also deletes the old entries, which the menu owns.
    connect(actionsMenu_, &QMenu::aboutToShow, this, [this] {
        actionsMenu_->clear();
        fillMenu(*actionsMenu_, selection());
    });
    connect(view_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto index = view_->indexAt(at);
        if (!index.isValid()) return;
        // The menu is for the rows it is opened on: the selection when the row is in it, else that row.
        if (!view_->selectionModel()->isRowSelected(index.row(), {})) view_->selectRow(index.row());
        QMenu menu(this);
        fillMenu(menu, selection());
        // The table reports the point in viewport coordinates, so it is mapped from the viewport;
        // mapping from the view would shift the menu by the size of the headers. `exec` returns
        // after the menu closes, so the local menu lives long enough.
        menu.exec(view_->viewport()->mapToGlobal(at));
    });
    connect(view_, &QTableView::doubleClicked, this, [this] {
        const auto chosen = selection();
        // Sharing works on one lesson, so a double click does nothing while several are selected.
        if (chosen.size() != 1) return;
        if (const auto* lesson = list().find(*chosen.begin())) openShareSheet(*lesson);
    });
    // The shortcut counts only while the table or one of its children has focus. With a wider
    // context, pressing Delete in the search field could ask to delete lessons instead of removing
    // a character.
    auto* remove = new QShortcut(QKeySequence::Delete, view_, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, [this] {
        if (const auto chosen = selection(); !chosen.empty()) askDelete(chosen);
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AdminLessonsView::sync);
    connect(&model_, &NativeAdminModel::busyChanged, this, &AdminLessonsView::sync);
    connect(&model_, &NativeAdminModel::errorChanged, this, &AdminLessonsView::sync);
    connect(&model_, &NativeAdminModel::noticeChanged, this, &AdminLessonsView::sync);
    // Another school means other lessons, so a change reloads at once, even while a load for the
    // previous school is still running.
    connect(&model_, &NativeAdminModel::schoolIDChanged, this, &AdminLessonsView::loadLessons);
    sync();
    loadLessons();
}

QString AdminLessonsView::text(std::string_view key) const { return qt(l10n_.text(key)); }

// Gives the selected lessons as ids, which stay meaningful after a reload, a search or a sort,
// unlike row numbers. The set is ordered and free of duplicates, and it is empty when nothing is
// selected.
std::set<std::string> AdminLessonsView::selection() const
{
    std::set<std::string> ids;
    for (const auto& index : view_->selectionModel()->selectedRows())
        if (index.row() < table_->rowCount()) ids.insert(table_->row(index.row()).id());
    return ids;
}

// Reads the list on a worker and puts it in the table on the main thread. It may be called while
// an earlier load runs: that one is not cancelled, its answer is ignored. For example, load 1
// starts for one school, a switch starts load 2, and when answer 1 arrives it finds `generation_`
// at 2 and is dropped.
void AdminLessonsView::loadLessons()
{
    // Only the newest load writes: a late answer for an earlier school would show another school's lessons.
    const auto generation = ++generation_;
    Q_EMIT loadStarted();
    // The busy bar is only for an empty list; during a reload the present rows stay visible and
    // usable.
    if (list().rows().empty()) loading_ = true;
    sync();
    // Tenant, school and scope are copied here, on the main thread, so the worker does not read
    // the model while it may be changing.
    inBackground([guard = QPointer<AdminLessonsView>(this), scope = model_.scope(), tenant = audienceTenant_, school = model_.schoolID(),
                  generation] {
        auto rows = loadAdminLessons(*scope, tenant, school);
        onMainThread(guard, [rows = std::move(rows), generation](AdminLessonsView& screen) {
            // An outdated answer leaves before touching `loading_` or emitting `loaded`; both are
            // left to the newest load.
            if (generation != screen.generation_) return;
            if (rows) {
                // Replacing the list renumbers the rows, so the selected ids are taken before
                // `setList` and matched against the new rows afterwards. A lesson that is gone
                // from the new list is simply no longer selected.
                const auto kept = screen.selection();
                screen.table_->setList(LessonList(std::move(*rows)));
                if (!kept.empty())
                    selectRowsWhere(*screen.view_->selectionModel(), [&](int row) { return kept.contains(screen.table_->row(row).id()); });
                screen.failure_.reset();
            } else {
                // On failure the old rows stay in the table beside the message; the next load that
                // succeeds clears the message.
                screen.failure_ = userMessage(rows.error());
            }
            screen.loading_ = false;
            screen.sync();
            Q_EMIT screen.loaded();
        });
    });
}

// `lessonMenu` decides from the ids and the list which actions are offered and in what order; this
// method only turns them into entries. The entries capture ids and not row pointers, because a
// load can replace the list while the menu is open.
void AdminLessonsView::fillMenu(QMenu& menu, const std::set<std::string>& ids)
{
    for (const auto action : lessonMenu(ids, list())) {
        switch (action) {
        case LessonAction::share:
            // `*ids.begin()` is evaluated as the entry is added, not when it is clicked, so this
            // action, like both copy actions below, may only be offered for a non-empty set. The
            // lesson is looked up again on the click, and nothing happens if it has left the list.
            menu.addAction(text("LESSONS.SHARE") + QChar(0x2026), this, [this, id = *ids.begin()] {
                if (const auto* lesson = list().find(id)) openShareSheet(*lesson);
            });
            break;
        case LessonAction::copy:
            menu.addAction(text("LESSONS.COPY"), this, [this, id = *ids.begin()] {
                if (const auto* lesson = list().find(id)) copyLesson(lesson->record.data);
            });
            break;
        case LessonAction::copyID:
            menu.addAction(text("LESSONS.COPY_DATABASE_ID"), this, [id = *ids.begin()] { QGuiApplication::clipboard()->setText(qt(id)); });
            menu.addSeparator();
            break;
        case LessonAction::publish: menu.addAction(text("LESSONS.VISIBLE_TO_STUDENTS"), this, [this, ids] { setLessonStatus(ids, "publish"); }); break;
        case LessonAction::draft:
            menu.addAction(text("LESSONS.DRAFT"), this, [this, ids] { setLessonStatus(ids, "draft"); });
            menu.addSeparator();
            break;
        case LessonAction::remove: {
            auto* entry = menu.addAction(text("LESSONS.DELETE"), this, [this, ids] { askDelete(ids); });
            entry->setObjectName(QStringLiteral("lessonsDelete"));
            break;
        }
        }
    }
}

// Opens the sheet without blocking and returns it. It deletes itself on closing, so a caller must
// not keep the pointer beyond that.
AdminLessonShareSheet* AdminLessonsView::openShareSheet(const AdminLessonRow& lesson)
{
    auto* sheet = new AdminLessonShareSheet(model_, lesson,
                                       [guard = QPointer<AdminLessonsView>(this)] {
                                           if (guard) guard->loadLessons();
                                       },
                                       l10n_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

// Asks without blocking and returns the box, which deletes itself when closed. Only the delete
// button is connected, so cancelling or closing the box changes nothing.
QMessageBox* AdminLessonsView::askDelete(const std::set<std::string>& ids)
{
    // The question in the box as well as in its frame: not every window manager shows a dialog's title.
    auto* question = new QMessageBox(QMessageBox::Warning, text("ADMIN.DELETE_LESSONS_QUESTION"), text("ADMIN.DELETE_LESSONS_QUESTION"),
                                     QMessageBox::NoButton, this);
    question->setInformativeText(qt(l10n_.text("ADMIN.DELETE_LESSONS_MESSAGE", {{"count", std::to_string(ids.size())}})));
    question->setObjectName(QStringLiteral("lessonsDeleteQuestion"));
    auto* yes = question->addButton(text("LESSONS.DELETE"), QMessageBox::DestructiveRole);
    question->addButton(text("COMMON.CANCEL"), QMessageBox::RejectRole);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The ids are captured by value, so a yes deletes exactly the lessons that were counted in the
    // question, even if the selection or the list has changed meanwhile.
    connect(yes, &QPushButton::clicked, this, [this, ids] { deleteLessons(ids); });
    question->open();
    return question;
}

// Makes the closing callback shared by copying and deleting. The notice text is looked up now and
// stored in the callback, because the key is only a view and need not outlive this call. A failed
// action reloads too, so the table shows what is stored and not what was attempted.
std::function<void(bool)> AdminLessonsView::successThenReload(std::string_view noticeKey)
{
    // The success notice comes once the frame has cleared `busy`, then the list is read again.
    return [guard = QPointer<AdminLessonsView>(this), notice = l10n_.text(noticeKey)](bool succeeded) {
        if (!guard) return;
        if (succeeded) guard->model_.setNotice(notice);
        guard->loadLessons();
    };
}

// Saves a duplicate under a new id. It is always saved with status "draft", so copying a lesson
// that students can see does not put a second one in front of them.
void AdminLessonsView::copyLesson(const LessonRecord& data)
{
    const auto record = lessonCopy(data, newLessonID());
    // The frame reports a busy model through `finish` too, so the list is loaded once either way.
    model_.performWithScope(
        [scope = model_.scope(), record, translate = translator(l10n_)]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto saved = saveLessonRecord(*scope, record, "draft", translate); !saved) return std::unexpected(saved.error());
            // An empty result means success with no change to apply to the model; the notice comes
            // from the closing callback instead.
            return {};
        },
        successThenReload("ADMIN.LESSON_CREATED"));
}

// Copies the matching rows before the first save, so the run works on a fixed list even if a
// reload replaces the table's rows halfway. Ids that are not in the list are ignored, and if none
// match, the only effect is a reload.
void AdminLessonsView::setLessonStatus(const std::set<std::string>& ids, const std::string& status)
{
    std::vector<AdminLessonRow> rows;
    for (const auto& row : list().rows())
        if (ids.contains(row.id())) rows.push_back(row);
    statusStep(std::move(rows), 0, status);
}

// Saves at most one lesson per call and continues from the callback of that save. Take rows A
// (draft), B (publish) and C (draft) with the new status "publish": the first call saves A, the
// second starts at B, skips it and saves C, and the third starts at 3, past the end, and reloads.
void AdminLessonsView::statusStep(std::vector<AdminLessonRow> rows, std::size_t next, std::string status)
{
    // One lesson at a time; a lesson already in the status is skipped, a refused one or a busy model
    // does not stop the rest. The frame always answers through `continueWith`, busy or not, so that
    // answer alone carries the loop on.
    while (next < rows.size()) {
        const auto& data = rows[next].record.data;
        const auto meta = data.find("_fl_meta_");
        // `stored` is null when the lesson has no such map or the map has no status text. That
        // lesson counts as not yet in the status, so it is saved and not skipped.
        const auto* stored = meta != data.end() && meta->second.mapValue() ? recordTextAt(*meta->second.mapValue(), "status") : nullptr;
        if (stored && *stored == status) {
            ++next;
            continue;
        }
        // The callback owns copies of the rows and the status, since this call has returned by the
        // time it runs. Its result is ignored on purpose of the loop: the next lesson follows
        // after a failure as well. If the screen is gone, the remaining lessons are left as they
        // are.
        const auto continueWith = [guard = QPointer<AdminLessonsView>(this), rows, next, status](bool) {
            if (guard) guard->statusStep(rows, next + 1, status);
        };
        model_.performWithScope(
            [scope = model_.scope(), id = rows[next].id(), status, translate = translator(l10n_)]() -> AdminResult<NativeAdminModel::Apply> {
                // The record carries only the id, with the status passed beside it, so the row's
                // possibly outdated content is not sent along.
                if (auto saved = saveLessonRecord(*scope, {{"id", AnyValue(id)}}, status, translate); !saved) return std::unexpected(saved.error());
                return [](NativeAdminModel&) {};
            },
            continueWith);
        // The loop only skips; once a save has been handed over, the rest belongs to the callback.
        // Going on here would ask for a second save while the first may still be running.
        return;
    }
    // Reached once per run, when no lesson is left to save, so a batch ends in one reload and not
    // one per lesson.
    loadLessons();
}

// Deletes the whole set in one job and asks nothing itself; the screen's own menu and Delete key
// come here through `askDelete`. The reload afterwards runs on failure too.
void AdminLessonsView::deleteLessons(const std::set<std::string>& ids)
{
    model_.performWithScope(
        [scope = model_.scope(), ids]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto removed = deleteAdminLessons(*scope, ids); !removed) return std::unexpected(removed.error());
            return {};
        },
        successThenReload("ADMIN.LESSONS_DELETED"));
}

QLabel* AdminLessonsView::message() const { return message_->textLabel(); }

// Sets the message and the widgets' state from `failure_`, `loading_`, the selection and the
// model. It keeps no state of its own and may be called at any time, but code that changes one of
// those fields has to call it afterwards, or the screen keeps showing the old state.
void AdminLessonsView::sync()
{
    message_->setExtra(failure_);
    // The table is disabled while the model is busy, which also keeps its context menu, double
    // click and Delete key from starting another action.
    view_->setEnabled(!model_.busy());
    actions_->setEnabled(!selection().empty());
    progress_->setVisible(loading_);
    // While loading, an empty table means the answer is not known yet, so the panel waits. After a
    // failed first load it appears together with the message.
    emptyPanel_->setVisible(!loading_ && table_->rowCount() == 0);
}

void registerAdminLessons(AdminConsoleDestination& console)
{
    // The factory builds a new screen on each call, and its constructor starts loading right away.
    // The screen keeps references to the admin model and the texts, so both must outlive it.
    console.registerScreen(AdminRoute::lessen, [](const AdminScreenInputs& in, QWidget* parent) -> QWidget* {
        return new AdminLessonsView(in.workspace.admin(), in.workspace.audience().tenant, in.l10n, parent);
    });
}

} // namespace Korvane::Admin

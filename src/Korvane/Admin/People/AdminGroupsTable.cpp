// How the console's groups table is built, loads the school's groups and runs their actions.

#include "Korvane/Admin/People/AdminGroupsTable.h"

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Organisation/AdminMessages.h"
#include "Korvane/Admin/People/RecordTableParts.h"
#include "Korvane/Admin/SchoolData/NativeImportView.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Widgets/MonospacedFont.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Korvane::Admin {

// Builds the toolbar, message bar, table and overlay, then connects the model and loads. The load
// comes last because it uses nearly all of these widgets: it enables the buttons, fills the table
// and shows the progress or the empty state.
AdminGroupsTable::AdminGroupsTable(AdminWorkspace& workspace, L10n& l10n, QWidget* parent)
    : QWidget(parent), workspace_(workspace), l10n_(l10n)
{
    setObjectName(QStringLiteral("adminGroupsTable"));
    auto* layout = new QVBoxLayout(this);
    const auto bar = addRecordToolbar(*layout, *this, QStringLiteral("groups"), qt(l10n_.text("ADMIN.ADD_GROUP")),
                                      qt(l10n_.text("ADMIN.GROUP_ACTIONS")), l10n_);
    search_ = bar.search;
    add_ = bar.add;
    actions_ = bar.actions;
    import_ = bar.import;
    refresh_ = bar.refresh;
    // Searching only filters the rows already held; it does not read from the server.
    connect(search_, &QLineEdit::textChanged, this, &AdminGroupsTable::fillTable);
    connect(add_, &QPushButton::clicked, this, &AdminGroupsTable::addGroup);
    connect(refresh_, &QPushButton::clicked, this, &AdminGroupsTable::reload);
    connect(import_, &QPushButton::clicked, this, &AdminGroupsTable::importSheet);
    auto* newGroup = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    connect(newGroup, &QShortcut::activated, this, [this] {
        // The shortcut is separate from the button and does not follow its enabled state. Without
        // this test it would open an editor while no school is chosen.
        if (add_->isEnabled()) addGroup();
    });
    auto* reloadKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(reloadKey, &QShortcut::activated, this, &AdminGroupsTable::reload);

    message_ = new AdminMessageBar(model(), l10n_, this);
    layout->addWidget(message_);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("groupsTableView"));
    setUpRecordTable(*table_, {qt(l10n_.text("ADMIN.ORDER")), qt(l10n_.text("ADMIN.NAME")), qt(l10n_.text("ADMIN.SCHOOL_YEAR")),
                               qt(l10n_.text("ADMIN.STUDENT_COUNT")), qt(l10n_.text("ADMIN.STATUS")), qt(l10n_.text("ADMIN.CREATED_ON"))});
    // Order, name, school year, pupils, status, creation day; only the order has a widest.
    FittedColumns::install(*table_, {{50, 70, true, 90}, {120, 220}, {80, 110}, {70, 110}, {60, 90}, {80, 110}});
    auto* header = table_->horizontalHeader();
    header->setSortIndicator(0, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        // The section number is used directly as a `GroupColumn`, so the enum, the headers above
        // and the item order in `fillTable` must stay the same. A click on the current sort column
        // reverses the direction; a click on another column starts ascending. Clicking the name
        // column twice from another column thus gives A to Z, then Z to A.
        const auto column = static_cast<GroupColumn>(section);
        ascending_ = column == sortColumn_ ? !ascending_ : true;
        sortColumn_ = column;
        table_->horizontalHeader()->setSortIndicator(section, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
        fillTable();
    });
    connectRecordTable(*table_, *actions_, *this,
                       {.menu = [this](const std::set<std::string>& ids) { return actionsMenu(ids, this); },
                        .remove = [this](const std::set<std::string>&) { deleteSelection(); },
                        .open = [this](const std::string& id) { openGroup({id}); }});
    layout->addWidget(table_, 1);

    // The progress and the empty state sit centred over the table's rows.
    auto* overlay = new QVBoxLayout(table_->viewport());
    progress_ = new QProgressBar(table_->viewport());
    progress_->setObjectName(QStringLiteral("groupsProgress"));
    // An empty range makes the bar a busy indicator, since the number of steps is not known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(120);
    empty_ = new QLabel(table_->viewport());
    empty_->setObjectName(QStringLiteral("groupsEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    showSymbol(empty_, "person.3", 40, QPalette::PlaceholderText);
    auto* emptyTitle = new QLabel(qt(l10n_.text("ADMIN.NO_GROUPS_AVAILABLE")), table_->viewport());
    emptyTitle->setObjectName(QStringLiteral("groupsEmptyTitle"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyTitle->setForegroundRole(QPalette::PlaceholderText);
    overlay->addStretch();
    overlay->addWidget(progress_, 0, Qt::AlignCenter);
    overlay->addWidget(empty_);
    overlay->addWidget(emptyTitle);
    overlay->addStretch();


    auto& admin = model();
    // The table is locked while the model runs an operation, so no row action can be begun from it
    // meanwhile. `fillTable` applies the same rule after each refill.
    connect(&admin, &NativeAdminModel::busyChanged, this, [this] { table_->setEnabled(!model().busy()); });
    connect(&admin, &NativeAdminModel::schoolIDChanged, this, &AdminGroupsTable::load);
    updateMessages();
    load();
}

NativeAdminModel& AdminGroupsTable::model() const { return workspace_.admin(); }

std::set<std::string> AdminGroupsTable::selection() const { return selectedRecordIDs(*table_); }

// Runs on the main thread in three steps: it takes a new generation number, reads the groups and
// their pupil counts in the background, and hands the result back to the main thread. Without a
// chosen school it empties the table and reports `loaded` at once.
void AdminGroupsTable::load()
{
    // Raised before the test for a school, so clearing the choice also outdates a load still under
    // way. If load 4 is running and the school is cleared, the counter becomes 5 and the result of
    // load 4 is dropped.
    const int generation = ++generation_;
    add_->setEnabled(!model().schoolID().empty());
    import_->setEnabled(!model().schoolID().empty());
    if (model().schoolID().empty()) {
        setRows({});
        loading_ = false;
        fillTable();
        Q_EMIT loaded();
        return;
    }
    // The progress bar is for a table with nothing to show; a refresh leaves the present rows in
    // view until the new ones arrive.
    loading_ = rows_.empty();
    fillTable();
    // All that the worker needs from the model is copied here, on the main thread. The guard is
    // not used in the worker itself, only passed on to `onMainThread`.
    inBackground([scope = model().scope(), selection = OrganisationSelection::of(model()), generation,
                  guard = QPointer<AdminGroupsTable>(this)] {
        auto records = loadCollection(*scope, "groepen", selection);
        std::vector<AdminGroupRow> rows;
        if (records)
            // One count after another, never in parallel.
            for (auto& record : *records) {
                // The count is fetched before the record is moved into its row, because the call
                // needs the id. A failed count does not fail the load: the group stays, without a
                // number, which shows as a dash and keeps Delete disabled in the menu.
                auto counted = groupStudentCount(*scope, record.id);
                rows.push_back({std::move(record), counted ? std::optional(*counted) : std::nullopt});
            }
        std::optional<std::string> failure;
        if (!records) failure = userMessage(records.error());
        onMainThread(guard, [rows = std::move(rows), failure = std::move(failure), generation](AdminGroupsTable& table) {
            // An older load (another school, an earlier refresh) never replaces a newer one.
            if (generation != table.generation_) return;
            table.loading_ = false;
            if (failure) {
                // After a failure the earlier rows stay in place and only the message changes. A
                // later successful load clears it.
                table.failure_ = failure;
            } else {
                table.setRows(rows);
                table.failure_.reset();
            }
            table.updateMessages();
            table.fillTable();
            // Sent last, so that a listener finds rows, messages and table already up to date.
            Q_EMIT table.loaded();
        });
    });
}

std::vector<AdminGroupRow> AdminGroupsTable::visibleRows() const
{
    std::vector<AdminGroupRow> shown;
    for (const auto position : visiblePositions()) shown.push_back(rows_[position]);
    return shown;
}

// The positions index `rows_` in display order, after search and sorting. They hold only until the
// next `setRows`.
RowPositions AdminGroupsTable::visiblePositions() const
{
    return index_.visible(search_->text().toStdString(), sortColumn_, ascending_);
}

void AdminGroupsTable::setRows(std::vector<AdminGroupRow> rows)
{
    rows_ = std::move(rows);
    // The index gives out positions in `rows_`, so the two must be replaced together. An index
    // left from a longer list would point past the end of a shorter one.
    index_ = GroupRowIndex(rows_);
}

void AdminGroupsTable::updateMessages() { message_->setExtra(failure_); }

// Redraws the table from `rows_`, the search text and the sort order, without loading. It must run
// after a change to any of these or to `loading_`, since the progress bar and the empty state are
// decided here too.
void AdminGroupsTable::fillTable()
{
    // Read before the rows are reset, because afterwards the old selection can no longer be asked
    // for.
    const auto previous = selection();
    const auto shown = visiblePositions();
    std::vector<std::string> ids;
    ids.reserve(shown.size());
    for (const auto position : shown) ids.push_back(rows_[position].id());
    const auto mono = monospacedFont();
    const auto secondary = palette().color(QPalette::PlaceholderText);
    auto fill = [this, shown, mono, secondary](int index) {
        const auto position = shown[static_cast<std::size_t>(index)];
        // The closure carries its own copy of the positions but reads `rows_` as it is at the time
        // of the call. A position beyond a list that has since become shorter is skipped.
        if (position >= rows_.size()) return;
        const auto& row = rows_[position];
        auto* order = new QTableWidgetItem(QString::number(row.order()));
        order->setFont(mono);
        auto* name = new QTableWidgetItem(qt(row.name()));
        auto* year = new QTableWidgetItem(qt(row.schoolYear()));
        auto* count = new QTableWidgetItem(row.studentCount ? QString::number(*row.studentCount) : QStringLiteral("–"));
        count->setFont(mono);
        count->setForeground(secondary);
        const bool published = row.statusRank() == 1;
        auto* status = new QTableWidgetItem(qt(l10n_.text(published ? "ADMIN.VISIBLE" : "ADMIN.DRAFT")));
        if (!published) status->setForeground(secondary);
        const auto date = row.createdDate();
        auto* createdItem = new QTableWidgetItem(date ? shortDayText(*date) : QString());
        createdItem->setForeground(secondary);
        int column = 0;
        for (auto* item : {order, name, year, count, status, createdItem}) {
            // Each cell carries the group's id, so a row can be traced to its group from any
            // column and whatever the sort order.
            item->setData(Qt::UserRole, qt(row.id()));
            table_->setItem(index, column++, item);
        }
    };
    // A reload keeps every selected group that is still there.
    RecordRows::of(*table_).reset(std::move(ids), std::move(fill), previous);
    table_->setEnabled(!model().busy());
    progress_->setVisible(loading_);
    empty_->setVisible(!loading_ && shown.empty());
    // The title is not kept as a member but found by its object name, so this name must match the
    // one set in the constructor.
    if (auto* title = table_->viewport()->findChild<QLabel*>(QStringLiteral("groupsEmptyTitle"))) title->setVisible(empty_->isVisible());
    // Asked again after the reset: a selected group may have been filtered out or deleted, which
    // can leave nothing for the actions to work on.
    actions_->setEnabled(!selection().empty());
}

// Builds the menu for the given ids rather than for the current selection. No ids give an empty
// menu; exactly one known group adds editing and moving; publishing, drafting and deleting apply
// to one or more.
QMenu* AdminGroupsTable::actionsMenu(const std::set<std::string>& ids, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("groupActionsMenu"));
    if (ids.empty()) return menu;
    if (ids.size() == 1) {
        const auto found = std::ranges::find_if(rows_, [&](const auto& row) { return row.id() == *ids.begin(); });
        if (found != rows_.end()) {
            // A copy, because the actions may fire after a load has replaced `rows_`, when a
            // reference would dangle.
            const auto row = *found;
            menu->addAction(qt(l10n_.text("COMMON.EDIT")), this, [this, row] { edit(row); });
            const auto shown = visiblePositions();
            auto* up = menu->addAction(qt(l10n_.text("ADMIN.REORDER")) + QStringLiteral(" ↑"), this, [this, row] { move(row, -1); });
            up->setEnabled(!shown.empty() && rows_[shown.front()].id() != row.id());
            auto* down = menu->addAction(qt(l10n_.text("ADMIN.REORDER")) + QStringLiteral(" ↓"), this, [this, row] { move(row, 1); });
            down->setEnabled(!shown.empty() && rows_[shown.back()].id() != row.id());
            menu->addSeparator();
        }
    }
    menu->addAction(qt(l10n_.text("ADMIN.VISIBLE")), this, [this, ids] { runAction("publish", ids); });
    menu->addAction(qt(l10n_.text("ADMIN.DRAFT")), this, [this, ids] { runAction("draft", ids); });
    menu->addSeparator();
    auto* remove = menu->addAction(qt(l10n_.text("COMMON.DELETE")), this, [this, ids] { confirmDelete(ids); });
    // One group with pupils, or with an unknown count, blocks deletion for the whole set. Counts
    // of 0 and 0 leave Delete enabled; 0 and 3 disable it, and so do 0 and a failed count.
    for (const auto& row : rows_)
        if (ids.contains(row.id()) && (!row.studentCount || *row.studentCount > 0)) remove->setEnabled(false);
    return menu;
}

void AdminGroupsTable::reload()
{
    // Queued, so the load starts only after the caller has returned to the event loop; a signal
    // such as the editor's `saved` finishes first. Qt drops the call if the table is destroyed
    // before then.
    QMetaObject::invokeMethod(this, &AdminGroupsTable::load, Qt::QueuedConnection);
}

AdminImportSheet* AdminGroupsTable::importSheet()
{
    // The import can finish after the table has gone, hence the guard.
    return openImportSheet(model(), "groepen", l10n_, this, [guard = QPointer<AdminGroupsTable>(this)] {
        if (guard) guard->reload();
    });
}

void AdminGroupsTable::edit(const AdminGroupRow& row)
{
    openEditor(row.group());
}

void AdminGroupsTable::openGroup(const std::set<std::string>& ids)
{
    if (ids.size() != 1) return;
    // The group is looked up by id at the moment of opening; if a load has removed it meanwhile,
    // nothing opens.
    const auto found = std::ranges::find_if(rows_, [&](const auto& row) { return row.id() == *ids.begin(); });
    if (found != rows_.end()) edit(*found);
}

void AdminGroupsTable::deleteSelection()
{
    if (const auto ids = selection(); !ids.empty()) confirmDelete(ids);
}

void AdminGroupsTable::addGroup()
{
    // The id stays empty, which makes the editor treat this as a new group. It starts published,
    // in the current school year and the chosen school.
    AdminGroup group;
    group.schoolYear = currentSchoolYear();
    group.schoolID = model().schoolID();
    group.published = true;
    openEditor(std::move(group));
}

AdminGroupEditor* AdminGroupsTable::groupEditor(AdminGroup group)
{
    // The next order is worked out over all loaded rows, not just those the search shows, so a
    // filter does not influence a new group's place.
    auto* editor = new AdminGroupEditor(model(), std::move(group), nextGroupOrder(rows_), l10n_, this);
    connect(editor, &AdminGroupEditor::saved, this, &AdminGroupsTable::reload);
    return editor;
}

void AdminGroupsTable::openEditor(AdminGroup group)
{
    // A request made while an editor is open is ignored, so there is one sheet at a time.
    if (editor_) return;
    editor_ = groupEditor(std::move(group));
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->open();
}

void AdminGroupsTable::confirmDelete(const std::set<std::string>& ids)
{
    QMessageBox question(QMessageBox::Warning, qt(l10n_.text("ADMIN.DELETE_GROUP_QUESTION")),
                         qt(l10n_.text("ADMIN.DELETE_GROUP_MESSAGE")), QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("groupsDeleteQuestion"));
    question.setText(qt(l10n_.text("ADMIN.DELETE_GROUP_QUESTION")));
    question.setInformativeText(qt(l10n_.text("ADMIN.DELETE_GROUP_MESSAGE")));
    auto* confirm = question.addButton(qt(l10n_.text("COMMON.DELETE")), QMessageBox::DestructiveRole);
    // Replaces Qt's own button text, which follows Qt's translations and not the console's
    // language.
    question.button(QMessageBox::Cancel)->setText(qt(l10n_.text("COMMON.CANCEL")));
    question.exec();
    // Cancel and Escape both leave another button as the clicked one, so only an explicit press on
    // Delete goes through.
    if (question.clickedButton() == confirm) runAction("delete", ids);
}

// Runs one bulk action on the records as the table loaded them, with the model handling notice and
// error. `then` is called after success and failure alike, as long as the table still exists; a
// caller that needs the outcome does not get it here.
void AdminGroupsTable::guarded(std::vector<AdminManagedRecord> records, std::string action, std::string value,
                               std::function<void()> then)
{
    const auto notice = l10n_.text("ADMIN.UPDATE_SUCCESS");
    // The selection is copied on the main thread, as in `load`; the worker gets no reference to
    // the table.
    model().performWithScope(
        [scope = model().scope(), selection = OrganisationSelection::of(model()), records = std::move(records),
         action = std::move(action), value = std::move(value), notice]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto done = applyBulkAction(*scope, records, "groepen", action, value, selection); !done)
                return std::unexpected(done.error());
            return [notice](NativeAdminModel& model) { model.setNotice(notice); };
        },
        [guard = QPointer<AdminGroupsTable>(this), then = std::move(then)](bool) {
            if (guard && then) then();
        });
}

void AdminGroupsTable::runAction(const std::string& action, const std::set<std::string>& ids, const std::string& value)
{
    // The ids are matched against the present rows. Groups that have gone since the menu or
    // question opened drop out, and if none are left no operation is started.
    std::vector<AdminManagedRecord> records;
    for (const auto& row : rows_)
        if (ids.contains(row.id())) records.push_back(row.record);
    if (records.empty()) return;
    // Checked here as well as in the menu, because the table's own remove action comes through
    // `deleteSelection` and bypasses the menu's disabled entry.
    if (action == "delete")
        if (const auto full = firstGroupWithPupils(rows_, ids)) {
            // The first group with pupils stops the whole deletion, including that of empty groups
            // selected with it. The message names that group and its count.
            model().setError(l10n_.text("NATIVE.ADMIN.GROUP_NOT_EMPTY",
                                        {{"name", full->name()}, {"count", std::to_string(*full->studentCount)}}));
            return;
        }
    // `this` can be captured plainly, because `guarded` tests its own guard before it calls
    // `then`. The load follows a failed action too, so the table shows what is stored.
    guarded(std::move(records), action, value, [this] { load(); });
}

void AdminGroupsTable::move(const AdminGroupRow& row, int offset)
{
    // The plan holds a new order for the group and one for its neighbour. Without a plan nothing
    // is written.
    const auto plan = planGroupMove(rows_, row.id(), offset);
    if (!plan) return;
    // Two guarded writes, the second whatever the first did, then one reload.
    guarded({plan->moved}, "order", std::to_string(plan->movedOrder),
            [guard = QPointer<AdminGroupsTable>(this), plan = *plan] {
                if (!guard) return;
                // Started from the end of the first write, so the two do not overlap. The plan was
                // copied into the closure because `move` has long returned by now.
                guard->guarded({plan.neighbour}, "order", std::to_string(plan.neighbourOrder), [guard] {
                    // The single load after both writes shows the orders as stored, also when one
                    // of the two was refused.
                    if (guard) guard->load();
                });
            });
}

} // namespace Korvane::Admin

// How the pupils tab lays out its two tables and follows the model's order of the pupils.

#include "Korvane/Groups/StudentsTab.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Widgets/CaptionLabel.h"
#include "Korvane/Widgets/FittedColumns.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace Korvane {
namespace {

// The sortable columns, in order; the history column after them orders nothing.
constexpr std::array sortableFields{StudentComparator::Field::firstName, StudentComparator::Field::lastName,
                                    StudentComparator::Field::email};
// Also the number of sortable columns, so a column count above it means that the history column is
// present.
constexpr int historyColumn = 3;

// Sorting is not switched on in the view: rows appear in the order they are appended, and refresh
// takes that order from the model. The view does not take ownership of `rows`, so the caller gives
// the item model a parent.
QTableView* rowsTable(QWidget* parent, QStandardItemModel* rows)
{
    auto* view = new QTableView(parent);
    view->setModel(rows);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(false);
    view->setShowGrid(false);
    view->setAlternatingRowColors(true);
    return view;
}

// A layer over the whole of a table that passes clicks through and keeps the table's size, so what
// it centres stays centred over the table: the tab is made before its tables are laid out, and the
// pane around them is resized later.
class TableOverlay : public QWidget {
public:
    explicit TableOverlay(QTableView& table) : QWidget(&table), table_(table)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        // The table's size rules, however wide the texts it centres.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        // Two stretches, one above and one below, keep whatever is inserted between them in the
        // vertical middle.
        layout->addStretch(1);
        layout->addStretch(1);
        // Sets the starting size; later sizes come through the event filter, as the layer is a
        // plain child that no layout of the table manages.
        setGeometry(table.rect());
        table.installEventFilter(this);
        raise();
    }

    // Adds `widget` below what the layer already centres.
    void centre(QWidget* widget)
    {
        auto* stack = static_cast<QVBoxLayout*>(layout());
        // The index before the lower stretch. The first widget finds a count of 2 and goes to 1,
        // the second finds 3 and goes to 2, below the first.
        stack->insertWidget(stack->count() - 1, widget, 0, Qt::AlignHCenter);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &table_ && event->type() == QEvent::Resize) setGeometry(table_.rect());
        // The event is passed on and not consumed, so the table still handles its own resize.
        return QWidget::eventFilter(watched, event);
    }

private:
    QTableView& table_;
};

} // namespace

// Builds the pupils table and, for some groups, the accounts table under it, then connects both to
// the model. The item models hold copies of the data: refresh rebuilds the rows from the
// GroupDetailModel whenever that emits changed, and clicks find their pupil or account in it
// again. Sorting takes the opposite way, from the header through chooseSort into the model.
StudentsTab::StudentsTab(GroupDetailModel& model, L10n& l10n, HistoryAction history, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), history_(std::move(history))
{
    setObjectName("studentsTab");
    const auto& group = model_.entry().group;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    studentRows_ = new QStandardItemModel(0, 3, this);
    students_ = rowsTable(this, studentRows_);
    students_->setObjectName("students");
    // Names and addresses whole within the pane; the history column, while it stands, keeps its 90 points.
    FittedColumns::install(*students_, {{60, 110}, {60, 130}, {100, 200}, {90, 90, false}});
    // The header flips its own indicator; the order it shows is written into the model, which
    // sorts the rows.
    auto* header = students_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    showSortIndicator();
    connect(header, &QHeaderView::sortIndicatorChanged, this, &StudentsTab::chooseSort);

    students_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(students_, &QTableView::customContextMenuRequested, this, [this](const QPoint& at) {
        // The row clicked, or the selection when the click fell on one of its rows.
        std::set<std::string> ids;
        // A click beside the rows leaves the set empty, so rowMenu adds nothing and no menu opens.
        // A click on a row outside the selection acts on that row alone and leaves the selection
        // unchanged.
        if (const auto index = students_->indexAt(at); index.isValid()) {
            // Column 0 is the one that carries the pupil's identifier, so any clicked cell is
            // first mapped to that column.
            const auto id = index.siblingAtColumn(0).data(Qt::UserRole).toString().toStdString();
            ids = selection();
            if (!ids.contains(id)) ids = {id};
        }
        QMenu menu(this);
        rowMenu(menu, ids);
        if (!menu.isEmpty()) menu.exec(students_->viewport()->mapToGlobal(at));
    });
    connect(students_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        auto ids = selection();
        // Falls back to the row under the pointer when nothing is selected.
        if (ids.empty() && index.isValid())
            ids.insert(index.siblingAtColumn(0).data(Qt::UserRole).toString().toStdString());
        primaryAction(ids);
    });
    connect(students_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        // The right is asked again at the click, as it can change after the column was drawn.
        if (index.column() != historyColumn || !historyShown()) return;
        const auto* pupil = student(index.siblingAtColumn(0).data(Qt::UserRole).toString().toStdString());
        if (pupil && pupil->hasAccount) openHistory(*pupil);
    });
    layout->addWidget(students_, 1);
    auto* studentsOverlay = new TableOverlay(*students_);
    // While the first pupils load: a busy indicator over the loading text.
    emptyBusy_ = new QProgressBar(studentsOverlay);
    emptyBusy_->setObjectName("studentsLoading");
    emptyBusy_->setRange(0, 0);
    emptyBusy_->setTextVisible(false);
    emptyBusy_->setFixedSize(120, 8);
    // Stays hidden until refresh finds the list empty and the model still loading.
    emptyBusy_->hide();
    studentsOverlay->centre(emptyBusy_);
    empty_ = new QLabel(studentsOverlay);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    studentsOverlay->centre(empty_);

    // Decided once, when the tab is made. For other groups the account widgets are not created,
    // which is why showHistoryColumns and refresh stop early when accountRows_ is null.
    if (group.kind == TeacherGroup::Kind::lesson && group.hasLoginCode) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
        auto* heading = new QLabel(text("GROUP_PAGE.TABLE.ANONYMOUS"), this);
        heading->setObjectName("accountsHeading");
        heading->setFont(headlineFont(heading->font()));
        heading->setContentsMargins(20, 8, 20, 8);
        layout->addWidget(heading);
        accountRows_ = new QStandardItemModel(0, 2, this);
        accounts_ = rowsTable(this, accountRows_);
        accounts_->setObjectName("accounts");
        FittedColumns::install(*accounts_, {{80, 160}, {100, 200}, {90, 90, false}});
        connect(accounts_, &QTableView::clicked, this, [this](const QModelIndex& index) {
            if (index.column() != 2 || !historyShown()) return;
            // Accounts are found by position, which works because refresh appends them in the
            // model's own order. The pupils table shows a sorted copy, so there a row number would
            // pick the wrong pupil and identifiers are used instead. The bound below covers a row
            // beyond the end of the model's list.
            const auto row = static_cast<std::size_t>(index.row());
            if (row < model_.accounts().size()) openAccountHistory(model_.accounts()[row]);
        });
        accounts_->setFixedHeight(180);
        layout->addWidget(accounts_);
        auto* accountsOverlay = new TableOverlay(*accounts_);
        accountsEmpty_ = new QLabel(text("GROUP_PAGE.TABLE.ACCOUNTS_EMPTY"), accountsOverlay);
        accountsEmpty_->setAlignment(Qt::AlignCenter);
        accountsEmpty_->setForegroundRole(QPalette::PlaceholderText);
        accountsOverlay->centre(accountsEmpty_);
    }

    // Comes before the first refresh, which looks at the column count to decide whether a row gets
    // a history cell.
    showHistoryColumns();
    connect(&model_, &GroupDetailModel::changed, this, &StudentsTab::refresh);
    // A reload of the groups may grant or withdraw the right to see histories while this group stays shown.
    if (auto* groups = model_.groups())
        connect(groups, &GroupsModel::changed, this, [this] {
            // Compares what the table shows with what is allowed now, so a change of the groups
            // that leaves the right as it was does not rebuild the rows.
            if ((studentRows_->columnCount() > historyColumn) == historyShown()) return;
            showHistoryColumns();
            refresh();
        });
    refresh();
}

// Sets the columns and their titles but no cells. When the count changes after rows exist, refresh
// has to follow to fill the history cells.
void StudentsTab::showHistoryColumns()
{
    const bool shown = historyShown();
    studentRows_->setColumnCount(shown ? historyColumn + 1 : historyColumn);
    QStringList studentHeaders{text("GROUP_PAGE.TABLE.FIRST_NAME"), text("GROUP_PAGE.TABLE.LAST_NAME"),
                               text("GROUP_PAGE.TABLE.EMAIL")};
    // The title is added just when the column exists, because setHorizontalHeaderLabels widens the
    // model to fit a longer list of labels.
    if (shown) studentHeaders << text("GROUP_PAGE.TABLE.HISTORY");
    studentRows_->setHorizontalHeaderLabels(studentHeaders);
    if (!accountRows_) return;
    accountRows_->setColumnCount(shown ? 3 : 2);
    QStringList accountHeaders{text("GROUP_PAGE.TABLE.NAME"), text("GROUP_PAGE.TABLE.EMAIL")};
    if (shown) accountHeaders << text("GROUP_PAGE.TABLE.HISTORY");
    accountRows_->setHorizontalHeaderLabels(accountHeaders);
}

QString StudentsTab::text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const
{
    return QString::fromStdString(l10n_.text(key, parameters));
}

bool StudentsTab::historyShown() const
{
    // Without a groups model the answer is no, so histories stay hidden.
    return model_.groups() && model_.groups()->canViewHistory();
}

// Returns a pointer into the model's own list, or null for an unknown identifier. It is good until
// that list changes; code that runs later needs a copy.
const StudentRow* StudentsTab::student(const std::string& id) const
{
    const auto found = std::ranges::find(model_.students(), id, &StudentRow::id);
    return found == model_.students().end() ? nullptr : &*found;
}

// The set is ordered by identifier and not by row, so its first element need not be the topmost
// selected pupil.
std::set<std::string> StudentsTab::selection() const
{
    std::set<std::string> ids;
    for (const auto& row : students_->selectionModel()->selectedRows(0))
        ids.insert(row.data(Qt::UserRole).toString().toStdString());
    return ids;
}

void StudentsTab::showSortIndicator()
{
    const auto& sort = model_.studentSort();
    // With no sort in force the indicator is left as it is.
    if (sort.empty()) return;
    // Only the leading sort field is shown: an order that starts with email, descending, gives
    // column 2 with a descending indicator.
    const auto column = std::ranges::find(sortableFields, sort.front().field) - sortableFields.begin();
    // setSortIndicator emits sortIndicatorChanged, which would lead to chooseSort and write the
    // order back into the model on every refresh.
    const QSignalBlocker quiet(students_->horizontalHeader());
    students_->horizontalHeader()->setSortIndicator(static_cast<int>(column),
                                                    sort.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void StudentsTab::chooseSort(int section, Qt::SortOrder order)
{
    if (section < 0 || section >= static_cast<int>(sortableFields.size())) {
        // The history column orders nothing: the indicator goes back to the order in force.
        showSortIndicator();
        return;
    }
    // Replaces the whole order by this one column; section 1 ascending becomes last name,
    // ascending.
    model_.setStudentSort({{sortableFields[static_cast<std::size_t>(section)], order == Qt::AscendingOrder, true}});
}

void StudentsTab::openHistory(const StudentRow& row)
{
    // The pupil is passed without an account, so a StudentHistorySheet given this target looks the
    // account up from the pupil first.
    if (history_) history_({row.id, row.fullName(), row, std::nullopt});
}

void StudentsTab::openAccountHistory(const AnonymousAccount& account)
{
    // Here the account's identifier is known and there is no pupil, so the sheet can ask for the
    // chats directly.
    if (history_) history_({account.id, account.displayName, std::nullopt, account.id});
}

void StudentsTab::copyEmail(const StudentRow& row)
{
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(QString::fromStdString(row.email));
}

// Adds actions for exactly one known pupil and leaves the menu empty otherwise, which the caller
// takes as a sign not to open it.
void StudentsTab::rowMenu(QMenu& menu, const std::set<std::string>& ids)
{
    if (ids.size() != 1) return;
    const auto* pupil = student(*ids.begin());
    if (!pupil) return;
    // The action keeps its own copy of the pupil: `pupil` points into the model's list, which can
    // change while the menu is open.
    if (pupil->hasAccount && historyShown())
        menu.addAction(text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", pupil->firstName}}), this,
                       [this, row = *pupil] { openHistory(row); });
    if (!pupil->email.empty())
        menu.addAction(text("NATIVE.GROUPS.COPY_EMAIL"), this, [this, row = *pupil] { copyEmail(row); });
}

void StudentsTab::primaryAction(const std::set<std::string>& ids)
{
    if (ids.empty()) return;
    // With several pupils selected, the one with the lowest identifier is used.
    const auto* pupil = student(*ids.begin());
    if (pupil && pupil->hasAccount && historyShown()) openHistory(*pupil);
}

void StudentsTab::refresh()
{
    showSortIndicator();
    // The rows are made anew from the model; the pupils chosen stay chosen while they are listed.
    QSet<QString> chosen;
    // Has to be read before the rows are removed, because removing them also drops their
    // selection.
    for (const auto& id : selection())
        chosen.insert(QString::fromStdString(id));
    studentRows_->setRowCount(0);
    for (const auto& student : sortedStudents(model_.students(), model_.studentSort())) {
        QList<QStandardItem*> cells{new QStandardItem(QString::fromStdString(student.firstName)),
                                    new QStandardItem(QString::fromStdString(student.lastName)),
                                    new QStandardItem(QString::fromStdString(student.email))};
        // The identifier that selection, the click handlers and the reselection below read back.
        cells.front()->setData(QString::fromStdString(student.id), Qt::UserRole);
        // Goes by the columns present and not by historyShown: appendRow widens the model when it
        // gets more cells than columns, which would bring up a history column without its title.
        if (studentRows_->columnCount() > historyColumn) {
            auto* cell =
                new QStandardItem(symbolIcon(student.hasAccount ? "clock.arrow.circlepath" : "xmark"), QString());
            const auto tip = text(student.hasAccount ? "GROUP_PAGE.TABLE.VIEW_HISTORY" : "GROUP_PAGE.TABLE.NO_ACCOUNT",
                                  {{"name", student.firstName}});
            cell->setToolTip(tip);
            // The cell shows an icon and no text, so the tip doubles as what a screen reader says.
            cell->setData(tip, Qt::AccessibleTextRole);
            if (!student.hasAccount) cell->setEnabled(false);
            cells << cell;
        }
        studentRows_->appendRow(cells);
    }
    if (!chosen.isEmpty()) {
        // Gathers all rows first, so the selection is restored in one step. Pupils who are no
        // longer listed find no row and drop out.
        QItemSelection again;
        for (int row = 0; row < studentRows_->rowCount(); ++row)
            if (chosen.contains(studentRows_->index(row, 0).data(Qt::UserRole).toString()))
                again.select(studentRows_->index(row, 0), studentRows_->index(row, studentRows_->columnCount() - 1));
        students_->selectionModel()->select(again, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The overlay depends on an empty list: a reload while pupils are listed shows neither text
    // nor progress. An empty list shows the loading text with the bar, or the empty text alone.
    const bool none = model_.students().empty();
    empty_->setVisible(none);
    empty_->setText(model_.loading() ? text("GROUP_PAGE.TABLE.LOADING") : text("GROUP_PAGE.TABLE.EMPTY"));
    emptyBusy_->setVisible(none && model_.loading());
    if (!accountRows_) return;
    accountRows_->setRowCount(0);
    // Keep the model's order here, since the click handler uses the row number as an index into
    // accounts().
    for (const auto& account : model_.accounts()) {
        QList<QStandardItem*> cells{new QStandardItem(QString::fromStdString(account.displayName)),
                                    new QStandardItem(account.email.empty() ? text("GROUP_PAGE.TABLE.ANONYMOUS")
                                                                            : QString::fromStdString(account.email))};
        // As with the pupils, the column count decides, so the cells match the titles set by
        // showHistoryColumns.
        if (accountRows_->columnCount() == 3) {
            auto* cell = new QStandardItem(symbolIcon("clock.arrow.circlepath"), QString());
            cell->setToolTip(text("GROUP_PAGE.TABLE.VIEW_HISTORY", {{"name", account.displayName}}));
            cells << cell;
        }
        accountRows_->appendRow(cells);
    }
    accountsEmpty_->setVisible(model_.accounts().empty());
}

} // namespace Korvane

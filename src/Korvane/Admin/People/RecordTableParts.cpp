// What the console's record tables share: the toolbar, the table's setup, its row menu and rows made as they show.

#include "Korvane/Admin/People/RecordTableParts.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Records/RowSelection.h"
#include "Korvane/Admin/Shell/CompactToolbar.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"
#include "Korvane/Widgets/SymbolIcon.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace Korvane::Admin {

namespace {

// Builds a record table's toolbar and drives the table from a list of record ids instead of from
// its items. RecordRows, a child object of the table, holds the ids, a made flag per row and the
// fill callback; reset replaces all three, and scrolling, resizing or showing the table then fills
// rows on demand. The menu, Delete and double click handlers turn rows into ids through that same
// holder, so they find nothing until the table has gone through RecordRows::of and reset.
QPushButton* toolbarButton(std::string_view symbol, const QString& text, const QString& name, QWidget& owner)
{
    auto* button = new QPushButton(symbolIcon(symbol, owner.style()), text, &owner);
    button->setObjectName(name);
    button->setToolTip(text);
    return button;
}

// Shows the menu where asked; it deletes itself once closed.
void popUp(QMenu* menu, QPoint global)
{
    // A menu for no ids has no items: nothing opens.
    if (menu->isEmpty()) return menu->deleteLater();
    // popup returns at once, so the menu has to outlive this call; the empty one above never opens
    // or closes and is deleted directly.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
}

} // namespace

RecordToolbar addRecordToolbar(QVBoxLayout& layout, QWidget& owner, const QString& prefix, const QString& addText,
                               const QString& actionsText, const L10n& l10n, const std::function<std::vector<QWidget*>()>& filter)
{
    RecordToolbar bar;
    auto* row = new CompactToolbar(&owner);
    auto* toolbar = new QHBoxLayout(row);
    toolbar->setContentsMargins(0, 0, 0, 0);
    bar.search = new QLineEdit(row);
    bar.search->setObjectName(prefix + QStringLiteral("Search"));
    bar.search->setPlaceholderText(qt(l10n.text("COMMON.SEARCH")));
    bar.search->setClearButtonEnabled(true);
    toolbar->addWidget(bar.search, 1);
    std::vector<QAbstractButton*> compactable;
    if (filter)
        for (auto* widget : filter()) {
            toolbar->addWidget(widget);
            // Widgets that are not buttons, such as a label, are laid out but not handed to track,
            // as they have no symbol to shrink to.
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) compactable.push_back(button);
        }
    bar.add = toolbarButton("plus", addText, prefix + QStringLiteral("Add"), *row);
    bar.add->setToolTip(addText);
    bar.import = toolbarButton("square.and.arrow.down", qt(l10n.text("UPLOADS.TITLE_UPLOAD")), prefix + QStringLiteral("Import"), *row);
    bar.actions = toolbarButton("ellipsis.circle", actionsText, prefix + QStringLiteral("Actions"), *row);
    bar.refresh = toolbarButton("arrow.clockwise", qt(l10n.text("COMMON.REFRESH")), prefix + QStringLiteral("Refresh"), *row);
    for (auto* button : {bar.add, bar.import, bar.actions, bar.refresh}) toolbar->addWidget(button);
    compactable.insert(compactable.end(), {bar.add, bar.import, bar.actions, bar.refresh});
    row->track(bar.search, compactable);
    layout.addWidget(row);
    return bar;
}

void setUpRecordTable(QTableWidget& table, const QStringList& titles)
{
    // Set before the labels, because setHorizontalHeaderLabels only labels columns that exist.
    table.setColumnCount(static_cast<int>(titles.size()));
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.verticalHeader()->hide();
    table.setContextMenuPolicy(Qt::CustomContextMenu);
    table.setHorizontalHeaderLabels(titles);
    auto* header = table.horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Only the arrow and the clicks are switched on here. Qt's own sorting would move the items
    // while the ids in RecordRows kept the old order, so rows would answer with the wrong record.
    header->setSortIndicatorShown(true);
    header->setSectionsClickable(true);
}

void connectRecordTable(QTableWidget& table, QPushButton& actions, QWidget& owner, RecordTableActions handlers)
{
    auto* view = &table;
    auto* button = &actions;
    // Both signals that open a menu need handlers.menu, so it is copied; open and remove have one
    // user each and are moved.
    QObject::connect(button, &QPushButton::clicked, &owner, [view, button, menu = handlers.menu] {
        popUp(menu(selectedRecordIDs(*view)), button->mapToGlobal(QPoint(0, button->height())));
    });
    QObject::connect(view, &QTableWidget::customContextMenuRequested, &owner, [view, menu = handlers.menu](const QPoint& point) {
        // The rows under the pointer: the selection when the row is part of it, else that row alone;
        // no row under the pointer, no menu.
        const auto* id = rowRecordID(*view, view->rowAt(point.y()));
        // rowAt gives -1 below the last row, for which the id is null.
        if (!id) return;
        auto ids = selectedRecordIDs(*view);
        // With a and b selected, a right click on b acts on both, one on c on c alone.
        if (!ids.contains(*id)) ids = {*id};
        popUp(menu(ids), view->viewport()->mapToGlobal(point));
    });
    QObject::connect(view, &QTableWidget::itemSelectionChanged, &owner,
                     [view, button] { button->setEnabled(!selectedRecordIDs(*view).empty()); });
    QObject::connect(view, &QTableWidget::cellDoubleClicked, &owner, [view, open = std::move(handlers.open)](int row, int) {
        if (const auto* id = rowRecordID(*view, row)) open(*id);
    });
    auto* deleteKey = new QShortcut(QKeySequence::Delete, view);
    QObject::connect(deleteKey, &QShortcut::activated, &owner, [view, remove = std::move(handlers.remove)] {
        // remove is not called with an empty set.
        if (const auto ids = selectedRecordIDs(*view); !ids.empty()) remove(ids);
    });
}

// The table as parent lets rowsOf find this object among its children and has Qt delete it with
// the table.
RecordRows::RecordRows(QTableWidget& table) : QObject(&table), table_(table)
{
    connect(table.verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordRows::fillInView);
    table.viewport()->installEventFilter(this);
}

namespace {

// The holder among the table's children; findChild cannot tell it apart, as it has no meta-object of its own.
RecordRows* rowsOf(const QTableWidget& table)
{
    for (auto* child : table.children())
        if (auto* rows = dynamic_cast<RecordRows*>(child)) return rows;
    return nullptr;
}

} // namespace

// One holder per table: a second one would split the ids from the rows being filled. The table
// owns the result, so callers must not delete it.
RecordRows& RecordRows::of(QTableWidget& table)
{
    if (auto* rows = rowsOf(table)) return *rows;
    return *new RecordRows(table);
}

// The ids, flags and callback are replaced before the table is touched: changing the row count can
// move the scroll bar, which calls fillInView while this is still running.
void RecordRows::reset(std::vector<std::string> ids, std::function<void(int row)> fill, const std::set<std::string>& kept)
{
    ids_ = std::move(ids);
    made_.assign(ids_.size(), false);
    fill_ = std::move(fill);
    // Drops the old cells and keeps the headers; otherwise rows not yet filled would go on showing
    // the previous records.
    table_.clearContents();
    table_.setRowCount(static_cast<int>(ids_.size()));
    // 200 rows are made at once, 201 go by what is in view. No rows give the range 0 to -1, which
    // fills nothing.
    if (ids_.size() <= eagerRows) fillRange(0, static_cast<int>(ids_.size()) - 1);
    else fillInView();
    // A reload keeps every selected record that is still there, in one selection change.
    if (!kept.empty())
        selectRowsWhere(*table_.selectionModel(), [&](int row) { return kept.contains(ids_[static_cast<std::size_t>(row)]); });
}

// The pointer leads into ids_ and is invalid after the next reset, so copy an id that must last
// longer.
const std::string* RecordRows::id(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < ids_.size() ? &ids_[static_cast<std::size_t>(row)] : nullptr;
}

void RecordRows::fillInView()
{
    if (ids_.empty()) return;
    // Before the table is laid out its viewport is a few pixels high: the first screenful is made,
    // and the rest once the viewport has its size.
    constexpr int beyond = 8;
    constexpr int screenful = 40;
    const int top = std::max(0, table_.rowAt(0));
    const int bottom = table_.rowAt(std::max(0, table_.viewport()->height() - 1));
    // rowAt gives -1 when the rows end above the viewport's foot; the last row is then in view.
    const int last = bottom < 0 ? static_cast<int>(ids_.size()) - 1 : bottom;
    // With 1,000 rows, top 500 and bottom 530, the end is max(530, 540) + 8, so rows 492 to 548
    // are made.
    fillRange(std::max(0, top - beyond), std::min(static_cast<int>(ids_.size()) - 1, std::max(last, top + screenful) + beyond));
}

void RecordRows::fillRange(int first, int last)
{
    if (!fill_) return;
    for (int row = first; row <= last; ++row) {
        if (made_[static_cast<std::size_t>(row)]) continue;
        // Marked before the callback runs, so a fill that sets off another fillInView does not
        // make the row twice.
        made_[static_cast<std::size_t>(row)] = true;
        fill_(row);
    }
}

bool RecordRows::eventFilter(QObject* watched, QEvent* event)
{
    // The event first: the viewport still reports while the table is being destroyed, when asking it is undefined.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == table_.viewport()) fillInView();
    return QObject::eventFilter(watched, event);
}

const std::string* rowRecordID(const QTableWidget& table, int row)
{
    const auto* rows = rowsOf(table);
    return rows ? rows->id(row) : nullptr;
}

std::set<std::string> selectedRecordIDs(const QTableWidget& table)
{
    std::set<std::string> ids;
    // Ranges come from the selection model, so selected rows without items count too. The set
    // returns ids in their own order, not the table's.
    for (const auto& range : table.selectedRanges())
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            if (const auto* id = rowRecordID(table, row)) ids.insert(*id);
    return ids;
}

QString shortDayText(AdminDate date)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    // The day is the one in the machine's time zone: 23:30 UTC on 3 March shows as 4 March one
    // hour to the east.
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(seconds).date(), QStringLiteral("d MMM yyyy"));
}

} // namespace Korvane::Admin

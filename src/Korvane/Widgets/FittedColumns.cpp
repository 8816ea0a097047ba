// How a table's columns are given their widths from their rooms and their texts.

#include "Korvane/Widgets/FittedColumns.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <numeric>

namespace Korvane {

namespace {

// Hands out up to `extra` points over the columns, each at most up to its `limit`, evenly: a column
// that lacks little is made whole first, so as many columns as can be show all they hold; returns
// what is left.
int shareOut(std::vector<int>& widths, const std::vector<int>& limits, int extra)
{
    while (extra > 0) {
        int lacking = 0;
        for (std::size_t i = 0; i < widths.size(); ++i)
            if (widths[i] < limits[i]) ++lacking;
        if (lacking == 0) break;
        const int share = std::max(1, extra / lacking);
        for (std::size_t i = 0; i < widths.size() && extra > 0; ++i) {
            const int given = std::min({share, limits[i] - widths[i], extra});
            if (given <= 0) continue;
            widths[i] += given;
            extra -= given;
        }
    }
    return extra;
}

// The column title's text beside the header's margins and, where the header shows it, the sort mark.
int titleNeed(const QHeaderView& header, int column)
{
    QStyleOptionHeader option;
    option.initFrom(&header);
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, &option, &header);
    const int mark = header.isSortIndicatorShown() ? header.style()->pixelMetric(QStyle::PM_HeaderMarkSize, &option, &header) + margin : 0;
    const auto title = header.model() ? header.model()->headerData(column, Qt::Horizontal).toString() : QString();
    return header.fontMetrics().horizontalAdvance(title) + 2 * margin + mark + 2;
}

// The widest of the first rows' cells (a cell widget's own width where one stands in the cell).
int cellsNeed(const QTableView& table, int column)
{
    constexpr int measuredRows = 200;
    int need = 0;
    const auto* model = table.model();
    for (int row = 0; row < std::min(model->rowCount(), measuredRows); ++row) {
        const auto index = model->index(row, column);
        const auto* widget = table.indexWidget(index);
        need = std::max(need, widget ? widget->sizeHint().width() : table.sizeHintForIndex(index).width() + 2);
    }
    return need;
}

} // namespace

std::vector<int> FittedColumns::widths(const std::vector<ColumnRoom>& rooms, const std::vector<int>& needs, int available)
{
    const std::size_t count = rooms.size();
    std::vector<int> widths(count), wanted(count), ideal(count);
    for (std::size_t i = 0; i < count; ++i) {
        widths[i] = rooms[i].minimum;
        const int most =
            rooms[i].maximum > 0 ? std::max(rooms[i].maximum, rooms[i].minimum) : std::numeric_limits<int>::max();
        wanted[i] = rooms[i].flexible ? std::min(most, std::max(rooms[i].minimum, i < needs.size() ? needs[i] : 0))
                                      : rooms[i].minimum;
        ideal[i] = rooms[i].flexible ? std::min(most, std::max(wanted[i], rooms[i].ideal)) : rooms[i].minimum;
    }
    int extra = available - std::accumulate(widths.begin(), widths.end(), 0);
    if (extra <= 0) return widths;
    // First what the texts need, then the ideal widths, then the rest over every column.
    extra = shareOut(widths, wanted, extra);
    extra = shareOut(widths, ideal, extra);
    std::vector<std::size_t> flexible;
    int total = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (rooms[i].flexible) {
            flexible.push_back(i);
            total += widths[i];
        }
    int given = 0;
    for (std::size_t n = 0; extra > 0 && n < flexible.size(); ++n) {
        const auto i = flexible[n];
        int share = n + 1 == flexible.size()
                        ? extra - given
                        : static_cast<int>(static_cast<long>(extra) * widths[i] / std::max(1, total));
        if (rooms[i].maximum > 0) share = std::min(share, std::max(0, rooms[i].maximum - widths[i]));
        widths[i] += share;
        given += share;
    }
    // What a column at its maximum leaves over goes to the last column without one.
    for (auto n = flexible.rbegin(); given < extra && n != flexible.rend(); ++n)
        if (rooms[*n].maximum == 0) {
            widths[*n] += extra - given;
            given = extra;
        }
    return widths;
}

FittedColumns& FittedColumns::install(QTableView& table, std::vector<ColumnRoom> rooms)
{
    return *new FittedColumns(table, std::move(rooms));
}

FittedColumns::FittedColumns(QTableView& table, std::vector<ColumnRoom> rooms) : QObject(&table), table_(table), rooms_(std::move(rooms))
{
    table.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table.viewport()->installEventFilter(this);
    // A dragged column keeps its width, but only within its room: never below its minimum, never past its maximum.
    connect(table.horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (fitting_) return;
        dragged_ = true;
        if (column < 0 || static_cast<std::size_t>(column) >= rooms_.size()) return;
        const auto& room = rooms_[static_cast<std::size_t>(column)];
        const int bounded = std::max(room.minimum, room.maximum > 0 ? std::min(size, room.maximum) : size);
        if (bounded == size) return;
        fitting_ = true;
        table_.horizontalHeader()->resizeSection(column, bounded);
        fitting_ = false;
    });
    connect(table.horizontalHeader(), &QHeaderView::sectionCountChanged, this, &FittedColumns::fitSoon);
    // New or changed rows may need more room; the table's model stays the one it has now.
    if (auto* model = table.model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &FittedColumns::fitSoon);
        connect(model, &QAbstractItemModel::rowsInserted, this, &FittedColumns::fitSoon);
        connect(model, &QAbstractItemModel::dataChanged, this, &FittedColumns::fitSoon);
    }
    fitSoon();
}

void FittedColumns::fitSoon()
{
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        fit();
    });
}

void FittedColumns::fit()
{
    if (dragged_ || !table_.model()) return;
    auto* header = table_.horizontalHeader();
    const int columns = table_.model()->columnCount();
    std::vector<ColumnRoom> rooms;
    std::vector<int> needs;
    std::vector<int> shown;
    for (int column = 0; column < columns; ++column) {
        if (header->isSectionHidden(column)) continue;
        shown.push_back(column);
        rooms.push_back(static_cast<std::size_t>(column) < rooms_.size() ? rooms_[static_cast<std::size_t>(column)] : ColumnRoom{});
        needs.push_back(std::max(titleNeed(*header, column), cellsNeed(table_, column)));
    }
    const auto fitted = widths(rooms, needs, table_.viewport()->width());
    fitting_ = true;
    for (std::size_t i = 0; i < shown.size(); ++i) header->resizeSection(shown[i], fitted[i]);
    fitting_ = false;
}

bool FittedColumns::eventFilter(QObject* watched, QEvent* event)
{
    // The event first: the viewport still reports while the table is being destroyed, when asking it is undefined.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) && watched == table_.viewport()) fitSoon();
    return QObject::eventFilter(watched, event);
}

} // namespace Korvane

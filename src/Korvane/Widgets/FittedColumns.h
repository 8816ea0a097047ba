// The rule that keeps a table's columns within its width, each between its minimum and ideal room.

#pragma once

#include <QObject>

#include <vector>

class QHeaderView;
class QTableView;

namespace Korvane {

// A column's room in points: it never gets less than `minimum`, and `ideal` is what it asks for
// when its texts need no more; a column that is not flexible keeps its minimum whatever its texts.
// A column with a `maximum` (0: none) never grows past it, however long its texts or wide the table.
struct ColumnRoom {
    int minimum = 40;
    int ideal = 80;
    bool flexible = true;
    int maximum = 0;
};

// Keeps a table's columns within its width, as a table with minimum and ideal widths does: each
// column gets what its title and its first rows' texts need (at least its minimum), then up to its
// ideal width, and the room left goes to the flexible columns. When the table is narrower than
// the texts need, the room is shared evenly from the minimums up, so the columns that need little
// show it whole and only the widest give up some, never below their minimum. Once a person drags a
// column, the widths are theirs, each still between its column's minimum and maximum.
class FittedColumns : public QObject {
public:
    // Fits `table`'s columns from now on, again whenever its viewport or its model's rows change;
    // `rooms` in column order (a column without one keeps the default room).
    static FittedColumns& install(QTableView& table, std::vector<ColumnRoom> rooms);

    // The widths for `available` points given each column's room and need (pure, for the table
    // and its tests).
    static std::vector<int> widths(const std::vector<ColumnRoom>& rooms, const std::vector<int>& needs, int available);

    // Fits the columns again now.
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FittedColumns(QTableView& table, std::vector<ColumnRoom> rooms);
    void fitSoon();

    QTableView& table_;
    std::vector<ColumnRoom> rooms_;
    bool fitting_ = false;
    bool dragged_ = false;
    bool queued_ = false;
};

} // namespace Korvane

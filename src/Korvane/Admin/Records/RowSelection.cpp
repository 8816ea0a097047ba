// Selecting a table's chosen rows in one change.

#include "Korvane/Admin/Records/RowSelection.h"

#include <QAbstractItemModel>

namespace Korvane::Admin {

// Joins neighbouring chosen rows into full-width ranges, then applies them all in one select call.
void selectRowsWhere(QItemSelectionModel& selection, const std::function<bool(int row)>& chosen, QItemSelectionModel::SelectionFlags how)
{
    const auto* model = selection.model();
    if (!model) return;
    const int rows = model->rowCount();
    const int lastColumn = model->columnCount() - 1;
    if (lastColumn < 0) return;
    QItemSelection marked;
    int start = -1;
    // The extra step past the last row closes a run still open: with rows 3 and 4 of 5 chosen,
    // step 5 adds 3-4.
    for (int row = 0; row <= rows; ++row) {
        const bool in = row < rows && chosen(row);
        if (in && start < 0) start = row;
        if (!in && start >= 0) {
            marked.append(QItemSelectionRange(model->index(start, 0), model->index(row - 1, lastColumn)));
            start = -1;
        }
    }
    // Under Clear an empty choice still goes through, or the old selection would stay.
    if (marked.isEmpty() && !(how & QItemSelectionModel::Clear)) return;
    selection.select(marked, how | QItemSelectionModel::Rows);
}

} // namespace Korvane::Admin

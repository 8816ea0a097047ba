// Selecting a table's chosen rows in one change.

#pragma once

#include <QItemSelectionModel>

#include <functional>

namespace Korvane::Admin {

// Selects the whole rows for which `chosen` holds in one change, neighbouring rows as one range: a
// table that re-marks its kept rows one select() at a time after each keystroke spends a signal and
// a range per row, which at tens of thousands of rows outweighs the search itself.
void selectRowsWhere(QItemSelectionModel& selection, const std::function<bool(int row)>& chosen,
                     QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Select);

} // namespace Korvane::Admin

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QWidget;

namespace Korvane::Admin {

class NativeAdminModel;

// The console's staff, pupils and groups tables work alike: a toolbar over a table of records whose
// first cell of a row (and every cell) holds the record's id, picked by whole rows, several at once.

// The toolbar's controls, each named `prefix` + Search, Add, Actions, Import or Refresh.
struct RecordToolbar {
    QLineEdit* search = nullptr;
    QPushButton* add = nullptr;
    QPushButton* actions = nullptr;
    QPushButton* import = nullptr;
    QPushButton* refresh = nullptr;
};

// Adds the toolbar to `layout`: the search field taking the room left, then the widget `filter` makes
// when there is one, add, import from a spreadsheet, actions and reload, made in that order so the Tab
// key goes through them as they stand. Too narrow for the search prompt beside the buttons' words,
// the buttons show their symbols alone (the tooltip keeps the words). The caller connects what they do.
RecordToolbar addRecordToolbar(QVBoxLayout& layout, QWidget& owner, const QString& prefix, const QString& addText,
                               const QString& actionsText, const L10n& l10n, const std::function<QWidget*()>& filter = {});

// Whole rows picked, several at a time, never edited in place, no row numbers, the columns as
// wide as the person drags them and the rows' menu on request.
void setUpRecordTable(QTableWidget& table, const QStringList& titles);

// What the table's rows do the same in both: the actions button and a right click open `menu` for
// the selection (a right click on a row outside it, for that row alone), the button is enabled only
// while rows are selected, Delete hands the selection to `remove`, a double click the row's id to `open`.
struct RecordTableActions {
    std::function<QMenu*(const std::set<std::string>& ids)> menu;
    std::function<void(const std::set<std::string>& ids)> remove;
    std::function<void(const std::string& id)> open;
};
void connectRecordTable(QTableWidget& table, QPushButton& actions, QWidget& owner, RecordTableActions handlers);

// The ids of the selected rows.
std::set<std::string> selectedRecordIDs(const QTableWidget& table);
// Selects the row again beside those already selected (selectRow would keep only the last).
void reselectRow(QTableWidget& table, int row);

// A day as the interface language writes it, the month abbreviated ("3 mrt 2026").
QString shortDayText(AdminDate date);

} // namespace Korvane::Admin

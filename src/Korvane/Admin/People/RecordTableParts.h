// What the console's record tables share: the toolbar, the table's setup, its row menu and rows made as they show.

#pragma once

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QEvent;
class QTableWidget;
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

// Adds the toolbar to `layout`: the search field taking the room left, then the widgets `filter` makes
// when there is one (a label button and its picker), add, import from a spreadsheet, actions and
// reload, made in that order so the Tab key goes through them as they stand. Too narrow for the
// search prompt beside the buttons' words, the buttons (the filter's too) show their symbols alone
// (the tooltip keeps the words). The caller connects what they do.
RecordToolbar addRecordToolbar(QVBoxLayout& layout, QWidget& owner, const QString& prefix, const QString& addText,
                               const QString& actionsText, const L10n& l10n,
                               const std::function<std::vector<QWidget*>()>& filter = {});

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

// A record table's rows, made as they come into view: a keystroke that keeps 50,000 rows would
// otherwise build 50,000 rows of items (and of the access column's widgets). A short table (up to
// `eagerRows`) is made whole at once. Every row's record id is kept here, made or not, so the
// selection, the menu and a double click never depend on a row's items.
class RecordRows : public QObject {
public:
    static constexpr std::size_t eagerRows = 200;

    // The table's rows, made on first use.
    static RecordRows& of(QTableWidget& table);

    // Replaces the table's rows with `ids`, in order; `fill(row)` makes one row's cells and is kept
    // for the rows that come into view later. The rows whose ids are in `kept` are selected again.
    void reset(std::vector<std::string> ids, std::function<void(int row)> fill, const std::set<std::string>& kept);
    // The record id of a row; nothing outside the rows.
    const std::string* id(int row) const;
    // Makes the rows in view (and a few beyond) that are not made yet.
    void fillInView();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit RecordRows(QTableWidget& table);
    void fillRange(int first, int last);

    QTableWidget& table_;
    std::vector<std::string> ids_;
    std::vector<bool> made_;
    std::function<void(int)> fill_;
};

// The record id of a row of a table whose rows `RecordRows` holds; nothing otherwise.
const std::string* rowRecordID(const QTableWidget& table, int row);
// The ids of the selected rows.
std::set<std::string> selectedRecordIDs(const QTableWidget& table);

// A day as the interface language writes it, the month abbreviated ("3 mrt 2026").
QString shortDayText(AdminDate date);

} // namespace Korvane::Admin

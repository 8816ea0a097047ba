// The console's groups table of the chosen school: its rows, search, sort and the group actions.

#pragma once

#include "Korvane/Admin/People/AdminGroupEditor.h"
#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane::Admin {

class AdminImportSheet;
class AdminMessageBar;

class AdminWorkspace;

// The console's groups of the chosen school: order, name, school year, pupils counted by the
// server one group after another, status and creation day; search, sort, the actions menu (edit,
// move, show, hide, delete), a new group and reload. Only the newest load is shown.
class AdminGroupsTable : public QWidget {
    Q_OBJECT

public:
    AdminGroupsTable(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void load();
    // A load on the main thread's next turn: after the editor saves, the import sheet closes or a refresh.
    void reload();
    bool loading() const { return loading_; }
    const std::vector<AdminGroupRow>& rows() const { return rows_; }
    std::vector<AdminGroupRow> visibleRows() const;
    QTableWidget* table() const { return table_; }
    AdminGroupEditor* editor() const { return editor_; }
    // The menu for these groups, as the rows' context menu and the toolbar's actions menu show it.
    QMenu* actionsMenu(const std::set<std::string>& ids, QWidget* parent);
    void edit(const AdminGroupRow& row);
    // The editor sheet for the group, numbered after the last group, reloading the table once saved.
    AdminGroupEditor* groupEditor(AdminGroup group);
    // The import sheet for groups, opened over the table; however it closes, the table reloads.
    AdminImportSheet* importSheet();
    // A double click: the editor of the group when exactly one loaded group is given.
    void openGroup(const std::set<std::string>& ids);
    // The Delete key: the confirmation for the whole selection; the pupils are checked when it is confirmed.
    void deleteSelection();
    void addGroup();
    void runAction(const std::string& action, const std::set<std::string>& ids, const std::string& value = {});
    void move(const AdminGroupRow& row, int offset);
    std::set<std::string> selection() const;

Q_SIGNALS:
    void loaded();

private:
    NativeAdminModel& model() const;
    // Positions into rows_ of the rows on screen.
    RowPositions visiblePositions() const;
    void setRows(std::vector<AdminGroupRow> rows);
    void fillTable();
    void updateMessages();
    void openEditor(AdminGroup group);
    void confirmDelete(const std::set<std::string>& ids);
    void guarded(std::vector<AdminManagedRecord> records, std::string action, std::string value, std::function<void()> then);

    AdminWorkspace& workspace_;
    L10n& l10n_;
    std::vector<AdminGroupRow> rows_;
    // Prepared with rows_, so that a keystroke copies no row.
    mutable GroupRowIndex index_;
    std::optional<std::string> failure_;
    bool loading_ = true;
    int generation_ = 0;
    GroupColumn sortColumn_ = GroupColumn::order;
    bool ascending_ = true;

    AdminMessageBar* message_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* actions_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* import_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<AdminGroupEditor> editor_;
};

} // namespace Korvane::Admin

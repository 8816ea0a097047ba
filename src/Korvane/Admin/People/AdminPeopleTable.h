// The console's table of staff or pupils of the chosen school: its rows, filters, menus and actions on chosen people.

#pragma once

#include "Korvane/Admin/People/AdminPeopleSheets.h"
#include "Korvane/Admin/People/AdminPersonEditors.h"
#include "Korvane/Admin/People/GroupRows.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QDate>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane::Admin {

class AdminMessageBar;
class AdminWorkspace;

// The console's staff ("medewerkers") or pupils ("leerlingen") of the chosen school, published and
// draft: the kind's columns, search, the pupils' group filter, sort by a column, reload. Only the
// newest load is shown; a reload keeps the selection of the people still there.
class AdminPeopleTable : public QWidget {
    Q_OBJECT

public:
    // Compared and hashed as any enumeration.
    using Kind = PersonKind;
    // The employees awaiting the school-assignment question, and the school they would join.
    struct PendingAssign {
        std::set<std::string> ids;
        std::string school;
        friend bool operator==(const PendingAssign&, const PendingAssign&) = default;
    };

    AdminPeopleTable(AdminWorkspace& workspace, Kind kind, L10n& l10n, QWidget* parent = nullptr);

    void load();
    // Runs `load` on a later turn of the event loop, without waiting for it.
    void refresh();
    Kind kind() const { return kind_; }
    bool loading() const { return loading_; }
    const std::vector<AdminPersonRow>& rows() const { return rows_; }
    const std::vector<AdminGroup>& groups() const { return groups_; }
    std::vector<AdminPersonRow> visibleRows() const;
    QTableWidget* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* groupFilter() const { return groupFilter_; }
    // The id of the group the pupils are narrowed to; empty for all groups.
    const std::string& groupFilterID() const { return groupFilterID_; }
    QPushButton* groupFilterLabel() const { return groupFilterLabel_; }
    std::set<std::string> selection() const;
    // The full names of the loaded people among the ids, in load order, joined by ", ".
    std::string names(const std::set<std::string>& ids) const { return personNames(rows_, ids); }
    // The sort keys of the shown columns, in order; none for a column that does not sort.
    std::vector<std::optional<PersonSortKey>> columnKeys() const;
    // The menu for these people, as the rows' context menu and the toolbar's actions menu show it.
    QMenu* actionsMenu(const std::set<std::string>& ids, QWidget* parent);
    // Hands the loaded records among the ids to the model's bulk action, then reloads.
    void runAction(const std::string& action, const std::set<std::string>& ids, const std::string& value = {},
                   const std::vector<std::string>& departments = {});

    // The table's state that presents its editors, sheets and questions: each is set by the action
    // that asks for it, shows its editor, sheet or question while set, and is cleared when that closes.
    const std::optional<AdminEmployee>& editingEmployee() const { return editingEmployee_; }
    const std::optional<AdminStudent>& editingStudent() const { return editingStudent_; }
    const std::optional<std::set<std::string>>& pendingDelete() const { return pendingDelete_; }
    const std::optional<std::set<std::string>>& pendingWelcome() const { return pendingWelcome_; }
    const std::optional<PendingAssign>& pendingAssign() const { return pendingAssign_; }
    const std::optional<std::set<std::string>>& expiryFor() const { return expiryFor_; }
    const std::optional<std::set<std::string>>& departmentsFor() const { return departmentsFor_; }
    const std::optional<AdminPersonRow>& history() const { return history_; }
    bool importing() const { return importing_; }

    // The sheets and the questions the menu opens for these people.
    void askExpiry(const std::set<std::string>& ids);
    // The expiry sheet's answer for the people it was opened for (`expiryFor`).
    void applyExpiry(QDate day);
    void askDepartments(const std::set<std::string>& ids);
    // The departments sheet's answer for the people it was opened for (`departmentsFor`).
    void applyDepartments(const std::vector<std::string>& names);
    void confirmSchoolAssignment(const std::set<std::string>& ids, const std::string& schoolID);
    void confirmWelcomeMail(const std::set<std::string>& ids);
    AdminExpirySheet* expirySheet() const { return expirySheet_; }
    void showWelcomeHistory(const std::string& id);
    AdminWelcomeHistory* welcomeHistory() const { return historySheet_; }
    AdminDepartmentsSheet* departmentsSheet() const { return departmentsSheet_; }
    // The chosen school's departments, loaded with the staff.
    const std::vector<std::string>& departments() const { return departments_; }
    void deleteSelection(const std::set<std::string>& ids);
    // The kind's editor for the row, or for a new person of the chosen school.
    void openPerson(const std::string& id);
    void addPerson();
    AdminEmployeeEditor* employeeEditor() const { return employeeEditor_; }
    AdminStudentEditor* studentEditor() const { return studentEditor_; }

Q_SIGNALS:
    void loaded();

private:
    NativeAdminModel& model() const;
    std::string collection() const { return kind_ == Kind::employees ? "medewerkers" : "leerlingen"; }
    // Positions into rows_ of the rows on screen.
    RowPositions visiblePositions() const;
    void toolbarContent(QVBoxLayout& layout);
    void fillTable();
    void fillGroupFilter();
    // The editor, the import sheet and the questions for the state that is set.
    void presentEditor();
    void presentImport();
    void presentDeleteQuestion();
    void presentWelcomeQuestion();
    void presentAssignQuestion();
    void updateMessages();

    AdminWorkspace& workspace_;
    Kind kind_;
    L10n& l10n_;
    std::vector<AdminPersonRow> rows_;
    // Prepared with rows_, so that a keystroke copies no row.
    mutable PersonRowIndex index_;
    std::vector<AdminGroup> groups_;
    std::optional<std::string> failure_;
    bool loading_ = true;
    int generation_ = 0;
    std::vector<PersonSort> sortOrder_{{PersonSortKey::lastName, true}};

    AdminMessageBar* message_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* groupFilter_ = nullptr;
    // Kept apart from the picker: a filter on a group that is gone stays, with no choice shown.
    std::string groupFilterID_;
    QPushButton* groupFilterLabel_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* actions_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* import_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* empty_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* noSchool_ = nullptr;
    std::optional<AdminEmployee> editingEmployee_;
    std::optional<AdminStudent> editingStudent_;
    std::optional<std::set<std::string>> pendingDelete_;
    std::optional<std::set<std::string>> pendingWelcome_;
    std::optional<PendingAssign> pendingAssign_;
    std::optional<std::set<std::string>> expiryFor_;
    std::optional<std::set<std::string>> departmentsFor_;
    std::optional<AdminPersonRow> history_;
    bool importing_ = false;
    QPointer<AdminEmployeeEditor> employeeEditor_;
    QPointer<AdminStudentEditor> studentEditor_;
    QPointer<AdminExpirySheet> expirySheet_;
    QPointer<AdminWelcomeHistory> historySheet_;
    QPointer<AdminDepartmentsSheet> departmentsSheet_;
    std::vector<std::string> departments_;
};

} // namespace Korvane::Admin

// The console's staff and pupil table, with its sheets: the two person editors, access expiry, departments, welcome
// mails.

#pragma once

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/People/PersonStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QDate>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QProgressBar;
class QPushButton;

namespace Korvane::Admin {

class AdminMessageBar;

class AdminAccounts;
class AdminWorkspace;

// The sheet that adds an employee to the chosen school or edits one: names, e-mail, job title,
// teacher, main branch, account type. Save only while valid; a failed save keeps the sheet and its values.
class AdminEmployeeEditor : public QDialog {
    Q_OBJECT

public:
    AdminEmployeeEditor(NativeAdminModel& model, AdminEmployee employee, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* field(std::string_view name) const;
    QPushButton* saveButton() const { return save_; }
    // Only for a stored employee.
    QPushButton* welcomeMailButton() const { return welcome_; }
    AdminEmployee current() const;
    void save();

Q_SIGNALS:
    void saved();

private:
    void updateState();

    QPointer<NativeAdminModel> model_;
    AdminEmployee employee_;
    std::string notice_;
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
    QCheckBox* teacher_ = nullptr;
    QComboBox* branch_ = nullptr;
    QComboBox* accountType_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* welcome_ = nullptr;
};

// The sheet that asks for the day people's access ends: four quick choices (1, 2, 3 or 6 months from
// now, added in the calendar so 31 January plus one month is the last day of February) and a date
// field from today on. Save hands the day back; the sheet writes nothing itself.
class AdminExpirySheet : public QDialog {
    Q_OBJECT

public:
    AdminExpirySheet(const std::string& names, L10n& l10n, QWidget* parent = nullptr, QDate today = QDate::currentDate());

    QDateEdit* dateField() const { return date_; }
    QPushButton* quickChoice(int months) const;
    QPushButton* saveButton() const { return save_; }

Q_SIGNALS:
    void chosen(QDate day);

private:
    QDate today_;
    QDateEdit* date_ = nullptr;
    std::vector<std::pair<int, QPushButton*>> quick_;
    QPushButton* save_ = nullptr;
};

// The sheet that asks which of the school's departments to add to employees: one switch per
// department. Save, only with one chosen, hands back the chosen names in the school's order.
class AdminDepartmentsSheet : public QDialog {
    Q_OBJECT

public:
    AdminDepartmentsSheet(std::vector<std::string> available, std::size_t count, L10n& l10n, QWidget* parent = nullptr);

    QCheckBox* departmentSwitch(std::string_view name) const;
    QPushButton* saveButton() const { return save_; }
    std::vector<std::string> chosenDepartments() const;

Q_SIGNALS:
    void chosen(std::vector<std::string> departments);

private:
    std::vector<std::pair<std::string, QCheckBox*>> switches_;
    QPushButton* save_ = nullptr;
};

// The welcome mails sent to one person: subject, then status, time and error. Loaded once when
// built; writes nothing.
class AdminWelcomeHistory : public QDialog {
    Q_OBJECT

public:
    AdminWelcomeHistory(NativeAdminModel& model, std::string collection, AdminPersonRow row, L10n& l10n, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    QListWidget* mailList() const { return list_; }

private:
    void show(AdminResult<std::vector<Record>> mails);

    L10n& l10n_;
    bool loading_ = true;
    QProgressBar* progress_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* empty_ = nullptr;
    QListWidget* list_ = nullptr;
};

// The sheet that adds a pupil to a group of the chosen school or edits one: pupil number (new pupils
// only), names, e-mail, group. Choosing another group for a stored pupil says which move Save makes;
// the backend moves the pupil after the names are saved. Save only while valid.
class AdminStudentEditor : public QDialog {
    Q_OBJECT

public:
    AdminStudentEditor(NativeAdminModel& model, AdminStudent student, const std::vector<AdminGroupRow>& groups, L10n& l10n,
                       QWidget* parent = nullptr);

    QLineEdit* field(std::string_view name) const;
    QComboBox* groupField() const { return group_; }
    QLabel* moveFooter() const { return footer_; }
    QPushButton* saveButton() const { return save_; }
    // Only for a stored pupil.
    QPushButton* welcomeMailButton() const { return welcome_; }
    AdminStudent current() const;
    void save();

Q_SIGNALS:
    void saved();

private:
    void updateState();

    QPointer<NativeAdminModel> model_;
    L10n& l10n_;
    AdminStudent student_;
    std::string originalGroupID_;
    std::vector<AdminGroupRow> groups_;
    std::string notice_;
    OrganisationSelection selection_;
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
    QComboBox* group_ = nullptr;
    QLabel* footer_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* welcome_ = nullptr;
};

// The console's staff ("medewerkers") or pupils ("leerlingen") of the chosen school, published and
// draft: the kind's columns, search, the pupils' group filter, sort by a column, reload. Only the
// newest load is shown; a reload keeps the selection of the people still there.
class AdminPeopleTable : public QWidget {
    Q_OBJECT

public:
    AdminPeopleTable(AdminWorkspace& workspace, PersonKind kind, L10n& l10n, QWidget* parent = nullptr);

    void load();
    PersonKind kind() const { return kind_; }
    bool loading() const { return loading_; }
    const std::vector<AdminPersonRow>& rows() const { return rows_; }
    const std::vector<AdminGroupRow>& groups() const { return groups_; }
    std::vector<AdminPersonRow> visibleRows() const;
    QTableWidget* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* groupFilter() const { return groupFilter_; }
    // The id of the group the pupils are narrowed to; empty for all groups.
    const std::string& groupFilterID() const { return groupFilterID_; }
    QPushButton* groupFilterLabel() const { return groupFilterLabel_; }
    std::set<std::string> selection() const;
    // The sort keys of the shown columns, in order; none for a column that does not sort.
    std::vector<std::optional<PersonSortKey>> columnKeys() const;
    // The menu for these people, as the rows' context menu and the toolbar's actions menu show it.
    QMenu* actionsMenu(const std::set<std::string>& ids, QWidget* parent);
    // Hands the loaded records among the ids to the model's bulk action, then reloads.
    void runAction(const std::string& action, const std::set<std::string>& ids, const std::string& value = {},
                   const std::vector<std::string>& departments = {});
    // The sheets and the question the menu opens for these people.
    void askExpiry(const std::set<std::string>& ids);
    void askDepartments(const std::set<std::string>& ids);
    void confirmSchoolAssignment(const std::set<std::string>& ids, const std::string& schoolID);
    void confirmWelcomeMail(const std::set<std::string>& ids);
    AdminExpirySheet* expirySheet() const { return expirySheet_; }
    void showWelcomeHistory(const std::string& id);
    AdminWelcomeHistory* welcomeHistory() const { return history_; }
    AdminDepartmentsSheet* departmentsSheet() const { return departmentsSheet_; }
    // The chosen school's departments, loaded with the staff.
    const std::vector<std::string>& departments() const { return departments_; }
    void confirmDelete(const std::set<std::string>& ids);
    // The kind's editor for the row, or for a new person of the chosen school.
    void editPerson(const std::string& id);
    void addPerson();
    AdminEmployeeEditor* employeeEditor() const { return employeeEditor_; }
    AdminStudentEditor* studentEditor() const { return studentEditor_; }

Q_SIGNALS:
    void loaded();

private:
    NativeAdminModel& model() const;
    std::string collection() const { return kind_ == PersonKind::employees ? "medewerkers" : "leerlingen"; }
    // Positions into rows_ of the rows on screen.
    RowPositions visiblePositions() const;
    void fillTable();
    void fillGroupFilter();
    void openEditor();
    void updateMessages();

    AdminWorkspace& workspace_;
    PersonKind kind_;
    L10n& l10n_;
    std::vector<AdminPersonRow> rows_;
    // Prepared with rows_, so that a keystroke copies no row.
    mutable PersonRowIndex index_;
    std::vector<AdminGroupRow> groups_;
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
    QPointer<AdminEmployeeEditor> employeeEditor_;
    QPointer<AdminStudentEditor> studentEditor_;
    AdminAccounts* welcome_ = nullptr;
    QPointer<AdminExpirySheet> expirySheet_;
    QPointer<AdminWelcomeHistory> history_;
    QPointer<AdminDepartmentsSheet> departmentsSheet_;
    std::vector<std::string> departments_;
};

// The selection of the model with the words of the people stores' refusals and notices.
OrganisationSelection peopleSelection(const NativeAdminModel& model, const L10n& l10n);

} // namespace Korvane::Admin

#pragma once

#include "Korvane/Admin/People/GroupStore.h"
#include "Korvane/Admin/People/PersonRows.h"
#include "Korvane/Admin/People/PersonStore.h"

#include <QDialog>
#include <QPointer>

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminWorkspace;

// The sheet that adds an employee to the chosen school or edits one: names, e-mail, job title,
// teacher, main branch, account type. Save only while valid; a failed save keeps the sheet and its values.
class AdminEmployeeEditor : public QDialog {
    Q_OBJECT

public:
    AdminEmployeeEditor(NativeAdminModel& model, AdminEmployee employee, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* field(std::string_view name) const;
    QPushButton* saveButton() const { return save_; }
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
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The sheet that adds a pupil to a group of the chosen school or edits one: pupil number (new pupils
// only), names, e-mail, group (new pupils only, until pupils move between groups here). Save only while valid.
class AdminStudentEditor : public QDialog {
    Q_OBJECT

public:
    AdminStudentEditor(NativeAdminModel& model, AdminStudent student, const std::vector<AdminGroupRow>& groups, L10n& l10n,
                       QWidget* parent = nullptr);

    QLineEdit* field(std::string_view name) const;
    QComboBox* groupField() const { return group_; }
    QPushButton* saveButton() const { return save_; }
    AdminStudent current() const;
    void save();

Q_SIGNALS:
    void saved();

private:
    void updateState();

    QPointer<NativeAdminModel> model_;
    AdminStudent student_;
    std::string notice_;
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
    QComboBox* group_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* save_ = nullptr;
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
    std::set<std::string> selection() const;
    // The sort keys of the shown columns, in order; none for a column that does not sort.
    std::vector<std::optional<PersonSortKey>> columnKeys() const;
    // The menu for these people, as the rows' context menu and the toolbar's actions menu show it.
    QMenu* actionsMenu(const std::set<std::string>& ids, QWidget* parent);
    // Hands the loaded records among the ids to the model's bulk action, then reloads.
    void runAction(const std::string& action, const std::set<std::string>& ids, const std::string& value = {});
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
    void fillTable();
    void fillGroupFilter();
    void openEditor();
    void updateMessages();

    AdminWorkspace& workspace_;
    PersonKind kind_;
    L10n& l10n_;
    std::vector<AdminPersonRow> rows_;
    std::vector<AdminGroupRow> groups_;
    std::optional<std::string> failure_;
    bool loading_ = true;
    int generation_ = 0;
    std::vector<PersonSort> sortOrder_{{PersonSortKey::lastName, true}};

    QLabel* message_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* groupFilter_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* actions_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTableWidget* table_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* progress_ = nullptr;
    QWidget* noSchool_ = nullptr;
    QPointer<AdminEmployeeEditor> employeeEditor_;
    QPointer<AdminStudentEditor> studentEditor_;
};

} // namespace Korvane::Admin

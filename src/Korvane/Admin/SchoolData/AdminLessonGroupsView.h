// The console's lesson groups screen, with the sheet that creates, changes or deletes a lesson group.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/SchoolData/LessonGroupForm.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Groups/LoginCodeStore.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane {
class L10n;
} // namespace Korvane

namespace Korvane::Admin {

class AdminWorkspace;

// The sheet that creates, changes or deletes one lesson group of the chosen school: name, year,
// order, visibility, login codes (for a new group the purpose), its teachers and pupils. A
// synchronised group changes only its order, visibility and login codes. Closing always asks.
class AdminLessonGroupEditor : public QDialog {
    Q_OBJECT

public:
    AdminLessonGroupEditor(NativeAdminModel& model, AdminManagedRecord group, std::int64_t nextOrder, L10n& l10n,
                           QWidget* parent = nullptr);

    const LessonGroupForm& form() const { return form_; }
    bool loading() const { return loading_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* yearField() const { return year_; }
    QComboBox* purposeField() const { return purpose_; }
    QListWidget* teacherList() const { return teachers_; }
    QListWidget* pupilList() const { return pupils_; }
    QLineEdit* pupilSearch() const { return search_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    // The confirmed operations, as the confirmation dialogs run them.
    void save();
    void remove();
    void loadPeople();

Q_SIGNALS:
    void peopleLoaded();

protected:
    void reject() override;

private:
    void fillPeople();
    void updateState();
    void run(bool remove);

    QPointer<NativeAdminModel> model_;
    AdminManagedRecord group_;
    L10n& l10n_;
    LessonGroupForm form_;
    std::vector<AdminManagedRecord> staff_;
    std::vector<AdminManagedRecord> pupilRecords_;
    bool loading_ = true;
    std::optional<std::string> loadError_;

    QLineEdit* name_ = nullptr;
    QLineEdit* year_ = nullptr;
    QSpinBox* order_ = nullptr;
    QCheckBox* visible_ = nullptr;
    QCheckBox* loginCode_ = nullptr;
    QComboBox* purpose_ = nullptr;
    QLabel* peopleState_ = nullptr;
    QProgressBar* peopleProgress_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* members_ = nullptr;
    QListWidget* teachers_ = nullptr;
    QLabel* pupilsTitle_ = nullptr;
    QWidget* pupilSection_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* pupils_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The route "lesgroepen": the chosen school's lesson groups with their school year and, for
// published groups with login codes, the current code (selectable, copyable); search, a new group,
// reload. Only the newest load is applied; the editor's closing reloads.
class AdminLessonGroupsView : public QWidget {
    Q_OBJECT

public:
    AdminLessonGroupsView(AdminWorkspace& workspace, L10n& l10n, LoginCodeStore& codes, QWidget* parent = nullptr);

    void load();
    bool loading() const { return loading_; }
    const std::vector<AdminManagedRecord>& rows() const { return rows_; }
    QTableWidget* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* addButton() const { return add_; }
    AdminLessonGroupEditor* editor() const { return editor_; }
    void open(const AdminManagedRecord& group);
    void addGroup();
    // The console's lesson-group right for this action (and group), as the list offers it.
    bool allows(std::string_view action, const Record* group = nullptr) const;

Q_SIGNALS:
    void loaded();

private:
    NativeAdminModel& model() const;
    void fillTable();
    void updateState();

    AdminWorkspace& workspace_;
    L10n& l10n_;
    LoginCodeStore& codes_;
    std::vector<AdminManagedRecord> rows_;
    std::optional<std::string> failure_;
    bool loading_ = false;
    int generation_ = 0;

    QLineEdit* search_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* failureButton_ = nullptr;
    QLabel* notice_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* empty_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPointer<AdminLessonGroupEditor> editor_;
};

// The login-code fetch the console hands the shared store: it calls the backend while the scope lives
// and answers an empty map after.
LoginCodeStore::Fetch lessonGroupCodeFetch(std::weak_ptr<const AdminScope> scope);

// Registers the "lesgroepen" screen with the console.
void registerSchoolDataScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin

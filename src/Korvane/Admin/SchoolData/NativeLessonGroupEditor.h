// The sheet that creates, changes or deletes one lesson group of the chosen school.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/SchoolData/LessonGroupForm.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QProgressBar;

namespace Korvane {
class L10n;
} // namespace Korvane

namespace Korvane::Admin {

// The sheet that creates, changes or deletes one lesson group of the chosen school: name, year,
// order, visibility, login codes (for a new group the purpose), its teachers and pupils. A
// synchronised group changes only its order, visibility and login codes. Closing always asks; while
// the console is busy nothing can be closed, saved or changed.
class NativeLessonGroupEditor : public QDialog {
    Q_OBJECT

public:
    NativeLessonGroupEditor(NativeAdminModel& model, AdminManagedRecord group, std::int64_t nextOrder, L10n& l10n,
                            QWidget* parent = nullptr);

    const LessonGroupForm& form() const { return form_; }
    bool loading() const { return loading_; }
    // "oorsprong" is exactly "eduv" or "somtoday": that system keeps the name, year and members.
    bool isSynced() const;
    QLineEdit* nameField() const { return name_; }
    QLineEdit* yearField() const { return year_; }
    QComboBox* purposeField() const { return purpose_; }
    QListWidget* teacherList() const { return teachers_; }
    QListWidget* pupilList() const { return pupils_; }
    QLineEdit* pupilSearch() const { return search_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* closeButton() const { return close_; }
    // Fills the fields from the stored group and loads the people; runs once, when the sheet is first shown.
    void prepare();
    // The confirmed operations, as the confirmation dialogs run them.
    void save();
    void remove();
    void loadPeople();

Q_SIGNALS:
    void peopleLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void fillPeople();
    void updateState();
    void run(bool remove);

    QPointer<NativeAdminModel> model_;
    AdminManagedRecord group_;
    std::int64_t nextOrder_;
    L10n& l10n_;
    LessonGroupForm form_;
    bool prepared_ = false;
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
    QPushButton* close_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane::Admin

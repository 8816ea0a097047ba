// The sheet in which a teacher makes or changes a lesson group.

#pragma once

#include "Korvane/Groups/LessonGroupEditorModel.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace Korvane {

class L10n;

// The sheet in which a teacher makes a new lesson group or changes one: purpose, name, order and
// school year, teachers, pupils from the school's home groups and the login-code switch. Save
// stays off until the form may be saved; a failed save keeps the sheet open with the message.
class LessonGroupEditorSheet : public QDialog {
    Q_OBJECT

public:
    LessonGroupEditorSheet(std::unique_ptr<LessonGroupEditorModel> model, L10n& l10n, std::function<void()> onSaved,
                           QWidget* parent = nullptr);
    ~LessonGroupEditorSheet() override;

    LessonGroupEditorModel& model() const { return *model_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* schoolYearField() const { return schoolYear_; }
    QPushButton* saveButton() const { return save_; }
    QRadioButton* studentsPurpose() const { return studentsPurpose_; }
    QRadioButton* loginCodePurpose() const { return loginCodePurpose_; }
    QComboBox* homeGroupPicker() const { return homeGroup_; }
    QPushButton* toggleAllButton() const { return toggleAll_; }
    QLabel* errorLine() const { return error_; }
    QCheckBox* teacherBox(const std::string& id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void trySave();
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {}) const;

    std::unique_ptr<LessonGroupEditorModel> model_;
    L10n& l10n_;
    std::function<void()> onSaved_;
    QWidget* purposeSection_ = nullptr;
    QRadioButton* studentsPurpose_ = nullptr;
    QRadioButton* loginCodePurpose_ = nullptr;
    QWidget* details_ = nullptr;
    QLabel* detailsHeader_ = nullptr;
    QLineEdit* name_ = nullptr;
    QSpinBox* order_ = nullptr;
    QLineEdit* schoolYear_ = nullptr;
    QLabel* loadError_ = nullptr;
    QWidget* teachersSection_ = nullptr;
    QVBoxLayout* teacherRows_ = nullptr;
    QLabel* teachersRequired_ = nullptr;
    QWidget* pupilsSection_ = nullptr;
    QLabel* pupilsHeader_ = nullptr;
    QVBoxLayout* pupilRows_ = nullptr;
    QComboBox* homeGroup_ = nullptr;
    QPushButton* toggleAll_ = nullptr;
    QVBoxLayout* homeGroupRows_ = nullptr;
    QCheckBox* loginCode_ = nullptr;
    QLabel* error_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* save_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> teacherBoxes_;
    bool refreshing_ = false;
};

} // namespace Korvane

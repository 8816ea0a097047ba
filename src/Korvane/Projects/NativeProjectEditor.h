// The cloud project editor sheet: name, instructions, sharing (on a page of its own, with a search)
// and rhythm, saved through the projects model's busy guard.

#pragma once

#include "Korvane/Projects/ProjectPersonPicker.h"
#include "Korvane/Records/ProjectRecords.h"

#include <QDialog>
#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace Korvane {

class L10n;
class NativeProjectsModel;

// The proposed identifier of a new project is made once per sheet, so a retried save cannot store it twice.
class NativeProjectEditor : public QDialog {
    Q_OBJECT

public:
    NativeProjectEditor(NativeProjectsModel& model, std::optional<Project> project, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* instructionsField() const { return instructions_; }
    QLabel* counter() const { return counter_; }
    QComboBox* rhythm() const { return rhythm_; }
    // The share row that opens the people page, and its line of chosen names.
    QPushButton* shareRow() const { return shareRow_; }
    QLabel* shareSummary() const { return shareSummary_; }
    // The sharing page pushed from the share row, while it is shown.
    ProjectPersonPicker* picker() const { return picker_; }
    bool showsPeople() const;
    void showPeople();
    void showForm();
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLine() const { return error_; }
    const ProjectDraft& draft() const { return draft_; }
    const std::string& newID() const { return newID_; }
    void save();

public Q_SLOTS:
    // Escape and the window's close: refused while the draft was changed or the model is busy.
    void reject() override;

private:
    void refresh();

    NativeProjectsModel& model_;
    std::optional<Project> project_;
    L10n& l10n_;
    ProjectDraft initial_;
    ProjectDraft draft_;
    std::string newID_;
    std::vector<ProjectPerson> persons_;
    std::vector<ProjectPerson> groups_;
    QStackedWidget* pages_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QPlainTextEdit* instructions_ = nullptr;
    QLabel* counter_ = nullptr;
    QComboBox* rhythm_ = nullptr;
    QPushButton* shareRow_ = nullptr;
    QLabel* shareSummary_ = nullptr;
    QWidget* peoplePage_ = nullptr;
    QPointer<ProjectPersonPicker> picker_;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QProgressBar* saving_ = nullptr;
};

} // namespace Korvane

// The editor window of one workflow: header, steps in flow order, routes, validation banner and status bar.

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QWidget;

namespace Korvane {

class WorkflowAiPanel;

// The editor window of one workflow, over the library: the header with the title, the state
// line and the commands, the steps in flow order with the routes of the selected one, the
// validation banner and the status bar. A stored workflow that failed to load is shown read-only.
class WorkflowEditorView : public QDialog {
    Q_OBJECT

public:
    WorkflowEditorView(std::unique_ptr<WorkflowEditorModel> model, L10n& l10n, QWidget* parent = nullptr);

    WorkflowEditorModel& model() { return *model_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* stateLabel() const { return state_; }
    QLabel* stateSymbol() const { return stateSymbol_; }
    // " · " and the unsaved-changes text in orange, after the state line; hidden without changes.
    QLabel* changesLabel() const { return changes_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerTitle() const { return bannerTitle_; }
    // The first three issues, one a line; how many more, on a smaller secondary line, from four on.
    QLabel* bannerText() const { return bannerText_; }
    QLabel* bannerMore() const { return bannerMore_; }
    QListView* stepList() const { return steps_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* publishButton() const { return publish_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* restoreButton() const { return restore_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    QLabel* stepCount() const { return stepCount_; }
    QWidget* loadingIndicator() const { return loading_; }
    QWidget* mainRow() const { return main_; }
    // The failure, in the error tone; the notice or the busy state beside it, secondary.
    QLabel* statusText() const { return status_; }
    QLabel* noticeText() const { return notice_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QWidget* detail() const { return detail_; }
    // The route pickers of the selected step, one per handle in handle order.
    std::vector<QComboBox*> routePickers() const;
    QDialog* settingsSheet() const { return settingsSheet_.data(); }
    // The sheet of the step being configured, while it is open.
    QDialog* stepSheet() const { return stepSheet_.data(); }
    QPushButton* configureButton() const { return configure_; }
    QToolButton* moveUpButton() const { return moveUp_; }
    QToolButton* moveDownButton() const { return moveDown_; }
    // The step row's context menu: configure, move up and down, remove (never for the start).
    QMenu* stepMenu(const std::string& stepID);
    // Shows and hides the AI panel; off while saving or publishing.
    QPushButton* aiToggle() const { return aiToggle_; }
    WorkflowAiPanel* aiPanel() const { return aiPanel_; }
    // The prompt being typed in the AI panel; the window keeps it while the panel is hidden.
    QString aiPrompt() const;
    void setAiPrompt(const QString& prompt);

    // Opened to author with AI: once loaded the AI panel shows, and a workflow converted from an
    // assistant asks the model once for a workflow made of it.
    void startWithAi();

    void select(const std::optional<std::string>& stepID);
    const std::optional<std::string>& selection() const { return selection_; }
    void openSettings();
    void openStepSheet(const std::string& stepID);
    // Publishing asks first; `confirmed` skips the question (the question's Yes lands here).
    void requestPublish(bool confirmed = false);

    // Closing asks first while there are unsaved changes.
    void reject() override;

private:
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;
    void refresh();
    void rebuildSteps();
    void rebuildDetail();
    void confirmRemoval(const std::string& stepID);

    std::unique_ptr<WorkflowEditorModel> model_;
    L10n& l10n_;
    QLabel* title_;
    QLabel* state_;
    QLabel* stateSymbol_;
    QLabel* changes_ = nullptr;
    QPushButton* settings_;
    QPushButton* save_;
    QPushButton* publish_;
    QPushButton* restore_;
    QWidget* banner_;
    QWidget* bannerDivider_ = nullptr;
    QLabel* bannerText_;
    QLabel* bannerMore_;
    QListView* steps_;
    QStandardItemModel* rows_;
    QToolButton* add_;
    QToolButton* remove_;
    QLabel* stepCount_ = nullptr;
    QPushButton* configure_;
    QToolButton* moveUp_;
    QToolButton* moveDown_;
    QPushButton* aiToggle_;
    WorkflowAiPanel* aiPanel_;
    QWidget* aiColumn_;
    bool aiStart_ = false;
    QWidget* detail_;
    QFormLayout* routes_;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderTitle_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QGroupBox* configureBox_ = nullptr;
    QFormLayout* facts_ = nullptr;
    QGroupBox* routesBox_ = nullptr;
    QGroupBox* issuesBox_ = nullptr;
    QWidget* loading_;
    QWidget* main_ = nullptr;
    QLabel* bannerTitle_ = nullptr;
    QPushButton* close_ = nullptr;
    // The add menu's sections and types with their label and description keys, named anew in the
    // language of the moment.
    std::vector<std::tuple<QAction*, std::string_view, std::string_view>> addMenuTexts_;
    QLabel* status_;
    QLabel* notice_;
    // The error and the notice each beside its symbol; the indicator while saving or publishing.
    QWidget* statusRow_ = nullptr;
    QWidget* noticeRow_ = nullptr;
    QProgressBar* busy_ = nullptr;
    // The model's reports as last shown: the newer of the two replaces the other.
    std::optional<std::string> seenError_;
    std::optional<std::string> seenNotice_;
    std::optional<std::string> selection_;
    std::string shownDetail_;
    QPointer<QDialog> settingsSheet_;
    QPointer<QDialog> stepSheet_;
};

} // namespace Korvane

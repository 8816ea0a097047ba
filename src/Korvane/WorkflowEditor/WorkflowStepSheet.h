// The settings sheet of one workflow step over the editor window.

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"
#include "Korvane/WorkflowGraph/WorkflowStepSheetState.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QGroupBox;
class QLayout;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace Korvane {

// The settings of one step over the editor window: its name and explanation, then the sections
// of its type. It edits a copy; Save hands the rebuilt step and its branch origins to the editor,
// Cancel with edits asks before dropping them.
class WorkflowStepSheet : public QDialog {
    Q_OBJECT

public:
    using SchemaField = WorkflowStepSheetState::SchemaField;

    // Applies a saved step, with the branch origins of a condition, to the workflow.
    using Save = std::function<void(const WorkflowStep& step, const std::optional<std::vector<std::optional<int>>>& origins)>;

    WorkflowStepSheet(WorkflowEditorModel& model, const WorkflowStep& step, Save save, L10n& l10n, QWidget* parent = nullptr);

    // Opens the intake form designer over the sheet with the current form (none: a new one);
    // `save` takes the designed form. Without a designer the start step offers only Remove.
    using IntakeDesigner = std::function<void(QWidget* over, const std::optional<DesktopCore::AnyValue::Map>& form,
                                              std::function<void(DesktopCore::AnyValue::Map)> save)>;
    static void setIntakeDesigner(IntakeDesigner designer);

    WorkflowStepSheetState& state() { return state_; }
    // The editor's tools, servers, files and images as they stand now, not as they were when the
    // sheet opened.
    WorkflowStepOffer offer() const;
    std::vector<std::string> availableTools() const { return offer().availableTools(); }
    DesktopCore::AnyValue::Array availableServers() const { return offer().availableServers(); }
    bool hasEdits() const { return state_.changeSnapshot() != initial_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancel_; }
    QMessageBox* discardQuestion() const { return discard_.data(); }
    // Draws the sections anew from the state (after a row was added or removed, or a type chosen).
    void rebuild();

    // Cancel: closes at once without edits, else asks.
    void reject() override;
    void saveAndClose();

private:
    QString text(std::string_view key, const TranslationParameters& parameters = {}) const;
    // Each builds one section of the form from the state; none when it has nothing to show.
    QGroupBox* titleSection();
    QGroupBox* intakeFormSection();
    QGroupBox* promptSection();
    // The switches narrowing the workflow's tools and servers, and its files and images, for this step.
    QGroupBox* toolsSection();
    QGroupBox* filesSection();
    // The evaluation prompt with the output contract, the schema while the output is structured,
    // and the iteration limit.
    std::vector<QGroupBox*> evaluationSections();
    QGroupBox* evaluationPromptSection();
    void schemaFieldList(QVBoxLayout* layout, QWidget* box);
    void schemaFieldRow(const SchemaField& field, QVBoxLayout* layout, QWidget* box);
    QGroupBox* maxIterationsSection();
    QGroupBox* conditionSection();
    // One branch of a condition: its header (the remove button from the second on), expression and hint.
    QLayout* branchRow(std::size_t i, QWidget* box);
    QLayout* branchHeader(std::size_t i, QWidget* box);
    QGroupBox* approvalSection();
    QGroupBox* endSection();

    WorkflowEditorModel& model_;
    Save save_;
    L10n& l10n_;
    WorkflowStepSheetState state_;
    std::string initial_;
    QWidget* content_;
    QVBoxLayout* sections_;
    QPushButton* cancel_;
    QPushButton* saveButton_;
    QPointer<QMessageBox> discard_;
};

} // namespace Korvane

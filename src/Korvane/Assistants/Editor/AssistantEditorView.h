// The sheet in which an assistant or a personal role is made or edited.

#pragma once

#include "Korvane/Assistants/Editor/AssistantEditorModel.h"
#include "Korvane/Assistants/Library/AssistantTools.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QScrollArea;

namespace Korvane {

class L10n;

// The sheet in which an assistant or a personal role is made or edited: the form over the
// editor model's draft, the sections that apply to the kind and to a voice assistant, and the
// footer with the missing-fields hint or the save's failure, Cancel and Save.
class AssistantEditorView : public QDialog {
    Q_OBJECT

public:
    // What is edited: an assistant or a personal role; the model holds it.
    using Kind = AssistantEditorModel::Kind;

    AssistantEditorView(std::unique_ptr<AssistantEditorModel> model, std::vector<DesktopModel> models, L10n& l10n, QWidget* parent = nullptr);

    AssistantEditorModel& model() { return *model_; }
    Kind kind() const { return model_->kind(); }
    QLineEdit* nameField() const { return name_; }
    QTextEdit* summaryField() const { return summary_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    QCheckBox* voiceToggle() const { return voice_; }
    QComboBox* modelPicker() const { return modelPicker_; }
    QComboBox* ownershipPicker() const { return ownership_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return status_; }
    QGroupBox* permissionsSection() const { return permissions_; }
    QGroupBox* modelSection() const { return modelSection_; }
    QWidget* voiceOptions() const { return voiceOptions_; }
    // The voice pickers shown now, top to bottom.
    std::vector<QComboBox*> shownVoicePickers() const;
    QGroupBox* toolsSection() const { return tools_; }
    QWidget* visibilityPart() const { return visibilityPart_; }
    QGroupBox* ownershipSection() const { return ownershipSection_; }
    QPushButton* pickButton(bool images) const { return images ? pickImages_ : pickFiles_; }
    // The files or images list, which takes dropped files.
    QWidget* attachmentList(bool images) const { return images ? imagesPart_ : filesPart_; }
    QDialog* fileLibrary() const { return fileLibrary_.data(); }
    QGroupBox* aiSection() const { return aiSection_; }
    // The edit-with-AI section's content (the request field over the row with the explanation and
    // Generate) and its footer; none when the editor has no such section. Built on the first call.
    QWidget* aiEditContent();
    QLabel* aiEditHint();
    QPlainTextEdit* aiRequestField() const { return aiRequest_; }
    QPushButton* aiGenerateButton() const { return aiGenerate_; }
    QLabel* aiExplanationLabel() const { return aiExplanation_; }

    // Save's action: the model's save, marked saving with the status cleared; the editor closes
    // once it has saved. The save reports to the library even when the editor has closed first.
    void startSave();
    // Generate's action: runs `runAiEdit` on a later turn of the event loop and returns at once.
    void startAiEdit();
    // Asks the backend for a proposal for the request text and writes it into the draft; a failure
    // shows in the footer. `done` once it ended, also when there was nothing to ask.
    void runAiEdit(std::function<void()> done = {});

private:
    void refresh();
    void refreshTools();
    // The tools section: its title and footer, the offered tools sorted into their groups, one
    // group's header and toggles, and one tool's toggle bound to the draft's settings.
    QString toolsHeader() const;
    QString toolsIntro() const;
    void toolGroups(const std::vector<std::string>& offered);
    void toolGroupSection(AssistantTools::Group group, const std::vector<std::string>& offered);
    void toolToggle(const std::string& tool);
    bool isChosenModel(const DesktopModel& model) const;
    void refreshAttachments(bool images);
    // One stored name's row: its shown name beside the kind's symbol, and the button that removes it.
    void attachmentRow(QVBoxLayout* rows, const std::string& stored, bool images);
    void pick(bool images);
    QString text(std::string_view key) const;
    // The ownership section: its title, and its ownership and visibility parts for the offered options.
    QString ownershipHeader() const;
    void buildOwnershipSection(QWidget* content);
    void ownershipContent(const std::vector<std::string>& options);

    std::unique_ptr<AssistantEditorModel> model_;
    std::vector<DesktopModel> models_;
    L10n& l10n_;
    QWidget* loading_ = nullptr;
    QScrollArea* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QTextEdit* summary_ = nullptr;
    QCheckBox* voice_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QLabel* firstPromptLabel_ = nullptr;
    QLabel* summaryLabel_ = nullptr;
    QLabel* optionsIntro_ = nullptr;
    QTextEdit* firstPrompt_ = nullptr;
    QGroupBox* modelSection_ = nullptr;
    QComboBox* modelPicker_ = nullptr;
    QGroupBox* permissions_ = nullptr;
    std::vector<QCheckBox*> rights_;
    QComboBox* sourceText_ = nullptr;
    QGroupBox* ownershipSection_ = nullptr;
    QComboBox* ownership_ = nullptr;
    QLabel* afterSave_ = nullptr;
    QWidget* voiceOptions_ = nullptr;
    QWidget* imagesPart_ = nullptr;
    QWidget* filesPart_ = nullptr;
    QPushButton* pickFiles_ = nullptr;
    QPushButton* pickImages_ = nullptr;
    QVBoxLayout* fileRows_ = nullptr;
    QVBoxLayout* imageRows_ = nullptr;
    // The lists as last drawn; none before the first drawing.
    std::optional<std::vector<std::string>> shownFiles_;
    std::optional<std::vector<std::string>> shownImages_;
    QPointer<QDialog> fileLibrary_;
    QComboBox* voiceModel_ = nullptr;
    QComboBox* language_ = nullptr;
    QComboBox* geminiVoice_ = nullptr;
    QComboBox* geminiLanguage_ = nullptr;
    QComboBox* voiceName_ = nullptr;
    std::vector<QWidget*> geminiRows_;
    std::vector<QWidget*> voiceRows_;
    QGroupBox* tools_ = nullptr;
    QLabel* toolsIntro_ = nullptr;
    QWidget* toolRows_ = nullptr;
    std::vector<std::string> shownTools_;
    QLabel* ownershipHint_ = nullptr;
    QWidget* ownershipPart_ = nullptr;
    QWidget* visibilityPart_ = nullptr;
    QRadioButton* public_ = nullptr;
    QRadioButton* personal_ = nullptr;
    QLabel* visibilityHint_ = nullptr;
    QGroupBox* aiSection_ = nullptr;
    QWidget* aiContent_ = nullptr;
    QLabel* aiHint_ = nullptr;
    QPlainTextEdit* aiRequest_ = nullptr;
    QLabel* aiExplanation_ = nullptr;
    QProgressBar* aiProgress_ = nullptr;
    QPushButton* aiGenerate_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane

// The template editor's AI section: an instruction, the backend's proposal, and applying or saving it.

#pragma once

#include "Korvane/Admin/DocumentTemplates/TemplateStore.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane::Admin {

class NativeConfigurationFields;

// The template editor's AI section: an instruction, the backend's proposal (name, description,
// paragraphs), applying it as the draft to adjust, a sample Word file of the draft and its save into
// the list. The same exchange drafts a new template (no id) or reworks one. Every call holds the
// console's busy flag. Main thread.
class TemplateAiAuthoring : public QWidget {
    Q_OBJECT

public:
    static constexpr qsizetype maximumRequest = 10'000;

    TemplateAiAuthoring(NativeAdminModel& model, L10n& l10n, std::optional<std::string> school, std::string id, QWidget* parent = nullptr);

    void proposeWithAi();
    void applyProposal();
    void previewAiTemplate();
    void saveAiTemplate();
    // What a call of the action sends before the model adds the tenant.
    DesktopCore::AnyValue::Map aiPayload(std::string_view action) const;
    // The editor's unsaved metadata, audience or form edits: an existing template saves them first.
    void setUnsavedEdits(bool unsaved);
    // A proposal shown or a draft being finished: the editor counts as changed.
    bool pending() const { return proposal_.has_value() || savingAi_; }

    const std::string& revision() const { return revision_; }
    const std::optional<DesktopCore::AnyValue::Map>& proposal() const { return proposal_; }
    const DesktopCore::AnyValue::Map& draft() const { return draft_; }
    bool savingAi() const { return savingAi_; }
    QPlainTextEdit* requestField() const { return request_; }
    QPushButton* generateButton() const { return generate_; }
    QWidget* proposalBox() const { return proposalBox_; }
    // Folds the proposal's name, description and paragraphs away and out again.
    QToolButton* proposalToggle() const { return proposalToggle_; }
    QPushButton* applyButton() const { return apply_; }
    QMessageBox* applyQuestion() const { return applyQuestion_; }
    NativeConfigurationFields* draftEditor() const { return draftEditor_; }
    QPushButton* previewButton() const { return preview_; }
    QPushButton* saveButton() const { return save_; }

    // The sample as a private copy "template-<uuid>.docx" in the folder: standard Base64 of at most
    // 12,582,912 characters that decodes to 1 byte to 8 MiB; none for anything else. Any thread.
    static std::optional<std::filesystem::path> writeSample(const DesktopCore::AnyValue* sample, const std::filesystem::path& folder);

Q_SIGNALS:
    void changed();
    // The text for the editor's error row; none clears it.
    void failed(const QString& text);
    void succeeded();
    // A preview's reply: its "sampleBase64", null when absent, for the editor to show.
    void sampleReceived(const DesktopCore::AnyValue& sample);
    void saved();

private:
    void sync();
    void showProposal();
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::optional<std::string> school_;
    std::string id_;
    std::string revision_;
    std::optional<DesktopCore::AnyValue::Map> proposal_;
    DesktopCore::AnyValue::Map draft_;
    bool savingAi_ = false;
    bool unsaved_ = false;

    QPlainTextEdit* request_ = nullptr;
    QPushButton* generate_ = nullptr;
    QWidget* proposalBox_ = nullptr;
    QToolButton* proposalToggle_ = nullptr;
    QWidget* proposalContent_ = nullptr;
    QLabel* proposalName_ = nullptr;
    QLabel* proposalDescription_ = nullptr;
    // One selectable text per paragraph.
    QVBoxLayout* proposalParagraphs_ = nullptr;
    QPushButton* apply_ = nullptr;
    QMessageBox* applyQuestion_ = nullptr;
    QWidget* finishing_ = nullptr;
    NativeConfigurationFields* draftEditor_ = nullptr;
    QPushButton* preview_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane::Admin

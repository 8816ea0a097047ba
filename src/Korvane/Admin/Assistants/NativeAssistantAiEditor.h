// The assistant editor's "Edit with AI" section.

#pragma once

#include "Korvane/Admin/Assistants/AssistantAiAuthoring.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QGroupBox>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Admin {

class AdminField;

// The editor's "Edit with AI" section over its working copy and the editor's AI state: the
// request, Generate, and for a proposal each text beside the one it was made from, the proposed
// settings, the sources, a warning when the form has changed since, and Apply after a question.
// It keeps nothing of its own but which groups are open. Main thread.
class NativeAssistantAiEditor : public QGroupBox {
    Q_OBJECT

public:
    // `labels`: the four texts' record keys with their label keys, in display order. `applied`
    // runs after Apply has written the working copy.
    NativeAssistantAiEditor(NativeAdminModel& model, L10n& l10n, NativeAssistantAiState& state, AssistantEditorState& editor, std::string id,
                       std::vector<std::pair<std::string, std::string>> labels, std::function<void()> applied, QWidget* parent = nullptr);

    // Redraws from the state, the working copy and the model's busy flag.
    void refresh();

    // The texts a proposal is made from: the four texts, "brontekst", "zichtbaarheid" and
    // "ownership" of the working copy.
    AssistantAiTexts snapshot() const;
    // Every text of the snapshot within its limit, and a name and system prompt that are not blank.
    bool fieldsValid() const;
    // The Generate action: the typed request as the model's guarded operation.
    void generate();
    // The confirmed Apply action: the proposal into the working copy while the form still holds the
    // texts it was made from, then `applied`.
    void apply();
    static constexpr const auto& fieldLimits = assistantAiFieldLimits;
    static constexpr const auto& settingLabels = assistantAiSettingLabels;
    static constexpr const auto& applicableSettings = assistantAiApplicableSettings;

    QPlainTextEdit* requestField() const { return request_; }
    AdminField* requestCaptioned() const { return requestField_; }
    QPushButton* generateButton() const { return generate_; }
    QProgressBar* progress() const { return progress_; }
    QWidget* proposalBlock() const { return block_; }
    QLabel* explanation() const { return explanation_; }
    QToolButton* disclosure(const std::string& key) const;
    QLabel* currentText(const std::string& key) const;
    QLabel* proposedText(const std::string& key) const;
    const std::vector<QLabel*>& settingLines() const { return settingLines_; }
    QToolButton* sourcesToggle() const { return sourcesToggle_; }
    const std::vector<QLabel*>& sourceLines() const { return sourceLines_; }
    QLabel* conflictWarning() const { return conflict_; }
    QPushButton* applyButton() const { return apply_; }
    QMessageBox* confirmation() const { return confirmation_; }

private:
    struct TextGroup {
        QToolButton* toggle = nullptr;
        QLabel* current = nullptr;
        QLabel* proposed = nullptr;
    };
    void rebuildProposal();
    QToolButton* addDisclosure(QVBoxLayout* into, const QString& title, QWidget* content);
    QLabel* caption(const QString& words, QWidget* parent) const;
    QString text(std::string_view key) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    NativeAssistantAiState& state_;
    AssistantEditorState& editor_;
    std::string id_;
    std::vector<std::pair<std::string, std::string>> labels_;
    std::function<void()> applied_;
    std::optional<AssistantRecord> shown_;
    AssistantAiTexts shownBaseline_;

    QPlainTextEdit* request_ = nullptr;
    AdminField* requestField_ = nullptr;
    QPushButton* generate_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* block_ = nullptr;
    QLabel* explanation_ = nullptr;
    std::map<std::string, TextGroup, std::less<>> groups_;
    std::vector<QLabel*> settingLines_;
    QToolButton* sourcesToggle_ = nullptr;
    std::vector<QLabel*> sourceLines_;
    QLabel* conflict_ = nullptr;
    QPushButton* apply_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
};

} // namespace Korvane::Admin

// The workflow editor's column for authoring a workflow with the model.

#pragma once

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"

#include <QWidget>

#include <functional>
#include <string_view>

class QLabel;
class QLayout;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

// The editor's column for authoring with the model: hints, the conversation, progress, the last
// failure (with a retry for a converted assistant) and the issues of a proposal kept aside, over
// the prompt field. It shows the model's AI state and starts requests; it keeps none of its own
// apart from the prompt being typed, which survives hiding the panel.
class WorkflowAiPanel : public QWidget {
    Q_OBJECT

public:
    WorkflowAiPanel(WorkflowEditorModel& model, L10n& l10n, QWidget* parent = nullptr);

    QPlainTextEdit* promptField() const { return prompt_; }
    QToolButton* sendButton() const { return send_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* errorText() const { return error_; }
    QWidget* issues() const { return issues_; }
    QLabel* issueLines() const { return issueLines_; }
    QProgressBar* progress() const { return progress_; }
    QScrollArea* conversation() const { return scroll_; }
    // The bubbles of the conversation, oldest first.
    QList<QLabel*> bubbleTexts() const;

    // One entry of the conversation: the user's prompts on the quaternary shade, every other role's
    // answers on the window's secondary one.
    QWidget* aiMessageBubble(const WorkflowEditorModel::AiMessage& message);

    // Sends the typed prompt unless it is blank, too long or something runs; the field empties at once.
    void sendAiPanelPrompt();
    // Asks again for the conversion of the assistant the workflow was made from.
    void retryConversion();

Q_SIGNALS:
    // A request sent from here has its outcome: the graph may have been replaced.
    void answered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text(std::string_view key) const;
    void refresh();
    void rebuildBubbles();
    // The prompt field and the send button, 10 points in from every side.
    QLayout* aiPromptBar();

    WorkflowEditorModel& model_;
    L10n& l10n_;
    QScrollArea* scroll_;
    QVBoxLayout* content_;
    QLabel* header_;
    QLabel* hint_;
    QLabel* convertedHint_;
    QWidget* bubbles_;
    QVBoxLayout* bubbleLayout_;
    QProgressBar* progress_;
    QLabel* error_;
    QWidget* errorRow_ = nullptr;
    QPushButton* retry_;
    QWidget* issues_;
    QLabel* issuesTitle_;
    QLabel* issueLines_;
    QPlainTextEdit* prompt_;
    QToolButton* send_;
    std::size_t shownMessages_ = 0;
};

} // namespace Korvane

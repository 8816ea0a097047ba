// The workflow cards under a chat message: approval, continue and end.

#pragma once

#include "Korvane/Chat/WorkflowCards.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace Korvane {

class L10n;

// The answer of a card: the payload and the visible text of the new turn.
using WorkflowRespond = std::function<void(const DesktopCore::AnyValue::Map& payload, const std::string& text)>;

// An approval step's question with yes, no and a free answer.
class WorkflowApprovalCard : public QWidget {
    Q_OBJECT

public:
    WorkflowApprovalCard(std::optional<WorkflowStepInfo> step, WorkflowRespond respond, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* customField() const { return custom_; }
    QPushButton* sendButton() const { return send_; }

    // The step's own label of a choice, else the translated yes or no.
    std::string choiceLabel(std::string_view value) const;
    // Answers with {"choice": value, "text": its label} and the label as the visible turn.
    void choose(std::string_view value);

private:
    void submitCustom();

    std::optional<WorkflowStepInfo> step_;
    WorkflowCards::Text text_;
    WorkflowRespond respond_;
    QLineEdit* custom_;
    QPushButton* send_;
};

// A pause that asks to continue or stop.
class WorkflowContinueCard : public QWidget {
    Q_OBJECT

public:
    WorkflowContinueCard(std::optional<WorkflowStepInfo> step, WorkflowRespond respond, L10n& l10n, QWidget* parent = nullptr);

    // Each sends {"choice", "text"} with the translated button text as the visible turn.
    void sendContinue();
    void sendStop();

private:
    void send(const std::string& choice, std::string_view key);

    WorkflowRespond respond_;
    WorkflowCards::Text text_;
};

// The label and closing message of a finished run's end step.
class WorkflowEndCard : public QWidget {
    Q_OBJECT

public:
    WorkflowEndCard(const WorkflowStepInfo& step, L10n& l10n, QWidget* parent = nullptr);
};

} // namespace Korvane

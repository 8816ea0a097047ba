// The state of one git action's approval card: its record, its output and the user's answer.

#pragma once

#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Commands/DesktopCommand.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace Korvane {

// One approval card of an online git action in the chat: the latest record, its live output, and
// the user's answer delivered to the waiting tool.
class GitApprovalCardModel : public QObject {
    Q_OBJECT

public:
    GitApprovalCardModel(DesktopAgent::DesktopCommand command, std::shared_ptr<DesktopAgent::ApprovalCenter> approvals,
                         QObject* parent = nullptr);

    const DesktopAgent::DesktopCommand& command() const { return command_; }
    // Waiting for the user's answer.
    bool awaitingDecision() const { return command_.status == DesktopAgent::CommandStatus::approval && !answered_; }
    // Notice keys of the card ("LOCAL_COMMANDS.NOTICE.<code>").
    QStringList noticeKeys() const;

    // A new record or output chunk of this card's command; others are ignored.
    void apply(const DesktopAgent::CommandEvent& event);
    void approve();
    void deny();

Q_SIGNALS:
    void changed();

private:
    void answer(bool approved);

    DesktopAgent::DesktopCommand command_;
    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals_;
    bool answered_ = false;
};

} // namespace Korvane

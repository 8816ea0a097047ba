// How a git action's approval card follows its record and delivers the user's answer.

#include "Korvane/GitHub/GitApprovalCardModel.h"

namespace Korvane {

// Holds a git command's record and passes the user's answer on. Events enter through apply(),
// answers through approve() or deny(), and both paths end in the changed signal that the card
// redraws from. The approval centre may be null; an answer then only changes this model.
GitApprovalCardModel::GitApprovalCardModel(DesktopAgent::DesktopCommand command,
                                           std::shared_ptr<DesktopAgent::ApprovalCenter> approvals, QObject* parent)
    : QObject(parent), command_(std::move(command)), approvals_(std::move(approvals))
{
}

QStringList GitApprovalCardModel::noticeKeys() const
{
    QStringList keys;
    for (const auto& notice : command_.notices.value_or(std::vector<std::string>{}))
        keys.push_back(QStringLiteral("LOCAL_COMMANDS.NOTICE.") + QString::fromStdString(notice));
    return keys;
}

void GitApprovalCardModel::apply(const DesktopAgent::CommandEvent& event)
{
    if (const auto* state = std::get_if<DesktopAgent::CommandEvent::State>(&event.value)) {
        if (state->command.id != command_.id) return;
        // The whole record is replaced, including output gathered so far from chunks.
        command_ = state->command;
    } else if (const auto* output = std::get_if<DesktopAgent::CommandEvent::Output>(&event.value)) {
        if (output->id != command_.id) return;
        command_.output += output->text;
    }
    Q_EMIT changed();
}

void GitApprovalCardModel::answer(bool approved)
{
    if (!awaitingDecision()) return;
    // Set before decide(), so a second click is ignored. It is never cleared, so later records
    // cannot reopen the question.
    answered_ = true;
    // A one-off decision: git actions are never remembered.
    if (approvals_) approvals_->decide(command_.id, {approved, std::nullopt});
    Q_EMIT changed();
}

void GitApprovalCardModel::approve()
{
    answer(true);
}

void GitApprovalCardModel::deny()
{
    answer(false);
}

} // namespace Korvane

// The recovery card's state: resuming an interrupted local run, or dropping its uncertain tool calls.

#include "Korvane/Chat/RecoveryCardModel.h"

namespace Korvane {

// The first condition that fails hides the card, so whatever reaches the end is a stopped or
// failed agent run, last in an idle chat, with a place to resume.
RecoveryCardModel::Variant RecoveryCardModel::variant(const std::string& chatId, const ChatMessage& message,
                                                      const std::vector<ChatMessage>& messages) const
{
    // Checking for an empty list first keeps back() valid. An older message gets no card, even if
    // its own run was interrupted.
    if (messages.empty() || messages.back().id != message.id) return Variant::none;
    if (!message.deepAgent()) return Variant::none;
    if (message.status != "error" && message.status != "gestopt") return Variant::none;
    // Without a way to ask whether the chat is busy nothing is offered; start applies the same
    // rule.
    if (!environment_.isBusy || environment_.isBusy(chatId)) return Variant::none;
    if (!resumption(chatId)) return Variant::none;
    // Comes before the paused goal check, so a paused goal with uncertain calls still offers the
    // choice.
    if (!uncertainCalls(chatId).empty()) return Variant::uncertain;
    // A paused goal is taken up again from the goal row, not here.
    if (message.stopReason() == std::optional<std::string>("goal_paused")) return Variant::none;
    return Variant::resume;
}

std::vector<DesktopAgent::UncertainToolCall> RecoveryCardModel::uncertainCalls(const std::string& chatId) const
{
    return environment_.uncertain ? environment_.uncertain(chatId) : std::vector<DesktopAgent::UncertainToolCall>{};
}

std::optional<RecoveryCardModel::Resumption> RecoveryCardModel::resumption(const std::string& chatId) const
{
    return environment_.resumption ? environment_.resumption(chatId) : std::nullopt;
}

void RecoveryCardModel::cancelUncertain(const std::string& chatId)
{
    if (environment_.clearUncertain) environment_.clearUncertain(chatId);
}

void RecoveryCardModel::resume(const std::string& chatId, const ChatMessage& message, Resumption resumption)
{
    // The empty list means that no uncertain call is accepted.
    start(chatId, message, std::move(resumption), {});
}

void RecoveryCardModel::resumeAnyway(const std::string& chatId, const ChatMessage& message, Resumption resumption,
                                     std::vector<std::string> shownCalls)
{
    // The calls the person read and accepted, not those the coordinator may hold by now.
    start(chatId, message, std::move(resumption), std::move(shownCalls));
}

void RecoveryCardModel::start(const std::string& chatId, const ChatMessage& message, Resumption resumption,
                              std::vector<std::string> accepted)
{
    // Asked again at the press, since the chat may have become busy after the card was drawn.
    if (!environment_.isBusy || environment_.isBusy(chatId)) return;
    // The accepted ids travel separately in `accepted`, so clearing the held calls here does not
    // lose them.
    cancelUncertain(chatId);
    // The id alone tells: "offline-42" gives true, "42" gives false.
    const bool offline = chatId.starts_with("offline-");
    // Must precede recoverRun, which clears the mark. Set afterwards, it could outlast the run and
    // leave the chat busy.
    if (environment_.markPreparing) environment_.markPreparing(chatId);
    if (environment_.recoverRun)
        environment_.recoverRun(chatId, message, offline, std::move(resumption), std::move(accepted));
}

} // namespace Korvane

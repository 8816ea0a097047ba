/*
 * Passes busy checks and stop requests for a chat on to the run coordinator, with "user" as the
 * default reason; without a coordinator no chat is busy and stopping does nothing.
 */
#include "Korvane/Workspace/CoordinatorRunControl.h"

#include "Korvane/Chat/ChatRunCoordinator.h"

namespace Korvane {

bool CoordinatorRunControl::isBusy(const std::string& chatId) const { return coordinator_ && coordinator_->isBusy(chatId); }

void CoordinatorRunControl::stop(const std::string& chatId)
{
    if (coordinator_) coordinator_->stop(chatId, "user");
}

void CoordinatorRunControl::stopFor(const std::string& chatId, const std::string& reason)
{
    if (coordinator_) coordinator_->stop(chatId, reason);
}

} // namespace Korvane

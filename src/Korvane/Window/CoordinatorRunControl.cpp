// The workspace's run controls passed on to the window's run coordinator once it exists.

#include "Korvane/Window/CoordinatorRunControl.h"

#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Window/WindowChatRuns.h"

namespace Korvane {

bool CoordinatorRunControl::isBusy(const std::string& chatId) const { return coordinator_ && coordinator_->isBusy(chatId); }

void CoordinatorRunControl::stop(const std::string& chatId)
{
    if (coordinator_) coordinator_->stop(chatId, "user");
}

bool CoordinatorRunControl::submitText(const std::string& chatId, const std::string& text, const DesktopModel& model,
                                       const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos)
{
    if (!coordinator_) return false;
    ChatRunCoordinator::Submission submission;
    submission.text = text;
    submission.seedTodos = seedTodos;
    return coordinator_->submit(std::move(submission), chatId, WindowChatRuns::runModel(model), folder);
}

void CoordinatorRunControl::stopFor(const std::string& chatId, const std::string& reason)
{
    if (coordinator_) coordinator_->stop(chatId, reason);
}

} // namespace Korvane

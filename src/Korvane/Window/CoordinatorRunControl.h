// The workspace's road to the window's run coordinator, handed in once the coordinator exists.

#pragma once

#include "Korvane/Workspace/WorkspaceModel.h"

#include <QPointer>

#include <string>

namespace Korvane {

class ChatRunCoordinator;

// The workspace's road to the window's run coordinator. The workspace exists before the coordinator
// (which reports to the workspace's tracker), so the coordinator is handed in afterwards; until then,
// and after it is gone, no chat is busy and stop does nothing.
class CoordinatorRunControl final : public RunControl {
public:
    void setCoordinator(ChatRunCoordinator* coordinator) { coordinator_ = coordinator; }
    ChatRunCoordinator* coordinator() const { return coordinator_; }

    bool isBusy(const std::string& chatId) const override;
    void stop(const std::string& chatId) override;
    void stopFor(const std::string& chatId, const std::string& reason) override;
    bool submitText(const std::string& chatId, const std::string& text, const DesktopModel& model,
                    const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos) override;

private:
    QPointer<ChatRunCoordinator> coordinator_;
};

} // namespace Korvane

// The workspace's road to the window's run coordinator, handed in once the coordinator exists.

#pragma once

#include "Korvane/Workspace/WorkspaceModel.h"

#include <QPointer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

class ChatRunCoordinator;

// The workspace's road to the window's run coordinator. The workspace exists before the coordinator
// (which reports to the workspace's tracker), so the coordinator is handed in afterwards; until then,
// and after it is gone, no chat is busy and stop does nothing.
class CoordinatorRunControl final : public RunControl {
public:
    void setCoordinator(ChatRunCoordinator* coordinator);
    ChatRunCoordinator* coordinator() const { return coordinator_; }

    bool isBusy(const std::string& chatId) const override;
    void stop(const std::string& chatId) override;
    void stopFor(const std::string& chatId, const std::string& reason) override;
    bool submitText(const std::string& chatId, const std::string& text, const DesktopModel& model,
                    const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos) override;
    bool submitTextReporting(const std::string& chatId, const std::string& text, const DesktopModel& model,
                             const std::optional<std::string>& folder, const std::vector<std::string>& seedTodos,
                             std::function<void(bool started)> done) override;
    // Observers made before the coordinator exists are wired to it when it is handed in.
    void observe(QObject* context, std::function<void()> changed) override;
    PromptCacheConsent* promptCache() const override;
    void leavePlanMode(const std::string& chatId) override;
    void setNotice(std::optional<std::string> notice) override;

private:
    void connectObserver(QObject* context, const std::function<void()>& changed);

    QPointer<ChatRunCoordinator> coordinator_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers_;
};

} // namespace Korvane

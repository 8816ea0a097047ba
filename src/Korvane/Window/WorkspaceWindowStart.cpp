// How the window makes each start screen's submit action: the model, the new chat's place, its goal and the composer.

#include "Korvane/Window/WorkspaceWindow.h"

#include "Korvane/Chat/StartChatActions.h"
#include "Korvane/Chat/StartView.h"
#include "Korvane/Composer/ComposerPanel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Window/WindowChatRuns.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Goals/ChatGoals.h"

#include <QPointer>

namespace Korvane {

void WorkspaceWindow::wireStartScreen(const QPointer<ChatRunCoordinator>& coordinator)
{
    StartChatActions::Environment start;
    start.hasModel = [this] { return workspace_->model(std::nullopt).has_value(); };
    start.offline = [this] { return workspace_->offlineMode(); };
    start.inPlanMode = [coordinator](std::string_view chatId) { return coordinator && coordinator->planMode(std::string(chatId)); };
    start.setPlanMode = [coordinator](std::string_view chatId, bool on) {
        if (coordinator) coordinator->setPlanMode(std::string(chatId), on);
    };
    start.pendingGoal = [this] { return workspace_->pendingGoalText(); };
    start.setPendingGoal = [this](std::optional<std::string> goal) { workspace_->setPendingGoalText(std::move(goal)); };
    start.startNewChat = [this, coordinator](const ChatSendRequest& request, const ChatPlace& place, bool plan,
                                             std::function<void(std::optional<std::string>)> done) {
        const auto model = workspace_->model(std::nullopt);
        if (!coordinator || !model) return done(std::nullopt);
        // The chat's place: a folder, a local project (its primary folder, the chat linked to it) or
        // the runtime's default folder.
        std::optional<std::string> folder;
        std::optional<std::string> projectId;
        if (place.kind == ChatPlace::Kind::folder) {
            folder = place.value;
        } else if (place.kind == ChatPlace::Kind::project) {
            for (const auto& project : workspace_->projects())
                if (project.id == place.value) {
                    projectId = project.id;
                    folder = project.primaryFolder;
                }
        } else if (runtime_) {
            folder = runtime_->defaultRoot();
        }
        // The cloud project chosen for the next new chat goes with this one and is then cleared.
        const auto chosen = workspace_->offlineMode() ? std::nullopt : workspace_->cloudProject();
        const auto cloudProject = chosen ? std::optional(chosen->id) : std::nullopt;
        workspace_->setCloudProject(std::nullopt);
        const QPointer<WorkspaceWindow> guard(this);
        coordinator->startNewChat(
            WindowChatRuns::submission(request), WindowChatRuns::runModel(*model), folder,
            [guard, coordinator, linked = projectId.has_value(), done = std::move(done)](std::optional<std::string> chatId) {
                // A chat stored with its project is linked even when its first message failed.
                if (guard && linked) guard->workspace_->reloadProjects();
                if (guard && chatId) guard->workspace_->setDestination(Destination::chat(*chatId));
                done(chatId);
            },
            plan, projectId, cloudProject);
    };
    start.saveGoal = [this](const std::string& chatId, const std::string& goal) {
        if (!runtime_ || !runtime_->store()) return false;
        auto saved = DesktopAgent::ChatGoals::saveGoal(*runtime_->store(), {{context_.uid, context_.tenant.tenant, "production"}, chatId}, goal, {},
                                                       std::nullopt);
        if (saved) workspace_->updateGoal(*saved);
        return saved.has_value();
    };
    start.setNotice = [this](std::string notice) { workspace_->setNotice(std::move(notice)); };
    start.setLastError = [this](std::string error) { workspace_->setNotice(std::move(error)); };
    start.setComposerText = [this](std::string text) { if (composer_) composer_->model().setText(std::move(text)); };
    start.emptyComposer = [this] { if (composer_) composer_->model().clear(); };
    start.text = [&l10n = l10n_](std::string_view key) { return l10n.text(key); };
    // The lock and the prompt given back are the sending screen's: by the time its start ends the
    // composer may serve another chat, or a new start screen, neither of which they concern.
    makeStartActions_ = [this, start = std::move(start)](StartView* view) {
        auto environment = start;
        const QPointer<StartView> sender(view);
        const QPointer<ComposerPanel> composer(composer_);
        environment.restoreText = [sender, composer](std::string text) {
            if (sender && composer && sender->composer() == composer) composer->model().setText(std::move(text));
        };
        environment.sendingChanged = [sender](bool sending) {
            if (sender) sender->lockComposer(sending);
        };
        return std::make_unique<StartChatActions>(std::move(environment));
    };
}

} // namespace Korvane

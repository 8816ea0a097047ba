// How the inspector's progress follows the window's run coordinator.

#include "Korvane/Inspector/CoordinatorProgress.h"

#include "Korvane/Runs/ChatRunCoordinator.h"

#include <QPointer>

namespace Korvane {

// Gives the model a lookup that asks for the chat's live run first, then `stored`, and otherwise
// returns an empty ChatProgress.
void followCoordinator(InspectorModel& model, ChatRunCoordinator& coordinator,
                       std::function<ChatProgress(const std::string& chatId)> stored)
{
    // The model keeps the lookup, perhaps longer than the coordinator lives; the QPointer then
    // turns null and `stored` answers.
    QPointer<ChatRunCoordinator> guarded(&coordinator);
    model.setProgressSource([guarded, stored = std::move(stored)](const std::string& chatId) {
        if (guarded) {
            if (const auto* live = guarded->liveRun(chatId))
                return ChatProgress{live->turn.todos, live->turn.steps, true};
        }
        return stored ? stored(chatId) : ChatProgress{};
    });
    // With the model as context, the connection ends when either object goes.
    QObject::connect(&coordinator, &ChatRunCoordinator::liveRunChanged, &model,
                     [&model](const QString& chatId) { model.notifyProgressChanged(chatId); });
    QObject::connect(&coordinator, &ChatRunCoordinator::liveRunsChanged, &model,
                     [&model] { model.notifyProgressChanged(); });
}

} // namespace Korvane

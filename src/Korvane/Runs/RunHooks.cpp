// How the run parts' work is posted back to the main thread.

#include "Korvane/Runs/RunHooks.h"

#include <QCoreApplication>

namespace Korvane {

// Work waits in the main thread's event queue and is dropped silently if its owner is destroyed
// first.
void RunHooks::post(QPointer<QObject> owner, std::function<void()> work)
{
    // Queued even from the main thread, so work never runs inside this call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [owner = std::move(owner), work = std::move(work)] {
            if (owner) work();
        },
        Qt::QueuedConnection);
}

void RunHooks::afterPromptCacheChoice(const ChatRunCoordinator::Environment& environment, QPointer<QObject> owner,
                                      bool cloudChat, const ChatRunCoordinator::Model& model, std::function<void()> proceed)
{
    // Here proceed runs before this function returns, without a check of owner; only the deferred
    // path below checks it.
    if (!cloudChat || model.isLocal || !environment.ensurePromptCacheChoice) return proceed();
    environment.ensurePromptCacheChoice(model.provider, [owner = std::move(owner), proceed = std::move(proceed)] {
        if (owner) proceed();
    });
}

} // namespace Korvane

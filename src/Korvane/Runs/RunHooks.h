// What the run coordinator lends the parts that carry out a flow of their own.

#pragma once

#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopCore/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace Korvane {

// What the run coordinator lends the parts that carry out a flow of their own: its texts, its error
// and notice lines, the chats it prepares a run for, and the run's launch; and how their work leaves
// the main thread and comes back. Each hook is called on the main thread while `owner` lives.
struct RunHooks {
    QPointer<QObject> owner;
    std::function<std::string(std::string_view key)> text;
    std::function<void(std::string message)> reportError;
    std::function<void(std::string notice)> setNotice;
    std::function<bool(const std::string& chatId)> isBusy;
    // A chat counts as busy while a run is prepared for it; a stop meanwhile takes it out, and then
    // `prepared` is false. `prepared` and `endPreparing` both end the preparation.
    std::function<void(const std::string& chatId)> prepare;
    std::function<bool(const std::string& chatId)> preparing;
    std::function<bool(const std::string& chatId)> prepared;
    std::function<void(const std::string& chatId)> endPreparing;
    std::function<void(ChatRunCoordinator::Job job)> launch;
    std::function<std::string(std::string_view key, const TranslationParameters& parameters)> textWith;

    // Runs `work` on the main thread while `owner` lives; callable from any thread.
    static void post(QPointer<QObject> owner, std::function<void()> work);
    // Runs `work` off the main thread, on `queue` or else on the pool, then `then` with its result
    // on the main thread while `owner` lives.
    template <typename Work, typename Then>
    static void offload(QPointer<QObject> owner, DesktopCore::SerialQueue* queue, Work work, Then then);
    // Runs `proceed` once the prompt-cache choice of a cloud chat's provider is made (at once for a
    // local chat or model), while `owner` lives.
    static void afterPromptCacheChoice(const ChatRunCoordinator::Environment& environment, QPointer<QObject> owner,
                                       bool cloudChat, const ChatRunCoordinator::Model& model,
                                       std::function<void()> proceed);
};

template <typename Work, typename Then>
void RunHooks::offload(QPointer<QObject> owner, DesktopCore::SerialQueue* queue, Work work, Then then)
{
    std::function<void()> task = [owner, work = std::move(work), then = std::move(then)]() mutable {
        post(owner, [then = std::move(then), result = work()]() mutable { then(std::move(result)); });
    };
    if (queue) queue->async(std::move(task));
    else QThreadPool::globalInstance()->start(std::move(task));
}

} // namespace Korvane

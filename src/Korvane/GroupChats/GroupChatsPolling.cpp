// How the group chats' list and open chat are polled without overlapping loads.

#include "Korvane/GroupChats/GroupChatsPolling.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/GroupChats/GroupChatsModel.h"

#include <QPointer>

namespace Korvane {

// Runs each poll as a chain: the model loads, a background wait follows, and the main thread
// starts the next load. Every chain carries the token it began with, so a restart cancels the old
// chain and gives a new one a fresh token. The model is held by reference and must outlive the
// polls.
GroupChatsPolling::GroupChatsPolling(GroupChatsModel& model, std::shared_ptr<const DesktopCore::Clock> clock, QObject* parent)
    : QObject(parent), model_(model), clock_(clock ? std::move(clock) : DesktopCore::SystemClock::shared())
{
}

GroupChatsPolling::~GroupChatsPolling()
{
    list_.cancel();
    chat_.cancel();
}

void GroupChatsPolling::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    list_.cancel();
    chat_.cancel();
    if (!active) return;
    list_ = DesktopCore::CancellationToken();
    chat_ = DesktopCore::CancellationToken();
    pollList(list_);
    pollChat(chat_);
}

void GroupChatsPolling::restartChat()
{
    // With no chat selected the new chain ends at once in pollChat, until the next restart or
    // activation.
    chat_.cancel();
    if (!active_) return;
    chat_ = DesktopCore::CancellationToken();
    pollChat(chat_);
}

void GroupChatsPolling::restartList()
{
    list_.cancel();
    if (!active_) return;
    list_ = DesktopCore::CancellationToken();
    pollList(list_);
}

template <typename Next> void GroupChatsPolling::after(std::chrono::seconds interval, DesktopCore::CancellationToken token, Next next)
{
    if (token.isCancelled()) return;
    inBackground([clock = clock_, interval, token, guard = QPointer(this), next = std::move(next)] {
        if (!clock->sleepFor(interval, token)) return;
        onMainThread(guard, [token, next](GroupChatsPolling& self) {
            // The token may be cancelled between the end of the wait and this turn of the main
            // thread.
            if (!token.isCancelled()) next(self);
        });
    });
}

void GroupChatsPolling::pollList(DesktopCore::CancellationToken token)
{
    if (token.isCancelled()) return;
    model_.loadList([guard = QPointer(this), token] {
        // The wait begins only after the load: if that took 2 seconds, the next list load starts
        // 17 seconds after this one did.
        if (!guard) return;
        guard->after(listInterval, token, [token](GroupChatsPolling& self) { self.pollList(token); });
    });
}

void GroupChatsPolling::pollChat(DesktopCore::CancellationToken token)
{
    if (token.isCancelled() || !model_.chatID()) return;
    model_.openChat(false, [guard = QPointer(this), token] {
        if (!guard) return;
        guard->after(chatInterval, token, [token](GroupChatsPolling& self) { self.pollChat(token); });
    });
}

} // namespace Korvane

#include "CloudBackend/Rest/PollingListener.h"

#include <mutex>
#include <thread>
#include <utility>

namespace CloudBackend {

namespace {

struct PollState {
    DesktopCore::CancellationToken stop;
    ListenerGate gate;
    std::mutex mutex;
    std::thread thread;
};

} // namespace

ListenerRegistration startPolling(std::shared_ptr<DesktopCore::Clock> clock, std::chrono::milliseconds interval,
                                  PollStep step)
{
    auto state = std::make_shared<PollState>();
    {
        std::lock_guard lock(state->mutex);
        state->thread = std::thread([state, clock = std::move(clock), interval, step = std::move(step)] {
            // Wait until the creator has stored the thread: removal may start from the first delivery.
            { std::lock_guard started(state->mutex); }
            while (!state->stop.isCancelled()) {
                if (!step(state->gate, state->stop)) break;
                if (!clock->sleepFor(interval, state->stop)) break;
            }
        });
    }
    return ListenerRegistration([state] {
        state->stop.cancel();
        state->gate.close();
        std::thread thread;
        {
            std::lock_guard lock(state->mutex);
            thread = std::move(state->thread);
        }
        if (!thread.joinable()) return;
        // Removed from its own callback: the thread ends by itself once the callback returns.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    });
}

} // namespace CloudBackend

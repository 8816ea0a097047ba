// How the polling thread runs each listener's poll when it falls due.

#include "CloudBackend/Rest/PollingScheduler.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace CloudBackend {

namespace {

// With nothing to poll the thread still wakes now and then; adding a listener wakes it at once.
constexpr auto idleWait = std::chrono::hours(1);

struct Poll {
    std::uint64_t id = 0;
    std::chrono::milliseconds interval{0};
    PollStep step;
    DesktopCore::CancellationToken stop;
    ListenerGate gate;
    DesktopCore::Clock::MonotonicTime due;
    bool running = false;
    bool removed = false;
    // Refreshed while it polled: that read may have begun before the change.
    bool again = false;
};

} // namespace

struct PollingScheduler::State {
    std::shared_ptr<DesktopCore::Clock> clock;
    std::mutex mutex;
    std::condition_variable pollEnded;
    std::map<std::uint64_t, std::shared_ptr<Poll>> polls;
    std::uint64_t nextID = 1;
    // Cancelled to wake the thread from its sleep; replaced by whoever cancels it.
    DesktopCore::CancellationToken wake;
    std::thread thread;
    std::thread::id threadID;
    bool stopping = false;

    void run();
    // Under the lock: the token to cancel once the lock is released.
    DesktopCore::CancellationToken takeWakeLocked() { return std::exchange(wake, DesktopCore::CancellationToken()); }
    void remove(const std::shared_ptr<Poll>& poll);
    void refresh(const std::shared_ptr<Poll>& poll);
};

void PollingScheduler::State::run()
{
    std::unique_lock lock(mutex);
    while (!stopping) {
        std::shared_ptr<Poll> next;
        for (const auto& [id, poll] : polls)
            if (!next || poll->due < next->due) next = poll;
        const auto now = clock->monotonicNow();
        if (!next || next->due > now) {
            const auto deadline = next ? next->due : now + idleWait;
            next.reset();
            const auto wakeToken = wake;
            lock.unlock();
            clock->sleepUntil(deadline, wakeToken);
            lock.lock();
            continue;
        }
        next->running = true;
        lock.unlock();
        const bool goOn = next->step(next->gate, next->stop);
        lock.lock();
        next->running = false;
        next->due = std::exchange(next->again, false) ? clock->monotonicNow() : clock->monotonicNow() + next->interval;
        if (!goOn || next->removed) polls.erase(next->id);
        auto finished = std::move(next);
        lock.unlock();
        pollEnded.notify_all();
        // The last reference when its registration went away inside the poll: what the step holds
        // may own this scheduler, so it goes without the lock.
        finished.reset();
        lock.lock();
    }
}

void PollingScheduler::State::remove(const std::shared_ptr<Poll>& poll)
{
    poll->stop.cancel();
    poll->gate.close();
    DesktopCore::CancellationToken wakeToken;
    {
        std::unique_lock lock(mutex);
        poll->removed = true;
        // From inside its own poll: the thread drops it once the poll returns.
        if (poll->running && std::this_thread::get_id() == threadID) return;
        pollEnded.wait(lock, [&] { return !poll->running; });
        polls.erase(poll->id);
        wakeToken = takeWakeLocked();
    }
    wakeToken.cancel();
}

void PollingScheduler::State::refresh(const std::shared_ptr<Poll>& poll)
{
    DesktopCore::CancellationToken wakeToken;
    {
        std::lock_guard lock(mutex);
        if (poll->removed || !polls.contains(poll->id)) return;
        if (poll->running) {
            poll->again = true;
            return;
        }
        poll->due = clock->monotonicNow();
        wakeToken = takeWakeLocked();
    }
    wakeToken.cancel();
}

PollingScheduler::PollingScheduler(std::shared_ptr<DesktopCore::Clock> clock) : state_(std::make_shared<State>())
{
    state_->clock = std::move(clock);
}

PollingScheduler::~PollingScheduler()
{
    std::thread thread;
    std::vector<DesktopCore::CancellationToken> tokens;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        for (const auto& [id, poll] : state_->polls)
            tokens.push_back(poll->stop);
        thread = std::move(state_->thread);
        tokens.push_back(state_->takeWakeLocked());
    }
    for (const auto& token : tokens)
        token.cancel();
    if (!thread.joinable()) return;
    // Destroyed by the last poll's own captures: the thread ends by itself once the poll returns.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

ListenerRegistration PollingScheduler::add(std::chrono::milliseconds interval, PollStep step)
{
    auto poll = std::make_shared<Poll>();
    poll->interval = interval;
    poll->step = std::move(step);
    DesktopCore::CancellationToken wakeToken;
    {
        std::lock_guard lock(state_->mutex);
        poll->id = state_->nextID++;
        poll->due = state_->clock->monotonicNow();
        state_->polls.emplace(poll->id, poll);
        if (!state_->thread.joinable() && !state_->stopping) {
            state_->thread = std::thread([state = state_] { state->run(); });
            state_->threadID = state_->thread.get_id();
        }
        wakeToken = state_->takeWakeLocked();
    }
    wakeToken.cancel();
    return ListenerRegistration([state = state_, poll] { state->remove(poll); },
                                [state = std::weak_ptr(state_), poll = std::weak_ptr(poll)] {
                                    const auto shared = state.lock();
                                    if (const auto polled = poll.lock(); shared && polled) shared->refresh(polled);
                                });
}

} // namespace CloudBackend

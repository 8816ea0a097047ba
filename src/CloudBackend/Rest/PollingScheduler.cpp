// How the polling thread runs each listener's poll when it falls due.

#include "CloudBackend/Rest/PollingScheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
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
    // Stops the thread after the poll in progress and waits for it, unless called on it.
    void stop();
    // Under the lock: the token to cancel once the lock is released.
    DesktopCore::CancellationToken takeWakeLocked() { return std::exchange(wake, DesktopCore::CancellationToken()); }
    void remove(const std::shared_ptr<Poll>& poll);
    void refresh(const std::shared_ptr<Poll>& poll);
};

namespace {

// Every scheduler's state while it lives. A scheduler held by a process-wide object outlives `main`,
// and its thread would poll on while the objects made before it are destroyed at exit (seen as a
// poll calling into a destroyed library singleton). The first scheduler registers an exit handler,
// which runs before those objects go and stops every thread; none starts after it.
struct Live {
    std::mutex mutex;
    std::vector<std::weak_ptr<PollingScheduler::State>> states;
    bool exiting = false;
};

Live& live()
{
    // Never destroyed: schedulers may still be made and destroyed while static objects go.
    static auto* const instance = new Live;
    return *instance;
}

void stopEveryScheduler()
{
    std::vector<std::shared_ptr<PollingScheduler::State>> states;
    {
        std::lock_guard lock(live().mutex);
        live().exiting = true;
        for (const auto& held : live().states)
            if (auto state = held.lock()) states.push_back(std::move(state));
    }
    for (const auto& state : states) state->stop();
}

void track(const std::shared_ptr<PollingScheduler::State>& state)
{
    static const bool registered = std::atexit(stopEveryScheduler) == 0;
    (void)registered;
    std::lock_guard lock(live().mutex);
    std::erase_if(live().states, [](const auto& held) { return held.expired(); });
    live().states.push_back(state);
    if (live().exiting) state->stopping = true;
}

} // namespace

void PollingScheduler::State::stop()
{
    std::thread stopped;
    std::vector<DesktopCore::CancellationToken> tokens;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        for (const auto& [id, poll] : polls)
            tokens.push_back(poll->stop);
        stopped = std::move(thread);
        tokens.push_back(takeWakeLocked());
    }
    for (const auto& token : tokens)
        token.cancel();
    if (!stopped.joinable()) return;
    // Asked from the thread itself (the last poll's captures held the scheduler, or a poll ended the
    // process): it ends by itself once the poll returns.
    if (stopped.get_id() == std::this_thread::get_id())
        stopped.detach();
    else
        stopped.join();
}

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
    track(state_);
}

PollingScheduler::~PollingScheduler()
{
    state_->stop();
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

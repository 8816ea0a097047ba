// The live voice feature's chained tasks: finishing one resumes whatever awaited it.

#include "Korvane/Voice/VoiceTask.h"

#include <deque>

namespace Korvane {

namespace {

// Resumed waiters run one after another from the outermost finish, so a long chain of tasks that
// finish at once unwinds in a loop instead of nesting one call per task.
void resume(std::function<void()> waiter)
{
    static std::deque<std::function<void()>> pending;
    static bool draining = false;
    pending.push_back(std::move(waiter));
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
        auto next = std::move(pending.front());
        pending.pop_front();
        next();
    }
    draining = false;
}

} // namespace

std::shared_ptr<VoiceTask> VoiceTask::run(std::function<void(Done done)> body)
{
    auto task = std::make_shared<VoiceTask>();
    body([task] { task->finish(); });
    return task;
}

void VoiceTask::await(const std::shared_ptr<VoiceTask>& task, std::function<void()> then)
{
    if (!task || task->finished_) return then();
    task->waiters_.push_back(std::move(then));
}

void VoiceTask::finish()
{
    if (finished_) return;
    finished_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) resume(std::move(waiter));
}

} // namespace Korvane

// Starting, cancelling and joining a command's small background tasks.

#include "ToolsCommands/BackgroundTasks.h"

#include <utility>

namespace ToolsCommands {

BackgroundTasks::~BackgroundTasks()
{
    close();
}

DesktopCore::CancellationToken BackgroundTasks::start(Work work)
{
    const std::lock_guard guard(lock_);
    reapLocked();
    DesktopCore::CancellationToken token = lifetime_.child();
    auto done = std::make_shared<bool>(false);
    // The flag is written under the set's lock, so a reaper never joins a thread still running work.
    tasks_.push_back(Task{std::thread([this, work = std::move(work), token, done] {
                                          work(token);
                                          const std::lock_guard finished(lock_);
                                          *done = true;
                                      }),
                          done});
    return token;
}

void BackgroundTasks::close()
{
    lifetime_.cancel();
    for (;;) {
        std::list<Task> running;
        {
            const std::lock_guard guard(lock_);
            if (tasks_.empty()) return;
            running.swap(tasks_);
        }
        for (auto& task : running) task.thread.join();
    }
}

void BackgroundTasks::reapLocked()
{
    for (auto task = tasks_.begin(); task != tasks_.end();) {
        if (*task->done) {
            task->thread.join();
            task = tasks_.erase(task);
        } else {
            ++task;
        }
    }
}

} // namespace ToolsCommands

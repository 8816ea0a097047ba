// The threads of the small tasks a command needs, all joined when the set closes.

#pragma once

#include "DesktopCore/CancellationToken.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ToolsCommands {

// The threads of the small tasks a command needs (time limits, waiters, delayed kills). Each task
// gets a token cancelled when the set closes; closing then joins them all, so no task outlives
// the object its work refers to. Thread-safe.
class BackgroundTasks {
public:
    using Work = std::function<void(const DesktopCore::CancellationToken&)>;

    BackgroundTasks() = default;
    ~BackgroundTasks();
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;

    // Runs the work on a thread of its own with a token of its own, cancelled by the set's closing
    // and by `cancel` of the returned token. After close() the work still runs, with a cancelled
    // token, so that what it must finish is finished.
    DesktopCore::CancellationToken start(Work work);

    // Cancels every task's token and joins them, including tasks started meanwhile. Never call it
    // from one of the tasks.
    void close();

private:
    struct Task {
        std::thread thread;
        std::shared_ptr<bool> done;
    };

    void reapLocked();

    std::mutex lock_;
    DesktopCore::CancellationToken lifetime_;
    std::list<Task> tasks_;
};

} // namespace ToolsCommands

// A one-shot signal that wakes every waiting party once.

#include "ToolsCommands/Signal.h"

namespace ToolsCommands {

void Signal::fire()
{
    {
        const std::lock_guard guard(lock_);
        if (fired_) return;
        fired_ = true;
    }
    woken_.notify_all();
}

void Signal::wait()
{
    std::unique_lock guard(lock_);
    woken_.wait(guard, [this] { return fired_; });
}

} // namespace ToolsCommands

// A one-shot signal that wakes every waiting party once.

#pragma once

#include <condition_variable>
#include <mutex>

namespace ToolsCommands {

// A one-shot signal: firing wakes every waiting party once; waiting after it fired returns at once.
// Thread-safe.
class Signal {
public:
    // Firing again does nothing.
    void fire();
    // Blocks until the signal has fired.
    void wait();

private:
    mutable std::mutex lock_;
    std::condition_variable woken_;
    bool fired_ = false;
};

} // namespace ToolsCommands

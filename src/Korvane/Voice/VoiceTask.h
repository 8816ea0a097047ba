// A task of the live voice feature's chains: it runs its body and tells when that body finished.

#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace Korvane {

// One step of a chain of main-thread work (the event queue, the closing of a conversation's
// messages). A task waits for another only by awaiting it, never by blocking: the waiting work
// runs once the awaited task finished. Main thread only.
class VoiceTask {
public:
    using Done = std::function<void()>;

    // Starts `body` at once; the task has finished once the body called its `done` (later calls do nothing).
    static std::shared_ptr<VoiceTask> run(std::function<void(Done done)> body);
    // Runs `then` once `task` finished: at once for none or a finished task.
    static void await(const std::shared_ptr<VoiceTask>& task, std::function<void()> then);

    bool finished() const { return finished_; }

private:
    void finish();

    bool finished_ = false;
    std::vector<std::function<void()>> waiters_;
};

} // namespace Korvane

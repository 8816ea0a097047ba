// Those who watch a chat's runs: the workspace's run tracker and the desktop.

#pragma once

#include "Korvane/Activity/DesktopActivity.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include <optional>
#include <string>

namespace Korvane {

// Tells those who watch a chat's runs how they go: the workspace's run tracker (each chat's latest
// run) and the desktop (notifications, and the keep-awake hold while runs are active). Either may
// be absent. Main thread only.
class RunWatchers {
public:
    using Environment = ChatRunCoordinator::Environment;
    using State = ChatRunCoordinator::TrackedState;

    // The environment must outlive the watchers.
    explicit RunWatchers(const Environment& environment) : environment_(environment) {}

    void start(const std::string& chatId, const std::string& messageId, std::optional<std::string> folder) const;
    // `removed` takes out only this message's entry: a later run of the chat keeps its own.
    void track(const std::string& chatId, const std::string& messageId, State state) const;
    void notify(DesktopActivity::Kind kind, const std::string& chatId) const;
    // The run waits while one of its commands waits for approval; the user hears of every state
    // event of a command that asks for approval (the desktop throttles repeats).
    void commandsWaiting(const std::string& chatId, bool waiting, bool asksApproval) const;
    // The tracker's count of active runs, to the desktop.
    void reportActiveRuns() const;

private:
    const Environment& environment_;
};

} // namespace Korvane

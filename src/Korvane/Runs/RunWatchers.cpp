// How the run tracker and the desktop are told about a chat's runs.

#include "Korvane/Runs/RunWatchers.h"

#include "Korvane/Workspace/RunTracker.h"

#include <utility>

namespace Korvane {

// Passes a chat's run events to two optional receivers, the run tracker and the desktop activity,
// and keeps no state beyond a reference to the environment. A change goes to the tracker first and
// reportActiveRuns then reads the tracker's count, so the desktop's figure already includes it.
void RunWatchers::start(const std::string& chatId, const std::string& messageId, std::optional<std::string> folder) const
{
    if (environment_.tracker) environment_.tracker->start(chatId, messageId, std::move(folder));
    reportActiveRuns();
}

void RunWatchers::track(const std::string& chatId, const std::string& messageId, State state) const
{
    if (RunTracker* tracker = environment_.tracker) {
        switch (state) {
        // Going back to running only clears the chat's waiting mark; the message id plays no part
        // here.
        case State::running: tracker->setWaiting(chatId, false); break;
        case State::waiting: tracker->update(chatId, messageId, RunTracker::State::waiting); break;
        case State::done: tracker->update(chatId, messageId, RunTracker::State::done); break;
        case State::error: tracker->update(chatId, messageId, RunTracker::State::error); break;
        case State::removed: {
            // Only this message's entry: a newer run of the chat keeps its own.
            const auto found = tracker->entries().find(chatId);
            // With an entry naming "m2", a late removal for "m1" changes nothing, and neither does
            // one for a chat without an entry.
            if (found != tracker->entries().end() && found->second.chatberichtId == messageId) tracker->remove(chatId);
            break;
        }
        }
    }
    reportActiveRuns();
}

void RunWatchers::notify(DesktopActivity::Kind kind, const std::string& chatId) const
{
    if (!environment_.activity) return;
    environment_.activity->notify(kind, environment_.chatTitle ? environment_.chatTitle(chatId) : std::nullopt, chatId);
}

void RunWatchers::commandsWaiting(const std::string& chatId, bool waiting, bool asksApproval) const
{
    if (RunTracker* tracker = environment_.tracker) tracker->setWaiting(chatId, waiting);
    reportActiveRuns();
    if (asksApproval) notify(DesktopActivity::Kind::commandApproval, chatId);
}

void RunWatchers::reportActiveRuns() const
{
    // The count comes from the tracker, so without one the desktop is told nothing, not even zero.
    if (environment_.activity && environment_.tracker) environment_.activity->setActiveRuns(environment_.tracker->activeCount());
}

} // namespace Korvane

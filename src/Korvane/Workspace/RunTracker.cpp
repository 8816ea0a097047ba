// How each chat's latest agent run is recorded, updated and cleared once seen.

#include "Korvane/Workspace/RunTracker.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include <algorithm>

namespace Korvane {

namespace {

// One table serves both directions, so a text written by rawValue is read back by
// stateFromRawValue as the same state.
constexpr auto stateNames = DesktopAgent::enumNames(std::pair{RunTracker::State::running, std::string_view("running")},
                                                    std::pair{RunTracker::State::waiting, std::string_view("waiting")},
                                                    std::pair{RunTracker::State::done, std::string_view("done")},
                                                    std::pair{RunTracker::State::error, std::string_view("error")});

// The sort key of sortedEntries, lowest first. The return after the switch puts a value outside
// the enumeration with the finished runs, at the end.
int rank(RunTracker::State state)
{
    switch (state) {
    case RunTracker::State::waiting: return 0;
    case RunTracker::State::running: return 1;
    case RunTracker::State::error: return 2;
    case RunTracker::State::done: return 3;
    }
    return 3;
}

// The line between active and finished for the whole class: done and error both count as finished,
// in the counts as well as in dismiss and setWaiting.
bool isActiveState(RunTracker::State state) { return state == RunTracker::State::running || state == RunTracker::State::waiting; }

} // namespace

std::string_view RunTracker::rawValue(State state) { return stateNames.name(state); }

std::optional<RunTracker::State> RunTracker::stateFromRawValue(std::string_view text) { return stateNames.parse(text); }

RunTracker::RunTracker(std::shared_ptr<const DesktopCore::Clock> clock, std::function<bool()> isActive, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), isActive_(std::move(isActive))
{
}

void RunTracker::setVisibleChat(std::optional<std::string> chatId)
{
    if (chatId == visibleChat_) return;
    visibleChat_ = std::move(chatId);
    Q_EMIT visibleChatChanged();
}

void RunTracker::setEntries(Entries entries)
{
    // Comparing whole maps keeps an identical set from waking observers; store has no such test
    // and signals each time.
    if (entries == entries_) return;
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

void RunTracker::store(Entry entry)
{
    // The key is copied first, because the entry that holds it is moved away in the next
    // statement.
    const auto chatId = entry.chatId;
    entries_.insert_or_assign(chatId, std::move(entry));
    Q_EMIT entriesChanged();
}

// Replaces whatever the chat had, finished or not. From then on update accepts only the new
// message id: after a start with "m2", a late update for "m1" changes nothing.
void RunTracker::start(const std::string& chatId, const std::string& messageId, std::optional<std::string> workingDirectory)
{
    store({messageId, chatId, std::move(workingDirectory), clock_->wallNow(), std::nullopt, State::running});
}

void RunTracker::update(const std::string& chatId, const std::string& messageId, State state)
{
    const auto found = entries_.find(chatId);
    if (found == entries_.end() || found->second.chatberichtId != messageId) return;
    // The work is done on a copy, so the map changes only through store, which also signals.
    auto entry = found->second;
    if (state == State::waiting) {
        entry.state = State::waiting;
        // A run that waits is not finished, so an end time from an earlier state must not survive.
        entry.finishedAt.reset();
        return store(std::move(entry));
    }
    // A report of running is dropped here; a waiting run goes back to running through setWaiting
    // with false.
    if (state == State::running) return;
    // The user is looking at the chat: there is nothing left to point out.
    if (visibleChat_ == chatId && (!isActive_ || isActive_())) return remove(chatId);
    entry.state = state;
    // Done and error both get their end time here, and the start time is kept for sorting.
    entry.finishedAt = clock_->wallNow();
    store(std::move(entry));
}

// Takes no message id, so it acts on whichever run the chat has now. The active test keeps an
// approval settled late from reviving a finished run.
void RunTracker::setWaiting(const std::string& chatId, bool waiting)
{
    const auto found = entries_.find(chatId);
    if (found == entries_.end() || !isActiveState(found->second.state)) return;
    auto entry = found->second;
    entry.state = waiting ? State::waiting : State::running;
    store(std::move(entry));
}

// Unconditional, unlike dismiss: a running entry goes too, and the signal is sent even when the
// chat had no entry.
void RunTracker::remove(const std::string& chatId)
{
    entries_.erase(chatId);
    Q_EMIT entriesChanged();
}

void RunTracker::dismiss(const std::string& chatId)
{
    const auto found = entries_.find(chatId);
    if (found == entries_.end() || isActiveState(found->second.state)) return;
    entries_.erase(found);
    Q_EMIT entriesChanged();
}

int RunTracker::activeCount() const
{
    return static_cast<int>(std::ranges::count_if(entries_, [](const auto& item) { return isActiveState(item.second.state); }));
}

// Derived from activeCount so that the two add up to the number of entries: five entries with two
// active leave three.
int RunTracker::finishedCount() const { return static_cast<int>(entries_.size()) - activeCount(); }

std::vector<RunTracker::Entry> RunTracker::sortedEntries() const
{
    std::vector<Entry> sorted;
    sorted.reserve(entries_.size());
    for (const auto& [chatId, entry] : entries_) sorted.push_back(entry);
    // The entries come out of the map in chat id order, and the stable sort keeps that order for
    // equal rank and start time, so the list does not jump between calls.
    std::ranges::stable_sort(sorted, [](const Entry& a, const Entry& b) {
        if (rank(a.state) != rank(b.state)) return rank(a.state) < rank(b.state);
        return a.startedAt < b.startedAt;
    });
    return sorted;
}

} // namespace Korvane

std::size_t std::hash<Korvane::RunTracker::Entry>::operator()(const Korvane::RunTracker::Entry& entry) const noexcept
{
    // Times are hashed as tick counts. An unfinished run keeps an empty optional instead of a
    // made-up number.
    const auto finishedAt = entry.finishedAt ? std::optional(entry.finishedAt->time_since_epoch().count()) : std::nullopt;
    return DesktopAgent::Hashing::all(entry.chatberichtId, entry.chatId, entry.workingDirectory, entry.startedAt.time_since_epoch().count(),
                                      finishedAt, entry.state);
}

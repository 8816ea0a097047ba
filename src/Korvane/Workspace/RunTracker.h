// The state of each chat's latest agent run, as the coordinator reports it.

#pragma once

#include "DesktopCore/Clock.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The state of each chat's latest agent run, as the coordinator reports it. Finished runs stay
// listed until the user looks at the chat. Main thread only; nothing is kept across restarts.
class RunTracker : public QObject {
    Q_OBJECT

public:
    enum class State { running, waiting, done, error };
    static std::string_view rawValue(State state);
    // None for a text that names no state.
    static std::optional<State> stateFromRawValue(std::string_view text);

    struct Entry {
        std::string chatberichtId;
        std::string chatId;
        std::optional<std::string> workingDirectory;
        std::chrono::system_clock::time_point startedAt;
        std::optional<std::chrono::system_clock::time_point> finishedAt;
        State state = State::running;

        friend bool operator==(const Entry&, const Entry&) = default;
    };
    using Entries = std::map<std::string, Entry, std::less<>>;

    // `isActive`: whether the application is frontmost; none counts as active.
    explicit RunTracker(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                        std::function<bool()> isActive = {}, QObject* parent = nullptr);

    const Entries& entries() const { return entries_; }
    // Observers hear of it only when the map differs.
    void setEntries(Entries entries);
    const std::optional<std::string>& visibleChat() const { return visibleChat_; }
    void setVisibleChat(std::optional<std::string> chatId);

    void start(const std::string& chatId, const std::string& messageId, std::optional<std::string> workingDirectory);
    // `waiting`, `done` or `error`; ignored for an untracked chat or an earlier run; a finished run of
    // the chat on screen in the frontmost application is removed.
    void update(const std::string& chatId, const std::string& messageId, State state);
    // A command approval pending or settled: waiting or running again; a finished entry stays as it is.
    void setWaiting(const std::string& chatId, bool waiting);
    void remove(const std::string& chatId);
    // Only a finished run leaves.
    void dismiss(const std::string& chatId);

    int activeCount() const;
    int finishedCount() const;
    // Waiting, running, error, done; earliest start first within each.
    std::vector<Entry> sortedEntries() const;

Q_SIGNALS:
    void entriesChanged();
    void visibleChatChanged();

private:
    void store(Entry entry);

    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::function<bool()> isActive_;
    Entries entries_;
    std::optional<std::string> visibleChat_;
};

} // namespace Korvane

// Over all six fields, as equality is.
template <> struct std::hash<Korvane::RunTracker::Entry> {
    std::size_t operator()(const Korvane::RunTracker::Entry& entry) const noexcept;
};

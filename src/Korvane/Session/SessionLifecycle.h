// The rules of usage sessions, apart from the database.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Korvane {

// The rules of usage sessions, apart from the database: a session runs from its start; hiding
// the application (or sleeping) for 300 seconds or more ends it at the moment it was hidden, and
// showing the application again then starts a new one.
struct SessionLifecycle {
    using Time = std::chrono::system_clock::time_point;
    static constexpr std::chrono::seconds absenceLimit{300};

    struct Entry {
        std::string id;
        Time start;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::optional<Entry> entry;
    std::optional<Time> hiddenAt;
    std::optional<Time> lastCheckpoint;

    // A new session at `now`.
    void begin(std::string id, Time now);
    // The hide time when a running session was in use; none otherwise.
    std::optional<Time> markHidden(Time now);
    // After an absence of 300 seconds or more, the new session that replaces the running one.
    std::optional<Entry> resume(Time now, const std::function<std::string()>& newID);
    // Whole seconds from the session's start, halves away from zero, never below 0.
    std::int64_t duration(Time until) const;
    void reset();

    // Seconds between two moments, rounded with halves away from zero and floored at 0.
    static std::int64_t roundedSeconds(Time from, Time until);
};

} // namespace Korvane

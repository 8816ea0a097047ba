// The goal of a chat and its success criteria, as the agent's store keeps them.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// One success criterion of a goal.
struct DesktopGoalCriterion {
    std::string text;
    bool met = false;

    friend bool operator==(const DesktopGoalCriterion&, const DesktopGoalCriterion&) = default;
};

// The goal of a chat, kept in the agent's local store. The store's operations and the checks of a
// goal's texts live with the store; this is the record and its stored JSON form.
struct DesktopGoal {
    enum class Status { active, paused, achieved };

    std::string chatId;
    std::string text;
    // Numbered from 1 for the model.
    std::vector<DesktopGoalCriterion> criteria;
    Status status = Status::active;
    // What blocks the agent, as the model reported it; never empty when present.
    std::optional<std::string> blockedReason;
    // Milliseconds since 1970-01-01 UTC of the last write.
    std::int64_t updatedAt = 0;

    static std::string_view rawValue(Status status);
    static std::optional<Status> statusFromRawValue(std::string_view text);

    // {"chatId", "text", "criteria": [{"text", "met"}], "status", "blockedReason"?, "updatedAt"};
    // every key but "blockedReason" is required when reading.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<DesktopGoal, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const DesktopGoal&, const DesktopGoal&) = default;
};

inline std::string_view rawValue(DesktopGoal::Status status) { return DesktopGoal::rawValue(status); }

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::DesktopGoalCriterion> {
    std::size_t operator()(const DesktopAgent::DesktopGoalCriterion& criterion) const noexcept;
};
template <> struct std::hash<DesktopAgent::DesktopGoal> {
    std::size_t operator()(const DesktopAgent::DesktopGoal& goal) const noexcept;
};

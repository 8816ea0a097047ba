// One chat as every chat list shows it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <optional>
#include <string>

namespace Korvane {

// One chat as every chat list shows it, decoded from a "chats" document or a local chat.
struct ChatSummary {
    using TimePoint = std::chrono::system_clock::time_point;

    std::string id;
    std::string titel;
    std::optional<std::string> workingDirectory;
    bool pinned = false;
    bool archived = false;
    TimePoint lastModified = distantPast();
    bool offline = false;
    std::string zoekTekst;
    std::optional<TimePoint> createdDate;
    std::string modelIdentifier;
    std::string assistentId;
    std::string rolId;
    std::string lesId;
    std::string workflowId;
    std::optional<TimePoint> expiresAt;
    std::optional<std::string> cloudProjectId;
    bool canJoinCloudProject = false;

    // A chat without usable dates sorts after every other.
    static constexpr TimePoint distantPast() { return TimePoint::min(); }

    // Never fails: a missing or mistyped value takes its fallback.
    static ChatSummary decode(std::string id, const DesktopCore::AnyValue::Map& data, bool offline);

    friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
};

} // namespace Korvane

// Over every field, as equality is.
template <> struct std::hash<Korvane::ChatSummary> {
    std::size_t operator()(const Korvane::ChatSummary& chat) const noexcept;
};

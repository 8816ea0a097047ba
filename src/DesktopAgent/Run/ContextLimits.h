// The cutting of a run's history to the limits of an organisation's policy.

#pragma once

#include "DesktopAgent/Model/AgentMessage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Cuts a history down to the limits an organisation's policy sets for a run.
namespace ContextLimits {

struct Trimmed {
    // A suffix of the history, in order.
    std::vector<AgentMessage> messages;
    // Fewer messages remain than the history held.
    bool truncated = false;
};

// A quarter token per character (user-perceived) of the role's raw name, a line break and the
// text, rounded up, plus 4.
std::int64_t messageTokens(const AgentMessage& message);

// Keeps the last maxMessages (when at least 1 and smaller than the history), then drops the oldest
// until the estimate is within maxTokens (when at least 1). No role is protected.
Trimmed trim(const std::vector<AgentMessage>& history, std::optional<std::int64_t> maxMessages,
             std::optional<std::int64_t> maxTokens);

// The last `limit` user-perceived characters of the text (all of it when shorter).
std::string tail(std::string_view text, std::size_t limit);

} // namespace ContextLimits

} // namespace DesktopAgent

// How a history is estimated and cut to a policy's message and token limits.

#include "DesktopAgent/Run/ContextLimits.h"

#include "DesktopCore/TextMeasures.h"

namespace DesktopAgent::ContextLimits {

std::int64_t messageTokens(const AgentMessage& message)
{
    std::string text(AgentMessage::rawValue(message.role));
    text += '\n';
    text += message.text();
    const auto characters = static_cast<std::int64_t>(DesktopCore::graphemeCount(text));
    // Adding 3 before the division rounds up: 8 characters give 2 + 4 = 6, and 9 give 3 + 4 = 7.
    return (characters + 3) / 4 + 4;
}

Trimmed trim(const std::vector<AgentMessage>& history, std::optional<std::int64_t> maxMessages,
             std::optional<std::int64_t> maxTokens)
{
    const auto count = static_cast<std::int64_t>(history.size());
    std::size_t first = 0;
    // With 10 messages and a maximum of 4, first becomes 6 and messages 6 to 9 stay.
    if (maxMessages && *maxMessages >= 1 && *maxMessages < count) first = static_cast<std::size_t>(count - *maxMessages);
    if (maxTokens && *maxTokens >= 1) {
        std::int64_t sum = 0;
        // Only messages that passed the first limit are summed. Dropping may go on to the end, so
        // a single message above maxTokens leaves an empty list marked as truncated.
        for (std::size_t i = first; i < history.size(); ++i) sum += messageTokens(history[i]);
        while (first < history.size() && sum > *maxTokens) sum -= messageTokens(history[first++]);
    }
    Trimmed result;
    result.messages.assign(history.begin() + static_cast<std::ptrdiff_t>(first), history.end());
    result.truncated = first > 0;
    return result;
}

std::string tail(std::string_view text, std::size_t limit)
{
    const std::size_t total = DesktopCore::graphemeCount(text);
    if (total <= limit) return std::string(text);
    // The byte size of the skipped prefix is the offset, so the cut never splits a character. The
    // early return above keeps total - limit from wrapping.
    return std::string(text.substr(DesktopCore::prefixGraphemes(text, total - limit).size()));
}

} // namespace DesktopAgent::ContextLimits

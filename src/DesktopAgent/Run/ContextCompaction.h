// The keeping of a thread's history within what the model accepts.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Run/ThreadState.h"

#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Keeps a thread's history within what the model accepts: token estimates, moving an oversized
// user message into a virtual file, answering calls a cut-off turn left open, and summarising the
// older part of the history.
namespace ContextCompaction {

inline constexpr std::int64_t evictionCeiling = 50000;
inline constexpr std::int64_t imageTokens = 1500;
inline constexpr std::string_view historyFolder = "/conversation_history/";
inline constexpr std::string_view evictedKey = "lc_evicted_to";
inline constexpr std::string_view summaryLabel = "Gesprek samenvatten";

// The content's tokens (image data URLs excluded), its calls' arguments, and a flat 1500 per image.
std::int64_t messageTokens(const AgentMessage& message);
std::int64_t estimateTokens(const std::vector<AgentMessage>& messages);

struct SummaryThresholds {
    // History estimate above which it is summarised.
    std::int64_t trigger = 0;
    // Tokens of recent messages kept as they are.
    std::int64_t keep = 0;
    friend bool operator==(const SummaryThresholds&, const SummaryThresholds&) = default;
};
// (150000, 30000) without an input limit; else (min(limit × 3/4, 250000), limit / 10).
SummaryThresholds summaryThresholds(std::optional<std::int64_t> maxInputTokens);

// Moves the last user message into state.files under "/conversation_history/<12 hex>" when it alone
// exceeds min(limit / 4, 50000) tokens, leaving a note with a preview (images stay). Only with a
// "read_file" tool (enabled), and never twice for one message.
void evictLargeMessages(ThreadState& state, std::optional<std::int64_t> maxInputTokens, bool enabled,
                        const IdentifierSource& identifiers = randomIdentifiers());

// Every tool call without an answer in the tool (or request-only) messages right after its AI
// message gets a "cancelled" error answer inserted directly after that message.
std::vector<AgentMessage> closeCancelledToolCalls(const std::vector<AgentMessage>& messages,
                                                  const IdentifierSource& identifiers = randomIdentifiers());

// Summarises the history before a cut (keeping recent messages starting at a user message, or an
// AI message when forced) with the model; true when the state changed. Emits a "memory-" step
// running, then completed (or error for an empty summary). Model errors pass on unchanged.
std::expected<bool, AgentError> summarizeConversation(ThreadState& state, const ChatModel& model,
                                                      const AgentEventHandler& emit, bool forced,
                                                      const DesktopCore::CancellationToken& token,
                                                      const IdentifierSource& identifiers = randomIdentifiers());

// "User: text", "Assistant: text" (with "→ name(args)" lines), "System: ", "Tool <name>: ".
std::string renderTranscript(const AgentMessage& message);

} // namespace ContextCompaction

} // namespace DesktopAgent

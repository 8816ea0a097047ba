// Everything one agent run needs to know, and the images attached to its prompt.

#pragma once

#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DesktopAgent {

// An image attached to the prompt.
struct AttachedImage {
    std::string name;
    std::string dataURI;
    friend bool operator==(const AttachedImage&, const AttachedImage&) = default;
};

// Everything one run needs to know. The coordinator sets the required fields through the
// constructor and adjusts the rest afterwards.
struct AgentRunRequest {
    static constexpr int defaultRecursionLimit = 400;
    static constexpr int minimumRecursionLimit = 25;
    static constexpr int maximumRecursionLimit = 1000;

    ChatScope scope;
    // The chat message the run answers: keys its instruction channel, receipts and recoverable run.
    std::string chatberichtId;
    std::string prompt;
    std::vector<AttachedImage> images;
    std::vector<AgentMessage> history;
    std::string systemPrompt;
    // Replaces systemPrompt when the model is local.
    std::optional<std::string> compactSystemPrompt;
    ToolList tools;
    std::vector<DesktopCore::JSONValue> nativeTools;
    std::string threadID;
    std::optional<std::string> checkpointID;
    // None keeps the stored expiry; a present none means the thread never expires.
    std::optional<std::optional<std::int64_t>> expiresAtMillis;
    std::vector<std::string> retainedCheckpointIDs;
    int recursionLimit = defaultRecursionLimit;
    int recursionApprovalCount = 0;
    bool resumeFromCheckpoint = false;
    bool recoverInterruptedRun = false;
    std::set<std::string> acceptUncertainCallIDs;
    bool planMode = false;
    std::vector<std::string> seedTodos;
    std::optional<std::string> reasoningEffort;
    std::optional<std::int64_t> maxOutputTokens;
    std::string language = "nl";
    std::optional<int> retentionDays;
    // Chooses the tools of each turn from the history; must be callable from any thread.
    std::function<ToolList(const std::vector<AgentMessage>&)> toolSelector;

    AgentRunRequest(ChatScope scope, std::string chatberichtId, std::string prompt, std::string systemPrompt,
                    ToolList tools, std::string threadID);

    // The step limit for a limit asked for by policy: 400 without one, else clamped to 25...1000.
    static int normalizedRecursionLimit(std::optional<std::int64_t> requested);
};

} // namespace DesktopAgent

// The records in which a run reports about itself, kept with the chat's messages.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records in which a run reports about itself. The application keeps steps, plans and
// checkpoint metadata with its chat messages in the JSON forms written here, so those are stored
// formats: keys as the field names, absent optionals left out, enumerations as their raw text.

namespace DesktopAgent {

// The overall state of a run; also the status of a chat message and of checkpoint metadata.
enum class RunStatus {
    initialiseren,
    streaming,
    bezig,
    afgerond,
    gestopt,
    error,
    waitingForApproval, // "wacht_op_goedkeuring"
};

std::string_view rawValue(RunStatus status);
std::optional<RunStatus> runStatusFromRawValue(std::string_view text);

// One entry of a run's work log. A step reported again with the same id is that step in a later
// state.
struct AgentTimelineStep {
    enum class Status { running, completed, error };
    enum class Kind { tool, agent, memory, status, note };

    // "tool:" and the call id, "subagent-tool:" and the call id, "memory-...", "note-...".
    std::string id;
    std::string label;
    Status status = Status::running;
    Kind kind = Kind::tool;
    // A short second line; for a tool step the preview of toolDetail.
    std::optional<std::string> detail;
    // A file that the step wrote or produced.
    std::optional<std::string> filePath;

    static std::string_view rawValue(Status status);
    static std::string_view rawValue(Kind kind);
    static std::optional<Status> statusFromRawValue(std::string_view text);
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    // The preview of a tool call for the step's detail: the shown argument of the few tools that
    // have one (a file name for the file readers), on one line, at most 80 user-perceived
    // characters; none for other tools and unusable arguments.
    static std::optional<std::string> toolDetail(std::string_view name, const DesktopCore::JSONValue& arguments);
    static std::optional<std::string> toolDetail(const ToolCall& call) { return toolDetail(call.name, call.args); }

    DesktopCore::JSONValue toJSON() const;
    // The element of a message's "agentSteps": the same map as toJSON.
    DesktopCore::AnyValue firestoreFields() const { return toJSON().anyValue(); }
    // Tolerant of older or foreign writers: only a text "id" is required; a missing or null "label"
    // reads as empty, and a "status" or "kind" that names no case reads as completed or tool. A
    // present "label", "detail" or "filePath" that is no text still fails.
    static std::expected<AgentTimelineStep, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const AgentTimelineStep&, const AgentTimelineStep&) = default;
};

inline std::string_view rawValue(AgentTimelineStep::Status status) { return AgentTimelineStep::rawValue(status); }
inline std::string_view rawValue(AgentTimelineStep::Kind kind) { return AgentTimelineStep::rawValue(kind); }

// An image a tool produced, carried inline.
struct GeneratedImage {
    std::string base64;
    std::string mimeType;
    std::string fileName;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<GeneratedImage, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const GeneratedImage&, const GeneratedImage&) = default;
};

// A plan the agent presents before it acts.
struct AgentPlan {
    std::string goal;
    std::vector<std::string> steps;
    std::vector<std::string> successCriteria;
    std::vector<std::string> risks;
    // "proposed" for a plan shown to the user.
    std::string status;

    DesktopCore::JSONValue toJSON() const;
    // A message's "agentPlan": the same map as toJSON.
    DesktopCore::AnyValue firestoreFields() const { return toJSON().anyValue(); }
    static std::expected<AgentPlan, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const AgentPlan&, const AgentPlan&) = default;
};

// Which stored states of the agent thread a run read and wrote.
struct CheckpointMetadata {
    std::string threadId;
    std::optional<std::string> inputCheckpointId;
    std::optional<std::string> outputCheckpointId;
    std::string runId;
    std::string modelIdentifier;
    // "deep-agent" for runs of this run loop.
    std::string agentRuntime;
    // A RunStatus raw text.
    std::string status;

    DesktopCore::JSONValue toJSON() const;
    // A message's "deepAgent": the same map as toJSON, without the unset checkpoints.
    DesktopCore::AnyValue firestoreFields() const { return toJSON().anyValue(); }
    static std::expected<CheckpointMetadata, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const CheckpointMetadata&, const CheckpointMetadata&) = default;
};

// The offer a run makes at its step limit: the user may allow more steps.
struct RecursionApproval {
    std::string checkpointId;
    std::int64_t completedSteps = 0;
    std::int64_t additionalSteps = 0;
    std::int64_t approvalCount = 0;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<RecursionApproval, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const RecursionApproval&, const RecursionApproval&) = default;
};

// The outcome of one run, returned by the run operation. No stored form.
struct AgentRunResult {
    bool success = false;
    // "Response generated successfully", "Step limit reached" or the error text.
    std::string message;
    std::string response;
    RunStatus status = RunStatus::afgerond;
    // Distinct tool names in order of first call.
    std::vector<std::string> toolUse;
    // Distinct web addresses from the model's answers, sorted.
    std::vector<std::string> nativeURLs;
    std::optional<CheckpointMetadata> checkpoint;
    std::optional<AgentPlan> plan;
    std::optional<RecursionApproval> recursionApproval;
    // "RECOVERY_UNCERTAIN", "RECOVERY_UNAVAILABLE", ...
    std::optional<std::string> errorCode;
    std::vector<UncertainToolCall> uncertainTools;
    std::optional<std::string> redactedPrompt;
};

} // namespace DesktopAgent

// Hashes consistent with equality, so the records can key sets and maps.
template <> struct std::hash<DesktopAgent::AgentTimelineStep> {
    std::size_t operator()(const DesktopAgent::AgentTimelineStep& step) const noexcept;
};
template <> struct std::hash<DesktopAgent::GeneratedImage> {
    std::size_t operator()(const DesktopAgent::GeneratedImage& image) const noexcept;
};
template <> struct std::hash<DesktopAgent::AgentPlan> {
    std::size_t operator()(const DesktopAgent::AgentPlan& plan) const noexcept;
};
template <> struct std::hash<DesktopAgent::CheckpointMetadata> {
    std::size_t operator()(const DesktopAgent::CheckpointMetadata& metadata) const noexcept;
};
template <> struct std::hash<DesktopAgent::RecursionApproval> {
    std::size_t operator()(const DesktopAgent::RecursionApproval& approval) const noexcept;
};

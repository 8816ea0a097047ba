// Persisting a run as it goes and as it ends.

#pragma once

#include "Korvane/ChatData/AgentMemory.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Run/LiveTurn.h"
#include "DesktopAgent/Run/RunRecords.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/SerialQueue.h"

#include <optional>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

namespace Korvane {

// Persists a run as it goes and as it ends: the message's fields, the chat's agent memory, generated
// pictures, and once answered the chat's title and search text. A chat kept on this computer is
// written to the runtime's store, any other to the content store. Every write goes through the
// queue it is given, in the order made, so a late event never overwrites the final answer.
class RunRecorder {
public:
    using Environment = ChatRunCoordinator::Environment;
    using Job = ChatRunCoordinator::Job;

    // Both must outlive the recorder.
    RunRecorder(const Environment& environment, DesktopCore::SerialQueue& writes);

    // Best-effort: a failed write is dropped.
    void updateMessage(const Job& job, DesktopCore::AnyValue::Map fields);
    // The chat's agent memory: the thread and checkpoint its next turn goes on from.
    void recordAgentMemory(const Job& job, const AgentMemory& memory);
    // What the run's events leave with the message: its checkpoint, its plan, and a cloud chat's
    // generated pictures.
    void storeCheckpoint(const Job& job, const DesktopAgent::CheckpointMetadata& checkpoint);
    void storePlan(const Job& job, const DesktopAgent::AgentPlan& plan);
    void storeGeneratedImages(const Job& job, const DesktopAgent::AgentEvent::Image& image);
    // The chat's title (the backend's, a local chat's model's, else one from the prompt) unless it
    // has one, and its search text with the answer.
    void recordTitle(const Job& job, std::string answer, std::string interactionId);

    // The answer a finished run leaves: its result's, else the text that streamed.
    static std::string answer(const DesktopAgent::LiveTurn& turn, const DesktopAgent::AgentRunResult& result);
    // The message's fields for each way a run ends: paused at its step limit, finished (or stopped
    // with an answer), failed with `error`.
    static DesktopCore::AnyValue::Map pausedFields(const DesktopAgent::LiveTurn& turn,
                                                   const DesktopAgent::CheckpointMetadata& checkpoint);
    static DesktopCore::AnyValue::Map finishedFields(const Job& job, const DesktopAgent::LiveTurn& turn,
                                                     const DesktopAgent::AgentRunResult& result);
    static DesktopCore::AnyValue::Map failedFields(const Job& job, const DesktopAgent::LiveTurn& turn,
                                                   const DesktopAgent::AgentRunResult& result, const std::string& error);

    // The title of a finished turn: the backend's, cleaned and cut, else one from the prompt.
    static std::pair<std::string, bool> titleFrom(const std::optional<std::string>& modelTitle, std::string_view prompt);
    // A local chat's title from the job's local model: the answer trimmed, or none when the request failed.
    static std::optional<std::string> titleWithLocalModel(const DesktopAgent::OllamaClient& ollama, const Job& job);

private:
    DesktopAgent::AccountScope account() const { return {environment_.uid, environment_.tenant, "production"}; }

    const Environment& environment_;
    DesktopCore::SerialQueue& writes_;
};

} // namespace Korvane

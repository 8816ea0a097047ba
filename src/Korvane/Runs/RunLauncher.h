// The launch of a chat's agent run.

#pragma once

#include "Korvane/ChatData/AgentMemory.h"
#include "Korvane/ChatData/ChatSystemPrompt.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Runs/AgentEventStream.h"
#include "Korvane/Runs/ChatRunCoordinator.h"

#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Run/RunRecords.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/AnyValue.h"
#include "DesktopCore/CancellationToken.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {
class AgentRunner;
class ChatModel;
class ToolContext;
struct AgentRunRequest;
} // namespace DesktopAgent

namespace Korvane {

// Launches a chat's run: the organisation's policy (a local chat's stored one), the chat's approved
// folder with the project's other folders, the model, the thread the run goes on from, the command
// policy, the tools, the standing instruction, and then the agent run itself.
class RunLauncher {
public:
    using Environment = ChatRunCoordinator::Environment;
    using Job = ChatRunCoordinator::Job;

    // What a run reads on the main thread before it leaves it.
    struct Inputs {
        // The closed mode's current denied tools added.
        Environment environment;
        std::optional<SignedInContext> signedIn;
        DesktopCore::AnyValue::Map settings;
        std::optional<std::string> defaultRoot;
        std::optional<std::string> assistantPrompt;
        std::optional<std::string> imageModel;
        bool trackedChanges = false;
        bool planMode = false;
        std::optional<OfflineSession> offlineSession;
        std::optional<std::string> reasoningEffort;
        DesktopCore::AnyValue::Map toolSettings;
        // The translator belongs to the main thread: the texts the run may need, looked up there.
        std::map<std::string, std::string, std::less<>> texts;
    };
    // Main thread only.
    static Inputs gather(const Environment& environment, const Job& job, bool trackedChanges, bool planMode,
                         const ChatSystemPrompt::Translate& text);

    // What the run tells as it goes, each on the run's thread in the order it happens. A run ends
    // with `failed`, `answered` or `finished`, or with none when it was cancelled before it started.
    struct Reports {
        std::function<void(std::string message, bool notifyUser)> failed;
        // A policy reply that told the account's offline permission.
        std::function<void(bool allowed, DesktopCore::AnyValue::Map policy)> offlinePermission;
        // The fields the message shows the run starting with.
        std::function<void(DesktopCore::AnyValue::Map fields)> starting;
        std::function<void(std::string interactionId)> interaction;
        // A notice by its catalogue key, translated on the main thread, where the translator is.
        std::function<void(std::string key, TranslationParameters parameters)> notice;
        // The run's event stream, into which its tools and its own notices yield.
        AgentEventContinuation events;
        std::function<void(DesktopAgent::AgentRunResult result)> finished;
        // The run ends before the agent starts, with this answer as a completed message.
        std::function<void(std::string answer)> answered;
    };
    // Blocking, on the pool: the run's policy, chat record, folder, model and thread. None when the
    // run has already ended (its failure or answer reported) or was stopped; otherwise what
    // `ChatRunCoordinator::runLocalAgent` goes on with. The arguments must outlive the result.
    static std::shared_ptr<PreparedRun> prepare(const Job& job, const Inputs& inputs,
                                                const DesktopCore::CancellationToken& token, const Reports& reports);

    // The checkpoint a run continues from: none for a reset thread or a fresh context-limited run;
    // otherwise the job's checkpoint, its input checkpoint, else the chat memory's active one.
    static std::optional<std::string> checkpointToContinue(const Job& job, const std::optional<AgentMemory>& memory,
                                                           const std::string& threadId, bool reset, bool limited);
    // See ChatRunCoordinator::messageSystemPrompt. Main thread only.
    static std::string messagePrompt(const Environment& environment, const std::string& chatId,
                                     const ChatSystemPrompt::Translate& translate);
    // The tool switches a run asks the organisation about: the user's provider switches overlaid
    // by the submission's (else the assistant's) text values; a tool hidden by the user stays hidden.
    static DesktopCore::AnyValue::Map effectiveToolSettings(const DesktopCore::AnyValue::Map& provider,
                                                            const DesktopCore::AnyValue::Map& submission,
                                                            const DesktopCore::AnyValue::Map& assistant);
    // The name of each tool's definition, in order.
    static std::vector<std::string> toolNames(const DesktopAgent::ToolList& tools);
    // Each path that is a folder now, resolved; the others are dropped. The workspace takes them as
    // paths, so no file URLs are made of them.
    static std::vector<std::string> existingFolders(const std::vector<std::string>& paths);
    // A backend timestamp as milliseconds since 1970 (negative before).
    static std::int64_t timestampMillis(const DesktopCore::Timestamp& timestamp);
    // Whether a run's tools include the office scripting tool, the to-do list or the task boards;
    // each changes what the system prompt explains.
    static bool hasOfficePythonTool(const DesktopAgent::ToolList& tools);
    static bool hasTodoTool(const DesktopAgent::ToolList& tools);
    static bool hasTasksTool(const DesktopAgent::ToolList& tools);
};

} // namespace Korvane

// The agent's tools for shell commands, local servers, the static server and the browser panel, and their shared
// rules.

#pragma once

#include "DesktopAgent/Commands/CommandPlanning.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"

#include "ToolsCommands/BuiltinTask.h"
#include "ToolsCommands/CommandRequest.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsCommands {

class CommandManager;

// The agent's tools for shell commands, local servers, the built-in static server and the browser
// panel, and the rules they share. The tools keep no state: commands and servers live in the
// command manager every body captures.
namespace CommandTools {

// A result object before encoding: absent members are left out of the text, a JSON null stays.
using Result = std::map<std::string, std::optional<DesktopCore::JSONValue>>;

inline constexpr std::string_view disabledMessage = "Local commands are disabled by the administrator.";
inline constexpr std::string_view noWorkspaceMessage = "No local folder has been approved for this chat.";
inline constexpr std::string_view noLongerApprovedMessage = "Workspace permission is no longer available.";
inline constexpr std::string_view browserUnavailableMessage =
    "De ingebouwde browser is alleen beschikbaar in de desktopapp.";
inline constexpr std::string_view browserTimeoutMessage = "De ingebouwde browser reageerde niet op tijd.";

// A required text of minimum to maximum user-perceived characters.
std::expected<std::string, DesktopAgent::ToolFailure> boundedText(const DesktopCore::JSONValue& arguments,
                                                                  std::string_view name, std::int64_t minimum,
                                                                  std::int64_t maximum);
// "'<name>' must be <minimum> to <maximum> characters long."
std::string lengthMessage(std::string_view name, std::int64_t minimum, std::int64_t maximum);
// A whole number (a JSON number, or a decimal text without leading blanks) in minimum...maximum;
// absent or null gives the default.
std::expected<std::int64_t, DesktopAgent::ToolFailure> wholeNumberArgument(const DesktopCore::JSONValue& arguments,
                                                                           std::string_view name, std::int64_t minimum,
                                                                           std::int64_t maximum, std::int64_t fallback);

DesktopCore::JSONValue::Object compactResult(const Result& result);
// The compact JSON text of the result as the tool's content (a JSON string), not marked as an error.
DesktopAgent::ToolOutput output(const Result& result);
// The last `count` user-perceived characters.
std::string lastCharacters(std::string_view text, std::size_t count);
// id, status, url, exitCode, the last 4,000 characters of output, sandbox.
Result serverResult(const DesktopAgent::DesktopCommand& command);
// "exitCode": the code, null for a finished started process without one, else absent.
std::optional<DesktopCore::JSONValue> exitCodeValue(const DesktopAgent::DesktopCommand& command);
std::optional<DesktopCore::JSONValue> sandboxValue(const DesktopAgent::DesktopCommand& command);

// The folder's settings against the command, the policy and the sandbox, with the trust offer.
std::expected<DesktopAgent::CommandRunPlan, DesktopAgent::ToolError>
planCommand(std::string_view command, CommandManager& manager, const DesktopAgent::Workspace& workspace,
            const DesktopAgent::ToolContext& context);
// The folder is still one of the account's approved folders, as it stands on disk.
std::expected<void, DesktopAgent::ToolError> checkStillApproved(const DesktopAgent::Workspace& workspace,
                                                                const std::shared_ptr<DesktopAgent::RuntimeStore>& store,
                                                                const DesktopAgent::AccountScope& account);

// Passes one of the command's events to the chat, as the run's command event.
void forwardCommandEvent(const DesktopAgent::CommandEvent& event, const DesktopAgent::ToolContext& context);

// Forwards a command's events to the chat while the tool call lasts. A server outlives the call and
// the run's context, so its later events go only to the manager's observer: the forwarder is cut
// when the call returns.
class ChatEvents {
public:
    explicit ChatEvents(const DesktopAgent::ToolContext& context);
    ~ChatEvents();
    ChatEvents(const ChatEvents&) = delete;
    ChatEvents& operator=(const ChatEvents&) = delete;

    std::function<void(const DesktopAgent::CommandEvent&)> handler() const;

private:
    struct Link {
        std::mutex lock;
        const DesktopAgent::ToolContext* context = nullptr;
    };
    std::shared_ptr<Link> link_;
};

// Before a shell command starts: the folder is still approved, then the run's side-effect note.
// Both references must outlast the command's start.
decltype(CommandHooks::beforeStart) startHook(const DesktopAgent::Workspace& workspace,
                                              const DesktopAgent::ToolContext& context,
                                              const DesktopCore::CancellationToken& token);
// The user's remembered choice from the approval card into the folder's command settings of the
// chat's account.
decltype(CommandHooks::remember) rememberChoice(const DesktopAgent::Workspace& workspace,
                                                const DesktopAgent::ToolContext& context);
// The hooks of a shell command: events to the chat, startHook and rememberChoice.
CommandHooks shellHooks(const DesktopAgent::Workspace& workspace, const DesktopAgent::ToolContext& context,
                        const ChatEvents& events, const DesktopCore::CancellationToken& token);
// The paths of the mounted project folders, sorted.
std::vector<std::string> readableFolders(const DesktopAgent::Workspace& workspace);
// A shell command of a run in its folder: scope, message, workspace, the command, its time limit, the purpose cut
// to 200 characters and the mounted folders it may read.
CommandRequest shellRequest(const DesktopAgent::ToolContext& context, const DesktopAgent::Workspace& workspace,
                            std::string command, std::string_view purpose, std::int64_t timeoutSeconds);

// The time argument of a shell command: its name, bounds and default.
struct SecondsArgument {
    std::string_view name;
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    std::int64_t fallback = 0;
};
// What run_local_command and start_local_server share: the policy and workspace checks, the command,
// purpose and time arguments, the folder's plan, then the run with the chat's hooks (a server is left
// running once it is ready).
std::expected<DesktopAgent::DesktopCommand, DesktopAgent::ToolError>
runShellCommand(CommandManager& manager, const DesktopCore::JSONValue& arguments, DesktopAgent::ToolContext& context,
                const DesktopCore::CancellationToken& token, const SecondsArgument& seconds, bool server);

// The folder that serve_folder serves, absolute and as shown ("/" or "/quiz"); none when it climbs
// out of the root.
std::optional<std::pair<std::string, std::string>> resolveServedFolder(std::string_view folder,
                                                                       const std::string& root);

// Before the static server starts: the folder is still approved, the real path of `folder` is a
// directory at or beneath the root's real path, then the run's side-effect note. Anything but the
// approval fails with "The folder <shown> does not exist in the workspace.".
decltype(CommandHooks::beforeStart) serveFolderHook(const DesktopAgent::Workspace& workspace,
                                                    const DesktopAgent::ToolContext& context, std::string folder,
                                                    std::string shown, const DesktopCore::CancellationToken& token);
// The built-in task that serves `folder` of the workspace `root`: the server's log and a "Serving
// <shown> at <url>" line go to the output, the address is reported ready, and the server closes
// when the task is stopped; it ends with 0.
decltype(BuiltinTask::run) staticServerTask(std::string root, std::string folder, std::string shown, bool liveReload);

// The page an approved read's task read, handed back to the tool: written at most once by the task,
// read by the tool after the command has ended.
struct PageBox {
    std::mutex lock;
    std::optional<DesktopCore::JSONValue> value;
};
// The built-in task of an approved page read, run once the user approved: the full read of the panel's page
// against `origin` within 20 seconds, stored in `box`; it ends with 1 and a line on the changed or loading page
// when the read says so, else with 0 and a "Read <url> (<title>)" line. A failed read leaves the box as it was.
// The manager that runs the task gives its clock, so it must outlive the task.
decltype(BuiltinTask::run) browserViewTask(const CommandManager& manager, std::shared_ptr<DesktopAgent::AgentHost> host,
                                           bool includeScreenshot, std::string origin, std::shared_ptr<PageBox> box);

// The content of a report that may carry a JPEG screenshot.
DesktopAgent::ToolOutput screenshotContent(const std::string& report, const std::optional<std::string>& screenshot);
const Result& stillLoadingResult();
// What use_browser_page tells of step record `index` (from 0) of a run that left this computer: "step" (its number
// from 1), "ok" (true only when the record says so) and, for a requested step, "action".
DesktopCore::JSONValue stepSummary(const DesktopCore::JSONValue& stepRecord, std::size_t index,
                                   const std::vector<std::string>& actions);

// run_local_command, start_local_server, serve_folder, check_local_server, stop_local_server,
// open_in_browser.
DesktopAgent::ToolList localTools(std::shared_ptr<CommandManager> manager);
// view_browser_page, use_browser_page.
DesktopAgent::ToolList pageTools(std::shared_ptr<CommandManager> manager);

std::shared_ptr<const DesktopAgent::AgentTool> runLocalCommandTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> startLocalServerTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> checkLocalServerTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> stopLocalServerTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> serveFolderTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> openInBrowserTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> viewBrowserPageTool(std::shared_ptr<CommandManager> manager);
std::shared_ptr<const DesktopAgent::AgentTool> useBrowserPageTool(std::shared_ptr<CommandManager> manager);

} // namespace CommandTools

} // namespace ToolsCommands

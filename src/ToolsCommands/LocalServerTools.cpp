// The agent's tools that start, check and stop a local development server.

#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "DesktopCore/TextMeasures.h"

#include "ToolsCommands/CommandManager.h"

namespace ToolsCommands::CommandTools {

using DesktopAgent::CommandStatus;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Builds three agent tools around one shared CommandManager: one starts a server by running a
// shell command, the other two find that server again by its id. The lookups pass the scope of the
// calling context along with the id, so both have to match what the manager holds. serverResult
// turns the manager's state into the JSON answer, and the start tool adds an instruction for the
// next step. Each tool's lambda holds the manager by shared_ptr, so the manager lives at least as
// long as the tool.
constexpr std::string_view startDescription =
    "Start a long-running local development server (for example `npm run dev`) in the approved workspace. Same "
    "approval and sandbox rules as run_local_command; inside the sandbox it may listen on this computer only. Returns "
    "once the server prints its local address (or after readySeconds) while the server keeps running after your turn. "
    "For plain HTML/CSS/JS without a build step use serve_folder instead (no approval, no Node or Python). Install "
    "dependencies first with run_local_command. Keep the server on this computer (localhost, the default): never add "
    "--host 0.0.0.0 or similar. Do not start a second server for the same project; check or stop the existing one.";

constexpr std::string_view noServer = "No local server with this id in this chat.";
constexpr std::string_view noRunningServer = "No running local server with this id in this chat.";

// Picks the advice that goes with a start result. A running server is split on whether an address
// was seen: with one the next step is the browser, without one it is reading the output.
JSONValue startInstruction(const DesktopAgent::DesktopCommand& command)
{
    const auto status = command.status;
    if (status == CommandStatus::running && command.url)
        return "The server runs until it is stopped. Show it with open_in_browser and fix the errors it reports.";
    // Reached for a running server only when the URL is absent, because the test above has already
    // returned. Swapping the two tests would hide the open_in_browser advice.
    if (status == CommandStatus::running)
        return "The server runs but printed no local address yet; check its output with check_local_server.";
    if (status == CommandStatus::denied || status == CommandStatus::cancelled || status == CommandStatus::timeout)
        return "Do not retry unless the user asks.";
    // Catches each status not handled above, such as a dev script that exits at once because its
    // dependencies are missing.
    return "The server did not keep running; read the output.";
}

} // namespace

std::shared_ptr<const DesktopAgent::AgentTool> startLocalServerTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "start_local_server", std::string(startDescription),
        Schema::object(
            {
                {"command", Schema::string("Exact shell command shown to the user, e.g. `npm run dev`.")},
                {"purpose", Schema::string("Required: one short sentence in the user's language saying what this "
                                           "starts, shown on the approval card (e.g. \"De quiz-app starten om hem te "
                                           "bekijken\").")},
                {"readySeconds", JSONValue::object({{"type", "integer"},
                                                    {"minimum", 5},
                                                    {"maximum", 300},
                                                    {"default", 60},
                                                    {"description", "How long to wait for the server to print its "
                                                                    "address."}})},
            },
            {"command", "purpose"})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::tracked,
        [manager](const JSONValue& arguments, ToolContext& context,
                  const DesktopCore::CancellationToken& token) -> ToolResult {
            // The name, bounds and default repeat the readySeconds schema above (5 to 300, default
            // 60), so a change to one needs the same change in the other. The final true asks for
            // server mode; run_local_command makes the same call with false.
            const auto state =
                TRY(runShellCommand(*manager, arguments, context, token, {"readySeconds", 5, 300, 60}, true));
            auto result = serverResult(state);
            result["instruction"] = startInstruction(state);
            return output(result);
        });
}

std::shared_ptr<const DesktopAgent::AgentTool> checkLocalServerTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "check_local_server",
        "Read the status, address and latest output of a local server started in this chat, e.g. to see build errors "
        "after editing files.",
        Schema::object({{"id", Schema::string("The id returned by start_local_server.")}}, {"id"})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::readOnly,
        [manager](const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken&) -> ToolResult {
            // The schema states no length limit for the id, so the bound of 1 to 200 is enforced
            // here. TRY leaves the lambda with the failure, before the manager is asked.
            const auto id = TRY(boundedText(arguments, "id", 1, 200));
            const auto state = manager->server(id, context.scope());
            // An unknown id is answered as normal output with an error field, not as a tool
            // failure.
            if (!state) return output({{"error", JSONValue(noServer)}});
            return output(serverResult(*state));
        });
}

std::shared_ptr<const DesktopAgent::AgentTool> stopLocalServerTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "stop_local_server", "Stop a local server started in this chat (also one from serve_folder).",
        Schema::object({{"id", JSONValue::object({{"type", "string"}, {"minLength", 1}})}}, {"id"})};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::tracked,
        [manager](const JSONValue& arguments, ToolContext& context, const DesktopCore::CancellationToken&) -> ToolResult {
            const auto id = TRY(boundedText(arguments, "id", 1, 200));
            // One refusal serves both tests below, so the caller reads the same answer whether the
            // id is unknown or the server could not be stopped.
            const Result refused{{"stopped", JSONValue(false)}, {"error", JSONValue(noRunningServer)}};
            if (!manager->server(id, context.scope())) return output(refused);
            // The lookup above and this stop are separate calls, and the server may end between
            // them. The result of the stop therefore decides the answer; a successful lookup alone
            // does not count as stopped.
            if (!manager->stop(id, context.scope())) return output(refused);
            return output({{"stopped", JSONValue(true)}});
        });
}

} // namespace ToolsCommands::CommandTools

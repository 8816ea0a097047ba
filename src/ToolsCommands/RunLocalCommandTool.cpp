// The agent's tool that runs a shell command in the approved workspace.

#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "DesktopCore/TextMeasures.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsCommands/LocalURL.h"

namespace ToolsCommands::CommandTools {

using DesktopAgent::CommandStatus;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

// Builds the tool that runs one shell command to its end and reports the outcome as JSON. The
// lambda hands the arguments to runShellCommand, which returns the ended command or a failure that
// TRY passes on. Status, exit code, output and sandbox details are copied from that result, and
// instruction adds advice where the status calls for it. The shared_ptr captured by the lambda
// keeps the manager alive for as long as the tool exists.
constexpr std::string_view description =
    "Run a shell command or test in the approved local workspace. Depending on the user's folder settings it needs "
    "approval of the exact command, matches a rule the user saved, or runs automatically inside an OS sandbox (writes "
    "only inside the workspace, network usually off). `velmora-python <script>.py` always runs in the sandbox without "
    "asking. Harmless commands (mkdir, ls, cat, grep, node --version) run in the sandbox without asking; prefer the "
    "file tools for reading and writing files. Package installs and downloads (npm install, pip install, curl) ask the "
    "user to allow network for that one command unless the folder allows package installs; run them as their own "
    "command so the rest stays offline. For git use the git_* tools, never git here. Live output is shown in the "
    "desktop. No interactive stdin. Never use it for development servers or watchers (npm run dev, vite, next dev, "
    "serve): use start_local_server; other background jobs are not supported. Never claim a command ran if it was "
    "denied, cancelled or failed. Edits through commands are not captured by the text-edit restore history.";

// Describes the arguments to the caller. The bounds and default of timeoutSeconds are repeated in
// the runShellCommand call below and have to stay equal to these.
DesktopAgent::ToolDefinition definition()
{
    using namespace DesktopAgent;
    return {"run_local_command", std::string(description),
            Schema::object(
                {
                    {"command", Schema::string("Exact shell command shown to the user. Prefer one simple command "
                                               "without pipes or chaining so saved rules can match.")},
                    {"purpose",
                     Schema::string("Required: one short sentence in the user's language saying what this does and "
                                    "why, for someone who does not read code (e.g. \"De presentatie maken vanuit het "
                                    "sjabloon\"). Shown above the command on the approval card.")},
                    {"timeoutSeconds",
                     JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 300}, {"default", 120}})},
                },
                {"command", "purpose"})};
}

// Chooses at most one piece of advice, from the most specific case to the least. A command that
// succeeded, or one that failed outside the sandbox, gets none.
std::optional<JSONValue> instruction(const DesktopAgent::DesktopCommand& command)
{
    const auto status = command.status;
    if (status == CommandStatus::timeout && LocalURL::firstURL(command.output))
        return JSONValue("This was a development server: it was stopped at the time limit. Start it with "
                         "start_local_server instead.");
    if (status == CommandStatus::denied || status == CommandStatus::cancelled || status == CommandStatus::timeout)
        return JSONValue("Do not retry this command unless the user asks.");
    // A failure inside the sandbox may come from its limits and not from the command, so the
    // limits are spelled out. With network allowed the bracketed text ends at "never .git";
    // otherwise ", no network" is added to it.
    if (command.sandboxed == true && status == CommandStatus::failed)
        return JSONValue(std::string("The command ran in a sandbox (writes only inside the workspace, never .git") +
                         (command.network == true ? "" : ", no network") +
                         "). If it failed for that reason, tell the user instead of working around it.");
    return std::nullopt;
}

} // namespace

std::shared_ptr<const DesktopAgent::AgentTool> runLocalCommandTool(std::shared_ptr<CommandManager> manager)
{
    return std::make_shared<DesktopAgent::FunctionTool>(
        definition(), DesktopAgent::ToolKind::tracked,
        [manager](const JSONValue& arguments, DesktopAgent::ToolContext& context,
                  const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
            // The final false asks for an ordinary command, where start_local_server passes true.
            // The limits 1, 300 and 120 are the minimum, maximum and default of the schema.
            const auto ended =
                TRY(runShellCommand(*manager, arguments, context, token, {"timeoutSeconds", 1, 300, 120}, false));
            Result result;
            result["status"] = JSONValue(DesktopAgent::rawValue(ended.status));
            // exitCodeValue and sandboxValue get the whole ended command, not a single field, so
            // how these two are presented is decided in those helpers and not here.
            result["exitCode"] = exitCodeValue(ended);
            result["output"] = JSONValue(ended.output);
            result["sandbox"] = sandboxValue(ended);
            result["instruction"] = instruction(ended);
            return output(result);
        });
}

} // namespace ToolsCommands::CommandTools

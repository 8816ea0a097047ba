// The agent's tool that serves a workspace folder with the built-in static web server.

#include "ToolsCommands/CommandTools.h"

#include "DesktopAgent/Tools/ToolArguments.h"
#include "DesktopAgent/Tools/ToolParameterSchema.h"

#include "DesktopCore/TextMeasures.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsCommands/StaticServer.h"

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsCommands::CommandTools {

using DesktopAgent::CommandStatus;
using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;
using DesktopCore::JSONValue;

namespace {

constexpr std::string_view description =
    "Serve a folder with plain HTML, CSS and JavaScript (an index.html, no build step) from the workspace on this "
    "computer with the app's built-in web server: no Node.js or Python needed and no approval. Returns a local address "
    "for open_in_browser; with liveReload (default) open pages reload when you change a file. Use start_local_server "
    "instead for projects with a package.json dev script (Vite, React). Stop it with stop_local_server. Hidden files "
    "(.git, .env) are never served.";

std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// The folder as the open descriptor names it: whatever link was swapped in after the checks, the
// server serves the folder that was opened beneath the workspace.
std::optional<std::string> openedFolder(const DesktopAgent::Workspace::Resolved& resolved)
{
    const auto fd = DesktopAgent::Workspace::openBeneath(resolved, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::nullopt;
    char target[PATH_MAX];
    const auto proc = "/proc/self/fd/" + std::to_string(*fd);
    const auto length = ::readlink(proc.c_str(), target, sizeof target - 1);
    ::close(*fd);
    if (length <= 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

bool inside(const std::string& path, const std::string& root)
{
    return path == root || path.starts_with(root.ends_with('/') ? root : root + "/");
}

} // namespace

std::shared_ptr<const DesktopAgent::AgentTool> serveFolderTool(std::shared_ptr<CommandManager> manager)
{
    using namespace DesktopAgent;
    ToolDefinition definition{
        "serve_folder", std::string(description),
        Schema::object({
            {"folder", JSONValue::object({{"type", "string"},
                                          {"maxLength", 1000},
                                          {"default", "/"},
                                          {"description", "Workspace path of the folder with index.html, e.g. / or /quiz."}})},
            {"liveReload", JSONValue::object({{"type", "boolean"}, {"default", true}})},
        })};
    return std::make_shared<FunctionTool>(
        std::move(definition), ToolKind::tracked,
        [manager](const JSONValue& arguments, ToolContext& context,
                  const DesktopCore::CancellationToken& token) -> ToolResult {
            const auto workspace = context.workspace();
            if (!workspace) return std::unexpected(ToolFailure{std::string(noWorkspaceMessage)});
            const auto folder = stringArgument("folder", arguments).value_or("/");
            if (DesktopCore::graphemeCount(folder) > 1000) return std::unexpected(ToolFailure{lengthMessage("folder", 0, 1000)});
            const bool liveReload = boolArgument("liveReload", arguments).value_or(true);
            const auto served = resolveServedFolder(folder, workspace->root());
            if (!served) return std::unexpected(ToolFailure{"The folder must be inside the workspace, e.g. / or /quiz."});
            const auto shown = served->second;
            // The workspace's own path rules apply to the folder as to every path of the model; a folder they
            // refuse (a link leading out, say) is one the start hook does not find in the workspace.
            std::optional<Workspace::Resolved> resolved;
            if (auto found = workspace->resolve(shown); found && !found->isMount) resolved = std::move(*found);

            CommandRequest request;
            request.scope = context.scope();
            request.chatberichtId = context.chatberichtId();
            request.workspace = workspace->root();
            request.command = "serve_folder " + shown;
            request.timeoutSeconds = 30;

            const ChatEvents events(context);
            CommandHooks hooks;
            hooks.onEvent = events.handler();
            const std::string missing = "The folder " + shown + " does not exist in the workspace.";
            hooks.beforeStart = [&, missing]() -> std::expected<void, ToolError> {
                TRY(checkStillApproved(*workspace, context.store(), context.scope().account));
                if (!resolved) return std::unexpected(ToolFailure{missing});
                const auto real = realPath(resolved->url);
                const auto realRoot = realPath(workspace->root());
                if (!real || !realRoot || !inside(*real, *realRoot)) return std::unexpected(ToolFailure{missing});
                struct stat info {};
                if (::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::unexpected(ToolFailure{missing});
                return context.noteSideEffect(token);
            };

            BuiltinTask task;
            task.kind = DesktopCommand::Builtin::staticServer;
            task.run = [resolved, shown, liveReload, missing](BuiltinTaskContext& builtin,
                                                             const DesktopCore::CancellationToken& stop)
                -> std::expected<int, ToolError> {
                // Runs only after the start hook found the folder.
                const auto folder = openedFolder(*resolved);
                if (!folder) return std::unexpected(ToolFailure{missing});
                auto append = builtin.appendHandler;
                auto server = TRY(StaticServer::start(*folder, liveReload, [append](const std::string& line) {
                    append(line + "\n");
                }));
                builtin.appendHandler("Serving " + shown + " at " + server->url() +
                                      (liveReload ? " (reloads when a file changes)" : "") + "\n");
                builtin.readyHandler(server->url());
                const auto registration = stop.onCancel([raw = server.get()] { raw->close(); });
                server->wait();
                return 0;
            };

            const auto state = TRY(manager->run(request, CommandRunPlan::builtin(), context.approvals(),
                                                std::move(hooks), std::move(task), true, token));
            auto result = serverResult(state);
            result["instruction"] = JSONValue(
                state.status == CommandStatus::running && state.url
                    ? "The folder is served until it is stopped. Show it with open_in_browser and fix the errors it "
                      "reports; open pages reload when files change."
                    : "The folder could not be served; read the output.");
            return output(result);
        });
}

} // namespace ToolsCommands::CommandTools

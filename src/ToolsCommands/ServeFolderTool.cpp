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

// Serves a workspace folder by running the built-in StaticServer as a task of the CommandManager
// instead of starting a shell process. The tool lambda checks the arguments, resolves the folder
// and hands the manager two callbacks. serveFolderHook runs before the start and checks approval
// and the folder again; staticServerTask then opens the folder, starts the server, reports its
// address and blocks until the server closes. The path used on disk and the path shown to the user
// travel side by side, and messages use the shown one.
constexpr std::string_view description =
    "Serve a folder with plain HTML, CSS and JavaScript (an index.html, no build step) from the workspace on this "
    "computer with the app's built-in web server: no Node.js or Python needed and no approval. Returns a local address "
    "for open_in_browser; with liveReload (default) open pages reload when you change a file. Use start_local_server "
    "instead for projects with a package.json dev script (Vite, React). Stop it with stop_local_server. Hidden files "
    "(.git, .env) are never served.";

// Resolves links and dot components. None means that the path, or a part of it, does not exist or
// cannot be reached.
std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// The folder as the open descriptor names it: whatever link was swapped in after the start hook's
// checks, the server serves the folder that was opened beneath the workspace root.
std::optional<std::string> openedFolder(const std::string& root, const std::string& folder)
{
    const DesktopAgent::Workspace::Resolved beneath{root, folder, folder, false};
    // O_DIRECTORY makes the open fail for anything but a folder. The descriptor pins what was
    // opened, so a later swap of the path does not change what the link under /proc names.
    const auto fd = DesktopAgent::Workspace::openBeneath(beneath, O_RDONLY | O_DIRECTORY);
    if (!fd) return std::nullopt;
    char target[PATH_MAX];
    const auto proc = "/proc/self/fd/" + std::to_string(*fd);
    // Has to happen while the descriptor is still open. readlink writes no terminating zero, so
    // the returned length marks the end of the text.
    const auto length = ::readlink(proc.c_str(), target, sizeof target - 1);
    ::close(*fd);
    if (length <= 0) return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

std::string missingMessage(const std::string& shown)
{
    return "The folder " + shown + " does not exist in the workspace.";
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
            // The schema's maxLength is checked again here, counted in graphemes, before the path
            // is resolved.
            if (DesktopCore::graphemeCount(folder) > 1000) return std::unexpected(ToolFailure{lengthMessage("folder", 0, 1000)});
            const bool liveReload = boolArgument("liveReload", arguments).value_or(true);
            const auto served = resolveServedFolder(folder, workspace->root());
            if (!served) return std::unexpected(ToolFailure{"The folder must be inside the workspace, e.g. / or /quiz."});
            // folderPath is for file system calls and shown is for messages and the command text;
            // they must not be swapped.
            const auto& [folderPath, shown] = *served;

            CommandRequest request;
            request.scope = context.scope();
            request.chatberichtId = context.chatberichtId();
            request.workspace = workspace->root();
            // A label in place of a shell command, for example "serve_folder /quiz"; the work
            // itself is done by the built-in task.
            request.command = "serve_folder " + shown;
            request.timeoutSeconds = 30;

            const ChatEvents events(context);
            CommandHooks hooks;
            hooks.onEvent = events.handler();
            // The hook keeps references to the workspace and the context, which stay valid because
            // this lambda is still running when the hook is called.
            hooks.beforeStart = serveFolderHook(*workspace, context, folderPath, shown, token);
            BuiltinTask task;
            task.kind = DesktopCommand::Builtin::staticServer;
            task.run = staticServerTask(workspace->root(), folderPath, shown, liveReload);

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

// Repeats the checks at the moment of starting, since approval or the folder may have changed
// after the tool resolved them. A missing folder, one outside the workspace and a path that is not
// a folder all give the same message.
decltype(CommandHooks::beforeStart) serveFolderHook(const DesktopAgent::Workspace& workspace,
                                                    const DesktopAgent::ToolContext& context, std::string folder,
                                                    std::string shown, const DesktopCore::CancellationToken& token)
{
    // Runs before the call returns, so it may use the workspace and the context.
    return [&workspace, &context, folder = std::move(folder), shown = std::move(shown),
            token]() -> std::expected<void, ToolError> {
        TRY(checkStillApproved(workspace, context.store(), context.scope().account));
        const auto missing = [&] { return std::unexpected(ToolError(ToolFailure{missingMessage(shown)})); };
        const auto real = realPath(folder);
        const auto realRoot = realPath(workspace.root());
        if (!real || !realRoot) return missing();
        // Both sides are real paths, so a link that leads out of the workspace fails here. The
        // added slash keeps /work/app2 from counting as inside /work/app, and a root of "/" keeps
        // its single slash.
        if (*real != *realRoot && !real->starts_with(realRoot->ends_with('/') ? *realRoot : *realRoot + "/"))
            return missing();
        struct stat info {};
        if (::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return missing();
        // Comes last, so a start refused by one of the checks above has recorded no side effect.
        return context.noteSideEffect(token);
    };
}

// Everything the task needs is moved into the lambda, because it may run after the tool's local
// variables are gone. It returns 0 once the server has closed, whether through cancellation or
// because its listener failed.
decltype(BuiltinTask::run) staticServerTask(std::string root, std::string folder, std::string shown, bool liveReload)
{
    return [root = std::move(root), folder = std::move(folder), shown = std::move(shown),
            liveReload](BuiltinTaskContext& builtin,
                        const DesktopCore::CancellationToken& stop) -> std::expected<int, ToolError> {
        // Runs only after the start hook found the folder.
        const auto opened = openedFolder(root, folder);
        if (!opened) return std::unexpected(ToolFailure{missingMessage(shown)});
        // The handler is copied so that the log lambda owns its own; the server calls that lambda
        // from its connection threads.
        auto append = builtin.appendHandler;
        auto server =
            TRY(StaticServer::start(*opened, liveReload, [append](const std::string& line) { append(line + "\n"); }));
        builtin.appendHandler("Serving " + shown + " at " + server->url() +
                              (liveReload ? " (reloads when a file changes)" : "") + "\n");
        // The address exists only now, because the system picks the port while the server starts.
        builtin.readyHandler(server->url());
        // Cancelling only begins the close and returns at once; the wait below then ends. The
        // registration is declared after the server and so is destroyed before it, while the raw
        // pointer is still valid.
        const auto registration = stop.onCancel([raw = server.get()] { raw->close(); });
        server->wait();
        return 0;
    };
}

} // namespace ToolsCommands::CommandTools

// Planning how one command's process starts: program, arguments, environment, folder and sandbox.

#include "ToolsCommands/CommandLaunch.h"

#include "DesktopAgent/Commands/CommandRules.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace ToolsCommands::CommandLaunch {

namespace {

using DesktopAgent::ProcessEnvironment;

// Turns a command request and its approved plan into a LaunchPlan the caller can start, without
// starting anything itself. The environment is layered first, then the folder and program are
// chosen, and an unsandboxed plan returns there. A sandboxed one goes on to get a temporary folder
// and a sandbox invocation that replaces the program and arguments. The layering order matters,
// because later steps read PATH and HOME back from the finished environment.
constexpr std::string_view shell = "/bin/sh";
constexpr std::string_view sandboxMissing = "The command sandbox is not available on this computer.";

// An empty variable counts as missing, so HOME="" leads to the fallback home just as an unset HOME
// does.
std::optional<std::string> entry(const ProcessEnvironment& environment, const std::string& key)
{
    const auto found = environment.find(key);
    if (found == environment.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// The error_code overload reports a missing or unusable temporary folder instead of throwing, and
// /tmp then stands in.
std::string systemTemporaryFolder()
{
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

// realpath follows symbolic links but fails for a folder that does not exist; the path is then
// made absolute by the command rules instead.
std::string workingFolder(const std::string& workspace)
{
    char resolved[PATH_MAX];
    if (::realpath(workspace.c_str(), resolved)) return resolved;
    return DesktopAgent::CommandRules::absolutePath(workspace);
}

// Taken from the user database, so it works without HOME; a user with no entry or an empty folder
// gets "/".
std::string userHome()
{
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && *user->pw_dir) return user->pw_dir;
    return "/";
}

} // namespace

std::expected<LaunchPlan, DesktopAgent::ToolFailure>
prepare(const CommandManagerConfiguration& configuration, DesktopAgent::CommandSearchPath& searchPath,
        const std::function<DesktopAgent::SandboxInfo()>& sandboxInfo, const CommandRequest& request,
        const DesktopAgent::CommandRunPlan& plan, bool server)
{
    namespace Environment = DesktopAgent::CommandEnvironment;
    LaunchPlan launch;
    auto& environment = launch.environment;
    environment = Environment::environment(configuration.environment,
                                           Environment::nodeBin(configuration.nodeRoot).has_value(),
                                           configuration.nodeExecutable);
    // PATH is resolved before the overrides below, so a request that sets its own PATH replaces
    // this result.
    environment["PATH"] = searchPath.resolve(entry(environment, "PATH"), configuration.pythonRoot, configuration.nodeRoot);
    const auto matplotlib = Environment::matplotlibFolder(plan.sandboxed, configuration.pythonRoot, systemTemporaryFolder());
    if (matplotlib) environment["MPLCONFIGDIR"] = *matplotlib;
    // Later writers win: request variables override the defaults, and plan variables override
    // both, though just for the keys that planKeys() lists.
    for (const auto& [key, value] : request.environment) environment[key] = value;
    if (plan.env) {
        for (const auto& [key, value] : *plan.env)
            if (Environment::planKeys().contains(key)) environment[key] = value;
    }

    launch.workingFolder = workingFolder(request.workspace);
    launch.program = std::string(shell);
    // An argv of {"git", "status"} runs git directly with one argument, with no shell to interpret
    // it. Without argv, the text "ls | wc" becomes /bin/sh -c "ls | wc", so pipes and quoting
    // work.
    if (request.argv) {
        if (!request.argv->empty()) {
            launch.program = request.argv->front();
            launch.arguments.assign(request.argv->begin() + 1, request.argv->end());
        }
    } else {
        launch.arguments = {"-c", request.command};
    }
    if (!plan.sandboxed) return launch;

    // A plan that asks for the sandbox fails here rather than running unconfined. The check
    // precedes the folder's creation, so this refusal leaves nothing on disk.
    if (!sandboxInfo().available) return std::unexpected(DesktopAgent::ToolFailure{std::string(sandboxMissing)});
    auto temporary = DesktopAgent::CommandSandbox::makeTemporaryFolder();
    if (!temporary) return std::unexpected(temporary.error());
    const std::string tempDir = *temporary;
    launch.tempDir = tempDir;

    // Read after the overrides, so the hidden paths are worked out for the home the child will
    // see.
    const std::string home = entry(environment, "HOME").value_or(userHome());
    const auto hidden = DesktopAgent::CommandSandbox::hiddenPaths(launch.workingFolder, configuration.appDataDirectories, home);

    // With argv, an explicit allow list wins and otherwise the program itself is allowed. A shell
    // command leaves the list empty.
    std::vector<std::string> execAllow;
    if (request.argv) {
        if (!request.execAllow.empty()) execAllow = request.execAllow;
        else if (!request.argv->empty()) execAllow = {request.argv->front()};
    }
    std::vector<std::string> readable;
    if (configuration.pythonRoot) readable.push_back(*configuration.pythonRoot);
    if (configuration.nodeRoot) readable.push_back(*configuration.nodeRoot);
    readable.insert(readable.end(), request.readableFolders.begin(), request.readableFolders.end());

    DesktopAgent::CommandSandbox::Options options;
    options.workspace = launch.workingFolder;
    options.tempDir = tempDir;
    options.network = plan.network;
    options.command = request.command;
    options.localServer = server;
    options.office = false;
    options.cacheDir = matplotlib;
    options.argv = request.argv;
    options.execAllow = execAllow;
    options.readable = readable;
    options.searchPath = environment["PATH"];
    options.home = home;
    options.launcher = DesktopAgent::CommandSandbox::installedLauncher();
    auto invocation = DesktopAgent::CommandSandbox::invocation(options, hidden);

    // Written after the request's and plan's variables, so neither can point a sandboxed command
    // at another temporary folder.
    environment["TMPDIR"] = tempDir;
    environment["TMP"] = tempDir;
    environment["TEMP"] = tempDir;
    if (!matplotlib) environment["MPLCONFIGDIR"] = tempDir + "/velmora-matplotlib";
    environment["npm_config_cache"] = tempDir + "/npm-cache";

    // The closure owns its check and trash settings, so it can outlive this call. Without a check
    // undoPlanted stays empty and must be tested before it is called.
    if (invocation.plantedCheck)
        launch.undoPlanted = [check = std::move(*invocation.plantedCheck), trash = configuration.trash] {
            return DesktopAgent::CommandSandbox::undoPlanted(check, trash);
        };
    launch.loopbackRelay = std::move(invocation.loopbackRelay);
    launch.program = std::move(invocation.program);
    launch.arguments = std::move(invocation.arguments);
    return launch;
}

} // namespace ToolsCommands::CommandLaunch

// How the command sandbox is detected, its limits described and a command wrapped to run in it.

#include "DesktopAgent/Sandbox/CommandSandbox.h"

#include "DesktopAgent/Sandbox/LandlockExecRules.h"
#include "DesktopAgent/Sandbox/LoopbackRelay.h"
#include "DesktopAgent/Sandbox/SeatbeltPolicy.h"

#include "DesktopCore/Log.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace DesktopAgent {

namespace {

// Decides whether commands can be sandboxed here, builds the bubblewrap command line for one run,
// and cleans up afterwards. SandboxDetector makes one trial run and keeps its answer under a lock.
// For a run, invocation fills a policy request, takes bubblewrap's arguments and the plan from
// SeatbeltPolicy::profile, and appends the launcher, if there is one, and the command. What the
// plan or the kernel cannot hold becomes a limit in the result. The plantedCheck in that result
// goes to undoPlanted after the command has ended, which compares the workspace with its earlier
// state; PlantedUndo::report puts the outcome into words.
constexpr double probeTimeoutSeconds = 5;
// installedLauncher looks for this file name in the running program's own folder, so the installed
// launcher has to carry exactly this name.
constexpr std::string_view launcherName = "korvane-sandbox-launch";

// Text of nothing but whitespace becomes empty, which probe relies on to tell that bubblewrap gave
// no complaint.
std::string trimmed(std::string text)
{
    // The parameter is unsigned char because isspace is undefined for negative values, which a
    // plain char of a UTF-8 text can have.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

const DesktopCore::Logger logger("DesktopAgent", "Sandbox");

// The record says only why in one word; what went wrong (bubblewrap's own complaint, the switch that
// turned it off) goes to the log, where a person looking into it finds it.
SandboxInfo unavailable(std::string_view reason, const std::string& detail)
{
    logger.notice("the command sandbox is not available ({}): {}", reason, detail);
    return SandboxInfo::make(false, std::nullopt, std::string(reason));
}

} // namespace

std::string_view rawValue(SandboxLimit limit)
{
    switch (limit) {
    case SandboxLimit::loopbackNotEnforced: return "loopback_not_enforced";
    case SandboxLimit::executableListNotEnforced: return "executable_list_not_enforced";
    case SandboxLimit::keyringShared: return "keyring_shared";
    case SandboxLimit::workspaceReadOnly: return "workspace_read_only";
    case SandboxLimit::abstractSocketsReachable: return "abstract_sockets_reachable";
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler that
    // checks enum switches can point out a limit added without its name here.
    return {};
}

std::string_view description(SandboxLimit limit)
{
    switch (limit) {
    case SandboxLimit::loopbackNotEnforced:
        return "This command may use the whole network: the sandbox cannot limit it to this computer.";
    case SandboxLimit::executableListNotEnforced:
        return "This command may start any program: the list of allowed programs cannot be enforced here.";
    case SandboxLimit::keyringShared:
        return "This command can read the keys your login session keeps in the kernel's keyring.";
    case SandboxLimit::workspaceReadOnly:
        return "The folder is read-only for this command: protected folders could not all be found.";
    case SandboxLimit::abstractSocketsReachable:
        return "This command can reach programs on this computer that listen on abstract sockets, such as the "
               "display server: this computer's kernel cannot keep them apart while the network is shared.";
    }
    return {};
}

namespace CommandSandbox {

std::expected<std::string, ToolFailure> makeTemporaryFolder()
{
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // A TMPDIR that names no folder is such an error; the command then gets its folder in /tmp.
    if (error) base = "/tmp";
    std::string pattern = (base / "velmora-command-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 and writes the chosen name over the X's in place,
    // so pattern holds the real name afterwards.
    if (!::mkdtemp(pattern.data())) return std::unexpected(ToolFailure{"Could not create a temporary folder for the command."});
    return SeatbeltPolicy::resolved(pattern);
}

std::vector<std::string> hiddenPaths(const std::string& workspace, const std::vector<std::string>& extra,
                                     const std::string& home)
{
    return SeatbeltPolicy::hiddenPaths(workspace, extra, home);
}

Invocation invocation(const Options& options, const std::vector<std::string>& hidden)
{
    std::vector<std::string> exec;
    for (const auto& entry : options.execAllow) {
        // An entry adds its normalized and its resolved form, since the two can differ when links
        // are involved. A form already in the list is skipped, so an entry whose forms agree gives
        // one path, and the order of the entries is kept.
        for (const auto& form : {SeatbeltPolicy::normalize(entry), SeatbeltPolicy::resolved(entry)})
            if (std::find(exec.begin(), exec.end(), form) == exec.end()) exec.push_back(form);
    }

    SeatbeltPolicy::Request request;
    request.workspace = options.workspace;
    request.temp = options.tempDir;
    request.cache = options.cacheDir;
    request.network = options.network;
    request.localServer = options.localServer;
    // The launcher runs the relay inside; without it the server would be out of reach.
    request.loopbackRelay = options.launcher.has_value();
    request.office = options.office;
    request.exec = exec;
    request.readable = options.readable;
    request.searchPath = options.searchPath;
    request.hidden = hidden;
    request.home = options.home;
    request.protectedSearchLimit = options.protectedSearchLimit;
    request.launcher = options.launcher;
    SeatbeltPolicy::Plan plan;
    // profile returns bubblewrap's own options and fills the plan with what it decided; the
    // limits, the relay and the planted check below are all read from that plan, not from the
    // request.
    auto arguments = SeatbeltPolicy::profile(request, &plan);

    Invocation result;
    result.program = std::string(executable);
    if (plan.network == SeatbeltPolicy::Network::sharedUnenforced)
        result.limits.push_back(SandboxLimit::loopbackNotEnforced);

    // Abstract sockets belong to the network namespace: only a shared one reaches the computer's.
    const bool sharedNetwork =
        plan.network == SeatbeltPolicy::Network::shared || plan.network == SeatbeltPolicy::Network::sharedUnenforced;
    // The socket lies in the command's temporary folder, which both the relay inside and the
    // forwarder outside can reach.
    if (plan.network == SeatbeltPolicy::Network::relayed)
        result.loopbackRelay = (std::filesystem::path(options.tempDir) / LoopbackRelay::socketName).string();
    const bool scoped = sharedNetwork && scopesAbstractSockets(options.launcher);

    // Everything from here on runs inside the sandbox. With a launcher the order is: launcher, its
    // options, "--", then the command. An allowed /usr/bin/git gives: launcher --allow
    // /usr/bin/git -- /bin/sh -c "git status".
    std::vector<std::string> command;
    if (options.launcher) {
        command.push_back(*options.launcher);
        if (scoped) command.emplace_back("--scope-abstract-sockets");
        if (result.loopbackRelay) {
            command.emplace_back("--loopback-relay");
            command.push_back(*result.loopbackRelay);
        }
        // The list is passed on only when the kernel answers for Landlock; otherwise the command
        // still runs and the limit below says that the list does not hold.
        if (!exec.empty() && LandlockExecRules::abiVersion()) {
            for (const auto& path : exec) {
                command.push_back("--allow");
                command.push_back(path);
            }
        }
        // Ends the launcher's options, so that a command whose first word starts with a dash is
        // not read as one.
        command.push_back("--");
    }
    // This is the exact opposite of the condition under which --allow is passed above. Change both
    // together, or a run could leave the list out without telling the user.
    if (!exec.empty() && (!options.launcher || !LandlockExecRules::abiVersion()))
        result.limits.push_back(SandboxLimit::executableListNotEnforced);
    if (!options.launcher) result.limits.push_back(SandboxLimit::keyringShared);
    if (plan.workspaceReadOnly) result.limits.push_back(SandboxLimit::workspaceReadOnly);
    if (sharedNetwork && !scoped) result.limits.push_back(SandboxLimit::abstractSocketsReachable);
    if (options.argv) {
        command.insert(command.end(), options.argv->begin(), options.argv->end());
    } else {
        command.insert(command.end(), {"/bin/sh", "-c", options.command});
    }

    // The search made while planning is kept as the state before the run. It is moved out of the
    // plan, so nothing after this may read plan.protectedSearch.
    if (!plan.workspaceReadOnly)
        result.plantedCheck = PlantedCheck{plan.workingDirectory, plan.home, std::move(plan.protectedSearch)};
    result.arguments = std::move(arguments);
    // This first "--" ends bubblewrap's options; the launcher's own "--" comes later in the list.
    result.arguments.push_back("--");
    result.arguments.insert(result.arguments.end(), command.begin(), command.end());
    return result;
}

// Follows /proc/self/exe to the running program's real place, so neither PATH nor the current
// folder has a say in which launcher is used. A launcher that is absent or not executable gives
// nothing, and invocation then reports the weaker limits.
std::optional<std::string> installedLauncher()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const auto candidate = self.parent_path() / launcherName;
    if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
    return candidate.string();
}

bool scopesAbstractSockets(const std::optional<std::string>& launcher)
{
    return launcher && LandlockExecRules::scopesAbstractSockets();
}

// The trashed paths share one sentence, while each kept path gets a line of its own with its
// reason. The line break is added only when text already stands before it, so a report of kept
// paths alone does not start with an empty line.
std::string PlantedUndo::report() const
{
    const auto joined = [](const std::vector<std::string>& paths) {
        std::string text;
        for (const auto& path : paths) text += (text.empty() ? "" : ", ") + path;
        return text;
    };
    std::string text;
    if (!trashed.empty())
        text += "Undone when the command ended: " + joined(trashed) +
                " moved to the trash. The command made them where there were none, and git, direnv or an editor "
                "would run what they hold later, outside the sandbox.";
    for (const auto& [path, why] : kept)
        text += std::string(text.empty() ? "" : "\n") + "Not undone: " + path + " could not be moved to the trash (" + why +
                "). The command made it where there was none; remove it before you use git, direnv or an editor in "
                "this folder.";
    return text;
}

PlantedUndo undoPlanted(const PlantedCheck& check, const TrashItem& trash)
{
    // Whole this time: a command that filled the folder must not hide what it planted behind the limit.
    const auto after =
        SeatbeltPolicy::protectedPaths(check.workspace, check.home, std::numeric_limits<std::size_t>::max());
    PlantedUndo undo;
    for (const auto& path : SeatbeltPolicy::plantedEntries(check.before, after)) {
        // Shortens the path for the report: with workspace /work/app, /work/app/.envrc is shown as
        // .envrc. The slash in the prefix keeps /work/app2/.envrc from matching. The trash still
        // receives the full path.
        const std::string shown = path.size() > check.workspace.size() && path.starts_with(check.workspace + "/")
                                      ? path.substr(check.workspace.size() + 1)
                                      : path;
        if (!trash) {
            undo.kept.emplace_back(shown, "no trash is available");
            continue;
        }
        // A failed move is recorded and the loop goes on, so one stubborn entry does not keep the
        // others from being undone.
        if (auto moved = trash(check.workspace, path)) undo.trashed.push_back(shown);
        else undo.kept.emplace_back(shown, moved.error().message);
    }
    return undo;
}

} // namespace CommandSandbox

SandboxInfo SandboxDetector::detect()
{
    // The lock is held through the whole probe, so callers that arrive meanwhile wait for its
    // answer instead of starting a second trial. A negative answer is kept too: bubblewrap
    // installed later is noticed only by a new detector.
    std::lock_guard guard(lock_);
    if (!cached_) cached_ = probe();
    return *cached_;
}

SandboxInfo SandboxDetector::probe() const
{
    // Checked first, so a switched-off sandbox costs no trial run. A value such as "0" or "true"
    // does not switch it off.
    if (const auto found = environment_.find(std::string(CommandSandbox::disableVariable));
        found != environment_.end() && found->second == "1")
        return unavailable(SandboxInfo::notWorking, std::string(CommandSandbox::disableVariable) + "=1");

    struct stat info;
    // The test for a regular file is needed because access with X_OK also succeeds for a folder
    // that may be entered.
    if (::stat(tool_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(tool_.c_str(), X_OK) != 0)
        return unavailable(SandboxInfo::missingTool, tool_ + " is not installed");

    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    const std::string folder = SeatbeltPolicy::resolved(error ? std::string("/tmp") : temp.string());

    // The smallest sandbox: system folders, the temporary folder, no network.
    SeatbeltPolicy::Plan plan;
    plan.system = SeatbeltPolicy::systemLayout();
    plan.writable = {folder};
    plan.workingDirectory = folder;
    auto arguments = SeatbeltPolicy::bubblewrapArguments(plan);
    // The trial has to start a real program: bubblewrap may be installed and still fail when the
    // kernel refuses it the namespaces it needs.
    arguments.insert(arguments.end(), {"--", "/usr/bin/true"});

    const auto output = ChildProcess::run(tool_, arguments, {{"PATH", "/usr/bin:/bin"}}, std::nullopt, probeTimeoutSeconds);
    if (!output) return unavailable(SandboxInfo::notWorking, output.error().message);
    // exitCode is empty when a signal ended the run, and an empty optional does not equal 0, so
    // such a run is not taken for success.
    if (output->exitCode == 0)
        return SandboxInfo::make(true, std::string(SandboxInfo::bubblewrapKind), std::nullopt);
    std::string detail = trimmed(output->stderrText);
    // A timeout replaces whatever bubblewrap printed. The 5 in this text repeats
    // probeTimeoutSeconds and has to change with it.
    if (output->timedOut) detail = "the trial run did not end within 5 seconds";
    else if (detail.empty())
        detail = output->exitCode ? "the trial run ended with status " + std::to_string(*output->exitCode)
                                  : std::string("the trial run ended through a signal");
    return unavailable(SandboxInfo::notWorking, detail);
}

} // namespace DesktopAgent

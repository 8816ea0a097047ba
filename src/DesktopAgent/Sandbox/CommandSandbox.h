// The command sandbox: the limits it cannot enforce, its invocation and its detection.

#pragma once

#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Sandbox/SandboxInfo.h"
#include "DesktopAgent/Sandbox/SeatbeltPolicy.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace DesktopAgent {

// A rule of the sandbox that this computer cannot enforce for a run; the user is told.
enum class SandboxLimit {
    loopbackNotEnforced,        // "loopback_not_enforced": a local server runs with the shared network
    executableListNotEnforced,  // "executable_list_not_enforced": no Landlock, or no launcher
    keyringShared,              // "keyring_shared": no launcher to refuse the kernel's keyrings
    workspaceReadOnly,          // "workspace_read_only": protected folders could not all be found
    // "abstract_sockets_reachable": with the shared network, abstract Unix sockets (the display server, a
    // session bus) answer, as the kernel's Landlock cannot scope them or no launcher runs
    abstractSocketsReachable,
};

std::string_view rawValue(SandboxLimit limit);
// The limit in the user's words.
std::string_view description(SandboxLimit limit);

// Turns a sandboxed command into the bubblewrap invocation that runs it. Stateless.
namespace CommandSandbox {

inline constexpr std::string_view executable = "/usr/bin/bwrap";
// The switch that turns the sandbox off when set to exactly "1".
inline constexpr std::string_view disableVariable = "VELMORA_DISABLE_COMMAND_SANDBOX";

struct Options {
    std::string workspace;
    std::string tempDir;
    bool network = false;
    std::string command; // run by "/bin/sh -c" unless `argv` is given
    bool localServer = false;
    bool office = false;
    std::optional<std::string> cacheDir;
    std::optional<std::vector<std::string>> argv;
    std::vector<std::string> execAllow; // empty: every program may run
    std::vector<std::string> readable;
    std::optional<std::string> searchPath;
    std::string home;
    // The launcher that refuses the kernel's keyrings and enforces `execAllow` with Landlock; without
    // it neither holds.
    std::optional<std::string> launcher;
    std::size_t protectedSearchLimit = SeatbeltPolicy::defaultProtectedSearchLimit;
};

// What a writable workspace held when its command started, so that what the command plants there
// for later (a new ".git", hooks, ".envrc") can be found when it has ended.
struct PlantedCheck {
    std::string workspace;
    std::string home;
    SeatbeltPolicy::ProtectedSearch before;

    friend bool operator==(const PlantedCheck&, const PlantedCheck&) = default;
};

struct Invocation {
    std::string program; // always `executable`
    std::vector<std::string> arguments;
    std::vector<SandboxLimit> limits; // what this run does not enforce
    // Absent when the command cannot write the workspace.
    std::optional<PlantedCheck> plantedCheck;
    // The relay's socket when a local server keeps to its own loopback: its ports are reached
    // through it (LoopbackRelay::Forwarder).
    std::optional<std::string> loopbackRelay;

    friend bool operator==(const Invocation&, const Invocation&) = default;
};

// Moves one item (an absolute path inside the workspace, not followed if a link) to the trash.
using TrashItem = std::function<std::expected<std::string, ToolFailure>(const std::string& workspace, const std::string& item)>;

// What `undoPlanted` did, paths relative to the workspace.
struct PlantedUndo {
    std::vector<std::string> trashed;
    std::vector<std::pair<std::string, std::string>> kept; // the path and why it could not be moved

    bool empty() const { return trashed.empty() && kept.empty(); }
    // The text for the command's output; empty when nothing was planted.
    std::string report() const;

    friend bool operator==(const PlantedUndo&, const PlantedUndo&) = default;
};

// The card notices of an undo: "planted_undone" when something was moved to the trash,
// "planted_kept" when something could not be.
inline constexpr std::string_view plantedUndoneNotice = "planted_undone";
inline constexpr std::string_view plantedKeptNotice = "planted_kept";

// Searches the workspace again, whole, once the command and everything it started have ended, and
// moves to the trash every protected entry that was not there when it started. Without `trash`
// nothing is moved and every entry is reported as kept.
PlantedUndo undoPlanted(const PlantedCheck& check, const TrashItem& trash);

// A new, empty folder only the user can enter, from "velmora-command-XXXXXX" in the system's
// temporary folder, as a real path. The caller removes it when the command has ended.
std::expected<std::string, ToolFailure> makeTemporaryFolder();

// The program and arguments of one sandboxed run; `hidden` as from hiddenPaths. Reads the file
// system (real paths, which protected files exist) but changes nothing.
Invocation invocation(const Options& options, const std::vector<std::string>& hidden);

std::vector<std::string> hiddenPaths(const std::string& workspace, const std::vector<std::string>& extra,
                                     const std::string& home);

// The launcher installed beside the running program, when there is one.
std::optional<std::string> installedLauncher();

// Whether a run with the shared network keeps abstract Unix sockets made outside it out of reach: it
// needs the launcher and a kernel whose Landlock scopes them.
bool scopesAbstractSockets(const std::optional<std::string>& launcher);

// The card notice of a command that may reach abstract Unix sockets.
inline constexpr std::string_view abstractSocketsNotice = "abstract_sockets_reachable";


} // namespace CommandSandbox

// Finds out once whether bubblewrap works here. Thread-safe: concurrent callers share one probe,
// and its answer stays for the detector's life.
class SandboxDetector {
public:
    explicit SandboxDetector(ProcessEnvironment environment, std::string tool = std::string(CommandSandbox::executable))
        : environment_(std::move(environment)), tool_(std::move(tool))
    {
    }

    // Blocks for the trial run (at most 5 seconds) on the first call.
    SandboxInfo detect();

private:
    SandboxInfo probe() const;

    const ProcessEnvironment environment_;
    const std::string tool_;
    std::mutex lock_;
    std::optional<SandboxInfo> cached_;
};

} // namespace DesktopAgent

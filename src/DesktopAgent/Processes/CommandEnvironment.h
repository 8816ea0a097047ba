// The controlled environment and search path of the agent's local commands.

#pragma once

#include "DesktopAgent/Processes/ChildProcess.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The small, controlled environment of the agent's local commands, and the parts of their search
// path. Stateless.
namespace CommandEnvironment {

// The program folders every Linux system has, the local and user ones before the system ones.
inline constexpr std::string_view defaultPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";

// The variables a run plan may set: package-install switches.
const std::set<std::string>& planKeys();

// The passed-through variables of `base` (non-empty only), NO_COLOR=1, and with `includeNode`
// the Node announcement. Nothing else of `base` reaches the command.
ProcessEnvironment environment(const ProcessEnvironment& base, bool includeNode,
                               const std::optional<std::string>& nodeExec);

// "<root>/bin" of the application's Python runtime when it holds "velmora-python".
std::optional<std::string> pythonBin(const std::optional<std::string>& root);
// "<root>/bin" of the application's Node runtime when it holds "npm" and "<root>/npm/bin/npm-cli.js"
// exists.
std::optional<std::string> nodeBin(const std::optional<std::string>& root);

// One search path: the pieces of the present entries in order, first occurrences only.
std::string mergePaths(const std::vector<std::optional<std::string>>& paths);

// A private configuration folder for the Python runtime's plotting library in `tempFolder`:
// made with mode 0700, used only when it is a real folder of ours that nobody else may enter.
std::optional<std::string> matplotlibFolder(bool sandboxed, const std::optional<std::string>& pythonRoot,
                                            const std::string& tempFolder);

// The login shell: "SHELL" of `environment` when non-empty, else the user database's, else
// "/bin/bash", the shell every Linux system has (zsh is seldom installed).
std::string loginShell(const ProcessEnvironment& environment);

// The text between the first two path markers of a login shell's output; anything the start-up
// files print around them is ignored.
std::optional<std::string> markedPath(std::string_view output);

// Asks the user's shell, as an interactive login shell (`-ilc`), for its search path, within 5
// seconds. Blocks.
std::optional<std::string> loginShellPath(const ProcessEnvironment& environment);

} // namespace CommandEnvironment

// The search path of the agent's commands. The login shell is asked at most once per object;
// callers arriving meanwhile wait for the same answer. Thread-safe.
class CommandSearchPath {
public:
    CommandSearchPath(ProcessEnvironment environment, bool readShell)
        : environment_(std::move(environment)), readShell_(readShell)
    {
    }

    // The Python runtime's bin folder, the shell's path, `currentPath`, the default path and the
    // Node runtime's bin folder, merged. Blocks on the first call while the shell answers.
    std::string resolve(const std::optional<std::string>& currentPath, const std::optional<std::string>& pythonRoot,
                        const std::optional<std::string>& nodeRoot);

private:
    const ProcessEnvironment environment_;
    const bool readShell_;
    std::mutex lock_;
    bool asked_ = false;
    std::optional<std::string> shellPath_;
};

} // namespace DesktopAgent

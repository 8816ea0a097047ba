// How the local commands' environment and search path are put together.

#include "DesktopAgent/Processes/CommandEnvironment.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopAgent::CommandEnvironment {

namespace {

// A variable outside this list, LD_PRELOAD for example, is dropped by environment(), so a command
// that comes to depend on another one needs its name added here.
constexpr std::array passedThrough = {"PATH", "HOME", "USERPROFILE", "SystemRoot", "WINDIR",
                                      "TEMP", "TMP",  "TMPDIR",      "LANG",       "LC_ALL"};
// A separate list for the login shell run by loginShellPath(), with USER, LOGNAME and SHELL added
// for the start-up files. These are copied even when empty, unlike the ones above.
constexpr std::array shellVariables = {"HOME", "USER", "LOGNAME", "SHELL", "PATH", "LANG", "LC_ALL", "TMPDIR"};
// The marker ends up inside a single-quoted printf format in loginShellPath(), so it must hold no
// quote, percent sign or backslash.
constexpr std::string_view pathMarker = "__VELMORA_PATH__";
constexpr double shellTimeoutSeconds = 5;

// stat follows links, so a dangling link counts as missing, and so does a path that can't be
// reached for lack of permission.
bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return std::nullopt;
    return std::string(resolved);
}

} // namespace

const std::set<std::string>& planKeys()
{
    static const std::set<std::string> keys = {"npm_config_ignore_scripts", "YARN_ENABLE_SCRIPTS",
                                               "YARN_IGNORE_SCRIPTS", "PIP_ONLY_BINARY", "UV_NO_BUILD"};
    return keys;
}

ProcessEnvironment environment(const ProcessEnvironment& base, bool includeNode,
                               const std::optional<std::string>& nodeExec)
{
    ProcessEnvironment result;
    for (const char* key : passedThrough) {
        const auto found = base.find(key);
        if (found != base.end() && !found->second.empty()) result[key] = found->second;
    }
    // Built as whole strings: assigning literals into map entries trips g++ 12's -Wrestrict at -O3.
    result.insert_or_assign("NO_COLOR", std::string("1"));
    // The update notifier is switched off even when `nodeExec` is absent; that value decides about
    // VELMORA_NODE_EXEC alone.
    if (includeNode) {
        if (nodeExec) result.insert_or_assign("VELMORA_NODE_EXEC", *nodeExec);
        result.insert_or_assign("npm_config_update_notifier", std::string("false"));
    }
    return result;
}

std::optional<std::string> pythonBin(const std::optional<std::string>& root)
{
    if (!root) return std::nullopt;
    const std::string folder = *root + "/bin";
    if (!exists(folder + "/velmora-python")) return std::nullopt;
    return folder;
}

std::optional<std::string> nodeBin(const std::optional<std::string>& root)
{
    if (!root) return std::nullopt;
    const std::string folder = *root + "/bin";
    if (!exists(folder + "/npm") || !exists(*root + "/npm/bin/npm-cli.js")) return std::nullopt;
    return folder;
}

std::string mergePaths(const std::vector<std::optional<std::string>>& paths)
{
    std::vector<std::string> pieces;
    std::set<std::string> seen;
    for (const auto& path : paths) {
        if (!path) continue;
        std::size_t start = 0;
        // `find` gives npos for the last piece, which `min` clips to the length; `end + 1` then
        // passes the length and ends the loop. "/a::/b" yields "/a" (0 to 2), an empty piece at 3
        // and "/b" (4 to 6), then stops at 7.
        while (start <= path->size()) {
            const std::size_t end = std::min(path->find(':', start), path->size());
            std::string piece = path->substr(start, end - start);
            // An empty piece in a search path means the current folder to a shell, so it is
            // dropped. `insert` stores a copy, which leaves `piece` free to be moved afterwards.
            if (!piece.empty() && seen.insert(piece).second) pieces.push_back(std::move(piece));
            start = end + 1;
        }
    }
    std::string joined;
    for (const auto& piece : pieces) {
        if (!joined.empty()) joined += ':';
        joined += piece;
    }
    return joined;
}

std::optional<std::string> matplotlibFolder(bool sandboxed, const std::optional<std::string>& pythonRoot,
                                            const std::string& tempFolder)
{
    if (!pythonRoot || !exists(*pythonRoot + "/bin/velmora-python")) return std::nullopt;
    std::string folder = tempFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    // The user id keeps users of a shared temporary folder apart, and the suffix keeps sandboxed
    // and host runs apart: "/tmp" and user 1000 give "/tmp/velmora-matplotlib-1000-sandbox".
    folder += "velmora-matplotlib-" + std::to_string(::getuid()) + "-" + (sandboxed ? "sandbox" : "host");
    ::mkdir(folder.c_str(), 0700);
    // Someone else may have made it first: use it only if it is ours alone and not a link.
    struct stat info;
    // The mkdir result is ignored because the folder usually exists from an earlier run; this
    // check decides instead. lstat describes a link itself, where stat would describe its target.
    if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
    // Mode 0700 passes; 0750 leaves 050 under the mask and is refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return std::nullopt;
    // Resolves links in the parent folders, which the check above doesn't look at.
    return realPath(folder);
}

std::string loginShell(const ProcessEnvironment& environment)
{
    if (const auto found = environment.find("SHELL"); found != environment.end() && !found->second.empty())
        return found->second;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && entry->pw_shell[0] == '/')
        return entry->pw_shell;
    return "/bin/bash";
}

std::optional<std::string> markedPath(std::string_view output)
{
    const std::size_t first = output.find(pathMarker);
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t start = first + pathMarker.size();
    const std::size_t second = output.find(pathMarker, start);
    // Two adjacent markers mean the shell's PATH was empty, which counts as no answer.
    if (second == std::string_view::npos || second == start) return std::nullopt;
    return std::string(output.substr(start, second - start));
}

std::optional<std::string> loginShellPath(const ProcessEnvironment& environment)
{
    ProcessEnvironment shellEnvironment{{"DISABLE_AUTO_UPDATE", "true"}};
    for (const char* key : shellVariables)
        if (const auto found = environment.find(key); found != environment.end()) shellEnvironment[key] = found->second;
    // PATH is an argument of printf and not part of its format, so a percent sign in a folder name
    // is printed as it stands.
    const std::string script =
        "printf '" + std::string(pathMarker) + "%s" + std::string(pathMarker) + "' \"$PATH\"";
    // Interactive as well as login: paths that version managers add in .bashrc sit behind its
    // "interactive only" guard. The exit code and the time-out do not matter: a shell killed after
    // printing both markers still answered.
    const auto output = ChildProcess::run(loginShell(environment), {"-ilc", script}, shellEnvironment, std::nullopt,
                                          shellTimeoutSeconds);
    if (!output) return std::nullopt;
    return markedPath(output->stdoutText);
}

} // namespace DesktopAgent::CommandEnvironment

namespace DesktopAgent {

std::string CommandSearchPath::resolve(const std::optional<std::string>& currentPath,
                                       const std::optional<std::string>& pythonRoot,
                                       const std::optional<std::string>& nodeRoot)
{
    std::optional<std::string> shellPath;
    if (readShell_) {
        std::lock_guard guard(lock_);
        // A separate flag, because an absent `shellPath_` can also be the answer: a shell that
        // failed once isn't asked again. The lock is held during the run, which makes other
        // callers wait.
        if (!asked_) {
            shellPath_ = CommandEnvironment::loginShellPath(environment_);
            asked_ = true;
        }
        shellPath = shellPath_;
    }
    // Order is precedence: the Python runtime wins over the user's programs, while the Node
    // runtime comes last and serves when no earlier folder has the program.
    return CommandEnvironment::mergePaths({CommandEnvironment::pythonBin(pythonRoot), shellPath, currentPath,
                                           std::string(CommandEnvironment::defaultPath),
                                           CommandEnvironment::nodeBin(nodeRoot)});
}

} // namespace DesktopAgent

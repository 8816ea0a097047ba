// Finding and probing the Python that runs the Office scripts, and what its run may read and run.

#include "ToolsOffice/OfficePython.h"

#include "DesktopAgent/Processes/SessionSpawn.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopCore/ResourceFolder.h"
#include "ToolsOffice/OfficeProcess.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ToolsOffice::OfficePython {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

Candidates standardCandidates()
{
    Candidates candidates;
    if (const char* value = std::getenv(std::string(directoryVariable).c_str())) candidates.overrideFolder = value;
    if (auto folder = DesktopCore::ResourceFolder::find()) candidates.resourcesFolder = folder->string();
    // This system's own Python places; the macOS-only ones and their developer-tools condition do not apply.
    candidates.system = {"/usr/local/bin/python3", "/usr/bin/python3"};
    const char* home = std::getenv("HOME");
    candidates.home = home ? home : "/";
    return candidates;
}

std::optional<std::string> findInterpreter(const Candidates& candidates)
{
    if (candidates.overrideFolder && !candidates.overrideFolder->empty()) {
        const std::string path = *candidates.overrideFolder + "/python/bin/python3";
        if (isExecutableFile(path)) return path;
    }
    if (candidates.resourcesFolder) {
        const std::string path = *candidates.resourcesFolder + "/python/bin/python3";
        if (isExecutableFile(path)) return path;
    }
    for (const auto& path : candidates.system)
        if (isExecutableFile(path) && probeInterpreter(path, candidates.home)) return path;
    return std::nullopt;
}

bool probeInterpreter(const std::string& path, const std::string& home)
{
    const DesktopAgent::ProcessEnvironment environment{
        {"PATH", "/usr/bin:/bin"}, {"PYTHONNOUSERSITE", "1"}, {"PYTHONDONTWRITEBYTECODE", "1"}, {"HOME", home}};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return false;
    const auto child = DesktopAgent::spawnInOwnSession(path, {"-s", "-c", "import docx, pptx, openpyxl"}, environment,
                                                       std::string("/"), {std::nullopt, null, null});
    ::close(null);
    if (!child) return false;
    const pid_t pid = *child;
    // Polled rather than waited for, so the deadline needs no second thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::usleep(20'000);
    }
    // A hanging candidate is asked to end, with what it started in its session, and reaped on a
    // thread of its own: the lookup goes on to the next candidate at once, and no zombie is left.
    ::kill(-pid, SIGTERM);
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return false;
}

std::optional<std::string> InterpreterCache::get(const std::function<std::optional<std::string>()>& find)
{
    {
        std::lock_guard guard(lock);
        if (value) return *value;
    }
    auto found = find();
    std::lock_guard guard(lock);
    value = found;
    return found;
}

std::optional<std::string> interpreter()
{
    static InterpreterCache cache;
    return cache.get([] { return findInterpreter(standardCandidates()); });
}

bool isAvailable(const DesktopAgent::CommandAdminPolicy& policy, const std::function<std::optional<std::string>()>& interpreter,
                 const std::function<bool()>& sandboxAvailable)
{
    if (!interpreter() || !policy.officePythonAllowed) return false;
    if (sandboxAvailable) return sandboxAvailable() || policy.enabled;
    DesktopAgent::ProcessEnvironment environment;
    const std::string disable(DesktopAgent::CommandSandbox::disableVariable);
    if (const char* value = std::getenv(disable.c_str())) environment[disable] = value;
    return OfficeSandbox::isAvailable(environment) || policy.enabled;
}

std::vector<std::string> executableAllowList(const std::string& interpreter)
{
    // No framework build keeps a second "Python.app" program beside the interpreter here: the
    // interpreter and its resolved path are the whole list.
    std::vector<std::string> list{interpreter, OfficeProcess::canonicalPath(interpreter)};
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

std::vector<std::string> readableRoots(const std::string& interpreter, std::vector<std::string> mounts)
{
    auto roots = OfficeSandbox::readRoots(interpreter);
    std::sort(mounts.begin(), mounts.end());
    roots.insert(roots.end(), mounts.begin(), mounts.end());
    return roots;
}

DesktopAgent::ProcessEnvironment baseEnvironment()
{
    return {{"PYTHONNOUSERSITE", "1"}, {"PYTHONDONTWRITEBYTECODE", "1"}, {"MPLBACKEND", "Agg"}};
}

DesktopAgent::ProcessEnvironment runEnvironment(const std::string& runFolder, const std::string& home, const std::optional<std::string>& lang)
{
    auto environment = baseEnvironment();
    environment["MPLCONFIGDIR"] = runFolder + "/velmora-matplotlib";
    environment["TMPDIR"] = runFolder;
    environment["HOME"] = home;
    environment["PATH"] = "/usr/bin:/bin:/usr/sbin:/sbin";
    environment["LANG"] = lang.value_or("nl_NL.UTF-8");
    return environment;
}

} // namespace ToolsOffice::OfficePython

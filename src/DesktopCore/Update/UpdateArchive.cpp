// How a release archive is unpacked safely in a watched child process.

#include "DesktopCore/Update/UpdateArchive.h"

#include "Archives/Archives.h"
#include "DesktopCore/Log.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace DesktopCore {

std::expected<void, std::string> UpdateArchive::unpack(const std::filesystem::path& archive,
                                                       const std::filesystem::path& folder, const Limits& limits)
{
    const auto archiver = Archives::archiver();
    if (!archiver) return std::unexpected(archiver.error());
    return (*archiver)->unpack(archive, folder, limits.maximumBytes, limits.maximumEntries);
}

bool UpdateArchive::runInWatchedChild(const std::function<bool()>& body, const Clock& clock, Clock::Duration limit)
{
    const auto started = clock.monotonicNow();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // No exit handlers or stream flushes of the parent's state run in the child.
        _exit(body() ? 0 : 1);
    }
    CancellationToken finished;
    std::thread watchdogThread([&] {
        if (clock.sleepUntil(started + limit, finished)) kill(child, SIGKILL);
    });
    int status = 0;
    pid_t waited = 0;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    finished.cancel();
    watchdogThread.join();
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool UpdateArchive::unpackInChild(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                  const Limits& limits, const Clock& clock)
{
    // The archives module is opened here, before the fork, and the child finds it open: opening it
    // there could wait for the loader's lock, held forever when another thread held it at the fork.
    if (const auto archiver = Archives::archiver(); !archiver) {
        Logger("DesktopCore", "UpdateArchive").error("the release cannot be unpacked: {}", archiver.error());
        return false;
    }
    return runInWatchedChild([&] { return unpack(archive, folder, limits).has_value(); }, clock);
}

} // namespace DesktopCore

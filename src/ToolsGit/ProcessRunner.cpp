// How a git child process is started, fed, read to its end, awaited and cancelled.

#include "ToolsGit/ProcessRunner.h"

#include "DesktopAgent/Processes/ChildProcess.h"
#include "DesktopAgent/Processes/SessionSpawn.h"

#include "DesktopCore/UnicodeText.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ToolsGit {

namespace {

constexpr std::size_t chunkSize = 65536;

void closeQuietly(int fd)
{
    if (fd >= 0) ::close(fd);
}

GitError startFailure(int code)
{
    return failure("Could not start git: " + std::string(std::strerror(code)));
}

// Reads `fd` to its end, handing each chunk to `take`, unless `stopFd` becomes readable first.
template <class Take> void readToEnd(int fd, int stopFd, Take&& take)
{
    std::vector<std::uint8_t> buffer(chunkSize);
    for (;;) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (entries[1].revents != 0) return;
        if (entries[0].revents == 0) continue;
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        take(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
    }
}

} // namespace

// --- the child ----------------------------------------------------------------------------------

ProcessRunner::Child::Child() : stopFd_(::eventfd(0, EFD_CLOEXEC)) {}

ProcessRunner::Child::~Child()
{
    closeQuietly(stopFd_);
}

bool ProcessRunner::Child::isRunning() const
{
    std::lock_guard guard(lock_);
    return pid_ > 0 && !ended_;
}

bool ProcessRunner::Child::hasEnded() const
{
    std::lock_guard guard(lock_);
    return ended_;
}

bool ProcessRunner::Child::signal(int signal) const
{
    std::lock_guard guard(lock_);
    return pid_ > 0 && !ended_ && ::kill(pid_, signal) == 0;
}

bool ProcessRunner::Child::waitForEnd(std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return ended_; });
}

void ProcessRunner::Child::stopWaitingForOutput()
{
    std::lock_guard guard(lock_);
    const std::uint64_t one = 1;
    if (stopFd_ >= 0) {
        const auto written = ::write(stopFd_, &one, sizeof one);
        (void)written; // a counter already set stays readable
    }
    if (inputFd_ >= 0) ::shutdown(inputFd_, SHUT_RDWR);
}

// --- the handle ---------------------------------------------------------------------------------

bool ProcessRunner::Handle::attach(std::shared_ptr<Child> process)
{
    std::lock_guard guard(lock_);
    if (cancelled_) return false;
    process_ = std::move(process);
    return true;
}

void ProcessRunner::Handle::cancel()
{
    std::shared_ptr<Child> process;
    {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        process = process_;
    }
    if (!process) return;
    if (!process->signal(SIGTERM)) {
        // A process git started may outlive it and keep the pipes open; a cancelled run whose git
        // has ended stops waiting for them, so that cancelling always ends the run. A git not yet
        // started runs to its end.
        if (process->hasEnded()) process->stopWaitingForOutput();
        return;
    }
    std::thread([process] {
        if (!process->waitForEnd(std::chrono::seconds(1))) process->signal(SIGKILL);
        process->stopWaitingForOutput();
    }).detach();
}

// --- the run ------------------------------------------------------------------------------------

GitOutcome<GitResult> ProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                         const std::string& directory,
                                         const std::map<std::string, std::string>& environment,
                                         const std::optional<DesktopCore::Bytes>& input,
                                         const std::function<void(const std::string&)>& onStderr,
                                         const DesktopCore::CancellationToken& token)
{
    auto handle = std::make_shared<Handle>();
    auto registration = token.onCancel([handle] { handle->cancel(); });

    auto child = std::make_shared<Child>();
    if (child->stopFd_ < 0) return std::unexpected(startFailure(errno));
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Standard input is a socket rather than a pipe: sent with MSG_NOSIGNAL, a write to a git that
    // closed its input fails instead of raising SIGPIPE in the application.
    int in[2] = {-1, -1}; // [0] the application's end, [1] git's
    const auto closeAll = [&] {
        for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]})
            closeQuietly(fd);
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        (input && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)) {
        const int code = errno;
        closeAll();
        return std::unexpected(startFailure(code));
    }
    if (!handle->attach(child)) {
        closeAll();
        return std::unexpected(GitCancelled{});
    }

    std::expected<pid_t, int> spawned = std::unexpected(0);
    {
        // Under the child's lock, so a cancellation sees either no process or one with its id. A
        // session of its own leaves git without a controlling terminal; signals still go to git's
        // own process only.
        std::lock_guard guard(child->lock_);
        spawned = DesktopAgent::spawnInOwnSession(executable, arguments, environment, directory,
                                                  {input ? std::optional(in[1]) : std::nullopt, out[1], err[1]});
        if (spawned) {
            child->pid_ = *spawned;
            child->inputFd_ = in[0];
        }
    }
    for (int* fd : {&out[1], &err[1], &in[1]}) {
        closeQuietly(*fd);
        *fd = -1;
    }
    if (!spawned) {
        closeAll();
        return std::unexpected(startFailure(spawned.error()));
    }
    const pid_t pid = *spawned;

    Collector collector;
    DesktopAgent::UTF8StreamDecoder decoder;
    std::thread drain([&] {
        readToEnd(err[0], child->stopFd_, [&](std::span<const std::uint8_t> bytes) {
            {
                std::lock_guard guard(collector.lock);
                collector.data.insert(collector.data.end(), bytes.begin(), bytes.end());
            }
            // Decoded across chunk borders, so a character split between two reads arrives whole.
            if (!onStderr) return;
            if (auto text = decoder.decode(bytes); !text.empty()) onStderr(text);
        });
        if (!onStderr) return;
        if (auto rest = decoder.finish(); !rest.empty()) onStderr(rest);
    });
    std::thread feed;
    if (input) {
        feed = std::thread([&] {
            std::size_t written = 0;
            while (written < input->size()) {
                const ssize_t count = ::send(in[0], input->data() + written, input->size() - written, MSG_NOSIGNAL);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) break; // git closed its input: it reports through its exit status
                written += static_cast<std::size_t>(count);
            }
            std::lock_guard guard(child->lock_);
            child->inputFd_ = -1;
            closeQuietly(in[0]);
            in[0] = -1;
        });
    }

    DesktopCore::Bytes stdoutBytes;
    readToEnd(out[0], child->stopFd_, [&](std::span<const std::uint8_t> bytes) {
        stdoutBytes.insert(stdoutBytes.end(), bytes.begin(), bytes.end());
    });
    // Waited for without reaping first: the id stays git's, and may be signalled, until it is reaped
    // under the child's lock.
    siginfo_t info{};
    int waited;
    do {
        waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    const int waitError = waited < 0 ? errno : 0;
    {
        std::lock_guard guard(child->lock_);
        if (waitError == 0) {
            siginfo_t reaped{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &reaped, WEXITED) < 0 && errno == EINTR) {
            }
        }
        child->ended_ = true;
    }
    child->changed_.notify_all();
    drain.join();
    if (feed.joinable()) feed.join();
    registration.reset();
    closeAll();

    if (token.isCancelled()) return std::unexpected(GitCancelled{});
    if (waitError != 0) return std::unexpected(startFailure(waitError));
    GitResult result;
    // A git ended by a signal reports that signal's number as its status.
    result.status = info.si_status;
    result.stdoutBytes = std::move(stdoutBytes);
    std::lock_guard guard(collector.lock);
    result.stderrText = DesktopCore::repairedUTF8(
        std::string_view(reinterpret_cast<const char*>(collector.data.data()), collector.data.size()));
    return result;
}

} // namespace ToolsGit

// How a child program is started, its output read as text, and its end awaited or forced.

#include "DesktopAgent/Processes/ChildProcess.h"

#include "DesktopAgent/Processes/SessionSpawn.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/UnicodeText.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace DesktopAgent {

namespace {

// Starts a program with its output on pipes, hands the output to a callback from reader threads,
// and ends the program together with its process group. The start variants all go through launch,
// which spawns the program and then starts the readers. waitForExit sees the end of the program,
// kills what is left of the group, reaps the leader and then joins the threads. The shared Readers
// object holds the pipes, the threads and the flag that stops signals once the process id is
// released. Destroying an object that was not waited for kills its group first.
const DesktopCore::Logger logger("DesktopAgent", "Processes");

constexpr std::size_t readBufferSize = 16384;
constexpr int pollMilliseconds = 200; // how soon a reader notices its stop flag

std::string errorText(int code)
{
    return std::strerror(code);
}

std::string decodeLossy(const std::uint8_t* data, std::size_t size)
{
    return DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
}

void closeQuietly(int fd)
{
    if (fd >= 0) ::close(fd);
}

// Shared by a process's readers; once set, each stops within one poll or after its current chunk.
struct StopFlag {
    std::mutex lock;
    bool value = false;

    bool isSet()
    {
        std::lock_guard guard(lock);
        return value;
    }
    void set()
    {
        std::lock_guard guard(lock);
        value = true;
    }
};

} // namespace

// Decodes a chunk together with the bytes held back from the previous one, and holds back a
// character cut off at the end. The euro sign is E2 82 AC: if a chunk ends after E2 82, the lead
// announces 3 bytes and 2 are there, so both wait in pending_ until AC arrives.
std::string UTF8StreamDecoder::decode(std::span<const std::uint8_t> chunk)
{
    DesktopCore::Bytes buffer = std::move(pending_);
    pending_.clear();
    buffer.insert(buffer.end(), chunk.begin(), chunk.end());

    const auto isContinuation = [](std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; };
    std::size_t lead = buffer.size();
    std::size_t continuations = 0;
    // Steps back over at most three continuation bytes, the most a UTF-8 character can have, so
    // that buffer[lead - 1] is the candidate lead byte.
    while (lead > 0 && continuations < 3 && isContinuation(buffer[lead - 1])) {
        --lead;
        ++continuations;
    }
    // Only continuation bytes, or four of them at the end: no lead byte can complete them.
    const bool hopeless = lead == 0 || (lead > 0 && continuations == 3 && isContinuation(buffer[lead - 1]));
    if (!hopeless) {
        const std::uint8_t byte = buffer[lead - 1];
        // The lead byte tells the length of its character; ASCII gives 1, which is always
        // available, so plain text is never held back.
        const std::size_t announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        const std::size_t available = buffer.size() - (lead - 1);
        if (available < announced) {
            pending_.assign(buffer.begin() + static_cast<std::ptrdiff_t>(lead - 1), buffer.end());
            buffer.resize(lead - 1);
        }
    }
    return decodeLossy(buffer.data(), buffer.size());
}

// To be called once the stream has ended: a character still incomplete then can't be completed, so
// its bytes go through the lossy decoding instead of being dropped.
std::string UTF8StreamDecoder::finish()
{
    const DesktopCore::Bytes held = std::move(pending_);
    pending_.clear();
    return held.empty() ? std::string() : decodeLossy(held.data(), held.size());
}

struct ChildProcess::Readers {
    OutputHandler handler;
    int pipeFDs[2] = {-1, -1}; // read ends of standard output and standard error
    std::thread threads[2];
    // Feeds the given standard input; a socket rather than a pipe, so that MSG_NOSIGNAL turns a
    // program that closed its input into a failed write instead of a SIGPIPE for the application.
    std::thread writer;

    std::mutex lock;
    std::condition_variable ended;
    // Readers still running, guarded by `lock`; finishReaders waits for it to reach 0.
    int active = 0;
    StopFlag stopReading;

    // The group is signalled only until its leader is reaped: afterwards the id may name someone
    // else's group.
    std::mutex exitLock;
    bool reaped = false;

    // Body of a reader thread. It ends at end of file, on an error or when stopReading is set, and
    // each of these ways out leads to the decrement of active below.
    void read(int fd, Stream stream)
    {
        std::vector<std::uint8_t> buffer(readBufferSize);
        while (!stopReading.isSet()) {
            // Polling with a time limit keeps the thread from blocking in read forever when some
            // process still holds the write end open; a timeout just leads back to the stop flag.
            pollfd entry{fd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, pollMilliseconds);
            if (ready == 0) continue;
            if (ready < 0) {
                if (errno == EINTR) continue;
                break;
            }
            const ssize_t count = ::read(fd, buffer.data(), buffer.size());
            if (count == 0) break;
            if (count < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Runs on the reader's thread. With separate pipes two readers can be in the handler
            // at once, so a handler with shared state needs its own lock, as the collector in run
            // has.
            handler(stream, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
        }
        std::lock_guard guard(lock);
        --active;
        ended.notify_all();
    }

    // The lock covers both the check and the signal, so waitForExit can't reap the leader between
    // them. True means that the signal was attempted; the result of killpg is not reported.
    bool signalGroup(int pid, int signal)
    {
        std::lock_guard guard(exitLock);
        if (reaped) return false;
        ::killpg(pid, signal);
        return true;
    }
};

ChildProcess::ChildProcess(int pid, std::unique_ptr<Readers> readers) : pid_(pid), readers_(std::move(readers)) {}

std::expected<std::unique_ptr<ChildProcess>, SpawnError>
ChildProcess::start(const std::string& executable, const std::vector<std::string>& arguments,
                    const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
                    OutputHandler onOutput, std::optional<DesktopCore::Bytes> standardInput)
{
    return launch(executable, arguments, environment, currentDirectory, std::move(onOutput), std::move(standardInput),
                  false);
}

std::expected<std::unique_ptr<ChildProcess>, SpawnError>
ChildProcess::startJoined(const std::string& executable, const std::vector<std::string>& arguments,
                          const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
                          OutputHandler onOutput)
{
    return launch(executable, arguments, environment, currentDirectory, std::move(onOutput), std::nullopt, false, true);
}

std::expected<std::unique_ptr<ChildProcess>, SpawnError>
ChildProcess::startWithOpenInput(const std::string& executable, const std::vector<std::string>& arguments,
                                 const ProcessEnvironment& environment,
                                 const std::optional<std::string>& currentDirectory, OutputHandler onOutput)
{
    return launch(executable, arguments, environment, currentDirectory, std::move(onOutput), std::nullopt, true);
}

// Creates the pipes and the optional input socket, spawns the program, then starts the threads.
// Each failure on the way closes the descriptors opened so far; closeQuietly skips those still at
// -1, so one cleanup serves all modes.
std::expected<std::unique_ptr<ChildProcess>, SpawnError>
ChildProcess::launch(const std::string& executable, const std::vector<std::string>& arguments,
                     const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
                     OutputHandler onOutput, std::optional<DesktopCore::Bytes> standardInput, bool keepInputOpen,
                     bool joinedOutput)
{
    const bool withInput = standardInput.has_value() || keepInputOpen;
    // Close-on-exec, so that programs started by other threads meanwhile do not inherit them.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(SpawnError{"spawn failed: " + errorText(errno)});
    int err[2] = {-1, -1};
    if (!joinedOutput && ::pipe2(err, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may overwrite errno.
        const int code = errno;
        closeQuietly(out[0]);
        closeQuietly(out[1]);
        return std::unexpected(SpawnError{"spawn failed: " + errorText(code)});
    }
    int in[2] = {-1, -1}; // [0] the application's end, [1] the program's
    if (withInput && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        const int code = errno;
        for (int fd : {out[0], out[1], err[0], err[1]}) closeQuietly(fd);
        return std::unexpected(SpawnError{"spawn failed: " + errorText(code)});
    }

    const auto spawned =
        spawnInOwnSession(executable, arguments, environment, currentDirectory,
                          {withInput ? std::optional(in[1]) : std::nullopt, out[1], joinedOutput ? out[1] : err[1]});
    // The program has its own copies by now. If the application kept these write ends open, the
    // readers would never see end of file, even after the program had exited.
    closeQuietly(out[1]);
    closeQuietly(err[1]);
    closeQuietly(in[1]);

    if (!spawned) {
        closeQuietly(out[0]);
        closeQuietly(err[0]);
        closeQuietly(in[0]);
        return std::unexpected(SpawnError{"spawn " + executable + " failed: " + errorText(spawned.error())});
    }
    const pid_t pid = *spawned;

    auto readers = std::make_unique<Readers>();
    readers->handler = std::move(onOutput);
    readers->pipeFDs[0] = out[0];
    readers->pipeFDs[1] = err[0];
    // Set before the threads start, since a reader may finish and decrement it at once. Joined
    // output has a single pipe and reader, which keeps the two streams in the order written and
    // reports both as standard output.
    readers->active = joinedOutput ? 1 : 2;
    // The threads use this plain pointer. It stays valid when the unique_ptr is moved into the
    // ChildProcess, because the Readers object itself doesn't move.
    Readers* shared = readers.get();
    readers->threads[0] = std::thread([shared] { shared->read(shared->pipeFDs[0], Stream::standardOutput); });
    if (!joinedOutput)
        readers->threads[1] = std::thread([shared] { shared->read(shared->pipeFDs[1], Stream::standardError); });
    if (standardInput) {
        // A thread of its own, because a large input can fill the socket while the program waits
        // for its output to be read; the caller would block here. The thread owns the descriptor,
        // and closing it gives the program its end of input.
        readers->writer = std::thread([fd = in[0], input = std::move(*standardInput)] {
            std::size_t written = 0;
            while (written < input.size()) {
                const ssize_t count = ::send(fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) break; // the program closed its input: it reports through its exit status
                written += static_cast<std::size_t>(count);
            }
            ::close(fd);
        });
    }
    auto child = std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(readers)));
    if (keepInputOpen) child->inputFd_ = in[0];
    return child;
}

// Sends all the bytes, looping because send may take only part of them. The lock is held
// throughout, so that concurrent writes don't mix and closeInput can't close the descriptor in the
// middle. After an error, part of the bytes may already have been sent.
std::expected<void, SpawnError> ChildProcess::writeInput(std::string_view bytes)
{
    std::lock_guard guard(inputLock_);
    if (inputFd_ < 0) return std::unexpected(SpawnError{"standard input is closed"});
    while (!bytes.empty()) {
        const ssize_t count = ::send(inputFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(SpawnError{errorText(errno)});
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

void ChildProcess::closeInput()
{
    std::lock_guard guard(inputLock_);
    closeQuietly(inputFd_);
    // Marks the input as closed, so that a second call does nothing and can't close an unrelated
    // descriptor that was given the same number.
    inputFd_ = -1;
}

// Blocks until the program ends, without a time limit of its own; drainSeconds only bounds the
// reading of leftover output afterwards. The result is the exit code, or an empty optional when a
// signal ended the program.
std::expected<std::optional<int>, SpawnError> ChildProcess::waitForExit(double drainSeconds)
{
    // One wait per process: after the first the id is released, and a second wait could meet a
    // different child.
    if (waited_) return std::unexpected(SpawnError{"process " + std::to_string(pid_) + " was already waited for"});
    waited_ = true;

    // Waited for without reaping: until it is reaped the ended leader keeps its id, and with it the
    // group's, from being given to another process.
    siginfo_t info{};
    int waited;
    do {
        // Done without exitLock, so that signalGroup can still end the program while this blocks;
        // the timeout in run depends on that.
        waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (waited < 0 && errno == EINTR);
    const int waitError = waited < 0 ? errno : 0;

    {
        // Held from the group's kill until reaped is set, so no signal from another thread falls
        // between the reaping and the flag.
        std::lock_guard guard(readers_->exitLock);
        if (waitError == 0) {
            // Background processes left in the group would keep the pipes open. A group that is
            // empty already makes this fail, which is fine.
            ::killpg(pid_, SIGKILL);
            siginfo_t reapedInfo{};
            int reaped;
            do {
                reaped = ::waitid(P_PID, static_cast<id_t>(pid_), &reapedInfo, WEXITED);
            } while (reaped < 0 && errno == EINTR);
            // The outcome is known already; only the zombie would be left behind.
            if (reaped < 0) logger.error("reaping process {} failed: {}", pid_, errorText(errno));
        }
        // Without a successful wait the child is not ours to wait for (reaped elsewhere), so its
        // id must not be signalled either.
        readers_->reaped = true;
    }

    finishReaders(drainSeconds);

    if (waitError != 0)
        return std::unexpected(SpawnError{"waiting for process " + std::to_string(pid_) + " failed: " + errorText(waitError)});
    // A program that calls exit(3) gives 3 here. One ended by SIGKILL gives the empty optional
    // below, with the signal's number in terminatingSignal_.
    if (info.si_code == CLD_EXITED) return std::optional<int>(info.si_status);
    terminatingSignal_ = info.si_status;
    return std::optional<int>();
}

// Gives the readers up to drainSeconds to reach end of file, then tells them to stop; output still
// unread at that point is lost. A negative limit counts as 0.
void ChildProcess::finishReaders(double drainSeconds)
{
    bool drained;
    {
        std::unique_lock guard(readers_->lock);
        const auto limit = std::chrono::duration<double>(drainSeconds < 0 ? 0 : drainSeconds);
        drained = readers_->ended.wait_for(guard, limit, [this] { return readers_->active == 0; });
    }
    // Set outside the readers' lock: the two locks are never held together.
    if (!drained) readers_->stopReading.set();
    for (auto& thread : readers_->threads) {
        if (thread.joinable()) thread.join();
    }
    // The program and its group are gone, so the writer's peer is closed and its send has ended.
    if (readers_->writer.joinable()) readers_->writer.join();
    // Closed only after the join: a reader still running could otherwise poll a number that had
    // meanwhile been given to another file.
    closeQuietly(readers_->pipeFDs[0]);
    closeQuietly(readers_->pipeFDs[1]);
    readers_->pipeFDs[0] = readers_->pipeFDs[1] = -1;
}

ChildProcess::~ChildProcess()
{
    closeInput();
    if (waited_) return;
    // Needed before the wait, which has no time limit and would block for as long as the program
    // cared to run. The wait then reaps the process and joins the threads, which must happen
    // before their std::thread objects are destroyed.
    readers_->signalGroup(pid_, SIGKILL);
    if (auto ended = waitForExit(0); !ended) logger.error("{}", ended.error().message);
}

bool ChildProcess::signalGroup(int signal) const
{
    return readers_->signalGroup(pid_, signal);
}

// Runs a program to its end and collects its output, with a second thread that kills the group
// when the time is up. A timeout is not an error: the caller gets the output so far, with timedOut
// set.
std::expected<ChildProcess::Output, SpawnError>
ChildProcess::run(const std::string& executable, const std::vector<std::string>& arguments,
                  const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
                  double timeoutSeconds)
{
    struct OutputCollector {
        std::mutex lock;
        std::string out;
        std::string err;
        bool timedOut = false;
    };
    auto collector = std::make_shared<OutputCollector>();
    auto process = start(executable, arguments, environment, currentDirectory,
                         [collector](Stream stream, std::span<const std::uint8_t> bytes) {
                             std::lock_guard guard(collector->lock);
                             auto& target = stream == Stream::standardError ? collector->err : collector->out;
                             target.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                         });
    if (!process) return std::unexpected(process.error());
    ChildProcess& child = **process;

    struct Timer {
        std::mutex lock;
        std::condition_variable wake;
        bool cancelled = false;
    } timer;
    // Uses timer and child by reference, so it must be joined before this function returns on any
    // path.
    std::thread timeout([&] {
        std::unique_lock guard(timer.lock);
        const auto limit = std::chrono::duration<double>(timeoutSeconds < 0 ? 0 : timeoutSeconds);
        // The predicate makes a cancellation count even if it comes before this thread starts
        // waiting, and keeps a spurious wakeup from passing for a timeout.
        if (timer.wake.wait_for(guard, limit, [&] { return timer.cancelled; })) return;
        {
            std::lock_guard collected(collector->lock);
            collector->timedOut = true;
        }
        // If the program was reaped just before, signalGroup sees the flag and sends nothing, so a
        // late timeout can't hit a group that took over the id.
        child.readers_->signalGroup(child.pid_, SIGKILL);
    });

    auto exitCode = child.waitForExit(1.0);
    {
        std::lock_guard guard(timer.lock);
        timer.cancelled = true;
    }
    timer.wake.notify_all();
    // Comes before the error check below, because destroying a thread that is still joinable would
    // terminate the application.
    timeout.join();
    if (!exitCode) return std::unexpected(exitCode.error());

    std::lock_guard guard(collector->lock);
    // The bytes were collected raw and are repaired only here, as a whole, so a character split
    // between two reads stays intact.
    return Output{*exitCode, DesktopCore::repairedUTF8(collector->out), DesktopCore::repairedUTF8(collector->err),
                  collector->timedOut};
}

} // namespace DesktopAgent

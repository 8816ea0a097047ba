// A child program the agent runs, its environment and output, and the decoding of that output.

#pragma once

#include "DesktopCore/Bytes.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// A child's whole environment: nothing is inherited from the application.
using ProcessEnvironment = std::map<std::string, std::string>;

// Why a program could not be started, or its end could not be observed.
struct SpawnError {
    std::string message;

    friend bool operator==(const SpawnError&, const SpawnError&) = default;
};

// Turns a stream of byte chunks into text without splitting a multi-byte character between two
// results. Invalid sequences become U+FFFD.
class UTF8StreamDecoder {
public:
    std::string decode(std::span<const std::uint8_t> chunk);
    // The bytes still held at the end of the stream, with U+FFFD for the unfinished character;
    // empty when none are held. The decoder is empty afterwards.
    std::string finish();

private:
    DesktopCore::Bytes pending_; // at most three bytes of an unfinished character
};

// One program started as the leader of a new session and process group (so without a controlling
// terminal), with an empty standard input (or given bytes, written on a thread of their own, or an
// input the owner keeps writing to) and its standard output and error read on two threads of its
// own, joined before the wait returns. Every chunk goes to the owner's callback as it
// arrives; stopping the program is the owner's business (signal the group `pid()` before the wait
// returns).
class ChildProcess {
public:
    enum class Stream { standardOutput, standardError };
    // Called on the reader threads, possibly for both streams at once.
    using OutputHandler = std::function<void(Stream, std::span<const std::uint8_t>)>;

    struct Output {
        std::optional<int> exitCode; // absent when the program ended through a signal
        std::string stdoutText;
        std::string stderrText;
        bool timedOut = false;

        friend bool operator==(const Output&, const Output&) = default;
    };

    // `executable` is an absolute path; the argument vector is `executable` followed by
    // `arguments`. Returns once the program runs and both readers have started. A failed start
    // leaves no descriptor open and no thread running. `standardInput`, when given, is written whole
    // and then closed; a program that stops reading early makes the write end quietly (no SIGPIPE).
    static std::expected<std::unique_ptr<ChildProcess>, SpawnError>
    start(const std::string& executable, const std::vector<std::string>& arguments,
          const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
          OutputHandler onOutput, std::optional<DesktopCore::Bytes> standardInput = std::nullopt);
    // As start(), with standard output and standard error sharing one pipe, so that what the
    // program writes to both arrives in the order written; every chunk is given as standard output.
    static std::expected<std::unique_ptr<ChildProcess>, SpawnError>
    startJoined(const std::string& executable, const std::vector<std::string>& arguments,
                const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
                OutputHandler onOutput);
    // As start(), with a standard input that stays open for writeInput until closeInput.
    static std::expected<std::unique_ptr<ChildProcess>, SpawnError>
    startWithOpenInput(const std::string& executable, const std::vector<std::string>& arguments,
                       const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
                       OutputHandler onOutput);

    // Starts a program, collects all its output, kills its group after `timeout` seconds and
    // gives the exit code with the decoded texts. Blocks until the program and its readers ended.
    static std::expected<Output, SpawnError> run(const std::string& executable,
                                                 const std::vector<std::string>& arguments,
                                                 const ProcessEnvironment& environment,
                                                 const std::optional<std::string>& currentDirectory,
                                                 double timeoutSeconds);

    // Waits for the program to end, kills what is left of its group (background processes that
    // could keep the pipes open) while the ended leader still holds the group's id, then reaps it;
    // lets the readers drain for at most `drainSeconds`, joins them and closes the pipes. Gives the
    // exit code, or nothing when the program ended through a signal. A wait that fails is an error,
    // never a made-up exit code; so is a second wait.
    std::expected<std::optional<int>, SpawnError> waitForExit(double drainSeconds);

    // A process never waited for is killed with its group and reaped here, so that no zombie,
    // thread or descriptor outlives its owner.
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program's process id, which is also its process group's.
    int pid() const { return pid_; }

    // Sends `signal` to the program's group while its leader has not been reaped, and gives
    // whether it did: once reaped, the id may already name someone else's group. Thread-safe,
    // also while another thread is in waitForExit.
    bool signalGroup(int signal) const;

    // Writes all bytes to a standard input opened by startWithOpenInput, blocking until they are
    // written. A program that closed its input or ended gives an error, never SIGPIPE.
    // Thread-safe; writes never interleave.
    std::expected<void, SpawnError> writeInput(std::string_view bytes);
    // Closes that standard input so the program sees its end; later writes fail. Thread-safe.
    void closeInput();

    // The signal that ended the program, once waitForExit has seen it end through one.
    std::optional<int> terminatingSignal() const { return terminatingSignal_; }

    struct Readers; // the pipes and the reader threads

private:
    ChildProcess(int pid, std::unique_ptr<Readers> readers);

    static std::expected<std::unique_ptr<ChildProcess>, SpawnError>
    launch(const std::string& executable, const std::vector<std::string>& arguments,
           const ProcessEnvironment& environment, const std::optional<std::string>& currentDirectory,
           OutputHandler onOutput, std::optional<DesktopCore::Bytes> standardInput, bool keepInputOpen,
           bool joinedOutput = false);

    // Stops the readers after at most `drainSeconds`, joins them and closes the pipes.
    void finishReaders(double drainSeconds);

    int pid_;
    std::unique_ptr<Readers> readers_;
    bool waited_ = false;
    std::optional<int> terminatingSignal_;
    std::mutex inputLock_;
    int inputFd_ = -1; // the application's end of an open standard input
};

} // namespace DesktopAgent

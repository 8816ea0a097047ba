// The blocking run of one git child process: its three streams, its exit and its cancellation.

#pragma once

#include "ToolsGit/GitRunner.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace ToolsGit {

class ProcessRunner {
public:
    // One child process: not started, running, or ended (reaped). Signals reach only this process,
    // and only until it is reaped, after which its id may name another process.
    class Child {
    public:
        Child();
        ~Child();
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;

        bool isRunning() const;
        bool hasEnded() const;
        // Sends `signal` to the process while it runs; gives whether it did.
        bool signal(int signal) const;
        // Whether the process ended within `limit`.
        bool waitForEnd(std::chrono::milliseconds limit) const;
        // Makes the run stop reading the output pipes and feeding standard input.
        void stopWaitingForOutput();

    private:
        friend class ProcessRunner;

        mutable std::mutex lock_;
        mutable std::condition_variable changed_;
        pid_t pid_ = 0;
        bool ended_ = false;
        int stopFd_ = -1;  // readable once the run stops waiting for output
        int inputFd_ = -1; // the application's end of standard input while it is fed
    };

    // Shared by the waiting run and its cancellation handler; its lock orders attachment and
    // cancellation, so a cancellation that comes first prevents the launch.
    class Handle {
    public:
        // Stores `process` and answers true unless the run was cancelled already.
        bool attach(std::shared_ptr<Child> process);
        // Terminates a running process and kills it when it is still there a second later.
        void cancel();

    private:
        std::mutex lock_;
        std::shared_ptr<Child> process_;
        bool cancelled_ = false;
    };

    // Standard error as it is gathered while the child runs.
    struct Collector {
        std::mutex lock;
        DesktopCore::Bytes data;
    };

    // Runs `executable` with exactly `environment` in `directory` and gives its exit status (the
    // signal's number when a signal ended it) and both outputs, held whole. Blocks until the child
    // has ended and both of its streams are read. Fails with GitCancelled when `token` is cancelled
    // before the launch (nothing starts) or at any time before the run returns.
    static GitOutcome<GitResult>
    run(const std::string& executable, const std::vector<std::string>& arguments, const std::string& directory,
        const std::map<std::string, std::string>& environment, const std::optional<DesktopCore::Bytes>& input,
        const std::function<void(const std::string&)>& onStderr, const DesktopCore::CancellationToken& token);
};

} // namespace ToolsGit

#pragma once

#include "ToolsCommands/CommandManager.h"

#include "DesktopAgent/ProcessTestSupport.h"

#include "support/ManualClock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ToolsCommands::Testing {

using DesktopAgent::CommandEvent;
using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;

// Every event of the commands it is handed to, with a wait for what a test expects next. The wait
// is bounded only so that a fault fails the test instead of hanging it.
class EventLog {
public:
    std::function<void(const CommandEvent&)> handler()
    {
        return [this](const CommandEvent& event) {
            {
                const std::lock_guard guard(lock_);
                events_.push_back(event);
            }
            changed_.notify_all();
        };
    }

    std::vector<CommandEvent> events() const
    {
        const std::lock_guard guard(lock_);
        return events_;
    }

    // The statuses of the state events, in order.
    std::vector<CommandStatus> statuses() const
    {
        std::vector<CommandStatus> result;
        for (const auto& event : events())
            if (const auto* state = std::get_if<CommandEvent::State>(&event.value)) result.push_back(state->command.status);
        return result;
    }

    // The texts of the output events, joined.
    std::string outputText() const
    {
        std::string text;
        for (const auto& event : events())
            if (const auto* output = std::get_if<CommandEvent::Output>(&event.value)) text += output->text;
        return text;
    }

    std::optional<DesktopCommand> lastState() const
    {
        const auto all = events();
        for (auto event = all.rbegin(); event != all.rend(); ++event)
            if (const auto* state = std::get_if<CommandEvent::State>(&event->value)) return state->command;
        return std::nullopt;
    }

    // Looks again at every event and every few milliseconds, for conditions that change without one.
    [[nodiscard]] bool waitFor(const std::function<bool(const EventLog&)>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::unique_lock guard(lock_);
        for (;;) {
            guard.unlock();
            const bool met = condition(*this);
            guard.lock();
            if (met) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            changed_.wait_for(guard, std::chrono::milliseconds(5));
        }
    }

    [[nodiscard]] bool waitForStatus(CommandStatus status)
    {
        return waitFor([status](const EventLog& log) {
            const auto state = log.lastState();
            return state && state->status == status;
        });
    }

    [[nodiscard]] bool waitForOutput(const std::string& text)
    {
        return waitFor([text](const EventLog& log) { return log.outputText().find(text) != std::string::npos; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<CommandEvent> events_;
};

using RunResult = std::expected<DesktopCommand, DesktopAgent::ToolError>;

// A manager on a manual clock over a fresh folder, with plans and requests as the tests need them.
class CommandHarness {
public:
    explicit CommandHarness(std::function<void(CommandManagerConfiguration&)> configure = {})
        : clock(std::make_shared<DesktopCore::ManualClock>()),
          approvals(std::make_shared<DesktopAgent::ApprovalCenter>(clock))
    {
        CommandManagerConfiguration configuration;
        configuration.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}};
        configuration.readLoginShellPath = false;
        configuration.approvalTimeout = 600;
        if (configure) configure(configuration);
        manager = std::make_unique<CommandManager>(std::move(configuration), clock);
    }

    ~CommandHarness()
    {
        manager->shutdown();
        for (const auto& started : started_) started.wait();
        manager.reset();
    }
    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    static DesktopAgent::CommandRunPlan allowed(bool sandboxed = false)
    {
        DesktopAgent::CommandRunPlan plan;
        plan.autoApproval = DesktopCommand::Approval::rule;
        plan.sandboxed = sandboxed;
        plan.network = !sandboxed;
        return plan;
    }

    static DesktopAgent::CommandRunPlan asking()
    {
        DesktopAgent::CommandRunPlan plan;
        plan.ruleOptions = std::vector<DesktopAgent::CommandRuleOption>{
            {DesktopAgent::CommandRuleKind::exact, {"echo", "hi"}}};
        return plan;
    }

    CommandRequest request(std::string command, std::int64_t timeoutSeconds = 120, std::string chat = "chat-1") const
    {
        CommandRequest request;
        request.scope = scope(std::move(chat));
        request.chatberichtId = "message-1";
        request.workspace = workspace.path().string();
        request.command = std::move(command);
        request.timeoutSeconds = timeoutSeconds;
        return request;
    }

    static DesktopAgent::ChatScope scope(std::string chat = "chat-1")
    {
        return DesktopAgent::ChatScope{{"user-1", "tenant", "production"}, std::move(chat)};
    }

    RunResult run(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan, EventLog& log,
                  bool server = false, std::optional<BuiltinTask> builtin = std::nullopt, CommandHooks hooks = {},
                  const DesktopCore::CancellationToken& token = DesktopCore::CancellationToken())
    {
        hooks.onEvent = log.handler();
        return manager->run(request, plan, approvals, std::move(hooks), std::move(builtin), server, token);
    }

    // The same on a thread of its own, for commands the test must act on while they run. A test
    // that fails early leaves none behind: the harness shuts the manager down and waits for them.
    std::shared_future<RunResult> start(const CommandRequest& request, const DesktopAgent::CommandRunPlan& plan, EventLog& log,
                                 bool server = false, std::optional<BuiltinTask> builtin = std::nullopt,
                                 CommandHooks hooks = {},
                                 const DesktopCore::CancellationToken& token = DesktopCore::CancellationToken())
    {
        auto started = std::async(std::launch::async, [=, this, &log] {
                           return run(request, plan, log, server, builtin, hooks, token);
                       }).share();
        const std::lock_guard guard(logsLock_);
        started_.push_back(started);
        return started;
    }

    // A log that outlives the manager, which reports the end of servers still running at its own end.
    EventLog& log()
    {
        const std::lock_guard guard(logsLock_);
        return logs_.emplace_back();
    }

    // The id of the command whose first event the log holds.
    static std::string idOf(const EventLog& log)
    {
        const auto events = log.events();
        if (events.empty()) return {};
        if (const auto* state = std::get_if<CommandEvent::State>(&events.front().value)) return state->command.id;
        return {};
    }

private:
    std::mutex logsLock_;
    std::deque<EventLog> logs_;
    std::vector<std::shared_future<RunResult>> started_;

public:
    DesktopAgent::Testing::TemporaryFolder workspace;
    DesktopAgent::Testing::TemporaryFolder home;
    std::shared_ptr<DesktopCore::ManualClock> clock;
    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals;
    std::unique_ptr<CommandManager> manager;
};

} // namespace ToolsCommands::Testing

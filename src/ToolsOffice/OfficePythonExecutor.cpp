// How a prepared Office script run is carried out as an approved command.

#include "ToolsOffice/OfficePythonExecutor.h"

#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/OfficePython.h"

#include "DesktopAgent/Approvals/ProtectedPaths.h"
#include "DesktopAgent/Sandbox/CommandSandbox.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace ToolsOffice::OfficePython {

using DesktopAgent::CommandStatus;
using DesktopAgent::DesktopCommand;
using DesktopAgent::ToolError;
using DesktopAgent::ToolFailure;

namespace {

// Wall-clock time in whole milliseconds. The cast cuts the fraction off, so 12.3456 seconds gives
// 12345.
std::int64_t millis(const DesktopCore::Clock& clock)
{
    const auto seconds = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
    return static_cast<std::int64_t>(seconds * 1000);
}

// The limit counts graphemes while substr needs a byte offset, so the size of the dropped prefix
// serves as the cut. With 65,540 graphemes the first 4 are measured and skipped, and no multi-byte
// character is split.
std::string lastCharacters(const std::string& text)
{
    const std::size_t count = DesktopCore::graphemeCount(text);
    if (count <= keptOutputCharacters) return text;
    return text.substr(DesktopCore::prefixGraphemes(text, count - keptOutputCharacters).size());
}

} // namespace

ExecutionSetup ExecutionSetup::standard()
{
    ExecutionSetup setup;
    setup.home = DesktopAgent::ProtectedPaths::homeDirectory();
    // Without LANG the field stays empty, and runEnvironment then falls back to nl_NL.UTF-8.
    if (const char* lang = std::getenv("LANG")) setup.lang = lang;
    setup.clock = DesktopCore::SystemClock::shared();
    return setup;
}

std::expected<OfficePythonResult, ToolError> execute(const OfficePythonRun& run, DesktopAgent::ToolContext& context,
                                                     const DesktopCore::CancellationToken& token, const ExecutionSetup& setup)
{
    const auto& clock = setup.clock ? *setup.clock : *DesktopCore::SystemClock::shared();
    DesktopCommand card;
    card.id = DesktopAgent::newUUIDString();
    // The id is lowered before its first use, because the card and the approval wait must carry
    // the same spelling. The unsigned char parameter keeps negative char values away from tolower.
    std::transform(card.id.begin(), card.id.end(), card.id.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    card.chatId = context.scope().chatId;
    card.chatberichtId = context.chatberichtId();
    card.command = run.command;
    card.purpose = run.purpose;
    card.workspace = run.workspace;
    card.timeoutSeconds = run.timeoutSeconds;
    card.status = CommandStatus::approval;
    card.sandboxed = run.sandboxed;
    card.network = run.network;
    // Captures the card by reference, so each call sends the fields as they stand at that moment.
    // Set them before calling.
    const auto emit = [&] { context.emit(DesktopAgent::AgentEvent::command(DesktopAgent::CommandEvent::state(card))); };

    // An automatically approved run never shows the approval state: its first emitted card is
    // already running.
    if (run.autoApproval) {
        if (auto noted = context.noteSideEffect(token); !noted) return std::unexpected(noted.error());
        card.approval = DesktopCommand::Approval::sandboxAuto;
    } else {
        // Without an approval centre nobody can approve: the run counts as refused. The card is
        // shown once the wait is in place, so a quick answer is never lost.
        DesktopAgent::ApprovalCenter::Decision decision;
        if (context.approvals()) decision = context.approvals()->wait(card.id, token, emit);
        else emit();
        // A refusal is an ordinary result, not an error. No side effect has been noted and no
        // folder made, so nothing needs undoing.
        if (!decision.approved) {
            card.status = CommandStatus::denied;
            card.endedAt = millis(clock);
            emit();
            return OfficePythonResult{"denied", std::nullopt, ""};
        }
        if (auto noted = context.noteSideEffect(token); !noted) return std::unexpected(noted.error());
        card.approval = DesktopCommand::Approval::user;
    }
    // Taken after the decision, so time spent waiting for approval does not count as run time.
    card.startedAt = millis(clock);
    card.status = CommandStatus::running;
    emit();

    // From here on, every return has to remove the folder itself, since no destructor does it.
    auto folder = OfficeProcess::makeRunFolder();
    if (!folder) return std::unexpected(ToolError(ToolFailure{folder.error().message}));
    const std::string cache = *folder + "/velmora-matplotlib";
    std::error_code error;
    // create_directories also returns false when the folder already exists, so only false together
    // with an error code is a failure.
    if (!std::filesystem::create_directories(cache, error) && error) {
        OfficeProcess::removeRunFolder(*folder);
        return std::unexpected(ToolError(ToolFailure{error.message()}));
    }
    auto environment = run.environment;
    // The run's own values for the base names stand, such as MPLBACKEND. Other names, such as
    // HOME, PATH and TMPDIR, are overwritten with the values for this run folder.
    for (auto& [name, value] : runEnvironment(*folder, setup.home, setup.lang))
        if (!baseEnvironment().contains(name)) environment[name] = value;

    std::string executable;
    std::vector<std::string> arguments;
    if (!run.sandboxed) {
        executable = run.argv.empty() ? std::string() : run.argv.front();
        // The guard matters because begin() + 1 is invalid on an empty list. For interpreter,
        // "-s", script, the last two become the arguments.
        if (!run.argv.empty()) arguments.assign(run.argv.begin() + 1, run.argv.end());
    } else {
        const std::string workspace = OfficeProcess::canonicalPath(run.workspace);
        DesktopAgent::CommandSandbox::Options options;
        options.workspace = workspace;
        options.tempDir = OfficeProcess::canonicalPath(*folder);
        options.cacheDir = OfficeProcess::canonicalPath(cache);
        // Fixed for each sandboxed run; in this function run.network only reaches the card.
        options.network = false;
        options.localServer = false;
        options.office = false;
        options.argv = run.argv;
        options.execAllow = run.execAllow;
        options.readable = run.readable;
        // Read after the merge above, so this is the fixed system path from runEnvironment.
        options.searchPath = environment["PATH"];
        options.home = setup.home;
        options.launcher = DesktopAgent::CommandSandbox::installedLauncher();
        auto invocation = DesktopAgent::CommandSandbox::invocation(
            options, DesktopAgent::CommandSandbox::hiddenPaths(workspace, {}, setup.home));
        executable = invocation.program;
        arguments = std::move(invocation.arguments);
    }

    // Blocks until the child ends, times out or is cancelled. It starts in the workspace, against
    // which the script's relative path resolves.
    auto outcome = OfficeProcess::run(executable, arguments, environment, run.workspace, static_cast<double>(run.timeoutSeconds), token);
    if (!outcome) {
        OfficeProcess::removeRunFolder(*folder);
        return std::unexpected(ToolError(ToolFailure{outcome.error().message}));
    }
    // Tested before the outcome is read, because a child killed by cancelling has timedOut false
    // and would otherwise count as failed. A child that finished just before the cancel is also
    // reported as cancelled, without its output.
    if (token.isCancelled()) {
        card.status = CommandStatus::cancelled;
        card.endedAt = millis(clock);
        emit();
        OfficeProcess::removeRunFolder(*folder);
        return OfficePythonResult{"cancelled", std::nullopt, ""};
    }
    const auto& result = *outcome;
    const std::string output = lastCharacters(result.output);
    // The time-out comes first, since a killed child's status is a signal number. Otherwise 0
    // means completed and anything else, such as 1, failed.
    card.status = result.timedOut ? CommandStatus::timeout : result.status == 0 ? CommandStatus::completed : CommandStatus::failed;
    card.output = output;
    card.exitCode = result.status;
    card.endedAt = millis(clock);
    emit();
    OfficeProcess::removeRunFolder(*folder);
    // After a time-out the exit code is left empty here, although the card keeps the raw status.
    return OfficePythonResult{std::string(DesktopAgent::rawValue(card.status)),
                              result.timedOut ? std::nullopt : std::optional<std::int64_t>(result.status), output};
}

} // namespace ToolsOffice::OfficePython

// A local command the agent runs: its status, approval, output and events.

#pragma once

#include "DesktopAgent/Commands/CommandRuleOption.h"
#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopAgent {

// The life of a local command as a word.
enum class CommandStatus {
    approval,    // waiting for the user's decision
    queued,      // allowed, not started
    running,     // started; output may still arrive
    completed,   // exit status 0
    failed,      // non-zero exit status, or could not start
    denied,      // the user refused it
    cancelled,   // stopped on request
    timeout,     // its time limit ran out
    outputLimit, // "output_limit": its output exceeded the limit
    interrupted, // cut off before its end
};

std::string_view rawValue(CommandStatus status);
std::optional<CommandStatus> commandStatusFromRawValue(std::string_view text);
// Every status but approval, queued and running.
bool isFinal(CommandStatus status);

// The record through which a local action of the agent is shown, approved or refused, run and
// reported: a shell command, a development server, or a built-in action. It enforces no
// combination of its fields.
struct DesktopCommand {
    // How it came to be allowed to run.
    enum class Approval { user, rule, sandboxAuto, packageInstall, workspaceSafe, builtin };
    // Which built-in action it stands for.
    enum class Builtin { git, staticServer, browserView, fileMove, fileWrite };
    // Whether the card may offer to trust the whole project.
    enum class TrustOffer { available, adminDisabled, deviceDisabled };

    // One proposed move, with paths as the file tools name them.
    struct FileMove {
        std::string source;
        std::string target;

        DesktopCore::JSONValue toJSON() const;
        static std::expected<FileMove, CodingError> fromJSON(const DesktopCore::JSONValue& value);

        friend bool operator==(const FileMove&, const FileMove&) = default;
    };

    std::string id;
    std::string chatId;
    std::string chatberichtId;
    // As shown to the user; for a shell command the text that runs.
    std::string command;
    std::optional<std::string> purpose;
    // The approved folder it runs in.
    std::string workspace;
    std::int64_t timeoutSeconds = 0;
    CommandStatus status = CommandStatus::approval;
    std::string output;
    std::optional<std::int64_t> exitCode;
    std::optional<bool> sandboxed;
    std::optional<bool> network;
    std::optional<bool> offlineNetworkWarning;
    std::optional<Approval> approval;
    std::optional<std::vector<CommandRuleOption>> ruleOptions;
    std::optional<bool> offerSandboxAuto;
    std::optional<TrustOffer> trustOffer;
    std::optional<bool> server;
    std::optional<std::string> url;
    std::optional<Builtin> builtin;
    std::optional<std::vector<FileMove>> fileMoves;
    // Codes of "LOCAL_COMMANDS.NOTICE.<code>".
    std::optional<std::vector<std::string>> notices;
    std::optional<std::vector<std::string>> details;
    // Milliseconds since 1970-01-01 UTC.
    std::optional<std::int64_t> startedAt;
    std::optional<std::int64_t> endedAt;

    static std::string_view rawValue(Approval approval);
    static std::string_view rawValue(Builtin builtin);
    static std::string_view rawValue(TrustOffer offer);
    static std::optional<Approval> approvalFromRawValue(std::string_view text);
    static std::optional<Builtin> builtinFromRawValue(std::string_view text);
    static std::optional<TrustOffer> trustOfferFromRawValue(std::string_view text);

    // An object with the 25 keys named as the fields, absent optionals left out. Reading needs id,
    // chatId, chatberichtId, command, workspace, timeoutSeconds, status and output, fills no
    // default, and fails on a text that is no wire string of its enumeration.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<DesktopCommand, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const DesktopCommand&, const DesktopCommand&) = default;
};

inline std::string_view rawValue(DesktopCommand::Approval approval) { return DesktopCommand::rawValue(approval); }
inline std::string_view rawValue(DesktopCommand::Builtin builtin)
{
    return DesktopCommand::rawValue(builtin);
}
inline std::string_view rawValue(DesktopCommand::TrustOffer offer)
{
    return DesktopCommand::rawValue(offer);
}

// A change of a command, carried in the agent's event stream.
struct CommandEvent {
    // The complete current record: the receiver replaces its copy with the same id, or adds it.
    struct State {
        DesktopCommand command;
        friend bool operator==(const State&, const State&) = default;
    };
    // A piece of output for the command with that id; ignored by a receiver without it.
    struct Output {
        std::string id;
        std::string text;
        friend bool operator==(const Output&, const Output&) = default;
    };

    std::variant<State, Output> value;

    static CommandEvent state(DesktopCommand command) { return CommandEvent{State{std::move(command)}}; }
    static CommandEvent output(std::string id, std::string text) { return CommandEvent{Output{std::move(id), std::move(text)}}; }

    // The id of the command the event is about, whichever kind it is.
    const std::string& commandID() const
    {
        if (const auto* state = std::get_if<State>(&value)) return state->command.id;
        return std::get<Output>(value).id;
    }

    friend bool operator==(const CommandEvent&, const CommandEvent&) = default;
};

} // namespace DesktopAgent

// Hashes consistent with equality, over every field.
template <> struct std::hash<DesktopAgent::DesktopCommand::FileMove> {
    std::size_t operator()(const DesktopAgent::DesktopCommand::FileMove& move) const noexcept;
};
template <> struct std::hash<DesktopAgent::DesktopCommand> {
    std::size_t operator()(const DesktopAgent::DesktopCommand& command) const noexcept;
};
template <> struct std::hash<DesktopAgent::CommandEvent> {
    std::size_t operator()(const DesktopAgent::CommandEvent& event) const noexcept;
};

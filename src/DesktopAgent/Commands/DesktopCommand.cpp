// The wire strings of the local command's enumerations, the JSON form of a command and its file
// moves, and the hashes of commands and their events.

#include "DesktopAgent/Commands/DesktopCommand.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Maps commands to JSON and back and hashes them for use in unordered containers. Four tables pair
// each enumerator with its wire string, and both directions use the same table, so a text that is
// written can be read again. toJSON and fromJSON walk the same keys by hand, and fromJSON returns
// the first error it meets, so a half-read command never reaches the caller. A new field of the
// record has to be added to both of them and to the hash, while the defaulted equality picks it up
// by itself.
constexpr auto statusNames = enumNames(std::pair{CommandStatus::approval, std::string_view("approval")},
                                       std::pair{CommandStatus::queued, std::string_view("queued")},
                                       std::pair{CommandStatus::running, std::string_view("running")},
                                       std::pair{CommandStatus::completed, std::string_view("completed")},
                                       std::pair{CommandStatus::failed, std::string_view("failed")},
                                       std::pair{CommandStatus::denied, std::string_view("denied")},
                                       std::pair{CommandStatus::cancelled, std::string_view("cancelled")},
                                       std::pair{CommandStatus::timeout, std::string_view("timeout")},
                                       std::pair{CommandStatus::outputLimit, std::string_view("output_limit")},
                                       std::pair{CommandStatus::interrupted, std::string_view("interrupted")});

using Approval = DesktopCommand::Approval;
// The wire strings use underscores where the enumerators use camel case, as in sandboxAuto and
// "sandbox_auto". Renaming an enumerator leaves the JSON as it was, but changing a text here makes
// fromJSON refuse commands that were written with the old one.
constexpr auto approvalNames = enumNames(std::pair{Approval::user, std::string_view("user")},
                                         std::pair{Approval::rule, std::string_view("rule")},
                                         std::pair{Approval::sandboxAuto, std::string_view("sandbox_auto")},
                                         std::pair{Approval::packageInstall, std::string_view("package_install")},
                                         std::pair{Approval::workspaceSafe, std::string_view("workspace_safe")},
                                         std::pair{Approval::builtin, std::string_view("builtin")});

using Builtin = DesktopCommand::Builtin;
constexpr auto builtinNames = enumNames(std::pair{Builtin::git, std::string_view("git")},
                                        std::pair{Builtin::staticServer, std::string_view("static_server")},
                                        std::pair{Builtin::browserView, std::string_view("browser_view")},
                                        std::pair{Builtin::fileMove, std::string_view("file_move")},
                                        std::pair{Builtin::fileWrite, std::string_view("file_write")});

using TrustOffer = DesktopCommand::TrustOffer;
constexpr auto trustOfferNames = enumNames(std::pair{TrustOffer::available, std::string_view("available")},
                                           std::pair{TrustOffer::adminDisabled, std::string_view("admin_disabled")},
                                           std::pair{TrustOffer::deviceDisabled, std::string_view("device_disabled")});

// An empty vector gives an empty array, not a missing key. Whether the key is written at all is
// decided by the callers in toJSON, which test the optional first.
template <class T> JSONValue recordList(const std::vector<T>& records)
{
    JSONValue::Array elements;
    elements.reserve(records.size());
    for (const auto& record : records) elements.push_back(record.toJSON());
    return JSONValue(std::move(elements));
}

// The result has two layers: the outer one carries an error, the inner one says whether the key
// was there. A list that is present but malformed therefore fails the whole read and is not
// mistaken for an absent one. T stands only in the return type, so callers must name it, as in
// optionalRecordList<FileMove>.
template <class T>
std::expected<std::optional<std::vector<T>>, CodingError> optionalRecordList(const JSONValue::Object& object,
                                                                            std::string_view key)
{
    if (!Coding::present(object, key)) return std::optional<std::vector<T>>();
    auto records = Coding::requiredList<T>(object, key, T::fromJSON);
    if (!records) return std::unexpected(records.error());
    return std::optional<std::vector<T>>(std::move(*records));
}

// E is deduced from both the value and the table, so passing the table of another enumeration does
// not compile. An empty value adds no key, not even a null.
template <class E, std::size_t N>
void setOptionalEnum(JSONValue::Object& object, std::string key, const std::optional<E>& value,
                     const EnumNames<E, N>& names)
{
    if (value) object.insertOrAssign(std::move(key), names.name(*value));
}

} // namespace

std::string_view rawValue(CommandStatus status) { return statusNames.name(status); }
std::optional<CommandStatus> commandStatusFromRawValue(std::string_view text)
{
    return statusNames.parse(text);
}

// The three statuses that can still change are listed, not the final ones, so an enumerator added
// to CommandStatus counts as final until it is named here. For example, denied gives true although
// the command never ran, and queued gives false.
bool isFinal(CommandStatus status)
{
    return status != CommandStatus::approval && status != CommandStatus::queued && status != CommandStatus::running;
}

// This overload and the two below are the members to which the header's free rawValue functions
// forward, so a name is looked up in one place whichever form a caller uses.
std::string_view DesktopCommand::rawValue(Approval approval) { return approvalNames.name(approval); }
std::string_view DesktopCommand::rawValue(Builtin builtin)
{
    return builtinNames.name(builtin);
}
std::string_view DesktopCommand::rawValue(TrustOffer offer)
{
    return trustOfferNames.name(offer);
}

std::optional<DesktopCommand::Approval> DesktopCommand::approvalFromRawValue(std::string_view text)
{
    return approvalNames.parse(text);
}
std::optional<DesktopCommand::Builtin> DesktopCommand::builtinFromRawValue(std::string_view text)
{
    return builtinNames.parse(text);
}
std::optional<DesktopCommand::TrustOffer> DesktopCommand::trustOfferFromRawValue(std::string_view text)
{
    return trustOfferNames.parse(text);
}

JSONValue DesktopCommand::FileMove::toJSON() const { return JSONValue::object({{"source", source}, {"target", target}}); }

// Both paths are required, and the source is read first, so when both are missing the error is the
// one about the source.
std::expected<DesktopCommand::FileMove, CodingError> DesktopCommand::FileMove::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a file move"));
    FileMove move;
    move.source = TRY(Coding::requiredString(*object, "source"));
    move.target = TRY(Coding::requiredString(*object, "target"));
    return move;
}

JSONValue DesktopCommand::toJSON() const
{
    // These eight keys are written even when their value is empty or zero, because fromJSON
    // requires each of them. The call for status is qualified with the namespace because the
    // static members named rawValue hide the free function inside this class, and none of them
    // takes a CommandStatus.
    JSONValue::Object object{
        {"id", id},
        {"chatId", chatId},
        {"chatberichtId", chatberichtId},
        {"command", command},
        {"workspace", workspace},
        {"timeoutSeconds", timeoutSeconds},
        {"status", DesktopAgent::rawValue(status)},
        {"output", output},
    };
    Coding::setOptional(object, "purpose", purpose);
    Coding::setOptional(object, "exitCode", exitCode);
    Coding::setOptional(object, "sandboxed", sandboxed);
    Coding::setOptional(object, "network", network);
    Coding::setOptional(object, "offlineNetworkWarning", offlineNetworkWarning);
    setOptionalEnum(object, "approval", approval, approvalNames);
    // The two record lists go through recordList because their elements have a JSON form of their
    // own. A list that is set but empty is written as [], which keeps it distinct from one that
    // was never set.
    if (ruleOptions) object.insertOrAssign("ruleOptions", recordList(*ruleOptions));
    Coding::setOptional(object, "offerSandboxAuto", offerSandboxAuto);
    setOptionalEnum(object, "trustOffer", trustOffer, trustOfferNames);
    Coding::setOptional(object, "server", server);
    Coding::setOptional(object, "url", url);
    setOptionalEnum(object, "builtin", builtin, builtinNames);
    if (fileMoves) object.insertOrAssign("fileMoves", recordList(*fileMoves));
    Coding::setOptional(object, "notices", notices);
    Coding::setOptional(object, "details", details);
    Coding::setOptional(object, "startedAt", startedAt);
    Coding::setOptional(object, "endedAt", endedAt);
    return JSONValue(std::move(object));
}

// Reads the keys that toJSON writes, in the order of the struct's fields. Each TRY leaves the
// function on failure, so with several bad keys only the first in this order is reported. How the
// fields combine is not checked: a queued command with an endedAt reads without complaint.
std::expected<DesktopCommand, CodingError> DesktopCommand::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a command"));
    // The header's starting values, such as the approval status and a timeout of 0, do not survive
    // a successful read, since both keys are required. Only the optional fields can keep their
    // initial, empty state.
    DesktopCommand command;
    command.id = TRY(Coding::requiredString(*object, "id"));
    command.chatId = TRY(Coding::requiredString(*object, "chatId"));
    command.chatberichtId = TRY(Coding::requiredString(*object, "chatberichtId"));
    command.command = TRY(Coding::requiredString(*object, "command"));
    command.purpose = TRY(Coding::optionalString(*object, "purpose"));
    command.workspace = TRY(Coding::requiredString(*object, "workspace"));
    command.timeoutSeconds = TRY(Coding::requiredInteger(*object, "timeoutSeconds"));
    // The text is matched against the table used for writing, so "output_limit" becomes
    // CommandStatus::outputLimit, while the enumerator's own spelling "outputLimit" is not in the
    // table.
    command.status = TRY(Coding::requiredEnum(*object, "status", statusNames));
    command.output = TRY(Coding::requiredString(*object, "output"));
    command.exitCode = TRY(Coding::optionalInteger(*object, "exitCode"));
    command.sandboxed = TRY(Coding::optionalBool(*object, "sandboxed"));
    command.network = TRY(Coding::optionalBool(*object, "network"));
    command.offlineNetworkWarning = TRY(Coding::optionalBool(*object, "offlineNetworkWarning"));
    command.approval = TRY(Coding::optionalEnum(*object, "approval", approvalNames));
    command.ruleOptions = TRY(optionalRecordList<CommandRuleOption>(*object, "ruleOptions"));
    command.offerSandboxAuto = TRY(Coding::optionalBool(*object, "offerSandboxAuto"));
    command.trustOffer = TRY(Coding::optionalEnum(*object, "trustOffer", trustOfferNames));
    command.server = TRY(Coding::optionalBool(*object, "server"));
    command.url = TRY(Coding::optionalString(*object, "url"));
    command.builtin = TRY(Coding::optionalEnum(*object, "builtin", builtinNames));
    command.fileMoves = TRY(optionalRecordList<FileMove>(*object, "fileMoves"));
    command.notices = TRY(Coding::optionalStringList(*object, "notices"));
    command.details = TRY(Coding::optionalStringList(*object, "details"));
    command.startedAt = TRY(Coding::optionalInteger(*object, "startedAt"));
    command.endedAt = TRY(Coding::optionalInteger(*object, "endedAt"));
    return command;
}

} // namespace DesktopAgent

std::size_t
std::hash<DesktopAgent::DesktopCommand::FileMove>::operator()(const DesktopAgent::DesktopCommand::FileMove& move) const noexcept
{
    return DesktopAgent::Hashing::all(move.source, move.target);
}

// Every field that the defaulted equality compares takes part. Leaving one out would only cause
// more collisions, but adding something that equality ignores would give equal commands different
// hashes and break lookups in unordered containers.
std::size_t std::hash<DesktopAgent::DesktopCommand>::operator()(const DesktopAgent::DesktopCommand& c) const noexcept
{
    return DesktopAgent::Hashing::all(c.id, c.chatId, c.chatberichtId, c.command, c.purpose, c.workspace,
                                      c.timeoutSeconds, c.status, c.output, c.exitCode, c.sandboxed, c.network,
                                      c.offlineNetworkWarning, c.approval, c.ruleOptions, c.offerSandboxAuto,
                                      c.trustOffer, c.server, c.url, c.builtin, c.fileMoves, c.notices, c.details,
                                      c.startedAt, c.endedAt);
}

std::size_t std::hash<DesktopAgent::CommandEvent>::operator()(const DesktopAgent::CommandEvent& event) const noexcept
{
    // The case takes part, so that a state and an output about the same id differ.
    if (const auto* state = std::get_if<DesktopAgent::CommandEvent::State>(&event.value))
        return DesktopAgent::Hashing::all(std::size_t{0}, state->command);
    // With State ruled out above, Output is the one alternative left. If the variant gained a
    // third, this std::get would throw inside a noexcept function and end the program, so a new
    // kind of event needs its own branch and its own leading number.
    const auto& output = std::get<DesktopAgent::CommandEvent::Output>(event.value);
    return DesktopAgent::Hashing::all(std::size_t{1}, output.id, output.text);
}

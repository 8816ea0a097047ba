// How the command policy is read from the organisation's limits and the device's settings.

#include "DesktopAgent/Commands/CommandAdminPolicy.h"

#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// A switch of the record: only a real Boolean counts; a lookup in anything but an object finds nothing.
std::optional<bool> switchValue(const JSONValue& record, std::string_view key)
{
    if (!record.objectValue()) return std::nullopt;
    const auto* member = record[key];
    // The text "true" or the number 1 counts as absent, so the caller's default applies instead.
    if (!member || member->kind() != JSONValue::Kind::Bool) return std::nullopt;
    return member->boolValue();
}

} // namespace

// Automatic running cannot outlive a ban on commands: enabled false forces it off whatever is
// passed. Office Python only follows `enabled` when it is not given; an explicit true stands even
// with commands disabled.
CommandAdminPolicy::CommandAdminPolicy(bool enabled, bool autoRunAllowed, std::optional<bool> officePythonAllowed,
                                       bool offline)
    : enabled(enabled), autoRunAllowed(enabled && autoRunAllowed),
      officePythonAllowed(officePythonAllowed.value_or(enabled)), offline(offline)
{
}

CommandAdminPolicy CommandAdminPolicy::lockedDown()
{
    return CommandAdminPolicy(false, false, false);
}

// Missing switches permit: commands and automatic running default to true, and Office Python takes
// the value of `enabled`. A record with only "lokaleCommandosToegestaan" set to false therefore
// turns all three off; adding "lokaleOfficePythonToegestaan" set to true leaves just Office Python
// on.
CommandAdminPolicy CommandAdminPolicy::fromTenant(const std::optional<JSONValue>& record)
{
    if (!record) return CommandAdminPolicy();
    const bool enabled = switchValue(*record, "lokaleCommandosToegestaan").value_or(true);
    const bool autoRun = enabled && switchValue(*record, "lokaleCommandosAutomatischToegestaan").value_or(true);
    const auto officePython = switchValue(*record, "lokaleOfficePythonToegestaan");
    return CommandAdminPolicy(enabled, autoRun, officePython.value_or(enabled));
}

CommandAdminPolicy CommandAdminPolicy::fromTenant(const TenantLimits& limits,
                                                  const std::optional<CommandAdminPolicy>& lastSeen)
{
    switch (limits.state) {
    case TenantLimits::State::document:
        return fromTenant(std::optional<JSONValue>(limits.record));
    case TenantLimits::State::noDocument:
        // An absent document is a successful answer, so it gives the default policy and lastSeen
        // is not consulted.
        return fromTenant(std::optional<JSONValue>());
    case TenantLimits::State::readFailed:
        // A read failure must never lift a ban the tenant set: the last seen policy holds, else commands stay locked.
        break;
    }
    if (!lastSeen) return lockedDown();
    // Only the organisation's switches are remembered; the device and the run narrow them again.
    return CommandAdminPolicy(lastSeen->enabled, lastSeen->autoRunAllowed, lastSeen->officePythonAllowed);
}

// Works on a copy and only narrows: no branch turns on a switch that was off. "ask" keeps commands
// and Office Python as they are but ends automatic running; a value that is neither "ask" nor
// tenantManaged, a misspelling included, switches all three off.
CommandAdminPolicy CommandAdminPolicy::effective(std::string_view managed) const
{
    CommandAdminPolicy result = *this;
    result.managedCommands = std::string(managed);
    if (managed == tenantManaged) {
        // Combined again because the fields can be set without the constructor, as fromJSON does.
        result.autoRunAllowed = enabled && autoRunAllowed;
    } else if (managed == "ask") {
        result.autoRunAllowed = false;
    } else {
        result.enabled = false;
        result.autoRunAllowed = false;
        result.officePythonAllowed = false;
    }
    return result;
}

// The keys must stay the same as those fromJSON reads, which requires all five.
JSONValue CommandAdminPolicy::toJSON() const
{
    return JSONValue::object({{"enabled", enabled},
                              {"autoRunAllowed", autoRunAllowed},
                              {"officePythonAllowed", officePythonAllowed},
                              {"offline", offline},
                              {"managedCommands", managedCommands}});
}

std::expected<CommandAdminPolicy, CodingError> CommandAdminPolicy::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a command policy"));
    // Fields are taken over as stored, without the constructor's coupling, so a record with
    // enabled false and autoRunAllowed true keeps both values until effective is applied. A
    // missing or wrongly typed member fails the whole read rather than falling back to a default.
    CommandAdminPolicy policy;
    policy.enabled = TRY(Coding::requiredBool(*object, "enabled"));
    policy.autoRunAllowed = TRY(Coding::requiredBool(*object, "autoRunAllowed"));
    policy.officePythonAllowed = TRY(Coding::requiredBool(*object, "officePythonAllowed"));
    policy.offline = TRY(Coding::requiredBool(*object, "offline"));
    policy.managedCommands = TRY(Coding::requiredString(*object, "managedCommands"));
    return policy;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::CommandAdminPolicy>::operator()(const DesktopAgent::CommandAdminPolicy& policy) const noexcept
{
    // Covers the same five fields as toJSON, so policies that differ only in `offline` or
    // managedCommands also feed different values into the hash.
    return DesktopAgent::Hashing::all(policy.enabled, policy.autoRunAllowed, policy.officePythonAllowed, policy.offline,
                                      policy.managedCommands);
}

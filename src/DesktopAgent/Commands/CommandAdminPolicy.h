// What the organisation and the device allow the agent to do with local commands.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// What reading the organisation's limits record gave. A failed read is not the same as no record:
// an organisation without a record allows everything, but a network error must never lift a ban.
struct TenantLimits {
    enum class State { document, noDocument, readFailed };

    State state = State::noDocument;
    // The record's data when state is document.
    DesktopCore::JSONValue record;

    static TenantLimits document(DesktopCore::JSONValue data) { return {State::document, std::move(data)}; }
    static TenantLimits noDocument() { return {State::noDocument, {}}; }
    static TenantLimits readFailed() { return {State::readFailed, {}}; }
};

// What the organisation and the device allow the agent to do with local commands.
struct CommandAdminPolicy {
    static constexpr std::string_view tenantManaged = "tenant";

    bool enabled = true;
    // Only meaningful while enabled: the folder modes that run without asking.
    bool autoRunAllowed = true;
    bool officePythonAllowed = true;
    // Handed to a run in offline mode; such a run is never offered to trust the project.
    bool offline = false;
    // The device's managed value the policy was narrowed by: "tenant", "ask" or "disabled".
    std::string managedCommands{tenantManaged};

    CommandAdminPolicy() = default;
    // autoRunAllowed holds only while enabled; a missing officePythonAllowed follows enabled.
    CommandAdminPolicy(bool enabled, bool autoRunAllowed, std::optional<bool> officePythonAllowed = std::nullopt,
                       bool offline = false);

    // Everything off: what a run gets when the organisation's record could not be read and no
    // earlier policy of the account is known.
    static CommandAdminPolicy lockedDown();

    // The organisation's switches from its limits record; no record gives the defaults (all on).
    // A switch that is missing or not a Boolean takes its default.
    static CommandAdminPolicy fromTenant(const std::optional<DesktopCore::JSONValue>& record);
    // As above for a read that may have failed: a failed read gives the last policy seen for the
    // account when one is known, else the locked-down policy.
    static CommandAdminPolicy fromTenant(const TenantLimits& limits, const std::optional<CommandAdminPolicy>& lastSeen);

    // Narrowed by the device's managed value ("tenant", "ask", anything else disables), compared
    // exactly; offline stays and managedCommands becomes the value.
    CommandAdminPolicy effective(std::string_view managed) const;

    // {"enabled", "autoRunAllowed", "officePythonAllowed", "offline", "managedCommands"}, all required.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<CommandAdminPolicy, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const CommandAdminPolicy&, const CommandAdminPolicy&) = default;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::CommandAdminPolicy> {
    std::size_t operator()(const DesktopAgent::CommandAdminPolicy& policy) const noexcept;
};

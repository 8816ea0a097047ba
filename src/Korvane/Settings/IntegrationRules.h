// The stateless rules of connectors and tool servers.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The stateless rules of connectors and tool servers: who may use them, which ones an organisation
// offers and a user switched on, and how a tool-server entry is stored in the account.
namespace Korvane::Integrations {

using Map = DesktopCore::AnyValue::Map;

// "google_calendar", "google_drive", "google_mail": hidden without a Google Workspace domain.
const std::set<std::string, std::less<>>& googleWorkspaceConnectorTypes();

// A Bool stays itself, "toegestaan" is true and "niet-toegestaan" false; anything else (absent
// included) is the fallback.
bool permissionFlag(const DesktopCore::AnyValue* value, bool fallback);

// The types unchanged when the settings hold a "googleWorkspaceDomein" that is not blank after
// trimming spaces and tabs; otherwise without the Google Workspace types.
std::vector<std::string> availableConnectorTypes(const std::vector<std::string>& types, const Map* settings);

// Entries as the account stores them: disabled, local ("stdio") and entries without a usable
// "connectorId" (empty or holding "/") dropped, a repeated connector id dropped, and only the
// known keys kept.
std::vector<Map> normalizedServerEntries(const std::vector<Map>& entries);

// The person collection and the limits key of its default, by role; none for other roles.
struct PersonCollection {
    std::string collection;
    std::string defaultKey;
    friend bool operator==(const PersonCollection&, const PersonCollection&) = default;
};
std::optional<PersonCollection> personCollection(const std::vector<std::string>& roles);

// Tool-server access: never in the public tenant "default" or without a limits document; else the
// person record's "mcpToegang" over the limits default of the person's role.
bool toolServerAccess(std::string_view tenantKey, const Map* limits, const std::vector<std::string>& roles, const Map* person);

// "id" when it is a text, else "connectorId" when it is a text, else empty.
std::string connectorID(const Map& server);
// A server without "enabled" is enabled; only a Bool false switches it off.
bool isEnabled(const Map& server);
bool isLocal(const Map& server);

// The maps of a list value (other elements skipped); empty when absent or no list.
std::vector<Map> maps(const DesktopCore::AnyValue* value);
std::vector<std::string> texts(const DesktopCore::AnyValue* value);

// The tenant's "mcpServers" that are enabled, remote and carry a text "connectorId".
std::vector<Map> organisationServers(const Map& tenant);
// The account's types that the organisation offers, in the account's order, duplicates kept.
std::vector<std::string> activeConnectorTypes(const std::vector<std::string>& accountTypes, const std::vector<std::string>& offeredTypes);
// The first server of each key ("connectorId" text, else "id" text, else empty), in order.
std::vector<Map> uniqueServers(const std::vector<Map>& servers);
// The account's enabled remote servers, then the organisation's switched-on ones, each once.
std::vector<Map> activeToolServers(const std::vector<Map>& personalServers, const std::vector<Map>& organisationServers,
                                   const std::vector<std::string>& enabledOrganisationIDs);

// The account's list after storing `record`: entries with the replaced identity, the record's
// connector id, or (without a connector id of their own) the record's name in any case dropped;
// the normalised record appended. None when the record has no connector id or is refused by the
// normalisation.
std::optional<std::vector<Map>> withServerEntry(const std::vector<Map>& personalServers, const Map& record,
                                                const std::optional<std::string>& replacing);

} // namespace Korvane::Integrations

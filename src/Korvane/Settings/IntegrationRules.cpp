// The rules of connectors and tool servers: access, offers, switches and stored entries.

#include "Korvane/Settings/IntegrationRules.h"

#include "DesktopCore/NaturalText.h"

#include <algorithm>
#include <cctype>

namespace Korvane::Integrations {

using DesktopCore::AnyValue;

namespace {

// Decides which connector types and tool servers a person gets, reading maps whose values may be
// missing or of another kind. Text goes through textAt(), which turns both cases into null, so a
// malformed entry meets a default or is skipped. organisationServers() filters what a tenant
// offers, activeToolServers() merges that with the account's own list, and withServerEntry()
// builds the list to store through normalizedServerEntries(). Results are new values; the inputs
// stay as they were.
std::string_view trimmed(std::string_view text, std::string_view blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // For "  ab " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters remain.
    // The result views the caller's text and must not outlive it.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The pointer leads into the map, so it holds only while that entry exists. Null means absent or
// not a text, which callers can tell apart from an empty text.
const std::string* textAt(const Map& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string nameKey(const Map& map)
{
    const auto* name = textAt(map, "name");
    // Unicode's white space and case: "Ärzte" replaces a kept "ärzte".
    return name ? DesktopCore::foldedCase(DesktopCore::trimmedWhiteSpace(*name)) : std::string{};
}

} // namespace

const std::set<std::string, std::less<>>& googleWorkspaceConnectorTypes()
{
    static const std::set<std::string, std::less<>> types{"google_calendar", "google_drive", "google_mail"};
    return types;
}

bool permissionFlag(const AnyValue* value, bool fallback)
{
    if (!value) return fallback;
    if (const auto flag = value->boolValue()) return *flag;
    if (const auto* text = value->stringValue()) {
        if (*text == "toegestaan") return true;
        if (*text == "niet-toegestaan") return false;
    }
    // A text other than the two known words lands here too, so a misspelt permission gives the
    // fallback and not a refusal.
    return fallback;
}

std::vector<std::string> availableConnectorTypes(const std::vector<std::string>& types, const Map* settings)
{
    if (settings) {
        const auto* domain = textAt(*settings, "googleWorkspaceDomein");
        // A domain of blanks counts as none and falls through to the filter below.
        if (domain && !trimmed(*domain, " \t").empty()) return types;
    }
    std::vector<std::string> kept;
    for (const auto& type : types)
        if (!googleWorkspaceConnectorTypes().contains(type)) kept.push_back(type);
    return kept;
}

std::vector<Map> normalizedServerEntries(const std::vector<Map>& entries)
{
    std::set<std::string, std::less<>> taken;
    std::vector<Map> normalized;
    for (const auto& entry : entries) {
        if (!isEnabled(entry)) continue;
        const auto* transport = textAt(entry, "transport");
        // Matched exactly; an entry without a transport is not local and becomes "http" further
        // down.
        if (transport && *transport == "stdio") continue;
        const auto* connectorID = textAt(entry, "connectorId");
        if (!connectorID || connectorID->empty() || connectorID->find('/') != std::string::npos) continue;
        // The first entry of a connector id wins. This check follows the others, so a disabled
        // entry does not take the id from an enabled one later in the list.
        if (!taken.insert(*connectorID).second) continue;

        Map out;
        const auto* id = textAt(entry, "id");
        // Falling back to the connector id gives each stored entry a text "id", the key that
        // connectorID() looks at first.
        out["id"] = id ? *id : *connectorID;
        out["connectorId"] = *connectorID;
        const auto* name = textAt(entry, "name");
        out["name"] = name ? *name : std::string();
        out["transport"] = std::string(transport && *transport == "sse" ? "sse" : "http");
        out["enabled"] = true;
        const auto environments = entry.find("environments");
        // An entry that names its environments keeps that value unconverted; without one, all
        // three are switched on.
        out["environments"] = environments != entry.end()
                                  ? environments->second
                                  : AnyValue::map({{"school", true}, {"corporate", true}, {"public", true}});
        // Optional keys are copied when present and stay absent otherwise. A key outside this list
        // and the six above is lost on storing.
        for (const std::string_view key : {"description", "authType", "timeout", "maxRetries"}) {
            const auto found = entry.find(key);
            if (found != entry.end()) out[std::string(key)] = found->second;
        }
        normalized.push_back(std::move(out));
    }
    return normalized;
}

std::optional<PersonCollection> personCollection(const std::vector<std::string>& roles)
{
    // Staff roles are tested first, so a person with both "leerling" and "admin" is looked up
    // under "medewerkers".
    if (contains(roles, "medewerker") || contains(roles, "admin") || contains(roles, "badmin"))
        return PersonCollection{"medewerkers", "medewerkerMcpToegang"};
    if (contains(roles, "leerling")) return PersonCollection{"leerlingen", "leerlingMcpToegang"};
    return std::nullopt;
}

bool toolServerAccess(std::string_view tenantKey, const Map* limits, const std::vector<std::string>& roles, const Map* person)
{
    if (tenantKey == "default" || !limits) return false;
    const auto collection = personCollection(roles);
    if (!collection) return false;
    const auto found = limits->find(collection->defaultKey);
    // Just a Bool true opens the default; a text such as "toegestaan" counts in the person's
    // record but not here.
    const bool fallback = found != limits->end() && found->second.boolValue().value_or(false);
    if (!person) return fallback;
    const auto flag = person->find("mcpToegang");
    // With a default of true, a person's "niet-toegestaan" gives false, while a record without
    // "mcpToegang" gives true.
    return permissionFlag(flag == person->end() ? nullptr : &flag->second, fallback);
}

std::string connectorID(const Map& server)
{
    if (const auto* id = textAt(server, "id")) return *id;
    if (const auto* connector = textAt(server, "connectorId")) return *connector;
    return {};
}

bool isEnabled(const Map& server)
{
    const auto found = server.find("enabled");
    // An empty optional differs from one that holds false, so a value that is not a Bool leaves
    // the server enabled.
    return found == server.end() || found->second.boolValue() != std::optional<bool>(false);
}

bool isLocal(const Map& server)
{
    const auto* transport = textAt(server, "transport");
    return transport && *transport == "stdio";
}

std::vector<Map> maps(const AnyValue* value)
{
    std::vector<Map> result;
    if (const auto* list = value ? value->arrayValue() : nullptr)
        for (const auto& element : *list)
            if (const auto* map = element.mapValue()) result.push_back(*map);
    return result;
}

std::vector<std::string> texts(const AnyValue* value)
{
    std::vector<std::string> result;
    if (const auto* list = value ? value->arrayValue() : nullptr)
        for (const auto& element : *list)
            if (const auto* text = element.stringValue()) result.push_back(*text);
    return result;
}

std::vector<Map> organisationServers(const Map& tenant)
{
    const auto found = tenant.find("mcpServers");
    std::vector<Map> servers;
    // maps() returns copies, so moving a server out of them leaves the tenant untouched.
    for (auto& server : maps(found == tenant.end() ? nullptr : &found->second))
        if (isEnabled(server) && textAt(server, "connectorId") && !isLocal(server)) servers.push_back(std::move(server));
    return servers;
}

std::vector<std::string> activeConnectorTypes(const std::vector<std::string>& accountTypes, const std::vector<std::string>& offeredTypes)
{
    std::vector<std::string> active;
    for (const auto& type : accountTypes)
        if (contains(offeredTypes, type)) active.push_back(type);
    return active;
}

std::vector<Map> uniqueServers(const std::vector<Map>& servers)
{
    std::set<std::string, std::less<>> seen;
    std::vector<Map> unique;
    for (const auto& server : servers) {
        const auto* connectorID = textAt(server, "connectorId");
        const auto* id = textAt(server, "id");
        // The order is the reverse of connectorID(): here the connector id comes first, so two
        // entries with different ids for one connector count as the same. Servers with neither
        // text share the empty key, and one of them stays.
        const std::string key = connectorID ? *connectorID : id ? *id : std::string();
        if (seen.insert(key).second) unique.push_back(server);
    }
    return unique;
}

std::vector<Map> activeToolServers(const std::vector<Map>& personalServers, const std::vector<Map>& organisationServers,
                                   const std::vector<std::string>& enabledOrganisationIDs)
{
    std::vector<Map> active;
    for (const auto& server : personalServers)
        if (!isLocal(server) && isEnabled(server)) active.push_back(server);
    // The switch is matched on connectorID(), thus on "id" before "connectorId". Whether the
    // server is enabled and remote is not asked here; organisationServers() filters on that.
    for (const auto& server : organisationServers)
        if (contains(enabledOrganisationIDs, connectorID(server))) active.push_back(server);
    // Personal servers were added first, so when both lists hold connector "notes", the personal
    // entry is the one kept.
    return uniqueServers(active);
}

std::optional<std::vector<Map>> withServerEntry(const std::vector<Map>& personalServers, const Map& record,
                                                const std::optional<std::string>& replacing)
{
    const auto* connector = textAt(record, "connectorId");
    if (!connector || connector->empty()) return std::nullopt;
    const auto name = nameKey(record);
    std::vector<Map> kept;
    for (const auto& entry : personalServers) {
        // `replacing` is compared with connectorID(), so editing an entry drops its old form even
        // when its connector id has changed.
        if (replacing && connectorID(entry) == *replacing) continue;
        const auto* entryConnector = textAt(entry, "connectorId");
        if (entryConnector && *entryConnector == *connector) continue;
        // The name decides just for entries without a connector id; two servers with different
        // connectors may share a name.
        if (!entryConnector && nameKey(entry) == name) continue;
        kept.push_back(entry);
    }
    auto normalized = normalizedServerEntries({record});
    // A disabled or "stdio" record, or one with "/" in its connector id, is refused here. The
    // caller then gets none instead of a list from which the old entry has vanished.
    if (normalized.empty()) return std::nullopt;
    kept.push_back(std::move(normalized.front()));
    return kept;
}

} // namespace Korvane::Integrations

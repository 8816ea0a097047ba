// The connections' stateless rules as tables: access, offered connectors, entry normalisation and
// the replacement of an account's tool-server entries.

#include "Korvane/Records/DriveLinks.h"
#include "Korvane/Settings/IntegrationRules.h"

#include <gtest/gtest.h>

namespace Korvane::Integrations {
namespace {

using DesktopCore::AnyValue;

// Goes through AnyValue::map because nested values are AnyValue while the rules take and return
// plain Maps. The result of mapValue is dereferenced without a check, which holds since the value
// was built as a map in the same expression. The temporary lives until the return expression ends,
// so the copy is made in time.
Map mapOf(std::initializer_list<std::pair<std::string, AnyValue>> members)
{
    return *AnyValue::map(members).mapValue();
}

// Reduces entries to their connector ids in list order, so one comparison covers which entries
// survived, their order and any duplicates. An entry without the key shows as "?", which keeps it
// visible in a failure.
std::vector<std::string> connectorIDs(const std::vector<Map>& entries)
{
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.contains("connectorId") ? entry.at("connectorId").describe() : "?");
    return ids;
}

TEST(IntegrationRules, PermissionFlagReadsBoolsAndTheTwoDutchWordsOnly)
{
    const struct {
        const char* name;
        // An empty optional stands for a key that was never stored; the loop hands it to the rule
        // as a null pointer.
        std::optional<AnyValue> value;
        bool fallback;
        bool expected;
    } cases[] = {
        {"true stays", AnyValue(true), false, true},
        {"false stays", AnyValue(false), true, false},
        {"allowed word", AnyValue("toegestaan"), false, true},
        {"refused word", AnyValue("niet-toegestaan"), true, false},
        {"capitalised word is the default", AnyValue("Toegestaan"), false, false},
        {"capitalised word is the default (true)", AnyValue("Toegestaan"), true, true},
        {"number 1 is the default", AnyValue(1), false, false},
        {"absent is the default", std::nullopt, true, true},
    };
    // Each row pairs its value with a fallback that would expose a wrong reading: "true stays" has
    // the fallback false, so returning the fallback fails. The capitalised word runs with both
    // fallbacks, so neither a fixed true nor a fixed false can pass.
    for (const auto& c : cases)
        EXPECT_EQ(permissionFlag(c.value ? &*c.value : nullptr, c.fallback), c.expected) << c.name;
}

TEST(IntegrationRules, GoogleWorkspaceConnectorsNeedADomain)
{
    // The one connector that needs no domain stands between the two Google ones, so the full
    // result also shows that the offered order is kept.
    const std::vector<std::string> types{"google_drive", "outlook_email", "google_mail"};
    const std::vector<std::string> withoutGoogle{"outlook_email"};
    const struct {
        const char* name;
        // A missing settings document and a document without the domain key are separate inputs,
        // null pointer and map, and both must leave out the Google connectors. A domain counts
        // only when it is text with something left after trimming spaces and tabs; "\n" is left
        // over and therefore counts.
        std::optional<Map> settings;
        std::vector<std::string> expected;
    } cases[] = {
        {"no settings", std::nullopt, withoutGoogle},
        {"a domain", mapOf({{"googleWorkspaceDomein", "school.nl"}}), types},
        {"only spaces and tabs", mapOf({{"googleWorkspaceDomein", " \t "}}), withoutGoogle},
        {"a line break is not trimmed", mapOf({{"googleWorkspaceDomein", "\n"}}), types},
        {"not a text", mapOf({{"googleWorkspaceDomein", true}}), withoutGoogle},
        {"no domain key", mapOf({{"naam", "Demoschool"}}), withoutGoogle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(availableConnectorTypes(types, c.settings ? &*c.settings : nullptr), c.expected) << c.name;
    // The rule filters and does not deduplicate: of three offered types google_drive goes and both
    // copies of outlook_email stay.
    EXPECT_EQ(availableConnectorTypes({"outlook_email", "google_drive", "outlook_email"}, nullptr),
              (std::vector<std::string>{"outlook_email", "outlook_email"}));
}

TEST(IntegrationRules, NormalisationDropsWhatCannotBeStoredAndKeepsOnlyKnownKeys)
{
    // Only the boolean false and the exact lower-case "stdio" drop an entry; the text "no" and
    // "STDIO" pass. The connector id must be non-empty text without a slash.
    const struct {
        const char* name;
        Map entry;
        bool kept;
    } cases[] = {
        {"enabled false", mapOf({{"connectorId", "a"}, {"enabled", false}}), false},
        {"enabled as text passes", mapOf({{"connectorId", "a"}, {"enabled", "no"}}), true},
        {"stdio", mapOf({{"connectorId", "a"}, {"transport", "stdio"}}), false},
        {"STDIO passes", mapOf({{"connectorId", "a"}, {"transport", "STDIO"}}), true},
        {"slash in id", mapOf({{"connectorId", "a/b"}}), false},
        {"empty id", mapOf({{"connectorId", ""}}), false},
        {"numeric id", mapOf({{"connectorId", 7}}), false},
        {"no id", mapOf({{"name", "x"}}), false},
    };
    // Every entry is normalised in a list of its own, so the size is 1 or 0 and no other row can
    // hide a wrong drop.
    for (const auto& c : cases) EXPECT_EQ(normalizedServerEntries({c.entry}).size(), c.kept ? 1U : 0U) << c.name;

    // The first two entries share the connector id c1. The first one wins, which shows below in
    // c1's empty name: "second" is not merged into it.
    const auto entries = normalizedServerEntries({
        mapOf({{"connectorId", "c1"}, {"transport", "STDIO"}, {"headers", AnyValue::map({{"x", "y"}})}, {"timeout", 30}}),
        mapOf({{"connectorId", "c1"}, {"name", "second"}}),
        mapOf({{"connectorId", "c2"}, {"id", 5}, {"name", "Docs"}, {"transport", "sse"}, {"environments", "school"},
               {"authType", "bearer"}, {"description", AnyValue()}}),
    });
    // Stops the test on a wrong count, because the comparisons below index entries 0 and 1.
    ASSERT_EQ(connectorIDs(entries), (std::vector<std::string>{"c1", "c2"}));
    // For c1 the id is filled from the connector id, the unrecognised transport "STDIO" becomes
    // "http", and enabled and environments get their defaults. The headers are gone and the
    // timeout of 30 is carried over.
    EXPECT_EQ(entries[0], mapOf({{"id", "c1"},
                                 {"connectorId", "c1"},
                                 {"name", ""},
                                 {"transport", "http"},
                                 {"enabled", true},
                                 {"environments", AnyValue::map({{"school", true}, {"corporate", true}, {"public", true}})},
                                 {"timeout", 30}}));
    // For c2 the numeric id 5 gives way to the connector id, while "sse" is a known transport and
    // stays. The environments text is passed on as it came, not turned into a map, and a stored
    // null description remains as a key with a null value.
    EXPECT_EQ(entries[1], mapOf({{"id", "c2"},
                                 {"connectorId", "c2"},
                                 {"name", "Docs"},
                                 {"transport", "sse"},
                                 {"enabled", true},
                                 {"environments", "school"},
                                 {"authType", "bearer"},
                                 {"description", AnyValue()}}));
}

TEST(IntegrationRules, AccessIsThePersonsFlagOverTheRolesDefault)
{
    // The two defaults differ, so the result shows which key a role was matched to.
    const auto limits = mapOf({{"medewerkerMcpToegang", true}, {"leerlingMcpToegang", false}});
    const auto allowed = mapOf({{"mcpToegang", "toegestaan"}});
    // Refusal is stored as a boolean and permission as the word, so both stored forms pass through
    // the access rule.
    const auto refused = mapOf({{"mcpToegang", false}});
    const auto other = mapOf({{"mcpToegang", "ja"}});
    const std::vector<std::string> staff{"medewerker"}, admin{"badmin"}, pupil{"leerling"}, none{"super"};
    const struct {
        const char* name;
        // The tenant and the limits document are checked ahead of the person's flag: with the
        // tenant "default", or without limits, staff whose own record allows access still get
        // none.
        const char* tenant;
        const Map* limits;
        // A role that fits neither group gives no access, even when the person's record allows it;
        // the flag only overrides a default that a known role supplied.
        std::vector<std::string> roles;
        const Map* person;
        bool expected;
    } cases[] = {
        {"staff default", "demoschool", &limits, staff, nullptr, true},
        {"public tenant reads nothing", "default", &limits, staff, &allowed, false},
        {"no limits document", "demoschool", nullptr, staff, &allowed, false},
        {"pupil default", "demoschool", &limits, pupil, nullptr, false},
        {"pupil allowed by record", "demoschool", &limits, pupil, &allowed, true},
        {"staff refused by record", "demoschool", &limits, admin, &refused, false},
        {"unknown word keeps default", "demoschool", &limits, staff, &other, true},
        {"no known role", "demoschool", &limits, none, &allowed, false},
    };
    for (const auto& c : cases) EXPECT_EQ(toolServerAccess(c.tenant, c.limits, c.roles, c.person), c.expected) << c.name;
    // With both a pupil and an admin role the staff collection and its limit key win, although the
    // pupil role is listed first.
    EXPECT_EQ(personCollection({"leerling", "admin"}), (PersonCollection{"medewerkers", "medewerkerMcpToegang"}));
}

TEST(IntegrationRules, ActiveServersAreTheAccountsThenTheSwitchedOnOrganisationServersEachOnce)
{
    // Only org1 and org5 can survive: org2 is switched off, org3 uses stdio, org4 has no connector
    // id and the last member is no map. org5 carries the connector p1 on purpose, to collide with
    // a personal server below.
    const auto tenant = mapOf({{"mcpServers", AnyValue::array({
                                                  AnyValue::map({{"id", "org1"}, {"connectorId", "k1"}}),
                                                  AnyValue::map({{"id", "org2"}, {"connectorId", "k2"}, {"enabled", false}}),
                                                  AnyValue::map({{"id", "org3"}, {"connectorId", "k3"}, {"transport", "stdio"}}),
                                                  AnyValue::map({{"id", "org4"}}),
                                                  AnyValue::map({{"id", "org5"}, {"connectorId", "p1"}}),
                                                  "not a map",
                                              })}});
    const auto organisation = organisationServers(tenant);
    EXPECT_EQ(connectorIDs(organisation), (std::vector<std::string>{"k1", "p1"}));

    const std::vector<Map> personal{
        mapOf({{"id", "p1"}, {"connectorId", "p1"}}),
        mapOf({{"id", "p2"}, {"connectorId", "p2"}, {"enabled", false}}),
        mapOf({{"id", "p3"}, {"connectorId", "p3"}, {"transport", "stdio"}}),
    };
    // The switched-on list names entry ids, not connector ids: "org1" brings in k1. "org5" is on
    // as well, but its connector p1 is already there from the account, so it is not repeated.
    EXPECT_EQ(connectorIDs(activeToolServers(personal, organisation, {"org1", "org5"})), (std::vector<std::string>{"p1", "k1"}));
    EXPECT_EQ(connectorIDs(activeToolServers(personal, organisation, {})), (std::vector<std::string>{"p1"}));
    EXPECT_EQ(activeConnectorTypes({"outlook_email", "google_drive", "outlook_email"}, {"outlook_email"}),
              (std::vector<std::string>{"outlook_email", "outlook_email"}));
}

TEST(IntegrationRules, AStoredEntryReplacesItsOlderCopiesAndGoesLast)
{
    // Adding "new" removes two of these: " docs ", which has no connector id and matches by
    // trimmed, caseless name, and "same", whose connector id is already "new". "other" is also
    // called Docs but has its own connector id, so it stays.
    const std::vector<Map> personal{
        mapOf({{"id", "old"}, {"connectorId", "old"}, {"name", "Wiki"}}),
        mapOf({{"name", " docs "}}),
        mapOf({{"id", "other"}, {"connectorId", "other"}, {"name", "Docs"}}),
        mapOf({{"id", "same"}, {"connectorId", "new"}, {"name", "Elsewhere"}}),
        mapOf({{"id", "keep"}, {"connectorId", "keep"}}),
    };
    const auto record = mapOf({{"id", "new"}, {"connectorId", "new"}, {"name", "Docs"}, {"transport", "http"}});
    const struct {
        const char* name;
        Map record;
        // Names the entry being edited. With "old" that entry goes too, although neither its name
        // nor its connector id matches the record.
        std::optional<std::string> replacing;
        // No value means the record was refused and there is no new list to store, which differs
        // from an empty list.
        std::optional<std::vector<std::string>> expected;
    } cases[] = {
        {"adding: same connector and legacy name replaced", record, std::nullopt,
         std::vector<std::string>{"old", "other", "keep", "new"}},
        {"editing replaces by identity", record, "old", std::vector<std::string>{"other", "keep", "new"}},
        {"no connector id", mapOf({{"name", "Docs"}}), std::nullopt, std::nullopt},
        {"refused by normalisation", mapOf({{"connectorId", "a/b"}}), std::nullopt, std::nullopt},
        {"disabled record refused", mapOf({{"connectorId", "x"}, {"enabled", false}}), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = withServerEntry(personal, c.record, c.replacing);
        // Both optionals must agree before the comparison below dereferences them.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(connectorIDs(*result), *c.expected) << c.name;
        }
    }

    // Names meet as Unicode text: no-break spaces trimmed, letters compared without their case.
    const std::vector<Map> legacy{mapOf({{"name", "\u00a0\u00e4rzte\u00a0"}}), mapOf({{"id", "keep"}, {"connectorId", "keep"}})};
    // The legacy entry has no connector id, so only the name can match: its no-break spaces are
    // trimmed and the lower-case umlaut meets the capital one.
    const auto replaced = withServerEntry(legacy, mapOf({{"id", "a"}, {"connectorId", "a"}, {"name", "\u00c4rzte"}}), std::nullopt);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(connectorIDs(*replaced), (std::vector<std::string>{"keep", "a"}));
}

} // namespace
} // namespace Korvane::Integrations

TEST(DriveLinks, TitleFolderAndSymbolFollowTheStoredFields)
{
    using DesktopCore::AnyValue;
    const struct {
        const char* name;
        AnyValue::Map data;
        std::string title;
        // No folder and an empty folder are different results: a stored path that is text wins
        // over the name even when it is "", while the number 4 is passed over and the name "Klas
        // 3" is used.
        std::optional<std::string> folder;
        std::string_view symbol;
    } cases[] = {
        {"nothing stored", {}, "SETTINGS.EXTERNAL_DRIVE.TITLE", std::nullopt, "externaldrive.connected.to.line.below"},
        {"a OneDrive link", {{"type", "onedrive"}}, "SETTINGS.EXTERNAL_DRIVE.TYPES.ONEDRIVE", std::nullopt, "cloud"},
        {"a shared drive", {{"type", "gedeelde_drive"}}, "SETTINGS.EXTERNAL_DRIVE.TYPES.SHARED_DRIVE", std::nullopt, "person.2"},
        {"letter case makes another kind", {{"type", "SharePoint"}}, "SETTINGS.EXTERNAL_DRIVE.TITLE", std::nullopt,
         "externaldrive.connected.to.line.below"},
        {"the path before the name", {{"type", "sharepoint"}, {"doelFolderPad", "/a/b"}, {"doelFolderNaam", "b"}},
         "SETTINGS.EXTERNAL_DRIVE.TYPES.SHAREPOINT", "/a/b", "building.2"},
        {"an empty path stays empty", {{"doelFolderPad", ""}, {"doelFolderNaam", "b"}}, "SETTINGS.EXTERNAL_DRIVE.TITLE", "", "externaldrive.connected.to.line.below"},
        {"a path that is no text", {{"type", "google_drive"}, {"doelFolderPad", 4}, {"doelFolderNaam", "Klas 3"}},
         "SETTINGS.EXTERNAL_DRIVE.TYPES.GOOGLE_DRIVE", "Klas 3", "externaldrive.connected.to.line.below"},
    };
    // Title and symbol are separate choices from the same stored type: google_drive has its own
    // title but shares its symbol with an unknown type, so each is compared by itself.
    for (const auto& c : cases) {
        EXPECT_EQ(Korvane::driveTypeTitleKey(c.data), c.title) << c.name;
        EXPECT_EQ(Korvane::driveLinkTargetFolder(c.data), c.folder) << c.name;
        EXPECT_EQ(Korvane::driveTypeSymbol(c.data), c.symbol) << c.name;
    }
}

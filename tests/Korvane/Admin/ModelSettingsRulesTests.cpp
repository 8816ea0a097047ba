// The model-settings and prompt rules over stored maps, as tables.

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/AiSettings/ToolServers.h"
#include "Korvane/Admin/AiSettings/ToolSettings.h"
#include "Korvane/Admin/Onboarding/OnboardingPopups.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Settings/IntegrationRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using DesktopCore::AnyValue;
using M = SettingsMap;
using A = AnyValue::Array;

// Turns plain texts into a list value as the store holds it. The argument is taken by value so its
// strings can be moved into the array.
AnyValue texts(std::vector<std::string> values)
{
    A array;
    for (auto& value : values) array.emplace_back(std::move(value));
    return AnyValue(std::move(array));
}
// One entry of a providerSelections list, with only a provider and a tier. Tests that need further
// keys write the map out.
AnyValue selection(std::string provider, std::string quality)
{
    return AnyValue(M{{"provider", AnyValue(std::move(provider))}, {"quality", AnyValue(std::move(quality))}});
}
// Reduces selections to their provider names to check the order at a glance. It expects a text
// under "provider" in each entry, which holds for the normalised list but not for raw stored data.
std::vector<std::string> providersOf(const std::vector<M>& selections)
{
    std::vector<std::string> providers;
    for (const auto& entry : selections) providers.push_back(*entry.at("provider").stringValue());
    return providers;
}

TEST(ModelSettingsRules, ProviderOrderKeepsTheStoredOrderFirstAndEachProviderOnce)
{
    struct Case { const char* name; M settings; std::vector<std::string> expected; };
    // Names are read one by one: mistral and blackForestLabs both count as european, repeats and
    // unknown names fall away, and missing providers follow in default order. So foo, anthropic,
    // blackForestLabs gives anthropic, european, then openai and google. One entry that is no text
    // discards the whole list, and the default order applies.
    const std::vector<Case> cases{
        {"absent", {}, {"openai", "anthropic", "google", "european"}},
        {"repeats and mistral", {{"providerOrder", texts({"google", "mistral", "google"})}}, {"google", "european", "openai", "anthropic"}},
        {"unknown dropped", {{"providerOrder", texts({"foo", "anthropic", "blackForestLabs"})}}, {"anthropic", "european", "openai", "google"}},
        {"not all texts", {{"providerOrder", AnyValue(A{AnyValue("google"), AnyValue(3)})}}, {"openai", "anthropic", "google", "european"}},
        {"not a list", {{"providerOrder", AnyValue("google")}}, {"openai", "anthropic", "google", "european"}},
    };
    for (const auto& test : cases) EXPECT_EQ(providerOrder(test.settings), test.expected) << test.name;
}

TEST(ModelSettingsRules, ProviderSelectionsTakeTheLastEntryPerProviderAndAKnownTier)
{
    // Holds two entries that mean european, first under the old name mistral and then under its
    // own, and one google entry with a tier that does not exist.
    const M settings{{"providerOrder", texts({"google", "mistral", "google"})},
                     {"providerSelections", AnyValue(A{selection("mistral", "costEffective"), selection("european", "combined"),
                                                       selection("google", "bogus"),
                                                       AnyValue(M{{"provider", AnyValue("anthropic")}, {"quality", AnyValue("disabled")},
                                                                  {"includeTopModel", AnyValue(true)}})})}};
    const auto selections = providerSelections(settings);
    // The sequence comes from providerOrder, not from the order of the selections. Openai has no
    // entry and still gets a place, so callers can count on four selections.
    ASSERT_EQ(providersOf(selections), (std::vector<std::string>{"google", "european", "openai", "anthropic"}));
    EXPECT_EQ(*selections[0].at("quality").stringValue(), "highQuality"); // an unknown tier
    EXPECT_EQ(*selections[1].at("quality").stringValue(), "combined");    // the later of the two European entries
    EXPECT_EQ(*selections[2].at("quality").stringValue(), "highQuality"); // none stored
    EXPECT_EQ(selections[3].at("includeTopModel").boolValue(), true);     // other keys kept

    // A list holding anything but maps counts as none.
    const auto mixed = providerSelections({{"providerSelections", AnyValue(A{selection("openai", "disabled"), AnyValue("x")})}});
    // The openai entry is itself fine and says disabled, yet the text beside it makes the whole
    // list count as absent. Openai therefore gets the default tier.
    EXPECT_EQ(*mixed[0].at("quality").stringValue(), "highQuality");
}

TEST(ModelSettingsRules, TierEditsNormaliseAndClearTheTopModelOutsideCombined)
{
    // Starts with the top model switched on under combined, the one tier where that flag has a
    // meaning, plus an entry for a provider that does not exist.
    const M stored{{"providerSelections", AnyValue(A{AnyValue(M{{"provider", AnyValue("openai")}, {"quality", AnyValue("combined")},
                                                                 {"includeTopModel", AnyValue(true)}}),
                                                      selection("foo", "highQuality")})},
                   {"provider", AnyValue("mistral")}};
    struct Case { const char* tier; bool topModel; };
    // With costEffective the stored flag must turn false, while choosing combined again keeps it
    // true. Otherwise a hidden flag would come back into force at a later change of tier.
    for (const auto& test : {Case{"costEffective", false}, Case{"combined", true}}) {
        const auto edited = withProviderChoice(stored, "openai", "quality", AnyValue(test.tier));
        const auto selections = providerSelections(edited);
        EXPECT_EQ(*selections[0].at("quality").stringValue(), test.tier);
        EXPECT_EQ(selections[0].at("includeTopModel").boolValue(), test.topModel) << test.tier;
        // The unknown provider's entry is replaced by the four normalised ones; other keys stay.
        EXPECT_EQ(edited.at("providerSelections").arrayValue()->size(), 4U);
        // The background provider is a separate key of the same map and keeps its old name; an
        // edit of a tier does not convert it.
        EXPECT_EQ(*edited.at("provider").stringValue(), "mistral");
        // The stored map held an entry for foo, which the check refuses. After the edit the result
        // can be saved, because normalising removed that entry.
        EXPECT_TRUE(modelSettingsValid(edited));
    }
    // Another provider's selection is left alone.
    const M other{{"provider", AnyValue("google")}, {"quality", AnyValue("combined")}};
    // This function works on a single selection and compares its provider first, so it can be
    // applied to a whole list and change just the matching entry.
    EXPECT_EQ(settingSelectionValue(other, "openai", "quality", AnyValue("disabled")), other);
}

TEST(ModelSettingsRules, MoveSwapsWithTheNeighbourAndStopsAtEitherEnd)
{
    struct Case { const char* provider; int step; std::vector<std::string> expected; };
    // The moves start from the default order. Anthropic goes from place 1 to 0 and pushes openai
    // down; google goes from 2 to 3 and pushes european up. A step past either end, or a provider
    // that is not in the list, leaves the order as it was.
    const std::vector<Case> cases{
        {"anthropic", -1, {"anthropic", "openai", "google", "european"}},
        {"openai", -1, {"openai", "anthropic", "google", "european"}},
        {"european", +1, {"openai", "anthropic", "google", "european"}},
        {"google", +1, {"openai", "anthropic", "european", "google"}},
        {"foo", +1, {"openai", "anthropic", "google", "european"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(providerOrder(movingProvider({}, test.provider, test.step)), test.expected) << test.provider;
    // Comparing orders would not show this, since a missing list reads as the default one. A move
    // without effect must not write the default into the map, or the sheet would differ from the
    // stored record for no reason.
    EXPECT_FALSE(movingProvider({}, "openai", -1).contains("providerOrder")); // unchanged at the top
}

TEST(ModelSettingsRules, ValidityChecksBackgroundProviderAndBothAudiences)
{
    struct Case { const char* name; M settings; bool valid; };
    // Text that names an unknown provider or tier is refused, and the pupils' part is held to the
    // same rule as the main one. A background provider that is no text is passed over, and so is
    // the order, whose unknown names fall away on reading. Null for students means switched off
    // and is valid.
    const std::vector<Case> cases{
        {"empty", {}, true},
        {"mistral background", {{"provider", AnyValue("mistral")}}, true},
        {"unknown background", {{"provider", AnyValue("foo")}}, false},
        {"non-text background ignored", {{"provider", AnyValue(3)}}, true},
        {"known selections", {{"providerSelections", AnyValue(A{selection("blackForestLabs", "disabled")})}}, true},
        {"unknown provider", {{"providerSelections", AnyValue(A{selection("foo", "disabled")})}}, false},
        {"missing provider", {{"providerSelections", AnyValue(A{AnyValue(M{{"quality", AnyValue("disabled")}})})}}, false},
        {"unknown tier", {{"providerSelections", AnyValue(A{selection("openai", "best")})}}, false},
        {"pupils' unknown tier", {{"students", AnyValue(M{{"providerSelections", AnyValue(A{selection("openai", "best")})}})}}, false},
        {"pupils switched off", {{"students", AnyValue(nullptr)}}, true},
        {"order plays no part", {{"providerOrder", texts({"foo"})}}, true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(modelSettingsValid(test.settings), test.valid) << test.name;
}

TEST(ModelSettingsRules, WorkingCopyReadsTheBackgroundProvider)
{
    // Separates what the screen shows from what the map keeps. A null pointer in kept means that
    // the key must be absent.
    struct Case { const char* name; M record; const char* shown; const AnyValue* kept; };
    // These two are named variables because the table stores their addresses; they have to outlive
    // it.
    const AnyValue mistral("mistral");
    const AnyValue openai("openai");
    const std::vector<Case> cases{
        {"absent", {}, "openai", nullptr},
        {"mistral kept", {{"aiModelConfig", AnyValue(M{{"provider", mistral}})}}, "european", &mistral},
        {"unknown replaced", {{"aiModelConfig", AnyValue(M{{"provider", AnyValue("foo")}})}}, "openai", &openai},
        {"not a map", {{"aiModelConfig", AnyValue("x")}}, "openai", nullptr},
    };
    for (const auto& test : cases) {
        const auto working = workingModelSettings(test.record);
        // A stored mistral is shown as european but stays mistral in the map. Only an unknown name
        // such as foo is replaced, here by openai.
        EXPECT_EQ(backgroundProvider(working), test.shown) << test.name;
        // With nothing stored the map stays without the key, although openai is shown. Loading
        // alone does not put a default into the record.
        if (test.kept) EXPECT_EQ(working.at("provider"), *test.kept) << test.name;
        else EXPECT_FALSE(working.contains("provider")) << test.name;
    }
}

TEST(PromptRules, KeysPerLevelAndTheByteLimit)
{
    using Prompts = std::map<std::string, std::string, std::less<>>;
    // Exactly as long as allowed. Adding one letter in the table gives the first length that is
    // refused.
    const std::string full(maximumPromptBytes, 'a');
    // "é" is two bytes: 50,001 of them pass the unit count but not the byte limit.
    std::string wide;
    // Makes 100,002 bytes from 50,001 characters. A check that counted characters would let this
    // through.
    for (int i = 0; i < 50'001; ++i) wide += "\xC3\xA9";
    struct Case { const char* name; const char* scope; Prompts prompts; bool valid; };
    // An empty set of prompts is refused because there is nothing to save, but an empty text under
    // a known key is valid, as that is how a prompt is cleared. The staff key is accepted for the
    // organisation and a school and refused for a group.
    const std::vector<Case> cases{
        {"empty", "tenant", {}, false},
        {"both keys at the organisation", "tenant", {{"leerlingSysteemprompt", "a"}, {"medewerkerSysteemprompt", "b"}}, true},
        {"staff key in a school", "school", {{"medewerkerSysteemprompt", ""}}, true},
        {"staff key in a group", "groep", {{"medewerkerSysteemprompt", "b"}}, false},
        {"pupil key in a group", "groep", {{"leerlingSysteemprompt", "b"}}, true},
        {"unknown key", "tenant", {{"systeemprompt", "b"}}, false},
        {"at the limit", "tenant", {{"leerlingSysteemprompt", full}}, true},
        {"one byte over", "tenant", {{"leerlingSysteemprompt", full + "a"}}, false},
        {"two-byte characters over", "tenant", {{"leerlingSysteemprompt", wide}}, false},
    };
    for (const auto& test : cases) EXPECT_EQ(promptsValid(test.scope, test.prompts), test.valid) << test.name;
}

TEST(ToolServerRules, DecodeKeepsTheNormalFormAndRefusesBadIdentifiers)
{
    const auto minimal = decodeMcpServers({{"connectorId", AnyValue("docs")}});
    ASSERT_TRUE(minimal);
    // A connector id alone is enough. The id is taken from it, the name becomes empty, the
    // transport http, and the server is enabled in the three environments.
    EXPECT_EQ(*minimal, (M{{"id", AnyValue("docs")}, {"connectorId", AnyValue("docs")}, {"name", AnyValue("")},
                           {"transport", AnyValue("http")}, {"enabled", AnyValue(true)},
                           {"environments", AnyValue(M{{"school", AnyValue(true)}, {"corporate", AnyValue(true)}, {"public", AnyValue(true)}})}}));
    // An id of its own wins over the connector id. Keys the form does not know, like timeout,
    // travel along, while the address and the secret are dropped.
    const auto full = decodeMcpServers({{"connectorId", AnyValue("docs")}, {"id", AnyValue("s1")}, {"transport", AnyValue("sse")},
                                       {"enabled", AnyValue(false)}, {"baseUrl", AnyValue("https://x.test")}, {"secret", AnyValue("s3cret")},
                                       {"authType", AnyValue("bearer")}, {"timeout", AnyValue(30)}});
    ASSERT_TRUE(full);
    EXPECT_EQ(*full->at("id").stringValue(), "s1");
    EXPECT_EQ(*full->at("transport").stringValue(), "sse");
    EXPECT_EQ(full->at("enabled").boolValue(), false);
    EXPECT_EQ(full->at("timeout").intValue(), 30);
    EXPECT_FALSE(full->contains("baseUrl"));
    EXPECT_FALSE(full->contains("secret")) << "credentials live with the backend's registration";
    // Transport names are matched by exact case, so SSE is not recognised and falls back to http
    // instead of being refused.
    EXPECT_EQ(*decodeMcpServers({{"connectorId", AnyValue("d")}, {"transport", AnyValue("SSE")}})->at("transport").stringValue(), "http");

    struct Case { const char* name; M entry; };
    // Unlike an unrecognised transport, stdio is refused outright, and so is a connector id that
    // is missing, empty, no text, or contains a slash.
    const std::vector<Case> refused{
        {"no id", {}},
        {"empty id", {{"connectorId", AnyValue("")}}},
        {"slash", {{"connectorId", AnyValue("../other")}}},
        {"number", {{"connectorId", AnyValue(3)}}},
        {"local", {{"connectorId", AnyValue("docs")}, {"transport", AnyValue("stdio")}}},
    };
    for (const auto& test : refused) EXPECT_FALSE(decodeMcpServers(test.entry)) << test.name;
}

TEST(ToolServerRules, ARegistrationNeedsAPlainIdAnHttpsAddressANameAndItsSecret)
{
    // Passes every check, with a port, a path and a query in the address to show that these are
    // allowed. Each case changes this copy in one respect.
    const ToolServerRegistration good{"docs-server", "Documenten", "https://tools.example.test:8443/mcp?x=1", "bearer", "s3cret", "", {}};
    EXPECT_TRUE(toolServerRegistrationValid(good));
    struct Case { const char* name; std::function<void(ToolServerRegistration&)> change; bool valid; };
    // The id is checked here only for being present and free of slashes; its length and other
    // signs are the backend's concern. The name is limited to 200 characters and must hold more
    // than spaces. The secret is required by the type: bearer fails without one, none does not
    // need it.
    const std::vector<Case> cases{
        {"id with slash", [](auto& r) { r.connectorID = "a/b"; }, false},
        {"empty id", [](auto& r) { r.connectorID.clear(); }, false},
        {"id with dot and colon, left to the backend", [](auto& r) { r.connectorID = "a.b:c"; }, true},
        {"id of 129", [](auto& r) { r.connectorID = std::string(129, 'a'); }, true},
        {"http", [](auto& r) { r.baseURL = "http://tools.example.test"; }, false},
        {"capital scheme", [](auto& r) { r.baseURL = "HTTPS://tools.example.test"; }, true},
        {"user and password", [](auto& r) { r.baseURL = "https://me:pw@tools.example.test"; }, false},
        {"fragment", [](auto& r) { r.baseURL = "https://tools.example.test/#top"; }, false},
        {"no host", [](auto& r) { r.baseURL = "https:///path"; }, false},
        {"name of 200", [](auto& r) { r.name = std::string(200, 'n'); }, true},
        {"name of 201", [](auto& r) { r.name = std::string(201, 'n'); }, false},
        {"name of spaces", [](auto& r) { r.name = "   "; }, false},
        {"bearer without secret", [](auto& r) { r.secret.clear(); }, false},
        {"none without secret", [](auto& r) { r.authType = "none"; r.secret.clear(); }, true},
        {"unknown type", [](auto& r) { r.authType = "basic"; }, false},
    };
    for (const auto& test : cases) {
        // A new copy per case keeps the changes apart.
        auto changed = good;
        test.change(changed);
        EXPECT_EQ(toolServerRegistrationValid(changed), test.valid) << test.name;
    }
}

// A small catalogue: two providers, a tool that competes with a universal one, a tool listed among
// its own competitors.
constexpr std::string_view smallCatalog = R"({
  "presets": [{"id": "p1", "name": "Plain"}, {"id": "p2", "name": "Token", "serverTemplate": {"url": "https://x.test", "authType": "bearer"}},
              {"id": "p3", "name": "Half", "serverTemplate": {"url": null}}, {"id": "p4", "name": "Null", "serverTemplate": null}],
  "providers": ["OpenAI", "Google"],
  "nativeTools": {"OpenAI": ["web", "code"], "Google": ["gsearch"]},
  "universalTools": ["search", "selfish"],
  "defaults": {"OpenAI": {"web": "auto", "search": "disabled"}},
  "competing": {"web": "search", "selfish": "selfish"},
  "competingUniversal": {"search": ["web", "gsearch"]},
  "connectors": [{"type": "google_drive", "displayName": "Drive", "description": "d"}],
  "suites": [{"id": "g", "name": "G", "connectorTypes": ["google_drive"]}],
  "microsoftWriteActions": [],
  "microsoftActionConnectors": {}
})";

// Decodes the small catalogue for the tests below. On a failure it reports the decoder's error and
// returns an empty catalogue, so the calling test goes on and fails on its own checks.
NativeAdminToolsCatalog catalog()
{
    auto decoded = decodeToolsCatalog(smallCatalog);
    EXPECT_TRUE(decoded) << decoded.error();
    return decoded ? *decoded : NativeAdminToolsCatalog{};
}

TEST(ToolSettingsRules, TheCatalogueDecodesWholeOrNotAtAll)
{
    const auto good = catalog();
    using Template = NativeAdminToolsCatalog::Preset::Template;
    // Two kinds of absence are told apart. For p1 and p4 there is no template at all, whether the
    // key is missing or null; p3 has a template whose two fields are absent.
    const std::vector<std::pair<std::string, std::optional<Template>>> presets{
        {"p1", std::nullopt},
        {"p2", Template{"https://x.test", "bearer"}},
        {"p3", Template{std::nullopt, std::nullopt}},
        {"p4", std::nullopt},
    };
    // Fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(good.presets.size(), presets.size());
    for (std::size_t at = 0; at < presets.size(); ++at) {
        const auto& [id, serverTemplate] = presets[at];
        const auto& preset = good.presets[at];
        EXPECT_EQ(preset.id, id);
        // Fatal as well: past this line the expected template decides whether the decoded one is
        // dereferenced.
        ASSERT_EQ(preset.serverTemplate.has_value(), serverTemplate.has_value()) << id << ": a missing or null template is absent";
        if (!serverTemplate) continue;
        EXPECT_EQ(preset.serverTemplate->url, serverTemplate->url) << id << ": a missing or null url is absent";
        EXPECT_EQ(preset.serverTemplate->authType, serverTemplate->authType) << id;
    }
    EXPECT_TRUE(good.assistantWorkflowOnlyTools.empty()) << "the optional list may be absent";
    struct Case { const char* name; std::string from; std::string to; };
    // Each case replaces one piece of the valid text. A required part that is missing, null or of
    // the wrong type refuses the complete catalogue, even deep inside a list, so the program never
    // works with half of one.
    const std::vector<Case> broken{
        {"suites null", R"("suites": [{"id": "g", "name": "G", "connectorTypes": ["google_drive"]}])", R"("suites": null)"},
        {"no providers", R"("providers": ["OpenAI", "Google"],)", ""},
        {"connector without description", R"(, "description": "d")", ""},
        {"a tool name of another type", R"(["gsearch"])", "[1]"},
        {"not JSON", "{", "["},
    };
    for (const auto& test : broken) {
        std::string text(smallCatalog);
        const auto at = text.find(test.from);
        // Guards the table itself. If the catalogue text above is reworded, the piece to replace
        // is no longer found, and this names the case instead of letting replace() throw.
        ASSERT_NE(at, std::string::npos) << test.name;
        text.replace(at, test.from.size(), test.to);
        EXPECT_FALSE(decodeToolsCatalog(text)) << test.name;
    }
    // The catalogue the program ships decodes too.
    const auto* resources = std::getenv("KORVANE_RESOURCES");
    // Must come before the path is built, since a std::string cannot be made from a null pointer.
    // The test needs this environment variable to be set.
    ASSERT_NE(resources, nullptr);
    std::ifstream file(std::string(resources) + "/NativeToolsDefaults.json");
    // The extra parentheses keep the compiler from reading the line as a function declaration. A
    // file that cannot be opened gives an empty text, which is not JSON and so fails at the
    // decoding below.
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto decoded = decodeToolsCatalog(shipped);
    ASSERT_TRUE(decoded) << decoded.error();
    // The shipped defaults must pass the check that administrators' own values have to pass, for
    // each provider in the catalogue.
    for (const auto& provider : decoded->providers)
        EXPECT_TRUE(hasValidToolValues(provider, decoded->defaults, *decoded)) << provider;
}

TEST(ToolSettingsRules, SettingAToolDisablesItsCompetitorsOnlyWhenItMayRun)
{
    const auto tools = catalog();
    // Gsearch is a Google tool stored under OpenAI, to see when a value outside the provider's
    // list is touched. The extra key must survive each change.
    const M stored{{"OpenAI", AnyValue(M{{"search", AnyValue("enabled")}, {"gsearch", AnyValue("enabled")}})}, {"extra", AnyValue(1)}};
    struct Case { const char* name; std::string provider, tool, value; M expectedOpenAI; };
    // Enabled and auto both let a tool run, so web set to either one disables search; hidden does
    // not. Setting search disables web and gsearch, also where gsearch is not OpenAI's.
    // Competitors are written after the tool itself, so selfish, which lists itself, ends as
    // disabled. An unknown value or another provider's tool changes nothing.
    const std::vector<Case> cases{
        {"enabled disables its competitor", "OpenAI", "web", "enabled",
         {{"web", AnyValue("enabled")}, {"search", AnyValue("disabled")}, {"gsearch", AnyValue("enabled")}}},
        {"auto disables it too", "OpenAI", "web", "auto",
         {{"web", AnyValue("auto")}, {"search", AnyValue("disabled")}, {"gsearch", AnyValue("enabled")}}},
        {"hidden touches nothing else", "OpenAI", "web", "hidden",
         {{"web", AnyValue("hidden")}, {"search", AnyValue("enabled")}, {"gsearch", AnyValue("enabled")}}},
        {"universal competitors, also outside the provider", "OpenAI", "search", "enabled",
         {{"web", AnyValue("disabled")}, {"search", AnyValue("enabled")}, {"gsearch", AnyValue("disabled")}}},
        {"a tool among its own competitors ends disabled", "OpenAI", "selfish", "enabled",
         {{"search", AnyValue("enabled")}, {"gsearch", AnyValue("enabled")}, {"selfish", AnyValue("disabled")}}},
        {"unknown value", "OpenAI", "web", "on", *stored.at("OpenAI").mapValue()},
        {"tool of another provider", "OpenAI", "gsearch", "enabled", *stored.at("OpenAI").mapValue()},
    };
    for (const auto& test : cases) {
        const auto result = settingToolValue(stored, test.provider, test.tool, test.value, tools);
        EXPECT_EQ(*result.at("OpenAI").mapValue(), test.expectedOpenAI) << test.name;
        EXPECT_EQ(result.at("extra"), AnyValue(1)) << test.name;
    }
    // The complete map comes back unchanged, without a new entry for the unknown provider.
    EXPECT_EQ(settingToolValue(stored, "Anthropic", "search", "enabled", tools), stored) << "provider outside the catalogue";
    // Without a stored map the provider starts from its defaults.
    const auto fresh = settingToolValue({}, "OpenAI", "code", "hidden", tools);
    // The defaults give web auto and search disabled, and the one edit adds code. Storing only
    // code would have lost the defaults, as the provider now has a map of its own.
    EXPECT_EQ(*fresh.at("OpenAI").mapValue(), (M{{"web", AnyValue("auto")}, {"search", AnyValue("disabled")}, {"code", AnyValue("hidden")}}));
}

TEST(ToolSettingsRules, DefaultsFillInAndOnlyTheProvidersToolsAreChecked)
{
    const auto tools = catalog();
    // Three situations in one map: a valid map with a key the catalogue does not know, a map
    // holding a value that is no text, and a provider outside the catalogue.
    const M stored{{"OpenAI", AnyValue(M{{"search", AnyValue("hidden")}, {"old", AnyValue("x")}})},
                   {"Google", AnyValue(M{{"gsearch", AnyValue(true)}})}, {"Other", AnyValue("kept")}};
    const auto filled = applyingToolDefaults(stored, tools);
    // Only web is missing and is filled with auto. The stored hidden wins over the default
    // disabled for search, and the unknown old stays.
    EXPECT_EQ(*filled.at("OpenAI").mapValue(), (M{{"web", AnyValue("auto")}, {"search", AnyValue("hidden")}, {"old", AnyValue("x")}}));
    // The catalogue has no defaults for Google either, so what remains is an empty map and not a
    // missing key.
    EXPECT_EQ(*filled.at("Google").mapValue(), M{}) << "a map with a non-text value counts as absent";
    EXPECT_EQ(filled.at("Other"), AnyValue("kept"));
    EXPECT_TRUE(hasValidToolValues("OpenAI", filled, tools)) << "a value for a tool outside the list is not examined";
    EXPECT_FALSE(hasValidToolValues("OpenAI", {{"OpenAI", AnyValue(M{{"code", AnyValue("sometimes")}})}}, tools));
    // The Boolean under gsearch makes the complete map count as absent, so there is no value left
    // to refuse.
    EXPECT_TRUE(hasValidToolValues("Google", stored, tools));
}

TEST(ToolSettingsRules, IdentityAndTheGoogleDomain)
{
    // The id is used whenever it is a text, even an empty one, which does not fall back to the
    // connector id. Only an id of another type does. If neither is a text the result is empty.
    EXPECT_EQ(connectorID({{"id", AnyValue("a")}, {"connectorId", AnyValue("b")}}), "a");
    EXPECT_EQ(connectorID({{"id", AnyValue("")}, {"connectorId", AnyValue("b")}}), "");
    EXPECT_EQ(connectorID({{"id", AnyValue(3)}, {"connectorId", AnyValue("b")}}), "b");
    EXPECT_EQ(connectorID({{"connectorId", AnyValue(3)}}), "");
    // The console keeps the Google connectors exactly as the settings window's rule does: a domain
    // blank after trimming spaces and tabs drops them, a line break is not trimmed.
    const std::vector<std::string> types{"outlook_email", "google_drive", "google_mail", "google_calendar"};
    const std::vector<std::string> withoutGoogle{"outlook_email"};
    // Kept lists what must remain of the four types. The order is compared too, so filtering may
    // not rearrange them.
    const struct {
        std::optional<std::string> domain;
        std::vector<std::string> kept;
    } cases[] = {
        {std::nullopt, withoutGoogle},
        {"  \t", withoutGoogle},
        {" school.test ", types},
        {"\n", types},
    };
    for (const auto& test : cases) {
        SettingsMap record;
        // Without a domain the field is left out of the record, which is a different case from a
        // blank text.
        if (test.domain) record.insert_or_assign("googleWorkspaceDomein", AnyValue(*test.domain));
        EXPECT_EQ(Integrations::availableConnectorTypes(types, &record), test.kept) << test.domain.value_or("(none)");
    }
}

TEST(PromptRules, EachLevelHasItsCaptionAndAnyOtherThePromptsTitle)
{
    // Scopes are compared exactly: "Tenant" with a capital is not the organisation's level and
    // gets the general title, just like the empty scope and pupils.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"tenant", "ADMIN.POLICY_COMMON.ENVIRONMENT"}, {"school", "ADMIN.POLICY_COMMON.SCHOOL"}, {"groep", "ADMIN.POLICY_COMMON.GROUP"},
        {"leerling", "ADMIN.PROMPTS.TITLE"},           {"", "ADMIN.PROMPTS.TITLE"},               {"Tenant", "ADMIN.PROMPTS.TITLE"},
    };
    for (const auto& [scope, key] : cases) EXPECT_EQ(promptScopeCaptionKey(scope), key) << scope;
}

// The record holds both audiences in every edition; only the school edition serves pupils and groups.
TEST(OnboardingPopupRules, TheAudiencesAreFixedAndTheEditionPicksItsOwn)
{
    EXPECT_EQ(onboardingAudiences(), (std::vector<std::string>{"medewerker", "leerling"}));
    // Mixes the pupil and group names with the two that must stay in every edition, medewerker and
    // scholen, and sets them between the others to show that the order is kept.
    const std::vector<std::string> all{"leerlingen", "medewerker", "groepen", "lesgroepen", "students", "scholen", "leerling"};
    struct Case {
        DesktopBrand edition;
        std::vector<std::string> audiences;
        std::vector<std::string> served;
    };
    // The school edition returns each list unchanged. The other two drop what concerns pupils and
    // groups, so all seven names shrink to medewerker and scholen, and an empty list stays empty.
    const std::vector<Case> cases{
        {DesktopBrand::school, onboardingAudiences(), {"medewerker", "leerling"}},
        {DesktopBrand::corporate, onboardingAudiences(), {"medewerker"}},
        {DesktopBrand::publicEdition, onboardingAudiences(), {"medewerker"}},
        {DesktopBrand::school, all, all},
        {DesktopBrand::corporate, all, {"medewerker", "scholen"}},
        {DesktopBrand::publicEdition, {}, {}},
    };
    for (const auto& c : cases) {
        // Translates the edition into the brand the policy takes. Whatever is neither school nor
        // corporate becomes the public edition.
        const BrandPolicy policy(c.edition == DesktopBrand::school         ? NativeBrand::school
                                 : c.edition == DesktopBrand::corporate ? NativeBrand::corporate
                                                                        : NativeBrand::publicEdition);
        EXPECT_EQ(policy.withoutPupilEntries(c.audiences), c.served) << c.audiences.size();
    }
    const auto& keys = onboardingPopupKeys();
    // Fatal, since front() and back() need a list that is not empty. The two ends also pin the
    // order: staff keys first, pupils' keys last.
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys.front(), "medewerkerPopupTekst");
    EXPECT_EQ(keys.back(), "leerlingVerplichteEersteInlogVideoId");
}

TEST(OnboardingPopupRules, ValuesFillGapsAndTheCheckHoldsEachLimit)
{
    // Mixes stored values of different kinds: an empty text, a fraction, an unknown frequency and
    // a key that does not belong here. The last argument gives the texts for audiences that have
    // none stored.
    const auto filled = onboardingPopupValues({{"medewerkerPopupTekst", AnyValue("")}, {"leerlingPopupIntervalMaanden", AnyValue(2.5)},
                                               {"leerlingPopupFrequentie", AnyValue("wekelijks")}, {"extra", AnyValue(1)}},
                                              {{"medewerker", "Welkom"}, {"leerling", "Hoi"}});
    // The result has the eight known keys whatever the record holds, with gaps filled and the
    // extra key left behind.
    EXPECT_EQ(filled.size(), 8u);
    EXPECT_FALSE(filled.contains("extra"));
    EXPECT_EQ(*filled.at("medewerkerPopupTekst").stringValue(), "") << "an empty stored text stays empty";
    EXPECT_EQ(*filled.at("leerlingPopupTekst").stringValue(), "Hoi");
    // Nothing was stored for staff, so the default of 3 months is used.
    EXPECT_EQ(filled.at("medewerkerPopupIntervalMaanden").intValue(), 3);
    EXPECT_EQ(filled.at("leerlingPopupIntervalMaanden").numberValue(), 2.5) << "kept for the check to refuse";
    // The interval of 2.5 alone is reason enough. Filling in does not repair a wrong number, so
    // the administrator sees it instead of having it silently replaced.
    EXPECT_FALSE(isValidOnboardingPopupSettings(filled));
    const auto boolean = onboardingPopupValues({{"medewerkerPopupIntervalMaanden", AnyValue(true)}}, {});
    EXPECT_EQ(boolean.at("medewerkerPopupIntervalMaanden"), AnyValue(true)) << "a stored Boolean is kept, not replaced by 3";
    EXPECT_FALSE(isValidOnboardingPopupSettings(boolean));

    // With nothing stored and no texts given, the filled-in defaults must pass the check
    // themselves. The cases below rely on this, as each changes a single field of this map.
    const auto good = onboardingPopupValues({}, {});
    ASSERT_TRUE(isValidOnboardingPopupSettings(good));
    struct Case { const char* name; const char* key; AnyValue value; bool valid; };
    // The limits are tested on both sides: 20,000 units of text, intervals from 1 to 120, and a
    // video id that is a plain id of at most 200 signs. An interval may be stored as 120.0, since
    // only its value has to be whole, but a Boolean does not count as a number.
    const std::vector<Case> cases{
        {"text of 20,000 units", "leerlingPopupTekst", AnyValue(std::string(20'000, 'a')), true},
        {"text of 20,001 units", "leerlingPopupTekst", AnyValue(std::string(20'001, 'a')), false},
        {"periodic", "medewerkerPopupFrequentie", AnyValue("periodiek"), true},
        {"unknown frequency", "medewerkerPopupFrequentie", AnyValue("wekelijks"), false},
        {"interval 1", "medewerkerPopupIntervalMaanden", AnyValue(1), true},
        {"interval 120", "medewerkerPopupIntervalMaanden", AnyValue(120.0), true},
        {"interval 0", "medewerkerPopupIntervalMaanden", AnyValue(0), false},
        {"interval 121", "medewerkerPopupIntervalMaanden", AnyValue(121), false},
        {"interval fractional", "medewerkerPopupIntervalMaanden", AnyValue(1.5), false},
        {"interval a Boolean", "medewerkerPopupIntervalMaanden", AnyValue(true), false},
        {"video id", "leerlingVerplichteEersteInlogVideoId", AnyValue("intro-2024"), true},
        {"video with slash", "leerlingVerplichteEersteInlogVideoId", AnyValue("a/b"), false},
        {"video dot-dot", "leerlingVerplichteEersteInlogVideoId", AnyValue(".."), false},
        {"video of 201", "leerlingVerplichteEersteInlogVideoId", AnyValue(std::string(201, 'v')), false},
        {"ninth key", "leerlingPopupKleur", AnyValue("rood"), false},
    };
    for (const auto& test : cases) {
        auto changed = good;
        // Replaces one of the eight fields, except in the last case, where the key is new and the
        // map grows to nine.
        changed.insert_or_assign(test.key, test.value);
        EXPECT_EQ(isValidOnboardingPopupSettings(changed), test.valid) << test.name;
    }
    auto missing = good;
    missing.erase("leerlingPopupTekst");
    // Seven keys are refused just like nine, so a save always covers the full set.
    EXPECT_FALSE(isValidOnboardingPopupSettings(missing));
}

} // namespace
} // namespace Korvane::Admin

// The AI settings' rules without a backend: the catalogue, the tool layers, the provider cards and
// the prompt-cache switch.

#include "Korvane/Settings/SettingsCatalog.h"
#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// A complete catalogue with the given members replaced (a null JSON value removes the key).
std::string catalogueText(const std::vector<std::pair<std::string, std::string>>& replaced = {})
{
    // These defaults are cross-linked, so an edit here moves expectations in several tests. "web"
    // and "search" compete in both directions, "a_web" is native to Anthropic yet has a hidden
    // default under OpenAI, and "Tool 10" stands before "Tool 9" so that sorting by number becomes
    // visible. "code" has an English label but no Dutch one.
    std::vector<std::pair<std::string, std::string>> members{
        {"languages", R"([{"code":"nl","name":"Nederlands"}])"},
        {"models", R"([{"identifier":"img","label":"Beeld"}])"},
        {"pairs", R"([{"provider":"openai"}])"},
        {"providers", R"(["OpenAI","Anthropic","Google","Other"])"},
        {"nativeTools", R"({"OpenAI":["web","code"],"Anthropic":["a_web"]})"},
        {"universalTools", R"(["search","quiz","Tool 10","Tool 9"])"},
        {"competing", R"({"web":"search"})"},
        {"competingUniversal", R"({"search":["web","a_web"]})"},
        {"defaults", R"({"OpenAI":{"web":"auto","search":"disabled","a_web":"hidden","quiz":"hidden"},"Anthropic":{"a_web":"auto"}})"},
        {"labels", R"({"nl":{"web":{"name":"Webzoeker","description":"d"}},"en":{"web":{"name":"Web finder","description":"d"},"code":{"name":"Code","description":"d"}}})"},
        {"connectors", R"([{"type":"drive","displayName":"Drive","description":"d","oauthProvider":"google","requiredScopes":[]}])"},
        {"presets", R"([{"id":"p","name":"P","description":"d"},{"id":"q","name":"Q","description":"d","serverTemplate":{}}])"},
        {"suites", R"([{"id":"s","name":"S","description":"d","connectorTypes":["drive"]}])"},
    };
    // A key that is already present keeps its place and gets the new text; an unknown key is
    // appended. If the same key is given twice, the last value wins, because the second search
    // finds the entry the first one left.
    for (const auto& [key, value] : replaced) {
        auto found = std::ranges::find_if(members, [&](const auto& member) { return member.first == key; });
        if (found != members.end()) found->second = value;
        else members.emplace_back(key, value);
    }
    // The values are pasted in as raw JSON, so a caller must pass a text with its own quotes, as
    // in R"("quiz")". Nothing is escaped, which lets a test put a value of any type under any key.
    std::string text = "{";
    for (const auto& [key, value] : members) {
        // The word REMOVE leaves the key out altogether, while "null" is written as a JSON null.
        // The decoding cases need both: "suites" is tested as a missing key and "providers" as a
        // null one.
        if (value == "REMOVE") continue;
        // The comma depends on what has been written so far, not on the loop position, so leaving
        // out the first member still gives valid JSON.
        if (text.size() > 1) text += ",";
        text += "\"" + key + "\":" + value;
    }
    return text + "}";
}

// Decodes the default text for tests that need a working catalogue. A decoding error is reported
// as a non-fatal failure and an empty catalogue is returned, because the ASSERT macros cannot be
// used in a function that returns a value. The streamed error() is evaluated only when the
// expectation fails, so it is not called on a successful result.
NativeSettingsCatalog catalogue()
{
    auto decoded = NativeSettingsCatalog::decodeText(catalogueText());
    EXPECT_TRUE(decoded) << decoded.error();
    return decoded ? *decoded : NativeSettingsCatalog{};
}

TEST(SettingsCatalogTests, DecodesAllOrNothing)
{
    // Each case changes one member of the complete text, so a refusal can be traced to that
    // member. One bad element is enough to refuse the whole catalogue: a 3 among the universal
    // tools makes decodeText return an error rather than a shorter list.
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> replaced;
        bool decodes;
    };
    const Case cases[] = {
        {"complete", {}, true},
        {"an unknown key is ignored", {{"extra", "42"}}, true},
        {"workflow-only list null", {{"assistantWorkflowOnlyTools", "null"}}, true},
        {"workflow-only list given", {{"assistantWorkflowOnlyTools", R"(["quiz"])"}}, true},
        {"workflow-only list of the wrong type", {{"assistantWorkflowOnlyTools", R"("quiz")"}}, false},
        {"no suites", {{"suites", "REMOVE"}}, false},
        {"providers null", {{"providers", "null"}}, false},
        {"a number where a text belongs", {{"universalTools", R"(["search",3])"}}, false},
        {"an array where an object belongs", {{"competing", R"([])"}}, false},
        {"a preset without id", {{"presets", R"([{"name":"P","description":"d"}])"}}, false},
        {"a template member of the wrong type", {{"presets", R"([{"id":"p","name":"P","description":"d","serverTemplate":{"url":1}}])"}}, false},
        {"a connector without scopes", {{"connectors", R"([{"type":"t","displayName":"T","description":"d","oauthProvider":"o"}])"}}, false},
        {"a label without description", {{"labels", R"({"nl":{"web":{"name":"W"}}})"}}, false},
        {"a default state that is no text", {{"defaults", R"({"OpenAI":{"web":true}})"}}, false},
    };
    for (const auto& c : cases) {
        const auto decoded = NativeSettingsCatalog::decodeText(catalogueText(c.replaced));
        EXPECT_EQ(decoded.has_value(), c.decodes) << c.what << (decoded ? "" : ": " + decoded.error());
    }
    // Two failures that the member table cannot express: JSON that breaks off halfway, and valid
    // JSON whose top level is an array instead of an object.
    EXPECT_FALSE(NativeSettingsCatalog::decodeText("{\"languages\":"));
    EXPECT_FALSE(NativeSettingsCatalog::decodeText("[]"));

    // Absent and empty must stay different after decoding. Preset "p" has no serverTemplate and
    // reads as no value; preset "q" has {} and reads as a template with default members. Merging
    // the two would lose whether a preset has a template at all.
    const auto decoded = catalogue();
    EXPECT_EQ(decoded.pairs.front().topQualityTextModel, std::nullopt);
    EXPECT_FALSE(decoded.presets[0].serverTemplate.has_value());
    ASSERT_TRUE(decoded.presets[1].serverTemplate.has_value());
    EXPECT_EQ(*decoded.presets[1].serverTemplate, NativeSettingsCatalog::Preset::Template{});
    EXPECT_FALSE(decoded.assistantWorkflowOnlyTools.has_value());
    // The names are the union of the native tools of both providers and the universal tools:
    // "web", "code" and "a_web", then "search", "quiz", "Tool 10" and "Tool 9". Both sides are
    // sets, so order plays no part here.
    EXPECT_EQ(decoded.allToolNames(), (std::set<std::string, std::less<>>{"web", "code", "a_web", "search", "quiz", "Tool 10", "Tool 9"}));
}

TEST(SettingsCatalogTests, TheShippedCatalogueDecodesAndNamesEveryToolInDutchAndEnglish)
{
    const auto shipped = NativeSettingsCatalog::load();
    ASSERT_TRUE(shipped);
    // A tool added to the shipped catalogue without a label in both languages fails here, and the
    // message gives the language and the tool.
    for (const auto& tool : shipped->allToolNames())
        for (const auto* language : {"nl", "en"}) EXPECT_TRUE(shipped->labels.at(language).contains(tool)) << language << " " << tool;
    // This compares vectors, so the order of the providers is part of the expectation as well as
    // their names.
    EXPECT_EQ(shipped->providers, (std::vector<std::string>{"OpenAI", "Anthropic", "Google", "Other"}));
}

TEST(SettingsCatalogTests, LayersKeepWhatTheBaseHides)
{
    // Overrides win over the base with one exception: what the base hides stays hidden. In the
    // first case "A" remains hidden although the override says auto, "B" becomes disabled and "C"
    // is added. The exception works one way, since an override may itself hide a tool the base
    // shows, as the second case expects.
    struct Merge {
        ToolStates base, overrides, expected;
    };
    const Merge merges[] = {
        {{{"A", "hidden"}, {"B", "auto"}}, {{"A", "auto"}, {"B", "disabled"}, {"C", "enabled"}},
         {{"A", "hidden"}, {"B", "disabled"}, {"C", "enabled"}}},
        {{{"A", "auto"}}, {{"A", "hidden"}}, {{"A", "hidden"}}},
        {{{"A", "auto"}}, {}, {{"A", "auto"}}},
    };
    for (const auto& m : merges) EXPECT_EQ(mergedToolSettings(m.base, m.overrides), m.expected);

    const auto rules = catalogue();
    // The same states as the OpenAI defaults in the test catalogue. "code" is left out on purpose:
    // with no base value to equal, a change to it is stored whatever the value.
    const ToolStates base{{"web", "auto"}, {"search", "disabled"}, {"a_web", "hidden"}, {"quiz", "hidden"}};
    // `current` is what the account holds before the change and `expected` is the complete new
    // map, not a difference. Only deviations from the base are kept. Setting "search" to auto
    // deviates from disabled and is stored; its competitor "web" is then stored as disabled, while
    // "a_web" gets no entry because the base hides it.
    struct Change {
        std::string what, tool, value;
        ToolStates current, expected;
    };
    // A refusal and a successful change treat old entries differently. A refusal hands back
    // `current` untouched, stale entries included. A successful change also tidies up: with "code"
    // set to disabled, the entries for "web" and "quiz" go because they equal the base, and
    // "a_web" goes because the base hides it.
    const Change changes[] = {
        {"a refused value returns current exactly", "web", "hidden", {{"stale", "x"}, {"web", "auto"}}, {{"stale", "x"}, {"web", "auto"}}},
        {"an unknown value too", "web", "on", {{"code", "disabled"}}, {{"code", "disabled"}}},
        {"a tool the base hides cannot be set", "quiz", "enabled", {{"code", "disabled"}}, {{"code", "disabled"}}},
        {"back to the default leaves no entry", "web", "auto", {{"web", "disabled"}}, {}},
        {"a competitor the base already has disabled leaves no entry", "web", "enabled", {}, {{"web", "enabled"}}},
        {"switching on disables competitors in the same write, except one the base hides", "search", "auto", {},
         {{"search", "auto"}, {"web", "disabled"}}},
        {"disabling switches no competitor", "search", "disabled", {{"web", "enabled"}}, {{"web", "enabled"}}},
        {"unknown tools survive and cannot be set", "nieuw", "enabled", {{"oud", "enabled"}}, {{"oud", "enabled"}}},
        {"stale entries of known tools are dropped", "code", "disabled", {{"web", "auto"}, {"a_web", "auto"}, {"quiz", "hidden"}},
         {{"code", "disabled"}}},
    };
    for (const auto& c : changes) EXPECT_EQ(rules.changedToolSettings(c.tool, c.value, base, c.current), c.expected) << c.what;
    // Without a base there is no default to fall back to, so even "auto" must be stored; dropping
    // it would lose the choice.
    EXPECT_EQ(rules.changedToolSettings("code", "auto", {}, {}), (ToolStates{{"code", "auto"}})) << "an empty base keeps every change";
}

// --- The model's derived members, over a fixed account and organisation ---

SignedInContext teacher(AnyValue::Map tenant = {})
{
    // The uid decides which account document belongs to this person, so the write tests below must
    // store theirs under "accounts/u1". The map passed in becomes the organisation's document,
    // from which the model reads its providerToolSettings layer.
    SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "t1";
    context.realRoles = {"medewerker"};
    context.session.tenant = std::move(tenant);
    return context;
}

DesktopModel model(std::string identifier, std::string provider)
{
    // Label and identifier are equal, so tests can recognise a model by its identifier alone. The
    // provider is the raw text that the family rules must classify.
    DesktopModel made;
    made.identifier = identifier;
    made.label = identifier;
    made.provider = std::move(provider);
    return made;
}

SettingsModel::Environment environment(std::optional<NativeSettingsCatalog> catalog, ModelLists lists = {})
{
    // The stubs capture their data by value, so they stay valid after the arguments are gone.
    // `translate` returns the key itself, which is why tests compare notices with keys and why
    // tool names come from the catalogue's labels. `databases` is left unset; the test that writes
    // to a backend fills it in.
    SettingsModel::Environment result;
    result.translate = [](std::string_view key, const TranslationParameters&) { return std::string(key); };
    result.catalog = [catalog] { return catalog; };
    result.models = [lists](const std::optional<JSONValue>&, const JSONValue&) { return lists; };
    return result;
}

TEST(SettingsToolTests, ProvidersFallIntoFamiliesAndCards)
{
    // `key` is the identifier of a card and `family` the name under which the catalogue stores
    // tools. Matching ignores case and finds a name within a longer text. The order of the rules
    // matters too: "google-claude" contains two names and must come out as anthropic. Anything
    // unrecognised, the empty text included, falls to european and "Other".
    struct Case {
        std::string provider, key, family;
    };
    const Case cases[] = {
        {"Azure OpenAI", "openai", "OpenAI"}, {"OPENAI", "openai", "OpenAI"},   {"claude", "anthropic", "Anthropic"},
        {"Vertex AI", "google", "Google"},    {"Gemini", "google", "Google"},   {"Mistral", "european", "Other"},
        {"", "european", "Other"},             {"google-claude", "anthropic", "Anthropic"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsModel::providerFamily(c.provider), c.key) << c.provider;
        EXPECT_EQ(SettingsModel::toolFamily(c.provider), c.family) << c.provider;
    }

    // The lists are chosen so that each card exists for a different reason: two spellings of one
    // provider for openai, a text model for anthropic, nothing but an image model for google, and
    // nothing but a speech model for european.
    ModelLists lists;
    lists.text = {model("gpt", "Azure"), model("claude", "Anthropic"), model("o3", "openai")};
    lists.image = {model("imagen", "Google"), model("dall", "OpenAI")};
    lists.speech = {model("voice", "Mistral")};
    SettingsModel settings(teacher(), environment(std::nullopt, lists));
    const auto cards = settings.providerCards();
    // This one is an ASSERT because the lines below index into the vector; with fewer cards they
    // would read past its end.
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].id, "openai");
    EXPECT_EQ(cards[0].text.size(), 2u) << "Azure and openai share a card";
    EXPECT_EQ(cards[1].id, "anthropic");
    ASSERT_EQ(cards[1].image.size(), 1u);
    EXPECT_EQ(cards[1].image.front().identifier, "imagen") << "Anthropic shows Google's image models";
    EXPECT_EQ(cards[2].id, "google");
    EXPECT_TRUE(cards[2].text.empty()) << "an image-only provider still gets a card";
    EXPECT_EQ(cards[3].id, "european");
    EXPECT_EQ(settings.toolFamilies(), (std::vector<std::string>{"OpenAI", "Anthropic", "Google", "Other"}));
    EXPECT_TRUE(cards[3].newsURL().has_value());
    EXPECT_EQ((SettingsModel::ProviderCard{"mistral", {}, {}, {}}.newsURL()), std::nullopt);

    // An optional separates "never called back" from "called back with false". It is checked
    // without running the event loop, so the refusal has to reach the callback before
    // choosePreferredProvider returns. The card passed here has no models at all, and neither a
    // busy state nor a notice may remain.
    std::optional<bool> written;
    settings.choosePreferredProvider({"european", {}, {}, {}}, [&](bool ok) { written = ok; });
    EXPECT_EQ(written, false) << "a card without text and image models writes nothing";
    EXPECT_FALSE(settings.saving());
    EXPECT_EQ(settings.notice(), std::nullopt);
}

// Each card keeps the catalogue's order; Anthropic's card borrows Google's image and speech models.
TEST(SettingsToolTests, ACardHoldsItsTextModelsAndItsImageProvidersMedia)
{
    // The models of different providers are interleaved so that the order inside a card can be
    // checked. "tts" belongs to Gemini and must therefore appear on the google card as well as on
    // the anthropic one, whereas "voice" stays on the european card.
    ModelLists lists;
    lists.text = {model("claude", "Anthropic"), model("gemini", "Google"), model("sonnet", "Claude")};
    lists.image = {model("dall", "OpenAI"), model("imagen", "Vertex"), model("imagen-fast", "Google")};
    lists.speech = {model("tts", "Gemini"), model("voice", "Mistral")};
    const auto identifiers = [](const std::vector<DesktopModel>& models) {
        std::vector<std::string> result;
        for (const auto& each : models)
            result.push_back(each.identifier);
        return result;
    };
    struct Case {
        std::string key;
        std::vector<std::string> text, image, speech;
    };
    const Case cases[] = {
        {"anthropic", {"claude", "sonnet"}, {"imagen", "imagen-fast"}, {"tts"}},
        {"google", {"gemini"}, {"imagen", "imagen-fast"}, {"tts"}},
        {"openai", {}, {"dall"}, {}},
        {"european", {}, {}, {"voice"}},
    };
    for (const auto& c : cases) {
        // makeProviderCard builds a card for whichever key is asked, even if it has no text
        // models: the openai card here holds just "dall". Borrowing goes by key, so the anthropic
        // card takes its image and speech models from google and its text models from its own
        // family.
        const auto card = SettingsModel::makeProviderCard(c.key, lists);
        EXPECT_EQ(card.id, c.key);
        EXPECT_EQ(identifiers(card.text), c.text) << c.key;
        EXPECT_EQ(identifiers(card.image), c.image) << c.key;
        EXPECT_EQ(identifiers(card.speech), c.speech) << c.key;
    }
}

TEST(SettingsToolTests, RowsAndOtherToolsFollowTheLayers)
{
    // Three layers meet in this test: the catalogue's defaults, the organisation and the account.
    // The organisation raises "web" from auto to enabled and hides "code"; the account then tries
    // to enable both and adds overrides of its own, among them one for "gone", a tool the
    // catalogue does not know.
    const AnyValue::Map organisation{
        {"providerToolSettings", AnyValue::map({{"OpenAI", AnyValue::map({{"code", "hidden"}, {"web", "enabled"}})}})}};
    SettingsModel settings(teacher(organisation), environment(catalogue(), {{model("gpt", "OpenAI")}, {}, {}}));
    settings.setAccount({{"providerToolSettings",
                          AnyValue::map({{"OpenAI", AnyValue::map({{"web", "enabled"},
                                                                   {"code", "enabled"},
                                                                   {"Tool 9", "disabled"},
                                                                   {"Tool 10", "disabled"},
                                                                   {"search", "auto"},
                                                                   {"gone", "enabled"}})}})}});
    // These are the first two layers without the account. "search", "a_web" and "quiz" come
    // straight from the catalogue, "web" is replaced by the organisation's value and "code" is
    // added by it.
    EXPECT_EQ(settings.familyToolDefaults("OpenAI"),
              (ToolStates{{"web", "enabled"}, {"search", "disabled"}, {"a_web", "hidden"}, {"quiz", "hidden"}, {"code", "hidden"}}));
    // The lookup takes a provider name and maps it to its family, so "Azure OpenAI" reads the
    // settings stored under "OpenAI". The unknown tool "gone" stays in this effective map,
    // although it gets no row below.
    const auto effective = settings.providerToolSettings("Azure OpenAI");
    EXPECT_EQ(effective.at("code"), "hidden") << "the organisation hides it, the account cannot bring it back";
    EXPECT_EQ(effective.at("gone"), "enabled");

    // Of the six account entries three become rows. "web" equals the organisation's value, "code"
    // is hidden and "gone" is unknown. Sorting compares numbers as numbers, which puts "Tool 9"
    // before "Tool 10", and ignores case, as a plain byte order would put "Tool" before "search".
    std::vector<std::string> rows;
    for (const auto& row : settings.toolRows("OpenAI")) rows.push_back(row.tool + "=" + row.state);
    EXPECT_EQ(rows, (std::vector<std::string>{"search=auto", "Tool 9=disabled", "Tool 10=disabled"}))
        << "only real overrides of known tools, numeric order of their names";
    // Offered here is what is neither hidden nor already a row. Of the known tools that leaves
    // "web", whose account entry equals the default and so does not count as a change.
    EXPECT_EQ(settings.otherTools("OpenAI"), (std::vector<std::string>{"web"}));
    EXPECT_EQ(settings.toolName("web"), "Webzoeker") << "no language: Dutch";
    EXPECT_EQ(settings.toolName("code"), "Code") << "the English label when Dutch has none";
    EXPECT_EQ(settings.toolName("gone"), "gone");
    // A translated name that only the English catalogue holds is not the interface language's.
    auto englishOnly = environment(catalogue(), {{model("gpt", "OpenAI")}, {}, {}});
    englishOnly.translate = [](std::string_view key, const TranslationParameters&) {
        return key == "SETTINGS.TOOLS.NAMES.web" ? std::string("Web search") : std::string(key);
    };
    // hasText answers whether the interface language itself has the key. With false, the text that
    // `translate` returns is passed over and the Dutch label from the catalogue is used instead.
    englishOnly.hasText = [](std::string_view) { return false; };
    EXPECT_EQ(SettingsModel(teacher(organisation), englishOnly).toolName("web"), "Webzoeker");

    settings.setAccount({});
    EXPECT_TRUE(settings.toolRows("OpenAI").empty()) << "a new account document is read afresh";
}

// A workflow-only tool the person changed keeps its change: the AI tab leaves it out, the exceptions
// section lists it so it can be changed or removed; neither offers it as unchanged.
TEST(SettingsToolTests, AWorkflowOnlyToolTheAccountChangedIsAnExceptionButNoRow)
{
    // "Tool 9" is marked as workflow-only and the account has changed it, which is the one
    // combination where the row list and the exception list differ.
    const auto decoded = NativeSettingsCatalog::decodeText(catalogueText({{"assistantWorkflowOnlyTools", R"(["Tool 9"])"}}));
    ASSERT_TRUE(decoded) << decoded.error();
    SettingsModel settings(teacher({}), environment(*decoded, {{model("gpt", "OpenAI")}, {}, {}}));
    settings.setAccount({{"providerToolSettings", AnyValue::map({{"OpenAI", AnyValue::map({{"Tool 9", "disabled"}, {"search", "auto"}})}})}});
    const auto tools = [](const std::vector<SettingsModel::ToolRow>& rows) {
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(row.tool);
        return names;
    };
    EXPECT_EQ(tools(settings.toolRows("OpenAI")), (std::vector<std::string>{"search"}));
    // The unchanged tools follow the catalogue, native tools first and then universal ones,
    // whereas the rows are sorted by name. "a_web" and "quiz" are missing because the defaults
    // hide them, "search" because it is changed, and "Tool 9" because it is workflow-only.
    EXPECT_EQ(settings.otherTools("OpenAI"), (std::vector<std::string>{"web", "code", "Tool 10"}));
    EXPECT_EQ(tools(settings.toolExceptions("OpenAI")), (std::vector<std::string>{"search", "Tool 9"}));
    EXPECT_EQ(settings.addableTools("OpenAI"), settings.otherTools("OpenAI"));
    EXPECT_EQ(settings.providerToolSettings("OpenAI").at("Tool 9"), "disabled") << "the change still applies";
}

TEST(SettingsToolTests, BadInputReadsEmptyAndTheSwitchReadsOnlyApprovedRecords)
{
    // Each source is unusable in its own way: there is no catalogue, the organisation's setting is
    // a text and the account's is an array. Every read must give an empty result instead of
    // failing, and a tool name falls back to the raw identifier.
    SettingsModel withoutCatalogue(teacher({{"providerToolSettings", AnyValue("alles")}}),
                                   environment(std::nullopt, {{model("gpt", "OpenAI")}, {}, {}}));
    withoutCatalogue.setAccount({{"providerToolSettings", AnyValue(AnyValue::array({"web"}))}});
    EXPECT_TRUE(withoutCatalogue.accountToolSettings().empty());
    EXPECT_TRUE(withoutCatalogue.familyToolDefaults("OpenAI").empty());
    EXPECT_TRUE(withoutCatalogue.toolRows("OpenAI").empty());
    EXPECT_TRUE(withoutCatalogue.otherTools("OpenAI").empty());
    EXPECT_EQ(withoutCatalogue.toolName("web"), "web");
    std::optional<bool> written;
    withoutCatalogue.setToolState("web", "enabled", "OpenAI", [&](bool ok) { written = ok; });
    EXPECT_EQ(written, false) << "no catalogue: nothing to set";

    // The switch needs the status "approved" together with a numeric version of at least 1. Whole
    // and fractional numbers both count, so 1.9 is on and 0.9 is off, while the text "1" is
    // refused even though it looks like a number.
    struct Case {
        std::string what;
        std::optional<AnyValue> stored;
        bool on;
    };
    const Case cases[] = {
        {"missing", std::nullopt, false},
        {"approved, version 1", AnyValue::map({{"status", "approved"}, {"version", 1}}), true},
        {"approved, version 1.0", AnyValue::map({{"status", "approved"}, {"version", 1.0}}), true},
        {"approved, version 1.9", AnyValue::map({{"status", "approved"}, {"version", 1.9}}), true},
        {"approved, version 0", AnyValue::map({{"status", "approved"}, {"version", 0}}), false},
        {"approved, version 0.9", AnyValue::map({{"status", "approved"}, {"version", 0.9}}), false},
        {"version as text", AnyValue::map({{"status", "approved"}, {"version", "1"}}), false},
        {"declined", AnyValue::map({{"status", "declined"}, {"version", 1}}), false},
        {"no map", AnyValue("approved"), false},
    };
    // One model serves all the cases, so each setAccount has to replace the previous record
    // completely; otherwise an approval from an earlier case would still be read in a later one.
    for (const auto& c : cases) {
        AnyValue::Map account;
        if (c.stored) account.emplace("openAiPromptCache", *c.stored);
        withoutCatalogue.setAccount(account);
        EXPECT_EQ(withoutCatalogue.promptCacheApproved(), c.on) << c.what;
    }
}

// The stored "providerToolSettings" in short: "null", or each non-empty family with its tools.
std::string storedToolSettings(const AnyValue::Map& account)
{
    // Each outcome has its own text, because the tests must tell a cleared setting from a missing
    // or malformed one. The expected texts rely on the maps being walked in key order, so "Elders"
    // comes before "OpenAI" and "code" before "legacy".
    const auto found = account.find("providerToolSettings");
    if (found == account.end()) return "absent";
    if (found->second.isNull()) return "null";
    const auto* families = found->second.mapValue();
    if (!families) return "no map";
    std::string shown;
    for (const auto& [family, tools] : *families) {
        const auto* states = tools.mapValue();
        // Empty families are left out of the text, since removing the last tool may leave one
        // behind. If nothing else remains, the result is "all empty" rather than "null", so a map
        // full of empty families cannot pass for a cleared setting.
        if (!states || states->empty()) continue;
        shown += (shown.empty() ? "" : " ") + family + "{";
        bool first = true;
        for (const auto& [tool, state] : *states) {
            shown += (first ? "" : ",") + tool + "=" + (state.stringValue() ? *state.stringValue() : "?");
            first = false;
        }
        shown += "}";
    }
    return shown.empty() ? "all empty" : shown;
}

// What the tool-settings section writes for each control, against a stored account. In the
// catalogue "web" and "search" compete; the organisation switches "search" off and hides "a_web".
TEST(SettingsToolTests, ExceptionControlsStoreWhatTheSectionPromises)
{
    // The cases below wait for asynchronous results by processing Qt events, which requires an
    // application object.
    KorvaneTests::coreApplication();
    using Operation = std::function<void(SettingsModel&, SettingsModel::Done)>;
    // An absent `stored` means that the account document does not exist, while AnyValue() means a
    // document whose setting is null. `notice` separates three outcomes: the default key for a
    // successful write, another key for a write that fails, and no value for a refusal before any
    // write starts.
    struct Case {
        std::string what;
        AnyValue::Map organisation;
        std::optional<AnyValue> stored; // none: no account document at all
        Operation operation;
        std::string expected;
        // None: the operation refuses at once, writing nothing and telling nothing.
        std::optional<std::string> notice = "SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED";
    };
    const AnyValue::Map hidesCode{{"providerToolSettings", AnyValue::map({{"OpenAI", AnyValue::map({{"code", "hidden"}})}})}};
    const AnyValue twoFamilies = AnyValue::map({{"OpenAI", AnyValue::map({{"code", "disabled"}})},
                                                {"Anthropic", AnyValue::map({{"a_web", "disabled"}})}});
    // "Elders" is a family this catalogue does not list.
    const AnyValue unlisted = AnyValue::map(
        {{"Elders", AnyValue::map({{"web", "disabled"}})}, {"OpenAI", AnyValue::map({{"legacy", "enabled"}})}});
    // Once "code" is removed the OpenAI family is empty, but "Elders" still holds an entry. The
    // setting must therefore stay a map; storing null would wipe a family that the catalogue
    // merely does not list.
    const AnyValue unlistedAndCode = AnyValue::map(
        {{"Elders", AnyValue::map({{"web", "disabled"}})}, {"OpenAI", AnyValue::map({{"code", "disabled"}})}});
    // What the trash button of an exception row does.
    const auto withoutTool = [](std::string tool) -> Operation {
        // Removal works on the whole setting: take a copy, erase one tool, save everything. The
        // model's own state stays as it was until the save. The family may be left as an empty
        // map, and saving has to turn a setting with nothing in it into null.
        return [tool](SettingsModel& m, SettingsModel::Done done) {
            auto settings = m.accountToolSettings();
            if (const auto found = settings.find("OpenAI"); found != settings.end()) found->second.erase(tool);
            m.saveToolSettings(std::move(settings), std::move(done));
        };
    };
    // Most expectations follow from the OpenAI defaults. "search" is off by default, so adding it
    // stores auto and switches "web" off; "code" has no default, so adding it stores disabled.
    // Setting "web" to auto equals the default, so its entry disappears, the family is empty and
    // the whole setting becomes null.
    const Case cases[] = {
        {"adding a tool the organisation has off stores auto and switches its competitor off",
         {},
         AnyValue(),
         [](SettingsModel& m, auto done) { m.toggleTool("search", "OpenAI", done); },
         "OpenAI{search=auto,web=disabled}"},
        {"adding any other tool stores off",
         {},
         AnyValue(),
         [](SettingsModel& m, auto done) { m.toggleTool("code", "OpenAI", done); },
         "OpenAI{code=disabled}"},
        {"switching a tool off leaves its competitor as it was",
         {},
         AnyValue::map({{"OpenAI", AnyValue::map({{"web", "enabled"}})}}),
         [](SettingsModel& m, auto done) { m.setToolState("search", "disabled", "OpenAI", done); },
         "OpenAI{web=enabled}"},
        {"a mode equal to the organisation's leaves no exception",
         {},
         AnyValue::map({{"OpenAI", AnyValue::map({{"web", "disabled"}})}}),
         [](SettingsModel& m, auto done) { m.setToolState("web", "auto", "OpenAI", done); },
         "null"},
        {"a tool the organisation hides keeps its old map", hidesCode,
         AnyValue::map({{"OpenAI", AnyValue::map({{"web", "disabled"}})}}),
         [](SettingsModel& m, auto done) { m.setToolState("code", "enabled", "OpenAI", done); }, "OpenAI{web=disabled}",
         std::nullopt},
        {"removing one exception keeps the other families",
         {},
         twoFamilies,
         withoutTool("code"),
         "Anthropic{a_web=disabled}"},
        {"removing the last exception stores null",
         {},
         AnyValue::map({{"OpenAI", AnyValue::map({{"code", "disabled"}})}}),
         withoutTool("code"),
         "null"},
        {"a family the catalogue does not name is kept",
         {},
         AnyValue(),
         [](SettingsModel& m, auto done) {
             // saveToolSettings takes the complete setting and replaces what was stored, so a
             // family that is not passed along is gone. Here both families are given and both must
             // be written.
             m.saveToolSettings({{"Elders", {{"web", "disabled"}}}, {"OpenAI", {{"code", "disabled"}}}}, done);
         },
         "Elders{web=disabled} OpenAI{code=disabled}"},
        {"a change keeps other families and tools the catalogue does not list",
         {},
         unlisted,
         [](SettingsModel& m, auto done) { m.setToolMode("code", "disabled", "OpenAI", done); },
         "Elders{web=disabled} OpenAI{code=disabled,legacy=enabled}"},
        {"removing the last listed exception keeps an unlisted family instead of null",
         {},
         unlistedAndCode,
         withoutTool("code"),
         "Elders{web=disabled}"},
        {"reset clears every family at once",
         {},
         twoFamilies,
         [](SettingsModel& m, auto done) { m.saveToolSettings({}, done); },
         "null"},
        {"adding an exception for a tool the organisation has off stores auto",
         {},
         AnyValue(),
         [](SettingsModel& m, auto done) { m.addToolException("search", "OpenAI", done); },
         "OpenAI{search=auto,web=disabled}"},
        {"adding an exception for any other tool stores off",
         {},
         AnyValue(),
         [](SettingsModel& m, auto done) { m.addToolException("code", "OpenAI", done); },
         "OpenAI{code=disabled}"},
        {"a mode for a tool the organisation hides changes nothing", hidesCode,
         AnyValue::map({{"OpenAI", AnyValue::map({{"web", "disabled"}})}}),
         [](SettingsModel& m, auto done) { m.setToolMode("code", "enabled", "OpenAI", done); }, "OpenAI{web=disabled}",
         std::nullopt},
        {"a mode that is none of the three changes nothing",
         {},
         AnyValue::map({{"OpenAI", AnyValue::map({{"web", "disabled"}})}}),
         [](SettingsModel& m, auto done) { m.setToolMode("web", "hidden", "OpenAI", done); },
         "OpenAI{web=disabled}",
         std::nullopt},
        {"reset through the account write clears every family",
         {},
         twoFamilies,
         [](SettingsModel& m, auto done) {
             // This route writes the field directly instead of passing an empty setting to
             // saveToolSettings. Both must end in the same stored null and the same notice.
             m.updateAccount({{std::string(SettingsModel::toolSettingsKey), AnyValue()}},
                             "SETTINGS.SNACKBAR_MESSAGES.TOOL_SETTINGS_CHANGED", done);
         },
         "null"},
        {"reset without an account document fails and writes nothing",
         {},
         std::nullopt,
         [](SettingsModel& m, auto done) { m.saveToolSettings({}, done); },
         "no document",
         "TOOLS.SAVE_ERROR"},
    };
    for (const auto& c : cases) {
        // Every case opens its own backend. The last one depends on that: it expects no account
        // document, although the cases before it stored one at the same path.
        auto local = *CloudBackend::LocalBackend::open();
        auto document = local->firestore(CloudBackend::defaultDatabaseName)->document("accounts/u1");
        if (c.stored) {
            // The email is a marker that no operation touches. It shows when the model has
            // received the document, and that works even where the tool setting itself is null.
            ASSERT_TRUE(document.set({{"email", AnyValue("u1@example.org")}, {"providerToolSettings", *c.stored}})) << c.what;
        }
        auto settings = environment(catalogue(), {{model("gpt", "OpenAI"), model("claude", "Anthropic")}, {}, {}});
        settings.databases = [local](std::optional<std::string_view> name) { return local->firestore(name.value_or(CloudBackend::defaultDatabaseName)); };
        SettingsModel tools(teacher(c.organisation), settings);
        if (c.stored) {
            // The operation has to start from the stored settings. Without this wait it could run
            // while the account is still empty, and a change to "code" would then be computed
            // without the existing entries for "Elders" and "legacy".
            ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return tools.account().contains("email"); })) << c.what;
        }
        std::optional<bool> written;
        bool wasBusy = false;
        // The signal is followed for the whole operation, since a brief busy state could be over
        // before saving() is next read. The flag is only ever raised, so one such moment is
        // remembered.
        QObject::connect(&tools, &SettingsModel::savingChanged, &tools, [&] { wasBusy = wasBusy || tools.saving(); });
        c.operation(tools, [&](bool ok) { written = ok; });
        // This must be checked before any events are processed, while a started write is still
        // pending. The failing reset without a document also counts as busy, because it gets as
        // far as attempting the write.
        EXPECT_EQ(tools.saving(), c.notice.has_value()) << c.what << ": busy while the write runs, idle when refused";
        // For a refusal the callback may already have run, in which case the condition holds at
        // once. For a write this is where the result arrives.
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return written.has_value(); })) << c.what;
        EXPECT_FALSE(tools.saving()) << c.what;
        if (!c.notice) {
            EXPECT_FALSE(*written) << c.what;
            EXPECT_FALSE(wasBusy) << c.what << ": a refusal never shows the section busy";
        }
        // The result is read back from the database and not from the model, so a change that was
        // made only in memory would not pass.
        const auto snapshot = document.get();
        EXPECT_EQ(snapshot && snapshot->exists() ? storedToolSettings(snapshot->data()) : "no document", c.expected) << c.what;
        EXPECT_EQ(tools.notice(), c.notice) << c.what;
        // After a successful write the model must show the same setting as the store by the time
        // the callback has run. Refused and failed operations are skipped, as they have nothing to
        // merge.
        if (*written) {
            EXPECT_EQ(storedToolSettings(tools.account()), c.expected) << c.what << ": the model merged the write";
        }
    }
}

TEST(SettingsAccountTests, RoleViewSwitchesOnlyFromBooleanRealClaims)
{
    // Only a real boolean true counts; the text "true" and the number 1 do not. "admin" opens the
    // employee view, "super" the school admin view, and "badmin" opens both.
    struct Case {
        AnyValue::Map claims;
        bool employee, schoolAdmin;
    };
    const Case cases[] = {
        {{{"admin", AnyValue(true)}}, true, false},
        {{{"badmin", AnyValue(true)}}, true, true},
        {{{"super", AnyValue(true)}}, false, true},
        {{{"admin", AnyValue("true")}, {"badmin", AnyValue("true")}}, false, false},
        {{{"admin", AnyValue(1)}}, false, false},
        {{{"admin", AnyValue(false)}}, false, false},
    };
    for (const auto& c : cases) {
        SignedInContext context;
        context.realClaims = c.claims;
        // The effective claims grant both roles in every case, so the rows that expect false pass
        // only if the two methods look at realClaims alone.
        context.claims = {{"admin", AnyValue(true)}, {"badmin", AnyValue(true)}};
        EXPECT_EQ(context.canViewAsMedewerker(), c.employee);
        EXPECT_EQ(context.canViewAsSchoolAdmin(), c.schoolAdmin);
    }
}

} // namespace
} // namespace Korvane

/*
 * Checks the rules that turn loosely typed documents into chat summaries, a model catalogue, an
 * access policy and a list of offered models. The inputs are mostly short JSON texts, parsed into
 * an AnyValue and handed to the function under test; tables pair each input with its expected
 * result and a name that is printed on failure. Provider rules build on one another: a policy and
 * the user's roles give an order, the order without its disabled providers gives the enabled ones,
 * and those pick models from the catalogue's pairs. Disk is touched just by the catalogue's load
 * test, and the tests share no state that changes.
 */
#include "Korvane/ChatData/ChatCatalog.h"
#include "Korvane/ChatData/NativeAccessPolicy.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/ChatData/ProviderPolicy.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include "DesktopCore/ResourceFolder.h"

#include "support/JSONParsing.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;

using TestSupport::parsedAnyValue;

// Gives the top-level map of a JSON text. The text must be an object, because mapValue() is
// dereferenced without a check. The map is returned as a copy, since the parsed value is a
// temporary that ends with the return statement.
AnyValue::Map policyMap(std::string_view text)
{
    return *parsedAnyValue(text).mapValue();
}

TEST(ChatSummary, ReadsAChatDocumentLeniently)
{
    const DesktopCore::Timestamp created{1'700'000'000, 5};
    // Two fields have the wrong type: a number as title and the text "true" as pinned. Reading is
    // per field, so each falls back to its own default (no title, not pinned) while the real
    // boolean next to them still counts.
    AnyValue document = parsedAnyValue(R"({"titel":12,"pinned":"true","archived":true})");
    (*document.mapValue())["_fl_meta_"] = AnyValue::map({{"createdDate", created}, {"lastModifiedDate", "gisteren"}});
    (*document.mapValue())["vervaltOp"] = DesktopCore::Timestamp{1'800'000'000, 0};

    // The chat's id and project come from the caller, not from the document. The modification date
    // is a text here and gives no time at all, without spoiling the creation time beside it in the
    // same meta map.
    const NativeChatSummary summary = NativeChatSummary::fromDocument("c1", document, "p1");
    EXPECT_EQ(summary.id, "c1");
    EXPECT_EQ(summary.title, "");
    EXPECT_FALSE(summary.pinned);
    EXPECT_TRUE(summary.archived);
    EXPECT_EQ(summary.created, created);
    EXPECT_EQ(summary.modified, std::nullopt);
    EXPECT_EQ(summary.expires, (DesktopCore::Timestamp{1'800'000'000, 0}));
    EXPECT_EQ(summary.projectID, "p1");
    EXPECT_TRUE(summary.canJoinProject);

    // A document without a meta map is still a valid chat: both times are simply absent.
    const NativeChatSummary bare = NativeChatSummary::fromDocument("c2", parsedAnyValue(R"({"titel":" "})"), std::nullopt);
    EXPECT_FALSE(bare.created);
    EXPECT_FALSE(bare.modified);
    EXPECT_EQ(bare.title, " ");

    // A title of one space is shown as it is; only an empty title shows the unnamed chat's text.
    EXPECT_EQ(bare.displayTitle(), " ");
    EXPECT_EQ(summary.displayTitle(), chatText(NativeChatSummary::unnamedChatKey));
    EXPECT_NE(summary.displayTitle(), "") << "a chat without a title still shows a text";
    EXPECT_EQ(NativeChatSummary::displayTitle(""), summary.displayTitle()) << "the same rule for a title held elsewhere";
    EXPECT_EQ(NativeChatSummary::displayTitle("Breuken"), "Breuken");
}

TEST(ChatCatalog, DecodesOnlyWellFormedCatalogues)
{
    struct Case {
        std::string_view name, json;
        bool decodes;
    };
    // A missing field and a mistyped one are different things. A pair may leave out
    // costEffectiveTextModel, but a number in its place rejects the whole catalogue and not just
    // that pair. The list of legacy identifiers is required on a model, and so are the provider on
    // a pair and the list of pairs itself.
    const std::vector<Case> cases = {
        {"complete", R"({"models":[{"identifier":"m","label":"M","legacyIdentifiers":["old"]}],
                         "pairs":[{"provider":"openai","topQualityTextModel":"t","highQualityTextModel":"h"}]})",
         true},
        {"pair without cost-effective model", R"({"models":[],"pairs":[{"provider":"openai"}]})", true},
        {"cost-effective model as number",
         R"({"models":[],"pairs":[{"provider":"openai","costEffectiveTextModel":3}]})", false},
        {"model without legacy identifiers", R"({"models":[{"identifier":"m","label":"M"}],"pairs":[]})", false},
        {"pair without provider", R"({"models":[],"pairs":[{}]})", false},
        {"no pairs", R"({"models":[]})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatCatalog::fromJSON(c.json).has_value(), c.decodes) << c.name;

    // The first row must stay the complete catalogue with a model and a pair, because the lines
    // below index both lists without checking their size.
    const auto catalog = ChatCatalog::fromJSON(cases[0].json);
    EXPECT_EQ(catalog->pairs[0].highQualityTextModel, "h");
    EXPECT_EQ(catalog->pairs[0].costEffectiveTextModel, std::nullopt);
    // Writing an option out and reading it back must give an equal option, its legacy identifiers
    // included.
    EXPECT_EQ(ChatModelOption::fromAny(catalog->models[0].anyValue()), catalog->models[0]);
}

TEST(ChatCatalog, LoadsTheApplicationResource)
{
    const auto resources = DesktopCore::ResourceFolder::find();
    ASSERT_TRUE(resources) << resources.error().message();
    const auto shipped = ChatCatalog::load(*resources);
    ASSERT_TRUE(shipped.has_value()) << shipped.error().message();
    // Every pair names models the catalogue lists, so the policy can offer them all.
    for (const auto& pair : shipped->pairs) {
        // The braces copy the three optional identifiers into one list, so a single loop checks
        // them all. An unset one names no model and is skipped before it is dereferenced.
        for (const auto& id : {pair.topQualityTextModel, pair.highQualityTextModel, pair.costEffectiveTextModel}) {
            if (!id) continue;
            // Compares with the current identifier alone: a pair that names a model by one of its
            // legacy identifiers fails here.
            EXPECT_TRUE(std::any_of(shipped->models.begin(), shipped->models.end(), [&](const ChatModelOption& m) {
                return m.identifier == *id;
            })) << *id;
        }
    }

    TestSupport::TemporaryFolder folder("records-catalog");
    const auto file = folder.path() / "ChatCatalog.json";
    // This load has to come before the loop below, which creates the file. The expected message is
    // the full path followed by the system's text for a missing file.
    const auto missing = ChatCatalog::load(folder.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), file.string() + ": No such file or directory");
    struct Case {
        std::string_view content;
        std::string reason;
    };
    for (const auto& c : std::vector<Case>{{"{", "not JSON"}, {R"({"models":[]})", "not the catalogue's shape"}}) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before load() reads it. Opening it also truncates, so the second content
        // replaces the first.
        std::ofstream(file) << c.content;
        const auto broken = ChatCatalog::load(folder.path());
        ASSERT_FALSE(broken);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        // Whatever detail follows the reason is left free.
        EXPECT_EQ(broken.error().message().rfind(file.string() + ": " + c.reason, 0), 0u)
            << c.content << ": " << broken.error().message();
    }
}

TEST(AccessPolicy, EveryKeyIsARequiredBoolean)
{
    const auto policy = NativeAccessPolicy::fromAny(parsedAnyValue(R"({"geslotenModus":false,"transcriptionAllowed":true,
        "fileUploadAllowed":true,"assistantsAllowed":false,"supportAllowed":true})"));
    ASSERT_TRUE(policy);
    EXPECT_TRUE(policy->allowsFileUpload());
    EXPECT_TRUE(policy->allowsSupport());
    EXPECT_EQ(NativeAccessPolicy::fromAny(policy->anyValue()), policy);

    // Starts from a policy that is known to decode, so the one key taken away is the sole cause of
    // the refusal. The same holds for the number below: 0 is not read as false.
    AnyValue missing = policy->anyValue();
    missing.mapValue()->erase("supportAllowed");
    EXPECT_FALSE(NativeAccessPolicy::fromAny(missing));
    AnyValue number = policy->anyValue();
    (*number.mapValue())["geslotenModus"] = 0;
    EXPECT_FALSE(NativeAccessPolicy::fromAny(number));
    EXPECT_FALSE(NativeAccessPolicy::fromAny(AnyValue("x")));

    // Closed mode overrides the separate permissions: upload and support are still set to true in
    // this copy, yet both are refused.
    NativeAccessPolicy closed = *policy;
    closed.geslotenModus = true;
    EXPECT_FALSE(closed.allowsFileUpload());
    EXPECT_FALSE(closed.allowsSupport());
}

// The order that applies without a usable policy. Providers a policy leaves out are appended in
// this order too: ["x","google"] drops x and gives google, openai, anthropic, european.
const std::vector<std::string> defaultOrder{"openai", "anthropic", "google", "european"};

TEST(ProviderPolicy, OrderAndSelections)
{
    struct Case {
        std::string_view name, policy;
        std::vector<std::string> roles;
        std::vector<std::string> order;
        std::vector<std::string> enabled;
    };
    // The name "mistral" counts as "european", and a repeated name keeps its first place. The
    // "students" part applies to a user whose roles are just "leerling"; a staff role beside it
    // switches the part off. It replaces whole keys: the pupil gets openai back, because the
    // pupils' selections, which disable google, take the place of the organisation's list. Keys
    // the part does not name, such as providerOrder, stay in force.
    const std::vector<Case> cases = {
        {"empty policy", "{}", {"medewerker"}, defaultOrder, defaultOrder},
        {"aliases and repeats",
         R"({"providerOrder":["mistral","openai","mistral"]})",
         {},
         {"european", "openai", "anthropic", "google"},
         {"european", "openai", "anthropic", "google"}},
        {"unknown names dropped",
         R"({"providerOrder":["x","google"]})",
         {},
         {"google", "openai", "anthropic", "european"},
         {"google", "openai", "anthropic", "european"}},
        {"order as one text", R"({"providerOrder":"google"})", {}, defaultOrder, defaultOrder},
        {"order with a number", R"({"providerOrder":["google",1]})", {}, defaultOrder, defaultOrder},
        {"alias switched off",
         R"({"providerSelections":[{"provider":"mistral","quality":"disabled"}]})",
         {},
         defaultOrder,
         {"openai", "anthropic", "google"}},
        {"case-sensitive disabled",
         R"({"providerSelections":[{"provider":"google","quality":"Disabled"}]})",
         {},
         defaultOrder,
         defaultOrder},
        {"later selection wins",
         R"({"providerSelections":[{"provider":"openai","quality":"disabled"},{"provider":"openai","quality":"combined"}]})",
         {},
         defaultOrder,
         defaultOrder},
        {"one non-map selection voids all",
         R"({"providerSelections":[{"provider":"openai","quality":"disabled"},"x"]})",
         {},
         defaultOrder,
         defaultOrder},
        {"pupil overlay replaces the key",
         R"({"providerSelections":[{"provider":"openai","quality":"disabled"}],
             "students":{"providerSelections":[{"provider":"google","quality":"disabled"}]}})",
         {"leerling"},
         defaultOrder,
         {"openai", "anthropic", "european"}},
        {"pupil with staff role keeps the organisation's",
         R"({"providerSelections":[{"provider":"openai","quality":"disabled"}],
             "students":{"providerSelections":[{"provider":"google","quality":"disabled"}]}})",
         {"leerling", "medewerker"},
         defaultOrder,
         {"anthropic", "google", "european"}},
        {"pupil overlay keeps other keys",
         R"({"providerOrder":["google"],"students":{"providerSelections":[]}})",
         {"leerling"},
         {"google", "openai", "anthropic", "european"},
         {"google", "openai", "anthropic", "european"}},
    };
    for (const Case& c : cases) {
        const auto policy = policyMap(c.policy);
        EXPECT_EQ(resolveProviderPolicy(policy, c.roles).order, c.order) << c.name;
        EXPECT_EQ(enabledProviders(policy, c.roles), c.enabled) << c.name;
    }
    // Another name that is filed under "european". The key is the resolved provider, while the
    // selection itself keeps the name as the policy wrote it.
    const auto resolved = resolveProviderPolicy(
        policyMap(R"({"providerSelections":[{"provider":"blackForestLabs","quality":"costEffective"}]})"), {});
    ASSERT_EQ(resolved.selections.count("european"), 1u);
    EXPECT_EQ(resolved.selections.at("european").at("provider"), AnyValue("blackForestLabs"));
}

TEST(ProviderPolicy, AllowedChatModels)
{
    const auto option = [](std::string id) { return ChatModelOption{id, "Label " + id, {}}; };
    // The identifiers a pair may really offer. A pair can name others, such as "missing" below,
    // and those never reach the result.
    const std::vector<ChatModelOption> models{option("o-top"),  option("o-high"),  option("o-cheap"),
                                              option("a-high"), option("a-cheap"), option("shared")};
    // The fields are provider, top, high and cost-effective model. Google and european both name
    // "shared", which has to come out once, at the place of the first provider that gives it.
    const std::vector<ChatCatalog::Pair> pairs{
        {"openai", "o-top", "o-high", "o-cheap"},
        {"anthropic", std::nullopt, "a-high", "a-cheap"},
        {"google", std::nullopt, "shared", "missing"},
        {"european", std::nullopt, "shared", std::nullopt},
        {"openai", "x", "x", "x"}, // later pairs for the same provider are never consulted
    };
    struct Case {
        std::string_view name, policy;
        std::vector<std::string> expected;
    };
    // "combined" gives the cost-effective model before the high-quality one, and adds the top
    // model after them only when includeTopModel is a real boolean true. In the reordered row
    // european comes first and gives "shared", openai gives "o-high", anthropic is disabled and
    // google's "shared" is a repeat, so two models remain.
    const std::vector<Case> cases = {
        {"defaults: high quality each, shared once", "{}", {"o-high", "a-high", "shared"}},
        {"cost effective with missing model",
         R"({"providerSelections":[{"provider":"google","quality":"costEffective"},{"provider":"openai","quality":"costEffective"}]})",
         {"o-cheap", "a-high", "shared"}},
        {"combined without top model",
         R"({"providerSelections":[{"provider":"openai","quality":"combined"}]})",
         {"o-cheap", "o-high", "a-high", "shared"}},
        {"combined with top given as text",
         R"({"providerSelections":[{"provider":"openai","quality":"combined","includeTopModel":"true"}]})",
         {"o-cheap", "o-high", "a-high", "shared"}},
        {"combined with top model",
         R"({"providerSelections":[{"provider":"openai","quality":"combined","includeTopModel":true}]})",
         {"o-cheap", "o-high", "o-top", "a-high", "shared"}},
        {"disabled and reordered",
         R"({"providerOrder":["european"],"providerSelections":[{"provider":"anthropic","quality":"disabled"}]})",
         {"shared", "o-high"}},
        {"quality not text means high",
         R"({"providerSelections":[{"provider":"openai","quality":3}]})",
         {"o-high", "a-high", "shared"}},
    };
    for (const Case& c : cases) {
        // Collected in the order returned, so the comparison checks the order of the offer as well
        // as its content.
        std::vector<std::string> got;
        for (const auto& m : allowedChatModels(policyMap(c.policy), {}, models, pairs))
            got.push_back(m.identifier);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

} // namespace
} // namespace Korvane

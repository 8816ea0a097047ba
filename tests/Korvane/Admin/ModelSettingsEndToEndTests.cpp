// The organisation's model settings against korvane-backend over the REST client with the demo seed:
// the tenant record as the board administrator loads it, a save read back, and the save refused
// because another administrator changed the stored map after the load.

#include "Korvane/Admin/AdminTestFixture.h"
#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/AiSettings/ToolServers.h"
#include "Korvane/Admin/AiSettings/ToolSettings.h"
#include "Korvane/Admin/Onboarding/OnboardingPopups.h"
#include "Korvane/Errors/InterfaceLanguage.h"

#include "CloudBackend/Server/IntegrationFunctions.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using M = SettingsMap;
using A = AnyValue::Array;

// Base fixture for tests that run the settings model against the local backend. A test loads a
// target with record(), edits a copy of its map, hands both to save(), and then compares with
// storedConfig(), which reads the store directly. The loaded target matters as much as the edits:
// it carries the state the save is checked against, so an old one is refused. The prompt and tool
// fixtures below inherit this sign-in and model.
class ModelSettingsEndToEnd : public AdminTesting::AdminEndToEndTest {
protected:
    // GoogleTest builds a new fixture and calls this before each test. The order is fixed: sign in
    // as the board administrator, open the model for that session, then load it.
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves that helper. The macro makes it end SetUp
        // too, so no model is opened without a session.
        ASSERT_NO_FATAL_FAILURE(signIn(AdminTesting::demoBoard));
        openModel();
        ASSERT_TRUE(loadModel());
    }

    // Each call fetches the tenant record anew, so two calls stand for two administrators who
    // opened the same sheet. The load answers through a callback, and the helper waits for it to
    // give tests a plain value.
    NativeAiPolicyTarget record()
    {
        // The outer optional says whether the callback came at all, the AdminResult inside whether
        // the load succeeded. That is why the value is read with two stars below.
        std::optional<AdminResult<NativeAiPolicyTarget>> result;
        loadTenantRecord(*model, [&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        // EXPECT instead of ASSERT, because ASSERT returns void and cannot be used in a function
        // with a return value. The message reads the error only when a result came and holds one.
        EXPECT_TRUE(result && *result) << (result && !*result ? (*result).error().description : "");
        return result && *result ? **result : NativeAiPolicyTarget{};
    }
    // Waits for the save's callback and returns its answer. No answer also reads as false, so the
    // expectation on spinUntil is what tells a timeout from a real refusal in the tests that
    // expect false.
    bool save(const NativeAiPolicyTarget& target, const M& settings)
    {
        std::optional<bool> saved;
        saveModelSettings(*model, target, settings, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    // Reads the document from the backend's own store, past the REST client and the model, so a
    // test sees what was really written. A missing document, a missing field and a field that is
    // no map each give an empty map.
    M storedConfig() const
    {
        auto snapshot = served.local->firestore()->document("tenants/demoschool").get();
        if (!snapshot || !snapshot->exists()) return {};
        const auto data = snapshot->data();
        const auto found = data.find("aiModelConfig");
        return found != data.end() && found->second.mapValue() ? *found->second.mapValue() : M{};
    }
};

TEST_F(ModelSettingsEndToEnd, TheBoardAdministratorLoadsAWritableRecordAndSavesAnOrder)
{
    const auto target = record();
    // Fatal, since everything after it edits and saves at the organisation's level.
    ASSERT_EQ(target.scope, "tenant");
    EXPECT_EQ(target.sourceID, "demoschool");
    EXPECT_EQ(target.data.at("_nativeCanWriteModels").boolValue(), true);
    auto settings = workingModelSettings(target.data);
    EXPECT_EQ(providerOrder(settings), (std::vector<std::string>{"openai", "anthropic", "google", "european"}));

    // Stored on purpose with a repeat and an old name. Reading it back gives google, then european
    // for mistral, skips the second google, and appends openai and anthropic in their default
    // order.
    settings.insert_or_assign("providerOrder", AnyValue(AnyValue::Array{AnyValue("google"), AnyValue("mistral"), AnyValue("google")}));
    settings = withProviderChoice(settings, "anthropic", "quality", AnyValue("disabled"));
    settings.insert_or_assign("provider", AnyValue("mistral"));
    ASSERT_TRUE(save(target, settings)) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.MODELLEN.AI_PROVIDER.SAVED"));
    // The line above would also pass if the text lookup handed back the key itself on both sides.
    // This one rules that out.
    EXPECT_NE(model->notice(), std::optional<std::string>("ADMIN.MODELLEN.AI_PROVIDER.SAVED")) << "the words, not the key";
    EXPECT_FALSE(model->busy());

    const auto reread = workingModelSettings(record().data);
    // The working copy built from the new record equals the raw stored map, so loading adds or
    // rewrites nothing in a map that was saved this way.
    EXPECT_EQ(reread, storedConfig());
    EXPECT_EQ(providerOrder(reread), (std::vector<std::string>{"google", "european", "openai", "anthropic"}));
    // Selections follow the provider order, so index 3 is anthropic, the last of the four read
    // back above.
    EXPECT_EQ(*providerSelections(reread)[3].at("quality").stringValue(), "disabled");
    EXPECT_EQ(backgroundProvider(reread), "european");
    // Keys the screen does not edit travel along.
    EXPECT_TRUE(reread.contains("llm"));
}

TEST_F(ModelSettingsEndToEnd, AChangeSinceLoadingRefusesTheSaveAndWritesNothing)
{
    // Both loads happen before either save, so the two targets hold the same stored map. The first
    // one becomes outdated as soon as the second is saved.
    const auto loaded = record();
    const auto other = record();
    // One step up swaps european with google: openai, anthropic, european, google.
    const auto theirs = movingProvider(workingModelSettings(other.data), "european", -1);
    ASSERT_TRUE(save(other, theirs));

    // The first sheet still holds the map as it was when it loaded.
    const auto mine = withProviderChoice(workingModelSettings(loaded.data), "openai", "quality", AnyValue("costEffective"));
    EXPECT_FALSE(save(loaded, mine));
    EXPECT_TRUE(model->error().has_value());
    EXPECT_FALSE(model->busy());
    // Comparing with the whole map shows that nothing of the refused edit slipped in, not even the
    // one changed tier.
    EXPECT_EQ(storedConfig(), theirs);

    // Saving the same edits over a fresh load passes.
    EXPECT_TRUE(save(record(), mine));
    // The save replaces the map instead of merging it. These edits were built on the first load,
    // so the other administrator's move of european is gone once they are stored over a fresh
    // target.
    EXPECT_EQ(storedConfig(), mine);
}

TEST_F(ModelSettingsEndToEnd, InvalidSettingsOrAnotherLevelAreRefusedBeforeAnyWrite)
{
    const auto target = record();
    const auto before = storedConfig();
    // The target is good here and only the background provider is unknown, so the refusal comes
    // from the settings.
    EXPECT_FALSE(save(target, {{"provider", AnyValue("foo")}}));
    auto school = target;
    // From here on the settings are an empty map, which counts as valid. Only the changed scope,
    // and after it the changed record id, can cause the refusal.
    school.scope = "school";
    EXPECT_FALSE(save(school, {}));
    auto forged = target;
    // An id with a slash and dots is not the plain id of a record, so it must not end up in a
    // document path.
    forged.sourceID = "../limieten";
    EXPECT_FALSE(save(forged, {}));
    EXPECT_EQ(storedConfig(), before);
}

// Adds the prompt targets (organisation, schools and groups) to the signed-in model. Its save()
// takes prompt texts and hides the base fixture's save() for model settings, so inside these tests
// the name means saving prompts.
class PromptsEndToEnd : public ModelSettingsEndToEnd {
protected:
    // Loads the whole list again on each call. The entries are copies and keep the prompts as they
    // were at that moment.
    std::vector<NativeAiPolicyTarget> targets()
    {
        std::optional<AdminResult<std::vector<NativeAiPolicyTarget>>> result;
        model->loadPromptTargets([&](auto loaded) { result = std::move(loaded); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result && *result);
        return result && *result ? **result : std::vector<NativeAiPolicyTarget>{};
    }
    // Finds one target by its "scope:id" identity in a fresh load. Tests that need an outdated
    // target keep the returned copy, tests that need a current one call this again. An unknown
    // identity fails the test and gives an empty target, so the code after it still runs.
    NativeAiPolicyTarget target(std::string_view identity)
    {
        for (auto& candidate : targets())
            if (candidate.identity() == identity) return candidate;
        ADD_FAILURE() << "no target " << identity;
        return {};
    }
    // Takes only the prompts to change, by key. Keys left out of the map are not part of the save.
    bool save(const NativeAiPolicyTarget& target, const PromptTexts& prompts)
    {
        std::optional<bool> saved;
        model->savePrompts(target, prompts, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    // Reads a prompt past the model. Organisation records are in the default database, schools and
    // groups in the one named demoschool, so the path's prefix picks the store.
    std::string stored(const std::string& path, std::string_view key) const
    {
        auto snapshot = (path.starts_with("tenants/") ? served.local->firestore() : served.local->firestore("demoschool"))->document(path).get();
        // An absent document gives a marker instead of an empty text. When a test expects "", it
        // therefore also proves that the document exists and only the prompt is empty.
        return snapshot && snapshot->exists() ? storedPrompt(snapshot->data(), key) : std::string("<missing>");
    }
};

TEST_F(PromptsEndToEnd, TargetsCarryTheBoardAdministratorsWriteRight)
{
    const auto loaded = targets();
    // The demo seed has at least the organisation, one school and one group, and each of them is
    // looked up below.
    ASSERT_GE(loaded.size(), 3u);
    for (const auto& entry : loaded) EXPECT_NE(entry.scope, "leerling") << "pupils have no prompt of their own";
    struct Case { const char* identity; bool writable; };
    // The right differs per level for the same administrator: the organisation and the group can
    // be written, the school only read.
    for (const auto& test : {Case{"tenant:demoschool", true}, Case{"school:hoofdlocatie", false}, Case{"groep:klas-1a", true}}) {
        // The projection calls identity() on each entry, so the search compares texts and not
        // whole targets.
        const auto found = std::ranges::find(loaded, std::string(test.identity), &NativeAiPolicyTarget::identity);
        // Must be fatal, because the next line dereferences the iterator.
        ASSERT_NE(found, loaded.end()) << test.identity;
        EXPECT_EQ(found->data.at("_nativeCanWritePrompts").boolValue(), test.writable) << test.identity;
    }
}

TEST_F(PromptsEndToEnd, ASaveWritesTheChangedPromptsAndAStaleOneIsRefused)
{
    // Kept for the whole test. It is current for the first save and outdated for the second, since
    // it still holds the prompt from before.
    const auto group = target("groep:klas-1a");
    ASSERT_TRUE(save(group, {{"leerlingSysteemprompt", "Antwoord kort."}})) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.PROMPTS.SAVED"));
    EXPECT_NE(model->notice(), std::optional<std::string>("ADMIN.PROMPTS.SAVED")) << "the words, not the key";
    EXPECT_EQ(stored("groepen/klas-1a", "leerlingSysteemprompt"), "Antwoord kort.");
    // The target as loaded before that save no longer matches the stored prompt.
    EXPECT_FALSE(save(group, {{"leerlingSysteemprompt", "Iets anders."}}));
    // The refused text did not replace the first one.
    EXPECT_EQ(stored("groepen/klas-1a", "leerlingSysteemprompt"), "Antwoord kort.");
    // Emptied, the group inherits again.
    EXPECT_TRUE(save(target("groep:klas-1a"), {{"leerlingSysteemprompt", ""}}));
    // An empty text is a valid save and clears the group's own prompt. That save needed a target
    // loaded again, as the one from the start was already outdated.
    EXPECT_EQ(stored("groepen/klas-1a", "leerlingSysteemprompt"), "");

    const auto tenant = target("tenant:demoschool");
    // The organisation takes both keys in one save, where a group has only the pupils' one.
    EXPECT_TRUE(save(tenant, {{"medewerkerSysteemprompt", "Wees zakelijk."}, {"leerlingSysteemprompt", "Wees vriendelijk."}}));
    EXPECT_EQ(stored("tenants/demoschool", "medewerkerSysteemprompt"), "Wees zakelijk.");
}

TEST_F(PromptsEndToEnd, RefusedPromptsWriteNothingAndSaySo)
{
    const auto group = target("groep:klas-1b");
    const auto school = target("school:hoofdlocatie");
    const auto tenant = target("tenant:demoschool");
    // Each case breaks a single rule with a target that was loaded properly, so the refusal can be
    // put down to that rule.
    const struct {
        const char* what;
        // A reference to one of the three targets above, which outlive the table.
        const NativeAiPolicyTarget& target;
        PromptTexts prompts;
    } cases[] = {
        {"a group has only the pupils' prompt", group, {{"medewerkerSysteemprompt", "x"}}},
        {"over the byte limit", tenant, {{"leerlingSysteemprompt", std::string(maximumPromptBytes + 1, 'a')}}},
        {"no changes", tenant, {}},
        {"no right to update schools", school, {{"leerlingSysteemprompt", "x"}}},
    };
    for (const auto& c : cases) {
        // Clears the message of the previous case. Without this a case that set no error would
        // pass on the one left behind.
        model->setError(std::nullopt);
        EXPECT_FALSE(save(c.target, c.prompts)) << c.what;
        // The four refusals show the same general text, whatever the reason was.
        EXPECT_EQ(model->error(), std::optional(chatText("FILE.UNAVAILABLE"))) << c.what;
        EXPECT_FALSE(model->busy()) << c.what;
    }
    // The documents exist, or the helper would return its marker, and none of the refused texts
    // reached them.
    EXPECT_EQ(stored("groepen/klas-1b", "medewerkerSysteemprompt"), "");
    EXPECT_EQ(stored("tenants/demoschool", "leerlingSysteemprompt"), "");
    EXPECT_EQ(stored("scholen/hoofdlocatie", "leerlingSysteemprompt"), "");
}

// Adds connector registration to the signed-in model. A registration returns an entry for the
// server list and leaves the secret with the backend. Saving that list is a separate step, covered
// by the next fixture.
class ToolServersEndToEnd : public ModelSettingsEndToEnd {
protected:
    void SetUp() override
    {
        // The base's sign-in and load come first; the integration functions are then added to the
        // same local backend that the tests read from.
        ModelSettingsEndToEnd::SetUp();
        CloudBackend::registerIntegrationFunctions(*served.local);
    }
    // Absent and empty stay apart here: nullopt means there is no such document, an empty map
    // means one without fields.
    std::optional<M> document(const std::string& path) const
    {
        auto snapshot = served.local->firestore()->document(path).get();
        if (!snapshot || !snapshot->exists()) return std::nullopt;
        return snapshot->data();
    }
    // Runs one registration to its end and returns the new list entry, or nullopt when it was
    // refused. The optional flag reports whether the work was started at all.
    std::optional<M> run(const ToolServerRegistration& registration, bool* started = nullptr)
    {
        // Two layers again: the outer one is filled when the callback runs, the inner one is empty
        // when the registration was refused. One optional could not tell a refusal from a callback
        // still to come.
        std::optional<std::optional<M>> result;
        const bool began = registerToolServer(*model, registration, [&](std::optional<M> entry) { result = std::move(entry); });
        if (started) *started = began;
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        return result ? *result : std::nullopt;
    }
};

TEST_F(ToolServersEndToEnd, ABearerSecretReachesOnlyTheSecretStore)
{
    // The spaces around the name are deliberate. The entry below must hold "Documenten" without
    // them.
    const ToolServerRegistration registration{"docs-server", " Documenten ", "https://tools.example.test/mcp", "bearer", "s3cret-token", "", {"read"}};
    const auto entry = run(registration);
    ASSERT_TRUE(entry) << model->error().value_or("");
    EXPECT_EQ(*entry->at("connectorId").stringValue(), "docs-server");
    EXPECT_EQ(*entry->at("name").stringValue(), "Documenten");
    EXPECT_EQ(*entry->at("authType").stringValue(), "bearer");
    // Looks at each value and not just at a key called secret, so the token would also be found
    // under another name.
    for (const auto& [key, value] : *entry) EXPECT_NE(value, AnyValue("s3cret-token")) << key;

    const auto registered = document("mcpConnectors/docs-server");
    ASSERT_TRUE(registered);
    EXPECT_EQ(*registered->at("tenant").stringValue(), "demoschool");
    EXPECT_EQ(*registered->at("baseUrl").stringValue(), "https://tools.example.test/mcp");
    for (const auto& [key, value] : *registered) EXPECT_NE(value, AnyValue("s3cret-token")) << "registration carries no secret: " << key;
    // The token has a document of its own, apart from the registration that describes the server.
    const auto secret = document("mcpConnectorSecrets/docs-server");
    ASSERT_TRUE(secret);
    EXPECT_EQ(*secret->at("secret").stringValue(), "s3cret-token");
    // Nothing of the tenant record changed: the entry is the caller's to save with the list.
    EXPECT_FALSE(document("tenants/demoschool")->contains("mcpServersUpdatedBy"));
}

TEST_F(ToolServersEndToEnd, BadInputIsRefusedBeforeAnyCall)
{
    struct Case { const char* name; ToolServerRegistration registration; };
    const std::vector<Case> cases{
        {"slash in id", {"../mcpConnectorSecrets", "Docs", "https://tools.example.test", "bearer", "s3cret", "", {}}},
        {"http", {"docs2", "Docs", "http://tools.example.test", "bearer", "s3cret", "", {}}},
        {"name of 201", {"docs3", std::string(201, 'n'), "https://tools.example.test", "none", "", "", {}}},
    };
    for (const auto& test : cases) {
        // Starts as true, so a false afterwards can only have been written by the call.
        bool started = true;
        EXPECT_FALSE(run(test.registration, &started)) << test.name;
        // The callback still comes for input refused at once, which is why run() can wait for it
        // here too.
        EXPECT_FALSE(started) << test.name << ": refused at once, the model not busy";
        EXPECT_FALSE(model->busy());
    }
    EXPECT_FALSE(document("mcpConnectors/docs2"));
    EXPECT_FALSE(document("mcpConnectors/docs3"));
    EXPECT_FALSE(document("mcpConnectorSecrets/docs2"));
    // The backend holds the same line for a caller that skips the console's check.
    auto reply = rest->functions("europe-west1")->call("registerMcpHttpConnector",
        AnyValue(M{{"connectorId", AnyValue("a/b")}, {"tenant", AnyValue("demoschool")}, {"name", AnyValue("x")},
                   {"baseUrl", AnyValue("https://tools.example.test")}, {"authType", AnyValue("none")}}),
        std::chrono::seconds(30), {});
    // This call goes straight to the function without the console's rules, so the refusal of "a/b"
    // is the backend's own.
    EXPECT_FALSE(reply);
}

class ToolSettingsEndToEnd : public ToolServersEndToEnd {
protected:
    // Passes the server list and the two maps in one save. An outdated target is refused just as
    // with the model settings.
    bool saveTools(const NativeAiPolicyTarget& target, const std::vector<M>& servers, const M& connectors, const M& settings)
    {
        std::optional<bool> saved;
        saveToolSettings(*model, target, servers, connectors, settings, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    }
    // One field of the organisation's record as stored. A missing record and a missing field both
    // give a null value, which tests use to see that nothing was written.
    AnyValue stored(std::string_view key) const
    {
        const auto record = document("tenants/demoschool");
        const auto found = record ? record->find(key) : M::const_iterator();
        // The default iterator is never compared: without a record the condition stops at its
        // first part.
        return record && found != record->end() ? found->second : AnyValue();
    }
};

TEST_F(ToolSettingsEndToEnd, ASaveStoresTheNormalFormOfEveryServerAndTheTwoMaps)
{
    const auto target = record();
    ASSERT_EQ(target.data.at("_nativeCanWriteModels"), AnyValue(true));
    // Points into target.data, so it is valid only while target lives and stays unchanged. The
    // server is copied out below before it is edited.
    const auto* seeded = target.data.at("mcpServers").arrayValue();
    ASSERT_TRUE(seeded && seeded->size() == 1);
    auto wiki = *seeded->front().mapValue();
    wiki.insert_or_assign("enabled", AnyValue(false));
    // Three keys here do not belong in a stored entry: url, secret and headerName. They must be
    // gone after the save, while sse as transport must stay.
    const M added{{"id", AnyValue("n1")}, {"connectorId", AnyValue("n1")}, {"name", AnyValue("Nieuw")}, {"url", AnyValue("https://x.test")},
                  {"secret", AnyValue("s3cret")}, {"headerName", AnyValue("X-Key")}, {"transport", AnyValue("sse")}};
    // The extra key checks that the connector map is stored as given and not cut down to known
    // keys.
    const M connectors{{"enabledConnectors", AnyValue(A{AnyValue("outlook_email")})}, {"keep", AnyValue(true)}};
    const M settings{{"OpenAI", AnyValue(M{{"openai_web_search", AnyValue("hidden")}})}};
    ASSERT_TRUE(saveTools(target, {wiki, added}, connectors, settings)) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("TOOLS.SAVE_SUCCESS"));
    EXPECT_NE(model->notice(), std::optional<std::string>("TOOLS.SAVE_SUCCESS")) << "the words, not the key";

    const auto list = stored("mcpServers");
    const auto* servers = list.arrayValue();
    ASSERT_TRUE(servers && servers->size() == 2);
    EXPECT_EQ(servers->at(0).mapValue()->at("enabled"), AnyValue(false));
    // A field the test did not touch survives the rewriting of the entry.
    EXPECT_EQ(servers->at(0).mapValue()->at("description"), wiki.at("description"));
    const auto& second = *servers->at(1).mapValue();
    for (const char* dropped : {"url", "secret", "headerName"}) EXPECT_FALSE(second.contains(dropped)) << dropped;
    EXPECT_EQ(second.at("transport"), AnyValue("sse"));
    EXPECT_EQ(stored("mcpConnectors"), AnyValue(connectors));
    EXPECT_EQ(stored("providerToolSettings"), AnyValue(settings));
}

TEST_F(ToolSettingsEndToEnd, RefusedSavesWriteNothing)
{
    const auto target = record();
    const auto before = document("tenants/demoschool");
    const M good{{"connectorId", AnyValue("ok")}};
    struct Case { const char* name; std::vector<M> servers; };
    const std::vector<Case> cases{
        {"a connector id with a slash", {M{{"connectorId", AnyValue("a/b")}}}},
        {"a local server not stored before", {M{{"id", AnyValue("l")}, {"connectorId", AnyValue("l")}, {"transport", AnyValue("stdio")}}}},
        {"the same id twice", {good, good}},
        {"101 servers", std::vector<M>(101, good)},
    };
    for (const auto& test : cases) {
        EXPECT_FALSE(saveTools(target, test.servers, {}, {})) << test.name;
        // Compares the complete document, so a refused save may not leave even a changed time or
        // name behind.
        EXPECT_EQ(document("tenants/demoschool"), before) << test.name;
    }
    // Another administrator's change of the servers since the load wins.
    const AnyValue theirs(A{AnyValue(M{{"connectorId", AnyValue("theirs")}})});
    // Written directly into the store, past the model, so the target loaded at the start does not
    // know of it.
    ASSERT_TRUE(served.local->firestore()->document("tenants/demoschool").update({{"mcpServers", theirs}}));
    EXPECT_FALSE(saveTools(target, {good}, {}, {}));
    EXPECT_TRUE(model->error().has_value());
    EXPECT_EQ(stored("mcpServers"), theirs);
}

TEST_F(ToolSettingsEndToEnd, PopUpsSaveTheEightFieldsAndAnotherAdministratorsSaveWins)
{
    const auto target = record();
    // Fills the eight fields from the record, with these two texts for audiences that have none
    // stored.
    auto values = onboardingPopupValues(target.data, {{"medewerker", "Welkom"}, {"leerling", "Hoi"}});
    values.insert_or_assign("leerlingPopupFrequentie", AnyValue("periodiek"));
    values.insert_or_assign("leerlingPopupIntervalMaanden", AnyValue(6));
    const auto save = [&](const NativeAiPolicyTarget& on, const M& settings) {
        std::optional<bool> saved;
        saveOnboardingPopupSettings(*model, on, settings, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    };
    auto bad = values;
    // Zero is below the lowest interval of 1 month. The field read on the next lines is one that a
    // successful save would have filled.
    bad.insert_or_assign("medewerkerPopupIntervalMaanden", AnyValue(0));
    EXPECT_FALSE(save(target, bad)) << "refused before any write";
    EXPECT_TRUE(stored("leerlingPopupFrequentie").isNull());

    // A mandatory video must be published and marked for its audience.
    for (const auto& [key, video] : {std::pair{"medewerkerVerplichteEersteInlogVideoId", "veilig-online"},
                                     std::pair{"leerlingVerplichteEersteInlogVideoId", "breuken-uitgelegd"},
                                     std::pair{"medewerkerVerplichteEersteInlogVideoId", "bestaat-niet"}}) {
        // A copy per case, so the unfit video of one case does not carry over into the next.
        auto unfit = values;
        unfit.insert_or_assign(key, AnyValue(video));
        EXPECT_FALSE(save(target, unfit)) << key << " " << video;
        EXPECT_TRUE(stored("leerlingPopupFrequentie").isNull()) << video;
    }
    // The same video that was refused for pupils is accepted for staff, so the mark is judged per
    // audience.
    values.insert_or_assign("medewerkerVerplichteEersteInlogVideoId", AnyValue("breuken-uitgelegd"));
    ASSERT_TRUE(save(target, values)) << model->error().value_or("");
    EXPECT_EQ(model->notice(), adminLocalized("ADMIN.WAARSCHUWINGEN.SAVED"));
    EXPECT_NE(model->notice(), std::optional<std::string>("ADMIN.WAARSCHUWINGEN.SAVED")) << "the words, not the key";
    for (const auto& key : onboardingPopupKeys()) EXPECT_EQ(stored(key), values.at(key)) << key;

    // The same load again: the record holds another administrator's save now.
    values.insert_or_assign("medewerkerPopupTekst", AnyValue("Tweede"));
    // The target still describes the record from before the first save. That this save came from
    // the same session makes no difference.
    EXPECT_FALSE(save(target, values));
    EXPECT_EQ(stored("medewerkerPopupTekst"), AnyValue("Welkom"));
    ASSERT_TRUE(save(record(), values)) << "a fresh load saves";
    EXPECT_EQ(stored("medewerkerPopupTekst"), AnyValue("Tweede"));
}

// The platform's own onboarding videos count beside the organisation's: offered in the content
// language, and a mandatory choice of one is saved; an unpublished one is neither.
TEST_F(ToolSettingsEndToEnd, ThePlatformsOnboardingVideosAreOfferedInTheContentLanguageAndSaved)
{
    // Builds a video marked for pupils only, with a Dutch title and an English translation. The
    // status is the one thing that varies, so it alone decides between the two documents below.
    const auto video = [](std::string status) {
        return M{{"titel", AnyValue("Welkom bij de school")},
                 {"translations", AnyValue(M{{"en", AnyValue(M{{"titel", AnyValue("Welcome to school")}})}})},
                 {"order", AnyValue(1)},
                 {"geschiktAlsOnboardingVideoVoorLeerlingen", AnyValue(true)},
                 {"_fl_meta_", AnyValue(M{{"locale", AnyValue("default")}, {"env", AnyValue("production")},
                                          {"schema", AnyValue("videos")}, {"status", AnyValue(std::move(status))}})}};
    };
    ASSERT_TRUE(served.local->firestore()->document("videos/platform-welkom").set(video("publish")));
    ASSERT_TRUE(served.local->firestore()->document("videos/platform-concept").set(video("draft")));

    const auto offered = loadOnboardingVideos(*model->scope(), "en");
    ASSERT_TRUE(offered);
    std::vector<std::string> ids;
    for (const auto& item : *offered) ids.push_back(item.sourceID);
    EXPECT_EQ(ids, (std::vector<std::string>{"breuken-uitgelegd", "platform-welkom"})) << "the organisation's first, drafts left out";
    // The platform's video comes from the default database, and the item remembers this.
    EXPECT_EQ(offered->back().database, "default");
    EXPECT_EQ(offered->back().localizedText("titel"), "Welcome to school");
    EXPECT_TRUE(isOnboardingVideoFor(offered->back(), "leerling"));
    EXPECT_FALSE(isOnboardingVideoFor(offered->back(), "medewerker"));

    const auto target = record();
    auto values = onboardingPopupValues(target.data, {{"medewerker", "Welkom"}, {"leerling", "Hoi"}});
    const auto save = [&](const M& settings) {
        std::optional<bool> saved;
        // Loads the record again for each save. An outdated target is thereby ruled out, and a
        // refusal must come from the chosen video.
        saveOnboardingPopupSettings(*model, record(), settings, [&](bool ok) { saved = ok; });
        EXPECT_TRUE(spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    };
    for (const auto* refused : {"platform-concept", "bestaat-niet"}) {
        values.insert_or_assign("leerlingVerplichteEersteInlogVideoId", AnyValue(refused));
        EXPECT_FALSE(save(values)) << refused;
    }
    values.insert_or_assign("medewerkerVerplichteEersteInlogVideoId", AnyValue("platform-welkom"));
    // The loop left an unknown id in the pupils' field. Emptying it leaves the staff choice as the
    // only reason to refuse.
    values.insert_or_assign("leerlingVerplichteEersteInlogVideoId", AnyValue(""));
    EXPECT_FALSE(save(values)) << "marked for pupils, not for staff";
    values.insert_or_assign("medewerkerVerplichteEersteInlogVideoId", AnyValue(""));
    values.insert_or_assign("leerlingVerplichteEersteInlogVideoId", AnyValue("platform-welkom"));
    ASSERT_TRUE(save(values)) << model->error().value_or("");
    EXPECT_EQ(stored("leerlingVerplichteEersteInlogVideoId"), AnyValue("platform-welkom"));
}

} // namespace
} // namespace Korvane::Admin

int main(int argc, char** argv)
{
    // Must exist before the tests run, because Qt's event handling needs an application object and
    // the helpers wait for callbacks.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Checks the settings model, the tab rules and the integration copy by comparing what they return
 * with what ends up in an embedded backend. The first tests call pure functions on tables of
 * cases. The later ones share a fixture that opens a new local backend for each test and builds
 * the environment through which a model reaches it. Writes and listeners answer by callback, so a
 * test starts an action, pumps the event loop until the callback or the model's copy shows the
 * result, and then reads the backend directly. Shared models and the signed-in reader are static
 * state, so the tests that use them put them back at the end.
 */
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Backend/SignedInUser.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Settings/SettingsIntegrations.h"
#include "Korvane/Settings/SettingsModel.h"
#include "Korvane/Settings/SettingsTabs.h"

#include "Korvane/KorvaneTests.h"
#include "Korvane/Localisation/LanguagePlatform.h"
#include "Korvane/Localisation/TranslationCatalogs.h"
#include "Korvane/Localisation/TranslationLanguage.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/IntegrationFunctions.h"
#include "CloudBackend/Server/OAuthFunctions.h"
#include "DesktopCore/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using Korvane::SettingsModel;
using Korvane::SignedInContext;
using DesktopCore::AnyValue;

namespace {

// Builds the context a model is made for. The e-mail stays unset, so a test in which access
// depends on the person record has to fill it in. The tenant document goes into the session, which
// is where the organisation's defaults and servers are read from.
SignedInContext person(std::string uid, std::string tenant, bool pupil, AnyValue::Map tenantDocument = {})
{
    SignedInContext context;
    context.uid = std::move(uid);
    context.tenant.tenant = std::move(tenant);
    // Exactly one role is given, so a case is either a pupil or staff and never both.
    context.realRoles = pupil ? std::vector<std::string>{"leerling"} : std::vector<std::string>{"medewerker"};
    context.session.tenant = std::move(tenantDocument);
    return context;
}

// A stored "basic" or "advanced" wins over everything. Any other stored value counts as no choice,
// and then the tenant's default applies to pupils alone. What is left ends at "advanced".
TEST(SettingsPreferencesTests, InterfaceModeFromStoredChoiceThenPupilDefault)
{
    const AnyValue::Map basicPupils{{"leerlingStandaardWeergave", AnyValue("basic")}};
    struct Case {
        std::optional<AnyValue> stored;
        bool pupil;
        AnyValue::Map tenant;
        std::string expected;
    };
    // The tenant default has to be the text "basic" to count: the boolean true gives a pupil
    // "advanced". A stored "expert" is dropped, and since that person is staff the pupils' default
    // is skipped, giving "advanced". A stored number 1 is dropped as well, but there the person is
    // a pupil, so the tenant's "basic" applies.
    const Case cases[] = {
        {std::nullopt, true, basicPupils, "basic"},
        {std::nullopt, false, basicPupils, "advanced"},
        {std::nullopt, true, {}, "advanced"},
        {std::nullopt, true, {{"leerlingStandaardWeergave", AnyValue("advanced")}}, "advanced"},
        {std::nullopt, true, {{"leerlingStandaardWeergave", AnyValue(true)}}, "advanced"},
        {AnyValue("advanced"), true, basicPupils, "advanced"},
        {AnyValue("basic"), false, {}, "basic"},
        {AnyValue("Basic"), true, basicPupils, "basic"},
        {AnyValue("expert"), false, basicPupils, "advanced"},
        {AnyValue(1), true, basicPupils, "basic"},
    };
    for (const auto& c : cases) {
        AnyValue::Map account;
        // An absent choice leaves the key out altogether, which is a different input from a key
        // holding an unusable value.
        if (c.stored) account.emplace("interfaceMode", *c.stored);
        EXPECT_EQ(SettingsModel::interfaceMode(account, person("u", "t", c.pupil, c.tenant)), c.expected)
            << (c.stored && c.stored->stringValue() ? *c.stored->stringValue() : "-") << " pupil " << c.pupil;
    }
}

TEST(SettingsPreferencesTests, SystemPromptJoinsInstructionsAndTrimmedExtraText)
{
    using Choices = std::map<std::string, std::string, std::less<>>;
    // Each style at "standaard" adds no sentence, so this map on its own composes to an empty
    // prompt. The cases change one style at a time from here.
    const Choices standard{{"antwoordBasisstijl", "standaard"}, {"antwoordToon", "standaard"},
                           {"antwoordOpmaak", "standaard"}, {"antwoordEmojis", "standaard"}};
    auto formal = standard;
    formal["antwoordToon"] = "zakelijk";
    // A value the composer does not know adds nothing, just as "standaard" does, and does not end
    // up in the prompt as raw text.
    auto unknown = standard;
    unknown["antwoordToon"] = "brutaal";
    struct Case {
        Choices choices;
        std::string extra;
        std::string expected;
    };
    // The newline is a separator between two non-empty parts. With the formal tone and an extra
    // text of three spaces the trimmed text is empty, so the result ends after the first sentence
    // without a trailing newline. With no instructions the extra text stands alone, without a
    // leading one.
    const Case cases[] = {
        {formal, "Wees kort.", "Gebruik een formele toon.\nWees kort."},
        {formal, " \n Wees kort.\n\t", "Gebruik een formele toon.\nWees kort."},
        {formal, "   ", "Gebruik een formele toon."},
        {standard, "  \n ", ""},
        {standard, "Wees kort.", "Wees kort."},
        {unknown, "", ""},
        {{}, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsModel::composeSystemPrompt(c.choices, c.extra), c.expected) << "extra '" << c.extra << "'";
}

TEST(SettingsTabsTests, ShownTabsAndSelectionFollowTheModeWithoutForgettingTheStoredTab)
{
    using namespace Korvane::SettingsTabs;
    using Korvane::SettingsTab;
    // Holds all eight tabs in a shuffled order, so a result in the right order can't come from
    // passing the input through.
    const std::vector<SettingsTab> all{SettingsTab::advanced,    SettingsTab::account, SettingsTab::github, SettingsTab::local,
                                       SettingsTab::connections, SettingsTab::voice,   SettingsTab::ai,     SettingsTab::general};
    // The basic mode keeps four of the eight tabs and still sorts them in tab-bar order.
    EXPECT_EQ(shown(all, "basic"),
              (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::voice, SettingsTab::account, SettingsTab::advanced}));
    EXPECT_EQ(shown(all, "advanced").size(), 8u);
    EXPECT_EQ(shown(all, "advanced").front(), SettingsTab::general) << "tab-bar order, not the order given";
    // Filtering never adds a tab: voice and advanced were not offered and stay away, while ai is
    // offered but dropped by the mode.
    EXPECT_EQ(shown({SettingsTab::account, SettingsTab::ai, SettingsTab::general}, "basic"), (std::vector<SettingsTab>{SettingsTab::general, SettingsTab::account}));

    struct Case {
        std::optional<std::string> stored;
        std::string mode;
        SettingsTab expected;
    };
    // The stored text is matched exactly and must also name a tab that is shown. "github" gives
    // general in basic mode and github again in advanced mode, so the fallback must not overwrite
    // the stored choice. "Voice" with a capital, an empty text and no value all fall back to
    // general.
    const Case cases[] = {
        {"github", "basic", SettingsTab::general},
        {"github", "advanced", SettingsTab::github},
        {"voice", "basic", SettingsTab::voice},
        {"Voice", "advanced", SettingsTab::general},
        {"", "advanced", SettingsTab::general},
        {std::nullopt, "basic", SettingsTab::general},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selection(c.stored, shown(all, c.mode)), c.expected) << c.stored.value_or("-") << " " << c.mode;

    EXPECT_EQ(size(SettingsTab::voice), (Size{640, 380}));
    EXPECT_EQ(size(SettingsTab::connections), (Size{700, 600}));
    // The raw value is what gets stored, so each tab must survive the way to text and back. A new
    // tab has to be added to both conversions.
    for (const auto candidate : all) EXPECT_EQ(tab(rawValue(candidate)), candidate);
}

// A server record is told apart by its "id" when that is a text, else by its "connectorId".
TEST(SettingsServerTests, TheIdentifierIsTheTextIdElseTheTextConnectorId)
{
    // An empty result has two causes: an "id" that is itself an empty text, which stops the search
    // before "connectorId", and a record in which neither field is a text. Numbers and booleans
    // are not converted: id 7 with connector "k1" gives "k1".
    const struct {
        const char* name;
        AnyValue::Map data;
        std::string id;
    } cases[] = {
        {"both texts", {{"id", AnyValue("org1")}, {"connectorId", AnyValue("k1")}}, "org1"},
        {"a number as id", {{"id", AnyValue(7)}, {"connectorId", AnyValue("k1")}}, "k1"},
        {"connector only", {{"connectorId", AnyValue("k2")}}, "k2"},
        {"an empty id is still a text", {{"id", AnyValue("")}, {"connectorId", AnyValue("k3")}}, ""},
        {"neither a text", {{"id", AnyValue(true)}, {"connectorId", AnyValue(3)}}, ""},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsModel::Server{c.data}.id(), c.id) << c.name;
}

// --- Over the embedded engine ---

class RecordingPlatform final : public Korvane::LanguagePlatform {
public:
    // A fixed language keeps the outcome independent of the machine on which the tests run.
    std::vector<std::string> preferredLanguages() const override { return {"nl"}; }
    // Applying a language and asking for a restart do nothing here, so a language change can run
    // to its end without a window.
    void apply(std::string_view, bool) override {}
    void promptRestart(const Korvane::RestartPromptTexts&) override {}
};

// GoogleTest makes a new fixture object for each test, so documents written by one test are not
// there for the next.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because the tests deliver callbacks and listener changes by running the
        // application's event loop.
        KorvaneTests::coreApplication();
        auto opened = CloudBackend::LocalBackend::open();
        // A fatal failure in SetUp keeps the test body from running, and it returns before the
        // empty result would be dereferenced.
        ASSERT_TRUE(opened);
        local = *opened;
    }

    // Functions and router are left unset. A test that calls backend functions adds them to the
    // returned copy before it makes the model.
    SettingsModel::Environment environment(std::shared_ptr<Korvane::TranslationLanguage> language = {}) const
    {
        SettingsModel::Environment result;
        // The lambda holds its own shared pointer to the backend. An environment that is installed
        // statically can therefore outlive the fixture without pointing at a destroyed backend.
        result.databases = [local = local](std::optional<std::string_view> name) {
            return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        // Returns the key itself followed by its parameters, so a notice shows which key and
        // values were used: key "C" with n set to "3" becomes "C n=3".
        result.translate = [](std::string_view key, const Korvane::TranslationParameters& parameters) {
            std::string text(key);
            for (const auto& [name, value] : parameters) text += " " + name + "=" + value;
            return text;
        };
        result.language = std::move(language);
        return result;
    }
    CloudBackend::DocumentReference account(const std::string& uid) const
    {
        return local->firestore(CloudBackend::defaultDatabaseName)->document("accounts/" + uid);
    }
    AnyValue::Map stored(const std::string& uid) const
    {
        const auto snapshot = account(uid).get();
        return snapshot ? snapshot->data() : AnyValue::Map{};
    }
    static std::string textOf(const AnyValue::Map& map, const std::string& key)
    {
        const auto found = map.find(key);
        const auto* text = found == map.end() ? nullptr : found->second.stringValue();
        return text ? *text : "<none>";
    }
    // Waits for the write's answer.
    static bool wait(std::optional<bool>& result)
    {
        // Returns as soon as the optional holds a value. It must be reset before it is used for a
        // second write, or the first answer ends the wait at once.
        return KorvaneTests::processEventsUntil([&] { return result.has_value(); });
    }

    std::shared_ptr<CloudBackend::LocalBackend> local;
};

TEST_F(SettingsFixture, ListenerKeepsCopyOnPendingEchoErrorsAndDeletion)
{
    // Written before the model exists, so the first value can reach the model only through its
    // listener.
    ASSERT_TRUE(account("u1").set({{"antwoordToon", AnyValue("vriendelijk")}}));
    SettingsModel model(person("u1", "t1", false), environment());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.answerSetting("antwoordToon") == "vriendelijk"; }));

    // The last argument asks for a merge, which changes this field and leaves the rest of the
    // document as it was.
    ASSERT_TRUE(account("u1").set({{"antwoordToon", AnyValue("zakelijk")}}, true));
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.answerSetting("antwoordToon") == "zakelijk"; }))
        << "a change on the server reaches the copy";

    // Built by hand and given straight to the model, because the pending flag has to be set on a
    // snapshot whose value differs from the server's. If the model took it over, "coachend" would
    // replace "zakelijk" before the server had confirmed anything.
    CloudBackend::DocumentSnapshot echo;
    echo.path = "accounts/u1";
    echo.fields = AnyValue::Map{{"antwoordToon", AnyValue("coachend")}};
    echo.metadata.hasPendingWrites = true;
    model.applySnapshot(echo);
    EXPECT_EQ(model.answerSetting("antwoordToon"), "zakelijk") << "our own write's local echo";
    // A missing document must not empty the copy, or the person's settings would jump back to
    // their defaults.
    model.applySnapshot(CloudBackend::DocumentSnapshot::missing("accounts/u1"));
    EXPECT_EQ(model.answerSetting("antwoordToon"), "zakelijk") << "a missing document";

    ASSERT_TRUE(account("u1").remove());
    ASSERT_TRUE(account("u2").set({{"x", AnyValue(1)}}));
    // No change is expected, so there is no condition to wait for and the loop is simply run once.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.answerSetting("antwoordToon"), "zakelijk") << "deleting the document";
}

// The two ways of writing differ on purpose. save merges, adds the user's id and creates the
// document when needed. saveFields replaces the named fields whole and fails when there is no
// document. Removing a nested key therefore needs saveFields, since a merge would leave the old
// key in place.
TEST_F(SettingsFixture, SaveMergesWithIdWhileSaveFieldsReplacesAndNeedsTheDocument)
{
    SettingsModel model(person("u1", "t1", false), environment());

    std::optional<bool> result;
    // Nothing has been written for u1 yet, so the write fails. The notice then becomes the error
    // key and not the "DONE" that was passed for success.
    model.saveFields({{"providerToolSettings", AnyValue(AnyValue::Map{})}}, "DONE", [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_FALSE(*result) << "no document yet";
    EXPECT_EQ(model.notice(), std::optional<std::string>("TOOLS.SAVE_ERROR"));
    EXPECT_FALSE(model.saving());

    result.reset();
    const AnyValue::Map nested{{"openai", AnyValue(AnyValue::Map{{"web", AnyValue("on")}, {"code", AnyValue("off")}})}};
    // Without a notice key a successful save leaves the earlier notice standing, here the error of
    // the failed write.
    model.save({{"providerToolSettings", AnyValue(nested)}}, std::nullopt, {}, [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_TRUE(*result) << "save creates the document";
    EXPECT_EQ(textOf(stored("u1"), "id"), "u1");
    EXPECT_EQ(model.notice(), std::optional<std::string>("TOOLS.SAVE_ERROR")) << "no key, no new notice";

    result.reset();
    // Leaves out "code", which the stored map has. After the write "openai" holds one entry, where
    // a merge would have kept two.
    const AnyValue::Map only{{"openai", AnyValue(AnyValue::Map{{"web", AnyValue("off")}})}};
    model.saveFields({{"providerToolSettings", AnyValue(only)}}, "SAVED", [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_TRUE(*result);
    EXPECT_EQ(model.notice(), std::optional<std::string>("SAVED"));
    const auto tools = stored("u1").at("providerToolSettings");
    const auto* openai = tools.mapValue()->at("openai").mapValue();
    EXPECT_EQ(openai->size(), 1u) << "the field is replaced whole, not merged";
    // Replacing one field leaves the other fields of the document alone, so the id set by save is
    // still there.
    EXPECT_EQ(textOf(stored("u1"), "id"), "u1");
}

TEST_F(SettingsFixture, QuickSuccessiveAnswerChangesAllSurvive)
{
    SettingsModel model(person("u1", "t1", false), environment());
    int finished = 0;
    // The three saves start before any of them is answered. Each has to build on the choices of
    // the one before, because a save that started from the last server state would write back the
    // old value of a style changed just before it.
    model.saveAnswerStyle("antwoordToon", "zakelijk", std::nullopt, "A", {}, [&](bool) { ++finished; });
    model.saveAnswerStyle("antwoordBasisstijl", "kort", std::nullopt, "B", {}, [&](bool) { ++finished; });
    model.saveAnswerStyle(std::nullopt, std::nullopt, "Wees kort.", "C", {{"n", "3"}}, [&](bool) { ++finished; });
    // Saving stays true while answers are outstanding and turns false after the last one.
    EXPECT_TRUE(model.saving());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return finished == 3; }));
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(model.notice(), std::optional<std::string>("C n=3"));

    // The backend and the model's own copy must agree, so both go through the same checks.
    for (const auto& copy : {stored("u1"), model.account()}) {
        EXPECT_EQ(textOf(copy, "antwoordToon"), "zakelijk");
        EXPECT_EQ(textOf(copy, "antwoordBasisstijl"), "kort");
        // Nobody chose these two styles; saving an answer style fills them in as "standaard".
        EXPECT_EQ(textOf(copy, "antwoordOpmaak"), "standaard");
        EXPECT_EQ(textOf(copy, "antwoordEmojis"), "standaard");
        EXPECT_EQ(textOf(copy, "aanvullendeSysteemPrompt"), "Wees kort.");
        // The prompt is derived from all choices together, so it has to match the final state and
        // not that of the first or second save. Leaving out the two "standaard" styles makes no
        // difference to the composed text.
        EXPECT_EQ(textOf(copy, "systeemPrompt"),
                  SettingsModel::composeSystemPrompt({{"antwoordBasisstijl", "kort"}, {"antwoordToon", "zakelijk"}},
                                                     "Wees kort."));
    }

    finished = 0;
    // The list goes from "a" to "a, b". Switching "a" off again moves it to the end, giving "b, a"
    // without a duplicate. Switching "c" on removes nothing, as it was not in the list.
    model.setVoiceChatbot("a", false, [&](bool) { ++finished; });
    model.setVoiceChatbot("b", false, [&](bool) { ++finished; });
    model.setVoiceChatbot("a", false, [&](bool) { ++finished; });
    model.setVoiceChatbot("c", true, [&](bool) { ++finished; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return finished == 4; }));
    EXPECT_EQ(model.disabledVoiceChatbots(), (std::vector<std::string>{"b", "a"})) << "once each, last switched off last";
}

TEST_F(SettingsFixture, SwitchedOffVoiceChatbotsReadOnlyTheirTextsAndASwitchKeepsThem)
{
    SettingsModel model(person("u1", "t1", false), environment());
    const struct {
        const char* name;
        std::optional<AnyValue> stored;
        std::vector<std::string> read;
    } cases[] = {
        {"absent", std::nullopt, {}},
        {"not a list", AnyValue("de"), {}},
        {"texts", AnyValue::array({"de", "it"}), {"de", "it"}},
        {"a hand-edited entry among the texts", AnyValue::array({"de", AnyValue(3), "it"}), {"de", "it"}},
    };
    for (const auto& c : cases) {
        // The snapshot is not marked as pending, so the model accepts it as the server's state and
        // takes over its fields.
        CloudBackend::DocumentSnapshot snapshot;
        snapshot.path = "accounts/u1";
        AnyValue::Map fields;
        // The absent case leaves the field out, so the list must come out empty and not keep the
        // value of an earlier case.
        if (c.stored) fields.emplace("disabledDefaultSpraakChatbots", *c.stored);
        snapshot.fields = std::move(fields);
        model.applySnapshot(snapshot);
        EXPECT_EQ(model.disabledVoiceChatbots(), c.read) << c.name;
    }

    std::optional<bool> written;
    // The last case left "de", the number 3 and "it" in the model's copy. This test never wrote
    // the account document, so "de" and "it" can come only from that copy. The new list is those
    // two texts with "fr" added at the end, and the number is not carried along.
    model.setVoiceChatbot("fr", false, [&](bool ok) { written = ok; });
    ASSERT_TRUE(wait(written));
    EXPECT_EQ(model.disabledVoiceChatbots(), (std::vector<std::string>{"de", "it", "fr"}))
        << "the chatbots switched off before stay off";
}

TEST_F(SettingsFixture, LanguageIsWrittenOnlyWhenNotActiveAndStored)
{
    // Declared first and so destroyed last, after the defaults and catalogues that are given its
    // path.
    TestSupport::TemporaryFolder folder;
    auto defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    auto language = std::make_shared<Korvane::TranslationLanguage>(
        defaults, std::make_shared<RecordingPlatform>(),
        std::make_shared<Korvane::TranslationCatalogs>(folder.path(), "Tessvane"));
    // Makes "de" the active language without touching the account, which sets up the state of
    // being active but not stored.
    language->choose("de");
    SettingsModel model(person("u1", "t1", false), environment(language));

    std::optional<bool> result;
    // Being active is not enough to skip the write. The account still lacks the preference, so it
    // is stored and the answer is true.
    model.setLanguage("de", [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_TRUE(*result) << "active but not stored yet";
    EXPECT_EQ(textOf(stored("u1"), "languagePreference"), "de");

    // Clears the notice of the first write, so the check below can tell that the skipped change
    // sets none.
    model.setNotice(std::nullopt);
    result.reset();
    // The callback is also called when there is nothing to write, with false. Without that answer
    // a caller waiting for it would hang.
    model.setLanguage("de", [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_FALSE(*result) << "active and stored";
    EXPECT_EQ(model.notice(), std::nullopt);

    result.reset();
    // A new language has three effects that belong together: it becomes active, it is stored in
    // the account and the person gets a notice.
    model.setLanguage("fr", [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_EQ(language->value(), "fr");
    EXPECT_EQ(textOf(stored("u1"), "languagePreference"), "fr");
    EXPECT_EQ(model.notice(), std::optional<std::string>("SETTINGS.SNACKBAR_MESSAGES.LANGUAGE_PREFERENCE_CHANGED"));
}

TEST_F(SettingsFixture, OneModelPerUserAndOrganisationListeningOnlyWhileSignedIn)
{
    SettingsModel::installEnvironment(environment());
    auto teacher = person("r1", "t1", false);
    // Kept as a reference and compared by address further on, so a model must stay in the same
    // place while others are made.
    auto& first = SettingsModel::shared(teacher);
    // Differs from the teacher in roles and e-mail only. Neither is part of the key, so the same
    // model comes back and keeps the context it was first made with.
    auto viewingAs = teacher;
    viewingAs.realRoles = {"leerling"};
    viewingAs.email = "other@example.org";
    EXPECT_EQ(&SettingsModel::shared(viewingAs), &first);
    EXPECT_EQ(SettingsModel::shared(viewingAs).context().realRoles, teacher.realRoles) << "the first context stays";
    // The same user in another organisation gets a model of their own. Asking for it also makes it
    // the current one, which stops the listener of the first.
    EXPECT_NE(&SettingsModel::shared(person("r1", "t2", false)), &first);
    // The separator stays when the tenant is empty, so the key still has its two parts.
    EXPECT_EQ(SettingsModel::key(person("r1", "", false)), "r1|");
    EXPECT_FALSE(first.listening()) << "another sign-in stops the first listener";
    // Asking for the model again starts its listener again; a model that is merely held somewhere
    // does not resume by itself.
    EXPECT_EQ(&SettingsModel::shared(teacher), &first);
    EXPECT_TRUE(first.listening());

    SettingsModel::signedOut();
    EXPECT_FALSE(first.listening());
    // Written while signed out. The model must miss it now and pick it up once its listener runs
    // again, because the new listener starts with the document's current state.
    ASSERT_TRUE(account("r1").set({{"antwoordToon", AnyValue("coachend")}}));
    QCoreApplication::processEvents();
    // The copy never received this field, so the answer setting falls back to "standaard".
    EXPECT_EQ(first.answerSetting("antwoordToon"), "standaard") << "nobody signed in hears nothing";

    EXPECT_EQ(&SettingsModel::shared(teacher), &first);
    EXPECT_TRUE(first.listening()) << "the user is back";
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return first.answerSetting("antwoordToon") == "coachend"; }));

    // A new environment (another backend) reaches the models made before it.
    auto other = CloudBackend::LocalBackend::open();
    ASSERT_TRUE(other);
    // The same path holds another value in the second backend, so seeing "zakelijk" proves that
    // the listener has moved.
    ASSERT_TRUE((*other)->firestore(CloudBackend::defaultDatabaseName)->document("accounts/r1").set({{"antwoordToon", AnyValue("zakelijk")}}));
    auto moved = environment();
    moved.databases = [other = *other](std::optional<std::string_view> name) {
        return other->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Models that already exist are attached to the new databases as well. If they kept the old
    // listener, they would go on showing the first backend's data.
    SettingsModel::installEnvironment(moved);
    EXPECT_TRUE(first.listening());
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return first.answerSetting("antwoordToon") == "zakelijk"; }));
    // Shared models live on after this test, so the listener is stopped before the next test
    // begins.
    SettingsModel::signedOut();
}

// Each error's message is its own key's text in the interface language.
TEST_F(SettingsFixture, EachSettingsErrorShowsTheTextOfItsOwnKey)
{
    using Error = SettingsModel::SettingsError;
    auto translated = environment();
    // Puts a fixed text before the key, so a message that skipped the translation would show up as
    // a bare key.
    translated.translate = [](std::string_view key, const Korvane::TranslationParameters&) {
        return "tekst van " + std::string(key);
    };
    SettingsModel model(person("u1", "t1", false), translated);
    const struct {
        Error error;
        const char* key;
    } cases[] = {
        {Error::access, "SETTINGS.INTEGRATIONS.NO_ACCESS"},
        {Error::authorization, "SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED"},
        {Error::invalidServer, "MCP.STORE.ERROR"},
        {Error::secret, "MCP.DIALOG.API_KEY_REQUIRED"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SettingsModel::messageKey(c.error), c.key);
        EXPECT_EQ(model.message(c.error), std::string("tekst van ") + c.key) << c.key;
    }
}

TEST_F(SettingsFixture, WithoutACatalogueToolListsAreEmptyAndPreferencesStillSave)
{
    ASSERT_TRUE(account("u1").set({{"email", AnyValue("u1@example.org")}}));
    SettingsModel model(person("u1", "t1", false), environment());
    ASSERT_FALSE(model.catalog().has_value());
    EXPECT_TRUE(model.toolRows("OpenAI").empty());

    std::optional<bool> result;
    // Without a catalogue the call must still answer, with false, so that the caller is not left
    // waiting.
    model.setToolState("web", "enabled", "OpenAI", [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_FALSE(*result) << "nothing to set without a catalogue";

    result.reset();
    model.saveAnswerStyle("antwoordToon", "zakelijk", std::nullopt, "SAVED", {}, [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_TRUE(*result);
    EXPECT_EQ(textOf(stored("u1"), "antwoordToon"), "zakelijk");

    // Saving rewrites the whole field with the families the map holds, also without a catalogue.
    result.reset();
    // In the rest of this test the name means the account map and hides the fixture's backend
    // member.
    auto local = model.account();
    local.insert_or_assign("providerToolSettings",
                           AnyValue::map({{"OpenAI", AnyValue::map({{"web", AnyValue("disabled")}, {"x", AnyValue("auto")}})},
                                          {"Elders", AnyValue::map({{"x", AnyValue("auto")}})}}));
    // Changes the model's copy without a write, which stands in for an account that already holds
    // two families.
    model.setAccount(local);
    auto settings = model.accountToolSettings();
    // Works on a copy of the settings, so nothing changes in the model or the backend until the
    // map is saved.
    settings["OpenAI"].erase("x");
    model.saveToolSettings(std::move(settings), [&](bool ok) { result = ok; });
    ASSERT_TRUE(wait(result));
    EXPECT_TRUE(*result);
    const auto tools = stored("u1").at("providerToolSettings");
    ASSERT_NE(tools.mapValue(), nullptr);
    std::vector<std::string> families;
    for (const auto& [family, states] : *tools.mapValue()) families.push_back(family);
    // The family that was not edited must be in the saved map too. The field is replaced as a
    // whole, so a family left out here would be lost.
    EXPECT_EQ(families, (std::vector<std::string>{"Elders", "OpenAI"})) << "every family of the map, no others";
    EXPECT_EQ(textOf(*tools.mapValue()->at("OpenAI").mapValue(), "web"), "disabled");
}

} // namespace

namespace {

// The organisation's limits, the person's own switch and the account's choices decide what a run
// gets; the run reads it from another thread through the model's copy.
TEST_F(SettingsFixture, IntegrationAccessAndTheRunsCopyFollowLimitsPersonAndAccount)
{
    Korvane::FlamelinkStore store("u1", "demo", environment().databases);
    // Staff may use integrations by default and pupils may not. A pupil therefore needs a person
    // record that allows it.
    ASSERT_TRUE(store.createDocument("limieten", "l1", {{"medewerkerMcpToegang", AnyValue(true)}, {"leerlingMcpToegang", AnyValue(false)}}));
    ASSERT_TRUE(store.createDocument("leerlingen", "p1", {{"email", AnyValue("pupil@school.nl")}, {"mcpToegang", AnyValue("toegestaan")}}));
    ASSERT_TRUE(store.createDocument("leerlingen", "p2", {{"email", AnyValue("other@school.nl")}, {"mcpToegang", AnyValue("niet-toegestaan")}}));
    // The two organisation servers come from the tenant document. Their ids differ from their
    // connector ids, so the checks below show which of the two each list uses.
    const auto servers = AnyValue::array({AnyValue::map({{"id", "org1"}, {"connectorId", "k1"}, {"name", "Wiki"}}),
                                          AnyValue::map({{"id", "org2"}, {"connectorId", "k2"}})});
    // The account holds one remote server and one with the "stdio" transport, and it has switched
    // on "org2" but not "org1".
    ASSERT_TRUE(account("u1").set({{"mcpServers", AnyValue::array({AnyValue::map({{"id", "p1"}, {"connectorId", "p1"}, {"name", "Mine"}}),
                                                                  AnyValue::map({{"id", "local"}, {"transport", "stdio"}})})},
                                   {"mcpIntegrationPreferences", AnyValue::map({{"enabledEnvironmentMcpServerIds", AnyValue::array({"org2"})}})}}));

    const struct {
        const char* name;
        const char* tenant;
        bool pupil;
        const char* email;
        bool access;
    } cases[] = {
        {"staff by the limits default", "demo", false, "t@school.nl", true},
        {"pupil allowed by the person record, e-mail in capitals", "demo", true, "Pupil@School.nl", true},
        {"pupil refused by the person record", "demo", true, "other@school.nl", false},
        {"public tenant", "default", false, "t@school.nl", false},
    };
    for (const auto& c : cases) {
        auto context = person("u1", c.tenant, c.pupil, {{"mcpServers", servers}});
        context.email = c.email;
        SettingsModel model(context, environment());
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.account().contains("mcpServers"); })) << c.name;
        // The account and the tenant document are already there at this point, but unknown access
        // counts as no access.
        EXPECT_TRUE(model.activeToolServers().empty()) << c.name << ": nothing before the access is decided";
        // Made before the integrations load, so the final checks also prove that the model passes
        // later changes on to an existing copy.
        Korvane::SettingsIntegrations copy(model);

        bool done = false;
        model.loadIntegrations([&] { done = true; });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return done; })) << c.name;
        EXPECT_TRUE(model.integrationsLoaded()) << c.name;
        EXPECT_EQ(model.hasMcpAccess(), c.access) << c.name;
        // The "stdio" entry is not counted as remote, which leaves one of the account's two
        // servers.
        EXPECT_EQ(model.personalRemoteServers().size(), 1U) << c.name << ": access does not hide the account's own list";
        EXPECT_EQ(model.enabledEnvironmentServerIds(), std::vector<std::string>{"org2"})
            << c.name << ": the account's choice whatever the access";
        std::vector<std::string> offered;
        for (const auto& server : model.organisationToolServers())
            offered.push_back(SettingsModel::Server{server}.id());
        // The offer lists both servers whether or not the person switched them on; the choice
        // matters only for what a run gets.
        EXPECT_EQ(offered, c.access ? (std::vector<std::string>{"org1", "org2"}) : std::vector<std::string>())
            << c.name;
        EXPECT_TRUE(model.availableConnectors().empty()) << c.name << ": no catalogue, no connectors";
        std::vector<std::string> names;
        for (const auto& record : copy.enabledRemoteServerRecords())
            names.push_back(record["connectorId"] ? std::string(*record["connectorId"]->stringValue()) : "?");
        // With access the run gets the remote personal server first and then the organisation
        // server that was switched on. "org2" appears by its connector id "k2", "org1" is left out
        // because it was not chosen, and the "stdio" entry is not remote. Without access the list
        // is empty, although the account's choices are still stored.
        EXPECT_EQ(names, c.access ? (std::vector<std::string>{"p1", "k2"}) : std::vector<std::string>()) << c.name;
        EXPECT_TRUE(copy.integrationsLoaded()) << c.name;
    }
}

} // namespace

namespace {

// A personal server's secret goes to the backend only; the account keeps an entry without it.
TEST_F(SettingsFixture, PersonalServersKeepTheirSecretsOutOfTheAccount)
{
    CloudBackend::registerIntegrationFunctions(*local);
    // The empty option means that no authorization server is set up, which the refused "oauth"
    // case below depends on.
    CloudBackend::registerOAuthFunctions(*local, std::make_shared<CloudBackend::OAuthFlows>(std::nullopt));
    CloudBackend::NewUser user;
    user.uid = "u1";
    user.email = "t@school.nl";
    user.password = "correct horse";
    // The user gets the same uid as the model's context, so the signed-in caller and the account
    // document belong to one person.
    ASSERT_TRUE(local->identity().createUser(user));
    ASSERT_TRUE(local->auth()->signInWithPassword("t@school.nl", "correct horse"));
    Korvane::FlamelinkStore store("u1", "demo", environment().databases);
    ASSERT_TRUE(store.createDocument("limieten", "l1", {{"medewerkerMcpToegang", AnyValue(true)}}));
    // An older kind of entry with a name but neither id nor connector id. Its spaces and small
    // letters must not keep it from matching the name "Docs" later.
    ASSERT_TRUE(account("u1").set({{"mcpServers", AnyValue::array({AnyValue::map({{"name", " docs "}})})}}));

    auto env = environment();
    env.functions = [local = local] { return local->functions(); };
    auto context = person("u1", "demo", false);
    context.email = "t@school.nl";
    SettingsModel model(context, env);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.account().contains("mcpServers"); }));

    const auto run = [&](auto action) {
        // The outer optional tells whether an answer came, the inner one holds the error message.
        // An empty inner value means success, so a missing answer is turned into the text "no
        // answer" and can't pass for it.
        std::optional<std::optional<std::string>> outcome;
        action([&](std::optional<std::string> message) { outcome = std::move(message); });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(std::optional<std::string>("no answer"));
    };
    // The name always has spaces around it and the description is always empty, so each successful
    // save also passes through the trimming and the fallback to the name. A given existing entry
    // makes it an edit.
    const auto save = [&](std::string url, std::string type, std::string secret, std::optional<AnyValue::Map> existing = std::nullopt,
                          std::string header = "") {
        return run([&](auto done) { model.saveRemoteServer(existing, "  Docs ", "", url, type, secret, header, done); });
    };
    // Reads the place where the backend keeps the secrets, past the model. An empty map means that
    // no secret is stored for that id.
    const auto secretOf = [&](const std::string& id) {
        const auto snapshot = local->firestore(CloudBackend::defaultDatabaseName)->document("mcpConnectorSecrets/" + id).get();
        return snapshot && snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    };

    // The input is valid, but the access has not been loaded yet, so the save is refused before
    // anything is registered.
    EXPECT_EQ(save("https://docs.example.org/mcp", "bearer", "s3cret"), std::optional<std::string>("SETTINGS.INTEGRATIONS.NO_ACCESS"));
    bool loaded = false;
    model.loadIntegrations([&] { loaded = true; });
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return loaded; }));
    ASSERT_TRUE(model.hasMcpAccess());

    // A secret of two spaces counts as missing, since it is trimmed before the check. The last row
    // expects a full sentence and not a key, so the reason has to reach the person as it was
    // given.
    const struct {
        const char* name;
        const char* url;
        const char* type;
        const char* secret;
        const char* expected;
    } refusals[] = {
        {"plain http", "http://docs.example.org/mcp", "none", "", "MCP.STORE.ERROR"},
        {"unknown type", "https://docs.example.org/mcp", "basic", "x", "MCP.STORE.ERROR"},
        {"bearer without a secret", "https://docs.example.org/mcp", "bearer", "  ", "MCP.DIALOG.API_KEY_REQUIRED"},
        {"a browser sign-in without an authorization server", "https://docs.example.org/mcp", "oauth", "",
         "Aanmelden in de browser kan hier niet: deze backend heeft geen OAuth-server ingesteld."},
    };
    for (const auto& c : refusals) EXPECT_EQ(save(c.url, c.type, c.secret), std::optional<std::string>(c.expected)) << c.name;
    // Unicode's white space is trimmed too: a name or secret of no-break and ideographic spaces is empty.
    EXPECT_EQ(run([&](auto done) {
                  model.saveRemoteServer(std::nullopt, "\u00a0\u3000", "", "https://docs.example.org/mcp", "none", "", "", done);
              }),
              std::optional<std::string>("MCP.STORE.ERROR"));
    EXPECT_EQ(save("https://docs.example.org/mcp", "bearer", "\u00a0"), std::optional<std::string>("MCP.DIALOG.API_KEY_REQUIRED"));
    // The one entry is the older one stored at the start.
    EXPECT_EQ(model.personalServers().size(), 1U) << "refusals store nothing";

    ASSERT_EQ(save(" https://docs.example.org/mcp ", "bearer", " s3cret "), std::nullopt);
    // The count alone would already be right before the save, because of the older entry. The
    // connector id shows that the new entry has taken its place.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.personalServers().size() == 1 && model.personalServers()[0].contains("connectorId"); }));
    const auto entry = model.personalServers().front();
    const std::string id = *entry.at("connectorId").stringValue();
    EXPECT_EQ(textOf(entry, "name"), "Docs");
    EXPECT_EQ(textOf(entry, "description"), "Docs") << "an empty description is the name";
    EXPECT_EQ(textOf(entry, "authType"), "bearer");
    // Searches the whole account as text, so the secret would be found under whatever field it had
    // been stored.
    EXPECT_EQ(AnyValue(stored("u1")).describe().find("s3cret"), std::string::npos) << "the legacy entry named docs is replaced; no secret in the account";
    // The secret was entered with a space on either side and is stored without them.
    EXPECT_EQ(textOf(secretOf(id), "secret"), "s3cret");

    // An empty secret on an edit means keep the stored one. That is allowed here because both the
    // address and the type are unchanged.
    EXPECT_EQ(save("https://docs.example.org/mcp", "bearer", "", entry), std::nullopt) << "the same address keeps its id and secret";
    EXPECT_EQ(textOf(secretOf(id), "secret"), "s3cret");
    EXPECT_EQ(save("https://other.example.org/mcp", "bearer", "", entry), std::optional<std::string>("MCP.DIALOG.API_KEY_REQUIRED"))
        << "a new registration cannot keep the old one's secret";
    // The address is the same but the type changes from "bearer" to "api-key", so the old secret
    // can't be taken over either.
    EXPECT_EQ(save("https://docs.example.org/mcp", "api-key", "", entry), std::optional<std::string>("MCP.DIALOG.API_KEY_REQUIRED"));
    // A header name of nothing but spaces counts as not given, and "X-API-Key" is then stored in
    // its place.
    ASSERT_EQ(save("https://docs.example.org/mcp", "api-key", "k3y", entry, "  "), std::nullopt);
    EXPECT_EQ(textOf(secretOf(id), "headerName"), "X-API-Key");
    // Waits for the type, because the number of servers is one both before and after the edit.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return textOf(model.personalServers().front(), "authType") == "api-key"; }));
    EXPECT_EQ(model.personalServers().size(), 1U);

    EXPECT_EQ(run([&](auto done) { model.removePersonalServer(model.personalServers().front(), done); }), std::nullopt);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model.personalServers().empty(); }));
    // Looks under the id kept from the first save, since the entry itself is gone from the
    // account.
    EXPECT_TRUE(secretOf(id).empty()) << "disconnecting drops the stored secret";
}

// The integration calls travel as every backend call does: through the function group that is
// switched on, and not at all when the signed-in user changed while the switches were read.
TEST_F(SettingsFixture, IntegrationCallsTravelThroughTheirFunctionGroup)
{
    std::vector<std::string> actions;
    // This is the only function registered here, so a call sent under its own name would find
    // nothing to answer it. The handler notes the action in each request, which shows what the
    // group was asked to do.
    local->functionRegistry().registerFunction(
        "backendAccount", [&actions](const AnyValue& request, const CloudBackend::CallContext&,
                                     const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            const auto& envelope = request;
            actions.push_back(envelope["action"] && envelope["action"]->stringValue() ? *envelope["action"]->stringValue() : "?");
            // The answer is wrapped in "data". The caller must get the inner map, which the loop
            // below compares with.
            return AnyValue::map({{"data", AnyValue::map({{"routed", true}})}});
        },
        true);
    // The reader and the flag function both refer to this variable, so emptying it signs the
    // person out for the code under test.
    std::optional<std::string> signedIn = "u1";
    Korvane::SignedInUser::setReader([&signedIn] { return signedIn; });
    bool signOutWhileReading = false;
    // A clock moved by hand lets the cached switches expire without real waiting.
    const auto clock = std::make_shared<DesktopCore::ManualClock>();
    Korvane::FunctionGroupRouter router{std::make_shared<Korvane::FunctionGroupFlagCache>(
        [&]() -> std::expected<std::optional<AnyValue::Map>, CloudBackend::BackendError> {
            // Signs the person out at the awkward moment: the call has begun, but it has not been
            // sent because its switches are still being read.
            if (signOutWhileReading) signedIn.reset();
            return AnyValue::Map{{"account", AnyValue(true)}};
        },
        clock)};
    auto env = environment();
    env.functions = [local = local] { return local->functions(); };
    // A plain pointer, so the router must live longer than the model. It is declared earlier for
    // that reason and is destroyed later.
    env.router = &router;
    SettingsModel model(person("u1", "demo", false), env);
    const auto call = [&](const std::string& name) {
        std::optional<SettingsModel::CallResult> reply;
        model.callSettingsFunction(name, {{"connectorIds", AnyValue::array({"c1"})}},
                                   [&](SettingsModel::CallResult result) { reply = std::move(result); });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return reply.has_value(); })) << name;
        // A call that never answers becomes deadlineExceeded and not cancelled, so silence can't
        // be mistaken for a call that was dropped on purpose.
        return reply.value_or(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions,
                                                                         CloudBackend::StatusCode::deadlineExceeded, "no answer")));
    };

    for (const char* name : {"getConnectorOAuthTokens", "getMcpOAuthConnections", "saveMcpStaticSecret", "disconnectMcpOAuth",
                             "registerPersonalMcpHttpConnector"}) {
        // Emptied for each name, so the comparison also fails when a call is sent twice.
        actions.clear();
        const auto reply = call(name);
        ASSERT_TRUE(reply) << name << ": " << reply.error().description();
        EXPECT_EQ(*reply, AnyValue::map({{"routed", true}})) << name;
        EXPECT_EQ(actions, std::vector<std::string>{name}) << "the account group carries " << name;
    }

    actions.clear();
    signOutWhileReading = true;
    // One second past the lifetime makes the cache read the switches again. With the old ones
    // still valid the flag function would not run, and nobody would be signed out.
    clock->advance(Korvane::FunctionGroupFlagCache::defaultTTL + std::chrono::seconds(1));
    const auto dropped = call("getMcpOAuthConnections");
    ASSERT_FALSE(dropped);
    // The call has to end with an error of its own, so the caller still hears back although
    // nothing was sent.
    EXPECT_EQ(dropped.error().code, CloudBackend::StatusCode::cancelled);
    EXPECT_TRUE(actions.empty()) << "a call of a user who has gone is never sent";
    // The reader refers to a variable of this test, so it is taken away before that variable
    // disappears.
    Korvane::SignedInUser::setReader({});
}

} // namespace

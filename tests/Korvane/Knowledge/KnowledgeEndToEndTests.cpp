// The knowledge hub against korvane-backend serving the demo seed, through the REST client: what
// each account's hub holds, notes saved and refused by the server, pins stored in the account.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Session/DemoSchoolSessionTest.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

namespace Korvane {
namespace {

using namespace SessionTesting;
using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;

// Keeps the order of the entries and any duplicates, so a comparison with a literal list checks
// the sequence as well as the membership.
std::vector<std::string> keysOf(const std::vector<KnowledgeEntry>& entries)
{
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.key);
    return keys;
}

// The tests drive one signed-in session from two sides: loadedModel() goes through the client
// model, call() goes straight to a server function. Both rely on signIn() having run first, since
// the model is built from the session's context and the server judges a call by its caller.
class KnowledgeEndToEnd : public DemoSchoolSessionTest {
protected:
    // The assistants views read the library as korvane-backend serves it.
    void serveFunctions() override { CloudBackend::registerAssistantLibraryFunctions(*served.local); }
    // ASSERT_TRUE may stand here because the method returns void; a failure ends this helper, not
    // the test that called it.
    void signIn(const std::string& tenant, const std::string& email, const std::string& password)
    {
        ASSERT_TRUE(signInToTenant(*session, tenant, email, password));
    }
    // Builds the model over the same REST client the session uses and returns it once its first
    // load has come to rest. Sign in first: the session's context is dereferenced at once.
    std::unique_ptr<KnowledgeModel> loadedModel()
    {
        auto model = std::make_unique<KnowledgeModel>(
            *session->context(),
            KnowledgeServices::over(*session->context(),
                                    [rest = rest](std::optional<std::string_view> name) {
                                        // No name selects the default database; a name selects
                                        // that one.
                                        return name ? rest->firestore(*name) : rest->firestore();
                                    },
                                    rest->functions("europe-west1"),
                                    [auth = rest->auth()]() -> std::optional<std::pair<std::string, std::string>> {
                                        // The user is looked up each time the model asks, so the
                                        // answer follows the current sign-in. Signed out gives no
                                        // identity at all; a user without a tenant id counts as
                                        // belonging to "default", the tenant the public test signs
                                        // in to.
                                        const auto user = auth->currentUser();
                                        if (!user) return std::nullopt;
                                        return std::pair{user->uid, user->tenantID.value_or("default")};
                                    }));
        model->load();
        // Replies arrive through the event loop, so it has to be run here. Both conditions are
        // needed: a first load must have finished and none may still be going on. A timeout is
        // recorded as a failure, yet the model is still returned.
        EXPECT_TRUE(processEventsUntil([&] { return model->state().loaded && !model->loading(); }));
        return model;
    }
    // Sends the payload exactly as given, past the model, so that a refusal is the server's own
    // answer and not the result of something the client filtered beforehand.
    std::expected<AnyValue, CloudBackend::BackendError> call(const std::string& name, AnyValue::Map payload)
    {
        return BackendCallable(rest->functions("europe-west1"), name).call(AnyValue(std::move(payload)));
    }

};

TEST_F(KnowledgeEndToEnd, TheTeacherSeesEverySectionOfTheSchool)
{
    signIn("demoschool", "docent@demoschool.test", "demo-docent-2024");
    const auto model = loadedModel();
    const auto& state = model->state();
    // The message is evaluated only when the expectation fails, so begin() is never dereferenced
    // on an empty collection.
    EXPECT_TRUE(model->errors().empty()) << model->errors().begin()->first;
    EXPECT_EQ(state.sections().size(), 4u);
    EXPECT_EQ(state.entriesOf(KnowledgeView::videos).size(), 10u) << "the record without audience reaches nobody";
    EXPECT_EQ(state.entriesOf(KnowledgeView::latest).size(), 6u);
    // One more than the list above: the latest video stands apart from the six that follow it, and
    // the count takes in both, 6 + 1 = 7.
    EXPECT_EQ(state.count(KnowledgeView::latest), 7u);
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::courses)),
              (std::vector<std::string>{"platform:cursus-ai-basis", "platform:cursus-toetsen", "platform:cursus-leren-met-ai"}));
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::boardDocuments)), std::vector<std::string>{"kennis:ai-beleid"});
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::schoolDocuments)),
              (std::vector<std::string>{"kennis:sectie-biologie", "kennis:wiskunde-toetsen"}));
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::boardLinks)), std::vector<std::string>{"bestuur-link:link-rooster"});
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::schoolLinks)), std::vector<std::string>{"school-link:link-huisregels"});
    EXPECT_EQ(state.entriesOf(KnowledgeView::boardTemplates).size(), 1u);
    EXPECT_EQ(state.entriesOf(KnowledgeView::schoolTemplates).size(), 1u);
    EXPECT_EQ(state.entriesOf(KnowledgeView::schoolAssistants).size(), 1u) << "the school's own, published";
    EXPECT_EQ(state.entriesOf(KnowledgeView::boardAssistants).size(), 1u) << "shared board-wide with staff";
    EXPECT_EQ(state.departments, (std::vector<std::string>{"Biologie", "Wiskunde"}));
    EXPECT_EQ(state.count(KnowledgeView::schoolDepartments), 3u);
    EXPECT_EQ(model->schoolName(), "Demoschool Hoofdlocatie");
    EXPECT_EQ(state.notes.size(), 2u);
    EXPECT_EQ(state.entriesOf(KnowledgeView::news).size(), 2u);

    // Two layers: the outer optional tells whether the reply has come, the expected inside it
    // whether that reply is a text or an error. The callback writes to this local, so the test
    // waits for it before reading on.
    std::optional<std::expected<std::pair<std::string, std::string>, std::string>> markdown;
    model->centralMarkdown(state.entriesOf(KnowledgeView::schoolDocuments).front(), [&](auto reply) { markdown = reply; });
    ASSERT_TRUE(processEventsUntil([&] { return markdown.has_value(); }));
    ASSERT_TRUE(markdown->has_value()) << markdown->error();
    EXPECT_TRUE((*markdown)->second.starts_with("# Sectie biologie"));
}

TEST_F(KnowledgeEndToEnd, NotesAreStoredCleanAndRefusedOverTheLimits)
{
    signIn("demoschool", "docent@demoschool.test", "demo-docent-2024");
    const auto model = loadedModel();
    std::optional<bool> saved;
    // The raw input exercises the clean-up. The title loses its surrounding spaces and line break.
    // " a, B ,,b" becomes "a" and "B": each part is trimmed, the empty one dropped, and "b" is
    // taken as a repeat of "B", whose earlier spelling stays.
    model->savePersonalNote({"", "  Nieuwe notitie\n", "Tekst", committedNoteTags({}, " a, B ,,b", {}), "", "", ""},
                            [&](bool ok) { saved = ok; });
    // Waits for the callback and for the list as well, because the saved note has to show up
    // beside the two seeded ones.
    ASSERT_TRUE(processEventsUntil([&] { return saved.has_value() && model->state().notes.size() == 3; }));
    EXPECT_TRUE(*saved);
    const auto stored = std::ranges::find(model->state().notes, std::string("Nieuwe notitie"), &PersonalKnowledgeNote::title);
    ASSERT_NE(stored, model->state().notes.end());
    EXPECT_EQ(stored->tags, (std::vector<std::string>{"a", "B"}));
    EXPECT_TRUE(model->notice().has_value());

    struct Case {
        const char* what;
        AnyValue::Map item;
    };
    // These items go to the server unprepared. A title of one space counts as empty, and tags
    // given as "a,b" are refused instead of being split. The sizes show what is refused; they
    // don't show that one less is accepted.
    const std::vector<Case> refused{
        {"content too long", {{"title", "t"}, {"content", std::string(20'001, 'x')}, {"tags", AnyValue::array({})}}},
        {"empty title", {{"title", " "}, {"content", "x"}}},
        {"21 tags", {{"title", "t"}, {"content", "x"}, {"tags", AnyValue(AnyValue::Array(21, AnyValue("x")))}}},
        {"tag too long", {{"title", "t"}, {"content", "x"}, {"tags", AnyValue::array({std::string(61, 'x')})}}},
        {"tags not a list", {{"title", "t"}, {"content", "x"}, {"tags", "a,b"}}},
    };
    for (const auto& c : refused) {
        const auto reply = call("savePersonalKnowledgeItem", {{"item", AnyValue(c.item)}});
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::invalidArgument) << c.what;
    }
    // A slash separates the segments of a document path, so this id is refused as malformed and
    // not looked up and reported as not found.
    const auto other = call("deletePersonalKnowledgeItem", {{"id", "a/b"}});
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, CloudBackend::StatusCode::invalidArgument);
}

TEST_F(KnowledgeEndToEnd, ContentMediaStaysInTheCallersFolders)
{
    signIn("demoschool", "docent@demoschool.test", "demo-docent-2024");
    // Without a status in refused the file must be served, and only then is path compared.
    struct Case {
        const char* media;
        std::optional<CloudBackend::StatusCode> refused;
        const char* path;
    };
    const std::vector<Case> cases{
        {"jaarplan", std::nullopt, "tenantDocs/demoschool/jaarplan.pdf"},
        {"kennisbank-logo", std::nullopt, "openbaar/kennisbank.png"},
        {"elders", CloudBackend::StatusCode::permissionDenied, ""},
        {"a/b", CloudBackend::StatusCode::invalidArgument, ""},
        {"onbekend", CloudBackend::StatusCode::notFound, ""},
    };
    for (const auto& c : cases) {
        const auto reply = call("getContentMedia", {{"fileId", c.media}});
        if (c.refused) {
            ASSERT_FALSE(reply) << c.media;
            EXPECT_EQ(reply.error().code, *c.refused) << c.media;
            continue;
        }
        ASSERT_TRUE(reply) << c.media << ": " << reply.error().description();
        EXPECT_EQ(*(*reply)["path"], AnyValue(c.path));
        const std::string path = c.path;
        // The part after the last slash: "tenantDocs/demoschool/jaarplan.pdf" has it at index 21,
        // so the name starts at 22, "jaarplan.pdf".
        EXPECT_EQ(*(*reply)["fileName"], AnyValue(path.substr(path.rfind('/') + 1))) << "the name the client files it under";
        const auto* url = (*reply)["url"] ? (*reply)["url"]->stringValue() : nullptr;
        ASSERT_NE(url, nullptr) << c.media;
        // The added slash makes the whole address match: without it, a server on port 80 would
        // also accept a link to port 8080.
        EXPECT_TRUE(url->starts_with(served.server->address() + "/")) << "the served link a client can fetch: " << *url;
    }
}

TEST_F(KnowledgeEndToEnd, PinsLandInTheAccount)
{
    signIn("demoschool", "docent@demoschool.test", "demo-docent-2024");
    const auto model = loadedModel();
    // A copy, so the key stays usable while toggling changes the model's state.
    const auto video = model->state().entriesOf(KnowledgeView::videos).front();
    model->toggleFavorite(video);
    // Reads the account from the server's own store, not from the model, which could show the pin
    // before it is saved. A missing account or field yields an empty value, so the wait below
    // simply tries again.
    const auto stored = [&] {
        const auto account = served.local->firestore()->document("accounts/demo-docent").get(CloudBackend::Source::server);
        const auto* pins = account ? account->get("kennisbankFavorieten") : nullptr;
        return pins ? *pins : AnyValue();
    };
    // The whole list is compared, so the account must end up with this pin and no other.
    ASSERT_TRUE(processEventsUntil([&] { return stored() == AnyValue::array({video.key}); }));
    EXPECT_EQ(model->state().entriesOf(KnowledgeView::overview).size(), 1u);
}

// The same school as the teacher's, seen with a pupil's account: the lists differ by audience, not
// by tenant.
TEST_F(KnowledgeEndToEnd, ThePupilSeesPupilItemsOnly)
{
    signIn("demoschool", "leerling@demoschool.test", "demo-leerling-2024");
    const auto model = loadedModel();
    const auto& state = model->state();
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::schoolDocuments)), std::vector<std::string>{"kennis:studiewijzer"});
    EXPECT_TRUE(state.entriesOf(KnowledgeView::boardDocuments).empty());
    EXPECT_EQ(keysOf(state.entriesOf(KnowledgeView::courses)), std::vector<std::string>{"platform:cursus-leren-met-ai"})
        << "only the course with the pupils' flag";
    EXPECT_TRUE(state.entriesOf(KnowledgeView::schoolTemplates).empty());
    EXPECT_EQ(state.entriesOf(KnowledgeView::news).size(), 1u);
    EXPECT_TRUE(state.notes.empty()) << "the teacher's notes are the teacher's";
    // An empty list in the model could also mean that the client never asked; calling the function
    // directly shows that the server itself refuses the pupil.
    const auto templates = call("listAvailableDocumentTemplates", {{"schoolId", ""}, {"env", "production"}});
    ASSERT_FALSE(templates);
    EXPECT_EQ(templates.error().code, CloudBackend::StatusCode::permissionDenied);
}

TEST_F(KnowledgeEndToEnd, ThePublicTenantHasTwoSections)
{
    signIn("default", "beheer@korvane.test", "demo-beheer-2024");
    const auto model = loadedModel();
    EXPECT_EQ(model->state().sections(), (std::vector<KnowledgeSection>{KnowledgeSection::platform, KnowledgeSection::personal}));
    EXPECT_TRUE(model->state().entriesOf(KnowledgeView::courses).empty()) << "courses need a tenant's subscription";
    EXPECT_EQ(model->state().entriesOf(KnowledgeView::videos).size(), 10u);
    // The sections and courses that are absent here are no failed loads: nothing is reported as an
    // error.
    EXPECT_TRUE(model->errors().empty());
}

} // namespace
} // namespace Korvane

// The library against korvane-backend over the REST client, with the demo seed: what each demo
// account may list, the chat a pupil starts from the lesson-group assistant, a lesson chat written
// once, a start whose read fails, a refused favourite, the poll of a hidden library, and an older
// reload ending last.

#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Assistants/AssistantChats.h"
#include "Korvane/Assistants/Editor/AssistantEditorModel.h"
#include "Korvane/Assistants/Library/AssistantShareModel.h"
#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Session/DemoSchoolSessions.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"
#include "support/ServingThread.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;
using TestSupport::FakeOllamaReply;

// Passes calls on; counts "read-list" calls and can hold the first published list's answer until
// released, so a later reload can overtake it.
class WatchedFunctions final : public CloudBackend::Functions {
public:
    // Shares ownership of the wrapped functions, so the forwarding target lives at least as long
    // as this wrapper.
    explicit WatchedFunctions(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}
    std::string region() const override { return inner_->region(); }
    // Decides from the payload alone whether this is a list request, counts it, forwards it, and
    // may then keep back the finished reply. It runs on the caller's thread and can block there
    // for up to 20 seconds, while the test thread goes on and later calls release().
    std::expected<AnyValue, CloudBackend::BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken& token) override
    {
        // A call routed through its function group carries the payload under "data".
        const AnyValue& sent = payload["data"] && payload["data"]->mapValue() ? *payload["data"] : payload;
        // Lookups return a pointer that is null when the key is missing. A payload with no
        // "action", or with one that is not a string, therefore counts as no list, and its
        // constraints are not looked at.
        const auto* action = sent["action"];
        const bool list = action && action->stringValue() && *action->stringValue() == "read-list";
        bool published = false;
        // For anything but a list the initialiser yields nullptr and the loop is skipped. A
        // constraint marks the list as published when its "value" is the string "publish". Neither
        // its field nor its operator is checked, so a list constrained to some other status leaves
        // the flag false.
        if (const auto* constraints = list ? sent["constraints"] : nullptr; constraints && constraints->arrayValue())
            for (const auto& constraint : *constraints->arrayValue())
                if (const auto* value = constraint["value"]; value && value->stringValue() && *value->stringValue() == "publish") published = true;
        // Counted before the call is forwarded, so a test can wait for a request to have begun
        // even while its answer is being held.
        if (list) ++lists;
        // Only a call that starts after holdNextPublishedList is held, and never for long.
        std::shared_future<void> wait;
        {
            // The lock covers just the flag and the taking of the future. Kept through the
            // forwarding and the wait below, it would shut out release(), which needs the same
            // mutex, and the held call would last until its time limit.
            std::lock_guard lock(mutex_);
            if (published && holdNext_) {
                // Clearing the flag lets the next published list straight through, which is what
                // allows a newer reload to finish first. It also keeps get_future() to one call
                // per arming. A promise hands out its future once and throws on a second request.
                holdNext_ = false;
                wait = gate_.get_future().share();
            }
        }
        // The backend is asked before the wait, so the held reply shows the data as it was then
        // and not as it is after the test's later changes. Waiting first would return fresh data,
        // and there would be no outdated answer to test with.
        auto reply = inner_->call(name, payload, timeout, token);
        // A call that was not held has an empty future, and valid() skips the wait for it. The
        // limit ends the wait even when a test fails before it reaches release().
        if (wait.valid()) wait.wait_for(std::chrono::seconds(20));
        return reply;
    }
    std::expected<AnyValue, CloudBackend::BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                              const CloudBackend::StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override
    {
        // Streams are neither counted nor held, whatever their payload says.
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Arms one hold for the next published list that comes in. Call it before starting the reload
    // that is to be overtaken, and once per object, since gate_ can give out its future a single
    // time.
    void holdNextPublishedList()
    {
        std::lock_guard lock(mutex_);
        holdNext_ = true;
    }
    // Lets the held reply go. The order of release and wait does not matter: a future taken from a
    // promise that already has its value is ready at once.
    void release()
    {
        std::lock_guard lock(mutex_);
        // Setting a promise twice throws. The destructor calls release() again after a test has
        // done so, and an exception leaving a destructor ends the process, hence the flag.
        if (!released_) gate_.set_value();
        released_ = true;
    }
    // Covers a test that ended without releasing, so that a reply still being held does not have
    // to sit out its time limit.
    ~WatchedFunctions() override { release(); }

    // Atomic because calls raise it while the test thread polls it from spinUntil. Tests compare
    // it with an earlier reading and do not rely on an absolute count.
    std::atomic<int> lists = 0;

private:
    std::shared_ptr<CloudBackend::Functions> inner_;
    // Guards holdNext_, released_ and the use of gate_, which the test thread and the calling
    // threads both touch.
    std::mutex mutex_;
    bool holdNext_ = false;
    bool released_ = false;
    std::promise<void> gate_;
};

// Sorted, so a comparison does not depend on the order in which the library lists its items. The
// expected lists must therefore be written in ascending order too. Duplicates are kept, so an item
// listed twice makes the comparison fail.
std::vector<std::string> ids(const std::vector<AssistantItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.recordID);
    std::ranges::sort(out);
    return out;
}

class AssistantLibraryEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a started backend
        // a test stops here and does not fail later in every call.
        ASSERT_TRUE(served.start());
        CloudBackend::registerAssistantLibraryFunctions(*served.local);
        // The AI edit is pointed at the fake model server, so its replies are the ones a test
        // scripts and its requests can be read back. One test registers these functions again with
        // an address that refuses connections.
        CloudBackend::registerAssistantAiFunctions(*served.local, ollama.baseURL());
        // "saveLesson", for sharing a lesson.
        CloudBackend::registerTeacherOversightFunctions(*served.local);
        // The model listing is answered the same way for all tests. A test that makes an AI edit
        // scripts "api/chat" itself.
        ollama.script("api/tags", FakeOllamaReply::json(R"({"models":[{"name":"assistent-model"}]})"));
    }
    // Signing out comes while the backend, the model server and the defaults file still exist.
    // GoogleTest calls TearDown before it destroys the fixture and its members.
    void TearDown() override { sessions.signOut(); }

    using Signed = DemoSchoolSessions::Signed;
    // Tests keep this reference while they sign in another account, and then use both side by
    // side, each with its own client and context.
    Signed& signIn(const std::string& email, const std::string& password) { return sessions.signIn(email, password); }
    static FlamelinkStore::DatabaseProvider databasesOf(const std::shared_ptr<CloudBackend::RestBackend>& rest)
    {
        // Without a name the default database is meant, which holds the accounts, workflows and
        // "bestanden" records these tests read. The name "demoschool" leads to the chats,
        // assistants and lessons. The lambda holds the client by shared pointer, so a model may
        // keep the provider for as long as it likes.
        return [rest](std::optional<std::string_view> name) { return name ? rest->firestore(*name) : rest->firestore(); };
    }
    // Builds a library as the given account sees it. A test may pass its own functions, such as
    // the watched ones, to observe the traffic. The long default interval keeps timed polls out of
    // tests that reload by hand, while the polling test passes 30 milliseconds.
    std::unique_ptr<AssistantsModel> model(Signed& who, std::shared_ptr<CloudBackend::Functions> functions = {},
                                           std::chrono::milliseconds poll = std::chrono::seconds(30))
    {
        AssistantsModel::Environment environment;
        // Needs a signed-in session: the context is dereferenced without a check.
        environment.context = *who.session->context();
        environment.databases = databasesOf(who.rest);
        environment.functions = functions ? functions : who.rest->functions("europe-west1");
        environment.edition = NativeBrand::school;
        environment.pollInterval = poll;
        return std::make_unique<AssistantsModel>(std::move(environment));
    }
    // Builds a chat window for the account. An empty `databases` means the account's own, and an
    // empty `loadProjects` is handed on as it is.
    std::unique_ptr<WorkspaceModel>
    workspace(Signed& who, FlamelinkStore::DatabaseProvider databases = {},
              std::function<std::vector<DesktopAgent::DesktopProject>()> loadProjects = {})
    {
        WorkspaceModel::Environment environment;
        environment.loadProjects = std::move(loadProjects);
        environment.context = *who.session->context();
        environment.chats = {environment.context.uid, "demoschool", databases ? databases : databasesOf(who.rest), {}, {}, {}};
        environment.defaults = defaults.defaults();
        environment.clock = std::make_shared<DesktopCore::ManualClock>();
        environment.edition = DesktopBrand::school;
        // Neither the folder lookup nor the default root offers a folder here. The working
        // directory that the local project test finds in its chat must therefore come from the
        // project itself.
        environment.resolveFolder = [](const std::string&) { return std::nullopt; };
        environment.defaultRoot = [] { return std::optional<std::string>(); };
        return std::make_unique<WorkspaceModel>(std::move(environment));
    }
    using Started = std::expected<std::string, AssistantChats::Failure>;
    // Turns the callback of startChat into a return value by running the event loop until the
    // answer comes. The databases are passed separately from the window's, so a test can let the
    // start fail while the window keeps working.
    Started start(const AssistantItem& item, WorkspaceModel& window, FlamelinkStore::DatabaseProvider databases)
    {
        // The optional tells "no answer yet" apart from an answer that is a failure, which the
        // expected inside it carries.
        std::optional<Started> result;
        AssistantChats::startChat(item, window, std::move(databases), [&](auto done) { result = done; });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
        // This function returns a value, so it cannot use the fatal ASSERT macros. When the wait
        // runs out, it hands back a made-up "no answer" error, and the caller's own check on the
        // result fails with a readable text.
        return result.value_or(std::unexpected(CloudBackend::BackendError(
            CloudBackend::Service::firestore, CloudBackend::StatusCode::unknown, "no answer")));
    }
    // A failure holds either a reason of the start itself or the backend's error. The first is
    // tried with get_if, because std::get throws when the variant holds the other alternative.
    static std::string describe(const AssistantChats::Failure& failure)
    {
        if (const auto* refused = std::get_if<AssistantChats::StartFailure>(&failure))
            return std::string(AssistantChats::failureKey(*refused));
        return std::get<CloudBackend::BackendError>(failure).description();
    }
    // Reads the chat from the backend's own store and not through a demo account's client. nullopt
    // means that the read failed. A chat that is not there gives a snapshot whose exists() is
    // false, so a caller that expects a chat checks both.
    std::optional<CloudBackend::DocumentSnapshot> chat(const std::string& id) const
    {
        auto read = served.local->firestore("demoschool")->document("chats/" + id).get(Source::server);
        return read ? std::optional(*read) : std::nullopt;
    }

    // What an editor of `who` works with: their functions and databases, the shared texts.
    static AssistantEditorModel::Environment editorEnvironment(Signed& who)
    {
        return {*who.session->context(), who.rest->functions("europe-west1"), databasesOf(who.rest), nullptr};
    }
    // The one model a new assistant's editor offers.
    static DesktopModel gpt5()
    {
        DesktopModel gpt;
        gpt.identifier = "gpt-5";
        gpt.provider = "OpenAI";
        return gpt;
    }

    // Returns a copy, so the item stays valid when a later reload replaces the library's lists.
    std::optional<AssistantItem> listed(AssistantsModel& library, const std::string& id) const
    {
        for (const auto& entry : library.assistants())
            if (entry.recordID == id) return entry;
        return std::nullopt;
    }
    // Runs one AI edit to its end. The callback also comes after a failed edit, so the caller must
    // look at the editor's error() to know how it went.
    static void ask(AssistantEditorModel& editor, const std::string& request)
    {
        editor.setAiRequest(request);
        bool done = false;
        editor.requestAiEdit([&] { done = true; });
        EXPECT_TRUE(spinUntil([&] { return done; }));
    }
    // The question the backend put to the model server: the user message's JSON.
    static DesktopCore::JSONValue question(const TestSupport::FakeOllamaRequest& request)
    {
        // There are two layers of JSON. The request body holds a list of messages, and the content
        // of the second one is a string that is JSON again, which is why it is parsed separately.
        const auto body = DesktopCore::JSONValue::parse(request.body);
        const auto* messages = body ? (*body)["messages"] : nullptr;
        // Exactly two messages are expected, and the size check comes before index 1 is
        // dereferenced. A body of another shape gives an empty value instead of a crash, and the
        // lookups made on that result then find nothing.
        const auto* content = messages && messages->arrayValue() && messages->arrayValue()->size() == 2 ? (*messages)[1]->operator[]("content") : nullptr;
        if (!content || !content->stringValue()) return {};
        return DesktopCore::JSONValue::parse(*content->stringValue()).value_or(DesktopCore::JSONValue());
    }

    // Saves through an editor's or the share sheet's model and waits for the answer.
    template <typename Model>
    static ::testing::AssertionResult saves(Model& model)
    {
        // Works for any model that has save() with a bool callback and an error(). Returning an
        // AssertionResult lets ASSERT_TRUE print the model's own error text, and it tells a
        // refused save from one that never answered.
        std::optional<bool> saved;
        model.save([&](bool ok) { saved = ok; });
        if (!spinUntil([&] { return saved.has_value(); })) return ::testing::AssertionFailure() << "the save never answered";
        if (!*saved) return ::testing::AssertionFailure() << model.error().value_or("");
        return ::testing::AssertionSuccess();
    }
    // The stored assistants named `name`.
    auto assistantsNamed(const std::string& name) const
    {
        // The query goes to the backend's store directly, so what it finds does not depend on what
        // the signed-in account may list.
        return served.local->firestore("demoschool")->collection("assistenten").where("naam", CloudBackend::FilterOperator::equal, AnyValue(name)).get();
    }

    ServedBackend served;
    TestSupport::FakeOllamaServer ollama;
    DefaultsFile defaults;
    // Declared last because it is built from `served` and `defaults`. Members are destroyed in
    // reverse order, so the sessions go before the things they refer to.
    DemoSchoolSessions sessions{served, defaults};
};

TEST_F(AssistantLibraryEndToEnd, EachAccountListsWhatItMaySeeAndDraftsOnlyTheirOwn)
{
    // One account and what it should find. The three lists are compared with sorted ids, so a new
    // seed record has to be added here in its alphabetical place, for each account that may see
    // it.
    struct Case {
        const char* email;
        const char* password;
        std::vector<std::string> assistants;
        std::vector<std::string> drafts;
        std::vector<std::string> workflows;
    };
    const Case cases[] = {
        {"docent@demoschool.test", "demo-docent-2024",
         {"bestuur-beleidsassistent", "betoog-coach", "collega-tip", "demo-assistent-rekenhulp", "nederlands-1a", "school-schrijfhulp", "spraak-gemini-nl", "spraak-oefenmaatje"},
         {"concept-quizmaker"},
         {"wf-betoog-omgezet", "wf-leesopdracht-1a", "wf-lesvoorbereiding", "wf-verslag-feedback", "wf-verslag-intake"}},
        {"leerling@demoschool.test", "demo-leerling-2024", {"nederlands-1a"}, {}, {"wf-leesopdracht-1a"}},
        {"medewerker@demoschool.test", "demo-medewerker-2024", {"bestuur-beleidsassistent", "collega-tip", "school-schrijfhulp"}, {}, {"wf-verslag-intake"}},
    };
    for (const auto& entry : cases) {
        auto& who = signIn(entry.email, entry.password);
        auto library = model(who);
        // The reload's callback carries no result: it says that the reload has ended, not that it
        // worked. The error is therefore checked first, or a failed reload would show up just as
        // empty lists.
        ASSERT_TRUE(finish([&](auto done) { library->reload(done); })) << entry.email;
        EXPECT_FALSE(library->error()) << entry.email << ": " << library->error().value_or("");
        EXPECT_EQ(ids(library->assistants()), entry.assistants) << entry.email;
        EXPECT_EQ(ids(library->drafts()), entry.drafts) << entry.email;
        EXPECT_EQ(ids(library->workflows()), entry.workflows) << entry.email;
    }
}

TEST_F(AssistantLibraryEndToEnd, ThePupilStartsTheLessonGroupAssistantAndALessonChatIsWrittenOnce)
{
    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    auto library = model(pupil);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    // A tag is the kind, a colon and the record id. The lookup works on what the library has
    // loaded, so it has to follow the reload.
    const auto item = library->itemForTag("assistant:nederlands-1a");
    ASSERT_TRUE(item);
    auto window = workspace(pupil);
    const auto started = start(*item, *window, databasesOf(pupil.rest));
    ASSERT_TRUE(started) << describe(started.error());
    EXPECT_EQ(window->destination(), Destination::chat(*started));
    const auto stored = chat(*started);
    ASSERT_TRUE(stored && stored->exists());
    // This checks that the keys are there, whatever they hold. get() returns a pointer, which is
    // null for a missing field but not for a field stored as null.
    for (const auto* key : {"id", "titel", "modelIdentifier", "assistentId", "lesId", "rolId", "spraakId", "systeemPrompt", "heeftTitel", "inputMode"})
        EXPECT_TRUE(stored->get(key)) << key;
    EXPECT_EQ(*stored->get("assistentId"), AnyValue("nederlands-1a"));
    // The group is the one the assistant is shared with in the seed. It is stored as a path of
    // collection and id, together with the scope "group".
    EXPECT_EQ(*stored->get("groepId"), AnyValue("lesgroepen/1a-nederlands"));
    EXPECT_EQ(*stored->get("assistantUsageScope"), AnyValue("group"));
    EXPECT_EQ(*stored->get("modelIdentifier"), AnyValue("gpt-4.1-mini"));
    // A dotted name reaches into a nested map: this is the key "createdBy" inside "_fl_meta_".
    EXPECT_EQ(*stored->get("_fl_meta_.createdBy"), AnyValue("demo-leerling"));
    ASSERT_TRUE(AssistantChatContext::lookup(*started)) << "the start registers the item's context";

    // After a restart the registry is empty: the context is rebuilt from the chat and the record.
    AssistantChatContext::clear();
    // The outer optional says whether the callback has come, the inner one whether a context could
    // be built. With a single optional, a lookup that found nothing would look like one still
    // running.
    std::optional<std::optional<AssistantChatContext>> resolved;
    AssistantChatContext::resolve(*started, {*pupil.session->context(), databasesOf(pupil.rest), pupil.rest->functions("europe-west1")},
                                  [&](auto context) { resolved = context; });
    ASSERT_TRUE(spinUntil([&] { return resolved.has_value(); }));
    ASSERT_TRUE(*resolved);
    // These names are not among the values the item passed along in memory, since the registry was
    // just cleared. They have to come from what is stored.
    EXPECT_EQ((*resolved)->fileNames, (std::vector<std::string>{"Leesstrategieen 1A.pdf", "Woordenlijst hoofdstuk 3.docx"}));
    EXPECT_EQ((*resolved)->imageNames, std::vector<std::string>{"Leesplan.png"});
    EXPECT_EQ(*(*resolved)->toolSettings.at("internet_search").stringValue(), "disabled");
    // Resolving also puts the context back in the registry, so a later lookup finds it without
    // another read.
    EXPECT_TRUE(AssistantChatContext::lookup(*started));

    // A lesson twice: the pupil's own chat is found again and not replaced.
    const AssistantItem lesson{AssistantItem::Kind::lesson, "les-betoog", {{"naam", AnyValue("Een betoog opbouwen")}}};
    const auto first = start(lesson, *window, databasesOf(pupil.rest));
    ASSERT_TRUE(first) << describe(first.error());
    // The changed title serves as a marker, written straight into the store. If the second start
    // wrote the chat anew, the title would go back to the lesson's "Een betoog opbouwen", and the
    // check below would show it.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("chats/" + *first).update({{"titel", AnyValue("Mijn betoog")}}));
    const auto second = start(lesson, *window, databasesOf(pupil.rest));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(*chat(*first)->get("titel"), AnyValue("Mijn betoog"));

    // The read fails (no backend answers): the start fails with the database's own error, which
    // reads as offline, and nothing is written.
    auto unreachable = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer("http://127.0.0.1:9", "korvane-local", "b"));
    const AssistantItem other{AssistantItem::Kind::lesson, "les-gedichten", {}};
    // Just the databases of this start are out of reach. The window still has the pupil's working
    // client, so the failure can be put down to the read of the chat.
    const auto failed = start(other, *window, databasesOf(unreachable));
    ASSERT_FALSE(failed);
    const auto* unanswered = std::get_if<CloudBackend::BackendError>(&failed.error());
    ASSERT_NE(unanswered, nullptr) << describe(failed.error());
    EXPECT_TRUE(unanswered->isConnectionFailure()) << unanswered->description();
    EXPECT_EQ(unanswered->service, CloudBackend::Service::firestore);
    EXPECT_EQ(friendlyErrorMessage(failed.error(), L10n::shared()), L10n::shared().text("ERRORS.FRIENDLY.OFFLINE"));
    // A failed start returns no id. The id follows from the item and the signed-in context without
    // asking the backend, so the test can work out which document must be absent.
    const auto expected = AssistantChats::chatIdentifier(other, *pupil.session->context());
    EXPECT_FALSE(chat(expected)->exists());

    // The server answers the chat's read with 503: the start fails with the database's generic text
    // (the request arrived; only a connection failure reads as offline), the existing chat stays as it was.
    httplib::Server overloaded;
    // The handler runs before routing and answers each request itself. Returning Handled ends the
    // processing there, so the server needs no routes.
    overloaded.set_pre_routing_handler([](const httplib::Request&, httplib::Response& response) {
        response.status = 503;
        response.set_content(R"({"error": {"code": 503, "message": "overloaded", "status": "UNAVAILABLE"}})", "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Started after the handler is in place, so no request can arrive without it. Being declared
    // after `overloaded`, it is also destroyed before the server it refers to.
    TestSupport::ServingThread serving(overloaded);
    auto busy = CloudBackend::RestBackend::create(
        CloudBackend::RestSettings::forLocalServer("http://127.0.0.1:" + std::to_string(serving.port()), "korvane-local", "b"));
    // The lesson from before is used on purpose, because its chat exists. If a failed read were
    // taken for "there is no chat yet", this start would write over it, and the marker title would
    // be gone.
    const auto refused = start(lesson, *window, databasesOf(busy));
    ASSERT_FALSE(refused);
    const auto* overloadedError = std::get_if<CloudBackend::BackendError>(&refused.error());
    ASSERT_NE(overloadedError, nullptr) << describe(refused.error());
    EXPECT_EQ(overloadedError->code, CloudBackend::StatusCode::unavailable) << "the server's own answer, as it came";
    EXPECT_EQ(overloadedError->message, "overloaded");
    EXPECT_FALSE(overloadedError->isConnectionFailure());
    EXPECT_EQ(friendlyErrorMessage(refused.error(), L10n::shared()), L10n::shared().text("ERRORS.GENERIC"));
    EXPECT_EQ(*chat(*first)->get("titel"), AnyValue("Mijn betoog")) << "nothing replaced";
}

// A voice controller that answers as it is told.
class AnsweringVoice final : public VoiceControl {
public:
    bool isActive() const override { return false; }
    bool canStart() const override { return true; }
    void stop() override {}
    void startForChat(std::optional<std::string>) override {}
    // Notes the request first and answers within the same call, before returning. A caller must
    // therefore cope with a callback that arrives while its own call is still running.
    void startLibraryChatbot(AnyValue::Map record, std::string id, std::function<void(std::optional<std::string>, bool)> done) override
    {
        started.emplace_back(std::move(id), std::move(record));
        done(chat, explained);
    }
    std::vector<std::pair<std::string, AnyValue::Map>> started;
    // Together with `explained` this is the answer given to the next start: the id of the voice
    // chat, or nothing when no conversation began.
    std::optional<std::string> chat;
    // True means that the controller has already told the user why nothing started, so the caller
    // must not add an error of its own.
    bool explained = false;
};

// A voice chatbot starts a voice conversation from every screen, never a text chat: its chat when
// it started, nothing shown beside the controller's own notice, else the connection error.
TEST_F(AssistantLibraryEndToEnd, AVoiceChatbotStartsItsVoiceConversationAndWritesNoTextChat)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    const AssistantItem chatbot{AssistantItem::Kind::assistant, "spraak-1", {{"naam", AnyValue("Spreekmaatje")}, {"isSpraakChatBot", AnyValue(true)}}};
    auto window = workspace(teacher);
    // Two situations end in this same failure: a window that has no voice controller, and a
    // controller that starts nothing and gives no explanation.
    const Started unavailable = std::unexpected(AssistantChats::StartFailure::voiceUnavailable);
    EXPECT_EQ(start(chatbot, *window, databasesOf(teacher.rest)), unavailable) << "without a voice controller";
    auto voice = std::make_shared<AnsweringVoice>();
    window->setVoice(voice);
    struct Case {
        std::optional<std::string> chat;
        bool explained;
        Started result;
    };
    // The first row returns the chat's id. The second gives a success with an empty id, so no
    // second message appears beside the controller's notice. The third, with neither chat nor
    // explanation, becomes the failure.
    const Case cases[] = {
        {"voice-chat-1", false, std::string("voice-chat-1")},
        {std::nullopt, true, std::string()},
        {std::nullopt, false, unavailable},
    };
    for (const auto& entry : cases) {
        voice->chat = entry.chat;
        voice->explained = entry.explained;
        EXPECT_EQ(start(chatbot, *window, databasesOf(teacher.rest)), entry.result);
    }
    // One request for each row of the table. The attempt made before setVoice had no controller to
    // reach and so is not among them.
    ASSERT_EQ(voice->started.size(), 3u);
    EXPECT_EQ(voice->started.front().first, "spraak-1");
    EXPECT_EQ(*voice->started.front().second.at("naam").stringValue(), "Spreekmaatje");
    EXPECT_FALSE(AssistantChatContext::lookup("voice-chat-1")) << "no text chat's context";

    // The controller is still set and able to start. The unchanged count shows that being offline
    // is noticed before the controller is asked.
    window->setOfflineMode(true);
    EXPECT_EQ(start(chatbot, *window, databasesOf(teacher.rest)),
              Started(std::unexpected(AssistantChats::StartFailure::offline)));
    EXPECT_EQ(voice->started.size(), 3u) << "offline starts nothing";
}

// A chat started in a local project while the local store is closed: the link fails unseen, the
// projects are read again all the same, and the chat opens.
TEST_F(AssistantLibraryEndToEnd, AStartInALocalProjectReloadsTheProjectsAlsoWhenTheLinkFails)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    DesktopAgent::DesktopProject site;
    site.id = "site";
    site.name = "Website";
    site.primaryFolder = "/home/docent/site";
    site.folders = {site.primaryFolder};
    std::vector<DesktopAgent::DesktopProject> stored{site};
    int loads = 0;
    // The lambda captures the list and the counter by reference. Adding to `stored` later
    // therefore changes what the next load returns, without the window being told.
    auto window = workspace(teacher, {}, [&] {
        ++loads;
        return stored;
    });
    window->setPlace(ChatPlace::project("site"));
    // Another window added a project meanwhile.
    auto other = site;
    other.id = "verslag";
    stored.push_back(other);
    // Setting up the window and choosing its place may already have loaded the projects. The check
    // below counts from here, so it does not depend on how often that happened.
    const auto before = loads;

    const AssistantItem item{AssistantItem::Kind::assistant, "hulp-1", {{"naam", AnyValue("Hulp")}}};
    const auto started = start(item, *window, databasesOf(teacher.rest));
    ASSERT_TRUE(started) << describe(started.error());
    EXPECT_EQ(window->destination(), Destination::chat(*started));
    EXPECT_EQ(*chat(*started)->get("workingDirectory"), AnyValue("/home/docent/site"));
    // One load more, not merely some: the start reads the projects again a single time. The second
    // project, which the window had not been told of, then appears as proof that the new list was
    // taken over.
    EXPECT_EQ(loads, before + 1);
    ASSERT_EQ(window->projects().size(), 2u);
    EXPECT_EQ(window->projects().back().id, "verslag");
}

TEST_F(AssistantLibraryEndToEnd, ARefusedFavouriteRestoresTheStarAndDeletingFollowsThePermissions)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    // The teacher's library written through the pupil's client: the account is not the pupil's to write.
    AssistantsModel::Environment environment;
    // The context names the teacher while the databases belong to the pupil's client. The model
    // therefore addresses the teacher's account with the pupil's rights, which makes the backend
    // refuse the write.
    environment.context = *teacher.session->context();
    environment.databases = databasesOf(pupil.rest);
    environment.functions = teacher.rest->functions("europe-west1");
    environment.edition = NativeBrand::school;
    AssistantsModel refused(std::move(environment));
    // This model is never started, so the account is given by hand. Its one favourite lets the
    // test see that the rollback removes just the new star and leaves the older favourite alone.
    refused.setAccount({{"favorietAssistentIds", AnyValue(AnyValue::Array{AnyValue("nederlands-1a")})}});
    const AssistantItem betoog{AssistantItem::Kind::assistant, "betoog-coach", {}};
    refused.toggleFavorite(betoog.kind, betoog.recordID);
    EXPECT_TRUE(refused.isFavorite(betoog)) << "the star is on at once";
    ASSERT_TRUE(spinUntil([&] { return refused.error().has_value(); }));
    EXPECT_FALSE(refused.isFavorite(betoog)) << "and back off once the write is refused";
    EXPECT_EQ(refused.favoriteAssistantIDs(), std::set<std::string>{"nederlands-1a"});

    // The teacher's own favourite reaches the account document.
    auto library = model(teacher);
    library->start();
    // The toggle works from the account's present favourites, so the account has to have arrived
    // first. start() fetches it in the background, and a finished list reload alone does not show
    // that it is there.
    ASSERT_TRUE(spinUntil([&] { return library->loaded() && !library->account().empty(); }));
    library->toggleFavorite(betoog.kind, betoog.recordID);
    ASSERT_TRUE(spinUntil([&] {
        const auto stored = served.local->firestore()->document("accounts/demo-docent").get(Source::server);
        const auto* list = stored ? stored->get("favorietAssistentIds") : nullptr;
        // The seeded account does not have this favourite yet, so the toggle adds it to the two
        // already there. Reading from the server shows that the write arrived and is not just the
        // star shown at once.
        return list && list->arrayValue() && list->arrayValue()->size() == 3;
    }));

    // Deleting: a school-owned assistant is refused to a teacher, his own goes.
    const auto school = library->itemForTag("assistant:school-schrijfhulp");
    ASSERT_TRUE(school);
    EXPECT_FALSE(library->canManage(*school));
    // `succeeded` begins as true, so finding it false afterwards proves that the callback
    // delivered the refusal.
    bool done = false, succeeded = true;
    library->remove(*school, [&](bool ok) { done = true; succeeded = ok; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(library->error().has_value());
    EXPECT_TRUE(served.local->firestore("demoschool")->document("assistenten/school-schrijfhulp").get()->exists());
    // Reset before the next removal. Otherwise the wait below would end at once on the earlier
    // answer, before the delete had run.
    done = false;
    library->remove(*library->itemForTag("assistant:betoog-coach"), [&](bool ok) { done = true; succeeded = ok; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(library->itemForTag("assistant:betoog-coach"));
    library->stop();
}

// A failed delete is busy until its error is shown and reloads nothing; a lesson id that is a path
// is refused before it could name another document.
TEST_F(AssistantLibraryEndToEnd, AFailedDeleteIsBusyUntilItsErrorAndReloadsNothing)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto watched = std::make_shared<WatchedFunctions>(teacher.rest->functions("europe-west1"));
    auto library = model(teacher, watched);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    struct Case {
        const char* what;
        AssistantItem item;
        const char* errorKey;
    };
    const Case cases[] = {
        {"a school's assistant",
         {AssistantItem::Kind::assistant, "school-schrijfhulp", {}},
         "ASSISTANTS.OWNERSHIP.ERROR"},
        {"a lesson whose id is a path", {AssistantItem::Kind::lesson, "../accounts/demo-docent", {}}, "ERRORS.GENERIC"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The previous case's error must go before the signal is connected. Left in place it could
        // pass for this case's error, and clearing it later could add a change to the record.
        library->setError(std::nullopt);
        std::vector<bool> busy;
        // The signal may fire several times while busy stays the same, so a value is noted just
        // when it differs from the last one. A failed delete should leave exactly two entries,
        // true and then false.
        const auto watching = QObject::connect(library.get(), &AssistantsModel::changed, [&] {
            if (busy.empty() || busy.back() != library->busy()) busy.push_back(library->busy());
        });
        const int lists = watched->lists;
        std::optional<bool> deleted;
        library->remove(entry.item, [&](bool ok) { deleted = ok; });
        ASSERT_TRUE(spinUntil([&] { return deleted.has_value(); }));
        // The connected lambda refers to `busy`, which lives for one round of the loop. It has to
        // be disconnected before the round ends, or the next signal would use a destroyed vector.
        QObject::disconnect(watching);
        EXPECT_FALSE(*deleted);
        EXPECT_EQ(library->error(), library->text(entry.errorKey));
        EXPECT_EQ(busy, (std::vector{true, false}));
        EXPECT_EQ(watched->lists, lists) << "no reload after a failure";
        EXPECT_FALSE(library->notice());
    }
    EXPECT_TRUE(served.local->firestore("demoschool")->document("assistenten/school-schrijfhulp").get()->exists());
    // This is the document that the second case's path would have named, had it been used as it
    // was.
    EXPECT_TRUE(served.local->firestore()->document("accounts/demo-docent").get()->exists());
}

// The conversion gives the new workflow's id or the refusal itself; busy, notice and error are
// the library screen's to set around it.
TEST_F(AssistantLibraryEndToEnd, ConvertingGivesTheNewWorkflowOrTheRefusalAndLeavesTheLibraryAsItWas)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    // There are three layers. The outer optional says that the answer came, the result inside it
    // is a success or the refusal, and a success holds an optional id. That is why the id is
    // reached with three dereferences further on.
    std::optional<AssistantsModel::Converted> converted;
    library->convertToWorkflow("school-schrijfhulp", [&](auto result) { converted = std::move(result); });
    // Checked right after the call, while the request is still on its way. This is the moment at
    // which a busy state set by the conversion itself would show.
    EXPECT_FALSE(library->busy());
    ASSERT_TRUE(spinUntil([&] { return converted.has_value(); }));
    ASSERT_FALSE(*converted) << "not his to convert";
    EXPECT_EQ(converted->error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_FALSE(library->error()) << "the caller shows the failure";
    EXPECT_FALSE(library->busy());

    converted.reset();
    library->convertToWorkflow("betoog-coach", [&](auto result) { converted = std::move(result); });
    EXPECT_FALSE(library->busy());
    ASSERT_TRUE(spinUntil([&] { return converted.has_value(); }));
    ASSERT_TRUE(*converted) << converted->error().message;
    ASSERT_TRUE(**converted);
    // The new workflow is looked up in the default database, although the assistant it was made
    // from is stored in "demoschool".
    const auto stored = served.local->firestore()->document("workflows/" + ***converted).get(Source::server);
    ASSERT_TRUE(stored && stored->exists());
    EXPECT_EQ(*stored->get("convertedFromAssistantId")->stringValue(), "betoog-coach");
    EXPECT_FALSE(library->notice()) << "the caller says what happened";
    EXPECT_FALSE(library->error());
    EXPECT_FALSE(library->busy());
}

TEST_F(AssistantLibraryEndToEnd, AHiddenLibraryDoesNotPollAndAnOlderReloadEndingLastChangesNothing)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto watched = std::make_shared<WatchedFunctions>(teacher.rest->functions("europe-west1"));
    auto library = model(teacher, watched, std::chrono::milliseconds(30));
    library->start();
    // More lists than the first load asks for, so reaching this count takes timed polls as well.
    ASSERT_TRUE(spinUntil([&] { return watched->lists >= 6; })) << "polls while shown";
    library->stop();
    const int stopped = watched->lists;
    // The event loop keeps running during the quiet time, so a timer that was still active would
    // get its chance. At an interval of 30 milliseconds, 600 milliseconds leave room for about
    // twenty polls.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(watched->lists, stopped + 2) << "at most the reload under way when it stopped";
    // Hiding the library does not take back a request that was already sent, so the count is read
    // again once such stragglers are done. From this point on it must not move at all.
    const int settled = watched->lists;
    quiet.restart();
    while (quiet.elapsed() < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(watched->lists, settled) << "no list is asked while the library is hidden";

    // An answer read before a delete arrives after a newer reload: it changes nothing.
    ASSERT_TRUE(library->itemForTag("assistant:collega-tip"));
    // Armed while the library is hidden and quiet. With no poll running, the published list that
    // gets held belongs to the reload on the next lines.
    watched->holdNextPublishedList();
    bool olderDone = false;
    library->reload([&] { olderDone = true; });
    // Waits until the older reload has sent its two list requests. The removal comes after that,
    // and so does the newer reload, whose published list is no longer held.
    ASSERT_TRUE(spinUntil([&] { return watched->lists >= settled + 2; }));
    // Removed directly in the store, not through the library. The library can then learn of it
    // just by reloading.
    ASSERT_TRUE(served.local->firestore("demoschool")->document("assistenten/collega-tip").remove());
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    EXPECT_FALSE(library->itemForTag("assistant:collega-tip"));
    watched->release();
    // The overtaken reload still reports its end, although its answer is dropped, so a caller
    // waiting for it is not left hanging. Checking before this point would prove nothing, as the
    // old answer would not have arrived yet.
    ASSERT_TRUE(spinUntil([&] { return olderDone; }));
    EXPECT_FALSE(library->itemForTag("assistant:collega-tip")) << "the deleted item does not return";
}

TEST_F(AssistantLibraryEndToEnd, BadInputIsRefusedWithAClearErrorAndWritesNothing)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    // Talks to the backend functions without a library or editor in between, so the refusals below
    // are the backend's own and not those of a model that checked the input earlier.
    const AssistantBackend gateway(teacher.rest->functions("europe-west1"), "demoschool");
    using Map = AnyValue::Map;
    struct Case {
        const char* what;
        const char* action;
        Map payload;
    };
    // Each row breaks one rule of the request format and must give invalidArgument. The second one
    // carries a usable id and name, so the absence of "nieuw-1" afterwards shows that a bad date
    // stops the whole record and not just its own field.
    const Case cases[] = {
        {"a record that is no map", "save", {{"record", AnyValue("tekst")}}},
        {"a date mark that is no date", "save",
         {{"record", AnyValue(Map{{"id", AnyValue("nieuw-1")}, {"naam", AnyValue("X")}, {"gedeeldOp", AnyValue(Map{{"__date", AnyValue("gisteren")}})}})}}},
        {"an id with a slash", "read", {{"id", AnyValue("../accounts/demo-docent")}}},
        {"an id with a slash", "delete", {{"id", AnyValue("a/b")}}},
        {"an unknown constraint", "read-list", {{"constraints", AnyValue(AnyValue::Array{AnyValue(Map{{"type", AnyValue("limit")}, {"field", AnyValue("x")}})})}}},
    };
    for (const auto& entry : cases) {
        const auto reply = gateway.manage(entry.action, entry.payload);
        ASSERT_FALSE(reply) << entry.what;
        EXPECT_EQ(reply.error().code, CloudBackend::StatusCode::invalidArgument) << entry.what << ": " << reply.error().message;
    }
    EXPECT_FALSE(served.local->firestore("demoschool")->document("assistenten/nieuw-1").get()->exists());

    // A save of his own assistant with a stale revision is aborted; the current one is merged.
    ASSERT_TRUE(gateway.manage("save", {{"record", AnyValue(Map{{"id", AnyValue("betoog-coach")}, {"naam", AnyValue("Betoogcoach 2")}})}, {"status", AnyValue("publish")}}));
    const auto stale = gateway.manage("save", {{"record", AnyValue(Map{{"id", AnyValue("betoog-coach")}})}, {"expectedRevision", AnyValue("0")}});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, CloudBackend::StatusCode::aborted);
    const auto read = gateway.read("betoog-coach");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->at("naam").stringValue(), "Betoogcoach 2");
    EXPECT_EQ(*read->at("vakNaam").stringValue(), "Nederlands") << "fields not sent are kept";
    // The backend's reply marks dates in its own way, and the gateway turns them back into
    // timestamps, also inside a nested map.
    EXPECT_TRUE(read->at("_fl_meta_").mapValue()->at("createdDate").timestampValue()) << "dates arrive as dates";
    const auto school = gateway.manage("save", {{"record", AnyValue(Map{{"id", AnyValue("school-schrijfhulp")}})}});
    ASSERT_FALSE(school);
    EXPECT_EQ(school.error().code, CloudBackend::StatusCode::permissionDenied);
}


TEST_F(AssistantLibraryEndToEnd, ANewAssistantIsStoredWithItsSharingAndItsPickedFileNoLongerExpires)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    const auto environment = editorEnvironment(teacher);
    // nullopt in place of an item makes this the editor of a new assistant. It has no revision
    // until it is stored, so there is nothing a save could conflict with.
    AssistantEditorModel editor(environment, std::nullopt, AssistantEditorModel::Kind::assistant, library.get());
    ASSERT_TRUE(finish([&](auto done) { editor.load({gpt5()}, std::nullopt, done); }));
    EXPECT_EQ(editor.ownerships(), std::vector<std::string>{"personal"});
    EXPECT_FALSE(editor.revision());
    using F = AssistantDraft::Fields;
    auto& draft = editor.draft();
    draft.set(&F::name, std::string("Spellingcoach"));
    draft.set(&F::summary, std::string("Oefent spelling"));
    draft.set(&F::systemPrompt, std::string("Je helpt met spelling."));
    // The first name belongs to a stored file record and the second to none. A name without a
    // record must not make the save fail, nor keep the other file's expiry from being cleared.
    draft.set(&F::files, std::vector<std::string>{"demo-bestand-04.docx", "bestaat-niet.pdf"});
    ASSERT_TRUE(saves(editor));
    EXPECT_TRUE(std::ranges::any_of(library->assistants(), [](const AssistantItem& item) { return item.name() == "Spellingcoach"; }))
        << "the library has reloaded when the editor may close";

    const auto stored = assistantsNamed("Spellingcoach");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    const auto& record = stored->documents.front();
    EXPECT_EQ(record.id().size(), 36u);
    EXPECT_EQ(*record.get("zichtbaarheid")->stringValue(), "openbaar");
    EXPECT_EQ(*record.get("gemaaktDoor")->stringValue(), teacher.session->context()->displayName);
    ASSERT_TRUE(record.get("gedeeldMetMedewerkers")->arrayValue());
    ASSERT_EQ(record.get("gedeeldMetMedewerkers")->arrayValue()->size(), 1u);
    EXPECT_TRUE(record.get("gedeeldMetMedewerkers")->arrayValue()->front().referenceValue()->path.starts_with("medewerkers/"));
    EXPECT_TRUE(record.get("school")->referenceValue());
    EXPECT_FALSE(record.get("expectNew"));
    EXPECT_FALSE(record.get("voiceModel"));
    const auto file = served.local->firestore()->document("bestanden/demo-bestand-04").get(Source::server);
    ASSERT_TRUE(file);
    // Cleared means that the field is still there and holds null. A field that had been removed
    // would give a null pointer and fail the first half of the check.
    EXPECT_TRUE(file->get("vervaltOp") && file->get("vervaltOp")->isNull()) << "the expiry is cleared in the default database";
    const auto* meta = file->get("_fl_meta_") ? file->get("_fl_meta_")->mapValue() : nullptr;
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(*meta->at("status").stringValue(), "publish");
    EXPECT_TRUE(meta->at("lastModifiedDate").timestampValue()) << "the record's change is dated";
    // The meta map is merged and not replaced. A write of just the status and the change date
    // would have lost the creation date.
    EXPECT_TRUE(meta->at("createdDate").timestampValue()) << "the rest of its meta map is kept";
    const auto untouched = served.local->firestore()->document("bestanden/demo-bestand-12").get(Source::server);
    EXPECT_TRUE(untouched->get("vervaltOp")->timestampValue()) << "a file the assistant does not use keeps its expiry";
    // The notice may come later than the save's answer, so it is waited for and not read at once.
    EXPECT_TRUE(spinUntil([&] { return library->notice().has_value(); }));
    EXPECT_EQ(library->notice(), library->text("MESSAGES.ASSISTANT_CREATED"));
}

TEST_F(AssistantLibraryEndToEnd, TheSecondOfTwoEditorsGetsTheConflictAndKeepsItsDraft)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    std::optional<AssistantItem> found;
    for (const auto& entry : library->assistants())
        if (entry.recordID == "betoog-coach") found = entry;
    ASSERT_TRUE(found);
    const auto environment = editorEnvironment(teacher);
    // Both editors start from the same listed item, and each load fetches the record's revision.
    // Equal revisions are the starting point of the conflict: both believe that they change the
    // latest version.
    AssistantEditorModel first(environment, found, AssistantEditorModel::Kind::assistant, library.get());
    AssistantEditorModel second(environment, found, AssistantEditorModel::Kind::assistant, library.get());
    for (auto* editor : {&first, &second}) ASSERT_TRUE(finish([&](auto done) { editor->load({}, std::nullopt, done); }));
    ASSERT_TRUE(first.revision());
    EXPECT_EQ(first.revision(), second.revision());
    using F = AssistantDraft::Fields;
    first.draft().set(&F::summary, std::string("Eerste versie"));
    second.draft().set(&F::summary, std::string("Tweede versie"));
    // The order matters. The first save moves the stored revision on, so the second editor's
    // revision is outdated when its turn comes. The expected result is true for `first` and false
    // for `second`.
    for (auto* editor : {&first, &second}) {
        std::optional<bool> saved;
        editor->save([&](bool ok) { saved = ok; });
        ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, editor == &first) << editor->error().value_or("");
    }
    EXPECT_EQ(second.error(), L10n::shared().text("ASSISTANTS.AI_EDIT.CONFLICT"));
    EXPECT_EQ(second.draft().fields().summary, "Tweede versie");
    // The refused editor can save again. Together with the kept draft this means that the user's
    // text is not lost to the conflict.
    EXPECT_TRUE(second.canSave());
    const auto stored = served.local->firestore("demoschool")->document("assistenten/betoog-coach").get(Source::server);
    EXPECT_EQ(*stored->get("beschrijving")->stringValue(), "Eerste versie");
    EXPECT_EQ(*stored->get("vakNaam")->stringValue(), "Nederlands") << "stored keys travel back";
}

TEST_F(AssistantLibraryEndToEnd, AnAiEditSendsTheLastTwelveEntriesTakesNoUnknownVisibilityAndItsRevisionSaves)
{
    // The scripted content is itself JSON in a string. Besides usable changes it carries a key
    // that is no part of an edit, "model", and a visibility that does not exist, "iedereen", so
    // the test can see what gets filtered out.
    ollama.script("api/chat", FakeOllamaReply::json(
                                  R"({"message":{"role":"assistant","content":"{\"proposed\":{\"naam\":\"Betoogtrainer\",\"model\":\"x\"},\"explanation\":\"Een kortere naam.\",\"settings\":{\"zichtbaarheid\":\"iedereen\",\"brontekst\":\"volledig_vereist\"}}"},"done":true})"));
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    const auto item = listed(*library, "betoog-coach");
    ASSERT_TRUE(item);
    const auto environment = editorEnvironment(teacher);
    AssistantEditorModel editor(environment, item, AssistantEditorModel::Kind::assistant, library.get());
    // Loaded now, before anything is saved, so that its revision is outdated as soon as `editor`
    // saves.
    AssistantEditorModel stale(environment, item, AssistantEditorModel::Kind::assistant, library.get());
    for (auto* each : {&editor, &stale}) ASSERT_TRUE(finish([&](auto done) { each->load({}, std::nullopt, done); }));
    const auto visibility = editor.draft().fields().visibility;
    // Each turn adds two entries to the history, the question and the explanation, which makes 26
    // after thirteen turns. The spaces and the line break around the question are there to be
    // trimmed.
    for (int turn = 1; turn <= 13; ++turn) {
        ask(editor, "  vraag " + std::to_string(turn) + "\n");
        ASSERT_EQ(editor.error(), std::nullopt) << turn;
    }
    const auto& f = editor.draft().fields();
    EXPECT_EQ(f.name, "Betoogtrainer");
    EXPECT_EQ(f.sourceText, "volledig_vereist");
    EXPECT_EQ(f.visibility, visibility) << "\"iedereen\" is not taken";
    EXPECT_EQ(editor.aiExplanation(), "Een kortere naam.");
    EXPECT_EQ(editor.aiHistory().size(), 26u);
    const auto asked = ollama.requests("api/chat");
    ASSERT_EQ(asked.size(), 13u);
    const auto asked13 = question(asked[12]);
    const auto* history = asked13["history"];
    ASSERT_TRUE(history && history->arrayValue());
    // Before the 13th request the history has 24 entries from twelve turns. The last twelve are
    // turns 7 to 12, so the first one sent is "vraag 7" and the last is the explanation given in
    // turn 12. The new question travels separately as "prompt".
    ASSERT_EQ(history->arrayValue()->size(), 12u) << "the 13th request carries the last 12 of 24 entries";
    EXPECT_EQ(*(*(*history)[0])["text"]->stringValue(), "vraag 7");
    EXPECT_EQ(*(*(*history)[11])["text"]->stringValue(), "Een kortere naam.");
    const auto last = question(asked[12]);
    EXPECT_EQ(*last["prompt"]->stringValue(), "vraag 13") << "the prompt is trimmed";
    EXPECT_EQ(*(*last["currentSettings"])["zichtbaarheid"]->stringValue(), "persoonlijk");

    // Straight from the backend: the unknown visibility and the foreign key are dropped.
    const AssistantBackend gateway(teacher.rest->functions("europe-west1"), "demoschool");
    const auto direct = gateway.callFunction("editAssistantWithAi", editor.aiPayload("nog eens"), 30);
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_FALSE(direct->at("proposed").mapValue()->contains("model"));
    EXPECT_FALSE(direct->at("settings").mapValue()->contains("zichtbaarheid"));
    ASSERT_TRUE(direct->at("sources").arrayValue());
    EXPECT_EQ(*direct->at("sources").arrayValue()->front()["name"]->stringValue(), "Beoordelingsmodel betoog.pdf");

    // The reply's revision goes with the save; afterwards the other editor's is stale and never reaches the model.
    ASSERT_TRUE(saves(editor));
    const auto stored = served.local->firestore("demoschool")->document("assistenten/betoog-coach").get(Source::server);
    EXPECT_EQ(*stored->get("naam")->stringValue(), "Betoogtrainer");
    // Thirteen turns and the direct call have reached the model by now. The checks below compare
    // with this count to show that a refused edit is stopped before the model is asked.
    const auto before = ollama.requests("api/chat").size();
    const auto draft = stale.draft().fields();
    ask(stale, "korter");
    EXPECT_EQ(stale.error(), L10n::shared().text("ASSISTANTS.AI_EDIT.CONFLICT"));
    EXPECT_EQ(stale.draft().fields(), draft);
    // The request text stays in its field after the conflict, so the user need not type it again.
    EXPECT_EQ(stale.aiRequest(), "korter");
    EXPECT_EQ(ollama.requests("api/chat").size(), before);

    // A colleague who may not change the assistant gets the generic failure.
    auto& colleague = signIn("medewerker@demoschool.test", "demo-medewerker-2024");
    const AssistantBackend other(colleague.rest->functions("europe-west1"), "demoschool");
    const auto refused = other.callFunction("editAssistantWithAi", editor.aiPayload("mag ik?"), 30);
    ASSERT_FALSE(refused);
    // "aborted" is the code for an outdated revision. Using it here would tell the colleague that
    // someone else had changed the assistant, when in fact the permission is missing.
    EXPECT_NE(refused.error().code, CloudBackend::StatusCode::aborted);
    EXPECT_EQ(ollama.requests("api/chat").size(), before);
}

TEST_F(AssistantLibraryEndToEnd, WithoutAModelServerTheAiEditFailsAndChangesNothing)
{
    // Takes the place of the registration made in SetUp. It has to come before the edit, and the
    // scripted server of the fixture is then not asked at all.
    CloudBackend::registerAssistantAiFunctions(*served.local, TestSupport::FakeOllamaServer::refusingBaseURL());
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    const auto environment = editorEnvironment(teacher);
    AssistantEditorModel editor(environment, listed(*library, "betoog-coach"), AssistantEditorModel::Kind::assistant, library.get());
    ASSERT_TRUE(finish([&](auto done) { editor.load({}, std::nullopt, done); }));
    const auto draft = editor.draft().fields();
    ask(editor, "korter");
    EXPECT_EQ(editor.error(), L10n::shared().text("ASSISTANTS.AI_EDIT.ERROR")) << "never a canned reply";
    EXPECT_EQ(editor.draft().fields(), draft);
    // A failed turn leaves no trace in the history, not even its question, so the next request
    // does not carry a question without an answer.
    EXPECT_TRUE(editor.aiHistory().empty());
}

TEST_F(AssistantLibraryEndToEnd, ThisHoursCodeRedeemsALastHoursCodeIsRefusedAndACopyIsPersonal)
{
    auto& employee = signIn("medewerker@demoschool.test", "demo-medewerker-2024");
    auto library = model(employee);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    const auto zone = QTimeZone::systemTimeZone();
    // Taken once, so the present and the outdated codes in this test are worked out from the same
    // moment. A code depends on the item's id, the hour and the time zone, and therefore the zone
    // is sent along to the backend.
    const auto now = QDateTime::currentDateTimeUtc();
    const std::string id = "school-schrijfhulp";

    // A short code asks nothing of the backend.
    std::optional<std::optional<std::string>> result;
    library->redeem("ab12", [&](auto name) { result = name; });
    // There is no waiting here: a code of the wrong length is answered within the call itself,
    // which is also why busy is already false.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_EQ(library->error(), library->text("SHARED.ASSISTANT_SHARE.ERROR_INVALID_CODE"));
    EXPECT_FALSE(library->busy());

    result.reset();
    library->redeem(AssistantChats::itemCode(id, now.addSecs(-3600), zone), [&](auto name) { result = name; });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result) << "last hour's code matches nothing";
    EXPECT_EQ(library->error(), library->text("SHARED.ASSISTANT_SHARE.ERROR_CODE_NOT_FOUND"));
    const AssistantBackend gateway(employee.rest->functions("europe-west1"), "demoschool");
    // The library matches a code against its items itself and sends nothing when none fits. Asked
    // directly, the backend checks the code once more and refuses the old one with
    // failedPrecondition.
    const auto stale = gateway.manage("redeem", {{"id", AnyValue(id)}, {"code", AnyValue(AssistantChats::itemCode(id, now.addSecs(-3600), zone))},
                                                 {"timeZone", AnyValue(zone.id().toStdString())}});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, CloudBackend::StatusCode::failedPrecondition);
    // The code is right for this hour, yet the answer is notFound and not a refusal of permission.
    // Whoever may not list a record is not told that it exists.
    const auto hidden = gateway.manage("redeem", {{"id", AnyValue("betoog-coach")}, {"code", AnyValue(AssistantChats::itemCode("betoog-coach", now, zone))},
                                                  {"timeZone", AnyValue(zone.id().toStdString())}});
    ASSERT_FALSE(hidden) << "a record the caller may not list";
    EXPECT_EQ(hidden.error().code, CloudBackend::StatusCode::notFound);

    result.reset();
    // Spaces, a line break and capitals around a valid code must not matter, as happens when a
    // code is pasted or typed over.
    library->redeem("  " + QString::fromStdString(AssistantChats::itemCode(id, now, zone)).toUpper().toStdString() + "\n", [&](auto name) { result = name; });
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(*result) << library->error().value_or("");
    EXPECT_EQ(**result, "Schrijfhulp Demoschool");
    // Redeeming adds the caller to those the assistant is shared with. The loop looks for a
    // reference to a staff record, since the list may hold more than one.
    const auto shared = served.local->firestore("demoschool")->document("assistenten/" + id).get(Source::server);
    bool listed = false;
    for (const auto& reference : *shared->get("gedeeldMetMedewerkers")->arrayValue())
        listed = listed || reference.referenceValue()->path.starts_with("medewerkers/");
    EXPECT_TRUE(listed);

    // The teacher's copy of his assistant is his own, personal one.
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto own = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { own->reload(done); }));
    std::optional<AssistantItem> source;
    for (const auto& entry : own->assistants())
        if (entry.recordID == "betoog-coach") source = entry;
    ASSERT_TRUE(source);
    std::optional<bool> copied;
    // The copy is asked for by its visibility and by the key of the message to show. The checks
    // below then find it by the id of its source, which the copy keeps in "copyFromAssistantId".
    own->copy(*source, "persoonlijk", "ASSISTANTS.MESSAGES.ASSISTANT_COPIED", [&](bool ok) { copied = ok; });
    ASSERT_TRUE(spinUntil([&] { return copied.has_value(); }));
    ASSERT_TRUE(*copied) << own->error().value_or("");
    const auto copies = served.local->firestore("demoschool")->collection("assistenten").where("copyFromAssistantId", CloudBackend::FilterOperator::equal, AnyValue("betoog-coach")).get();
    ASSERT_EQ(copies->size(), 1u);
    EXPECT_EQ(*copies->documents.front().get("zichtbaarheid")->stringValue(), "persoonlijk");
    EXPECT_EQ(*copies->documents.front().get("naam")->stringValue(), source->name() + " (kopie)");
}

TEST_F(AssistantLibraryEndToEnd, SharingWritesItsRecipientsAndAPupilSeesTheirGroupsAndClassmates)
{
    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    const AssistantBackend pupilGateway(pupil.rest->functions("europe-west1"), "demoschool");
    const auto offered = pupilGateway.manage("recipients", {{"id", AnyValue("nederlands-1a")}});
    ASSERT_TRUE(offered) << offered.error().message;
    // Ids are collected and then counted, so the check tells a classmate listed once from one
    // listed twice.
    std::vector<std::string> students;
    for (const auto& entry : *offered->at("students").arrayValue()) students.push_back(*entry["id"]->stringValue());
    EXPECT_EQ(std::ranges::count(students, "leerling"), 0) << "the pupil is not their own classmate";
    EXPECT_EQ(std::ranges::count(students, "klas1a-01"), 1) << "a classmate of klas-1a";
    ASSERT_EQ(offered->at("groups").arrayValue()->size(), 1u);
    EXPECT_EQ(*(*offered->at("groups").arrayValue())[0]["id"]->stringValue(), "klas-1a");

    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    std::optional<AssistantItem> item;
    for (const auto& entry : library->assistants())
        if (entry.recordID == "nederlands-1a") item = entry;
    ASSERT_TRUE(item);
    AssistantShareModel share({*teacher.session->context(), teacher.rest->functions("europe-west1"), databasesOf(teacher.rest), false, nullptr}, *item,
                              library.get());
    ASSERT_TRUE(finish([&](auto done) { share.load(done); }));
    std::vector<std::string> colleagues;
    for (const auto& target : share.colleagues()) colleagues.push_back(target.path);
    EXPECT_EQ(std::ranges::count(colleagues, "medewerkers/docent"), 0) << "never the user's own record";
    EXPECT_EQ(std::ranges::count(colleagues, "medewerkers/medewerker"), 1);
    // Those who already have the assistant are chosen after loading. A save sends the whole
    // choice, so the group would lose its access if it were missing here.
    EXPECT_TRUE(share.chosen().contains("lesgroepen/1a-nederlands"));
    share.setChosen("medewerkers/medewerker", true);
    share.message = "Voor jouw klas";
    ASSERT_TRUE(saves(share));
    auto stored = served.local->firestore("demoschool")->document("assistenten/nederlands-1a").get(Source::server);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->get("gedeeldMetGroepen")->arrayValue()->front().referenceValue()->path, "lesgroepen/1a-nederlands");
    EXPECT_EQ(stored->get("gedeeldMetMedewerkers")->arrayValue()->front().referenceValue()->path, "medewerkers/medewerker");
    EXPECT_EQ(*stored->get("gedeeldBericht")->stringValue(), "Voor jouw klas");
    EXPECT_TRUE(stored->get("gedeeldOp")) << "adding a recipient stamps the time";

    // A lesson goes whole through "saveLesson": its new group lands, its message does not.
    const auto lessonDocument = served.local->firestore("demoschool")->document("lessen/les-betoog").get(Source::server);
    ASSERT_TRUE(lessonDocument && lessonDocument->exists());
    AssistantShareModel lessonShare({*teacher.session->context(), teacher.rest->functions("europe-west1"), databasesOf(teacher.rest), false, nullptr},
                                    AssistantItem{AssistantItem::Kind::lesson, "les-betoog", lessonDocument->data()}, library.get());
    ASSERT_TRUE(finish([&](auto done) { lessonShare.load(done); }));
    EXPECT_TRUE(lessonShare.colleagues().empty()) << "no colleagues are loaded for a lesson";
    lessonShare.setChosen("groepen/klas-1a", true);
    lessonShare.message = "Niet bewaard";
    ASSERT_TRUE(saves(lessonShare)) << lessonShare.error().value_or("");
    const auto lesson = served.local->firestore("demoschool")->document("lessen/les-betoog").get(Source::server);
    ASSERT_TRUE(lesson);
    // Exactly one group, read back from the store, shows that the choice made in the model is what
    // was written.
    ASSERT_EQ(lesson->get("gedeeldMetGroepen")->arrayValue()->size(), 1u);
    EXPECT_EQ(lesson->get("gedeeldMetGroepen")->arrayValue()->front().referenceValue()->path, "groepen/klas-1a");
    EXPECT_EQ(*lesson->get("naam"), *lessonDocument->get("naam")) << "the rest of the lesson stays";
    EXPECT_FALSE(lesson->get("gedeeldBericht")) << "a lesson keeps no message";
}

TEST_F(AssistantLibraryEndToEnd, APupilMakesAPublicPersonalAssistantAndSharesItWithAClassmate)
{
    auto& pupil = signIn("leerling@demoschool.test", "demo-leerling-2024");
    auto library = model(pupil);
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    // What an account may create is fetched separately from the lists, so a reload alone does not
    // fill in the answers below.
    ASSERT_TRUE(finish([&](auto done) { library->loadCreationCapabilities(done); }));
    EXPECT_TRUE(library->canCreate()) << "a pupil may make personal assistants";
    EXPECT_FALSE(library->canCreateWithAi());
    const auto environment = editorEnvironment(pupil);
    AssistantEditorModel editor(environment, std::nullopt, AssistantEditorModel::Kind::assistant, library.get());
    ASSERT_TRUE(finish([&](auto done) { editor.load({gpt5()}, std::nullopt, done); }));
    EXPECT_EQ(editor.ownerships(), std::vector<std::string>{"personal"});
    using F = AssistantDraft::Fields;
    editor.draft().set(&F::name, std::string("Woordjestrainer"));
    editor.draft().set(&F::summary, std::string("Overhoort Franse woordjes"));
    editor.draft().set(&F::systemPrompt, std::string("Overhoor me."));
    // The pupil's draft asks for a private assistant on purpose. The backend stores "openbaar" all
    // the same, and the save still succeeds.
    editor.draft().set(&F::visibility, std::string("persoonlijk"));
    ASSERT_TRUE(saves(editor));
    const auto found = assistantsNamed("Woordjestrainer");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    const auto record = found->documents.front();
    const std::string id(record.id());
    EXPECT_EQ(*record.get("zichtbaarheid")->stringValue(), "openbaar") << "pupils share with classmates, never privately";
    EXPECT_EQ(*record.get("ownership")->stringValue(), "personal");
    EXPECT_EQ(*record.get("_fl_meta_.createdBy")->stringValue(), pupil.session->context()->uid);
    for (const auto* key : {"gedeeldMetMedewerkers", "gedeeldMetLeerlingen", "gedeeldMetGroepen"})
        EXPECT_TRUE(record.get(key)->arrayValue()->empty()) << key << ": shared with nobody yet";

    // Reloading and finding the item by its id shows that the backend lists an assistant that is
    // shared with nobody to the pupil who made it.
    ASSERT_TRUE(finish([&](auto done) { library->reload(done); }));
    std::optional<AssistantItem> item;
    for (const auto& entry : library->assistants())
        if (entry.recordID == id) item = entry;
    ASSERT_TRUE(item) << "the pupil's library lists it";
    EXPECT_TRUE(library->canManage(*item));
    // The fourth value is true for this pupil and false for the teacher in the test above. With
    // it, the colleagues offered are pupils and not staff.
    AssistantShareModel share({*pupil.session->context(), pupil.rest->functions("europe-west1"), databasesOf(pupil.rest), true, nullptr}, *item,
                              library.get());
    ASSERT_TRUE(finish([&](auto done) { share.load(done); }));
    for (const auto& target : share.colleagues()) EXPECT_TRUE(target.path.starts_with("leerlingen/")) << target.path << ": only classmates";
    share.setChosen("leerlingen/klas1a-01", true);
    share.setChosen("groepen/klas-1a", true);
    std::optional<bool> shared;
    share.save([&](bool ok) { shared = ok; });
    ASSERT_TRUE(spinUntil([&] { return shared.has_value(); }));
    ASSERT_TRUE(*shared) << share.error().value_or("");
    const auto after = served.local->firestore("demoschool")->document("assistenten/" + id).get(Source::server);
    ASSERT_EQ(after->get("gedeeldMetLeerlingen")->arrayValue()->size(), 1u);
    EXPECT_EQ(after->get("gedeeldMetLeerlingen")->arrayValue()->front().referenceValue()->path, "leerlingen/klas1a-01");
    EXPECT_EQ(after->get("gedeeldMetGroepen")->arrayValue()->front().referenceValue()->path, "groepen/klas-1a");
    EXPECT_TRUE(after->get("gedeeldMetMedewerkers")->arrayValue()->empty());

    // What a pupil may not make, straight at the backend: a school's assistant, a private one, a board-wide share.
    const AssistantBackend gateway(pupil.rest->functions("europe-west1"), "demoschool");
    // The last argument is true for an id that is meant to be new, and false further on, where the
    // stored assistant is changed.
    const auto school = gateway.save({{"id", AnyValue("leerling-school")}, {"naam", AnyValue("X")}, {"ownership", AnyValue("school")}}, "publish",
                                     std::nullopt, true);
    ASSERT_FALSE(school);
    EXPECT_EQ(school.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_FALSE(served.local->firestore("demoschool")->document("assistenten/leerling-school").get(Source::server)->exists()) << "nothing half-saved";
    // Unlike the school's assistant, this save is accepted, and the values a pupil may not set are
    // corrected without an error. The success alone therefore says nothing, and the stored record
    // has to be read.
    ASSERT_TRUE(gateway.save({{"id", AnyValue(id)},
                              {"zichtbaarheid", AnyValue("persoonlijk")},
                              {"isBestuurBreedGedeeldMetLeerlingen", AnyValue(true)},
                              {"gedeeldMetMedewerkers", AnyValue::array({AnyValue(DesktopCore::DocumentReference{"demoschool", "medewerkers/docent"})})}},
                             "publish", std::nullopt, false));
    const auto hardened = served.local->firestore("demoschool")->document("assistenten/" + id).get(Source::server);
    EXPECT_EQ(*hardened->get("zichtbaarheid")->stringValue(), "openbaar");
    EXPECT_EQ(hardened->get("isBestuurBreedGedeeldMetLeerlingen")->boolValue(), false);
    EXPECT_TRUE(hardened->get("gedeeldMetMedewerkers")->arrayValue()->empty()) << "a pupil shares with pupils and groups only";
    // The list of pupils was not part of this save, so it must come through unchanged while the
    // staff list beside it is emptied.
    EXPECT_EQ(hardened->get("gedeeldMetLeerlingen")->arrayValue()->size(), 1u) << "the classmate stays";
}

TEST_F(AssistantLibraryEndToEnd, APresetBecomesTheUsersWorkflowAndOpensAWorkflowChat)
{
    auto& teacher = signIn("docent@demoschool.test", "demo-docent-2024");
    auto library = model(teacher);
    // Again two layers: whether the answer came, and whether it holds a workflow. An unknown
    // preset answers with an empty inner value and leaves the reason in the library's error().
    std::optional<std::optional<AssistantItem>> made;
    library->startPreset("onbekend", [&](auto item) { made = std::move(item); });
    ASSERT_TRUE(spinUntil([&] { return made.has_value(); }));
    EXPECT_FALSE(*made);
    EXPECT_EQ(library->error(), library->text("SHARED.WORKFLOW.PRESET_START_ERROR"));

    made.reset();
    library->startPreset("deep-research", [&](auto item) { made = std::move(item); });
    ASSERT_TRUE(spinUntil([&] { return made.has_value(); }));
    ASSERT_TRUE(*made);
    // Refers into `made`, so `made` must not be reset for as long as the item is in use.
    const auto& item = **made;
    EXPECT_EQ(item.kind, AssistantItem::Kind::workflow);
    // at() throws for a missing key, so find() is asked first. A workflow without a version then
    // fails the assertion below with a clear place and does not end the test in an exception.
    const auto* version = item.data.find("activeVersion") == item.data.end() ? nullptr : &item.data.at("activeVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->intValue(), 1);
    auto window = workspace(teacher);
    // The item from the preset is used as it came, without a reload of the library in between, so
    // it must already hold what a start needs.
    const auto started = start(item, *window, databasesOf(teacher.rest));
    ASSERT_TRUE(started) << describe(started.error());
    const auto written = chat(*started);
    ASSERT_TRUE(written && written->exists());
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // The waits in these tests run the Qt event loop, which needs an application object. It is
    // created before the first test and outlives the last one, which is why this program has its
    // own main.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

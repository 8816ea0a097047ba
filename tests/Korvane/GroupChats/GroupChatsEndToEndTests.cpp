// The group chats model against korvane-backend over the REST client, with the demo seed's chats
// of "1A Nederlands" and a fake Ollama server for the AI: retries, the AI request and its answer
// arriving with the chat poll on a manual clock, and the pupil's single AI request.

#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/GroupChats/GroupChatsPolling.h"
#include "Korvane/Session/SessionFixture.h"

#include "CloudBackend/Server/GroupChatFunctions.h"

#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace Korvane {
namespace {

using namespace SessionTesting;
using CloudBackend::Source;
using DesktopCore::AnyValue;

// The tests lean on this seeded chat's content: 30 messages, two of them pinned, and one pupil
// whose AI access is "once". A change to the seed shows up as wrong counts here.
constexpr const char* poems = "1a-nederlands-gedichten";

// Each test gets its own backend, REST client, defaults and session, while the fake model server
// and the gate that holds back its answers are static and live for the whole suite.
class GroupChatsEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ollama_ = new TestSupport::FakeOllamaServer;
        ollama_->script("api/tags", TestSupport::FakeOllamaReply::json(R"({"models": [{"name": "demo"}]})"));
        // The handler captures nothing and reads only static members, because the server outlives
        // each single fixture object.
        ollama_->respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
            std::unique_lock lock(gate_);
            // Holds the AI answer back until release(), so a test can look at the busy state for
            // as long as it needs. The predicate also covers a request that arrives after the gate
            // was opened: it then passes without waiting.
            opened_.wait(lock, [] { return open_; });
            return TestSupport::FakeOllamaReply::json(TestSupport::answer("Denk aan de wandeling door het park."));
        });
    }
    static void TearDownTestSuite()
    {
        // The gate opens first, so that no handler is still waiting on it while the server is
        // destroyed.
        release();
        delete ollama_;
        ollama_ = nullptr;
    }
    // Lets waiting and later AI requests through until the next SetUp() closes the gate. Calling
    // it twice is harmless, which TearDown() relies on after a test that has already released.
    static void release()
    {
        {
            // The flag changes under the mutex, so a handler cannot miss the change between
            // checking the predicate and going to sleep. The notification follows after unlocking,
            // so a woken handler need not wait for this scope.
            const std::lock_guard lock(gate_);
            open_ = true;
        }
        opened_.notify_all();
    }

    void SetUp() override
    {
        {
            const std::lock_guard lock(gate_);
            // The previous test's TearDown() left the shared gate open, so it is closed again for
            // each test.
            open_ = false;
        }
        ASSERT_TRUE(served.start());
        // The backend's AI calls go to the fake server and run on the system clock. The manual
        // clock in the AI test therefore drives only the polling, not the making of the answer.
        CloudBackend::registerGroupChatFunctions(*served.local, {ollama_->baseURL(), DesktopCore::SystemClock::shared()});
        rest = served.restClient();
        session = std::make_unique<DesktopSession>(served.sessionServices(rest, defaults.defaults()));
        ASSERT_TRUE(finish([this](auto done) { session->start(done); }));
    }
    void TearDown() override
    {
        // A test that fails before its own release() would leave the AI request waiting at the
        // gate, and the wait for an idle thread pool below could not succeed. The pool must be
        // idle before the backend and session are destroyed.
        release();
        EXPECT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        // The session is null when SetUp() stopped at a failed assertion, since TearDown() runs
        // even then.
        if (session) finish([this](auto done) { session->signOut(done); });
    }

    // Ends an existing sign-in first, then signs in to the tenant "demoschool". It must come
    // before model(), which dereferences the session's context.
    void signIn(const char* email, const char* password)
    {
        if (session->phase() == DesktopSession::Phase::signedIn) {
            ASSERT_TRUE(finish([this](auto done) { session->signOut(done); }));
        }
        std::optional<LoginTenant> school;
        for (const auto& entry : session->tenants())
            if (entry.tenant == "demoschool") school = entry;
        ASSERT_TRUE(school);
        ASSERT_TRUE(finish([&](auto done) { session->signInWithPassword(email, password, *school, done); }));
        // That the attempt ended does not mean it succeeded, so the phase decides, and the
        // session's error message goes into the test output.
        ASSERT_EQ(session->phase(), DesktopSession::Phase::signedIn) << session->errorMessage().value_or("");
    }

    // Builds a model for the signed-in user. Without `call` it talks to the real backend
    // functions; a test passes its own to intercept or change replies.
    std::unique_ptr<GroupChatsModel> model(GroupChatsModel::Call call = {})
    {
        GroupChatsModel::Environment environment;
        environment.context = *session->context();
        environment.call = call ? std::move(call) : GroupChatsModel::callable(rest->functions("europe-west1"));
        environment.defaults = defaults.defaults();
        environment.language = [] { return std::string("nl"); };
        // Texts come back as their own keys, and only keys under "GROUP_CHAT.ERRORS." count as
        // existing. That is why a test can compare an error with "GROUP_CHAT.ERRORS.AI_USED"
        // instead of a translated sentence.
        environment.texts = {[](std::string_view key) { return std::string(key); },
                             [](std::string_view key) { return key.starts_with("GROUP_CHAT.ERRORS."); }};
        auto made = std::make_unique<GroupChatsModel>(std::move(environment));
        made->loadSeen();
        return made;
    }
    std::unique_ptr<GroupChatsModel> opened(const std::string& chat, GroupChatsModel::Call call = {})
    {
        auto made = model(std::move(call));
        made->select(chat);
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only be used in a
        // function returning void.
        EXPECT_TRUE(finish([&](auto done) { made->openChat(false, done); }));
        EXPECT_TRUE(made->conversation());
        return made;
    }
    // Counts the stored messages in the backend itself, past the model, so duplicates the model
    // might hide are seen. A failed query also gives 0, so only a non-zero count proves anything.
    std::size_t storedWithText(const std::string& text) const
    {
        const auto messages = served.local->firestore("demoschool")
                                  ->collection(std::string("groepschats/") + poems + "/berichten")
                                  .where("tekst", CloudBackend::FilterOperator::equal, text)
                                  .get(Source::server);
        return messages ? messages->documents.size() : 0;
    }

    static inline TestSupport::FakeOllamaServer* ollama_ = nullptr;
    static inline std::mutex gate_;
    static inline std::condition_variable opened_;
    static inline bool open_ = false;

    // Members are destroyed in reverse order: the session goes first, then the defaults, the REST
    // client and last the backend they were built on.
    ServedBackend served;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    DefaultsFile defaults;
    std::unique_ptr<DesktopSession> session;
};

TEST_F(GroupChatsEndToEnd, ThePupilReadsTheLessonGroupsChatsPageByPage)
{
    signIn("leerling@demoschool.test", "demo-leerling-2024");
    auto chats = model();
    ASSERT_TRUE(finish([&](auto done) { chats->loadList(done); }));
    ASSERT_FALSE(chats->listFailed());
    EXPECT_EQ(chats->chats().size(), 5u) << "her lesson groups' chats and those of her home group";
    EXPECT_FALSE(chats->canCreate());
    chats->select(poems);
    ASSERT_TRUE(finish([&](auto done) { chats->openChat(false, done); }));
    const auto& held = *chats->conversation();
    EXPECT_FALSE(held.isManager);
    EXPECT_TRUE(held.canRequestAI) << "the pupil is allowed once";
    EXPECT_TRUE(held.students.empty()) << "pupils see no access list";
    EXPECT_EQ(held.pinned.size(), 2u);
    // The first read brings 25 of the 30 messages; the other five arrive with loadOlder(). Opening
    // the chat already raises the seen mark to 30, the newest sequence.
    ASSERT_EQ(held.messages.size(), 25u);
    EXPECT_TRUE(held.hasOlder);
    EXPECT_EQ(chats->seen().at(poems), 30);
    ASSERT_TRUE(finish([&](auto done) { chats->loadOlder(done); }));
    EXPECT_EQ(chats->conversation()->messages.size(), 30u);
    EXPECT_FALSE(chats->conversation()->hasOlder);
    EXPECT_EQ(chats->conversation()->messages.front().sequence, 1);

    // Writing is refused in the archived chat, and managing anywhere.
    chats->select("1a-nederlands-boekverslag");
    ASSERT_TRUE(finish([&](auto done) { chats->openChat(false, done); }));
    EXPECT_FALSE(chats->canSend());
    std::optional<std::expected<AnyValue::Map, ErrorInfo>> refused;
    // Goes through call() directly, since canSend() is already false and the point is that the
    // backend refuses on its own.
    chats->call({{"action", AnyValue("send")}, {"groupId", AnyValue("1a-nederlands-boekverslag")}, {"text", AnyValue("hoi")}},
                [&](auto reply) { refused = std::move(reply); });
    ASSERT_TRUE(spinUntil([&] { return refused.has_value(); }));
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().code, 9);
    // Without the reset the next spinUntil() would end at once on the previous reply.
    refused.reset();
    chats->call({{"action", AnyValue("archive")}, {"groupId", AnyValue(poems)}, {"archived", AnyValue(true)}},
                [&](auto reply) { refused = std::move(reply); });
    ASSERT_TRUE(spinUntil([&] { return refused.has_value(); }));
    ASSERT_FALSE(*refused);
    // This chat is not archived, so the refusal comes from the pupil not being its manager; it has
    // another code than the archived chat's 9.
    EXPECT_EQ(refused->error().code, 7);
}

TEST_F(GroupChatsEndToEnd, ASendTimedOutAndResentIsStoredOnce)
{
    signIn("leerling@demoschool.test", "demo-leerling-2024");
    // The first send reaches the backend, but the model hears a time-out.
    int sends = 0;
    std::vector<std::string> requestIDs;
    // The interceptor below captures this, the counter and the id list by reference. They are
    // declared before `chats` so that they outlive it.
    const auto real = GroupChatsModel::callable(rest->functions("europe-west1"));
    auto chats = opened(poems, [&](AnyValue::Map payload, std::function<void(GroupChatsModel::Reply)> done) {
        if (*payload.at("action").stringValue() != "send") return real(std::move(payload), std::move(done));
        requestIDs.push_back(*payload.at("requestId").stringValue());
        if (++sends > 1) return real(std::move(payload), std::move(done));
        // The time-out is reported only after the real reply is in, so the message is certainly
        // handled by the backend before the retry starts.
        real(std::move(payload), [done](GroupChatsModel::Reply) {
            done(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), 4, "deadline-exceeded"}));
        });
    });
    chats->setReplyTo(chats->conversation()->messages.back());
    chats->setDraft("Mijn tweede strofe gaat over het park.");
    ASSERT_TRUE(finish([&](auto done) { chats->send(done); }));
    ASSERT_TRUE(chats->error());
    // The kept draft and reply target make the second send identical to the first, which is what
    // lets it reuse the request id.
    EXPECT_EQ(chats->draft(), "Mijn tweede strofe gaat over het park.");
    ASSERT_TRUE(finish([&](auto done) { chats->send(done); }));
    ASSERT_EQ(requestIDs.size(), 2u);
    EXPECT_EQ(requestIDs[0], requestIDs[1]);
    EXPECT_EQ(storedWithText("Mijn tweede strofe gaat over het park."), 1u);
    EXPECT_EQ(chats->draft(), "");
    const auto& last = chats->conversation()->messages.back();
    EXPECT_EQ(last.text, "Mijn tweede strofe gaat over het park.");
    EXPECT_TRUE(last.isOwn);
    EXPECT_EQ(last.replyAuthor, "Dirk Docent");
}

TEST_F(GroupChatsEndToEnd, TheAIAnswerArrivesWithTheChatPollAndASecondRequestIsRefused)
{
    signIn("leerling@demoschool.test", "demo-leerling-2024");
    // This model is never polled, so it goes on believing that the pupil may still ask. Its
    // request at the end therefore reaches the backend instead of being stopped locally.
    auto other = opened(poems); // a second window, read before the request
    auto chats = opened(poems);
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    GroupChatsPolling polling(*chats, clock);
    auto draft = chats->suggestedAIDraft();
    EXPECT_EQ(draft.help, "hint") << "the chat's activity";
    draft.question = "Hoe begin ik mijn tweede strofe?";
    // The gate is still closed, so this finishes without an answer and the busy state can be
    // checked without a race.
    ASSERT_TRUE(finish([&](auto done) { chats->requestAI(draft, done); }));
    ASSERT_FALSE(chats->error()) << chats->error().value_or("");
    EXPECT_TRUE(chats->conversation()->aiBusy) << "the banner shows while the model server works";
    EXPECT_FALSE(chats->canAskAI());

    release();
    polling.setActive(true);
    // The list loop and the chat loop each sleep on the clock once their first load has ended.
    // Time is advanced only when both are asleep, or the step could be missed.
    ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 2; }));
    bool answered = false;
    // The answer is made on real threads, so the number of polls it takes is not fixed. Forty
    // tries with 50 ms between them allow about two seconds of pauses.
    for (int poll = 0; poll < 40 && !answered; ++poll) {
        clock->advance(GroupChatsPolling::chatInterval);
        ASSERT_TRUE(spinUntil([&] { return clock->sleeperCount() == 2; }));
        answered = chats->conversation()->messages.back().isAI;
        if (!answered) QThread::msleep(50);
    }
    ASSERT_TRUE(answered);
    const auto& answer = chats->conversation()->messages.back();
    EXPECT_EQ(answer.text, "Denk aan de wandeling door het park.");
    EXPECT_EQ(answer.aiQuestion, "Hoe begin ik mijn tweede strofe?");
    EXPECT_EQ(answer.help, "hint");
    EXPECT_FALSE(chats->conversation()->aiBusy);
    EXPECT_FALSE(chats->conversation()->canRequestAI) << "once is used up";
    polling.setActive(false);

    auto again = other->suggestedAIDraft();
    again.question = "En de derde?";
    ASSERT_TRUE(finish([&](auto done) { other->requestAI(again, done); }));
    EXPECT_EQ(other->error(), "GROUP_CHAT.ERRORS.AI_USED");
}

TEST_F(GroupChatsEndToEnd, TheTeacherCreatesOnceSetsAccessAndPins)
{
    signIn("docent@demoschool.test", "demo-docent-2024");
    auto chats = model();
    ASSERT_TRUE(finish([&](auto done) { chats->loadList(done); }));
    EXPECT_TRUE(chats->canCreate());
    ASSERT_FALSE(chats->availableGroups().empty());
    std::vector<std::string> created;
    const auto seeded = chats->chats().size();
    for (int attempt = 0; attempt < 2; ++attempt)
        ASSERT_TRUE(finish([&](auto done) {
            // Both attempts use the same request id. The callback calls done() even when there is
            // no id, so a refused create ends the wait and shows up in the count of `created`.
            chats->create("Spelling", {"1a-nederlands"}, "check", "req-create-1", [&, done](auto id) {
                if (id) created.push_back(*id);
                done();
            });
        }));
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0], created[1]) << "the same request id makes one chat";
    EXPECT_EQ(chats->chats().size(), seeded + 1) << "one chat more than the seed's";

    chats->select(poems);
    ASSERT_TRUE(finish([&](auto done) { chats->openChat(false, done); }));
    ASSERT_TRUE(chats->conversation()->isManager);
    ASSERT_EQ(chats->conversation()->students.size(), 1u);
    // A copy, because setting the access renews the conversation that the student list belongs to.
    const auto pupil = chats->conversation()->students.front();
    EXPECT_EQ(pupil.access, GroupChatStudent::Access::once);
    ASSERT_TRUE(finish([&](auto done) { chats->setAIAccess(pupil.id, GroupChatStudent::Access::always, done); }));
    EXPECT_EQ(chats->conversation()->students.front().access, GroupChatStudent::Access::always);
    // The newest message is not among the two pinned ones, so this call pins it and makes three.
    ASSERT_TRUE(finish([&](auto done) { chats->setPinned(chats->conversation()->messages.back(), done); }));
    EXPECT_EQ(chats->conversation()->pinned.size(), 3u);
    ASSERT_TRUE(finish([&](auto done) { chats->setArchived(done); }));
    EXPECT_TRUE(chats->conversation()->chat.archived);
    EXPECT_FALSE(chats->canSend());
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Qt's event loop needs an application object, and it has to exist before the first test and
    // outlive the last one.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

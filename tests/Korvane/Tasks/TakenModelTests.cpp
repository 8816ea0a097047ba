// The tasks model and the task badge over the knowledge model's transport, its callables scripted
// so the test releases their replies in any order: which load wins, which toggle's reply counts,
// what is sent and when, and what the transport refuses.

#include "Korvane/KorvaneTests.h"
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Knowledge/KnowledgeModel.h"
#include "Korvane/Tasks/NativeTakenBadge.h"
#include "Korvane/Tasks/NativeTakenModel.h"

#include "DesktopCore/JSONValue.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;
using Reply = std::expected<TakenMap, BackendError>;

// Turns a literal in a test into the map a reply or payload consists of. The text must be a valid
// JSON object, because the result is dereferenced without a further check after the expectation
// has reported the text.
TakenMap json(std::string_view text)
{
    auto parsed = DesktopCore::JSONValue::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return *parsed->anyValue().mapValue();
}

// A refusal as the backend's callables give it: the message is a text key and the service is
// functions. Both matter to the model, which shows the text of a key it knows, such as
// TAKEN.LIMIT, but treats the same message from another service as an ordinary error.
BackendError refusal(std::string message)
{
    return BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::failedPrecondition, std::move(message));
}

// Requests wait on their own thread until the test answers them. The requests live apart from the
// script, so a call the model still makes after the test ended (a reload after the last reply) is
// refused at once instead of reaching a destroyed script.
class ScriptedTransport {
public:
    // One call as it reached the transport, with the timeout in seconds. The calling thread stays
    // blocked until reply gets its value, which can be set once.
    struct Request {
        std::string name;
        TakenMap payload;
        double timeout = 0;
        std::promise<Reply> reply;
    };
    using User = std::optional<std::pair<std::string, std::string>>;

    // The knowledge model of the user signed in now, over the scripted callables; an explicit
    // tenant makes it a platform administrator's admin-only one.
    TakenServices services(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared(),
                           std::optional<std::string> explicitTenant = std::nullopt)
    {
        // The two names serve different ends: "demoschool" is what the payload carries as
        // tenantId, while "demoschool-tenant" must match the authentication tenant of the
        // signed-in user.
        LoginTenant tenant;
        tenant.tenant = "demoschool";
        tenant.tenantId = "demoschool-tenant";
        LoginIdentity identity;
        // Tested before the tenant is moved into the knowledge model below, after which it could
        // no longer be relied on.
        if (explicitTenant) identity.roles = {"super"};
        TakenServices made;
        made.knowledge = std::make_shared<NativeKnowledgeModel>(tenant, identity, std::move(explicitTenant), backend());
        made.language = [] { return std::string("en"); };
        // The count must reach the lookup, where it picks the plural form.
        made.text = [](std::string_view key, const Korvane::TranslationParameters& parameters) {
            // Other keys come back behind "text:". For the added notice a count of "1" gives "1
            // task added" and "3" gives "3 tasks added". If the count does not arrive, the
            // placeholder stays in the text and the comparison in the test fails.
            if (key != "TAKEN.PROPOSAL_ADDED") return "text:" + std::string(key);
            const auto count = parameters.find("count");
            if (count == parameters.end()) return std::string("{{count}} tasks added");
            return count->second + (count->second == "1" ? " task added" : " tasks added");
        };
        made.clock = std::move(clock);
        return made;
    }
    // The scripted callables and the signed-in user as the knowledge model reaches them.
    NativeKnowledgeModel::Backend backend()
    {
        // The callables and the user lookup hold the shared state and not this object, so a model
        // may still call them after the script has been destroyed.
        return NativeKnowledgeModel::Backend{std::make_shared<Functions>(state_),
                                             [state = state_]() -> User {
                                                 // Locked because signIn can replace the user while a
                                                 // request is being made or answered.
                                                 const std::lock_guard lock(state->mutex);
                                                 return state->user;
                                             },
                                             &router()};
    }
    // Changes the session under models that exist already, which is how a test makes an account
    // switch or a sign-out happen between a request and its reply.
    void signIn(User user)
    {
        const std::lock_guard lock(state_->mutex);
        state_->user = std::move(user);
    }
    // The n-th request, once sent.
    std::shared_ptr<Request> request(std::size_t index)
    {
        // Indexes count from zero in the order of arrival. The event loop keeps running during the
        // wait, and the lock is released between attempts so that a call can add its request. If
        // none arrives, the failure is recorded and the result is null.
        std::shared_ptr<Request> found;
        EXPECT_TRUE(processEventsUntil([&] {
            const std::lock_guard lock(state_->mutex);
            if (state_->requests.size() > index) found = state_->requests[index];
            return found != nullptr;
        })) << "request " << index;
        return found;
    }
    // Tests read this just before an action and use it as the index of the request that action
    // will send: with two requests sent, the next one is number 2. This works as long as no other
    // request is still on its way.
    std::size_t sent()
    {
        const std::lock_guard lock(state_->mutex);
        return state_->requests.size();
    }
    // Waits for the request like request() does, so it can follow directly on the call that sends
    // it.
    std::string action(std::size_t index) { return *request(index)->payload.at("action").stringValue(); }
    ~ScriptedTransport()
    {
        // Nothing may stay blocked on the pool after a test.
        const std::lock_guard lock(state_->mutex);
        // Set under the lock that call() takes before it adds a request. A call is therefore
        // either in the list and answered below, or sees the flag and is refused. None can slip in
        // between and block.
        state_->closed = true;
        // A request the test has answered throws on the second set_value. The catch sits inside
        // the loop, so the remaining requests still get their answer.
        for (auto& request : state_->requests) try {
                request->reply.set_value(std::unexpected(refusal("gone")));
            } catch (const std::future_error&) {
            }
    }

private:
    // Shared by the script, its callables and the user lookup, and freed with the last of them.
    // The mutex guards the other three fields.
    struct State {
        std::mutex mutex;
        bool closed = false;
        std::deque<std::shared_ptr<Request>> requests;
        // Matches the tenant that services() sets up, so requests go through until a test signs in
        // someone else.
        User user = std::pair<std::string, std::string>{"u1", "demoschool-tenant"};
    };
    // The backend's callables as the transport reaches them, one request per call.
    class Functions : public CloudBackend::Functions {
    public:
        explicit Functions(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::string region() const override { return "europe-west1"; }
        std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                   const DesktopCore::CancellationToken&) override
        {
            // Declared outside the locked block because it is filled under the lock and waited on
            // without it.
            std::future<Reply> reply;
            {
                const std::lock_guard lock(state_->mutex);
                if (state_->closed) return std::unexpected(refusal("gone"));
                // A payload that is not a map is recorded as an empty one. The timeout changes
                // from milliseconds to seconds, so 120000 ms is stored as 120.
                state_->requests.push_back(std::make_shared<Request>(
                    Request{std::string(name), payload.mapValue() ? *payload.mapValue() : TakenMap{}, timeout.count() / 1000.0, {}}));
                reply = state_->requests.back()->reply.get_future();
            }
            // Blocks the calling thread until the test sets the reply. The lock must be free by
            // now, since request() needs it to find this request and the destructor needs it to
            // answer what is left.
            auto answer = reply.get();
            if (!answer) return std::unexpected(answer.error());
            return AnyValue(std::move(*answer));
        }
        // A streamed call is recorded and answered like a plain one, and its message handler is
        // not called.
        std::expected<AnyValue, BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                     const CloudBackend::StreamMessageHandler&,
                                                     const DesktopCore::CancellationToken& token) override
        {
            return call(name, payload, timeout, token);
        }

    private:
        std::shared_ptr<State> state_;
    };
    // No function group is switched on: "taken" goes out under its own name.
    static const FunctionGroupRouter& router()
    {
        // Static because the backend keeps a plain pointer to it, which must stay valid beyond any
        // one test. The lookup gives no flags, and the manual clock stands still.
        static const FunctionGroupRouter none{std::make_shared<FunctionGroupFlagCache>(
            []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return std::nullopt; },
            std::make_shared<DesktopCore::ManualClock>())};
        return none;
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One gives a board with the open task "t", and any other number gives the same board without
// tasks. The size of the task list then tells which reply the model took.
const char* overviewWith(int tasks)
{
    return tasks == 1 ? R"({"me":{"id":"m","name":"Me"},"boards":[{"id":"b","title":"B"}],
        "tasks":[{"id":"t","boardId":"b","columnId":"c","title":"One","done":false}]})"
                      : R"({"me":{"id":"m","name":"Me"},"boards":[{"id":"b","title":"B"}],"tasks":[]})";
}

class TakenModelTest : public ::testing::Test {
protected:
    // The event loop the tests run needs an application object, so it has to exist before the
    // first model.
    void SetUp() override { KorvaneTests::coreApplication(); }
    // Loads the model with a given reply and waits until the load has ended. A reply with new
    // assignments makes the model send one more request, so a caller cannot assume that a single
    // index was used.
    void loaded(NativeTakenModel& model, const char* reply)
    {
        const auto index = script.sent();
        model.load();
        script.request(index)->reply.set_value(json(reply));
        ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); }));
    }
    // Belongs to the fixture, while the models are locals of the test bodies. They are destroyed
    // first, and the script then releases whatever still waits.
    ScriptedTransport script;
};

TEST_F(TakenModelTest, TheLatestLoadWinsAndAFailureKeepsTheOverviewItHad)
{
    NativeTakenModel model(script.services());
    // Each request is let through before the next starts, so their order is known.
    model.load();
    script.request(0);
    model.load();
    script.request(1);
    // The whole payload is compared, so an extra key fails the test as much as a missing one.
    EXPECT_EQ(script.request(0)->payload,
              (TakenMap{{"tenantId", "demoschool"}, {"env", "production"}, {"language", "en"}, {"action", "overview"}}));
    EXPECT_EQ(script.request(0)->timeout, 120);
    script.request(1)->reply.set_value(json(overviewWith(1)));
    ASSERT_TRUE(processEventsUntil([&] { return model.overview().has_value(); }));
    // The first request is still open at this point: the loading state follows the latest load and
    // not the number of requests under way.
    EXPECT_FALSE(model.loading());
    // This reply has no tasks, so if the model took it the list would shrink from one task to
    // none.
    script.request(0)->reply.set_value(json(overviewWith(0)));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.overview()->tasks.size(), 1u) << "the older reply arriving last changes nothing";

    struct Case {
        const char* why;
        Reply reply;
        std::string error;
    };
    // The first entry is a reply that cannot be read and the others are errors. The second and the
    // last carry the same message and differ in the service, which decides between the task text
    // and the general message.
    const Case failures[] = {
        {"a reply without boards", json(R"({"me":{"id":"m"}})"), chatText("FILE.UNAVAILABLE")},
        {"a backend refusal", std::unexpected(refusal("TAKEN.LIMIT")), "text:TAKEN.LIMIT"},
        {"a message outside the five keys", std::unexpected(refusal("TAKEN.OTHER")), userMessage(refusal("TAKEN.OTHER"))},
        {"another service's TAKEN.LIMIT",
         std::unexpected(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition, "TAKEN.LIMIT")),
         userMessage(BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::failedPrecondition, "TAKEN.LIMIT"))},
    };
    for (const auto& failure : failures) {
        const auto index = script.sent();
        model.load();
        script.request(index)->reply.set_value(failure.reply);
        ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); })) << failure.why;
        EXPECT_TRUE(model.loadFailed()) << failure.why;
        EXPECT_EQ(model.error(), failure.error) << failure.why;
        ASSERT_TRUE(model.overview()) << failure.why;
        // The one task comes from the load before these failures, so it must survive each of them.
        EXPECT_EQ(model.overview()->tasks.size(), 1u) << failure.why;
    }
}

TEST_F(TakenModelTest, NewAssignmentsAreReportedSeenOnce)
{
    NativeTakenModel model(script.services());
    loaded(model, overviewWith(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(script.sent(), 1u) << "nothing new: no seen";
    loaded(model, R"({"me":{"id":"m"},"boards":[],"newAssignments":3})");
    // Requests 0 and 1 were the two overviews, which makes the report number 2.
    EXPECT_EQ(script.action(2), "seen");
    EXPECT_EQ(model.overview()->newAssignments, 3) << "the overview keeps what it loaded";
}

TEST_F(TakenModelTest, OnlyTheLatestToggleOfATaskDecidesItsState)
{
    NativeTakenModel model(script.services());
    loaded(model, overviewWith(1));
    const auto original = model.overview()->tasks.front();
    // Builds the backend's answer to a toggle. The updatedAt value marks the reply, so a test can
    // tell which one the model has taken over.
    const auto savedAs = [&](bool done, const char* updated) {
        auto task = AnyValue(json(R"({"id":"t","boardId":"b","columnId":"c","title":"One"})"));
        auto map = *task.mapValue();
        map.insert_or_assign("done", done);
        map.insert_or_assign("updatedAt", std::string(updated));
        return map;
    };
    // Read again at each use, because a toggle and its reply both change the task in the overview.
    const auto state = [&] { return model.overview()->tasks.front(); };

    // The first toggle fails after the second has succeeded: the second one's answer stands.
    model.setDone(original, true);
    // Waiting until the request has arrived fixes its number. Two toggles sent back to back could
    // reach the transport in either order.
    script.request(1);
    model.setDone(state(), false);
    script.request(2);
    EXPECT_FALSE(state().done) << "shown at once";
    // The task part holds done and nothing else, so a toggle cannot write back an old title or
    // column.
    EXPECT_EQ(script.request(1)->payload.at("task"), AnyValue::map({{"done", true}}));
    EXPECT_EQ(*script.request(1)->payload.at("taskId").stringValue(), "t");
    script.request(2)->reply.set_value(savedAs(false, "v2"));
    // The box already shows false before any reply, so the version is what tells that the answer
    // has arrived.
    ASSERT_TRUE(processEventsUntil([&] { return state().updatedAt == "v2"; }));
    EXPECT_FALSE(state().done);

    // The first toggle's failure arrives only once the next series has begun: it is overtaken
    // there too. Then that series' latest toggle fails after its first succeeded: back to what the
    // backend confirmed last.
    model.setDone(state(), true);
    script.request(3);
    script.request(1)->reply.set_value(std::unexpected(refusal("TAKEN.ERROR")));
    // Nothing visible should happen, so there is no condition to wait for. The loop runs for a
    // limited number of short turns to let the late failure through.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(state().done) << "still the new series' own state";
    EXPECT_FALSE(model.error()) << "an overtaken failure is not shown";
    model.setDone(state(), false);
    script.request(4);
    // Request 3 confirms done as true under v3 and request 4, the latest toggle, fails. The state
    // to return to is therefore true with v3, neither the false that was shown nor the false of
    // v2.
    script.request(3)->reply.set_value(savedAs(true, "v3"));
    script.request(4)->reply.set_value(std::unexpected(refusal("TAKEN.READ_ONLY")));
    ASSERT_TRUE(processEventsUntil([&] { return model.error().has_value(); }));
    EXPECT_TRUE(state().done);
    EXPECT_EQ(state().updatedAt, "v3");
    EXPECT_EQ(model.error(), "text:TAKEN.READ_ONLY");
}

TEST_F(TakenModelTest, RequestsCarryOnlyTheKeysTheyNeed)
{
    NativeTakenModel model(script.services());
    model.loadBoard("b", false, [](auto) {});
    script.request(0);
    model.loadBoard("b", true, [](auto) {});
    script.request(1);
    // Without an id the model makes one itself and sends it along, which the checks on taskId
    // below rely on.
    model.saveTask("b", {{"title", "x"}}, std::nullopt, [](auto) {});
    // The key is left out when archived tasks are not wanted, instead of being sent as false.
    EXPECT_FALSE(script.request(0)->payload.contains("includeArchived"));
    EXPECT_EQ(script.request(1)->payload.at("includeArchived"), AnyValue(true));
    const auto id = *script.request(2)->payload.at("taskId").stringValue();
    EXPECT_EQ(id.size(), 36u);
    // Equal to its own lower-case form, so the generated id has no capitals.
    EXPECT_EQ(QString::fromStdString(id), QString::fromStdString(id).toLower());

    loaded(model, R"({"me":{"id":"m"},"boards":[],"proposals":[{"id":"p","boardId":"b","tasks":[{},{},{}]}]})");
    const auto proposal = model.overview()->proposals.front();
    const auto first = script.sent();
    model.acceptProposal(proposal, std::vector<int>{1});
    // Called while the accept still waits for its answer. If it were sent, it would take the place
    // of the reload at first + 1.
    model.rejectProposal(proposal);
    EXPECT_EQ(script.request(first)->payload.at("indexes"), AnyValue::array({AnyValue(std::int64_t{1})}));
    script.request(first)->reply.set_value(TakenMap{});
    ASSERT_TRUE(processEventsUntil([&] { return model.notice().has_value(); }));
    EXPECT_EQ(*model.notice(), "0 tasks added") << "a reply without a number adds none";
    EXPECT_EQ(script.action(first + 1), "overview") << "the reject while busy sent nothing; the reload follows the accept";

    const auto second = script.sent();
    model.acceptProposal(proposal, std::vector<int>{0});
    script.request(second)->reply.set_value(TakenMap{{"added", AnyValue(std::int64_t{1})}});
    // Waits for the exact text and not just for a notice, since the one from the accept before it
    // might still be there.
    ASSERT_TRUE(processEventsUntil([&] { return model.notice() == std::optional<std::string>("1 task added"); }))
        << model.notice().value_or("(none)");
}

TEST_F(TakenModelTest, TakenLocalizedAsksTheTranslatorAtEachCallAndElseGivesTheKeyBack)
{
    NativeTakenModel model(script.services());
    // The parameters reach the translator, but this one ignores them and answers with the key,
    // which shows that it was asked.
    EXPECT_EQ(model.takenLocalized("TAKEN.PROPOSAL_FOR", {{"board", "Leesweek"}}), "text:TAKEN.PROPOSAL_FOR");
    auto untranslated = script.services();
    // Without a translator there is nothing to ask, and the key itself serves as the text.
    untranslated.text = nullptr;
    model.setServices(std::move(untranslated));
    EXPECT_EQ(model.takenLocalized("TAKEN.NO_SUCH_KEY"), "TAKEN.NO_SUCH_KEY");
}

TEST_F(TakenModelTest, TheAddedNoticeTakesThePluralFormOfItsCount)
{
    NativeTakenModel model(script.services());
    loaded(model, R"({"me":{"id":"m"},"boards":[],"proposals":[{"id":"p","boardId":"b","tasks":[{},{},{}]}]})");
    // Copied out of the overview, because the reload after the first accept brings one without
    // proposals and the second round uses this one again.
    const auto proposal = model.overview()->proposals.front();
    for (const auto& [added, notice] : std::vector<std::pair<std::int64_t, std::string>>{{1, "1 task added"}, {3, "3 tasks added"}}) {
        const auto sent = script.sent();
        // No list of indexes is given here, unlike the calls that take over single items of a
        // proposal.
        model.acceptProposal(proposal, std::nullopt);
        script.request(sent)->reply.set_value(TakenMap{{"added", AnyValue(added)}});
        // In the second round the earlier notice must be gone by now. Otherwise the wait would end
        // on "1 task added" and the comparison with "3 tasks added" would fail.
        ASSERT_TRUE(processEventsUntil([&] { return model.notice().has_value(); }));
        EXPECT_EQ(*model.notice(), notice);
        // The accept is followed by a reload. Answering it leaves no open request, so the next
        // round can again use the number sent so far as its index.
        script.request(sent + 1)->reply.set_value(json(R"({"me":{"id":"m"},"boards":[]})"));
        ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); }));
    }
}

// A board editor's context: nothing without an overview; a new or personal board at once, without
// a request; a shared board once its members are loaded, and none while the model is busy.
TEST_F(TakenModelTest, ABoardContextLoadsMembersOnlyForASharedBoard)
{
    NativeTakenModel model(script.services());
    // The outer optional tells whether the callback has run and the inner one whether it got a
    // context. An empty answer and no answer yet are different results here.
    std::optional<std::optional<TakenBoardContext>> answer;
    const auto ask = [&](const std::optional<TakenBoard>& board) {
        answer.reset();
        model.boardContext(board, [&](std::optional<TakenBoardContext> context) { answer = std::move(context); });
    };
    ask(std::nullopt);
    // No events are processed between the call and this check, so the callback must have run
    // within the call itself.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value()) << "no overview, no context";

    // Board "p" says nothing about being personal and is taken as personal, while "s" states that
    // it is not. The school has no name, for the check on the name further down.
    loaded(model, R"({"me":{"id":"m","name":"Me"},"boards":[{"id":"p","title":"Mine"},{"id":"s","title":"Shared","personal":false}],
        "availableGroups":[{"id":"g","name":"Klas 1A"}],"availableSchools":[{"id":"sc"}]})");
    const auto sent = script.sent();
    ask(std::nullopt);
    ASSERT_TRUE(answer && *answer);
    EXPECT_FALSE((*answer)->board.has_value());
    EXPECT_TRUE((*answer)->members.empty());
    ASSERT_TRUE((*answer)->me.has_value());
    EXPECT_EQ((*answer)->me->id, "m");
    ASSERT_EQ((*answer)->availableGroups.size(), 1u);
    EXPECT_EQ((*answer)->availableGroups.front().name, "Klas 1A");
    EXPECT_EQ((*answer)->availableSchools.front().name, "sc") << "a target without a name is named by its id";
    const auto firstId = (*answer)->id;
    ask(*model.boardWithId("p"));
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE((*answer)->members.empty()) << "a personal board lists no members";
    // Two openings of the editor must be told apart even when they show the same board.
    EXPECT_NE((*answer)->id, firstId) << "each opening has its own identity";
    EXPECT_EQ(script.sent(), sent) << "neither asks the backend";

    ask(*model.boardWithId("s"));
    EXPECT_FALSE(answer.has_value()) << "waits for the members";
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(script.action(sent), "board");
    std::optional<std::optional<TakenBoardContext>> second;
    // Uses a variable of its own, since the first request for a context is still waiting and must
    // get its answer later.
    model.boardContext(*model.boardWithId("s"), [&](std::optional<TakenBoardContext> context) { second = std::move(context); });
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value()) << "none while busy";
    // The members arrive with the board's content, so this one reply completes the context and
    // ends the busy state.
    script.request(sent)->reply.set_value(json(R"({"board":{"id":"s","title":"Shared","personal":false},
        "members":[{"id":"m","name":"Me"},{"id":"o","name":"Other"}]})"));
    ASSERT_TRUE(processEventsUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->members.size(), 2u);
    EXPECT_EQ((*answer)->board->id, "s");
    EXPECT_FALSE(model.busy());
}

TEST_F(TakenModelTest, RepliesAreReadAsFarAsTheyHoldWhatIsAskedFor)
{
    NativeTakenModel model(script.services());
    struct Archived {
        const char* reply;
        std::int64_t count;
    };
    // A count that is no integer the model can hold reads as none archived, never as garbage.
    const Archived archived[] = {{R"({"archived":3})", 3}, {"{}", 0}, {R"({"archived":"3"})", 0}, {R"({"archived":1e300})", 0}};
    for (const auto& one : archived) {
        const auto index = script.sent();
        std::optional<std::int64_t> count;
        // A failed call would give -1, which keeps it apart from a reply that was read and counted
        // as none.
        model.archiveDone("b", [&](auto result) { count = result.value_or(-1); });
        script.request(index)->reply.set_value(json(one.reply));
        ASSERT_TRUE(processEventsUntil([&] { return count.has_value(); })) << one.reply;
        EXPECT_EQ(*count, one.count) << one.reply;
    }

    std::optional<std::string> boardId;
    const auto index = script.sent();
    model.saveBoard(TakenBoardDraft{}, std::nullopt, {}, [&](auto result) { boardId = result.value_or("failed"); });
    // The model chose this id itself, as no board id was passed. The reply carries the number 7 as
    // its id, so the chosen one has to stand.
    const auto sentId = *script.request(index)->payload.at("boardId").stringValue();
    script.request(index)->reply.set_value(json(R"({"id":7})"));
    ASSERT_TRUE(processEventsUntil([&] { return boardId.has_value(); }));
    EXPECT_EQ(*boardId, sentId) << "an id that is not text falls back to the one sent";

    std::optional<std::vector<TakenPerson>> people;
    model.loadColleagues([&](auto result) { people = result.value_or(std::vector<TakenPerson>{}); });
    script.request(index + 1)->reply.set_value(json(R"({"colleagues":[{"id":"a","name":"Ann"},{"id":4,"name":"No"},{"id":"c"}]})"));
    ASSERT_TRUE(processEventsUntil([&] { return people.has_value(); }));
    // Of the three entries the second is dropped because its id is a number. The third has an id
    // but no name, and is kept with an empty name.
    ASSERT_EQ(people->size(), 2u);
    EXPECT_EQ((*people)[0].name, "Ann");
    EXPECT_EQ((*people)[1].id, "c");
    EXPECT_EQ((*people)[1].name, "");
}

// The tasks the content viewers' knowledge model builds reach "taken" only through the knowledge
// model it made for them: bound to the user and authentication tenant signed in then, refusing
// another account before sending and dropping a reply that arrives after a sign-out.
TEST_F(TakenModelTest, TheTasksOfTheContentViewersGoThroughTheKnowledgeModelsSession)
{
    SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "demoschool";
    context.tenant.tenantId = "demoschool-tenant";
    KnowledgeServices services;
    services.tenantFunctions = script.backend();
    services.language = "en";
    services.storedLanguage = [] { return std::string("en-GB"); };
    // Created while the script's user is still u1 of demoschool-tenant, which matches the context.
    // The cases below then change the session under it.
    KnowledgeModel knowledge(context, services);
    auto& tasks = knowledge.tasks();
    // Suits any load that must fail. It waits for the end of the load first, since the failure is
    // not there at once.
    const auto loadFails = [&](const char* why) {
        tasks.load();
        EXPECT_TRUE(processEventsUntil([&] { return !tasks.loading(); })) << why;
        EXPECT_TRUE(tasks.loadFailed()) << why;
    };

    struct Case {
        const char* why;
        ScriptedTransport::User user;
    };
    // The last case has the right user id and differs in the tenant alone, so comparing the user
    // id would not be enough.
    const Case others[] = {
        {"nobody signed in", std::nullopt},
        {"another user", std::pair<std::string, std::string>{"u2", "demoschool-tenant"}},
        {"the same user in another authentication tenant", std::pair<std::string, std::string>{"u1", "other-tenant"}},
    };
    for (const auto& other : others) {
        script.signIn(other.user);
        loadFails(other.why);
        EXPECT_EQ(script.sent(), 0u) << other.why << ": nothing is sent";
    }

    // With the first session back the same model can load again, without being rebuilt. The
    // refused attempts left no trace in the script, so this is request 0.
    script.signIn(std::pair<std::string, std::string>{"u1", "demoschool-tenant"});
    tasks.load();
    EXPECT_EQ(script.request(0)->name, "taken");
    EXPECT_EQ(script.request(0)->payload,
              (TakenMap{{"tenantId", "demoschool"}, {"env", "production"}, {"language", "en"}, {"action", "overview"}}))
        << "exactly what the tasks build of the tenant key, no \"tenant\" added";
    // Signed out while the reply is on its way: it is dropped.
    script.signIn(std::nullopt);
    script.request(0)->reply.set_value(json(overviewWith(1)));
    ASSERT_TRUE(processEventsUntil([&] { return !tasks.loading(); }));
    EXPECT_TRUE(tasks.loadFailed());
    // There was no earlier overview to keep, so a dropped reply leaves the model without one.
    EXPECT_FALSE(tasks.overview().has_value());
}

// A platform administrator's admin-only knowledge model serves no tenant function: with the session
// its own, the tasks model still sends nothing and says the file is unavailable.
TEST_F(TakenModelTest, AnAdminOnlyKnowledgeModelSendsNoTasks)
{
    // The user's tenant equals the explicit one, so the session does fit. What stops the request
    // is that the knowledge model is an admin-only one.
    script.signIn(std::pair<std::string, std::string>{"u1", "another-tenant"});
    NativeTakenModel model(script.services(DesktopCore::SystemClock::shared(), "another-tenant"));
    model.load();
    ASSERT_TRUE(processEventsUntil([&] { return !model.loading(); }));
    EXPECT_TRUE(model.loadFailed());
    EXPECT_EQ(model.error(), chatText("FILE.UNAVAILABLE"));
    EXPECT_EQ(script.sent(), 0u);
    // The model's own count stays at zero too, so it does not treat the refused load as a request.
    EXPECT_EQ(model.requestsSent(), 0u);
}

TEST_F(TakenModelTest, TheBadgeAsksAtMostOnceAMinuteAndSwallowsFailures)
{
    // Time moves only when the test advances it, so the minute between refreshes can be checked
    // without waiting.
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    NativeTakenBadge badge(script.services(clock));
    // Records the notifications in their order, which the comparisons below check along with their
    // number.
    std::vector<std::string> notices;
    QObject::connect(&badge, &NativeTakenBadge::busyChanged, [&] { notices.push_back(badge.busy() ? "busy" : "idle"); });
    QObject::connect(&badge, &NativeTakenBadge::refreshedChanged, [&] { notices.push_back("refreshed"); });
    badge.refresh();
    badge.refresh();
    EXPECT_EQ(script.request(0)->timeout, 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(script.sent(), 1u) << "a refresh while one runs sends nothing";
    script.request(0)->reply.set_value(std::unexpected(refusal("TAKEN.ERROR")));
    ASSERT_TRUE(processEventsUntil([&] { return !badge.busy(); }));
    EXPECT_EQ(badge.count(), 0);
    EXPECT_FALSE(badge.refreshed());
    EXPECT_EQ(notices, (std::vector<std::string>{"busy", "idle"})) << "a failure touches only busy";
    notices.clear();

    // Sent without moving the clock, so the failed refresh did not start the minute. Only a
    // successful one holds back the next.
    badge.refresh();
    script.request(1)->reply.set_value(json(R"({"newAssignments":2,"proposals":[{},{},{}]})"));
    ASSERT_TRUE(processEventsUntil([&] { return badge.count() == 5; }));
    // The refresh is announced before the badge goes idle, so whoever reacts to the end of busy
    // already finds it recorded.
    EXPECT_EQ(notices, (std::vector<std::string>{"busy", "refreshed", "idle"}));
    // After 30 seconds a refresh sends nothing. Another 31 make 61 since the last success, and the
    // next refresh goes out.
    clock->advance(std::chrono::seconds(30));
    badge.refresh();
    EXPECT_EQ(script.sent(), 2u);
    clock->advance(std::chrono::seconds(31));
    badge.refresh();
    script.request(2);

    int notified = 0;
    // Connected once the count stands at 5. The next reply also comes to 5, now from five
    // assignments and no proposals instead of two and three.
    QObject::connect(&badge, &NativeTakenBadge::countChanged, [&] { ++notified; });
    script.request(2)->reply.set_value(json(R"({"newAssignments":5})"));
    ASSERT_TRUE(processEventsUntil([&] { return !badge.busy(); }));
    EXPECT_EQ(notified, 0) << "an equal count notifies nobody";

    // A platform administrator on another tenant, in that tenant's session.
    script.signIn(std::pair<std::string, std::string>{"u1", "another-tenant"});
    NativeTakenBadge refused(script.services(clock, "another-tenant"));
    refused.refresh();
    // Three requests came from the first badge. The session fits the explicit tenant, so it is the
    // admin-only knowledge model that keeps this badge from sending a fourth.
    EXPECT_EQ(script.sent(), 3u);
}

// The language is the one stored when the badge asks, cut to its language code.
// The badge and the model alike send the language stored at the moment of each request, as its
// language code: the person may change it while a board is open.
TEST_F(TakenModelTest, TheBadgeAndTheModelSendTheLanguageOfTheMomentTheyAsk)
{
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    std::string stored;
    auto services = script.services(clock);
    // Captures the variable by reference, so both askers read whatever is stored when they send.
    services.language = [&] { return stored; };
    NativeTakenBadge badge(services);
    NativeTakenModel model(services);
    struct Case {
        std::string stored;
        std::string sent;
    };
    // The code ends at a hyphen or an underscore, so "en-GB" gives "en" and "pt_BR" gives "pt". An
    // empty value, and "-" with nothing in front of it, fall back to "nl".
    const std::vector<Case> cases{{"", "nl"}, {"de", "de"}, {"en-GB", "en"}, {"pt_BR", "pt"}, {"-", "nl"}};
    const std::vector<std::pair<const char*, std::function<void()>>> askers{
        {"badge", [&] { badge.refresh(); }}, {"model", [&] { model.load(); }}};
    std::size_t index = 0;
    // The index runs on over both askers: the badge's five requests are numbers 0 to 4 and the
    // model's are 5 to 9.
    for (const auto& [who, ask] : askers) {
        for (const auto& c : cases) {
            stored = c.stored;
            ask();
            const auto request = script.request(index++);
            ASSERT_NE(request, nullptr) << who << " " << stored;
            EXPECT_EQ(request->payload,
                      (TakenMap{{"tenantId", "demoschool"}, {"env", "production"}, {"language", c.sent}, {"action", "overview"}}))
                << who << " " << stored;
            // Enough for the badge. For the model a reply without boards is a failed load, which
            // does not matter here because the wait only asks for the load to end.
            request->reply.set_value(json(R"({"proposals":[]})"));
            ASSERT_TRUE(processEventsUntil([&] { return !badge.busy() && !model.loading(); })) << who;
            // Goes past the minute in which the badge would send nothing, as the next case would
            // otherwise wait for a request that does not come.
            clock->advance(std::chrono::seconds(61));
        }
    }
}


// Views and peers write the published fields too; like the model's own writes, an equal value is
// stored silently.
TEST_F(TakenModelTest, PublishedFieldsAreWritableAndNotifyOnlyOnAChange)
{
    NativeTakenModel model(script.services());
    int notified = 0;
    // The fields share this one signal, so the counter has to be compared before and after each
    // write.
    QObject::connect(&model, &NativeTakenModel::changed, [&] { ++notified; });
    const auto overview = takenDecodeOverview(AnyValue(json(overviewWith(1))));
    ASSERT_TRUE(overview);
    // Each row pairs a write with the check that the value has arrived, so the loop can treat the
    // six fields alike.
    const struct {
        const char* field;
        std::function<void()> write;
        std::function<bool()> holds;
    } fields[] = {
        {"overview", [&] { model.setOverview(overview); }, [&] { return model.overview() == overview; }},
        {"loading", [&] { model.setLoading(true); }, [&] { return model.loading(); }},
        {"loadFailed", [&] { model.setLoadFailed(true); }, [&] { return model.loadFailed(); }},
        {"busy", [&] { model.setBusy(true); }, [&] { return model.busy(); }},
        {"error", [&] { model.setError("mislukt"); }, [&] { return model.error() == "mislukt"; }},
        {"notice", [&] { model.setNotice("toegevoegd"); }, [&] { return model.notice() == "toegevoegd"; }},
    };
    for (const auto& field : fields) {
        const auto before = notified;
        field.write();
        EXPECT_TRUE(field.holds()) << field.field;
        EXPECT_EQ(notified, before + 1) << field.field;
        field.write();
        EXPECT_EQ(notified, before + 1) << field.field << ": an equal value notifies nobody";
    }
    // Clearing the overview is a change as well and has to raise the revision.
    const auto revision = model.overviewRevision();
    model.setOverview(std::nullopt);
    EXPECT_GT(model.overviewRevision(), revision) << "views recompute what they derive from the overview";
}

// A board's signal document whose snapshots the test delivers, from any thread, while someone listens.
class ScriptedSignal {
public:
    // Gives the model a way to listen. Each time it does, the callback is stored for snapshot()
    // and the count goes up, and the returned handle brings it down again when released.
    TakenSignalReference reference()
    {
        return {"takenSignalen/production__b", [this](std::function<void(std::optional<TakenMap>)> onSnapshot) {
                    deliver_ = std::move(onSnapshot);
                    ++listening_;
                    // A shared_ptr<void> made from a typed one still destroys the object by its
                    // real type, so the holder needs to know nothing about Removal.
                    return std::shared_ptr<void>(std::make_shared<Removal>(listening_));
                }};
    }
    // Runs the callback on the calling thread. Somebody must have started listening before,
    // because calling an empty std::function throws.
    void snapshot(std::optional<TakenMap> fields) { deliver_(std::move(fields)); }
    int listening() const { return listening_; }

private:
    // Refers to the counter of the signal itself, so the signal has to outlive each stream. The
    // test declares it before the stream for that reason.
    struct Removal {
        int& listening;
        ~Removal() { --listening; }
    };
    std::function<void(std::optional<TakenMap>)> deliver_;
    int listening_ = 0;
};

TEST_F(TakenModelTest, ASignalStreamGivesOneEventPerRevisionChangeUntilItEnds)
{
    NativeTakenModel model(script.services());
    ScriptedSignal signal;
    int events = 0;
    auto stream = model.watchSignal(signal.reference(), [&] { ++events; });
    EXPECT_EQ(signal.listening(), 1);
    const auto rev = [](double value) { return std::optional(TakenMap{{"rev", value}}); };
    // Each step: a snapshot (none: the document does not exist) and the events counted after it.
    const struct {
        std::optional<TakenMap> snapshot;
        // The first snapshot only records revision 1 and the second repeats it, so there is no
        // event. Revision 2 gives the first, the document disappearing the second, its continued
        // absence none, and its return with revision 2 the third.
        int events;
    } steps[] = {{rev(1), 0}, {rev(1), 0}, {rev(2), 1}, {std::nullopt, 2}, {std::nullopt, 2}, {rev(2), 3}};
    for (std::size_t step = 0; step < std::size(steps); ++step) {
        // Delivered from another thread, while the join keeps the snapshots in order. The event
        // itself has to come through this thread's event loop.
        std::thread([&] { signal.snapshot(steps[step].snapshot); }).join();
        // Waits only where the count should rise. In the other steps there is nothing to wait for,
        // so one turn of the loop has to do.
        if (steps[step].events > events) {
            ASSERT_TRUE(processEventsUntil([&] { return events == steps[step].events; })) << step;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(events, steps[step].events) << "step " << step;
    }
    EXPECT_EQ(model.requestsSent(), 0u) << "watching sends nothing";
    EXPECT_FALSE(model.loading());

    // A new stream's tracker starts afresh: its first snapshot only records.
    stream.reset();
    EXPECT_EQ(signal.listening(), 0) << "the listener goes with the stream";
    stream = model.watchSignal(signal.reference(), [&] { ++events; });
    // Revision 7 differs from the 2 seen last. A stream that kept the old tracker would give a
    // fourth event here.
    signal.snapshot(rev(7));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 3);
    // A snapshot already on its way when the stream ends gives no event.
    std::thread([&] { signal.snapshot(rev(8)); }).join();
    // The stream ends after the snapshot was delivered but before this thread has processed any
    // events, so what is still queued must find that the stream is gone.
    stream.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 3);
    EXPECT_EQ(signal.listening(), 0);
}

} // namespace
} // namespace Korvane

// The group chats model over a scripted "groupChat": each call waits until the test answers it,
// in any order, so stale replies, overlapping reads and retries can be staged exactly.

#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/GroupChats/GroupChatsPolling.h"

#include "Korvane/KorvaneTests.h"
#include "support/JSONParsing.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using KorvaneTests::processEventsUntil;
using TestSupport::parsedAnyValue;

// The calls the model made, answered by the test.
struct ScriptedCalls {
    // One recorded call. Its callback is kept until the test answers it, and `answered` catches a
    // test that answers the same call twice.
    struct Pending {
        AnyValue::Map payload;
        std::function<void(GroupChatsModel::Reply)> done;
        bool answered = false;
    };
    // A deque, because push_back leaves references to its elements valid. A reply often makes the
    // model start another call while the callback stored in this container is still running; a
    // vector could move that callback in the middle of its run.
    std::deque<Pending> calls;

    GroupChatsModel::Call call()
    {
        // The function refers to this object, so the object must stay in place and outlive the
        // models that use it.
        return [this](AnyValue::Map payload, std::function<void(GroupChatsModel::Reply)> done) {
            calls.push_back({std::move(payload), std::move(done)});
        };
    }
    std::string action(std::size_t index) const { return *calls.at(index).payload.at("action").stringValue(); }
    // Gives an empty string when the key is absent or its value is not a string. Two missing
    // values therefore compare as equal, which matters when request ids are compared.
    std::string text(std::size_t index, std::string_view key) const
    {
        const auto found = calls.at(index).payload.find(key);
        return found == calls.at(index).payload.end() || !found->second.stringValue() ? std::string() : *found->second.stringValue();
    }
    // Answers call `index` and lets the model apply it.
    void reply(std::size_t index, std::string_view json)
    {
        auto& pending = calls.at(index);
        ASSERT_FALSE(pending.answered);
        // Marked before the callback runs, since the callback can lead straight to new calls.
        pending.answered = true;
        pending.done(parsedAnyValue(json));
        QCoreApplication::processEvents();
    }
    // Like reply(), but with an error in the functions domain. The code matters: the AI request
    // test shows that the model treats 4 and 8 differently.
    void fail(std::size_t index, std::int64_t code, std::string message = "fout")
    {
        auto& pending = calls.at(index);
        ASSERT_FALSE(pending.answered);
        pending.answered = true;
        pending.done(std::unexpected(ErrorInfo{std::string(ErrorDomain::functions), code, std::move(message)}));
        QCoreApplication::processEvents();
    }
    std::size_t count() const { return calls.size(); }
};

// Builds the reply to a "read" in which the user is a manager and may ask the AI. Sequences {1, 2}
// give messages "m1" and "m2". `extra` is pasted in as raw JSON after the message array, so it has
// to begin with a comma.
std::string readReply(std::string_view chat, const std::vector<int>& sequences, std::string_view extra = "")
{
    std::string messages;
    for (const int sequence : sequences) {
        if (!messages.empty()) messages += ",";
        messages += R"({"id": "m)" + std::to_string(sequence) + R"(", "sequence": )" + std::to_string(sequence) +
                    R"(, "author": "A", "text": "t"})";
    }
    return std::string(R"({"group": {"id": ")") + std::string(chat) + R"(", "activity": "debate"}, "isManager": true,)" +
           R"( "canRequestAi": true, "messages": [)" + messages + "]" + std::string(extra) + "}";
}

class GroupChatsModelTest : public ::testing::Test {
protected:
    // The model's replies are applied through Qt's event loop, so the application object must
    // exist before the first processEvents().
    GroupChatsModelTest() { KorvaneTests::coreApplication(); }

    std::unique_ptr<GroupChatsModel> makeModel()
    {
        GroupChatsModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "demoschool";
        environment.call = calls.call();
        // Models made in one test share this store, so a second model stands for the program after
        // a restart.
        environment.defaults = defaults;
        environment.language = [] { return std::string("nl"); };
        environment.texts = {[](std::string_view key) { return std::string(key); }, [](std::string_view) { return false; }};
        // Ids simply count up as "req-1", "req-2" and so on, so two equal ids can only mean that
        // the model reused one.
        environment.newRequestID = [this] { return "req-" + std::to_string(++requests); };
        return std::make_unique<GroupChatsModel>(std::move(environment));
    }
    // A model with chat `chat` open and read once.
    std::unique_ptr<GroupChatsModel> openModel(std::string_view chat = "c1", const std::vector<int>& sequences = {1, 2, 3},
                                               std::string_view extra = "")
    {
        auto model = makeModel();
        model->select(std::string(chat));
        model->openChat(false);
        // Answers the newest call, the read just started. After openModel() on a fresh fixture
        // that read is call 0, so the test's own calls start at index 1.
        calls.reply(calls.count() - 1, readReply(chat, sequences, extra));
        return model;
    }

    // Declared before `defaults`, whose initialiser uses the folder's path.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    ScriptedCalls calls;
    int requests = 0;
};

TEST_F(GroupChatsModelTest, EveryCallCarriesTenantLanguageAndEnvironment)
{
    auto model = makeModel();
    model->loadList();
    ASSERT_EQ(calls.count(), 1u);
    EXPECT_EQ(calls.action(0), "list");
    EXPECT_EQ(calls.text(0, "tenantId"), "demoschool");
    EXPECT_EQ(calls.text(0, "language"), "nl");
    EXPECT_EQ(calls.text(0, "env"), "production");
    // Chat "a" is at sequence 3 with nothing seen yet, so it counts as unread.
    calls.reply(0, R"({"groups": [{"id": "a", "sequence": 3}, {"id": "b", "archived": true}], "availableGroups": [{"id": "g"}], "canCreate": true})");
    EXPECT_TRUE(model->listLoaded());
    EXPECT_EQ(model->chats().size(), 2u);
    EXPECT_TRUE(model->canCreate());
    EXPECT_TRUE(model->hasUnread(model->chats()[0]));
    EXPECT_FALSE(model->hasUnread(model->chats()[1])) << "archived chats are never unread";
}

TEST_F(GroupChatsModelTest, RepliesAfterASwitchChangeNothing)
{
    auto model = makeModel();
    model->select("c1");
    model->loadList();
    model->openChat(false);
    // At this point call 0 is the list and call 1 the read of "c1", both unanswered. The switch
    // makes both stale, the list included.
    model->select("c2");
    EXPECT_TRUE(model->conversationLoading());
    calls.reply(0, R"({"groups": [{"id": "c1"}]})");
    calls.reply(1, readReply("c1", {1, 2}));
    EXPECT_FALSE(model->listLoaded());
    EXPECT_TRUE(model->chats().empty());
    EXPECT_FALSE(model->conversation());
    EXPECT_TRUE(model->conversationLoading());
    // The dropped read must not mark "c1" as seen either, as its messages were never shown.
    EXPECT_TRUE(model->seen().empty());

    // Selecting the chat already open keeps the draft and the conversation.
    model->openChat(false);
    // Call 2 is the read of "c2", started after the switch and therefore applied.
    calls.reply(2, readReply("c2", {5}));
    model->setDraft("hallo");
    model->select("c2");
    EXPECT_EQ(model->draft(), "hallo");
    EXPECT_TRUE(model->conversation());
    model->select(std::nullopt);
    EXPECT_FALSE(model->conversationLoading());
    EXPECT_EQ(model->draft(), "");
}

TEST_F(GroupChatsModelTest, AnOlderReadLandingAfterANewerOneIsDropped)
{
    auto model = openModel("c1", {1, 2, 3});
    model->openChat(false); // started first, answered last
    model->openChat(false);
    // Call 0 was the read in openModel(), so 1 and 2 are the overlapping ones. The later one is
    // answered first and brings message 4, and the late reply to call 1 must not take it away.
    calls.reply(2, readReply("c1", {1, 2, 3, 4}));
    ASSERT_EQ(model->conversation()->messages.back().sequence, 4);
    calls.reply(1, readReply("c1", {1, 2, 3}));
    EXPECT_EQ(model->conversation()->messages.back().sequence, 4) << "the message just sent stays";
}

TEST_F(GroupChatsModelTest, OlderPagesStayInFrontOfANewerReadAndExpiredOnesGo)
{
    auto model = openModel("c1", {21, 22, 23}, R"(, "hasOlder": true, "nextBefore": 21)");
    // Taken after the first read, so the checks below count only the scrolls that later replies
    // cause.
    const auto scrolls = model->scrollToEnd();
    model->loadOlder();
    ASSERT_EQ(calls.action(1), "read");
    EXPECT_EQ(calls.calls[1].payload.at("before").intValue(), 21);
    std::string page = readReply("c1", {10, 11, 12}, R"(, "hasOlder": true, "nextBefore": 7)");
    // Message 11 has expired.
    page.replace(page.find(R"("id": "m11")"), 11, R"("id": "m11", "expiresAt": 1000)");
    calls.reply(1, page);
    // Three held messages plus three older ones. The expired message 11 is still among them; it
    // goes when the next read is merged.
    EXPECT_EQ(model->conversation()->messages.size(), 6u);
    EXPECT_EQ(model->scrollToEnd(), scrolls) << "an older page never scrolls";

    model->openChat(false);
    calls.reply(2, readReply("c1", {21, 22, 23}));
    std::vector<std::int64_t> sequences;
    for (const auto& message : model->conversation()->messages) sequences.push_back(message.sequence);
    // The new read covers only 21 to 23. Messages 10 and 12 are kept in front of it from the older
    // page, and 11 is dropped as expired.
    EXPECT_EQ(sequences, (std::vector<std::int64_t>{10, 12, 21, 22, 23}));
    EXPECT_TRUE(model->conversation()->hasOlder);
    // The reply just merged names no paging point of its own. Falling back to 21 would make the
    // next loadOlder() fetch messages that are already held.
    EXPECT_EQ(model->conversation()->nextBefore, 7) << "the held paging point stays";
    EXPECT_EQ(model->scrollToEnd(), scrolls) << "nothing newer arrived";

    model->openChat(false);
    calls.reply(3, readReply("c1", {21, 22, 23, 24}));
    // The newest sequence rose from 23 to 24, and that alone causes the scroll.
    EXPECT_EQ(model->scrollToEnd(), scrolls + 1);

    // A malformed reply keeps what is held.
    model->openChat(false);
    // The group is a number instead of an object, so the whole reply is rejected, and the empty
    // message list in it does not clear the six held messages: 10, 12 and 21 to 24.
    calls.reply(4, R"({"group": 3, "messages": []})");
    EXPECT_TRUE(model->conversationFailed());
    EXPECT_EQ(model->conversation()->messages.size(), 6u);
}

TEST_F(GroupChatsModelTest, ASendRetriedUnchangedReusesItsRequestIDAndAnyChangeMakesANewOne)
{
    auto model = openModel();
    // Sends one draft with an optional reply target and returns the index of the call it made, so
    // that the request ids of separate attempts can be compared.
    const auto sendOnce = [&](std::string draft, std::optional<GroupChatMessage> target) {
        model->setDraft(std::move(draft));
        model->setReplyTo(std::move(target));
        model->send();
        return calls.count() - 1;
    };
    const auto first = sendOnce("  Hallo\n", std::nullopt);
    EXPECT_EQ(calls.text(first, "text"), "Hallo");
    calls.fail(first, 4);
    EXPECT_TRUE(model->error());
    EXPECT_FALSE(model->sending());
    // "  Hallo\n" and "Hallo " both trim to "Hallo", so this counts as the same message and keeps
    // its id. A new id would let the backend store it twice if the first attempt did arrive.
    const auto again = sendOnce("Hallo ", std::nullopt);
    EXPECT_EQ(calls.text(again, "requestId"), calls.text(first, "requestId"));
    calls.fail(again, 14);
    // A copy, so the target does not depend on the conversation staying as it is.
    const auto message = model->conversation()->messages.front();
    const auto replying = sendOnce("Hallo", message);
    // The text is the same, but the reply target is new, which makes it another message.
    EXPECT_NE(calls.text(replying, "requestId"), calls.text(first, "requestId"));
    EXPECT_EQ(calls.text(replying, "replyTo"), message.id);
    calls.fail(replying, 4);
    const auto changed = sendOnce("Hallo!", message);
    EXPECT_NE(calls.text(changed, "requestId"), calls.text(replying, "requestId"));

    // Success clears the draft (unless more was typed), the target and the attempt, then re-reads.
    model->setDraft("Hallo! en meer");
    calls.reply(changed, "{}");
    // The draft was extended while the send was under way. It no longer equals what was sent, so
    // it stays.
    EXPECT_EQ(model->draft(), "Hallo! en meer");
    EXPECT_FALSE(model->replyTo());
    EXPECT_FALSE(model->sendAttempt());
    EXPECT_TRUE(model->sending()) << "until the re-read ends";
    EXPECT_EQ(calls.action(calls.count() - 1), "read");
    calls.reply(calls.count() - 1, readReply("c1", {1, 2, 3}));
    EXPECT_FALSE(model->sending());
}

TEST_F(GroupChatsModelTest, TheDraftLimitCountsTheUntrimmedDraft)
{
    auto model = openModel();
    struct Case {
        std::string draft;
        bool sendable;
    };
    // The limit is 4000 characters, counted before trimming: 3999 letters and two spaces make 4001
    // and are refused, though the trimmed text would fit. The last case has 4001 code points but
    // 4000 perceived characters, so it passes. A draft of white space alone cannot be sent.
    const std::vector<Case> cases{
        {std::string(4000, 'a'), true},
        {std::string(4001, 'a'), false},
        {std::string(3999, 'a') + " ", true},
        {std::string(3999, 'a') + "  ", false},
        {" \n\t ", false},
        // One person-perceived character of two code points.
        {std::string(3999, 'a') + "e\xCC\x81", true},
    };
    for (const auto& item : cases) {
        model->setDraft(item.draft);
        EXPECT_EQ(model->canSend(), item.sendable) << item.draft.size();
    }
    model->setDraft(std::string(4001, 'a'));
    // send() must check the limit itself and not rely on its caller having asked canSend(). The
    // one call counted below is the read from openModel().
    model->send();
    EXPECT_EQ(calls.count(), 1u) << "nothing is sent";
    EXPECT_EQ(model->draft().size(), 4001u) << "and the text stays";
}

TEST_F(GroupChatsModelTest, AnAIRequestKeepsItsIDForRetriesUntilRefusedOrFailed)
{
    auto model = openModel();
    auto draft = model->suggestedAIDraft();
    // The chat's activity is "debate", for which the suggested help is a counterargument; the
    // suggested context is the newest message.
    EXPECT_EQ(draft.help, "counterargument");
    EXPECT_EQ(draft.contextIDs, std::vector<std::string>{"m3"});
    draft.question = "  Waarom?  ";
    model->requestAI(draft);
    const auto first = calls.count() - 1;
    EXPECT_EQ(calls.action(first), "requestAi");
    EXPECT_EQ(calls.text(first, "question"), "Waarom?");
    EXPECT_EQ(calls.text(first, "help"), "counterargument");
    calls.fail(first, 4);
    // A failed AI request is followed by a re-read of the chat, so each failure in this test needs
    // a second answer. requestingAI() is checked only after that read.
    calls.reply(calls.count() - 1, readReply("c1", {1, 2, 3}));
    EXPECT_FALSE(model->requestingAI());
    EXPECT_EQ(model->suggestedAIDraft(), draft) << "the draft stays for the sheet";

    model->requestAI(draft);
    const auto retry = calls.count() - 1;
    EXPECT_EQ(calls.text(retry, "requestId"), calls.text(first, "requestId"));
    // Code 8 is a refusal, not a lost reply. The attempt is over, so the next request gets a fresh
    // id even though the draft is unchanged.
    calls.fail(retry, 8, "GROUP_CHAT.AI_NOT_ALLOWED");
    calls.reply(calls.count() - 1, readReply("c1", {1, 2, 3}));
    model->requestAI(draft);
    const auto refused = calls.count() - 1;
    EXPECT_NE(calls.text(refused, "requestId"), calls.text(retry, "requestId")) << "a new one after code 8";
    calls.fail(refused, 4);
    // The error itself is code 4, which would keep the id. It is the re-read reporting "aiFailed"
    // that ends the attempt.
    calls.reply(calls.count() - 1, readReply("c1", {1, 2, 3}, R"(, "aiFailed": true)"));
    model->requestAI(draft);
    const auto afterFailure = calls.count() - 1;
    EXPECT_NE(calls.text(afterFailure, "requestId"), calls.text(refused, "requestId")) << "a new one after aiFailed";
    calls.fail(afterFailure, 4);
    calls.reply(calls.count() - 1, readReply("c1", {1, 2, 3}));
    // The last failure was an ordinary code 4 without "aiFailed", so the new id can only come from
    // the edited draft.
    draft.help = "hint";
    model->requestAI(draft);
    EXPECT_NE(calls.text(calls.count() - 1, "requestId"), calls.text(afterFailure, "requestId")) << "an edited draft";
}

TEST_F(GroupChatsModelTest, PinsAndAccessSendWhatTheyMean)
{
    auto model = openModel("c1", {1, 2}, R"(, "pinned": [{"id": "m1"}])");
    model->setPinned(model->conversation()->messages[0]);
    // "m1" is listed as pinned, so the same call that pins other messages asks to unpin this one.
    EXPECT_EQ(calls.calls.back().payload.at("pinned"), AnyValue(false));
    EXPECT_TRUE(model->managing());
    model->setPinned(model->conversation()->messages[1]);
    // The read and the first pin make two calls; the second pin is ignored while the first is
    // under way.
    EXPECT_EQ(calls.count(), 2u) << "one management action at a time";
    calls.reply(1, "{}");
    // The action lasts until its re-read has been answered, and only then is managing() false and
    // the next pin accepted.
    calls.reply(2, readReply("c1", {1, 2}));
    EXPECT_FALSE(model->managing());
    model->setPinned(model->conversation()->messages[1]);
    EXPECT_EQ(calls.calls.back().payload.at("pinned"), AnyValue(true));
    calls.reply(calls.count() - 1, "{}");
    calls.reply(calls.count() - 1, readReply("c1", {1, 2}));
    // Access "once" is sent as two flags that belong together: `allowed` and `once`, both true.
    model->setAIAccess("s1", GroupChatStudent::Access::once);
    EXPECT_EQ(calls.calls.back().payload.at("allowed"), AnyValue(true));
    EXPECT_EQ(calls.calls.back().payload.at("once"), AnyValue(true));
    EXPECT_EQ(calls.text(calls.count() - 1, "studentId"), "s1");
}

TEST_F(GroupChatsModelTest, TheSeenMapSurvivesARestartNeverDecreasesAndIsDroppedWhenDamaged)
{
    {
        auto model = openModel("c1", {1, 2, 9});
        EXPECT_EQ(model->seen().at("c1"), 9);
        // 4 is lower than the 9 already seen and changes nothing, and a mark of 0 creates no entry
        // at all.
        model->markSeen("c1", 4);
        model->markSeen("c2", 0);
        EXPECT_EQ(model->seen().at("c1"), 9);
        EXPECT_FALSE(model->seen().contains("c2"));
    }
    auto restarted = makeModel();
    restarted->loadSeen();
    EXPECT_EQ(restarted->seen().at("c1"), 9);
    // The value 1.5 is not a whole number, so the whole map is dropped, including the valid entry
    // for "c1". The key must match the uid "u1" set in makeModel().
    ASSERT_TRUE(defaults->set(std::string(GroupChatsModel::seenKeyPrefix) + "u1",
                              DesktopCore::JSONValue::object({{"c1", 9}, {"c2", 1.5}})));
    restarted->loadSeen();
    EXPECT_TRUE(restarted->seen().empty());
}

TEST_F(GroupChatsModelTest, ASeenMapThatCannotBeStoredStaysRaisedAndIsTold)
{
    // The defaults' folder is a file, so no write can reach the disk.
    std::ofstream(folder.path() / "blocked") << "x";
    // Replaces the fixture's store before makeModel() passes it on to the model.
    defaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "blocked" / "defaults.json");
    TestSupport::LogCapture log;
    auto model = makeModel();
    model->markSeen("c1", 3);
    // The raised mark holds for the running program, so the chat does not turn unread again just
    // because the write failed.
    EXPECT_EQ(model->seen().at("c1"), 3) << "in effect though not on disk";
    EXPECT_NE(log.text().find("the group chats' seen map could not be stored"), std::string::npos) << log.text();
}

TEST_F(GroupChatsModelTest, CreateNeedsAnIDInTheReplyAndReloadsTheListFirst)
{
    auto model = makeModel();
    std::optional<std::expected<std::string, ErrorInfo>> result;
    model->create("Naam", {"b", "a"}, "discussion", "r-1", [&](auto outcome) { result = outcome; });
    // An empty id counts as a failure even though the call itself succeeded, and the caller hears
    // it at once.
    calls.reply(0, R"({"id": ""})");
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().domain, GroupChatsModel::errorDomain);
    EXPECT_EQ(calls.count(), 1u) << "no list reload";
    result.reset();
    model->create("Naam", {"b", "a"}, "discussion", "r-1", [&](auto outcome) { result = outcome; });
    calls.reply(1, R"({"id": "nieuw"})");
    // The callback waits for the list reload, so when the caller gets the id, the new chat can
    // already be found in the list.
    EXPECT_FALSE(result);
    calls.reply(2, R"({"groups": [{"id": "nieuw"}]})");
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(**result, "nieuw");
}

TEST_F(GroupChatsModelTest, PollsRunFromTheEndOfEachLoadOnlyWhileActive)
{
    auto model = openModel();
    auto clock = std::make_shared<DesktopCore::ManualClock>();
    GroupChatsPolling polling(*model, clock);
    const auto before = calls.count();
    polling.setActive(true);
    ASSERT_EQ(calls.count(), before + 2) << "both at once on becoming active";
    EXPECT_EQ(calls.action(before), "list");
    EXPECT_EQ(calls.action(before + 1), "read");
    // Nothing waits while a load is out: the interval counts from its end.
    clock->advance(std::chrono::seconds(60));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count(), before + 2);
    calls.reply(before, R"({"groups": []})");
    calls.reply(before + 1, readReply("c1", {1, 2, 3}));
    // Each loop goes to sleep only after its load has been applied. Advancing before both are
    // asleep could lose the step.
    ASSERT_TRUE(clock->waitForSleepers(2));
    // Only the chat loop is due after one chat interval, so exactly one read is added.
    clock->advance(GroupChatsPolling::chatInterval);
    ASSERT_TRUE(processEventsUntil([&] { return calls.count() == before + 3; }));
    EXPECT_EQ(calls.action(before + 2), "read");
    calls.reply(before + 2, readReply("c1", {1, 2, 3}));
    ASSERT_TRUE(clock->waitForSleepers(2));
    // Ten more seconds make both loops due, which adds a list and a read.
    clock->advance(std::chrono::seconds(10));
    ASSERT_TRUE(processEventsUntil([&] { return calls.count() == before + 5; }));

    // Offline or the page left: a minute passes and nothing is sent.
    for (std::size_t index = before + 3; index < calls.count(); ++index)
        calls.action(index) == "list" ? calls.reply(index, "{}") : calls.reply(index, readReply("c1", {1, 2, 3}));
    // Both loads were answered just before, so the loops are stopped while waiting, not in the
    // middle of a load.
    polling.setActive(false);
    const auto stopped = calls.count();
    // Moves in steps of one second, so a loop that had wrongly survived would be woken at each of
    // its intervals.
    for (int second = 0; second < 60; ++second) {
        clock->advance(std::chrono::seconds(1));
        QCoreApplication::processEvents();
    }
    // A sleeper may still be winding down on a pool thread. The count is compared only when the
    // pool is idle and the events it posted have been handled, so a late call would not go
    // unnoticed.
    EXPECT_TRUE(processEventsUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.count(), stopped);
}

} // namespace
} // namespace Korvane

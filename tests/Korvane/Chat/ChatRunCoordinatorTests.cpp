/*
 * Runs a ChatRunCoordinator end to end against an in-process backend reached over REST, with a
 * fake Ollama server playing the model. The fixture wires the coordinator's environment to
 * recorders, so a test submits a prompt, pumps Qt events until a condition holds, and then reads
 * the stored documents through the REST client. Answers, statuses and titles are judged by what
 * lies in the "t1" database, live state by asking the coordinator. A test has to script the fake
 * model and create its chat document before it submits; the new-chat test leaves creating the chat
 * to the coordinator.
 */
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Chat/CallableProviderTransport.h"
#include "Korvane/Chat/ChatRunCoordinator.h"
#include "Korvane/Chat/FlamelinkStore.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Run/ActiveRuns.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopCore/Clock.h"
#include "support/Eventually.h"
#include "support/FakeOllamaServer.h"

#include "DesktopAgent/Tools/AgentHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace Korvane {
namespace {

using CloudBackend::BackendError;
using DesktopCore::AnyValue;
using namespace std::chrono_literals;
using Tracked = ChatRunCoordinator::TrackedState;

// Marks a title request. Titles and model turns arrive at the same "api/chat" route, so the
// scripted replies search the request body for this text to tell them apart. If it no longer
// occurs in title requests, they are answered, and counted, as ordinary turns.
constexpr std::string_view titlePrompt = "Give a short title";

// Builds one JSON object of the chat stream. A reply is a series of these with done false, closed
// by one with done true; a stream without that last line has not ended, which the stop test uses.
std::string streamLine(std::string_view content, bool done)
{
    return DesktopCore::JSONValue::object({{"message", DesktopCore::JSONValue::object({{"role", "assistant"}, {"content", content}})},
                                           {"done", done}})
        .jsonString();
}

// korvane-backend over its REST wire, the model behind "generateAIResponse" a fake Ollama server.
// The window's services as a run's tools see them; these tests only check that they arrive.
class NoBrowserHost final : public DesktopAgent::AgentHost {
public:
    PageResult openAndCheck(const std::string&, const DesktopCore::CancellationToken&) override { return closed(); }
    PageResult readPage(bool, bool, const std::optional<std::string>&, const DesktopCore::CancellationToken&) override
    {
        return closed();
    }
    PageResult usePage(const DesktopCore::JSONValue::Array&, bool, const std::optional<std::string>&,
                       const DesktopCore::CancellationToken&) override
    {
        return closed();
    }

private:
    // One shared reply for every call, whatever the arguments, so a tool that asks for a page gets
    // "open": false and no browser is needed.
    static PageResult closed() { return DesktopCore::JSONValue::object({{"open", false}}); }
};

// Owns the whole chain from fake model to coordinator, rebuilt for each test. The environment's
// callbacks capture this fixture or its shared pointers, so tests can change tools, uploadsAllowed
// or the policy after SetUp and the next call sees the new value.
class ChatRunRoad : public ::testing::Test {
protected:
    // The order matters: functions are registered and the policy is stored before the server
    // starts, the REST client needs the server's address, and signing in needs the user to exist.
    // The coordinator comes last because its environment draws on all of them. A failed ASSERT
    // here makes GoogleTest skip the test body.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        CloudBackend::registerChatFunctions(*local, {ollama.baseURL()});
        CloudBackend::registerRunPolicyFunctions(*local);
        // The default policy for the tenant. Tests that need a refusal or a lower step limit set
        // this same document again before they submit.
        ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
            {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 40}})}}));
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started);
        server = std::move(*started);
        auto settings = CloudBackend::RestSettings::forLocalServer(server->address(), local->options().projectID,
                                                                   local->options().storageBucket);
        // Short polling keeps the REST client's updates well inside the time the tests wait.
        settings.pollInterval = 20ms;
        rest = CloudBackend::RestBackend::create(settings);
        CloudBackend::NewUser user;
        user.uid = "u1";
        user.email = "u1@example.org";
        user.password = "correct horse";
        ASSERT_TRUE(local->identity().createUser(user));
        ASSERT_TRUE(rest->auth()->signInWithPassword("u1@example.org", "correct horse"));

        // Holds its own reference to the REST backend, so every store made from it keeps the
        // connection alive. A call without a name gets the default database.
        databases = [rest = rest](std::optional<std::string_view> name) {
            return rest->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        auto store = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(store);
        runtime = *store;
        ChatRunCoordinator::Environment environment;
        environment.uid = "u1";
        environment.tenant = "t1";
        environment.flamelink = std::make_shared<FlamelinkStore>("u1", "t1", databases);
        environment.functions = [rest = rest] { return rest->functions(); };
        environment.router = router.get();
        // Copies environment.functions, which therefore has to be assigned above; an empty
        // function would be handed over otherwise. It shares the router with the environment, so
        // both decide from the same flags.
        environment.transport = std::make_shared<CallableProviderTransport>(environment.functions, router.get());
        environment.store = runtime;
        environment.runner = std::make_shared<DesktopAgent::AgentRunner>(runtime, std::make_shared<DesktopAgent::ActiveRuns>());
        // Returns the key instead of a translation, so tests can compare notices with keys such as
        // "MESSAGE.GENERATION_STOPPED".
        environment.text = [](std::string_view key) { return std::string(key); };
        // States are appended in the order they are reported, so back() is the chat's latest
        // state. The lock pairs with the one the test bodies take before reading.
        environment.track = [this](const std::string& chatId, const std::string&, Tracked state) {
            std::lock_guard lock(mutex);
            tracked[chatId].push_back(state);
        };
        // The command manager holds only the commands named "managed-..."; others are built-in actions.
        environment.decideCommand = [this](const DesktopAgent::DesktopCommand& command, bool, auto) {
            // The id is recorded before the answer is given, so decided also lists commands this
            // manager does not hold. For "managed-1" the result is true and the matter ends here;
            // for "move-1" it is false and the decision goes on to decideApproval.
            std::lock_guard lock(mutex);
            decided.push_back(command.id);
            return command.id.starts_with("managed-");
        };
        // Reaches the same ApprovalCenter that the run_check tool waits on, so a decision made
        // through the coordinator wakes that tool.
        environment.decideApproval = [approvals = approvals](const std::string& id, bool approved, auto remember) {
            approvals->decide(id, {approved, remember});
        };
        environment.localModel = [client = ollamaClient](const ChatRunCoordinator::Job& job) {
            return std::make_shared<DesktopAgent::OllamaChatModel>(job.model.identifier, client, 8192, false);
        };
        // Records the provider and proceeds at once, so a run is not held up by the question and a
        // test can count how often it was asked.
        environment.ensurePromptCacheChoice = [this](const std::string& provider, std::function<void()> proceed) {
            consentAsked.push_back(provider);
            proceed();
        };
        // Reads the member at each call, so a test can flip the permission without building a new
        // coordinator.
        environment.fileUploadAllowed = [this] { return uploadsAllowed; };
        // Hands out a copy of the list as it stands when a run asks for it; a test must fill tools
        // before it submits.
        environment.tools = [this](const ChatRunCoordinator::Job&) { return tools; };
        environment.deniedTools = {"denied_tool"};
        environment.host = host;
        environment.showInBrowser = [this](const std::string& chatId, const std::string& url) {
            std::lock_guard lock(mutex);
            shownPages.push_back(chatId + " " + url);
        };
        // The environment is moved from here, so anything that needs one of its fields has to be
        // set up above this line.
        coordinator = std::make_unique<ChatRunCoordinator>(std::move(environment));
    }

    // The coordinator goes first, while the mutex and the recorders its callbacks write to still
    // exist. Work already handed to the global pool may hold the same captures, so it is drained
    // before the fixture's members are destroyed.
    void TearDown() override
    {
        coordinator.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    ::testing::AssertionResult eventually(const std::function<bool()>& condition, std::string_view what)
    {
        // No event loop runs while a test body waits, so each poll delivers the pending Qt events
        // itself. Without that, calls queued for this thread would not arrive and the condition
        // could not become true. The condition runs many times and has to tolerate it.
        return TestSupport::eventually(
            [&] {
                QCoreApplication::processEvents();
                return condition();
            },
            what);
    }

    // Reads through REST from the tenant's database. A missing document and a failed read both
    // give an empty map, so a poll on a field just tries again.
    AnyValue::Map document(const std::string& path)
    {
        auto snapshot = rest->firestore("t1")->document(path).get();
        if (!snapshot || !snapshot->exists()) return {};
        return snapshot->data();
    }
    // Gives "" for a missing key and for a value that is not a string, null included. Where null
    // itself matters, a test looks at the value directly.
    std::string text(const AnyValue::Map& map, const std::string& key)
    {
        const auto found = map.find(key);
        return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : "";
    }

    // Answers model turns with `answer` and title requests with `title`.
    void scriptAnswers(std::vector<std::string> answer, std::string title)
    {
        // The handler keeps its own copies and answers every request alike, so one script serves
        // several turns. The answer {"Goed."} becomes two lines: "Goed." with done false, then an
        // empty text with done true.
        ollama.respond("api/chat", [answer = std::move(answer), title = std::move(title)](const TestSupport::FakeOllamaRequest& request) {
            if (request.body.find(titlePrompt) != std::string::npos)
                return TestSupport::FakeOllamaReply::stream({streamLine(title, false), streamLine("", true)});
            std::vector<std::string> lines;
            for (const auto& piece : answer) lines.push_back(streamLine(piece, false));
            lines.push_back(streamLine("", true));
            return TestSupport::FakeOllamaReply::stream(std::move(lines));
        });
    }

    // Declared first on purpose: members are initialised in declaration order, and ollamaClient
    // below takes its address from this server. Being first, it is also destroyed last.
    TestSupport::FakeOllamaServer ollama;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    // The flag source returns an empty map, so routing works without any flags set and does not
    // depend on stored data.
    std::shared_ptr<FunctionGroupRouter> router = std::make_shared<FunctionGroupRouter>(
        std::make_shared<FunctionGroupFlagCache>(
            []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return AnyValue::Map{}; },
            DesktopCore::SystemClock::shared()));
    FlamelinkStore::DatabaseProvider databases;
    std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
    std::unique_ptr<ChatRunCoordinator> coordinator;
    // Kept as a member so a test can compare the host a tool receives with this very object.
    std::shared_ptr<DesktopAgent::AgentHost> host = std::make_shared<NoBrowserHost>();
    std::vector<std::string> shownPages;
    // Guards tracked, decided and shownPages, which the coordinator's callbacks fill while a test
    // body may be reading them.
    std::mutex mutex;
    std::map<std::string, std::vector<Tracked>> tracked;
    std::vector<std::string> decided;
    // Shared by the environment, which decides, and the tools from checkTools, which wait.
    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals = std::make_shared<DesktopAgent::ApprovalCenter>();
    std::shared_ptr<DesktopAgent::OllamaClient> ollamaClient = std::make_shared<DesktopAgent::OllamaClient>(ollama.baseURL());
    DesktopAgent::ToolList tools;
    std::vector<std::string> consentAsked;
    bool uploadsAllowed = true;
    // The last value is false for a model reached through the backend; tests of a model run on
    // this machine build their own with true.
    const ChatRunCoordinator::Model cloudModel{"llama3.2", "Llama", "ollama", false};
};

// Follows a chat from its first prompt to its title. The callback delivers the new chat's id once
// it is stored, then the live run, the stored message and the chat document are checked in the
// order they come about.
TEST_F(ChatRunRoad, ANewChatEndsWithTheStreamedAnswerTheModelTitleAndTheSearchText)
{
    scriptAnswers({"Eerst ", "de doelen, ", "dan de stappen."}, "'Plan: *week* #2'");
    std::optional<std::string> chatId;
    bool answered = false;
    coordinator->startNewChat({"Maak een plan", {}, {}}, cloudModel, std::nullopt, [&](std::optional<std::string> id) {
        chatId = std::move(id);
        answered = true;
    });
    ASSERT_TRUE(eventually([&] { return answered; }, "the chat is stored")) ;
    ASSERT_TRUE(chatId) << coordinator->lastError().value_or("");
    std::string messageId;
    // The message id has to be taken while the run is live, because liveRun gives null once the
    // run has ended.
    if (const auto* live = coordinator->liveRun(*chatId)) messageId = live->chatberichtId;
    ASSERT_FALSE(messageId.empty());
    EXPECT_EQ(text(document("chatberichten/" + messageId), "status"), "streaming");

    ASSERT_TRUE(eventually([&] { return coordinator->liveRun(*chatId) == nullptr; }, "the run ends"));
    // The title and search text are written after the answer, so the end of the run is not enough
    // to wait for. The search text serves as the sign that this last step is done.
    ASSERT_TRUE(eventually([&] { return document("chats/" + *chatId).contains("zoekTekst"); }, "the title is stored"))
        << coordinator->lastError().value_or("") << " / " << text(document("chatberichten/" + messageId), "status");
    const auto message = document("chatberichten/" + messageId);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Eerst de doelen, dan de stappen.");
    // A run that ends by itself stores the field as null; a stopped run stores "user" there.
    EXPECT_TRUE(message.at("stopReason").isNull());
    ASSERT_TRUE(message.contains("chat"));
    // The link to the chat is stored as something other than its plain id.
    EXPECT_NE(message.at("chat").kind(), AnyValue::Kind::String);
    ASSERT_TRUE(message.at("_fl_meta_").mapValue());
    EXPECT_EQ(message.at("_fl_meta_").mapValue()->size(), 10u);

    const auto chat = document("chats/" + *chatId);
    // The model's title "'Plan: *week* #2'" loses its surrounding quotes, asterisks and hash,
    // while the colon stays.
    EXPECT_EQ(text(chat, "titel"), "Plan: week 2");
    EXPECT_EQ(chat.at("heeftTitel").boolValue(), true);
    // Built from title, prompt and answer in that order, in lower case, without punctuation and
    // with each word once. The title gives "plan week" and its "2" is dropped; "Maak een plan"
    // adds "maak een"; the answer adds "eerst de doelen dan stappen", its second "de" being a
    // repeat.
    EXPECT_EQ(text(chat, "zoekTekst"), "plan week maak een eerst de doelen dan stappen");
    std::lock_guard lock(mutex);
    ASSERT_FALSE(tracked[*chatId].empty());
    EXPECT_EQ(tracked[*chatId].back(), Tracked::done);
    EXPECT_EQ(coordinator->liveRunCount(), 0u);
}

// The submission is accepted first and the policy is asked afterwards, so submit returns true and
// the refusal arrives as lastError.
TEST_F(ChatRunRoad, ARefusedPolicyEndsTheRunWithTheBackendsMessage)
{
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"allowed", false}, {"message", "Niet voor jou"}})}}));
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(coordinator->submit({"Hoi", {}, {}}, "c1", cloudModel, std::nullopt));
    // The chat counts as busy from the moment the first submission is accepted, before any answer
    // from the backend, so a second one is refused immediately.
    EXPECT_FALSE(coordinator->submit({"Nog een", {}, {}}, "c1", cloudModel, std::nullopt)) << "a busy chat refuses";
    ASSERT_TRUE(eventually([&] { return coordinator->lastError() == "Niet voor jou"; }, "the refusal"));
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr);
    // The policy is settled before the model is called, so a refused run costs no model request.
    EXPECT_TRUE(ollama.requests("api/chat").empty());
}

// Stops a run in mid-answer and starts another in the same chat straight away. Both runs share the
// chat id, so the late ending of the first must be told apart from the second by message id.
TEST_F(ChatRunRoad, AStoppedRunsTeardownLeavesTheNextRunsLiveState)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    std::atomic<int> turns{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        // The first turn streams "Half" and then stays open, so only a stop can end it. Title
        // requests are answered above this line and do not advance the counter.
        if (++turns == 1) {
            auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Half", false)});
            reply.hangAtEnd = true;
            return reply;
        }
        auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Tweede", false), streamLine("", true)});
        // Keeps the second run working for a while, which gives the first run's ending time to
        // arrive during it.
        reply.delay = 300ms;
        return reply;
    });
    ASSERT_TRUE(coordinator->submit({"Eerste vraag", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventually([&] {
        const auto* live = coordinator->liveRun("c1");
        return live && live->turn.answerText == "Half";
    }, "the first answer streams"));
    const std::string firstMessage = coordinator->liveRun("c1")->chatberichtId;
    EXPECT_FALSE(coordinator->steer("none", "iets")) << "no run, no steering";

    // Stopping frees the chat at once, without waiting for the first run's teardown; that is why
    // the submission right after it is accepted.
    coordinator->stop("c1");
    EXPECT_FALSE(coordinator->isBusy("c1"));
    ASSERT_TRUE(coordinator->submit({"Tweede vraag", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") != nullptr; }, "the second run starts"));
    const std::string secondMessage = coordinator->liveRun("c1")->chatberichtId;
    ASSERT_NE(firstMessage, secondMessage);
    // The first run's own ending arrives while the second one works; its live state must survive.
    bool foreignLiveState = false;
    ASSERT_TRUE(eventually([&] {
        // Sampled at every poll, because a wrong live state could appear briefly and be gone by
        // the time the answer is stored.
        if (const auto* live = coordinator->liveRun("c1"); live && live->chatberichtId != secondMessage) foreignLiveState = true;
        return text(document("chatberichten/" + secondMessage), "status") == "afgerond";
    }, "the second answer is stored"));
    EXPECT_FALSE(foreignLiveState);
    ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") == nullptr; }, "the second run ends"));
    const auto stopped = document("chatberichten/" + firstMessage);
    // The text that had streamed before the stop is kept, with a status and reason of its own.
    EXPECT_EQ(text(stopped, "status"), "gestopt");
    EXPECT_EQ(text(stopped, "stopReason"), "user");
    EXPECT_EQ(text(stopped, "response"), "Half");
    EXPECT_EQ(coordinator->notice(), "MESSAGE.GENERATION_STOPPED");
}

// Covers two failures of a chat bound to a workflow. In the first no answer was stored, so the
// message becomes "error"; in the second the engine had stored a final answer, which must stay.
TEST_F(ChatRunRoad, AFailedWorkflowDoesNotOverwriteAFinalAnswer)
{
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"}}));
    coordinator->bindWorkflow("c1", "wf1", std::nullopt);
    ASSERT_TRUE(coordinator->submit({"Start", {}, {}}, "c1", cloudModel, std::nullopt));
    // At this point the test has not put in its own "executeWorkflow", so the workflow call itself
    // fails.
    ASSERT_TRUE(eventually([&] { return coordinator->lastError().has_value(); }, "the workflow fails"));
    EXPECT_NE(coordinator->lastError()->find("not available here"), std::string::npos) << *coordinator->lastError();
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr);

    // Finds the message by listing the collection, since the run is over and liveRun can no longer
    // name it. The id stays empty unless exactly one message exists, and the assertion below then
    // fails.
    const std::string failedMessage = [&] {
        auto found = rest->firestore("t1")->collection("chatberichten").get();
        return found && found->documents.size() == 1 ? std::string(found->documents.front().id()) : std::string();
    }();
    ASSERT_FALSE(failedMessage.empty());
    EXPECT_EQ(text(document("chatberichten/" + failedMessage), "status"), "error");

    // An engine that stores its answer and then fails: the stored answer stays.
    local->functionRegistry().registerFunction(
        "executeWorkflow",
        [db = local->firestore("t1")](const AnyValue& payload, const CloudBackend::CallContext&,
                                      const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            // The payload names the message the coordinator already created. Writing the final
            // answer to that document before returning the error is what sets up the conflict.
            const auto id = *payload["chatberichtId"]->stringValue();
            (void)db->document("chatberichten/" + id).set({{"status", "afgerond"}, {"response", "Klaar"}}, true);
            return std::unexpected(BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::aborted, "kapot"));
        });
    ASSERT_TRUE(coordinator->submit({"Nog eens", {}, {}}, "c1", cloudModel, std::nullopt));
    // lastError may still hold the first failure, so the wait looks for this error's own text
    // instead of any error.
    ASSERT_TRUE(eventually([&] { return coordinator->lastError() && coordinator->lastError()->find("kapot") != std::string::npos; },
                           "the second workflow fails")) << coordinator->lastError().value_or("");
    // The error may be visible before the run's last writes are finished; draining the pool makes
    // the stored state final before it is read.
    QThreadPool::globalInstance()->waitForDone();
    auto found = rest->firestore("t1")->collection("chatberichten").get();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->documents.size(), 2u);
    for (const auto& stored : found->documents) {
        // The first submission's message is rightly "error" and was checked above; what remains is
        // the second one.
        if (stored.id() == failedMessage) continue;
        EXPECT_EQ(text(stored.data(), "status"), "afgerond");
        EXPECT_EQ(text(stored.data(), "response"), "Klaar");
    }
}

// A decision is passed on when a command with that id waits in its chat. Commands that are unknown
// to the chat are turned away before the command manager is asked.
TEST_F(ChatRunRoad, CommandDecisionsReachOnlyCommandsWaitingInTheChat)
{
    DesktopAgent::DesktopCommand waiting;
    waiting.id = "cmd1";
    waiting.chatId = "c1";
    waiting.status = DesktopAgent::CommandStatus::approval;
    // The "managed-" prefix makes the fixture's command manager accept the decision, so no
    // ApprovalCenter is involved.
    waiting.id = "managed-1";
    // Same chat and same status, but this id is not announced through updateCommand, so the id
    // alone makes the difference.
    auto foreign = waiting;
    foreign.id = "managed-other";
    EXPECT_FALSE(coordinator->decideCommand(waiting, true)) << "nothing waits yet";
    coordinator->updateCommand(DesktopAgent::CommandEvent::state(waiting), "c1");
    EXPECT_FALSE(coordinator->decideCommand(foreign, true));
    EXPECT_TRUE(coordinator->decideCommand(waiting, true));
    // An accepted decision can be carried out on a pool thread after decideCommand returned, so
    // the recorder is read after the pool is idle. The single entry also shows that the two
    // refused calls did not reach it.
    QThreadPool::globalInstance()->waitForDone();
    std::lock_guard lock(mutex);
    EXPECT_EQ(decided, std::vector<std::string>{"managed-1"});
}

// Answers are numbered by a counter, so each response tells which model turn wrote it. Two
// submissions take numbers 1 and 2 and the twelve regenerations of the second message take 3 to
// 14.
TEST_F(ChatRunRoad, RegeneratingKeepsVersionsAndRestoringDeletesLaterMessages)
{
    std::atomic<int> turn{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        return TestSupport::FakeOllamaReply::stream({streamLine("Antwoord " + std::to_string(++turn), false), streamLine("", true)});
    });
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"}}));
    std::vector<std::string> ids;
    for (const char* prompt : {"Eerste vraag", "Tweede vraag"}) {
        ASSERT_TRUE(coordinator->submit({prompt, {}, {}}, "c1", cloudModel, std::nullopt));
        ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") != nullptr; }, "the run starts"));
        // Taken while the run is live; the order of ids is the order of the messages in the chat,
        // which the restore below relies on.
        ids.push_back(coordinator->liveRun("c1")->chatberichtId);
        ASSERT_TRUE(eventually([&] { return text(document("chatberichten/" + ids.back()), "status") == "afgerond"; },
                               "the answer is stored"));
        ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    }
    const auto decoded = [&](const std::string& id) { return ChatMessage::fromDocument(id, document("chatberichten/" + id)); };

    // Twelve regenerations, half of them with another model: the newest ten answers are kept.
    const ChatRunCoordinator::Model other{"gpt-4o", "GPT-4o", "openai", false};
    // Odd rounds use the other model, so rounds 1, 3, 5, 7, 9 and 11 make six questions for
    // "openai". Its turns reach the same fake server, which keeps the answer numbers consecutive.
    for (int round = 0; round < 12; ++round) {
        const auto before = decoded(ids[1]);
        coordinator->regenerate(before, "c1", round % 2 ? other : cloudModel, std::nullopt);
        ASSERT_TRUE(eventually([&] {
            const auto now = decoded(ids[1]);
            // The old answer also has the status "afgerond", so the response must differ from the
            // one before. The run must be gone as well, or the next round would meet a busy chat.
            return now.status == "afgerond" && now.response != before.response && coordinator->liveRun("c1") == nullptr;
        }, "the message is answered again"));
    }
    const auto regenerated = decoded(ids[1]);
    EXPECT_EQ(regenerated.response, "Antwoord 14");
    // Twelve answers were replaced, "Antwoord 2" to "Antwoord 13". Ten are kept, oldest first, so
    // 2 and 3 have dropped out; the current answer 14 is not among the versions.
    ASSERT_EQ(regenerated.versions.size(), 10u);
    EXPECT_EQ(regenerated.versions.front().response, "Antwoord 4");
    EXPECT_EQ(regenerated.versions.back().response, "Antwoord 13");
    EXPECT_EQ(std::count(consentAsked.begin(), consentAsked.end(), "openai"), 6) << "a newly chosen provider asks consent";
    const auto modelTurns = ollama.requests("api/chat").size();
    // A lower bound, because title requests use the same route and add to the count.
    EXPECT_GE(modelTurns, 14u);

    std::optional<std::string> prompt;
    bool restored = false;
    // The index points into the list passed along. Index 1 is the second message: it is deleted,
    // its prompt comes back for editing, and the message before it stays.
    coordinator->restoreCheckpoint(1, {decoded(ids[0]), regenerated}, "c1", [&](std::optional<std::string> p) {
        prompt = std::move(p);
        restored = true;
    });
    ASSERT_TRUE(eventually([&] { return restored; }, "the restore ends"));
    EXPECT_EQ(prompt, "Tweede vraag");
    EXPECT_TRUE(document("chatberichten/" + ids[1]).empty());
    EXPECT_FALSE(document("chatberichten/" + ids[0]).empty());
    bool outOfRange = false;
    // The list holds one message, so index 2 is past its end. The callback gets no prompt, and
    // gets it before restoreCheckpoint returns, which is why nothing waits here.
    coordinator->restoreCheckpoint(2, {decoded(ids[0])}, "c1", [&](std::optional<std::string> p) { outOfRange = !p; });
    EXPECT_TRUE(outOfRange);
}

// The chat document can name any thread, so its pointer is checked against the chat the thread was
// stored for. Here c1 points at a thread of c2 and has to get a new one, which its second turn
// then keeps.
TEST_F(ChatRunRoad, AStoredAgentMemoryIsFollowedOnlyIntoThisChatsOwnThread)
{
    scriptAnswers({"Goed."}, "Titel");
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    // Registers the thread under chat c2, so it really exists and the mismatch of chats is what
    // stands in the way of continuing it.
    ASSERT_TRUE(DesktopAgent::ThreadStore(runtime).touchThread("other-chats-thread", {account, "c2"},
                                                               DesktopAgent::ThreadExpiry::keep(), std::nullopt));
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"},
                                                   {"deepAgentMemory", AnyValue::map({{"threadId", "other-chats-thread"},
                                                                                      {"activeCheckpointId", "cp1"},
                                                                                      {"activeChatberichtId", "m0"},
                                                                                      {"memoryMode", "sqlite-deep-agent"}})}}));
    // Runs one whole turn and returns the thread id stored afterwards. It uses EXPECT because
    // GoogleTest's ASSERT macros work only in functions that return void.
    const auto threadAfterTurn = [&](const char* prompt) {
        EXPECT_TRUE(coordinator->submit({prompt, {}, {}}, "c1", cloudModel, std::nullopt));
        EXPECT_TRUE(eventually([&] { return coordinator->liveRun("c1") != nullptr; }, "the run starts"));
        const std::string id = coordinator->liveRun("c1")->chatberichtId;
        EXPECT_TRUE(eventually([&] {
            return text(document("chatberichten/" + id), "status") == "afgerond" && coordinator->liveRun("c1") == nullptr;
        }, "the answer is stored"));
        // The memory pointer is written after the answer, on the coordinator's own queue: wait until it
        // names this turn's message.
        const auto memoryField = [&](const char* field) {
            const auto chat = document("chats/c1");
            const auto memory = chat.find("deepAgentMemory");
            const AnyValue* value = memory != chat.end() ? memory->second[field] : nullptr;
            return value && value->stringValue() ? *value->stringValue() : std::string();
        };
        // Waiting for this turn's message id matters on the second call: the pointer of the first
        // turn is still stored, and its thread id would be read too early.
        EXPECT_TRUE(eventually([&] { return memoryField("activeChatberichtId") == id; }, "the memory pointer names the turn"));
        return memoryField("threadId");
    };
    const auto first = threadAfterTurn("Eerste");
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, "other-chats-thread") << "another chat's thread is never continued";
    EXPECT_EQ(threadAfterTurn("Tweede"), first) << "the chat's own thread is continued";
}

// The model asks for a tool on every turn until mayFinish is set, so the run is certain to meet
// its limit of 25 steps. It then pauses without an error and continues in the same message after
// approval.
TEST_F(ChatRunRoad, ARunPausedAtItsStepLimitGoesOnWhenApprovedAndIsTitledByItsSubmission)
{
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 25}})}}));
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"look", "Looks once more.", schema}, DesktopAgent::ToolKind::readOnly,
        [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("nothing new")};
        })};
    std::atomic<bool> mayFinish{false};
    std::atomic<int> calls{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) {
        if (mayFinish) return TestSupport::FakeOllamaReply::stream({streamLine("Eindelijk klaar.", false), streamLine("", true)});
        // The rising number gives each tool call different arguments, {"n":1}, then {"n":2} and so
        // on, so no call repeats an earlier one.
        return TestSupport::FakeOllamaReply::stream({R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"look","arguments":{"n":)" +
                                                     std::to_string(++calls) + R"(}}}]},"done":true})"});
    });
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    // Hides the fixture's backend of the same name from here on, so the policy has to be set above
    // through the member.
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Blijf zoeken", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventually([&] { return coordinator->stepLimitPause("c1") != nullptr; }, "the run pauses at its limit"))
        << coordinator->lastError().value_or("");
    // A copy, because approving clears the coordinator's own record while the message id is still
    // needed at the end.
    const auto pause = *coordinator->stepLimitPause("c1");
    EXPECT_EQ(pause.approval.completedSteps, 25);
    EXPECT_FALSE(coordinator->isBusy("c1")) << "a paused chat has no live run";
    ASSERT_TRUE(eventually([&] { return document("chatberichten/" + pause.messageId).contains("deepAgent"); }, "the pause is stored"));
    // A paused message is not final: it keeps the status of a running one, next to the stored
    // "deepAgent" data.
    EXPECT_EQ(text(document("chatberichten/" + pause.messageId), "status"), "streaming");
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(tracked["c1"].back(), Tracked::waiting);
    }

    // Set before the approval, or the continuation could ask for the tool again and run into the
    // limit once more.
    mayFinish = true;
    coordinator->approveMoreSteps("c1");
    EXPECT_EQ(coordinator->stepLimitPause("c1"), nullptr);
    // A chat can be busy before its live run appears, as right after a submission, so the wait
    // checks both.
    ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") == nullptr && !coordinator->isBusy("c1"); }, "the continuation ends"));
    ASSERT_TRUE(eventually([&] { return document("chats/c1").contains("zoekTekst"); }, "the title is stored"));
    const auto message = document("chatberichten/" + pause.messageId);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Eindelijk klaar.");
    // The continuation has no prompt of its own, so the title comes from the prompt that began the
    // run.
    EXPECT_EQ(text(document("chats/c1"), "titel"), "Blijf zoeken") << "a continuation is titled by its submission";
    coordinator->approveMoreSteps("c1");
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr) << "a second approval finds nothing to continue";
}

// Attachments and file names are removed together, so no name is left that refers to a file that
// was not sent. With permission the submission keeps its file name.
TEST_F(ChatRunRoad, WithoutUploadPermissionSubmissionsLoseTheirFilesButKeepTheirText)
{
    uploadsAllowed = false;
    const auto allowed = coordinator->allowedSubmission({"Lees dit", AnyValue::Array{AnyValue::map({{"fileName", "a.pdf"}})}, {"a.pdf"}});
    EXPECT_EQ(allowed.text, "Lees dit");
    EXPECT_TRUE(allowed.attachments.empty());
    EXPECT_TRUE(allowed.fileNames.empty());
    uploadsAllowed = true;
    EXPECT_EQ(coordinator->allowedSubmission({"x", {}, {"a.pdf"}}).fileNames.size(), 1u);
}

// Makes one tool that waits for approval and one that the fixture lists as denied. The counter is
// captured by reference and has to outlive every run that uses the tools; the approvals are shared
// by pointer.
DesktopAgent::ToolList checkTools(const std::shared_ptr<DesktopAgent::ApprovalCenter>& approvals, std::atomic<int>& deniedCalls)
{
    using DesktopAgent::CommandEvent;
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    auto check = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"run_check", "Checks the folder.", schema}, DesktopAgent::ToolKind::tracked,
        [approvals](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
                    const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
            DesktopAgent::DesktopCommand command;
            command.id = "move-1";
            // The chat and message ids come from the run's context; they let the coordinator file
            // the command under the right chat.
            command.chatId = context.scope().chatId;
            command.chatberichtId = context.chatberichtId();
            command.command = "mv a b";
            command.status = DesktopAgent::CommandStatus::approval;
            // The command must be announced before the wait, since nobody could approve what the
            // chat does not show.
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            // Blocks the run until someone decides on this id; the token is passed so that a
            // cancelled run has a way out of the wait. The test thread stays free to make the
            // decision.
            const auto decision = approvals->wait(command.id, token);
            command.status = decision.approved ? DesktopAgent::CommandStatus::completed : DesktopAgent::CommandStatus::denied;
            // Sent with the same id, so the command in the chat changes state and no second one is
            // added.
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue(decision.approved ? "moved" : "refused")};
        });
    auto denied = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"denied_tool", "Never offered.", schema}, DesktopAgent::ToolKind::readOnly,
        [&deniedCalls](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&,
                       const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            // Counts calls so the test can prove that the tool was not run, besides not being
            // offered.
            ++deniedCalls;
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("x")};
        });
    return {check, denied};
}

// A run's tools reach the window's host, and a page the run shows goes to the window's browser.
TEST_F(ChatRunRoad, ToolsReachTheWindowsHostAndItsBrowser)
{
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    std::atomic<bool> sawHost{false};
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"show_page", "Shows the page.", schema}, DesktopAgent::ToolKind::readOnly,
        [this, &sawHost](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
                         const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            // Compares pointers: the tool must get the window's own host, not another object that
            // behaves alike.
            sawHost = context.host() == host;
            context.emit(DesktopAgent::AgentEvent::browser("http://localhost:5173/"));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("shown")};
        })};
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // A message with the role "tool" in the request means the tool has already answered. The
        // first request therefore gets a tool call and the next one the closing text; without this
        // check the model would ask for the tool until the step limit.
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"show_page","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Getoond.", false), streamLine("", true)});
    });
    std::atomic<int> liveChanges{0};
    // A connection to a lambda without a receiver runs on the thread that emits the signal, hence
    // the atomic counter. The comparison adds 1 for c1 and 0 for other chats.
    QObject::connect(coordinator.get(), &ChatRunCoordinator::liveRunChanged,
                     [&liveChanges](const QString& chatId) { liveChanges += chatId == "c1"; });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Toon de pagina", {}, {}}, "c1", local, "/tmp/werkmap"));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return !shownPages.empty();
    }, "the page is shown"));
    ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    EXPECT_TRUE(sawHost.load()) << coordinator->lastError().value_or("");
    EXPECT_GT(liveChanges.load(), 0);
    std::lock_guard lock(mutex);
    // One browser event leads to exactly one shown page, joined to its chat id by a space.
    EXPECT_EQ(shownPages, std::vector<std::string>{"c1 http://localhost:5173/"});
}

// Takes a local run through its whole tool round: the command shows up and waits, the user steers
// and approves, and the model answers with the tool's result. The steering is sent while the tool
// waits, so a further model turn is sure to follow.
TEST_F(ChatRunRoad, ALocalModelRunsAToolRoundWhoseCommandWaitsForApproval)
{
    std::atomic<int> deniedCalls{0};
    tools = checkTools(approvals, deniedCalls);
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"run_check","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Klaar met ", false), streamLine("controle.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Controleer de map", {}, {}}, "c1", local, "/tmp/werkmap"));
    ASSERT_TRUE(eventually([&] {
        const auto* list = coordinator->commands("c1");
        return list && list->awaitsApproval("move-1");
    }, "the command waits for approval"));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(tracked["c1"].back(), Tracked::waiting);
    }
    // Read now because the run is still held by the approval; after the decision it may end at any
    // moment.
    const std::string messageId = coordinator->liveRun("c1")->chatberichtId;
    // Text of nothing but spaces counts as empty and is refused, with a notice, although the run
    // could be steered.
    EXPECT_FALSE(coordinator->steer("c1", "   "));
    EXPECT_EQ(coordinator->notice(), "LOCAL.STEERING_FAILED");
    EXPECT_TRUE(coordinator->steer("c1", "Gebruik map B"));
    EXPECT_EQ(coordinator->notice(), "LOCAL.STEERING_QUEUED");
    // The id "move-1" lacks the "managed-" prefix, so the fixture's command manager returns false
    // and the decision goes to the ApprovalCenter, where the tool is waiting.
    ASSERT_TRUE(coordinator->decideCommand(coordinator->commands("c1")->commands().front(), true));
    ASSERT_TRUE(eventually([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    ASSERT_TRUE(eventually([&] { return document("chats/c1").contains("zoekTekst"); }, "the title is stored"));
    const auto message = document("chatberichten/" + messageId);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Klaar met controle.");
    ASSERT_TRUE(message.contains("toolUse"));
    EXPECT_EQ(message.at("toolUse"), AnyValue::array({"run_check"}));
    // The tool reported the command twice, first waiting and then completed, and the list still
    // holds one entry.
    ASSERT_EQ(coordinator->commands("c1")->commands().size(), 1u);
    EXPECT_EQ(coordinator->commands("c1")->commands().front().status, DesktopAgent::CommandStatus::completed);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(decided, std::vector<std::string>{"move-1"}) << "asked the command manager first";
        EXPECT_EQ(tracked["c1"].back(), Tracked::done);
    }
    // A cloud chat answered by a local model keeps the prompt's title and asks the backend nothing.
    const auto chat = document("chats/c1");
    EXPECT_EQ(text(chat, "titel"), "Controleer de map");
    EXPECT_EQ(chat.at("heeftTitel").boolValue(), false);
    for (const auto& request : ollama.requests("api/chat")) {
        EXPECT_EQ(request.body.find(titlePrompt), std::string::npos);
        EXPECT_EQ(request.body.find("denied_tool"), std::string::npos) << "denied tools are never offered";
    }
    EXPECT_EQ(deniedCalls.load(), 0);
    const auto requests = ollama.requests("api/chat");
    // One request led to the tool call and one to the answer. A title request would make it three,
    // so the count also confirms that none was sent.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests.back().body.find("Gebruik map B"), std::string::npos) << "the steering reaches the next turn";
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Must exist before the tests run, since the fixture processes Qt events, and it lives until
    // they have all finished. This main takes the place of GoogleTest's own for that reason.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

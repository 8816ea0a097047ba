/*
 * Drives the chat run coordinator end to end: a local backend served over its REST interface, a
 * scripted model server behind it, and a local store for threads and chats kept on this computer.
 * The fixture builds this environment in SetUp, and a test steers it through the tenant's policy
 * document, the fixture's fields and the scripted replies, then submits a prompt and reads back
 * stored documents, tracker entries, notices and recorded payloads. Runs work on the global thread
 * pool while their results reach the coordinator through the main thread's event loop, so tests
 * wait with eventuallyWithEvents instead of blocking. Lists that callbacks fill during a run, such
 * as the tool selections, sit behind the fixture's mutex. TearDown releases held files, destroys
 * the coordinator and drains the pool in that order, because the callbacks point into the fixture.
 */
#include "Korvane/Assistants/AssistantChatContext.h"
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Chat/WorkflowCards.h"
#include "Korvane/ChatData/CallableProviderTransport.h"
#include "Korvane/ChatData/ChatHistory.h"
#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runs/ChatRunCoordinator.h"
#include "Korvane/Session/SignedInRestClient.h"
#include "Korvane/Workspace/RunTracker.h"

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "DesktopAgent/Approvals/ApprovalCenter.h"
#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Ollama/OllamaChatModel.h"
#include "DesktopAgent/Ollama/OllamaClient.h"
#include "DesktopAgent/Run/ActiveRuns.h"
#include "DesktopAgent/Run/AgentRunner.h"
#include "DesktopAgent/Prompt/RuntimeCatalog.h"
#include "Korvane/ChatData/RunPolicy.h"
#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/LocalProjects.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/RecoverableRuns.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/ThreadStore.h"
#include "DesktopCore/Base64.h"
#include "ToolsIntegrations/SharedToolDefinitions.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/ResourceFolder.h"
#include "support/Eventually.h"
#include "support/EventuallyWithEvents.h"
#include "support/FakeOllamaServer.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include "DesktopAgent/Tools/AgentHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Korvane {
namespace {

// The smallest workflow: a start step routed straight to its end.
CloudBackend::DocumentData startToEnd()
{
    using DesktopCore::AnyValue;
    // Nodes carry ids that the edges name in "source" and "target", here "s" to "e". No step
    // between them asks a model, so a chat bound to this workflow can be checked for having sent
    // nothing to api/chat. A workflow that needs answers or approvals builds its own nodes in its
    // test.
    return {{"nodes", AnyValue::array({AnyValue::map({{"id", "s"}, {"type", "start"}}), AnyValue::map({{"id", "e"}, {"type", "end"}})})},
            {"edges", AnyValue::array({AnyValue::map({{"id", "l"}, {"source", "s"}, {"target", "e"}, {"sourceHandle", "default"}})})}};
}

using CloudBackend::BackendError;
using TestSupport::eventuallyWithEvents;
using DesktopCore::AnyValue;
using namespace std::chrono_literals;
using Tracked = RunTracker::State;

// Takes the desktop's place for DesktopActivity. Notifications are kept in the order they were
// posted, across all chats, so notified() can pick out one chat's bodies and a test can compare
// the whole sequence, duplicates included.
class RecordingPlatform final : public ActivityPlatform {
public:
    struct Hold final : KeepAwakeHold {};

    std::vector<DesktopNotification> posted;
    // Counts how often a keep-awake hold was asked for. It is not lowered when a hold is
    // destroyed, so it is a total of requests and not the number of holds alive now.
    int holds = 0;

    void post(const DesktopNotification& notification) override { posted.push_back(notification); }
    std::unique_ptr<KeepAwakeHold> keepAwake(const std::string&) override
    {
        ++holds;
        // The caller owns the hold and ends it by destroying it. Hold adds no destructor of its
        // own, so this platform does not notice that end; tests read DesktopActivity's
        // lastActive() to learn whether something still counts as running.
        return std::make_unique<Hold>();
    }
    void bringToFront() override {}
    void setClickHandler(ClickHandler) override {}
};

// Reports Dutch as the one preferred language, which makes the fixture's l10n read the Dutch
// catalogue while its defaults file holds no choice. A language stored under
// TranslationLanguage::storedKey goes before it: the Arabic case stores "ar" and still passes this
// platform.
class DutchPlatform final : public LanguagePlatform {
public:
    std::vector<std::string> preferredLanguages() const override { return {"nl-NL"}; }
    void apply(std::string_view, bool) override {}
    void promptRestart(const RestartPromptTexts&) override {}
};

// Marks a title request: scripted replies and payload filters look for this text in the request
// body. Turn requests and title requests reach the same api/chat route, so a reply script tests
// for it before anything else; otherwise the title request would get the turn's answer and the
// chat would be named after it.
constexpr std::string_view titlePrompt = "Give a short title";

// Builds one line of the model server's streamed chat reply. streamLine("Half", false) is an
// object whose message has role "assistant" and content "Half" and whose done is false. A complete
// reply closes with a line whose done is true, usually with empty content; leaving that line out
// together with hangAtEnd keeps an answer unfinished until its run is stopped.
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
    // The page requests of this host answer alike through closed(), without looking at the
    // address, the page options or the cancellation token. Tests that show a page do so with a
    // browser event instead, which takes the openPage callback and not this host.
    PageResult openInBrowser(const std::string&, const DesktopCore::CancellationToken&) override { return closed(); }
    PageResult viewBrowserPage(bool, bool, const std::optional<std::string>&, const DesktopCore::CancellationToken&) override
    {
        return closed();
    }
    PageResult useBrowserPage(const DesktopCore::JSONValue::Array&, bool, const std::optional<std::string>&,
                       const DesktopCore::CancellationToken&) override
    {
        return closed();
    }

private:
    // The answer of a window without an open page: an object with "open" set to false. It is a
    // successful result and no error, so a tool that asks gets something it can read.
    static PageResult closed() { return DesktopCore::JSONValue::object({{"open", false}}); }
};

// The backend's functions, each call's payload kept by function name.
class RecordingFunctions final : public CloudBackend::Functions {
public:
    // Wraps the real functions and shares their ownership. Whatever is called goes on to inner_
    // unless a failure was set for it, so tests see the payloads that the client sent while the
    // backend still answers them.
    explicit RecordingFunctions(std::shared_ptr<CloudBackend::Functions> inner) : inner_(std::move(inner)) {}

    std::string region() const override { return inner_->region(); }
    std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                               const DesktopCore::CancellationToken& token) override
    {
        // Recorded before the failure check, so a call that is made to fail still shows up in
        // payloads(). The failed-workflow test counts on this: it waits for one more
        // executeWorkflow payload even when failCalls keeps the call from reaching the backend.
        record(name, payload);
        {
            // The lock covers just the look-up. It is released before the call is forwarded,
            // because the inner call can last as long as a workflow does, and holding the mutex
            // that long would block payloads(), which tests poll on the main thread meanwhile.
            std::lock_guard lock(mutex_);
            if (const auto failure = callFailures_.find(std::string(name)); failure != callFailures_.end())
                return std::unexpected(failure->second);
        }
        return inner_->call(name, payload, timeout, token);
    }
    std::expected<AnyValue, BackendError> stream(std::string_view name, const AnyValue& payload, std::chrono::milliseconds timeout,
                                                 const CloudBackend::StreamMessageHandler& onMessage,
                                                 const DesktopCore::CancellationToken& token) override
    {
        // Streams and plain calls land in the same list under their function name, so a test need
        // not know which of the two ways the coordinator chose for a function.
        record(name, payload);
        {
            std::lock_guard lock(mutex_);
            // One failure for streams of whatever name, unlike failCalls, which picks a single
            // function. With it set, plain calls still reach the backend, so a test can break the
            // streaming part of a run by itself.
            if (streamFailure_) return std::unexpected(*streamFailure_);
        }
        return inner_->stream(name, payload, timeout, onMessage, token);
    }
    // Every stream from now on fails with `failure`, as a connection that is gone would.
    void failStreams(BackendError failure)
    {
        std::lock_guard lock(mutex_);
        streamFailure_ = std::move(failure);
    }
    // Every call of `name` from now on fails with `failure`, as a connection that is gone would.
    void failCalls(std::string name, BackendError failure)
    {
        std::lock_guard lock(mutex_);
        // A second failure for the same name replaces the first; other names keep theirs. There is
        // no way back within the same object, so a test sets a failure after the calls that must
        // succeed.
        callFailures_.insert_or_assign(std::move(name), std::move(failure));
    }
    // Returns copies, in the order the calls came, and an empty list for a name that was not
    // called. Copies matter because run threads may append to calls_ while the test still reads
    // its result. Tests take the size before an action and read from that index on to tell new
    // calls from older ones.
    std::vector<AnyValue> payloads(std::string_view name) const
    {
        std::lock_guard lock(mutex_);
        std::vector<AnyValue> found;
        for (const auto& [called, payload] : calls_)
            if (called == name) found.push_back(payload);
        return found;
    }

private:
    // Shared by call and stream, which may run on pool threads at the same time. It takes the
    // mutex itself, so neither of them may hold it when calling; std::mutex cannot be locked twice
    // by one thread.
    void record(std::string_view name, const AnyValue& payload)
    {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(std::string(name), payload);
    }

    std::shared_ptr<CloudBackend::Functions> inner_;
    // Guards calls_, streamFailure_ and callFailures_. It is mutable so that payloads() can stay
    // const.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, AnyValue>> calls_;
    std::optional<BackendError> streamFailure_;
    std::map<std::string, BackendError> callFailures_;
};

// The environment that the coordinator tests share. SetUp fills a ChatRunCoordinator::Environment
// with callbacks that read the fixture's fields when they are called, so a test can change a field
// after the coordinator was made, even between two submissions. Account u1 in tenant t1 is used
// throughout: by the environment, the stores and the account scopes with "production" as their
// third part.
class ChatRunRoad : public ::testing::Test {
protected:
    // Builds from the inside out: backend and its functions, server, signed-in client, local
    // store, environment, and the coordinator last. A failed ASSERT leaves at once, which means
    // coordinator can still be null when TearDown runs; its reset() is fine with that.
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // The backend sends model calls to the fake Ollama server, so ollama has to be up before
        // this line. Cloud and local models therefore both end in ollama.requests("api/chat"), and
        // a test can count model calls in one place.
        CloudBackend::registerChatFunctions(*local, {ollama.baseURL()});
        CloudBackend::registerRunPolicyFunctions(*local);
        // The default policy of the tenant. A test that needs another policy sets this document
        // again, which replaces it as a whole: a limit given here and not repeated there is gone.
        // The policy is asked for each run, so the change works for the next submission without a
        // new coordinator.
        ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
            {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 40}})}}));
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started);
        server = std::move(*started);
        rest = SessionTesting::restClientOf(*server, *local, 20ms);
        // The account signed in here has to be the uid and tenant user that the environment and
        // the stores name below. Records are written as u1, and several tests check that u2's
        // records in the same tenant stay out of u1's runs.
        ASSERT_TRUE(SessionTesting::signInNewUser(*local, *rest, "u1", "u1@example.org", "correct horse"));

        // Without a name this gives the default database, where the file records under "bestanden"
        // live; chats and messages are in the tenant's own database "t1". The client is captured
        // by value, so a store made from this callback keeps it alive.
        databases = [rest = rest](std::optional<std::string_view> name) {
            return rest->firestore(name.value_or(CloudBackend::defaultDatabaseName));
        };
        auto store = DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
        ASSERT_TRUE(store);
        // The same store goes to the environment, to the runner and to the tests. That is what
        // lets a test write a checkpoint or an interrupted run by hand and have the coordinator
        // find it, or read the thread that a run left behind.
        runtime = *store;
        ChatRunCoordinator::Environment environment;
        environment.uid = "u1";
        environment.tenant = "t1";
        environment.flamelink = std::make_shared<FlamelinkStore>("u1", "t1", databases);
        // The recorder sits on the client's side of the wire: payloads are kept as the coordinator
        // sent them, before the server reads them or a failure is returned in their place.
        calls = std::make_shared<RecordingFunctions>(rest->functions());
        environment.functions = [calls = calls]() -> std::shared_ptr<CloudBackend::Functions> { return calls; };
        // A plain pointer, as are the tracker and the activity further on. The fixture owns the
        // objects, so the coordinator must be gone before they are; TearDown resets it first and
        // does not leave this to the order of members.
        environment.router = router.get();
        environment.transport = std::make_shared<CallableProviderTransport>(environment.functions, router.get());
        environment.store = runtime;
        environment.runner = std::make_shared<DesktopAgent::AgentRunner>(runtime, std::make_shared<DesktopAgent::ActiveRuns>());
        // The translator's own fallback for the rest: the key itself.
        environment.text = [](std::string_view key) {
            // Two keys get a Dutch sentence so that a test can tell a translated text from a key
            // passed through. For other keys the key is the text, which is why many checks compare
            // an error or notice with something like "CHAT.MODEL_MISSING".
            if (key == "LOCAL.RECOVERY_UNCERTAIN") return std::string("Een eerdere actie is onzeker.");
            if (key == "CHAT.CANNOT_REGENERATE") return std::string("Kan nu niet opnieuw.");
            return std::string(key);
        };
        // Texts with parameters come from the Dutch catalogue, plural forms and all.
        environment.textWith = [this](std::string_view key, const TranslationParameters& parameters) {
            return l10n.text(key, parameters);
        };
        // Stands in for the JPEG conversion: a file beginning "PNG" is a picture, sent as "JPEG"; others are none.
        environment.imageDataURI = [](const std::filesystem::path& file) -> std::optional<std::string> {
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Three letters decide. A stored file that starts with "PNG" counts as a picture; one
            // with "TXT" gives nothing and is dropped from the submission, even if its name and
            // content type say image.
            if (!bytes.starts_with("PNG")) return std::nullopt;
            // The result differs from its input on purpose. The bytes "JPEG" become "SlBFRw==" in
            // base64 and the bytes "PNG" would be "UE5H", so a request body shows whether the
            // converted picture was sent, the stored bytes, or neither.
            return "data:image/jpeg;base64," + DesktopCore::base64Encode(DesktopCore::Bytes{'J', 'P', 'E', 'G'});
        };
        environment.tracker = tracker.get();
        environment.activity = &activity;
        environment.chatTitle = [](const std::string& chatId) { return std::optional<std::string>("Titel " + chatId); };
        environment.clock = clock;
        environment.approvals = approvals;
        environment.toolbox = toolbox;
        // Asked when a turn needs it, not copied once: the workflow test changes the roles between
        // two submissions, and the second one is sent as a pupil's. An empty optional stands for
        // no signed-in context.
        environment.signedIn = [this] { return signedIn; };
        environment.accountSettings = [] { return AnyValue::Map{{"systeemPrompt", "Antwoord altijd kort."}}; };
        environment.language = [this] {
            // A test may change the language while a run is still at work, so both sides take the
            // mutex. The value is read at each request, which the title and quiz test relies on.
            std::lock_guard lock(mutex);
            return language;
        };
        // The command manager holds only the commands named "managed-..."; others are built-in actions.
        environment.decideCommand = [this](const DesktopAgent::DesktopCommand& command, bool, auto) {
            std::lock_guard lock(mutex);
            // Noted before the answer is given, so a test sees that the manager was asked first
            // even about an id it does not take. False for an id such as "write-1" sends the
            // decision on to decideApproval; true for "managed-1" ends it here.
            decided.push_back(command.id);
            return command.id.starts_with("managed-");
        };
        // The approval centre is captured by itself, not through the fixture. A tool that is
        // blocked in wait() and this callback have to use the same centre, or the decision would
        // not reach the waiting run.
        environment.decideApproval = [approvals = approvals](const std::string& id, bool approved, auto remember) {
            approvals->decide(id, {approved, remember});
        };
        // The server tells what each local model can do: "llava" models also see pictures.
        ollama.respond("api/show", [](const TestSupport::FakeOllamaRequest& request) {
            // The body is searched for the beginning of the name, so "llava:7b" and other tags
            // match, while "qwen3:8b" does not. Models that do not match get tools without vision,
            // and pictures of the turn are then left out of their requests.
            const bool sees = request.body.find(R"("name":"llava)") != std::string::npos;
            return TestSupport::FakeOllamaReply::json(sees ? R"({"capabilities":["completion","tools","vision"]})"
                                                           : R"({"capabilities":["completion","tools"]})");
        });
        environment.ensurePromptCacheChoice = [this](const std::string& provider, std::function<void()> proceed) {
            // The provider is noted on each question, whether or not the answer is held back.
            // Without holdConsent the prompt goes on within this same call; with it the
            // continuation is parked, and nothing of the prompt is written until a test calls it.
            consentAsked.push_back(provider);
            if (holdConsent) heldConsent.push_back(std::move(proceed));
            else proceed();
        };
        environment.fileUploadAllowed = [this] { return uploadsAllowed; };
        // The file tools of the runtime (no command manager here), then the test's own tools.
        toolbox->addBuilder(AgentToolbox::fileFamily());
        // Runs when a run collects its tools. The selection is the run's own view of plan mode,
        // goal, policy switches and pictures, and is the usual way for a test to see what the
        // policy let through. The tools are read at that moment, so they must be set before the
        // submission.
        toolbox->addBuilder([this](DesktopAgent::ToolContext&, const AgentToolbox::ToolSelection& selection) {
            std::lock_guard lock(mutex);
            selections.push_back(selection);
            return tools;
        });
        // Two sources of denied tools: this fixed list, given when the coordinator is made, and
        // the callback after it, which is asked later. A tool added to closedModeDenied between
        // two submissions is missing from the second run and still present in the first.
        environment.deniedTools = {"denied_tool"};
        environment.currentDeniedTools = [this] { return closedModeDenied; };
        environment.completeTools = [this](const ChatRunCoordinator::Job&, const AgentToolbox::ToolSelection&,
                                           const AnyValue::Map&, DesktopAgent::ToolList given) {
            // With complete set, the test decides on the whole tool set and may add a selector,
            // guidance or a list of unavailable servers. Without it the toolbox's tools go on
            // unchanged and the other fields of RunTools keep their defaults.
            if (complete) return complete(std::move(given));
            ChatRunCoordinator::RunTools kept;
            kept.tools = std::move(given);
            return kept;
        };
        environment.host = host;
        environment.offlineMode = [this] { return offline; };
        environment.offlineSession = [this] { return storedSession; };
        // The window's callbacks each append one line to the same list, for example "c1 goal
        // Getekend" or "c1 page" with an address. Tests compare the whole list, so the order of
        // events counts and an extra event is a failure.
        environment.goalChanged = [this](const std::string& chatId, const DesktopAgent::DesktopGoal& goal) {
            shown.push_back(chatId + " goal " + goal.text);
        };
        environment.openPage = [this](const std::string& chatId, const std::string& url) { shown.push_back(chatId + " page " + url); };
        environment.showFile = [this](const std::string& chatId, const std::string& path) { shown.push_back(chatId + " file " + path); };
        environment.storeOfflineSession = [this](bool allowed, const AnyValue::Map& policy) {
            // Replaces what was stored before. offlineSession hands the same value back, so an
            // online run's policy reply decides whether a later chat on this computer may run.
            storedSession = OfflineSession{allowed, policy};
        };
        environment.assistantContext = [this](const std::string& chatId) -> std::optional<ChatRunCoordinator::AssistantContext> {
            const auto found = assistants.find(chatId);
            // A chat that is not in the map has no assistant: its run takes the standing
            // instruction of the signed-in user and is not tied to a workflow through this
            // context.
            if (found == assistants.end()) return std::nullopt;
            return found->second;
        };
        environment.projectContext = [this](const std::string& chatId, const AnyValue::Map& chat,
                                            const DesktopCore::CancellationToken&) -> std::optional<ProjectChatContext> {
            std::lock_guard lock(mutex);
            // Noted before the checks below, so a chat without a project shows up here as well.
            // That is how a test can say the question was asked and still answered with nothing.
            projectAsked.push_back(chatId);
            const auto project = chat.find("projectId");
            // Three ways lead to no context: the chat has no projectId, the field is not a string,
            // or the project is unknown to the test. The run goes on in each case, without project
            // instructions.
            if (project == chat.end() || !project->second.stringValue()) return std::nullopt;
            const auto found = projectContexts.find(*project->second.stringValue());
            if (found == projectContexts.end()) return std::nullopt;
            return found->second;
        };
        environment.ollama = ollamaClient;
        environment.cloudFiles = [this] {
            {
                // A test may hold the stored files back, as a slow connection would.
                std::unique_lock lock(filesMutex);
                // Set before the wait, under the same lock, so that a test waiting for filesAsked
                // knows that the fetch has really arrived here. The wait gives the mutex up while
                // it blocks; otherwise the test could neither read the flag nor call
                // releaseFiles().
                filesAsked = true;
                filesReleased.wait(lock, [this] { return !filesHeld; });
            }
            return std::make_shared<CloudFileStore>(
                "u1", "t1",
                CloudFileStore::Services{local->storage(), databases, local->functions(), nullptr, folder.path(), [this] {
                                             // Each stored file gets the next number: the first
                                             // upload of a test gives the identifier ending in
                                             // 100000000001, the second the one ending in
                                             // 100000000002. Adding to 100000000000 keeps the last
                                             // group at twelve digits, and the counter starts
                                             // again with each fixture.
                                             return "00000000-0000-4000-8000-" + std::to_string(100000000000 + ++fileIds);
                                         }});
        };
        environment.availableModels = [this] { return cloudModels; };
        environment.retentionDays = 30;
        // Reads and writes of the chat's model meet in chatModels. A chat that is not in it has no
        // remembered model; the coordinator fills it through rememberChatModel, and tests read it
        // to see which model the chat goes on with.
        environment.chatModel = [this](const std::string& chatId) -> std::optional<std::string> {
            const auto found = chatModels.find(chatId);
            if (found == chatModels.end()) return std::nullopt;
            return found->second;
        };
        environment.rememberChatModel = [this](const std::string& chatId, const std::string& identifier) {
            chatModels.insert_or_assign(chatId, identifier);
        };
        environment.reasoningEffort = [this](const std::string& chatId) -> std::optional<std::string> {
            const auto found = efforts.find(chatId);
            if (found == efforts.end()) return std::nullopt;
            return found->second;
        };
        environment.providerToolSettings = [](const std::string& provider) {
            // For the provider "ollama" the user has hidden web search. This setting wins over the
            // switch of a submission: a composer that sends web_search as "enabled" still gives
            // the policy "hidden". Other providers have no settings here, so their submitted
            // switches pass as they are.
            return provider == "ollama" ? AnyValue::Map{{"web_search", "hidden"}} : AnyValue::Map{};
        };
        // Copied before the move on the next line, which empties the local object. Tests that need
        // a coordinator without a store, without cloud records or with another translator start
        // from this copy and change one field.
        made = environment;
        coordinator = std::make_unique<ChatRunCoordinator>(std::move(environment));
    }

    // The order matters. A task blocked in cloudFiles would keep the pool from finishing, so the
    // files are released first. The coordinator goes next, while what it points to still exists.
    // Last, the pool is drained, since its tasks may still use callbacks that captured the
    // fixture.
    void TearDown() override
    {
        releaseFiles();
        coordinator.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    // Reads over REST from the tenant's database. A record that is missing and a read that failed
    // both give an empty map, which suits polling with contains(); at() on that map throws, so
    // tests wait for the field before they use it.
    AnyValue::Map document(const std::string& path)
    {
        auto snapshot = rest->firestore("t1")->document(path).get();
        if (!snapshot || !snapshot->exists()) return {};
        return snapshot->data();
    }
    // Gives the empty string for a missing field as well as for one that is not a string. A
    // comparison with "" therefore does not tell an absent field from an empty one; where that
    // matters, tests use contains() or look at the value itself.
    std::string text(const AnyValue::Map& map, const std::string& key)
    {
        const auto found = map.find(key);
        return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : "";
    }

    // Answers model turns with `answer` and title requests with `title`.
    void scriptAnswers(std::vector<std::string> answer, std::string title)
    {
        // The handler owns its texts, since it runs on the server's thread after this call has
        // returned. The answer's pieces become one line each, so an answer of three pieces reaches
        // the run as three chunks and a closing line, and the joined text is what the message must
        // hold.
        ollama.respond("api/chat", [answer = std::move(answer), title = std::move(title)](const TestSupport::FakeOllamaRequest& request) {
            if (request.body.find(titlePrompt) != std::string::npos)
                return TestSupport::FakeOllamaReply::stream({streamLine(title, false), streamLine("", true)});
            std::vector<std::string> lines;
            for (const auto& piece : answer) lines.push_back(streamLine(piece, false));
            lines.push_back(streamLine("", true));
            return TestSupport::FakeOllamaReply::stream(std::move(lines));
        });
    }

    void releaseFiles()
    {
        {
            std::lock_guard lock(filesMutex);
            // Changed under the lock so that a waiter between its check and its sleep cannot miss
            // the change. Calling this when nothing is held or waiting is harmless, which TearDown
            // makes use of after each test.
            filesHeld = false;
        }
        filesReleased.notify_all();
    }

    // Declared first because members are initialised in order: ollamaClient below reads this
    // server's base URL in its own initialiser. Members are destroyed the other way round, so the
    // server outlives the backend and the clients that talk to it.
    TestSupport::FakeOllamaServer ollama;
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    // The flag source answers with an empty map, so the router finds no function group switched
    // over and sends calls the default way.
    std::shared_ptr<FunctionGroupRouter> router = std::make_shared<FunctionGroupRouter>(
        std::make_shared<FunctionGroupFlagCache>(
            []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return AnyValue::Map{}; },
            DesktopCore::SystemClock::shared()));
    FlamelinkStore::DatabaseProvider databases;
    std::shared_ptr<DesktopAgent::RuntimeStore> runtime;
    std::unique_ptr<ChatRunCoordinator> coordinator;
    std::shared_ptr<DesktopAgent::AgentHost> host = std::make_shared<NoBrowserHost>();
    // Guards what the callbacks share with the test while a run may be at work: decided,
    // selections, language, tools when they are read, and projectAsked. Plain fields such as
    // shown, or the maps by chat, are used without it.
    std::mutex mutex;
    // No entry and an ended run are different answers. A run that finishes stays in the tracker as
    // done or error; one that is stopped, or declined at its step limit, leaves it and gives an
    // empty optional.
    std::optional<Tracked> trackedState(const std::string& chatId) const
    {
        const auto found = tracker->entries().find(chatId);
        if (found == tracker->entries().end()) return std::nullopt;
        return found->second.state;
    }
    // Waits until the chat's tracked run is a later one than `previous` and has left the running
    // state; gives that run's message.
    std::string trackedEnd(const std::string& chatId, const std::string& previous = {})
    {
        std::string messageId;
        const bool ended = eventuallyWithEvents([&] {
            const auto found = tracker->entries().find(chatId);
            // The entry of the chat's last run is still there when the next one is submitted.
            // Without the comparison with previous, this wait would end at once on that old entry.
            // A state other than running ends it, including one that waits for the user.
            if (found == tracker->entries().end() || found->second.chatberichtId == previous ||
                found->second.state == Tracked::running)
                return false;
            messageId = found->second.chatberichtId;
            return true;
        }, "the run is tracked to its end");
        // A wait that runs out is noted as a failure but does not stop the test. The caller then
        // gets an empty identifier, and its checks on the message fail after it.
        EXPECT_TRUE(ended);
        return messageId;
    }
    // Bodies of one chat's notifications, oldest first. Desktop notices of a chat are throttled by
    // the clock, so a test that expects two in a row has to advance the manual clock between them.
    std::vector<std::string> notified(const std::string& chatId) const
    {
        std::vector<std::string> bodies;
        for (const auto& notification : platform->posted)
            if (notification.chatId == chatId) bodies.push_back(notification.body);
        return bodies;
    }
    // Holds the defaults file and the folders that runs work in. It is declared before defaults,
    // whose initialiser already needs the path.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<RunTracker> tracker = std::make_shared<RunTracker>(clock);
    std::shared_ptr<DesktopCore::UserDefaults> defaults =
        std::make_shared<DesktopCore::UserDefaults>(folder.path() / "defaults.json");
    L10n l10n{std::make_shared<TranslationLanguage>(
        defaults, std::make_shared<DutchPlatform>(),
        std::make_shared<TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    std::shared_ptr<RecordingPlatform> platform = std::make_shared<RecordingPlatform>();
    // Shares the clock, the defaults and the language with the rest of the fixture. Expected
    // notification texts are therefore taken from the same l10n, and advancing the manual clock is
    // enough to pass the throttle.
    DesktopActivity activity{platform, defaults, l10n, clock, "Quillby"};
    std::shared_ptr<AgentToolbox::Toolbox> toolbox = std::make_shared<AgentToolbox::Toolbox>();
    // Empty means that no account context is known. Tests that care about roles, claims or the
    // tenant's instructions fill it before submitting.
    std::optional<SignedInContext> signedIn;
    std::vector<std::string> decided;
    std::shared_ptr<DesktopAgent::ApprovalCenter> approvals = std::make_shared<DesktopAgent::ApprovalCenter>();
    std::shared_ptr<DesktopAgent::OllamaClient> ollamaClient = std::make_shared<DesktopAgent::OllamaClient>(ollama.baseURL());
    // Offered in addition to the file tools of the toolbox. Set it before the submission: the
    // builder copies the list when a run collects its tools, and later changes reach the next run.
    DesktopAgent::ToolList tools;
    std::vector<std::string> consentAsked;
    // The closed mode's denied tools as the workspace knows them when a run starts.
    std::vector<std::string> closedModeDenied;
    // While set, the prompt-cache question stays open until the test answers it.
    bool holdConsent = false;
    // Continuations of prompts whose question is still open. Tests take the list out with
    // std::exchange before calling its first entry, so the fixture's list is already empty if that
    // call parks another question.
    std::vector<std::function<void()>> heldConsent;
    bool uploadsAllowed = true;
    bool offline = false;
    // The interface language the user has chosen, as the coordinator asks for it.
    std::string language = "nl";
    // The environment the coordinator was made with, for a test's own coordinator.
    ChatRunCoordinator::Environment made;
    // What the last policy reply allowed for work without the cloud. It starts empty, and an
    // offline chat started then is stored but its run is refused.
    std::optional<OfflineSession> storedSession;
    // What the run asked the window to show.
    std::vector<std::string> shown;
    std::vector<AgentToolbox::ToolSelection> selections;
    // What a run's tools gain beyond the toolbox's; none keeps them.
    std::function<ChatRunCoordinator::RunTools(DesktopAgent::ToolList)> complete;
    std::map<std::string, ChatRunCoordinator::AssistantContext> assistants;
    // The cloud projects' contexts by project id, and the chats whose runs asked.
    std::map<std::string, ProjectChatContext> projectContexts;
    std::vector<std::string> projectAsked;
    // Atomic because the file store that counts with it can be used from pool threads.
    std::atomic<int> fileIds{0};
    // The tenant's cloud models. It is empty by default, so a quiz answered in a chat with a local
    // model has no cloud model to take over and is refused until a test fills this.
    std::vector<ChatRunCoordinator::Model> cloudModels;
    // Its last field is false, which makes this a cloud model although its provider is "ollama":
    // its turns go through generateAIResponse at the backend and from there to the fake server.
    // Models with true there talk to that server directly.
    const ChatRunCoordinator::Model cloudModel{"llama3.2", "Llama", "ollama", false};
    std::shared_ptr<RecordingFunctions> calls;
    std::map<std::string, std::string> chatModels;
    std::map<std::string, std::string> efforts;
    // While `filesHeld`, reaching the stored files waits for releaseFiles().
    std::mutex filesMutex;
    std::condition_variable filesReleased;
    // Written and read under filesMutex, together with filesAsked. Set it to true and filesAsked
    // to false before starting a fetch; a leftover true in filesAsked would end the next wait
    // before the fetch began.
    bool filesHeld = false;
    bool filesAsked = false;
};

// Follows a new chat from its first prompt to its stored title, checking what is written at which
// moment: the message while it streams, the answer before the run ends for its watchers, and the
// title and search text after that.
TEST_F(ChatRunRoad, ANewChatEndsWithTheStreamedAnswerTheModelTitleAndTheSearchText)
{
    scriptAnswers({"Eerst ", "de doelen, ", "dan de stappen."}, "'Plan: *week* #2'");
    std::optional<std::string> chatId;
    bool answered = false;
    coordinator->startNewChat({"Maak een plan", {}, {}}, cloudModel, std::nullopt, [&](std::optional<std::string> id) {
        chatId = std::move(id);
        answered = true;
    });
    ASSERT_TRUE(eventuallyWithEvents([&] { return answered; }, "the chat is stored")) ;
    ASSERT_TRUE(chatId) << coordinator->lastError().value_or("");
    std::string messageId;
    // The live state disappears when the run ends, so the message's identifier has to be read now.
    // An empty identifier stops the test, since the paths built from it would point at nothing.
    if (const auto* live = coordinator->liveRun(*chatId)) messageId = live->chatberichtId;
    ASSERT_FALSE(messageId.empty());
    EXPECT_EQ(text(document("chatberichten/" + messageId), "status"), "streaming");

    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun(*chatId) == nullptr; }, "the run ends"));
    EXPECT_EQ(text(document("chatberichten/" + messageId), "status"), "afgerond")
        << "the run ends for its watchers only once its answer is stored";
    EXPECT_EQ(trackedState(*chatId), Tracked::done);
    // The title request starts after the answer is stored, so the end of the run is not enough to
    // wait for. The search text is written with the title and was not there before, which makes
    // its presence a clear sign that both are in.
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/" + *chatId).contains("zoekTekst"); }, "the title is stored"))
        << coordinator->lastError().value_or("") << " / " << text(document("chatberichten/" + messageId), "status");
    const auto message = document("chatberichten/" + messageId);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Eerst de doelen, dan de stappen.");
    EXPECT_TRUE(message.at("stopReason").isNull());
    ASSERT_TRUE(message.contains("chat"));
    // The chat field must not be a plain string. Tests that write messages themselves store a
    // document reference there, and the queries for a chat's messages look for that kind of value.
    EXPECT_NE(message.at("chat").kind(), AnyValue::Kind::String);
    ASSERT_TRUE(message.at("_fl_meta_").mapValue());
    EXPECT_EQ(message.at("_fl_meta_").mapValue()->size(), 10u);

    const auto chat = document("chats/" + *chatId);
    // The model's title arrives as 'Plan: *week* #2', quotes included. What is stored has lost the
    // quotes, the asterisks and the hash sign; the colon and the number stay.
    EXPECT_EQ(text(chat, "titel"), "Plan: week 2");
    EXPECT_EQ(chat.at("heeftTitel").boolValue(), true);
    // Title, prompt and answer are joined as lower-case words, each word once at its first place.
    // "Plan: week 2" gives plan and week, "Maak een plan" adds maak and een, and the answer adds
    // eerst, de, doelen, dan and stappen. The lone digit and the repeated "plan" and "de" are left
    // out.
    EXPECT_EQ(text(chat, "zoekTekst"), "plan week maak een eerst de doelen dan stappen");
    EXPECT_EQ(trackedState(*chatId), Tracked::done);
    EXPECT_EQ(tracker->activeCount(), 0);
    EXPECT_EQ(activity.lastActive(), 0) << "the keep-awake hold hears the run has ended";
    EXPECT_EQ(notified(*chatId), std::vector<std::string>{l10n.text(DesktopActivity::bodyKey(DesktopActivity::Kind::completed))});
    EXPECT_EQ(coordinator->liveRunCount(), 0u);
}

// A steered run whose last model turn says nothing ends with an empty result: its message keeps the
// streamed answer, while the title and search text hear the run's own (empty) answer.
TEST_F(ChatRunRoad, TheSearchTextHearsTheRunsOwnAnswerNotTheStreamedFallback)
{
    // The chat is made beforehand with a title but without heeftTitel, so the turn that follows
    // still asks for a title and writes the search text that this test reads.
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    std::mutex gate;
    std::condition_variable opened;
    bool steered = false, asked = false;
    // Three kinds of request come here and their order of checks matters: the title request first,
    // then the turn that already contains the steering text, and last the turn as first asked. The
    // captured flags live in the test, which is still waiting when the handler runs.
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Gletsjers", false), streamLine("", true)});
        // The turn after the steering answers with one closing line and no text. This is what
        // makes the run's own result empty although an answer was streamed before it.
        if (request.body.find("Kort graag") != std::string::npos) return TestSupport::FakeOllamaReply::stream({streamLine("", true)});
        {
            std::unique_lock lock(gate);
            asked = true;
            opened.notify_all();
            // The first answer is held until the steering is in, so that the run finds it when
            // this model call ends. Without the gate the run could finish before steer() is
            // called. The thirty seconds keep the server's thread from waiting for ever when the
            // test has already failed.
            opened.wait_for(lock, std::chrono::seconds(30), [&] { return steered; });
        }
        return TestSupport::FakeOllamaReply::stream({streamLine("Gletsjers smelten ", false), streamLine("langzaam.", false),
                                                     streamLine("", true)});
    });
    ASSERT_TRUE(coordinator->submit({"Vertel over ijs", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        std::lock_guard lock(gate);
        return asked;
    }, "the model is asked"));
    // Sent while the first model call is still open. The run takes it up after that call and asks
    // the model once more, with the steering text in the request.
    EXPECT_TRUE(coordinator->steer("c1", "Kort graag"));
    {
        std::lock_guard lock(gate);
        steered = true;
    }
    opened.notify_all();
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/c1").contains("zoekTekst"); }, "the title is stored"))
        << coordinator->lastError().value_or("");
    const auto searchText = text(document("chats/c1"), "zoekTekst");
    // The prompt's words must be there and the streamed answer's must not. Checking both shows
    // that the search text was written and was not simply empty.
    EXPECT_NE(searchText.find("vertel over ijs"), std::string::npos) << searchText;
    EXPECT_EQ(searchText.find("smelten langzaam"), std::string::npos)
        << "the run's own answer is empty: " << searchText;
    const auto messages = rest->firestore("t1")->collection("chatberichten").get();
    ASSERT_TRUE(messages);
    ASSERT_EQ(messages->documents.size(), 1u);
    EXPECT_EQ(text(messages->documents.front().data(), "response"), "Gletsjers smelten langzaam.")
        << "the message keeps the streamed text";
}

// The title request of a finished turn belongs to the same interaction as the turn's model call:
// the organisation's interaction id when its policy gives one.
TEST_F(ChatRunRoad, TheTitleRequestCarriesTheTurnsInteraction)
{
    // Replaces the whole policy, so the step limit is repeated beside the interaction id that the
    // turn and its title have to carry.
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 40}, {"policyInteractionId", "pi-7"}})}}));
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    scriptAnswers({"Klaar."}, "Een titel");
    ASSERT_TRUE(coordinator->submit({"Maak een plan", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/c1").contains("zoekTekst"); }, "the title is stored"))
        << coordinator->lastError().value_or("");
    std::vector<std::pair<std::string, std::string>> turns;
    for (const auto& payload : calls->payloads("generateAIResponse")) {
        const auto body = DesktopCore::JSONValue::fromAny(payload);
        const auto* mode = body["mode"];
        const auto* turn = body["turn"];
        // Requests without a mode, a turn or an interaction are skipped here, so that the list
        // holds just the ones that name an interaction. The checks below make sure that this did
        // not drop the two kinds that matter.
        const auto* interaction = turn ? (*turn)["interactionId"] : nullptr;
        if (mode && mode->stringValue() && interaction && interaction->stringValue())
            turns.emplace_back(*mode->stringValue(), *interaction->stringValue());
    }
    // Both kinds must have been seen before the values are compared. Over an empty list the loop
    // below would pass without having looked at anything.
    ASSERT_TRUE(std::ranges::any_of(turns, [](const auto& turn) { return turn.first == "model"; }));
    ASSERT_TRUE(std::ranges::any_of(turns, [](const auto& turn) { return turn.first == "chat-title"; }));
    for (const auto& [mode, interaction] : turns) EXPECT_EQ(interaction, "pi-7") << mode;
}

// The interface language is asked at each request: one chosen after the coordinator was made reaches
// the next title request and quiz answers; one the backend does not know goes as "nl".
TEST_F(ChatRunRoad, TheTitleAndQuizRequestsCarryTheLanguageChosenSince)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chatberichten", "quiz1", {{"prompt", "Overhoor me"}, {"status", "afgerond"}}));
    ChatMessage quiz;
    quiz.id = "quiz1";
    // The quiz needs a question whose name matches the key in the answers, "q1"; the evaluation
    // request is built from the two together.
    quiz.editQuizJSON() = R"({"pages":[{"elements":[{"name":"q1","type":"text","title":"Hoofdstad?"}]}]})";
    const QuizAnswers answers{{"q1", QuizAnswer::text("Parijs")}};
    scriptAnswers({"Klaar."}, "Een titel");
    // The "language" of the last request that `is` picks out.
    const auto lastLanguage = [&](const std::function<bool(const DesktopCore::JSONValue&)>& is) {
        // The newest match wins, because each round adds requests to the same list. With no match
        // it gives the empty string, which differs from each expected language and so fails the
        // check.
        std::string found;
        for (const auto& payload : calls->payloads("generateAIResponse")) {
            const auto body = DesktopCore::JSONValue::fromAny(payload);
            const auto* language = body["language"];
            if (is(body) && language && language->stringValue()) found = *language->stringValue();
        }
        return found;
    };
    const auto isTitle = [](const DesktopCore::JSONValue& body) {
        const auto* mode = body["mode"];
        return mode && mode->stringValue() && *mode->stringValue() == "chat-title";
    };
    // An evaluation is recognised by the answers it carries, since its mode is not that of a title
    // request.
    const auto isQuiz = [](const DesktopCore::JSONValue& body) { return body["quizResultaat"] != nullptr; };
    // Chosen language, language sent and the chat used. German and French pass as they are, while
    // "tr" is sent as "nl". A chat of its own for each round makes its first turn ask for a title
    // again.
    const struct {
        std::string chosen, sent, chat;
    } cases[] = {{"de", "de", "c1"}, {"fr", "fr", "c2"}, {"tr", "nl", "c3"}};
    for (const auto& each : cases) {
        {
            std::lock_guard lock(mutex);
            language = each.chosen;
        }
        ASSERT_TRUE(store.createDocument("chats", each.chat, {{"titel", "x"}}));
        // Title requests of earlier rounds stay in the list. Looking from this index on makes the
        // wait end with this round's own request.
        const auto before = calls->payloads("generateAIResponse").size();
        ASSERT_TRUE(coordinator->submit({"Maak een plan", {}, {}}, each.chat, cloudModel, std::nullopt)) << each.chosen;
        ASSERT_TRUE(eventuallyWithEvents(
            [&] {
                const auto all = calls->payloads("generateAIResponse");
                // Both conditions are needed: the title request can be out while the chat is still
                // busy, and a busy chat would refuse the quiz answers sent next.
                return !coordinator->isBusy(each.chat) &&
                       std::any_of(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(),
                                   [&](const auto& payload) { return isTitle(DesktopCore::JSONValue::fromAny(payload)); });
            },
            "the turn is titled"))
            << coordinator->lastError().value_or("");
        EXPECT_EQ(lastLanguage(isTitle), each.sent) << each.chosen;
        coordinator->submitQuizAnswers(quiz, answers, each.chat, cloudModel);
        ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(each.chat); }, "the evaluation ends"));
        EXPECT_EQ(lastLanguage(isQuiz), each.sent) << each.chosen;
    }
}

// A cloud model carries out its provider's own tools inside the model call: the switched-on ones
// are declared with the turn; a local model never gets them.
TEST_F(ChatRunRoad, AnOpenAIModelIsOfferedItsProvidersOwnWebSearch)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}, {"heeftTitel", true}}));
    scriptAnswers({"Gezocht."}, "Titel");
    // The provider's name has capitals here, while its tool setting is called openai_web_search.
    // The pair has to be matched regardless of case for the tool to be declared.
    const ChatRunCoordinator::Model openAI{"gpt-5", "GPT-5", "OpenAI", false};
    ComposerSubmission submission{"Zoek het weer op", {}, {}};
    submission.toolSettings = {{"openai_web_search", "enabled"}};
    ASSERT_TRUE(coordinator->submit(submission, "c1", openAI, std::nullopt));
    const auto turn = trackedEnd("c1");
    ASSERT_EQ(text(document("chatberichten/" + turn), "status"), "afgerond") << coordinator->lastError().value_or("");
    std::vector<std::string> declared;
    for (const auto& payload : calls->payloads("generateAIResponse")) {
        const auto request = DesktopCore::JSONValue::fromAny(payload);
        const auto* tools = request["tools"];
        const auto* native = tools ? (*tools)["native"] : nullptr;
        // Requests without a list of native tools are passed over, which covers a title request.
        // Whatever declares such a tool ends up in one list, so the exact comparison below also
        // shows that it was declared once.
        if (!native || !native->arrayValue()) continue;
        for (const auto& tool : *native->arrayValue())
            if (const auto* type = tool["type"]; type && type->stringValue()) declared.push_back(*type->stringValue());
    }
    EXPECT_EQ(declared, std::vector<std::string>{"web_search"}) << "declared once, with the turn's one model call";
}

// Everything the composer gathered reaches the run: annotations and pictures the model, the tool
// switches the organisation's policy, plan mode, the goal and the reasoning effort the run, and the
// chat record is written only when the chat's model changes.
TEST_F(ChatRunRoad, WhatTheComposerSendsReachesTheMessageThePolicyAndTheModel)
{
    FlamelinkStore store("u1", "t1", databases);
    // The stored model "oud" is a marker. It differs from the model of the first turn, so any
    // rewrite of the chat record would change it and be noticed; what the coordinator compares
    // with is chatModels, set a few lines below.
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}, {"heeftTitel", true}, {"modelIdentifier", "oud"}}));
    scriptAnswers({"Gelezen."}, "Titel");
    // The goal is saved for the same account, tenant and chat that the coordinator uses. In
    // another scope the run would not find it, and goalActive and the prompt would stay without
    // it.
    ASSERT_TRUE(DesktopAgent::ChatGoals::saveGoal(*runtime, {{"u1", "t1", "production"}, "c1"}, "Alle verslagen gelezen", {},
                                                  std::nullopt));
    const auto stored = DesktopAgent::ChatGoals::loadGoal(*runtime, {{"u1", "t1", "production"}, "c1"});
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->status, DesktopAgent::DesktopGoal::Status::active);
    coordinator->setPlanMode("c1", true);
    EXPECT_TRUE(coordinator->planMode("c1"));
    efforts["c1"] = "high";
    // Equal to the model of the first submission, so the coordinator sees no change of model and
    // leaves the chat record alone. The second submission uses another one and makes the record
    // follow.
    chatModels["c1"] = cloudModel.identifier;
    const auto turnPayloads = [&](const std::string& messageId) {
        std::vector<std::string> found;
        for (const auto& payload : calls->payloads("generateAIResponse")) {
            auto text = DesktopCore::JSONValue::fromAny(payload).jsonString();
            // Picks the model calls of one turn: the message's identifier must appear in the
            // payload, and the title prompt must not. Title requests can name the same message,
            // and they carry neither pictures nor annotations.
            if (text.find(messageId) != std::string::npos && text.find(std::string(titlePrompt)) == std::string::npos)
                found.push_back(std::move(text));
        }
        return found;
    };

    ComposerSubmission submission{"Vergelijk de verslagen", {}, {}};
    submission.textAnnotations = {ChatTextAnnotation{"m0", "response", "", {}, "de kern", 0, "", "", "Klopt dit?"}};
    // One picture and one still of a video, in separate fields. Both must reach the model, but the
    // selection counts a single turn image: the still is not one of the pictures that tools may
    // work with.
    submission.images = {{"kat.png", "data:image/png;base64,S0FU"}};
    submission.videoStills = {{"les.mp4 0:01", "data:image/jpeg;base64,U1RJTA=="}};
    // Three switches with three outcomes: web_search is overruled by the user's "hidden",
    // generate_images stays "disabled", and count is dropped because its value is a number.
    submission.toolSettings = {{"web_search", "enabled"}, {"generate_images", "disabled"}, {"count", 3}};
    ASSERT_TRUE(coordinator->submit(submission, "c1", cloudModel, std::nullopt, {"Eerst lezen"}));
    const auto first = trackedEnd("c1");
    ASSERT_EQ(text(document("chatberichten/" + first), "status"), "afgerond") << coordinator->lastError().value_or("");

    const auto message = document("chatberichten/" + first);
    ASSERT_TRUE(message.contains("textAnnotations"));
    ASSERT_TRUE(message.at("textAnnotations").arrayValue());
    ASSERT_EQ(message.at("textAnnotations").arrayValue()->size(), 1u);
    EXPECT_EQ(*(*message.at("textAnnotations").arrayValue())[0]["comment"]->stringValue(), "Klopt dit?");
    // The annotation's comment reaches the model but must not leak into the stored prompt, or the
    // chat would show text that the user did not type there.
    EXPECT_EQ(text(message, "prompt"), "Vergelijk de verslagen") << "the message keeps the prompt as typed";

    // The user's hidden tool stays hidden; values that are not text are left out.
    const auto policies = calls->payloads("prepareLocalGenerationPolicy");
    ASSERT_FALSE(policies.empty());
    EXPECT_EQ(DesktopCore::JSONValue::fromAny(*policies.back()["toolSettings"]).jsonString(),
              R"({"generate_images":"disabled","web_search":"hidden"})");
    ASSERT_FALSE(selections.empty());
    EXPECT_TRUE(selections.back().planMode);
    EXPECT_TRUE(selections.back().goalActive);
    EXPECT_EQ(selections.back().toolSettings.jsonString(), R"({"generate_images":"disabled","web_search":"hidden"})")
        << "the policy's switches decide the run's tools";
    EXPECT_EQ(selections.back().turnImages.size(), 1u);

    const auto firstTurn = turnPayloads(first);
    ASSERT_FALSE(firstTurn.empty());
    EXPECT_NE(firstTurn.front().find(R"("reasoningEffort":"high")"), std::string::npos) << firstTurn.front();
    EXPECT_NE(firstTurn.front().find("S0FU"), std::string::npos) << "the picture reaches the model";
    EXPECT_NE(firstTurn.front().find("U1RJTA=="), std::string::npos) << "the video's still reaches the model";
    EXPECT_NE(firstTurn.front().find("Klopt dit?"), std::string::npos) << "the annotation reaches the model";
    EXPECT_NE(firstTurn.front().find("Alle verslagen gelezen"), std::string::npos) << "the active goal is in the prompt";
    EXPECT_EQ(text(document("chats/c1"), "modelIdentifier"), "oud") << "an unchanged model is not written again";
    // The managed retention bounds how long the chat's thread is kept.
    const auto thread = runtime->db().queryFirst("SELECT expires_at FROM threads WHERE thread_id = ?",
                                                 {DesktopAgent::AccountScope{"u1", "t1", "production"}.threadID("c1")});
    ASSERT_TRUE(thread && *thread);
    const auto expires = (*thread)->int64("expires_at");
    ASSERT_TRUE(expires);
    // The real clock, not the fixture's manual one, since the expiry is compared with it. Thirty
    // days are 2,592,000,000 milliseconds, and an hour either way is accepted for the time the
    // test itself takes.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(*expires - now), 30.0 * 24 * 3600 * 1000, 3600.0 * 1000) << "thirty days from now";

    // Out of plan mode, on another model, without an effort: the seed to-dos start the list and the
    // chat record learns the model.
    coordinator->setPlanMode("c1", false);
    EXPECT_FALSE(coordinator->planMode("c1"));
    efforts.clear();
    // Differs from the remembered "llama3.2" by its tag alone. That is enough to count as a
    // change: the chat record and chatModels both take over "llama3.2:1b".
    const ChatRunCoordinator::Model other{"llama3.2:1b", "Llama klein", "ollama", false};
    ASSERT_TRUE(coordinator->submit({"En nu samenvatten", {}, {}}, "c1", other, std::nullopt, {"Eerst lezen"}));
    // The first turn's message is passed as the previous one, so the wait does not end on that
    // turn's finished entry.
    const auto second = trackedEnd("c1", first);
    ASSERT_EQ(text(document("chatberichten/" + second), "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_FALSE(selections.back().planMode);
    EXPECT_EQ(text(document("chats/c1"), "modelIdentifier"), "llama3.2:1b");
    EXPECT_EQ(chatModels["c1"], "llama3.2:1b");
    const auto todos = DesktopCore::JSONValue::fromAny(document("chatberichten/" + second).at("agentTodos")).jsonString();
    // The same seed to-do was given with the first turn, in plan mode. It is looked for on this
    // second message, whose run is out of plan mode and starts its list with it.
    EXPECT_NE(todos.find("Eerst lezen"), std::string::npos) << todos;
    const auto secondTurn = turnPayloads(second);
    ASSERT_FALSE(secondTurn.empty());
    // Without a chosen effort the field must be absent altogether, not sent empty. The first
    // turn's request held "high", so its absence here also shows that the earlier effort was not
    // kept.
    EXPECT_EQ(secondTurn.front().find("reasoningEffort"), std::string::npos);
}

// A chat bound to a workflow sends the workflow the typed answer to a waiting step and the annotations.
TEST_F(ChatRunRoad, AWorkflowAnswerAndAnnotationsReachTheWorkflowRequest)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(local->firestore()->collection("workflows").document("wf1").set(startToEnd()));
    // Version 3 has to come back unchanged in three places: the coordinator's own map, the request
    // to the workflow and the stored message.
    coordinator->bindWorkflow("c1", "wf1", 3);
    ASSERT_TRUE(coordinator->workflowChats().contains("c1"));
    EXPECT_EQ(coordinator->workflowChats().at("c1").id, "wf1");
    EXPECT_EQ(coordinator->workflowChats().at("c1").version, 3);
    signedIn = SignedInContext{};
    signedIn->realRoles = {"medewerker"};
    signedIn->session.profile = Record{{"id", AnyValue("mw-7")}};
    ComposerSubmission submission{"ja", {}, {}};
    // The answer to a waiting step travels beside the typed text. It is sent as "resume" in the
    // request and kept as "workflowResume" on the message, with its keys in sorted order in both.
    submission.workflowResume = AnyValue::Map{{"text", "ja"}, {"choice", "stop"}};
    submission.textAnnotations = {ChatTextAnnotation{"m0", "response", "", {}, "stap 2", 0, "", "", "Deze"}};
    ASSERT_TRUE(coordinator->submit(submission, "c1", cloudModel, std::nullopt));
    // The payload is recorded before the backend starts on it, so its presence alone says nothing
    // about the end. The second condition waits until the chat is free.
    ASSERT_TRUE(eventuallyWithEvents([&] { return !calls->payloads("executeWorkflow").empty() && coordinator->liveRun("c1") == nullptr; },
                           "the workflow runs"));
    EXPECT_FALSE(coordinator->lastError()) << *coordinator->lastError();
    const auto request = DesktopCore::JSONValue::fromAny(calls->payloads("executeWorkflow").front());
    EXPECT_EQ(request["resume"]->jsonString(), R"({"choice":"stop","text":"ja"})");
    EXPECT_EQ(request["workflowVersion"]->jsonString(), "3");
    ASSERT_TRUE(request["textAnnotations"]);
    EXPECT_NE(request["textAnnotations"]->jsonString().find("Deze"), std::string::npos);
    EXPECT_EQ(request["schoolId"], nullptr) << "a user without a school sends none";
    // The profile above does hold the identifier "mw-7", so this is a decision and no missing
    // value. The same profile is named further on, where the workflow comes from a library item.
    EXPECT_EQ(request["medewerkerId"], nullptr) << "a chat bound to a workflow names no staff member";
    EXPECT_EQ(request["persistNativeChat"]->jsonString(), "true");
    EXPECT_EQ(request["locale"]->jsonString(), R"("t1")");
    const auto live = calls->payloads("executeWorkflow").front();
    const auto messageId = *live["chatberichtId"]->stringValue();
    const auto message = document("chatberichten/" + messageId);
    ASSERT_TRUE(message.contains("workflowResume"));
    EXPECT_EQ(DesktopCore::JSONValue::fromAny(message.at("workflowResume")).jsonString(), R"({"choice":"stop","text":"ja"})");
    EXPECT_EQ(text(message, "workflowId"), "wf1");
    EXPECT_EQ(DesktopCore::JSONValue::fromAny(message.at("workflowVersion")).jsonString(), "3");

    // A chat opened from a workflow library item runs that workflow, with the item's files.
    ASSERT_TRUE(store.createDocument("chats", "c2", {{"titel", "y"}}));
    ASSERT_TRUE(local->firestore()->collection("workflows").document("wf2").set(startToEnd()));
    // A library item is given through the assistant context. Its apply function adds the item's
    // files to a turn, and workflowId makes the turn run a workflow without bindWorkflow having
    // been called for the chat.
    assistants["c2"] = {.assistentId = "",
                        .apply =
                            [](ComposerSubmission turn) {
                                AssistantChatContext item;
                                item.fileNames = {"lesplan.pdf"};
                                return item.apply(std::move(turn));
                            },
                        .workflowId = "wf2",
                        .workflowVersion = 5};
    ASSERT_TRUE(coordinator->submit({.text = "Begin", .fileNames = {"eigen.pdf"}}, "c2", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return calls->payloads("executeWorkflow").size() == 2 && coordinator->liveRun("c2") == nullptr; },
                           "the library item's workflow runs"));
    const auto item = DesktopCore::JSONValue::fromAny(calls->payloads("executeWorkflow").back());
    EXPECT_EQ(item["workflowId"]->jsonString(), R"("wf2")");
    EXPECT_EQ(item["workflowVersion"]->jsonString(), "5");
    // The item brings lesplan.pdf and the turn eigen.pdf. The order is fixed by apply, which puts
    // the item's own files before those of the submission.
    EXPECT_EQ(item["bestandsNamen"]->jsonString(), R"(["lesplan.pdf","eigen.pdf"])") << "the item's files lead, the turn's own follow";
    EXPECT_EQ(item["resume"], nullptr);
    ASSERT_TRUE(item["medewerkerId"]) << "a library item's workflow names the staff member";
    EXPECT_EQ(item["medewerkerId"]->jsonString(), R"("mw-7")");
    // A pupil is never named as staff, whatever the profile holds.
    signedIn->realRoles = {"leerling"};
    ASSERT_TRUE(coordinator->submit({"Verder", {}, {}}, "c2", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return calls->payloads("executeWorkflow").size() == 3 && coordinator->liveRun("c2") == nullptr; },
                           "the pupil's turn runs"));
    // The context still has staff fields in its profile; the role alone changed. The third request
    // therefore shows that the role decides before the profile is looked at.
    EXPECT_EQ(DesktopCore::JSONValue::fromAny(calls->payloads("executeWorkflow").back())["medewerkerId"], nullptr);
    EXPECT_TRUE(ollama.requests("api/chat").empty()) << "no agent run for workflow chats";
    // A document that no longer names a workflow unbinds its chat.
    coordinator->bindWorkflow("c1", "", std::nullopt);
    // An empty workflow identifier removes the binding. The chat's next prompt is then an ordinary
    // agent run.
    EXPECT_FALSE(coordinator->workflowChats().contains("c1"));
}

// A cloud provider's prompt-cache choice comes first: until it is made nothing is written and the
// chat counts as busy; a stop meanwhile ends nothing, the prompt goes on once the choice is made.
TEST_F(ChatRunRoad, APromptWaitsForThePromptCacheChoiceOfItsCloudProvider)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}, {"heeftTitel", true}}));
    scriptAnswers({"Goed."}, "Titel");
    const ChatRunCoordinator::Model openai{"gpt-4o", "GPT-4o", "openai", false};
    // Counts the messages of the tenant, whichever chat they are in. The test uses it to show that
    // nothing was written while the question is open.
    const auto messages = [&] { return rest->firestore("t1")->collection("chatberichten").get().value().documents.size(); };
    holdConsent = true;

    ASSERT_TRUE(coordinator->submit({"Eerste", {}, {}}, "c1", openai, std::nullopt));
    // The question is asked within submit itself, before it returns. The refused second prompt
    // below does not ask again, which the final list of three questions confirms.
    EXPECT_EQ(consentAsked, std::vector<std::string>{"openai"});
    EXPECT_TRUE(coordinator->isBusy("c1"));
    EXPECT_FALSE(coordinator->submit({"Nog een", {}, {}}, "c1", openai, std::nullopt)) << "the chat is busy meanwhile";
    // A waiting question is neither a live run nor a preparation, so this stop has nothing to end.
    // The prompt stays waiting and goes on when the choice is made.
    coordinator->stop("c1");
    EXPECT_TRUE(coordinator->isBusy("c1")) << "only a regeneration or recovery being prepared is cancelled by a stop";
    EXPECT_EQ(messages(), 0u);
    ASSERT_EQ(heldConsent.size(), 1u);
    // The list is emptied first and its entry called afterwards. The call lets the prompt go on,
    // which may reach the question callback again and must not change a list that is being read.
    std::exchange(heldConsent, {}).front()();
    const auto first = trackedEnd("c1");
    EXPECT_EQ(messages(), 1u) << "the prompt is written once the choice is made";
    EXPECT_EQ(text(document("chatberichten/" + first), "status"), "afgerond");

    // The choice is asked again for the second prompt of the same provider; the answer to the
    // first is not remembered by the coordinator. Whether the user still has to choose is for the
    // callback to decide.
    ASSERT_TRUE(coordinator->submit({"Tweede", {}, {}}, "c1", openai, std::nullopt));
    EXPECT_EQ(messages(), 1u);
    ASSERT_EQ(heldConsent.size(), 1u);
    std::exchange(heldConsent, {}).front()();
    const auto answered = trackedEnd("c1", first);
    EXPECT_EQ(text(document("chatberichten/" + answered), "status"), "afgerond") << coordinator->lastError().value_or("");

    // A new chat is stored only after the choice; local models and chats ask nothing.
    std::optional<std::string> started;
    coordinator->startNewChat({"Nieuw", {}, {}}, openai, std::nullopt, [&](std::optional<std::string> id) { started = id; });
    // One round of events would deliver a result that was already queued. That started is still
    // empty after it shows that the new chat is not stored before the choice.
    QCoreApplication::processEvents();
    EXPECT_FALSE(started);
    ASSERT_EQ(heldConsent.size(), 1u);
    std::exchange(heldConsent, {}).front()();
    ASSERT_TRUE(eventuallyWithEvents([&] { return started.has_value(); }, "the new chat is stored"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(*started); }, "its run ends"));
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Lokaal", {}, {}}, "c1", local, std::nullopt));
    trackedEnd("c1", answered);
    // Three questions for three prompts with the cloud provider. The refused prompt and the local
    // model added none.
    EXPECT_EQ(consentAsked, (std::vector<std::string>{"openai", "openai", "openai"}));
    EXPECT_TRUE(heldConsent.empty());
}

// A policy that does not allow the run ends it before a model is asked. The backend's own message
// becomes the last error, word for word, and no live state is left behind.
TEST_F(ChatRunRoad, ARefusedPolicyEndsTheRunWithTheBackendsMessage)
{
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"allowed", false}, {"message", "Niet voor jou"}})}}));
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(coordinator->submit({"Hoi", {}, {}}, "c1", cloudModel, std::nullopt));
    // The first prompt counts as busy as soon as submit has returned, before its policy is known.
    // No events were handled in between, so the refusal is not a matter of timing.
    EXPECT_FALSE(coordinator->submit({"Nog een", {}, {}}, "c1", cloudModel, std::nullopt)) << "a busy chat refuses";
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->lastError() == "Niet voor jou"; }, "the refusal"));
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr);
    EXPECT_TRUE(ollama.requests("api/chat").empty());
}

// A prompt whose message cannot be stored (here: larger than a local message may be) starts no run
// and gives its text and annotations back for the composer, which emptied when it was sent.
TEST_F(ChatRunRoad, OnlyAChangeOfTheTrackedChangesSwitchIsAnnounced)
{
    std::vector<QString> announced;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::trackedChangesChanged,
                     [&](const QString& chatId) { announced.push_back(chatId); });
    // Six changes and three announcements. Switching c1 on and c2 on are heard, and so is
    // switching c1 off. The repeated values are not, nor is switching off c3, which was never on.
    // The set afterwards holds c2 alone.
    coordinator->setTrackedChanges("c1", true);
    coordinator->setTrackedChanges("c1", true);
    coordinator->setTrackedChanges("c2", true);
    EXPECT_EQ(coordinator->trackedChangesChats(), (std::set<std::string>{"c1", "c2"}));
    coordinator->setTrackedChanges("c1", false);
    coordinator->setTrackedChanges("c1", false);
    coordinator->setTrackedChanges("c3", false);
    EXPECT_EQ(announced, (std::vector<QString>{"c1", "c2", "c1"})) << "an equal value is stored silently";
    EXPECT_EQ(coordinator->trackedChangesChats(), (std::set<std::string>{"c2"}))
        << "the chat screen reads its switch back";
}

// Checks three callers of the same failed write. The composer gets its text back through a signal,
// a caller with a callback hears false and no signal is sent, and a new chat stays stored although
// its first message does not.
TEST_F(ChatRunRoad, APromptWhoseMessageCannotBeStoredComesBackAndStartsNothing)
{
    const ChatRunCoordinator::Model localModel{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(DesktopAgent::OfflineChats(runtime).saveLocalChat({"u1", "t1", "production"}, "offline-c1", {{"titel", "x"}}));
    ChatTextAnnotation annotation;
    annotation.sourceMessageId = "m0";
    annotation.text = "deze zin";
    annotation.comment = "korter";
    // One byte more than a local message may have, so the store refuses it because of its size and
    // not for another reason. The other fields of the record only add to it.
    const std::string prompt(DesktopAgent::OfflineChats::maximumDocumentBytes + 1, 'a');
    std::vector<std::pair<QString, QString>> returned;
    std::vector<ChatTextAnnotation> returnedAnnotations;
    // Signal and receiver are on the main thread, so the values are there as soon as the wait
    // below has handled the events that led to the signal.
    QObject::connect(coordinator.get(), &ChatRunCoordinator::submissionNotStored,
                     [&](const QString& chatId, const QString& text, const std::vector<ChatTextAnnotation>& annotations) {
                         returned.emplace_back(chatId, text);
                         returnedAnnotations = annotations;
                     });
    ComposerSubmission submission{prompt, {}, {}};
    submission.textAnnotations = {annotation};
    ASSERT_TRUE(coordinator->submit(submission, "offline-c1", localModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("offline-c1"); }, "the write is given up"));
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].first, "offline-c1");
    EXPECT_EQ(returned[0].second.toStdString(), prompt);
    EXPECT_EQ(returnedAnnotations, std::vector<ChatTextAnnotation>{annotation});
    ASSERT_TRUE(coordinator->lastError());
    // The sentence is asked with an empty message to get its fixed beginning. The error must start
    // with it and be longer, which shows that a reason was filled in without tying the test to the
    // wording of that reason.
    const auto sentence = l10n.text("CHAT.CREATE_MESSAGE_ERROR", {{"message", ""}});
    EXPECT_TRUE(coordinator->lastError()->starts_with(sentence) && coordinator->lastError()->size() > sentence.size())
        << "the sentence takes the failure's description: " << *coordinator->lastError();
    EXPECT_EQ(coordinator->liveRun("offline-c1"), nullptr);
    EXPECT_TRUE(ollama.requests("api/chat").empty());

    // A caller that hears the result (the follow-up queue) learns that no run was started and keeps
    // the prompt itself.
    std::vector<bool> started;
    (void)coordinator->submit(submission, "offline-c1", localModel, std::nullopt, {},
                              [&](bool runStarted) { started.push_back(runStarted); });
    ASSERT_TRUE(eventuallyWithEvents([&] { return !started.empty(); }, "the write is given up"));
    EXPECT_EQ(started, std::vector<bool>{false}) << "a prompt whose message was not stored started no run";
    EXPECT_FALSE(coordinator->isBusy("offline-c1"));
    EXPECT_EQ(returned.size(), 1u) << "the composer gets nothing back";

    // A new chat whose first message cannot be stored stays stored, in plan mode when asked for, and
    // says why in the chat sentence.
    offline = true;
    // Two layers: the outer one says that the callback was called, the inner one is its answer. A
    // single optional could not tell a callback that has not come yet from one that came with no
    // chat.
    std::optional<std::optional<std::string>> created;
    // The last argument asks for plan mode. It must be kept for the stored chat even though its
    // first message failed, which is checked at the end.
    coordinator->startNewChat({prompt, {}, {}}, localModel, std::nullopt,
                              [&](std::optional<std::string> id) { created = id; }, true);
    ASSERT_TRUE(eventuallyWithEvents([&] { return created.has_value(); }, "the new chat's writes end"));
    EXPECT_EQ(*created, std::nullopt);
    const auto chatSentence = l10n.text("CHAT.CREATE_CHAT_ERROR", {{"message", ""}});
    EXPECT_TRUE(coordinator->lastError()->starts_with(chatSentence) && coordinator->lastError()->size() > chatSentence.size())
        << *coordinator->lastError();
    const auto stored = DesktopAgent::OfflineChats(runtime).localChatIDs({"u1", "t1", "production"});
    ASSERT_TRUE(stored);
    std::optional<std::string> newChat;
    // The callback gave no identifier, so the new chat is found by leaving out the one that the
    // test stored itself.
    for (const auto& id : *stored)
        if (id != "offline-c1") newChat = id;
    ASSERT_TRUE(newChat) << "the chat was stored before its message failed";
    EXPECT_TRUE(coordinator->planMode(*newChat));
}

// Without a store on this computer a local chat's records fail with a sentence in the user's language.
TEST_F(ChatRunRoad, WithoutALocalStoreALocalChatSaysSoInTheUsersLanguage)
{
    // A copy of the fixture's environment with the store taken out. The fixture's own coordinator
    // stays as it is and is not used in this test.
    auto environment = made;
    environment.store.reset();
    // The fixture's translator would answer with the key. The real catalogue is needed here
    // because the test is about the sentence that the user reads.
    environment.text = [this](std::string_view key) { return l10n.text(key); };
    ChatRunCoordinator bare(std::move(environment));
    const ChatRunCoordinator::Model localModel{"qwen3:8b", "Qwen 3", "ollama", true};
    // Two texts nested in each other: the reason is itself a catalogue text and is filled into the
    // sentence about the message. The new chat below uses the same reason in a different sentence.
    const auto missing = l10n.text("CHAT.CREATE_MESSAGE_ERROR", {{"message", l10n.text("LOCAL.STORE_UNAVAILABLE")}});
    std::vector<bool> started;
    (void)bare.submit({"Hallo", {}, {}}, "offline-c1", localModel, std::nullopt, {}, [&](bool run) { started.push_back(run); });
    ASSERT_TRUE(eventuallyWithEvents([&] { return !started.empty(); }, "the submission ends"));
    EXPECT_EQ(started, std::vector<bool>{false});
    EXPECT_EQ(bare.lastError(), missing);
    offline = true;
    std::optional<std::optional<std::string>> created;
    bare.startNewChat({"Hallo", {}, {}}, localModel, std::nullopt, [&](std::optional<std::string> id) { created = id; });
    ASSERT_TRUE(eventuallyWithEvents([&] { return created.has_value(); }, "the new chat ends"));
    EXPECT_EQ(*created, std::nullopt);
    EXPECT_EQ(bare.lastError(), l10n.text("CHAT.CREATE_CHAT_ERROR", {{"message", l10n.text("LOCAL.STORE_UNAVAILABLE")}}));
    // Making an earlier version the answer says the same, not a bare English word.
    ChatMessage message;
    // An answered message, so its answer could be replaced; what stops the change is the missing
    // store. Here the reason stands by itself, without a sentence around it.
    message.id = "m1";
    message.status = "afgerond";
    message.response = "Nieuw";
    MessageVersion earlier;
    earlier.id = "v1765000000000";
    earlier.response = "Oud";
    std::optional<bool> applied;
    bare.applyVersion(earlier, message, "offline-c1", [&](bool written) { applied = written; });
    ASSERT_TRUE(eventuallyWithEvents([&] { return applied.has_value(); }, "the version is refused"));
    EXPECT_FALSE(*applied);
    EXPECT_EQ(bare.lastError(), l10n.text("LOCAL.STORE_UNAVAILABLE"));
}

// Without the cloud's records a cloud chat's earlier version is refused in the user's language too.
TEST_F(ChatRunRoad, WithoutCloudRecordsACloudChatsVersionSaysSoInTheUsersLanguage)
{
    // The counterpart for a cloud chat: the local store is present and the cloud's records are
    // taken out. The chat's identifier, without "offline-" in front, decides which of the two is
    // needed.
    auto environment = made;
    environment.flamelink.reset();
    environment.text = [this](std::string_view key) { return l10n.text(key); };
    ChatRunCoordinator bare(std::move(environment));
    ChatMessage message;
    message.id = "m1";
    message.status = "afgerond";
    message.response = "Nieuw";
    MessageVersion earlier;
    earlier.id = "v1765000000000";
    earlier.response = "Oud";
    std::optional<bool> applied;
    bare.applyVersion(earlier, message, "c1", [&](bool written) { applied = written; });
    ASSERT_TRUE(eventuallyWithEvents([&] { return applied.has_value(); }, "the version is refused"));
    // The callback must come with false even though nothing could be written. A caller that waits
    // for it would otherwise stay waiting.
    EXPECT_FALSE(*applied);
    EXPECT_EQ(bare.lastError(), l10n.text("OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE"));
}

// A stop pressed while a prompt's message is being written ends nothing: the written message gets
// its run, which answers it, and the submission says a run was started.
TEST_F(ChatRunRoad, AStopWhileAPromptsMessageIsWrittenLeavesItsRunToAnswerIt)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    scriptAnswers({"Klaar."}, "Een titel");
    std::vector<bool> started;
    ASSERT_TRUE(coordinator->submit({"Vat samen", {}, {}}, "c1", cloudModel, std::nullopt, {},
                                    [&](bool runStarted) { started.push_back(runStarted); }));
    EXPECT_TRUE(coordinator->isBusy("c1")) << "a second prompt meanwhile is refused";
    // Comes directly after submit, with no events handled in between, so the write cannot have
    // reported back yet. The chat is busy but has no run that could be stopped.
    coordinator->stop("c1", "user");
    ASSERT_TRUE(eventuallyWithEvents([&] { return !started.empty(); }, "the message is written"));
    EXPECT_EQ(started, std::vector<bool>{true});
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/c1").contains("zoekTekst"); }, "the turn ends"))
        << coordinator->lastError().value_or("");
    const auto messages = rest->firestore("t1")->collection("chatberichten").get();
    ASSERT_TRUE(messages);
    // One message with its answer: the stop neither removed the message nor led to a second one
    // for the same prompt.
    ASSERT_EQ(messages->documents.size(), 1u);
    EXPECT_EQ(text(messages->documents.front().data(), "status"), "afgerond");
    EXPECT_EQ(text(messages->documents.front().data(), "response"), "Klaar.");
}

// The window holds a failed run until its end is stored: a message of the chat shown in progress
// before then is this run's, not one a crash left behind for the chat's messages to mark as stopped.
TEST_F(ChatRunRoad, AFailedRunIsHeldUntilItsEndIsStored)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        // The model server refuses with status 500, so the run fails at its model call, after its
        // message was stored as in progress.
        return TestSupport::FakeOllamaReply::json(R"({"error":"overloaded"})", 500);
    });
    ASSERT_TRUE(coordinator->submit({"Hoi", {}, {}}, "c1", cloudModel, std::nullopt));
    std::optional<std::string> statusWhenLetGo;
    ASSERT_TRUE(eventuallyWithEvents([&] {
        // The stored status is read in the very poll in which the run is let go. Reading it later
        // would not tell whether the end was stored before or after that moment.
        if (coordinator->holdsRun("c1")) return false;
        const auto entry = tracker->entries().find("c1");
        // A missing entry becomes a text that cannot match "error", so the check below fails with
        // a readable value and entry is not followed when there is none.
        statusWhenLetGo = entry == tracker->entries().end() ? "<untracked>"
                                                            : text(document("chatberichten/" + entry->second.chatberichtId), "status");
        return true;
    }, "the failed run ends"));
    EXPECT_EQ(statusWhenLetGo, "error") << coordinator->lastError().value_or("");
    EXPECT_FALSE(coordinator->isBusy("c1"));
}

// A cloud chat whose connection is gone fails with that connection's error, as any other failure of
// the run: nothing in it speaks of a model server on this computer.
TEST_F(ChatRunRoad, ACloudChatThatLostItsConnectionFailsWithTheConnectionsError)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    // Streams fail from here on while other calls still reach the backend. The error text "Geen
    // verbinding" comes back behind the run's usual prefix, on the message and as the last error
    // alike.
    calls->failStreams(BackendError::connectionFailed(CloudBackend::Service::functions,
                                                      CloudBackend::ConnectionFailure::other, "Geen verbinding"));
    ASSERT_TRUE(coordinator->submit({"Hoi", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->holdsRun("c1"); }, "the failed run ends"));
    const auto message = document("chatberichten/" + tracker->entries().at("c1").chatberichtId);
    EXPECT_EQ(text(message, "status"), "error");
    EXPECT_EQ(text(message, "response"), "Deep Agent error: Geen verbinding");
    EXPECT_EQ(coordinator->lastError(), "Deep Agent error: Geen verbinding");
    // The request did not get past the recorder, so the fake server must have seen nothing. A
    // request here would mean that the run had tried another way to a model.
    EXPECT_TRUE(ollama.requests("api/chat").empty());
}

// Two runs of one chat overlap: the first is stopped and winds down while the second already
// works. Live state, tracker entry and stored answer have to stay those of the second, and the
// first message still has to end as stopped.
TEST_F(ChatRunRoad, AStoppedRunsTeardownLeavesTheNextRunsLiveState)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    std::atomic<int> turns{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        // The first turn sends "Half" and then stays open, so it is certainly still running when
        // it is stopped. Title requests are sorted out above and do not count as turns.
        if (++turns == 1) {
            auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Half", false)});
            reply.hangAtEnd = true;
            return reply;
        }
        auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Tweede", false), streamLine("", true)});
        // Gives the first run time to wind down while the second is still at work. Without the
        // delay the second might be done before the first one's ending arrives, and the overlap
        // would not be tested.
        reply.delay = 300ms;
        return reply;
    });
    const auto submittedAt = clock->monotonicNow();
    ASSERT_TRUE(coordinator->submit({"Eerste vraag", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") != nullptr; }, "the first run starts"));
    // Moved after the run started and before its text is read, so that the start and the later
    // chunk can be told apart. startedAt must stay at the time of the submission.
    clock->advance(std::chrono::seconds(5));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto* live = coordinator->liveRun("c1");
        return live && live->turn.text == "Half";
    }, "the first answer streams"));
    const std::string firstMessage = coordinator->liveRun("c1")->chatberichtId;
    ASSERT_EQ(coordinator->liveRuns().size(), 1u);
    EXPECT_EQ(coordinator->liveRuns().begin()->first, "c1") << "the running chat's live state, under its chat";
    // Both ways of asking give the same object, so a caller that keeps the map and one that asks
    // for a single chat cannot see different states.
    EXPECT_EQ(coordinator->liveRuns().at("c1").get(), coordinator->liveRun("c1"));
    EXPECT_EQ(coordinator->liveRun("c1")->startedAt, submittedAt) << "the run's start is its creation on the coordinator's clock";
    EXPECT_GE(coordinator->liveRun("c1")->lastChunkAt, submittedAt);
    const auto lastChunk = coordinator->liveRun("c1")->lastChunkAt;
    clock->advance(std::chrono::seconds(10));
    // Ten seconds pass without an event. The value must not follow the clock, since the time since
    // the last chunk is what shows that a run has been silent for long.
    EXPECT_EQ(coordinator->liveRun("c1")->lastChunkAt, lastChunk) << "only an event moves the last chunk's time";
    EXPECT_EQ(coordinator->liveRun("c1")->startedAt, submittedAt);
    EXPECT_FALSE(coordinator->steer("none", "iets")) << "no run, no steering";
    EXPECT_EQ(trackedState("c1"), Tracked::running);
    EXPECT_EQ(activity.lastActive(), 1);

    coordinator->stop("c1");
    // Free at once, without waiting for the run itself to return. This is what allows the next
    // submission two lines below.
    EXPECT_FALSE(coordinator->isBusy("c1"));
    EXPECT_EQ(trackedState("c1"), std::nullopt) << "a stopped run leaves the tracker";
    ASSERT_TRUE(coordinator->submit({"Tweede vraag", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") != nullptr; }, "the second run starts"));
    const std::string secondMessage = coordinator->liveRun("c1")->chatberichtId;
    // The rest of the test tells the two runs apart by their messages, so the identifiers must
    // differ before anything is compared.
    ASSERT_NE(firstMessage, secondMessage);
    // The first run's own ending arrives while the second one works; its live state must survive.
    bool foreignLiveState = false;
    ASSERT_TRUE(eventuallyWithEvents([&] {
        // Checked in each poll and remembered: a foreign live state that appears for a moment and
        // goes again would not be visible at the end.
        if (const auto* live = coordinator->liveRun("c1"); live && live->chatberichtId != secondMessage) foreignLiveState = true;
        return text(document("chatberichten/" + secondMessage), "status") == "afgerond";
    }, "the second answer is stored"));
    EXPECT_FALSE(foreignLiveState);
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the second run ends"));
    const auto stopped = document("chatberichten/" + firstMessage);
    EXPECT_EQ(text(stopped, "status"), "gestopt");
    // The reason "user" is stored although stop was called without one, so that is its default.
    EXPECT_EQ(text(stopped, "stopReason"), "user");
    EXPECT_EQ(text(stopped, "response"), "Half");
    EXPECT_EQ(coordinator->notice(), "MESSAGE.GENERATION_STOPPED");
    EXPECT_EQ(trackedState("c1"), Tracked::done) << "the stopped run's ending leaves the next run's entry";
    EXPECT_EQ(tracker->entries().at("c1").chatberichtId, secondMessage);
}

// A notice or error equal to the stored one is stored silently; once cleared, as the window does
// after showing it, the same text is announced again.
TEST_F(ChatRunRoad, AnEqualNoticeOrErrorIsSilentUntilCleared)
{
    int notices = 0, errors = 0;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::noticeChanged, [&] { ++notices; });
    QObject::connect(coordinator.get(), &ChatRunCoordinator::lastErrorChanged, [&] { ++errors; });
    // The numbers in the table are totals since the start, not changes per step. Setting "Gestopt"
    // twice leaves notices at 1; clearing the error raises errors to 2, because clearing is a
    // change of its own, and the same text afterwards raises it to 3.
    const struct {
        const char* what;
        std::function<void()> change;
        int notices, errors;
    } steps[] = {
        {"a notice", [&] { coordinator->setNotice("Gestopt"); }, 1, 0},
        {"the same notice", [&] { coordinator->setNotice("Gestopt"); }, 1, 0},
        {"another notice", [&] { coordinator->setNotice("Klaar"); }, 2, 0},
        {"an error", [&] { coordinator->reportError("Mislukt"); }, 2, 1},
        {"the same error", [&] { coordinator->reportError("Mislukt"); }, 2, 1},
        {"the error cleared", [&] { coordinator->setLastError(std::nullopt); }, 2, 2},
        {"the error again", [&] { coordinator->reportError("Mislukt"); }, 2, 3},
        {"the notice cleared", [&] { coordinator->setNotice(std::nullopt); }, 3, 3},
        {"nothing cleared again", [&] { coordinator->setNotice(std::nullopt); }, 3, 3},
    };
    for (const auto& step : steps) {
        // The change is made and its signals arrive in the same call, on the same thread. That is
        // why the counters can be compared right after it without handling events.
        step.change();
        EXPECT_EQ(notices, step.notices) << step.what;
        EXPECT_EQ(errors, step.errors) << step.what;
    }
    EXPECT_EQ(coordinator->notice(), std::nullopt);
    EXPECT_EQ(coordinator->lastError(), "Mislukt");
}

// Each stop says so, the second as well as the first, once the first notice was cleared.
TEST_F(ChatRunRoad, EveryStopAnnouncesItsNoticeOnceTheLastWasCleared)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        // No closing line, and the reply stays open, so each round is stopped in the middle of its
        // answer.
        auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Half", false)});
        reply.hangAtEnd = true;
        return reply;
    });
    int stopped = 0;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::noticeChanged, [&] {
        // Clearing the notice sends the same signal with an empty notice. Comparing the text keeps
        // that from counting as a stop.
        if (coordinator->notice() == "MESSAGE.GENERATION_STOPPED") ++stopped;
    });
    for (int stop = 1; stop <= 2; ++stop) {
        ASSERT_TRUE(coordinator->submit({"Vraag", {}, {}}, "c1", cloudModel, std::nullopt));
        ASSERT_TRUE(eventuallyWithEvents([&] {
            const auto* live = coordinator->liveRun("c1");
            return live && live->turn.text == "Half";
        }, "the answer streams"));
        coordinator->stop("c1");
        ASSERT_TRUE(eventuallyWithEvents([&] { return stopped >= stop; }, "the stop's notice")) << "stop " << stop;
        // As the window does after showing a notice. Without it the second stop would set an equal
        // text, which is stored silently, and the wait for stopped to reach 2 would run out.
        coordinator->setNotice(std::nullopt);
    }
}

// A tool that hands the run a quiz, as the quiz tool does.
DesktopAgent::ToolList quizTools()
{
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    // A read-only tool without parameters. It hands the quiz over as an event and gives the model
    // just the word "made", so the quiz on the message can have come by way of the event alone.
    return {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"make_quiz", "Makes a quiz.", schema}, DesktopAgent::ToolKind::readOnly,
        [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
           const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            context.emit(DesktopAgent::AgentEvent::quiz(R"({"title":"Toets","pages":[]})"));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("made")};
        })};
}

// The user stops a run that made a quiz: the stop marks the message, the quiz stays with it, and
// the run ends for the follow-ups as not completed, once, after the message is stored; the run's
// own ending, arriving later, changes nothing.
TEST_F(ChatRunRoad, AStoppedRunKeepsItsQuizAndEndsOnceAsNotCompleted)
{
    tools = quizTools();
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // The request tells where the run stands: without a tool message it is the first model
        // call and gets the tool call, with one it is the call after the tool and gets an answer
        // that stays open. The handler needs no counter for this.
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"make_quiz","arguments":{}}}]},"done":true})"});
        auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Half", false)});
        reply.hangAtEnd = true;
        return reply;
    });
    struct Ended {
        std::string chatId;
        bool completed;
        std::string storedStatus;
    };
    std::vector<Ended> ended;
    std::string messageId;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::runEnded, [&](const QString& chatId, bool completed) {
        // The stored status is read while the signal is being delivered. That catches the order of
        // the two: if the follow-ups heard of the end before the stop was stored, "streaming"
        // would be kept here. messageId is filled before the stop, so the path is valid by then.
        ended.push_back({chatId.toStdString(), completed, text(document("chatberichten/" + messageId), "status")});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Maak een toets", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto* live = coordinator->liveRun("c1");
        // Both must be there before the stop: the quiz, to see that it is kept, and the text, to
        // know that the run is in its second model call.
        return live && live->turn.quizData && live->turn.text == "Half";
    }, "the quiz is made and the answer streams"));
    messageId = coordinator->liveRun("c1")->chatberichtId;

    coordinator->stop("c1");
    EXPECT_FALSE(coordinator->isBusy("c1"));
    EXPECT_EQ(trackedState("c1"), std::nullopt);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !ended.empty(); }, "the stopped run ends for the follow-ups"));
    // The stopped run has returned once the pool is idle. Its own ending is then queued for the
    // main thread, and the two rounds of events below deliver it, so a second end would be
    // counted.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the stopped run returns";
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(ended.size(), 1u) << "the run's own ending adds nothing";
    EXPECT_EQ(ended[0].chatId, "c1");
    EXPECT_FALSE(ended[0].completed);
    EXPECT_EQ(ended[0].storedStatus, "gestopt") << "heard once the stop is stored";
    const auto message = document("chatberichten/" + messageId);
    EXPECT_EQ(text(message, "status"), "gestopt");
    EXPECT_EQ(text(message, "response"), "Half");
    EXPECT_EQ(text(message, "quizData"), R"({"title":"Toets","pages":[]})");
    EXPECT_EQ(text(message, "type"), "quiz");
    EXPECT_EQ(trackedState("c1"), std::nullopt);
    // The run's own ending after the stop still reaches its message: the checkpoint, marked stopped.
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto stored = document("chatberichten/" + messageId);
        const auto found = stored.find("deepAgent");
        // The checkpoint is stored apart from the status and may come later, so it needs a wait of
        // its own. Its status has to say stopped too.
        return found != stored.end() && found->second.mapValue() && text(*found->second.mapValue(), "status") == "gestopt";
    }, "the stopped run's checkpoint is stored"));
    EXPECT_EQ(text(document("chatberichten/" + messageId), "status"), "gestopt");
}

// Only a turn that succeeded moves the chat's memory: a run the user stopped after its first step
// leaves the pointer at the chat's earlier turn.
TEST_F(ChatRunRoad, AStoppedRunLeavesTheChatsMemoryAtTheEarlierTurn)
{
    tools = quizTools();
    // Values that no run of this test can produce, so a pointer that was moved shows clearly. The
    // comparison at the end is of the whole map.
    const auto earlier = AnyValue::map({{"threadId", "t-earlier"}, {"activeCheckpointId", "cp-earlier"},
                                        {"activeChatberichtId", "m-earlier"}, {"memoryMode", "sqlite-deep-agent"}});
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}, {"deepAgentMemory", earlier}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"make_quiz","arguments":{}}}]},"done":true})"});
        auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Half", false)});
        reply.hangAtEnd = true;
        return reply;
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Maak een toets", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto* live = coordinator->liveRun("c1");
        // The tool step is complete and the second model call is streaming. The run has thus saved
        // a checkpoint of its own, which is what could wrongly move the pointer.
        return live && live->turn.text == "Half";
    }, "the first step is done and the answer streams"));
    const std::string messageId = coordinator->liveRun("c1")->chatberichtId;

    coordinator->stop("c1");
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the stopped run returns";
    // The stopped run's ending and the checkpoint it leaves on its message have their turn.
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto stored = document("chatberichten/" + messageId);
        const auto found = stored.find("deepAgent");
        return found != stored.end() && found->second.mapValue() && text(*found->second.mapValue(), "status") == "gestopt";
    }, "the stopped run's checkpoint is stored"));
    // Any write its ending queued behind that checkpoint has its turn.
    for (int round = 0; round < 50; ++round) {
        // There is no event to wait for when nothing should be written. Fifty rounds with a pause
        // of ten milliseconds give a late write at least half a second to show up.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto memory = document("chats/c1").at("deepAgentMemory");
    ASSERT_TRUE(memory.mapValue());
    EXPECT_EQ(text(*memory.mapValue(), "activeChatberichtId"), "m-earlier") << "the stopped turn " << messageId;
    EXPECT_EQ(memory, earlier);
}

// A stopped run that winds down only after the chat's next turn has ended leaves that turn's memory
// pointer in place: the chat goes on from its newest turn.
TEST_F(ChatRunRoad, AStoppedRunEndingAfterTheNextTurnLeavesThatTurnsMemory)
{
    // Shared flags, because the tool may outlast the test's own scope: entered says that the tool
    // has begun, release lets it end.
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"hold", "Holds.", schema}, DesktopAgent::ToolKind::readOnly,
        [entered, release](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            *entered = true;
            // Holds for at most twenty seconds, 2000 waits of ten milliseconds, and does not look
            // at the cancellation token. A tool that ended on cancellation would return before the
            // next turn is done, and the case would not arise.
            for (int waited = 0; !*release && waited < 2000; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The stopped run still reports a finished turn's checkpoint, as one saved while it was stopped.
            DesktopAgent::CheckpointMetadata late;
            late.threadId = "t-late";
            late.outputCheckpointId = "cp-late";
            // A checkpoint that calls itself finished, sent by a run that was stopped long before.
            // Its status alone would justify moving the pointer, so the coordinator has to know
            // that the run is no longer the chat's own.
            late.status = "afgerond";
            context.emit(DesktopAgent::AgentEvent::checkpoint(late));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("held")};
        })};
    // Sets the flag when the test leaves, also through a failed ASSERT. Otherwise the tool would
    // go on holding its pool thread and TearDown would have to wait for it.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } released{release};
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // The second turn is recognised by its prompt and gets a plain answer. This check comes
        // first, since the second request may lack a tool message and would otherwise be given the
        // holding tool.
        if (request.body.find("Tweede") != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Klaar", true)});
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"hold","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Later", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Eerste vraag", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return entered->load(); }, "the first run holds in its tool"));
    coordinator->stop("c1");
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the stop frees the chat"));

    ASSERT_TRUE(coordinator->submit({"Tweede vraag", {}, {}}, "c1", local, std::nullopt));
    std::string second;
    ASSERT_TRUE(eventuallyWithEvents([&] {
        // The live state may last for a few polls only, so the identifier is taken in whichever
        // poll sees it and the wait ends once it is known.
        if (const auto* live = coordinator->liveRun("c1")) second = live->chatberichtId;
        return !second.empty();
    }, "the next turn runs"));
    const auto memoryOf = [&] {
        const auto chat = document("chats/c1");
        const auto memory = chat.find("deepAgentMemory");
        // Reaches through three optional layers: the field on the chat, the entry in the map and
        // its text. Anything missing gives the empty string, so the wait below just goes on.
        const DesktopCore::AnyValue* value = memory != chat.end() ? memory->second["activeChatberichtId"] : nullptr;
        return value && value->stringValue() ? *value->stringValue() : std::string();
    };
    // The pointer is written after the run's live state has gone. Waiting for both makes sure that
    // the second turn is completely done before the first is let go.
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr && memoryOf() == second; },
                                     "the next turn ends and leaves its memory"));

    *release = true;
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the stopped run returns";
    // The stopped run's ending and any write it queues have their turn.
    for (int round = 0; round < 50; ++round) {
        // The pool has finished, so what is left is queued on the main thread. The rounds deliver
        // it and leave time for writes that it starts; the pool is then drained once more for
        // those.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(memoryOf(), second) << "the stopped run's late checkpoint and ending leave the newer turn's memory";
}

// A finished run ends for the follow-ups only once the title request, however slow, has stored the
// chat's title and search text, so a reloaded chat list shows them.
TEST_F(ChatRunRoad, AFinishedRunEndsForTheFollowUpsOnceItsTitleIsStored)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos) {
            auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Toets", false), streamLine("", true)});
            // A slow title makes the order visible. If the end were announced when the answer is
            // stored, the search text read in the signal would still be empty.
            reply.delay = 300ms;
            return reply;
        }
        return TestSupport::FakeOllamaReply::stream({streamLine("Hier is de toets.", false), streamLine("", true)});
    });
    std::vector<std::pair<bool, std::string>> ended;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::runEnded, [&](const QString&, bool completed) {
        ended.emplace_back(completed, text(document("chats/c1"), "zoekTekst"));
    });
    ASSERT_TRUE(coordinator->submit({"Maak een toets", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !ended.empty(); }, "the run ends for the follow-ups"));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].first);
    // The words in order of first appearance: "Toets" from the title, "maak een" from the prompt,
    // whose "toets" is known already, and "hier is de" from the answer.
    EXPECT_EQ(ended[0].second, "toets maak een hier is de") << "the search text is stored before the follow-ups hear";
    EXPECT_EQ(text(document("chats/c1"), "titel"), "Toets");
}

// Over HTTP with korvane-backend's runner: the model answers the model step, the approval waits with
// its card, and the answer to it runs the workflow on to its end.
TEST_F(ChatRunRoad, AWorkflowChatRunsInTheBackendRunnerThroughAnApprovalToItsEnd)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    // Labels are made from the identifier, "Stap l" for the step "l". The configuration is empty
    // unless given, which start and approval steps can do without.
    const auto step = [](const char* id, const char* type, AnyValue::Map config = {}) {
        return AnyValue::map({{"id", id}, {"type", type}, {"label", std::string("Stap ") + id}, {"config", AnyValue(config)}});
    };
    // The edge's identifier joins the two nodes, "sl" for start to model. The handle names the
    // exit it leaves by: an approval has "yes" and "no", other steps "default".
    const auto link = [](const char* from, const char* to, const char* handle) {
        return AnyValue::map({{"id", std::string(from) + to}, {"source", from}, {"target", to}, {"sourceHandle", handle}});
    };
    ASSERT_TRUE(local->firestore()->collection("workflows").document("wf3").set(
        {{"nodes", AnyValue::array({step("s", "start"), step("l", "llm", {{"systemPrompt", "Vat samen."}}), step("a", "approval"),
                                    step("e", "end", {{"eindBericht", "Workflow voltooid."}})})},
         {"edges", AnyValue::array({link("s", "l", "default"), link("l", "a", "default"), link("a", "e", "yes"), link("a", "l", "no")})}}));
    scriptAnswers({"Een korte ", "samenvatting."}, "Titel");
    coordinator->bindWorkflow("c1", "wf3", std::nullopt);
    ASSERT_TRUE(coordinator->submit({"Vat dit samen", {}, {}}, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return calls->payloads("executeWorkflow").size() == 1 && coordinator->liveRun("c1") == nullptr; },
                           "the workflow waits"));
    EXPECT_FALSE(coordinator->lastError()) << *coordinator->lastError();
    const auto firstId = *calls->payloads("executeWorkflow").front()["chatberichtId"]->stringValue();
    const auto first = ChatMessage::fromDocument(firstId, document("chatberichten/" + firstId));
    EXPECT_EQ(first.response, "Een korte samenvatting.");
    // Start, model step and approval have run; the end has not. The steps are read from the stored
    // message, as the chat does when it is opened again.
    ASSERT_EQ(first.workflowSteps().size(), 3u);
    EXPECT_EQ(first.workflowSteps()[1].message, "Een korte samenvatting.");
    EXPECT_EQ(WorkflowCards::questionCard(first, true), WorkflowCards::Card::approval);
    EXPECT_FALSE(first.workflowEndStep());

    ComposerSubmission answer{"Ja", {}, {}};
    // The choice must be the name of an exit of the waiting step. The text is what the user typed
    // and is what the chat shows as the prompt.
    answer.workflowResume = AnyValue::Map{{"choice", "yes"}, {"text", "Ja"}};
    ASSERT_TRUE(coordinator->submit(answer, "c1", cloudModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return calls->payloads("executeWorkflow").size() == 2 && coordinator->liveRun("c1") == nullptr; },
                           "the workflow ends"));
    const auto lastId = *calls->payloads("executeWorkflow").back()["chatberichtId"]->stringValue();
    const auto last = ChatMessage::fromDocument(lastId, document("chatberichten/" + lastId));
    // The end step's own message becomes the answer of the second turn, not the summary of the
    // first. The second message has no open question, so no card is shown with it.
    EXPECT_EQ(last.response, "Workflow voltooid.");
    EXPECT_EQ(WorkflowCards::questionCard(last, true), WorkflowCards::Card::none);
    ASSERT_TRUE(last.workflowEndStep());
    EXPECT_FALSE(coordinator->lastError());
}

// A workflow turn the person stops stays stopped: its cancelled call leaves neither an error record nor a last error.
TEST_F(ChatRunRoad, AStoppedWorkflowTurnStaysStopped)
{
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"}}));
    coordinator->bindWorkflow("c1", "wf1", std::nullopt);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The function is replaced at the backend, behind the REST server. It holds for up to ten
    // seconds, 1000 waits of ten milliseconds, so the workflow is surely under way when the chat
    // is stopped.
    local->functionRegistry().replaceFunction(
        "executeWorkflow", [release](const AnyValue&, const CloudBackend::CallContext&,
                                     const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            for (int wait = 0; wait < 1000 && !*release; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return AnyValue::map({});
        });
    ASSERT_TRUE(coordinator->submit({"Start", {}, {}}, "c1", cloudModel, std::nullopt));
    // The recorder notes the call before it is sent, so this wait can end even though the function
    // has not returned anything yet.
    ASSERT_TRUE(eventuallyWithEvents([&] { return calls->payloads("executeWorkflow").size() == 1; }, "the workflow runs"));
    const auto message = *calls->payloads("executeWorkflow")[0]["chatberichtId"]->stringValue();
    coordinator->stop("c1");
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr) << "the chat is free at once";
    ASSERT_TRUE(eventuallyWithEvents([&] { return text(document("chatberichten/" + message), "status") == "gestopt"; }, "the stop"));
    *release = true;
    // The cancelled call comes back through the pool, and its result through the event loop. Both
    // are drained before the checks, since the point is that this late result changes neither the
    // message nor the last error.
    QThreadPool::globalInstance()->waitForDone();
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
    EXPECT_FALSE(coordinator->lastError()) << coordinator->lastError().value_or("");
    EXPECT_EQ(text(document("chatberichten/" + message), "status"), "gestopt");
}

// A failed workflow turn says so on its message: a chat bound to the workflow with the workflow's own
// reason as an error (the connection's text when the call never got through), a chat opened from a
// library item with the friendly text and "fout".
// A message the workflow already answered keeps its answer.
TEST_F(ChatRunRoad, AFailedWorkflowDoesNotOverwriteAFinalAnswer)
{
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(cms.createDocument("chats", "c2", {{"titel", "y"}}));
    coordinator->bindWorkflow("c1", "wf1", std::nullopt);
    assistants["c2"] = {.assistentId = "", .workflowId = "wf2"};
    const auto messageOf = [&](std::size_t call) {
        // Gives the message that a certain workflow call was made for, counted from zero. A call
        // that does not exist gives an empty map, so the checks fail on empty texts and do not
        // read past the list.
        const auto payloads = calls->payloads("executeWorkflow");
        return call < payloads.size() ? document("chatberichten/" + *payloads[call]["chatberichtId"]->stringValue()) : AnyValue::Map{};
    };
    // The engine fails, after storing an answer when `answers`.
    const auto engineFails = [&](bool answers) {
        local->functionRegistry().replaceFunction(
            "executeWorkflow",
            [db = local->firestore("t1"), answers](const AnyValue& payload, const CloudBackend::CallContext&,
                                                   const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
                const auto id = *payload["chatberichtId"]->stringValue();
                // Merged into the message, as the last argument says, so the prompt and the
                // workflow stay. This is the state in which an engine has answered and then breaks
                // off.
                if (answers) (void)db->document("chatberichten/" + id).set({{"status", "afgerond"}, {"response", "Klaar"}}, true);
                return std::unexpected(BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::aborted, "kapot"));
            });
    };
    // Returns the number of calls before this one, which is also the index of the call it makes.
    // messageOf() takes that index, so the test need not know how many calls came earlier.
    const auto sendAndWait = [&](const char* chat) {
        const auto before = calls->payloads("executeWorkflow").size();
        EXPECT_TRUE(coordinator->submit({"Start", {}, {}}, chat, cloudModel, std::nullopt));
        EXPECT_TRUE(eventuallyWithEvents(
            [&] { return calls->payloads("executeWorkflow").size() == before + 1 && coordinator->liveRun(chat) == nullptr; },
            "the workflow fails"));
        // The failure may still be on its way to the message when the chat is already free.
        // Waiting for the pool lets those writes finish.
        QThreadPool::globalInstance()->waitForDone();
        return before;
    };

    engineFails(false);
    const auto bound = sendAndWait("c1");
    // The person reads the reason the workflow gave, in the message and as the last error alike.
    EXPECT_EQ(coordinator->lastError(), std::optional<std::string>("kapot"));
    // A bound chat is marked "error" and shows the workflow's reason; a chat from a library item
    // is marked "fout" and shows a general text. The two cases below and above this line differ in
    // nothing but how the chat got its workflow.
    EXPECT_EQ(text(messageOf(bound), "status"), "error");
    EXPECT_EQ(text(messageOf(bound), "response"), "kapot") << "not the technical description";
    EXPECT_EQ(text(messageOf(bound), "workflowId"), "wf1") << "the message names its workflow";

    const auto item = sendAndWait("c2");
    EXPECT_EQ(coordinator->lastError(), std::optional<std::string>("ERRORS.GENERIC")) << "the user reads a friendly text";
    EXPECT_EQ(text(messageOf(item), "status"), "fout");
    EXPECT_EQ(text(messageOf(item), "workflowId"), "wf2") << "marked before the call";

    // An engine that stores its answer and then fails: the stored answer stays, whichever the chat.
    engineFails(true);
    for (const char* chat : {"c1", "c2"}) {
        const auto answered = sendAndWait(chat);
        EXPECT_EQ(text(messageOf(answered), "status"), "afgerond") << chat;
        EXPECT_EQ(text(messageOf(answered), "response"), "Klaar") << chat;
    }

    // A call that never got through reads as the connection's own text, not its technical description.
    const auto noConnection = chatText("COMMON.NO_CONNECTION");
    // The key itself would come back if the catalogue had not been read. Without this check the
    // comparison below could pass with a key on both sides.
    ASSERT_NE(noConnection, "COMMON.NO_CONNECTION") << "the texts are read";
    // The call is refused before it reaches the backend but is still recorded, which sendAndWait
    // needs for its count. The engine set above is therefore not run, and no answer is stored.
    calls->failCalls("executeWorkflow",
                     BackendError::connectionFailed(CloudBackend::Service::functions,
                                                    CloudBackend::ConnectionFailure::refused, "refused"));
    const auto unreached = sendAndWait("c1");
    EXPECT_EQ(coordinator->lastError(), std::optional<std::string>(noConnection));
    EXPECT_EQ(text(messageOf(unreached), "status"), "error");
    EXPECT_EQ(text(messageOf(unreached), "response"), noConnection);
}

// A decision goes to the command manager first; one it does not take reaches the approval centre,
// which keeps it for the tool call that has not asked yet.
TEST_F(ChatRunRoad, CommandDecisionsGoToTheManagerOrElseToTheApprovalCentre)
{
    DesktopAgent::DesktopCommand waiting;
    waiting.chatId = "c1";
    waiting.status = DesktopAgent::CommandStatus::approval;
    waiting.id = "managed-1";
    // Every state event of a command in approval asks the user, also while its chat has no run.
    const auto asks = l10n.text(DesktopActivity::bodyKey(DesktopActivity::Kind::commandApproval));
    // The command's state is sent twice, and after round one there must be one notice, after round
    // two there must be two. Advancing the clock by an hour in each round keeps the throttle from
    // swallowing the second.
    for (const std::size_t times : {1u, 2u}) {
        coordinator->updateCommand(DesktopAgent::CommandEvent::state(waiting), "c1");
        EXPECT_TRUE(coordinator->managedCommands().contains("managed-1")) << "its events come from the command path";
        EXPECT_EQ(notified("c1"), std::vector<std::string>(times, asks));
        clock->advance(std::chrono::hours(1)); // past the desktop's throttle of one chat's notices
    }
    // A file write a tool raises is no command of the manager, and no card of the chat shows it yet.
    auto fileWrite = waiting;
    // The same command with another identifier. It lacks the "managed-" in front, so the manager
    // refuses it and the decision goes on to the approval centre.
    fileWrite.id = "write-1";
    coordinator->decideCommand(waiting, true);
    coordinator->decideCommand(fileWrite, false, DesktopAgent::CommandRemember::exact);
    // The manager is asked on a pool thread. Without this wait the lists below might not hold both
    // decisions yet.
    QThreadPool::globalInstance()->waitForDone();
    {
        std::lock_guard lock(mutex);
        // Compared as sets, because two tasks of the pool may ask in either order.
        EXPECT_EQ(std::set<std::string>(decided.begin(), decided.end()), (std::set<std::string>{"managed-1", "write-1"}))
            << "the manager is asked first about both";
    }
    ASSERT_EQ(approvals->earlyDecisionCount(), 1u) << "only the decision the manager did not take is kept";
    DesktopCore::CancellationToken token;
    // The decision was made before anyone waited for it. wait() returns it at once, with the
    // refusal and the "exact" choice intact, so a tool call that asks late does not ask the user
    // again.
    EXPECT_EQ(approvals->wait("write-1", token),
              (DesktopAgent::ApprovalCenter::Decision{false, DesktopAgent::CommandRemember::exact}))
        << "the tool call that asks later gets it";
}

// Answers one message again twelve times, checks which earlier answers are kept, and then restores
// the chat to the point before that message.
TEST_F(ChatRunRoad, RegeneratingKeepsVersionsAndRestoringDeletesLaterMessages)
{
    std::atomic<int> turn{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        // Each turn gets the next number, so an answer tells which model call it came from. Title
        // requests are handled above and do not raise the counter.
        return TestSupport::FakeOllamaReply::stream({streamLine("Antwoord " + std::to_string(++turn), false), streamLine("", true)});
    });
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"}}));
    std::vector<std::string> ids;
    for (const char* prompt : {"Eerste vraag", "Tweede vraag"}) {
        ASSERT_TRUE(coordinator->submit({prompt, {}, {}}, "c1", cloudModel, std::nullopt));
        ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") != nullptr; }, "the run starts"));
        ids.push_back(coordinator->liveRun("c1")->chatberichtId);
        ASSERT_TRUE(eventuallyWithEvents([&] { return text(document("chatberichten/" + ids.back()), "status") == "afgerond"; },
                               "the answer is stored"));
        ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    }
    const auto decoded = [&](const std::string& id) { return ChatMessage::fromDocument(id, document("chatberichten/" + id)); };

    // Twelve regenerations, half of them with another model: the newest ten answers are kept.
    const ChatRunCoordinator::Model other{"gpt-4o", "GPT-4o", "openai", false};
    // The two prompts were answered with 1 and 2. Twelve rounds on the second message give 3 to
    // 14. The answers replaced on the way are 2 to 13, and of these twelve the newest ten stay: 4
    // to 13.
    for (int round = 0; round < 12; ++round) {
        const auto before = decoded(ids[1]);
        coordinator->regenerate(before, "c1", round % 2 ? other : cloudModel, std::nullopt,
                                {{"web_search", round % 2 ? "disabled" : "enabled"}});
        ASSERT_TRUE(eventuallyWithEvents([&] {
            // The message is already "afgerond" when a round starts, so its status alone would end
            // the wait too early. A changed answer and a free chat show that the round is over.
            const auto now = decoded(ids[1]);
            return now.status == "afgerond" && now.response != before.response && coordinator->liveRun("c1") == nullptr;
        }, "the message is answered again"));
    }
    const auto regenerated = decoded(ids[1]);
    EXPECT_EQ(regenerated.response, "Antwoord 14");
    ASSERT_EQ(regenerated.versions().size(), 10u);
    EXPECT_EQ(regenerated.versions().front().response, "Antwoord 4");
    EXPECT_EQ(regenerated.versions().back().response, "Antwoord 13");
    // The cloud provider is used in the odd rounds, six of the twelve. Going back and forth asks
    // each time; the fixture's callback lets the prompt go on at once.
    EXPECT_EQ(std::count(consentAsked.begin(), consentAsked.end(), "openai"), 6) << "a newly chosen provider asks consent";
    EXPECT_EQ(chatModels.at("c1"), "gpt-4o") << "the chat goes on with the model it was last answered with";
    EXPECT_EQ(text(document("chats/c1"), "modelIdentifier"), "gpt-4o");
    // Each time the organisation is first asked about the chat's tools, as a preview.
    std::vector<AnyValue> previews;
    for (const auto& payload : calls->payloads("prepareLocalGenerationPolicy"))
        if (payload["policyPreviewOnly"] && *payload["policyPreviewOnly"] == AnyValue(true)) previews.push_back(payload);
    ASSERT_EQ(previews.size(), 12u);
    // The last round has number 11, an odd one, and so sent "disabled". The switches of the
    // regeneration reach the preview and not just the run after it.
    EXPECT_EQ(*previews.back()["toolSettings"], AnyValue::map({{"web_search", "disabled"}}));
    EXPECT_EQ(*previews.back()["chatberichtId"], AnyValue(ids[1]));
    const auto modelTurns = ollama.requests("api/chat").size();
    EXPECT_GE(modelTurns, 14u);

    std::optional<std::string> prompt;
    bool restored = false;
    // Index 1 means going back to before the second message: it and whatever follows are deleted,
    // and its prompt is handed back for the composer. The first message stays.
    coordinator->restoreCheckpoint(1, {decoded(ids[0]), regenerated}, "c1", [&](std::optional<std::string> p) {
        prompt = std::move(p);
        restored = true;
    });
    ASSERT_TRUE(eventuallyWithEvents([&] { return restored; }, "the restore ends"));
    EXPECT_EQ(prompt, "Tweede vraag");
    EXPECT_EQ(coordinator->notice(), "De chat is teruggezet; 1 bericht verwijderd") << "counted in the language's plural form";
    EXPECT_TRUE(document("chatberichten/" + ids[1]).empty());
    EXPECT_FALSE(document("chatberichten/" + ids[0]).empty());
    bool outOfRange = false;
    // With a single message, index 2 is outside the list. The callback comes with no prompt before
    // the call returns, which is why no events are handled before the check.
    coordinator->restoreCheckpoint(2, {decoded(ids[0])}, "c1", [&](std::optional<std::string> p) { outOfRange = !p; });
    EXPECT_TRUE(outOfRange);
}

// A message that cannot be deleted, of a cloud or a local chat, ends the restore with its error in
// the user's language, and the messages before it stay deleted.
TEST_F(ChatRunRoad, ARestoreThatCannotDeleteAMessageSaysSoInTheUsersLanguage)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chatberichten", "m1", {{"prompt", "Vraag"}, {"status", "afgerond"}}));
    const ChatMessage first = ChatMessage::fromDocument("m1", document("chatberichten/m1"));
    ChatMessage broken = first;
    // The slash would make this a path with more parts, so the record cannot be addressed. It
    // serves the cloud chat and the local one alike.
    broken.id = "m/2"; // no document identifier: it cannot be deleted
    // In the first case a good message goes before the broken one, which shows how far the restore
    // got. The second has just the broken one, in a chat kept on this computer.
    const std::pair<std::string, std::vector<ChatMessage>> cases[] = {{"c1", {first, broken}}, {"offline-c2", {broken}}};
    for (const auto& [chatId, messages] : cases) {
        std::optional<std::optional<std::string>> prompt;
        coordinator->restoreCheckpoint(0, messages, chatId, [&](std::optional<std::string> p) { prompt = p; });
        ASSERT_TRUE(eventuallyWithEvents([&] { return prompt.has_value(); }, "the restore ends")) << chatId;
        EXPECT_EQ(*prompt, std::nullopt) << chatId;
        // The generic text, which this fixture's translator gives by its key, in the Dutch frame.
        EXPECT_EQ(coordinator->lastError(), "Terugzetten is mislukt: ERRORS.GENERIC") << chatId;
    }
    EXPECT_TRUE(document("chatberichten/m1").empty()) << "the message before it stays deleted";
}

// The current answer is kept once among its message's versions, in a cloud chat's record and in a
// local chat's; an answer that is not finished, or kept already, adds nothing.
TEST_F(ChatRunRoad, TheCurrentAnswerIsKeptOnceAmongItsVersions)
{
    FlamelinkStore store("u1", "t1", databases);
    const DesktopAgent::AccountScope scope{"u1", "t1", "production"};
    const DesktopAgent::OfflineChats offline(runtime);
    const AnyValue::Map record{{"id", "m1"}, {"prompt", "Vraag"}, {"response", "Nu"}, {"modelIdentifier", "llama3.2"}};
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(offline.saveLocalChat(scope, "offline-c1", {{"titel", "x"}}));
    // Reads the message from where its chat is kept: the cloud for "c1", the local store for
    // "offline-c1". The rest of the loop can then treat both chats alike.
    const auto stored = [&](const std::string& chatId) -> AnyValue::Map {
        if (!chatId.starts_with("offline-")) return document("chatberichten/m1");
        const auto messages = offline.localChatMessages(scope, chatId);
        return messages && !messages->empty() ? messages->front() : AnyValue::Map{};
    };
    for (const std::string chatId : {"c1", "offline-c1"}) {
        // A finished answer is kept; a failed one and one still streaming are not. Each status is
        // tried with both kinds of chat, six cases in all.
        for (const char* status : {"afgerond", "error", "streaming"}) {
            auto fields = record;
            fields.insert_or_assign("status", status);
            if (chatId.starts_with("offline-")) {
                ASSERT_TRUE(offline.saveLocalChatMessage(scope, chatId, "m1", fields)) << chatId;
            } else {
                ASSERT_TRUE(store.updateDocument("chatberichten", "m1", fields)) << chatId;
            }
            // Twice, the message read again in between: the second time its answer is kept already.
            for (int time = 0; time < 2; ++time) {
                // Read again on the second pass, so the message now carries the version that the
                // first pass stored. An outdated copy would not show that the answer is already
                // there.
                const auto message = ChatMessage::fromDocument("m1", stored(chatId));
                bool archived = false;
                coordinator->archiveCurrentVersion(message, chatId, [&] { archived = true; });
                ASSERT_TRUE(eventuallyWithEvents([&] { return archived; }, "the archive ends")) << chatId << " " << status;
                if (time == 0) continue;
                const auto versions = ChatMessage::fromDocument("m1", stored(chatId)).versions();
                // One version after two archives for "afgerond", none for the others. A second
                // copy of the same answer would make it two.
                const std::size_t expected = std::string_view(status) == "afgerond" ? 1 : 0;
                ASSERT_EQ(versions.size(), expected) << chatId << " " << status;
                if (expected) {
                    EXPECT_EQ(versions.front().response, "Nu") << chatId;
                }
            }
            // Each status starts from a message without versions.
            if (chatId.starts_with("offline-")) {
                ASSERT_TRUE(offline.updateLocalChatMessage(scope, "m1", {{"versies", AnyValue::Array{}}}));
            } else {
                ASSERT_TRUE(store.updateDocument("chatberichten", "m1", {{"versies", AnyValue::Array{}}}));
            }
        }
    }
}

// An earlier version becomes the answer again and the answer it replaces is kept; a chat that is
// busy keeps its answer, and a message that cannot be written says why.
TEST_F(ChatRunRoad, AnEarlierVersionBecomesTheAnswerUnlessTheChatIsBusy)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "m1",
                                     {{"prompt", "Vraag"}, {"status", "afgerond"}, {"response", "Nieuw"}, {"modelIdentifier", "llama3.2"}}));
    const auto message = ChatMessage::fromDocument("m1", document("chatberichten/m1"));
    MessageVersion earlier;
    earlier.id = "v1765000000000";
    earlier.modelIdentifier = "gpt-4o";
    earlier.label = "GPT-4o";
    earlier.response = "Oud";
    // The version was once stopped. The check further on expects "afgerond" all the same: an
    // answer that the user chooses counts as finished.
    earlier.status = "gestopt";
    std::vector<bool> heard;
    const auto apply = [&](const ChatMessage& target) {
        const auto before = heard.size();
        coordinator->applyVersion(earlier, target, "c1", [&](bool applied) { heard.push_back(applied); });
        // Waits for the callback of this very call by comparing with the size before it. A refusal
        // has to call back as well, or this would run out of time.
        EXPECT_TRUE(eventuallyWithEvents([&] { return heard.size() > before; }, "the version is applied or refused"));
    };

    // A prompt waiting for its provider's prompt-cache question makes the chat busy.
    holdConsent = true;
    ASSERT_TRUE(coordinator->submit({"Tussendoor", {}, {}}, "c1", {"gpt-4o", "GPT-4o", "openai", false}, std::nullopt));
    // The chat is busy with a prompt that still waits for its question and has no run yet. That is
    // enough to refuse the change.
    apply(message);
    EXPECT_EQ(text(document("chatberichten/m1"), "response"), "Nieuw") << "a busy chat keeps its answer";
    // A stop does not cancel a submitted prompt: the choice lets it run to its end.
    ASSERT_EQ(heldConsent.size(), 1u);
    std::exchange(heldConsent, {}).front()();
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the prompt's run ends"));

    apply(message);
    auto stored = ChatMessage::fromDocument("m1", document("chatberichten/m1"));
    EXPECT_EQ(stored.response, "Oud");
    EXPECT_EQ(stored.status, "afgerond") << "whatever the version's own status was";
    EXPECT_EQ(stored.modelIdentifier, "gpt-4o");
    ASSERT_EQ(stored.versions().size(), 1u);
    // The two answers have changed places: "Oud" is now the answer, "Nieuw" is its version. A user
    // can therefore go back again.
    EXPECT_EQ(stored.versions().front().response, "Nieuw") << "the replaced answer is kept";

    // A failed message has no answer to keep; its record is gone, so nothing can be written.
    ChatMessage missing = message;
    missing.id = "m2";
    missing.status = "error";
    apply(missing);
    // One entry per call, in order: refused while busy, applied, and not written because there is
    // no record "m2".
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false}));
    ASSERT_TRUE(coordinator->lastError()) << "a failed write says why";
    EXPECT_FALSE(coordinator->lastError()->empty());
}

// The organisation decides whether an answer is given again: a refusal shows its own words as
// received (else the text that it cannot be done) and changes nothing; where answered messages must
// stay as they are, a copy without the old one's versions, sources, plan, memory and end answers.
TEST_F(ChatRunRoad, TheOrganisationRefusesAnAnswerGivenAgainOrHasACopyAnswerIt)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    // Filled with the fields that a copy must not take over, beside the prompt that it must. Each
    // of them has a recognisable value, so one that slips through would be seen.
    const AnyValue::Map stored{{"prompt", "Vertel over katten"},
                               {"status", "afgerond"},
                               {"response", "Katten spinnen."},
                               {"modelIdentifier", cloudModel.identifier},
                               {"versies", AnyValue::array({AnyValue::map({{"id", "v1"}, {"response", "Eerder"}})})},
                               {"bronGebruik", AnyValue::array({"bron"})},
                               {"deepAgent", AnyValue::map({{"threadId", "t"}, {"inputCheckpointId", "cp-in"}})},
                               {"agentPlan", AnyValue::map({{"titel", "Plan"}})},
                               {"stopReason", "user"}};
    ASSERT_TRUE(store.createDocument("chatberichten", "m1", stored));
    const auto message = ChatMessage::fromDocument("m1", document("chatberichten/m1"));
    scriptAnswers({"Katten slapen veel."}, "Titel");
    const ChatRunCoordinator::Model other{"qwen-cloud", "Qwen", "ollama", false};

    // A busy chat is not answered again: nothing is asked or written.
    holdConsent = true;
    // Parks a prompt for c1 at its question, so the chat is busy while regenerate is called. Its
    // own message says "Tussendoor", which is how copies() further on leaves it out.
    ASSERT_TRUE(coordinator->submit({"Tussendoor", {}, {}}, "c1", {"gpt-4o", "GPT-4o", "openai", false}, std::nullopt));
    coordinator->regenerate(message, "c1", other, std::nullopt);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls->payloads("prepareLocalGenerationPolicy").empty()) << "a busy chat asks nothing";
    // The choice of model is not remembered either: a busy chat turns the request away before
    // anything is changed. In the refusals below the model is remembered, since the request gets
    // further.
    EXPECT_FALSE(chatModels.contains("c1"));
    // Switched off before the parked prompt goes on, so that later questions are answered at once.
    holdConsent = false;
    ASSERT_EQ(heldConsent.size(), 1u);
    std::exchange(heldConsent, {}).front()();
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the prompt's run ends"));

    using Reply = std::expected<AnyValue, BackendError>;
    // The reply of the policy function and the text that must be shown. A refusal without a
    // message and a failed call both give the general sentence. A message is shown as received,
    // even if it looks like a key that the catalogue could translate.
    const struct {
        const char* what;
        Reply reply;
        std::string shown;
    } refusals[] = {
        {"a refusal without words", AnyValue::map({{"success", false}}), "Kan nu niet opnieuw."},
        {"a refusal in its own words, even one like a key", AnyValue::map({{"success", false}, {"message", "CHAT.CANNOT_REGENERATE"}}),
         "CHAT.CANNOT_REGENERATE"},
        {"a failed call", std::unexpected(BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "weg")),
         "Kan nu niet opnieuw."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        // Replaces the backend's policy function for one round. The real one is registered again
        // after the loop, since the copy needs a policy that is read from the tenant's record.
        local->functionRegistry().replaceFunction(
            "prepareLocalGenerationPolicy",
            [reply = c.reply](const AnyValue&, const CloudBackend::CallContext&, const CloudBackend::StreamMessageHandler&) { return reply; });
        coordinator->regenerate(message, "c1", other, std::nullopt);
        // regenerate returns before the policy has answered. The chat is busy for the length of
        // the preparation, and its end is the sign that the refusal was handled.
        ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the refusal ends the preparation"));
        EXPECT_EQ(coordinator->lastError(), c.shown);
        EXPECT_EQ(chatModels.at("c1"), other.identifier) << "the chosen model is remembered already";
        EXPECT_EQ(ChatMessage::fromDocument("m1", document("chatberichten/m1")).response, "Katten spinnen.");
        EXPECT_EQ(coordinator->liveRun("c1"), nullptr);
    }

    // Answered messages stay as they are: the organisation says so, and a copy gets the new answer.
    CloudBackend::registerRunPolicyFunctions(*local);
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 40}, {"immutableChatberichten", true}})}}));
    coordinator->regenerate(message, "c1", cloudModel, std::nullopt);
    const auto copies = [&] {
        std::vector<std::pair<std::string, AnyValue::Map>> found;
        if (auto all = rest->firestore("t1")->collection("chatberichten").get())
            for (const auto& document : all->documents)
                // The prompt that kept the chat busy has its own message, no copy of m1.
                if (document.id() != "m1" && text(document.data(), "prompt") != "Tussendoor")
                    found.emplace_back(document.id(), document.data());
        return found;
    };
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto found = copies();
        return found.size() == 1u && text(found.front().second, "status") == "afgerond" && coordinator->liveRun("c1") == nullptr;
    }, "the copy is answered")) << coordinator->lastError().value_or("");
    EXPECT_EQ(coordinator->notice(), "CHAT.CLOSED_MODE_NEW_VERSION");
    const auto [id, copy] = copies().front();
    // Lowering the case changes nothing, which means that it was already in lower case.
    EXPECT_EQ(id, QString::fromStdString(id).toLower().toStdString()) << "a lower-case identifier";
    EXPECT_EQ(text(copy, "response"), "Katten slapen veel.");
    EXPECT_EQ(text(copy, "prompt"), "Vertel over katten");
    EXPECT_EQ(text(copy, "regeneratedFromChatberichtId"), "m1");
    EXPECT_EQ(text(copy, "regenerationAction"), "regenerate");
    EXPECT_EQ(copy.at("immutableInClosedMode"), AnyValue(true));
    EXPECT_EQ(copy.at("versies"), AnyValue(AnyValue::Array{})) << "the old answer's versions stay with it";
    for (const char* left : {"bronGebruik", "agentPlan", "stopReason"}) {
        const auto found = copy.find(left);
        // Not copied may mean that the field is absent or that it is there with a null value; both
        // are accepted.
        EXPECT_TRUE(found == copy.end() || found->second == AnyValue(nullptr)) << left << " is not copied";
    }
    const auto kept = document("chatberichten/m1");
    // The old message has to stay as it was, including its list of versions, because answered
    // messages may not be changed under this policy.
    EXPECT_EQ(text(kept, "response"), "Katten spinnen.") << "the answered message stays as it was";
    EXPECT_EQ(kept.at("versies"), stored.at("versies"));
}

// A chat record can name any thread. The pointer here names one that belongs to chat c2, and the
// run must start a thread of its own instead of reading on there. Its own thread is then followed
// in the next turn.
TEST_F(ChatRunRoad, AStoredAgentMemoryIsFollowedOnlyIntoThisChatsOwnThread)
{
    scriptAnswers({"Goed."}, "Titel");
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    // Registers the thread under chat c2 for the same account, so it does exist and just belongs
    // to another chat. An unknown thread would be refused for another reason.
    ASSERT_TRUE(DesktopAgent::ThreadStore(runtime).touchThread("other-chats-thread", {account, "c2"},
                                                               DesktopAgent::ThreadExpiry::keep(), std::nullopt));
    auto cms = FlamelinkStore("u1", "t1", databases);
    ASSERT_TRUE(cms.createDocument("chats", "c1", {{"titel", "x"},
                                                   {"deepAgentMemory", AnyValue::map({{"threadId", "other-chats-thread"},
                                                                                      {"activeCheckpointId", "cp1"},
                                                                                      {"activeChatberichtId", "m0"},
                                                                                      {"memoryMode", "sqlite-deep-agent"}})}}));
    const auto threadAfterTurn = [&](const char* prompt) {
        EXPECT_TRUE(coordinator->submit({prompt, {}, {}}, "c1", cloudModel, std::nullopt));
        EXPECT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") != nullptr; }, "the run starts"));
        // Read while the run is live, because the wait for the pointer needs to know which message
        // to look for.
        const std::string id = coordinator->liveRun("c1")->chatberichtId;
        EXPECT_TRUE(eventuallyWithEvents([&] {
            return text(document("chatberichten/" + id), "status") == "afgerond" && coordinator->liveRun("c1") == nullptr;
        }, "the answer is stored"));
        // The memory pointer is written on the coordinator's own queue, not with the answer: wait until it
        // names this turn's message.
        const auto memoryField = [&](const char* field) {
            const auto chat = document("chats/c1");
            const auto memory = chat.find("deepAgentMemory");
            const AnyValue* value = memory != chat.end() ? memory->second[field] : nullptr;
            return value && value->stringValue() ? *value->stringValue() : std::string();
        };
        EXPECT_TRUE(eventuallyWithEvents([&] { return memoryField("activeChatberichtId") == id; }, "the memory pointer names the turn"));
        // Read after the pointer names this turn. Before that the field would still hold the
        // thread of the turn before.
        return memoryField("threadId");
    };
    const auto first = threadAfterTurn("Eerste");
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first, "other-chats-thread") << "another chat's thread is never continued";
    // The second turn must get the same thread as the first. Together with the check above this
    // shows that the pointer is followed when it is the chat's own.
    EXPECT_EQ(threadAfterTurn("Tweede"), first) << "the chat's own thread is continued";
}

// A run declined at its step limit ends its message stopped before completion, its checkpoint
// marked stopped, and leaves neither the pause nor the tracker's entry behind.
TEST_F(ChatRunRoad, ARunDeclinedAtItsStepLimitEndsStopped)
{
    // The policy's 25 does not decide where this run pauses; the run has its own limit of 400
    // steps, as the next test checks by number.
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 25}})}}));
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"look", "Looks once more.", schema}, DesktopAgent::ToolKind::readOnly,
        [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("nothing new")};
        })};
    std::atomic<int> calls{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) {
        // The model asks for the tool each time and does not come to an answer, so the run must
        // reach its limit. The argument n is different in each call: 1, 2, 3 and so on, which
        // keeps the calls from being identical.
        return TestSupport::FakeOllamaReply::stream({R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"look","arguments":{"n":)" +
                                                     std::to_string(++calls) + R"(}}}]},"done":true})"});
    });
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Blijf zoeken", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->stepLimitPause("c1") != nullptr; }, "the run pauses at its limit"))
        << coordinator->lastError().value_or("");
    // A copy, since declining removes the pause and a pointer to it would no longer be valid. The
    // message and thread in it are needed until the end.
    const auto pause = *coordinator->stepLimitPause("c1");
    const auto message = [&] { return document("chatberichten/" + pause.message); };
    ASSERT_TRUE(eventuallyWithEvents([&] { return message().contains("deepAgent"); }, "the pause is stored"));
    // The wait holds the approval and the job, not a live run.
    EXPECT_TRUE(coordinator->recursionApprovals().contains("c1"));
    ASSERT_TRUE(coordinator->pendingJobs().contains("c1"));
    EXPECT_EQ(coordinator->pendingJobs().at("c1").messageId, pause.message);
    EXPECT_FALSE(coordinator->liveRuns().contains("c1"));

    // The run has already returned and nothing is live. Declining therefore has to end the stored
    // message itself, and it drops the approval and the kept job before it returns.
    coordinator->declineMoreSteps("c1");
    EXPECT_EQ(coordinator->stepLimitPause("c1"), nullptr);
    EXPECT_TRUE(coordinator->recursionApprovals().empty());
    EXPECT_TRUE(coordinator->pendingJobs().empty()) << "a declined wait keeps no job";
    EXPECT_EQ(trackedState("c1"), std::nullopt);
    ASSERT_TRUE(eventuallyWithEvents([&] { return text(message(), "status") == "gestopt"; }, "the message ends stopped"));
    EXPECT_EQ(text(message(), "response"), "AGENT_PROGRESS.STOPPED_BEFORE_COMPLETION");
    const auto deepAgent = message().at("deepAgent");
    ASSERT_TRUE(deepAgent.mapValue());
    EXPECT_EQ(text(*deepAgent.mapValue(), "status"), "gestopt");
    // The checkpoint is marked as stopped but still names the same thread, so what the run had
    // done up to its limit can be found.
    EXPECT_EQ(text(*deepAgent.mapValue(), "threadId"), pause.metadata.threadId);
    // The pause is gone, so an approval that comes after the refusal, for example from a second
    // window, has nothing to continue.
    coordinator->approveMoreSteps("c1");
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr) << "a declined pause is answered once";
}

// A run has 400 steps of its own, whatever else the organisation's policy holds.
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
    // Read on the server's thread and set by the test, hence atomic. While it is false the model
    // goes on asking for the tool.
    std::atomic<bool> mayFinish{false};
    std::atomic<int> calls{0};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest&) {
        if (mayFinish) return TestSupport::FakeOllamaReply::stream({streamLine("Eindelijk klaar.", false), streamLine("", true)});
        return TestSupport::FakeOllamaReply::stream({R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"look","arguments":{"n":)" +
                                                     std::to_string(++calls) + R"(}}}]},"done":true})"});
    });
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Blijf zoeken", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->stepLimitPause("c1") != nullptr; }, "the run pauses at its limit"))
        << coordinator->lastError().value_or("");
    const auto pause = *coordinator->stepLimitPause("c1");
    // 400 steps are done although the policy above says 25.
    EXPECT_EQ(pause.approval.completedSteps, 400);
    EXPECT_FALSE(coordinator->isBusy("c1")) << "a paused chat has no live run";
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chatberichten/" + pause.message).contains("deepAgent"); },
                                     "the pause is stored"));
    // A paused message is not finished: it stays "streaming" in the store while the tracker says
    // waiting. The chat is nonetheless free, since no run is live.
    EXPECT_EQ(text(document("chatberichten/" + pause.message), "status"), "streaming");
    EXPECT_EQ(trackedState("c1"), Tracked::waiting);
    // A command of the chat that ends while the run is paused leaves the pause waiting for the user.
    DesktopAgent::DesktopCommand late;
    late.id = "late-1";
    late.chatId = "c1";
    late.status = DesktopAgent::CommandStatus::completed;
    // An end event of a command usually puts its chat back to running. Here the user's answer is
    // still due, so the state must stay waiting, and no notice is added to the one about the
    // pause.
    coordinator->updateCommand(DesktopAgent::CommandEvent::state(late), "c1");
    EXPECT_EQ(trackedState("c1"), Tracked::waiting) << "nothing runs until the user answers the pause";
    EXPECT_EQ(notified("c1"), std::vector<std::string>{l10n.text(DesktopActivity::bodyKey(DesktopActivity::Kind::recursionApproval))});

    // Set before the approval, because the continuation asks the model as soon as it starts.
    // Otherwise it would run for another round of tool calls.
    mayFinish = true;
    coordinator->approveMoreSteps("c1");
    EXPECT_EQ(coordinator->stepLimitPause("c1"), nullptr);
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr && !coordinator->isBusy("c1"); }, "the continuation ends"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/c1").contains("zoekTekst"); }, "the title is stored"));
    const auto message = document("chatberichten/" + pause.message);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Eindelijk klaar.");
    // The title is the prompt itself. A local model answered a cloud chat, and the continuation
    // has no prompt of its own, so it uses the one of the submission it goes on with.
    EXPECT_EQ(text(document("chats/c1"), "titel"), "Blijf zoeken") << "a continuation is titled by its submission";
    coordinator->approveMoreSteps("c1");
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr) << "a second approval finds nothing to continue";
}

// A chat of a local project works in its folder and sees the project's other folders beside it,
// as long as they still exist and are still approved.
TEST_F(ChatRunRoad, AProjectChatsRunSeesTheProjectsOtherApprovedFolders)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    const DesktopAgent::ApprovedFolders approved(runtime);
    std::vector<std::string> folders;
    // Four folders with four fates: werk is the working folder, bronnen stays available, oud loses
    // its approval and weg is removed from disk. Just bronnen may appear as a project folder
    // beside the working folder.
    for (const char* name : {"werk", "bronnen", "oud", "weg"}) {
        std::filesystem::create_directories(folder.path() / name);
        // The project and the approval store compare full paths, so the folder is put in its
        // canonical form first. This has to happen while the folder still exists.
        folders.push_back(*DesktopAgent::ApprovedFolders::canonicalFolder((folder.path() / name).string()));
        ASSERT_TRUE(approved.approveRoot(folders.back(), account));
    }
    const DesktopAgent::LocalProjects projects(runtime);
    const auto project = projects.saveProject(account, std::nullopt, "Werkstuk", folders, folders[0], "Schrijf formeel.");
    ASSERT_TRUE(project);
    ASSERT_TRUE(projects.setChatProject(account, "c1", project->id));
    // Done after the project was saved, so the project still lists both folders. The run has to
    // check them when it starts and cannot rely on the saved list.
    ASSERT_TRUE(approved.removeRoot(folders[2], account));
    std::filesystem::remove_all(folders[3]);
    scriptAnswers({"Gelezen."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Lees alles", {}, {}}, "c1", local, folders[0]));
    const auto messageId = trackedEnd("c1");
    ASSERT_EQ(text(document("chatberichten/" + messageId), "status"), "afgerond") << coordinator->lastError().value_or("");
    const auto requests = ollama.requests("api/chat");
    ASSERT_FALSE(requests.empty());
    const auto& body = requests.front().body;
    EXPECT_NE(body.find("Werkstuk"), std::string::npos) << "the project is in the prompt";
    EXPECT_NE(body.find("Schrijf formeel."), std::string::npos);
    // The path as it stands in the request: the prompt has it in quotes, and those are escaped
    // within the JSON body. Looking for the equals sign as well tells a mount from a mention of
    // the path elsewhere.
    const auto mountLine = [](const std::string& path) { return "= \\\"" + path + "\\\""; };
    EXPECT_NE(body.find("/project-folders/bronnen/ " + mountLine(folders[1])), std::string::npos) << body;
    EXPECT_EQ(body.find(mountLine(folders[0])), std::string::npos) << "the working folder is not mounted again";
    EXPECT_EQ(body.find(mountLine(folders[2])), std::string::npos) << "a folder no longer approved is not mounted";
    EXPECT_EQ(body.find(mountLine(folders[3])), std::string::npos) << "a folder that is gone is not mounted";

    // A new chat started in the project is linked to it before its first run.
    std::optional<std::string> started;
    // After the callback come plan mode and the local project. The link to the project has to be
    // stored before the first run begins, since the run looks it up by the chat.
    coordinator->startNewChat({"Begin het werkstuk", {}, {}}, local, folders[0], [&](std::optional<std::string> id) { started = id; },
                              false, project->id);
    ASSERT_TRUE(eventuallyWithEvents([&] { return started.has_value(); }, "the chat is stored")) << coordinator->lastError().value_or("");
    const auto linked = projects.projectForChat(*started, account);
    ASSERT_TRUE(linked && *linked);
    EXPECT_EQ((*linked)->id, project->id);
    EXPECT_EQ(text(document("chats/" + *started), "workingDirectory"), folders[0]);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(*started); }, "its run ends"));
    const auto first = ollama.requests("api/chat");
    // The last request is the new chat's turn; a local model in a cloud chat is not asked for a
    // title.
    EXPECT_NE(first.back().body.find("/project-folders/bronnen/ " + mountLine(folders[1])), std::string::npos)
        << "the first run already sees the project";

    // A chat stored in the project whose first message cannot be stored stays in the project.
    std::optional<std::optional<std::string>> refused;
    // 1,100,000 characters are more than a stored message may have, so the chat is written and its
    // message is not.
    coordinator->startNewChat({std::string(1'100'000, 'x'), {}, {}}, local, folders[0],
                              [&](std::optional<std::string> id) { refused = id; }, false, project->id);
    ASSERT_TRUE(eventuallyWithEvents([&] { return refused.has_value(); }, "the start is given up"));
    EXPECT_FALSE(*refused) << "no chat is opened";
    auto stored = rest->firestore("t1")->collection("chats").get();
    ASSERT_TRUE(stored);
    std::vector<std::string> inProject;
    for (const auto& chat : stored->documents) {
        const auto linkedChat = projects.projectForChat(std::string(chat.id()), account);
        if (linkedChat && *linkedChat && (*linkedChat)->id == project->id) inProject.emplace_back(chat.id());
    }
    // The chat whose message failed still counts: its link was made before the message was tried.
    // The user finds it in the project and can send the prompt again.
    EXPECT_EQ(inProject.size(), 3u) << "c1, the first new chat and the one whose message failed";
}

// A run works only below a folder that is still approved. The three cases are a folder inside it,
// one beside it whose name begins the same way, and one inside it that does not exist.
TEST_F(ChatRunRoad, AFolderThatIsNoLongerApprovedFailsTheRunAndTellsTheUser)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    const auto approved = folder.path() / "map";
    // "map-lang" starts with "map" but is not below it. A comparison of plain text would let it
    // through; a comparison by path parts does not.
    const auto sibling = folder.path() / "map-lang";
    std::filesystem::create_directories(approved / "sub");
    std::filesystem::create_directories(sibling);
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(runtime).approveRoot(approved.string(), {"u1", "t1", "production"}));
    scriptAnswers({"Gelukt."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    struct Case {
        std::filesystem::path folder;
        bool runs;
    };
    std::string previous;
    for (const auto& [path, runs] : {Case{approved / "sub", true}, Case{sibling, false}, Case{approved / "weg", false}}) {
        SCOPED_TRACE(path.string());
        // submit accepts the prompt in each case. The folder is checked when the run starts, so a
        // refusal shows on the message and in the tracker.
        ASSERT_TRUE(coordinator->submit({"Lees de map", {}, {}}, "c1", local, path.string()));
        previous = trackedEnd("c1", previous);
        const auto message = document("chatberichten/" + previous);
        if (runs) {
            EXPECT_EQ(text(message, "status"), "afgerond");
            continue;
        }
        EXPECT_EQ(text(message, "status"), "error");
        EXPECT_EQ(text(message, "response"), "De gekozen werkmap is niet meer goedgekeurd. Kies de map opnieuw.");
        EXPECT_EQ(trackedState("c1"), Tracked::error);
        EXPECT_EQ(platform->posted.back().body, l10n.text(DesktopActivity::bodyKey(DesktopActivity::Kind::failed)));
        // The failures follow each other quickly, and the notices of one chat are throttled by the
        // clock. Ten seconds are enough for the next failure to be announced.
        clock->advance(std::chrono::seconds(10));
    }
}

// Goes through the answers to a quiz: which requests are refused, how the backend fills the opened
// turn, and what a failed evaluation leaves. Refusals write nothing, so the counts of messages
// later on also cover them.
TEST_F(ChatRunRoad, QuizAnswersOpenATurnTheBackendAnswersAndAFailureClosesOnlyAnOpenOne)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "quiz1", {{"prompt", "Overhoor me"}, {"status", "afgerond"}}));
    ChatMessage quiz;
    quiz.id = "quiz1";
    // Answers and questions are joined by the name "q1". The message is built here and not read
    // from the store, whose record of it has a prompt and a status.
    quiz.editQuizJSON() = R"({"pages":[{"elements":[{"name":"q1","type":"text","title":"Hoofdstad?"}]}]})";
    const QuizAnswers answers{{"q1", QuizAnswer::text("Parijs")}};
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    const auto messagesOfChat = [&] {
        std::vector<AnyValue::Map> found;
        auto all = rest->firestore("t1")->collection("chatberichten").get();
        if (all)
            for (const auto& document : all->documents)
                if (document.id() != "quiz1") found.push_back(document.data());
        return found;
    };

    // Refusals write nothing.
    offline = true;
    // Three refusals, each for its own reason: the window is offline, the model is local and no
    // cloud model is known, and the chat is kept on this computer. Each sets the last error at
    // once, without events.
    coordinator->submitQuizAnswers(quiz, answers, "c1", cloudModel);
    EXPECT_EQ(coordinator->lastError(), "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE");
    offline = false;
    coordinator->submitQuizAnswers(quiz, answers, "c1", local);
    EXPECT_EQ(coordinator->lastError(), "CHAT.MODEL_MISSING") << "a local model needs a cloud model to stand in";
    coordinator->submitQuizAnswers(quiz, answers, "offline-c1", cloudModel);
    EXPECT_EQ(coordinator->lastError(), "OFFLINE_MODE.CLOUD_FEATURE_UNAVAILABLE");
    EXPECT_FALSE(coordinator->isBusy("c1"));

    // The tenant's first cloud model stands in for the local one; the reply is written by the backend.
    cloudModels = {cloudModel};
    std::atomic<bool> failModel{false};
    ollama.respond("api/chat", [&](const TestSupport::FakeOllamaRequest& request) {
        if (failModel) return TestSupport::FakeOllamaReply::json(R"({"error":"kapot"})", 500);
        // Runs on the server's thread, where a failed EXPECT is still recorded for the test. It
        // makes sure that the given answer, and not just the question, is sent to the model.
        EXPECT_NE(request.body.find("Parijs"), std::string::npos) << "the answers reach the model";
        auto reply = TestSupport::FakeOllamaReply::stream({streamLine("Goed: ", false), streamLine("Parijs klopt.", false),
                                                           streamLine("", true)});
        // Keeps the evaluation open while the test tries a prompt and a second submission. Both
        // must find the chat busy.
        reply.delay = 100ms;
        return reply;
    });
    int quizChanges = 0;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::submittingQuizChanged, [&] { ++quizChanges; });
    coordinator->submitQuizAnswers(quiz, answers, "c1", local);
    EXPECT_EQ(coordinator->submittingQuiz(), std::set<std::string>{"c1"});
    // One signal for the insertion and, further on, one for the removal. The repeated submission
    // in between must not send any, so the total stays at two.
    EXPECT_EQ(quizChanges, 1);
    EXPECT_TRUE(coordinator->isBusy("c1"));
    EXPECT_FALSE(coordinator->submit({"Tussendoor", {}, {}}, "c1", cloudModel, std::nullopt)) << "the chat is busy";
    coordinator->submitQuizAnswers(quiz, answers, "c1", cloudModel);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the evaluation ends"));
    EXPECT_TRUE(coordinator->submittingQuiz().empty());
    EXPECT_EQ(quizChanges, 2) << "the insertion and the removal are heard";
    auto messages = messagesOfChat();
    ASSERT_EQ(messages.size(), 1u) << "a second submission while the first is open does nothing";
    EXPECT_EQ(text(messages[0], "status"), "afgerond");
    EXPECT_EQ(text(messages[0], "response"), "Goed: Parijs klopt.");
    EXPECT_EQ(text(messages[0], "prompt"), "CHAT.QUIZ_SUBMITTED_PROMPT");
    // The turn names the cloud model that did the work, not the local one that the chat uses.
    EXPECT_EQ(text(messages[0], "modelIdentifier"), cloudModel.identifier);
    ASSERT_TRUE(messages[0].contains("chat"));
    const auto stored = document("chatberichten/quiz1");
    ASSERT_TRUE(stored.contains("quizResultaat"));
    // The result is stored twice, on the quiz and on the new turn, and must be the same. The quiz
    // keeps its own prompt beside it.
    EXPECT_EQ(stored.at("quizResultaat"), messages[0].at("quizResultaat"));
    EXPECT_EQ(text(stored, "prompt"), "Overhoor me") << "the quiz message keeps its own fields";

    // A failed evaluation closes the still open turn with the error.
    failModel = true;
    // The model now answers with status 500. The turn is opened as before and has to be closed
    // with the error, since nothing else would end it.
    coordinator->submitQuizAnswers(quiz, answers, "c1", cloudModel);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the failed evaluation ends"));
    ASSERT_TRUE(coordinator->lastError());
    EXPECT_TRUE(coordinator->lastError()->starts_with("Er ging iets mis bij het maken van het antwoord: ")) << *coordinator->lastError();
    EXPECT_NE(coordinator->lastError()->find("HTTP 500"), std::string::npos) << "the failure's own words fill the text";
    messages = messagesOfChat();
    ASSERT_EQ(messages.size(), 2u);
    const auto failed = std::ranges::find_if(messages, [&](const auto& message) { return text(message, "status") == "error"; });
    ASSERT_NE(failed, messages.end());
    EXPECT_NE(text(*failed, "response").find("HTTP 500"), std::string::npos) << text(*failed, "response");
    // The first evaluation must still be finished: the failure closes the turn that it belongs to
    // and leaves the others alone.
    EXPECT_EQ(std::ranges::count_if(messages, [&](const auto& message) { return text(message, "status") == "afgerond"; }), 1);
}

// A chat kept on this computer whose local model names nothing is titled from its prompt, which is no
// model's title: the next finished turn titles it again, from its own prompt.
TEST_F(ChatRunRoad, AChatKeptOnThisComputerTitledFromItsPromptIsTitledAgainByTheNextTurn)
{
    // The model answers the title request with nothing. The title then has to come from the
    // prompt, and heeftTitel stays false so that a later turn may try again.
    scriptAnswers({"Antwoord."}, "");
    const ChatRunCoordinator::Model localModel{"qwen3:8b", "Qwen 3", "ollama", true};
    const DesktopAgent::OfflineChats chats(runtime);
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};
    // An online run's policy reply stores the permission to keep chats on this computer.
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"offlineModeAllowed", true}})}}));
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c9", {{"titel", "x"}}));
    ASSERT_TRUE(coordinator->submit({"Online", {}, {}}, "c9", localModel, std::nullopt));
    // The permission arrives with the policy reply of an online run. Without this step the local
    // chat started below would be refused.
    ASSERT_TRUE(eventuallyWithEvents([&] { return storedSession.has_value() && !coordinator->isBusy("c9"); }, "the permission is stored"));

    offline = true;
    std::optional<std::string> chatId;
    coordinator->startNewChat({"Eerste vraag over vulkanen", {}, {}}, localModel, std::nullopt,
                              [&](std::optional<std::string> id) { chatId = id; });
    ASSERT_TRUE(eventuallyWithEvents([&] { return chatId.has_value(); }, "the local chat is stored"));
    ASSERT_TRUE(chatId && chatId->starts_with("offline-"));
    // Reads the chat from the local store afresh each time. A chat that is not there gives an
    // empty map, which keeps the polling simple.
    const auto chatData = [&] { return chats.localChatData(account, *chatId).value().value_or(AnyValue::Map{}); };
    // The chat must also be free, because the next prompt is sent right after the checks and a
    // busy chat would refuse it.
    ASSERT_TRUE(eventuallyWithEvents([&] { return chatData().contains("zoekTekst") && !coordinator->isBusy(*chatId); },
                           "the first turn is titled"))
        << coordinator->lastError().value_or("");
    EXPECT_EQ(text(chatData(), "titel"), "Eerste vraag over vulkanen");
    EXPECT_EQ(chatData().at("heeftTitel").boolValue(), false) << "a title made from the prompt is no model's title";

    ASSERT_TRUE(coordinator->submit({"Tweede vraag over gletsjers", {}, {}}, *chatId, localModel, std::nullopt));
    // The search text exists since the first turn, so its presence says nothing now. A word from
    // the second prompt shows that this turn has been added.
    ASSERT_TRUE(eventuallyWithEvents([&] { return text(chatData(), "zoekTekst").find("gletsjers") != std::string::npos; },
                           "the second turn is searchable"))
        << coordinator->lastError().value_or("");
    EXPECT_EQ(text(chatData(), "titel"), "Tweede vraag over gletsjers");
    EXPECT_EQ(chatData().at("heeftTitel").boolValue(), false);
    // Title and search text behave differently: the title is replaced, while the search text grows
    // and still finds the words of the first turn.
    EXPECT_NE(text(chatData(), "zoekTekst").find("vulkanen"), std::string::npos) << "the earlier turn's words stay";
}

// Takes a chat on this computer through its whole life: refused without permission, run and titled
// by the local model, continued while online, answered again and restored. In between it checks
// that the cloud's messages are still just the one of the online run.
TEST_F(ChatRunRoad, AChatKeptOnThisComputerRunsThroughTheLocalStoreOnly)
{
    scriptAnswers({"Lokaal ", "antwoord."}, "  Lokale titel\n");
    const ChatRunCoordinator::Model localModel{"qwen3:8b", "Qwen 3", "ollama", true};
    const DesktopAgent::OfflineChats chats(runtime);
    const DesktopAgent::AccountScope account{"u1", "t1", "production"};

    // Before any reply told the offline permission, a local chat may not run.
    offline = true;
    std::optional<std::string> refused;
    coordinator->startNewChat({"Mag dit?", {}, {}}, localModel, std::nullopt, [&](std::optional<std::string> id) { refused = id; });
    ASSERT_TRUE(eventuallyWithEvents([&] { return refused.has_value(); }, "the refused chat is stored"));
    ASSERT_TRUE(refused);
    // The refused run is tracked to its end as well. The chat itself was stored, and its message
    // must show the error, so the user sees why no answer came.
    trackedEnd(*refused);
    EXPECT_EQ(coordinator->lastError(), "OFFLINE_MODE.NOT_ALLOWED");
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto stored = chats.localChatMessages(account, *refused).value_or(std::vector<AnyValue::Map>{});
        return stored.size() == 1 && text(stored[0], "status") == "error";
    }, "the refused message shows it"));

    // An online run's policy reply stores the permission with its policy.
    offline = false;
    // Replaces the policy with one that allows working offline. The run that follows stores this
    // permission together with the policy, for use when the cloud cannot be asked.
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"recursionLimit", 40}, {"offlineModeAllowed", true}})}}));
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c9", {{"titel", "x"}}));
    ASSERT_TRUE(coordinator->submit({"Online", {}, {}}, "c9", localModel, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return storedSession.has_value() && !coordinator->isBusy("c9"); }, "the permission is stored"));
    EXPECT_TRUE(storedSession->offlineModeAllowed);
    EXPECT_EQ(storedSession->policy.at("recursionLimit"), AnyValue(40));
    ASSERT_TRUE(eventuallyWithEvents([&] { return trackedState("c9") == Tracked::done; }, "the online run is done"));
    const std::string onlineMessage = tracker->entries().at("c9").chatberichtId;
    const auto onlyTheOnlineMessage = [&] {
        auto cloud = rest->firestore("t1")->collection("chatberichten").get();
        // A failed query counts as not met, so an unreachable store cannot pass for an empty one.
        // The online message is the one exception that may be there.
        return cloud && std::ranges::all_of(cloud->documents, [&](const auto& document) { return document.id() == onlineMessage; });
    };

    offline = true;
    // Offline, the chat decides and not only the model: a cloud chat is turned away by submit
    // itself, which returns false.
    EXPECT_FALSE(coordinator->submit({"Hoi", {}, {}}, "c1", cloudModel, std::nullopt));
    EXPECT_EQ(coordinator->lastError(), "OFFLINE_MODE.CLOUD_CHAT_BLOCKED") << "a cloud chat is refused offline";

    std::optional<std::string> chatId;
    coordinator->startNewChat({"Maak een lijst", {}, {}}, localModel, std::nullopt, [&](std::optional<std::string> id) { chatId = id; });
    ASSERT_TRUE(eventuallyWithEvents([&] { return chatId.has_value(); }, "the local chat is stored"));
    ASSERT_TRUE(chatId->starts_with("offline-"));
    const auto chatData = [&] { return chats.localChatData(account, *chatId).value().value_or(AnyValue::Map{}); };
    ASSERT_TRUE(eventuallyWithEvents([&] { return chatData().contains("zoekTekst"); }, "the local chat is titled"))
        << coordinator->lastError().value_or("");
    // The model's title comes with spaces in front and a line end behind. Since it is a title from
    // a model, heeftTitel becomes true and the second turn does not ask again.
    EXPECT_EQ(text(chatData(), "titel"), "Lokale titel") << "named by the local model, trimmed";
    EXPECT_EQ(chatData().at("heeftTitel").boolValue(), true);
    ASSERT_TRUE(eventuallyWithEvents([&] { return chatData().contains("deepAgentMemory"); }, "the memory is kept locally"));

    // A second turn goes on from the first in the same local chat.
    offline = false;
    ASSERT_TRUE(coordinator->submit({"En nog een", {}, {}}, *chatId, localModel, std::nullopt)) << "a local chat needs no cloud";
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(*chatId); }, "the second turn ends"));
    std::vector<AnyValue::Map> messages;
    // Read again in each poll. The order of the two messages is not checked here; both have to be
    // finished.
    ASSERT_TRUE(eventuallyWithEvents([&] {
        messages = chats.localChatMessages(account, *chatId).value_or(std::vector<AnyValue::Map>{});
        return messages.size() == 2 && std::ranges::all_of(messages, [&](const auto& m) { return text(m, "status") == "afgerond"; });
    }, "both answers are stored locally"));
    for (const auto& message : messages) {
        EXPECT_EQ(text(message, "response"), "Lokaal antwoord.");
        EXPECT_EQ(text(message, "chatId"), *chatId);
    }
    EXPECT_TRUE(onlyTheOnlineMessage()) << "nothing of a local chat reaches the cloud";
    EXPECT_TRUE(eventuallyWithEvents([&] { return trackedState(*chatId) == Tracked::done; }, "the second turn is done"));
    for (const auto& request : ollama.requests("api/chat")) {
        if (request.body.find(titlePrompt) != std::string::npos) {
            // Had the second turn asked for a title, its request would carry the second prompt as
            // the first words of the chat. The requests found must be about the first.
            EXPECT_NE(request.body.find("Maak een lijst"), std::string::npos) << "titled by the first prompt";
        }
    }

    // Regenerating and restoring a local chat stay on this computer too.
    const auto decoded = [&] {
        std::vector<ChatMessage> decodedMessages;
        const auto documents = chats.localChatMessages(account, *chatId).value_or(std::vector<AnyValue::Map>{});
        for (const auto& document : documents)
            decodedMessages.push_back(ChatMessage::fromDocument(text(document, "id"), document));
        // The store may give the messages in either order, so the one with the first prompt is put
        // at index 0. The steps below address them by that index.
        std::ranges::sort(decodedMessages, {}, [](const ChatMessage& m) { return m.prompt == "Maak een lijst" ? 0 : 1; });
        return decodedMessages;
    };
    offline = true;
    // The message belongs to the local chat but is offered under the cloud chat "c1". The chat's
    // identifier alone decides, and offline it is refused.
    coordinator->regenerate(decoded()[0], "c1", localModel, std::nullopt);
    EXPECT_EQ(coordinator->lastError(), "OFFLINE_MODE.CLOUD_CHAT_BLOCKED") << "a cloud chat is not regenerated offline";
    auto second = decoded()[1];
    coordinator->regenerate(second, *chatId, localModel, std::nullopt);
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(*chatId); }, "the regeneration ends"));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto again = decoded();
        // The replaced answer has to be kept once, in the local store. The model gives the same
        // text again, so the version count and not the answer shows that the regeneration
        // happened.
        return again.size() == 2 && again[1].status == "afgerond" && again[1].versions().size() == 1;
    }, "the regenerated answer keeps its version locally")) << coordinator->lastError().value_or("");
    std::optional<std::string> restoredPrompt;
    coordinator->restoreCheckpoint(1, decoded(), *chatId, [&](std::optional<std::string> prompt) {
        // A missing prompt is turned into a visible text. The wait would otherwise go on for a
        // callback that has already come with nothing.
        restoredPrompt = prompt.value_or("<none>");
    });
    ASSERT_TRUE(eventuallyWithEvents([&] { return restoredPrompt.has_value(); }, "the restore ends"));
    EXPECT_EQ(restoredPrompt, "En nog een");
    const auto kept = decoded();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].prompt, "Maak een lijst");
    const auto memory = chatData().at("deepAgentMemory");
    ASSERT_TRUE(memory.mapValue());
    // The turn that the pointer named has been deleted. It must go back to the turn that stays, or
    // the next prompt would continue from a deleted one.
    EXPECT_EQ((*memory.mapValue()).at("activeChatberichtId"), AnyValue(kept[0].id)) << "the memory points at the kept turn";
    EXPECT_TRUE(onlyTheOnlineMessage());
}

// One tool sends steps, a goal, a page and pictures. The test checks which of them open something
// in the window and which end up on the message.
TEST_F(ChatRunRoad, GeneratedPicturesGoalsPagesAndFinishedDocumentsReachTheMessageAndTheWindow)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"draw", "Draws.", schema}, DesktopAgent::ToolKind::readOnly,
        [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
           const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            using Step = DesktopAgent::AgentTimelineStep;
            // Only a finished step of a document tool opens its file.
            context.emit(DesktopAgent::AgentEvent::step(Step{"tool:1", "create_local_document", Step::Status::running,
                                                             Step::Kind::tool, std::nullopt, "/verslag.docx"}));
            // Finished, but write_file is no tool that makes a document, so this file is not
            // opened. The step before it is a document tool but is still running. Only the third
            // step meets both conditions.
            context.emit(DesktopAgent::AgentEvent::step(Step{"tool:2", "write_file", Step::Status::completed,
                                                             Step::Kind::tool, std::nullopt, "/notities.txt"}));
            context.emit(DesktopAgent::AgentEvent::step(Step{"tool:1", "create_local_document", Step::Status::completed,
                                                             Step::Kind::tool, std::nullopt, "/verslag.docx"}));
            DesktopAgent::DesktopGoal goal;
            goal.chatId = context.scope().chatId;
            goal.text = "Alle dieren getekend";
            context.emit(DesktopAgent::AgentEvent::goal(goal));
            context.emit(DesktopAgent::AgentEvent::browser("https://example.org/dieren"));
            // Two good pictures around one that cannot be decoded.
            context.emit(DesktopAgent::AgentEvent::image({{"aGVsbG8=", "image/png", "kat.png"},
                                                          {"%%%", "image/png", "kapot.png"},
                                                          {"d29ybGQ=", "image/png", "hond.png"}},
                                                         "beeldmodel", "Katten"));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("drawn")};
        })};
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"draw","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Hier zijn ze.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Teken dieren", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the run ends"));
    const std::string messageId = tracker->entries().at("c1").chatberichtId;
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/c1").contains("zoekTekst"); }, "the turn is closed"));
    const auto message = document("chatberichten/" + messageId);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Hier zijn ze.");
    EXPECT_EQ(text(message, "type"), "beeld");
    EXPECT_EQ(text(message, "beeldLabel"), "Katten");
    EXPECT_EQ(text(message, "beeldModelIdentifier"), "beeldmodel");
    ASSERT_TRUE(message.contains("beelden"));
    // The order follows the events: the file with the completed step, then the goal, then the
    // page.
    EXPECT_EQ(shown, (std::vector<std::string>{"c1 file /verslag.docx", "c1 goal Alle dieren getekend",
                                               "c1 page https://example.org/dieren"}));
    // The picture that cannot be decoded gets no identifier; the others keep their order.
    EXPECT_EQ(DesktopCore::JSONValue::fromAny(message.at("beelden")).jsonString(),
              R"(["bestanden/00000000-0000-4000-8000-100000000001","bestanden/00000000-0000-4000-8000-100000000002"])");
}

// A run stopped while its tool works still hands that tool's goal, page, finished file and notice to
// the window; only its live state is gone.
TEST_F(ChatRunRoad, EventsOfAStoppedRunStillReachTheWindow)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"draw", "Draws.", schema}, DesktopAgent::ToolKind::readOnly,
        [started, release](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
                           const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            *started = true;
            // Holds for at most sixty seconds until the chat is stopped, and ignores the
            // cancellation. The events after it are therefore sent by a run that is already
            // stopped.
            for (int wait = 0; wait < 6000 && !*release; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            using Step = DesktopAgent::AgentTimelineStep;
            DesktopAgent::DesktopGoal goal;
            goal.chatId = context.scope().chatId;
            goal.text = "Getekend";
            context.emit(DesktopAgent::AgentEvent::goal(goal));
            context.emit(DesktopAgent::AgentEvent::browser("https://example.org/dieren"));
            context.emit(DesktopAgent::AgentEvent::step(Step{"tool:1", "create_local_document", Step::Status::completed,
                                                             Step::Kind::tool, std::nullopt, "/verslag.docx"}));
            // Sent last, so once this notice is shown the events before it have been handled as
            // well. The test waits for it and then compares the whole list.
            context.emit(DesktopAgent::AgentEvent::policyNotice("Beleid toegepast."));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("drawn")};
        })};
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(titlePrompt) != std::string::npos)
            return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"draw","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Klaar.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Teken dieren", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return started->load(); }, "the tool works"));
    coordinator->stop("c1");
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr);
    *release = true;
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->notice() == "Beleid toegepast."; }, "the notice arrives"));
    EXPECT_EQ(shown, (std::vector<std::string>{"c1 goal Getekend", "c1 page https://example.org/dieren",
                                               "c1 file /verslag.docx"}));
    // Late events have to find the chat without live state and leave it so; otherwise a stopped
    // chat would look busy again.
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr) << "no live state comes back";
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the stopped run returns";
}

// A recovery continues the interrupted message and does not open a new one. First it is tried
// without a record of the attempt, then with a checkpoint as a crash leaves it.
TEST_F(ChatRunRoad, ARecoveredRunContinuesItsOwnMessageAndKeepsWhatTheInterruptedAttemptDid)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "m1", {{"prompt", "Beschrijf de kat"}, {"status", "streaming"},
                                                             {"agentPlan", AnyValue::map({{"titel", "Kat beschrijven"}})}}));
    ChatMessage interrupted;
    interrupted.id = "m1";
    interrupted.prompt = "Beschrijf de kat";
    interrupted.response = "Half beschreven";
    // Tools and to-dos of the interrupted attempt. The recovery starts its live state from them,
    // and the tool must still be on the message at the end, although the recovery itself uses
    // none.
    interrupted.editToolUse() = {"read_file"};
    interrupted.editTodos() = {{"Kat bekijken", DesktopAgent::AgentTodo::Status::completed}};
    scriptAnswers({"Een ", "rode kat."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    const auto status = [&] { return text(document("chatberichten/m1"), "status"); };

    // Without a record of the interrupted attempt there is nothing to continue: the message keeps
    // what that attempt had answered.
    coordinator->recoverRun("c1", interrupted, local, std::nullopt, false, {});
    EXPECT_TRUE(coordinator->isBusy("c1"));
    EXPECT_EQ(trackedEnd("c1"), "m1");
    EXPECT_EQ(status(), "error");
    // There is nothing to resume, so the run ends with an error. The half answer must not be
    // replaced by the error's text, or the user would lose it.
    EXPECT_EQ(text(document("chatberichten/m1"), "response"), "Half beschreven");
    EXPECT_EQ(trackedState("c1"), Tracked::error);

    // An attempt that saved a checkpoint and never ended, as a crash leaves it.
    const auto threadId = DesktopAgent::AccountScope{"u1", "t1", "production"}.threadID("c1");
    const DesktopAgent::ThreadStore threads(runtime);
    ASSERT_TRUE(threads.touchThread(threadId, {{"u1", "t1", "production"}, "c1"}, DesktopAgent::ThreadExpiry::never(),
                                    std::nullopt));
    ASSERT_TRUE(
        DesktopAgent::RecoverableRuns(runtime).beginRecoverableRun(threadId, "m1", std::nullopt, false, false, {}));
    DesktopAgent::ThreadState saved;
    saved.messages = {DesktopAgent::AgentMessage::human("Beschrijf de kat", "h1")};
    ASSERT_TRUE(threads.saveCheckpoint(threadId, std::nullopt, saved));
    coordinator->recoverRun("c1", interrupted, local, std::nullopt, false, {});
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") != nullptr; }, "the recovery starts"));
    EXPECT_EQ(coordinator->liveRun("c1")->chatberichtId, "m1") << "the run continues the interrupted message";
    // Checked before the model's answer is in, so these to-dos can only be those of the
    // interrupted attempt.
    EXPECT_EQ(coordinator->liveRun("c1")->turn.todos, interrupted.todos()) << "the live run starts from the attempt's to-dos";
    ASSERT_TRUE(eventuallyWithEvents([&] { return status() == "afgerond"; }, "the recovery finishes")) << coordinator->lastError().value_or("");
    const auto message = document("chatberichten/m1");
    EXPECT_EQ(text(message, "response"), "Een rode kat.");
    ASSERT_TRUE(message.contains("toolUse"));
    EXPECT_EQ(message.at("toolUse"), AnyValue::array({"read_file"})) << "the earlier attempt's tools stay";
    ASSERT_TRUE(message.contains("agentPlan"));
    EXPECT_EQ(message.at("agentPlan"), AnyValue::map({{"titel", "Kat beschrijven"}})) << "a recovering run keeps the stored plan";
}

// A recovery goes on from the answer the interrupted attempt had given: the chat shows it from the
// recovery's start, and it stays the message's answer when the recovery is stopped before anything new
// streamed or ends with an empty answer of its own.
TEST_F(ChatRunRoad, ARecoveryStartsFromTheInterruptedAnswer)
{
    struct Case {
        const char* what;
        const char* chatId;
        bool stopAtOnce; // else the model answers with nothing
        const char* status;
    };
    // Two ways in which a recovery brings no text of its own: the user stops it before the model
    // has answered, or the model answers with nothing. In both the half answer has to stay.
    for (const auto& c :
         {Case{"stopped at once", "c1", true, "gestopt"}, Case{"an empty answer", "c2", false, "afgerond"}}) {
        SCOPED_TRACE(c.what);
        // Each case has its own chat and message, so the record and the checkpoint of the first
        // cannot affect the second.
        const std::string messageId = std::string("m-") + c.chatId;
        FlamelinkStore store("u1", "t1", databases);
        ASSERT_TRUE(store.createDocument("chats", c.chatId, {{"titel", "x"}}));
        ASSERT_TRUE(store.createDocument(
            "chatberichten", messageId,
            {{"prompt", "Beschrijf de kat"}, {"status", "streaming"}, {"response", "Half beschreven"}}));
        // The interrupted attempt saved a checkpoint and never ended, as a crash leaves it.
        const auto threadId = DesktopAgent::AccountScope{"u1", "t1", "production"}.threadID(c.chatId);
        const DesktopAgent::ThreadStore threads(runtime);
        ASSERT_TRUE(threads.touchThread(threadId, {{"u1", "t1", "production"}, c.chatId},
                                        DesktopAgent::ThreadExpiry::never(), std::nullopt));
        ASSERT_TRUE(DesktopAgent::RecoverableRuns(runtime).beginRecoverableRun(threadId, messageId, std::nullopt, false,
                                                                               false, {}));
        DesktopAgent::ThreadState saved;
        saved.messages = {DesktopAgent::AgentMessage::human("Beschrijf de kat", "h1")};
        ASSERT_TRUE(threads.saveCheckpoint(threadId, std::nullopt, saved));
        // The model holds its empty answer until the test has looked at the recovery's start.
        auto release = std::make_shared<std::atomic<bool>>(false);
        ollama.respond("api/chat", [release](const TestSupport::FakeOllamaRequest& request) {
            if (request.body.find(titlePrompt) != std::string::npos)
                return TestSupport::FakeOllamaReply::stream({streamLine("Titel", false), streamLine("", true)});
            // Holds the model's reply for at most ten seconds. In this time the live state can be
            // looked at and, in the first case, the stop be given before anything new has
            // streamed.
            for (int wait = 0; wait < 1000 && !*release; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return TestSupport::FakeOllamaReply::stream({streamLine("", true)});
        });
        ChatMessage interrupted;
        interrupted.id = messageId;
        interrupted.prompt = "Beschrijf de kat";
        interrupted.response = "Half beschreven";

        coordinator->recoverRun(c.chatId, interrupted, cloudModel, std::nullopt, false, {});
        ASSERT_TRUE(
            eventuallyWithEvents([&] { return coordinator->liveRun(c.chatId) != nullptr; }, "the recovery starts"));
        // The live text begins with the interrupted answer and not empty. A chat that opened on
        // this message would otherwise lose its text for a moment.
        EXPECT_EQ(coordinator->liveRun(c.chatId)->turn.text, "Half beschreven") << "shown from the recovery's start";
        if (c.stopAtOnce) coordinator->stop(c.chatId);
        *release = true;
        // The status is waited for first; then the pool and the events are drained, so a write
        // that comes late would still be seen by the two checks below.
        ASSERT_TRUE(eventuallyWithEvents(
            [&] { return text(document("chatberichten/" + messageId), "status") == c.status; }, "the recovery ends"));
        QThreadPool::globalInstance()->waitForDone();
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
        EXPECT_EQ(text(document("chatberichten/" + messageId), "status"), c.status);
        EXPECT_EQ(text(document("chatberichten/" + messageId), "response"), "Half beschreven");
    }
}

// A run that was cut off inside a tool with side effects cannot tell whether the tool did its work:
// recovery first stops and names the call, and goes on only once the user accepted it.
TEST_F(ChatRunRoad, ARecoveryWithAToolCallOfUnknownOutcomeWaitsUntilTheUserAcceptsIt)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "m1", {{"prompt", "Schrijf het verslag"}, {"status", "streaming"}}));
    ChatMessage interrupted;
    interrupted.id = "m1";
    interrupted.prompt = "Schrijf het verslag";
    interrupted.response = "Bezig met schrijven";
    scriptAnswers({"Verslag ", "hersteld."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    const auto threadId = DesktopAgent::AccountScope{"u1", "t1", "production"}.threadID("c1");
    const DesktopAgent::ThreadStore threads(runtime);
    const DesktopAgent::RecoverableRuns runs(runtime);
    ASSERT_TRUE(threads.touchThread(threadId, {{"u1", "t1", "production"}, "c1"}, DesktopAgent::ThreadExpiry::never(),
                                    std::nullopt));
    ASSERT_TRUE(runs.beginRecoverableRun(threadId, "m1", std::nullopt, false, false, {}));
    DesktopAgent::ThreadState saved;
    saved.messages = {DesktopAgent::AgentMessage::human("Schrijf het verslag", "h1")};
    ASSERT_TRUE(threads.saveCheckpoint(threadId, std::nullopt, saved));
    // The write started and the run died before its receipt was completed.
    const DesktopAgent::ToolCall write{"call-1", "write_file", DesktopCore::JSONValue::object({{"path", "/verslag.txt"}})};
    ASSERT_TRUE(runs.startToolReceipt(threadId, "m1", write, DesktopAgent::ToolKind::tracked));
    // The receipt says that the call had begun to have an effect but not how it ended. This is the
    // difference from a call that merely started, and it is why the recovery must not simply
    // repeat or skip it.
    ASSERT_TRUE(runs.markToolReceiptEffect(threadId, "m1", "call-1"));
    const auto message = [&] { return document("chatberichten/m1"); };

    EXPECT_EQ(coordinator->uncertainCalls("m1"), nullptr);
    coordinator->recoverRun("c1", interrupted, local, std::nullopt, false, {});
    EXPECT_EQ(trackedEnd("c1"), "m1");
    ASSERT_TRUE(eventuallyWithEvents([&] { return text(message(), "status") == "error"; }, "the recovery stops"));
    EXPECT_EQ(text(message(), "response"), "Bezig met schrijven") << "the interrupted answer is kept";
    EXPECT_EQ(coordinator->lastError(), "Een eerdere actie is onzeker.") << "the code's sentence of the catalogue";
    // The pointer is null while nothing is uncertain. Kept under the message, the entry gives the
    // chat what it needs for its question: the call's identifier, the tool and a summary with the
    // file.
    const auto* uncertain = coordinator->uncertainCalls("m1");
    ASSERT_NE(uncertain, nullptr);
    ASSERT_EQ(uncertain->size(), 1u);
    EXPECT_EQ((*uncertain)[0].callId, "call-1");
    EXPECT_EQ((*uncertain)[0].name, "write_file");
    EXPECT_NE((*uncertain)[0].summary.find("/verslag.txt"), std::string::npos);
    EXPECT_TRUE(ollama.requests("api/chat").empty()) << "the model is not asked while the call is open";
    EXPECT_FALSE(coordinator->isBusy("c1"));

    // Dropped, the calls are offered by no page of the chat; a recovery that stops on them again holds them anew.
    EXPECT_EQ(coordinator->uncertain().size(), 1u) << "kept under the run's message";
    // Dropping affects the offer to the user and not the receipt. The next recovery finds the same
    // open call in the store and stops on it again.
    coordinator->dropUncertainCalls("m1");
    EXPECT_EQ(coordinator->uncertainCalls("m1"), nullptr);
    EXPECT_TRUE(coordinator->uncertain().empty());
    coordinator->recoverRun("c1", interrupted, local, std::nullopt, false, {});
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->uncertainCalls("m1") && !coordinator->isBusy("c1"); },
                                     "the second recovery stops on the same call"));
    EXPECT_TRUE(ollama.requests("api/chat").empty());

    // The last argument lists the calls whose outcome the user accepts. It must name the open
    // call; an empty list, as in the two attempts before, stops at it.
    coordinator->recoverRun("c1", interrupted, local, std::nullopt, false, {"call-1"});
    // Checked before any events are handled: the offer goes away when the decision is given, not
    // when the recovery is done.
    EXPECT_EQ(coordinator->uncertainCalls("m1"), nullptr) << "the decision is taken";
    ASSERT_TRUE(eventuallyWithEvents([&] { return text(message(), "status") == "afgerond"; }, "the recovery finishes"))
        << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message(), "response"), "Verslag hersteld.");
    EXPECT_EQ(coordinator->uncertainCalls("m1"), nullptr);
    // The receipt is closed with the recovery. If it stayed open, a later crash on this message
    // would bring the same question again.
    EXPECT_TRUE(runs.openToolReceipts(threadId, "m1").value().empty()) << "the accepted call is closed";
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    EXPECT_EQ(trackedState("c1"), Tracked::done);
}

// A recovery goes on with the interrupted message as it was sent: its files, names and pictures
// stay when uploads are closed meanwhile, and working offline does not keep its cloud chat from going on.
TEST_F(ChatRunRoad, ARecoveryGoesOnWithTheMessagesOwnFiles)
{
    // The folder of the signed-in user's files. The storage path of an attachment is this folder
    // with the file's own part, and the name is kept beside it.
    const std::string files = "tenantDocs/t1/userDocs/u1/files/";
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(local->storage()->upload(files + "f1/kat.png", DesktopCore::Bytes{'P', 'N', 'G'}, "image/png", {}, {}));
    ChatMessage interrupted;
    interrupted.id = "m1";
    interrupted.prompt = "Beschrijf de kat";
    interrupted.editFileNames() = {"kat.png"};
    // A document from an earlier turn that goes along again. It was not uploaded here, which does
    // not matter: the run names it in the prompt and does not fetch it for this.
    interrupted.editRepeatDocuments() = {files + "f2/verslag.pdf"};
    interrupted.editAttachments() = {
        DesktopCore::JSONValue::object({{"isImage", true}, {"storagePath", files + "f1/"}, {"fileName", "kat.png"}})};
    scriptAnswers({"Een rode kat."}, "Titel");
    const ChatRunCoordinator::Model seeing{"llava:7b", "LLaVA", "ollama", true};
    const auto threadId = DesktopAgent::AccountScope{"u1", "t1", "production"}.threadID("c1");
    const DesktopAgent::ThreadStore threads(runtime);
    ASSERT_TRUE(threads.touchThread(threadId, {{"u1", "t1", "production"}, "c1"}, DesktopAgent::ThreadExpiry::never(),
                                    std::nullopt));
    // Either condition would change a new submission. A recovery sends what was sent before, so
    // both cases expect the same files and pictures.
    const struct {
        const char* what;
        bool uploads;
        bool offline;
    } cases[] = {{"uploads closed", false, false}, {"working offline", true, true}};
    std::string prompt;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::liveRunsChanged, [&] {
        // Keeps the prompt of the live run each time the set of live runs changes. After the run
        // there is no live state left to read it from; the signal for its removal finds no run and
        // leaves the text as it was.
        if (const auto* live = coordinator->liveRun("c1")) prompt = live->prompt;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, together with the begun run and the checkpoint, because the
        // recovery before it has completed them and the message is removed at the end of the loop.
        ASSERT_TRUE(
            store.createDocument("chatberichten", "m1", {{"prompt", "Beschrijf de kat"}, {"status", "streaming"}}));
        ASSERT_TRUE(
            DesktopAgent::RecoverableRuns(runtime).beginRecoverableRun(threadId, "m1", std::nullopt, false, false, {}));
        DesktopAgent::ThreadState saved;
        saved.messages = {DesktopAgent::AgentMessage::human("Beschrijf de kat", "h1")};
        ASSERT_TRUE(threads.saveCheckpoint(threadId, std::nullopt, saved));
        uploadsAllowed = c.uploads;
        offline = c.offline;
        const auto before = selections.size();
        prompt.clear();
        coordinator->recoverRun("c1", interrupted, seeing, std::nullopt, false, {});
        ASSERT_TRUE(eventuallyWithEvents([&] { return text(document("chatberichten/m1"), "status") == "afgerond"; },
                                         "the recovery finishes"))
            << coordinator->lastError().value_or("");
        EXPECT_EQ(coordinator->lastError(), std::nullopt);
        ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the run ends"));
        std::lock_guard lock(mutex);
        ASSERT_GT(selections.size(), before);
        EXPECT_EQ(selections.back().cloudFileNames, interrupted.fileNames());
        // The uploaded bytes are "PNG" and the picture arrives in its converted form, named as the
        // message names it.
        EXPECT_EQ(selections.back().turnImages,
                  (std::vector<std::pair<std::string, std::string>>{{"kat.png", "data:image/jpeg;base64,SlBFRw=="}}));
        EXPECT_NE(prompt.find("\"verslag.pdf\""), std::string::npos)
            << "the repeated document is named in the prompt: " << prompt;
        ASSERT_TRUE(rest->firestore("t1")->document("chatberichten/m1").remove());
    }
}

// A failure's code is shown in the interface language; a code the catalogue lacks shows as its key.
TEST_F(ChatRunRoad, ARecoveryWithNothingToResumeFailsWithItsCodesText)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "m1", {{"prompt", "Schrijf het verslag"}, {"status", "streaming"}}));
    ChatMessage interrupted;
    interrupted.id = "m1";
    interrupted.prompt = "Schrijf het verslag";
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    // No interrupted run was ever recorded for this chat's thread.
    coordinator->recoverRun("c1", interrupted, local, std::nullopt, false, {});
    // The fixture's translator has no sentence for this code, so the key itself is the text that
    // both the message and the last error must show.
    const std::string expected("LOCAL.RECOVERY_UNAVAILABLE");
    // The stored failure and the shown one arrive separately; both must come.
    EXPECT_TRUE(eventuallyWithEvents(
        [&] { return text(document("chatberichten/m1"), "status") == "error" && coordinator->lastError() == expected; },
        "the recovery fails and says so"));
    EXPECT_EQ(text(document("chatberichten/m1"), "response"), expected);
    // The error is shown once the message's end is stored, a moment after the write is seen.
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->lastError() == expected; }, "the error is shown"))
        << coordinator->lastError().value_or("");
    EXPECT_TRUE(ollama.requests("api/chat").empty());
}

// With image generation switched on, a cloud run's image tool may build on the turn's pictures and
// the chat's earlier ones, its generated pictures found through their file records.
// The checkpoints a cloud chat's messages still name are read from the user's own messages of that chat;
// a chat kept on this computer has none, whatever the store holds.
TEST_F(ChatRunRoad, RetainedCheckpointsAreTheUsersOwnMessagesOfACloudChat)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chats", "c2", {{"titel", "y"}}));
    // A message refers to its chat by document reference, so the reference is made from the chat's
    // path. A plain identifier would not be found by the query.
    const auto chat = [&](const std::string& id) { return rest->firestore("t1")->document("chats/" + id).value(); };
    const auto memory = [](const std::string& input, const std::string& output) {
        // The checkpoint a turn started from and the one it ended with. Consecutive turns share
        // one: "k2" ends m1 and starts m2.
        return AnyValue::map({{"inputCheckpointId", input}, {"outputCheckpointId", output}});
    };
    ASSERT_TRUE(store.createDocument("chatberichten", "m1", {{"chat", chat("c1")}, {"deepAgent", memory("k1", "k2")}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "m2", {{"chat", chat("c1")}, {"deepAgent", memory("k2", "k3")}}));
    ASSERT_TRUE(store.createDocument("chatberichten", "m3", {{"chat", chat("c2")}, {"deepAgent", memory("x1", "x2")}}));
    // The same chat, but written as another user. Its "u1" and "u2" must not appear in the result,
    // even though the chat matches.
    ASSERT_TRUE(FlamelinkStore("u2", "t1", databases)
                    .createDocument("chatberichten", "m4", {{"chat", chat("c1")}, {"deepAgent", memory("u1", "u2")}}));
    const struct {
        bool offline;
        // m1 gives k1 and k2, m2 gives k2 and k3, and the shared one is named once. For a chat on
        // this computer the answer is empty although the same store is passed.
        std::vector<std::string> expected;
    } cases[] = {
        {false, {"k1", "k2", "k3"}},
        {true, {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ChatRunCoordinator::retainedCheckpointIDs(store, "c1", test.offline), test.expected) << test.offline;
}

// An image tool may build on pictures of the chat. This sets up pictures of three origins, the
// turn's own, those attached earlier and those generated earlier, and checks that each lands in
// its own list and that pictures of others do not.
TEST_F(ChatRunRoad, AnImageToolSeesTheChatsEarlierPicturesAtTheirStoragePaths)
{
    // A clock for the store's own time stamps. Advancing it before the message is written puts
    // that message clearly after the chat.
    auto written = std::make_shared<DesktopCore::ManualClock>();
    FlamelinkStore store("u1", "t1", databases, written);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}, {"heeftTitel", true}}));
    const auto chat = rest->firestore("t1")->document("chats/c1").value();
    const auto own = ChatHistory::ownFilePrefix("t1", "u1");
    // The file record is in the default database, not in the tenant's. Folder and name give the
    // storage path, so gen1 becomes the user's prefix followed by kat.png.
    ASSERT_TRUE(rest->firestore(CloudBackend::defaultDatabaseName)->document("bestanden/gen1").set({{"storagePath", own}, {"file", "kat.png"}}));
    ASSERT_TRUE(rest->firestore(CloudBackend::defaultDatabaseName)
                    ->document("bestanden/gen2")
                    .set({{"storagePath", "tenantDocs/t1/userDocs/u2"}, {"file", "hond.png"}}));
    const auto picture = [](const std::string& folder, const std::string& name) {
        return AnyValue::map({{"isImage", true}, {"storagePath", folder}, {"fileName", name}});
    };
    written->advance(1s);
    // Four generated pictures are named and one is usable: gen1. The second is another user's, the
    // third does not have the form of a record path, and the fourth has no record.
    ASSERT_TRUE(store.createDocument("chatberichten", "m0",
                                     {{"chat", chat},
                                      {"prompt", "Teken een kat"},
                                      {"status", "afgerond"},
                                      {"response", "Klaar"},
                                      {"attachments", AnyValue::array({picture(own, "foto.png")})},
                                      // Another user's picture, a record id that is no id, a missing record.
                                      {"beelden", AnyValue::array({"bestanden/gen1", "bestanden/gen2", "x/bestanden/a b", "bestanden/geen"})}}));
    scriptAnswers({"Getekend."}, "Titel");
    assistants["c1"] = {.assistentId = "a1", .imageModel = "beeldmodel"};
    // The turn's own picture is given as an attachment with a storage path. It must be listed as
    // current and not among the earlier ones, although its message is stored before the run
    // starts.
    ComposerSubmission submission{.text = "Nog een", .attachments = AnyValue::Array{picture(own, "nieuw.png")}};
    submission.toolSettings = {{"generate_images", "enabled"}};
    ASSERT_TRUE(coordinator->submit(submission, "c1", cloudModel, std::nullopt));
    const auto first = trackedEnd("c1");
    ASSERT_FALSE(selections.empty());
    const auto sources = selections.back().imageSources;
    EXPECT_EQ(sources.currentBeeldUrls, std::vector<std::string>{own + "nieuw.png"});
    EXPECT_EQ(sources.previouslyAttachedImages, std::vector<std::string>{own + "foto.png"});
    EXPECT_EQ(sources.previouslyGeneratedImages, std::vector<std::string>{own + "kat.png"});
    EXPECT_EQ(sources.beeldModelIdentifier, "beeldmodel");

    // Hidden, the tool gets nothing, and neither does a local model's run.
    const struct {
        const char* what;
        const char* setting;
        ChatRunCoordinator::Model model;
    } quiet[] = {{"hidden", "hidden", cloudModel}, {"local model", "enabled", {"qwen3:8b", "Qwen 3", "ollama", true}}};
    std::string previous = first;
    for (const auto& test : quiet) {
        submission.toolSettings = {{"generate_images", test.setting}};
        ASSERT_TRUE(coordinator->submit(submission, "c1", test.model, std::nullopt)) << test.what;
        previous = trackedEnd("c1", previous);
        EXPECT_EQ(selections.back().imageSources, ToolsIntegrations::ImageGenerationSources{}) << test.what;
    }
}

// The same message is answered again twice, first without permission for uploads and then with it.
// Its stored picture must be missing from the first request and present in the second.
TEST_F(ChatRunRoad, ARegeneratedMessageSendsItsStoredPictureUnlessUploadsAreClosed)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/files/f1/kat.png", DesktopCore::Bytes{'P', 'N', 'G'},
                                         "image/png", {}, {}));
    ChatMessage message;
    message.id = "m1";
    message.prompt = "Beschrijf de kat";
    message.status = "afgerond";
    message.response = "Een kat.";
    message.modelIdentifier = "llava:7b";
    // The attachment names the stored file by folder and name. The message holds no picture data,
    // so whatever reaches the model was fetched from the storage for this run.
    message.editAttachments() = {DesktopCore::JSONValue::object(
        {{"isImage", true}, {"storagePath", "tenantDocs/t1/userDocs/u1/files/f1/"}, {"fileName", "kat.png"}})};
    ASSERT_TRUE(store.createDocument("chatberichten", "m1", {{"prompt", "Beschrijf de kat"}, {"status", "afgerond"},
                                                             {"response", "Een kat."}}));
    scriptAnswers({"Een rode kat."}, "Titel");
    const ChatRunCoordinator::Model local{"llava:7b", "LLaVA", "ollama", true};
    // Closed first: once sent, the picture stays in the chat's thread.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "uploads allowed" : "uploads closed");
        uploadsAllowed = allowed;
        // The number of requests so far is the index of the next one, which is the first model
        // call of this round. A title request that follows has a higher index.
        const auto before = ollama.requests("api/chat").size();
        coordinator->regenerate(message, "c1", local, std::nullopt);
        ASSERT_TRUE(eventuallyWithEvents([&] { return ollama.requests("api/chat").size() > before && !coordinator->isBusy("c1"); },
                               "the regeneration runs")) << coordinator->lastError().value_or("");
        const auto body = ollama.requests("api/chat")[before].body;
        EXPECT_EQ(body.find("SlBFRw") != std::string::npos, allowed) << "the stored picture is sent as its conversion";
        // "UE5H" is the base64 form of the stored bytes "PNG". The run has to send the picture
        // through the conversion, never as it was stored.
        EXPECT_EQ(body.find("UE5H"), std::string::npos) << "never as the stored bytes";
    }
}

// A stop while the stored pictures of a message are fetched again starts nothing: an answer given
// again ends stopped by the user with the empty answer of its reset, a recovery leaves its message be.
TEST_F(ChatRunRoad, AStopWhileTheStoredPicturesAreFetchedStartsNoRun)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/files/f1/kat.png", DesktopCore::Bytes{'P', 'N', 'G'},
                                         "image/png", {}, {}));
    ChatMessage message;
    message.id = "m1";
    message.prompt = "Beschrijf de kat";
    message.status = "afgerond";
    message.response = "Een kat.";
    message.modelIdentifier = cloudModel.identifier;
    message.editAttachments() = {DesktopCore::JSONValue::object(
        {{"type", "image"}, {"storagePath", "tenantDocs/t1/userDocs/u1/files/f1/"}, {"fileName", "kat.png"}})};
    scriptAnswers({"Een rode kat."}, "Titel");
    // The two preparations differ in what they did before the fetch. An answer given again has
    // already reset the message, so the stop leaves it stopped and empty. A recovery has written
    // nothing, so the message keeps its status and answer.
    const struct {
        const char* what;
        std::function<void()> start;
        const char* status;
        const char* response;
    } cases[] = {
        {"an answer given again", [&] { coordinator->regenerate(message, "c1", cloudModel, std::nullopt); }, "gestopt", ""},
        {"a recovery", [&] { coordinator->recoverRun("c1", message, cloudModel, std::nullopt, false, {}); }, "afgerond", "Een kat."},
    };
    // The window follows the preparation: its composer offers the stop meanwhile.
    std::vector<std::string> heard;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::preparingChanged, [&](const QString& chatId) {
        // Whether the chat is busy is read while the signal is handled. The state must already
        // have changed by then, because the composer asks for it in just this way.
        heard.push_back(chatId.toStdString() + (coordinator->isBusy(chatId.toStdString()) ? " busy" : " free"));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        ASSERT_TRUE(store.createDocument("chatberichten", "m1", {{"prompt", "Beschrijf de kat"}, {"status", "afgerond"},
                                                                 {"response", "Een kat."}}));
        {
            std::lock_guard lock(filesMutex);
            filesHeld = true;
            // Reset for each case. The flag is still true from the case before and would make the
            // wait below end before this fetch has begun.
            filesAsked = false;
        }
        const auto before = ollama.requests("api/chat").size();
        c.start();
        ASSERT_TRUE(eventuallyWithEvents([&] {
            std::lock_guard lock(filesMutex);
            return filesAsked;
        }, "the pictures are being fetched"));
        EXPECT_TRUE(coordinator->isBusy("c1"));
        EXPECT_EQ(heard, std::vector<std::string>{"c1 busy"});
        // The fetch is blocked at this moment. The chat must become free all the same, without
        // waiting for the files.
        coordinator->stop("c1");
        EXPECT_EQ(heard, (std::vector<std::string>{"c1 busy", "c1 free"})) << "the stop ends the preparation at once";
        releaseFiles();
        // For the recovery this holds from the start, as its message was "afgerond" before. The
        // rounds below are what gives a wrongly started run the time to show itself.
        ASSERT_TRUE(eventuallyWithEvents([&] { return text(document("chatberichten/m1"), "status") == c.status; },
                                         "the message ends as the stop leaves it"));
        // Whatever was queued has had its turn.
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(text(document("chatberichten/m1"), "status"), c.status);
        EXPECT_EQ(text(document("chatberichten/m1"), "response"), c.response);
        if (std::string_view(c.status) == "gestopt") {
            EXPECT_EQ(text(document("chatberichten/m1"), "stopReason"), "user");
        }
        // The fetched pictures arrive after the stop. The count shows that they were not used to
        // ask the model.
        EXPECT_EQ(ollama.requests("api/chat").size(), before) << "no run started";
        EXPECT_EQ(coordinator->liveRun("c1"), nullptr);
        EXPECT_FALSE(coordinator->isBusy("c1"));
        // The next case creates the message anew, so that it does not start from the status that
        // this one left.
        ASSERT_TRUE(rest->firestore("t1")->document("chatberichten/m1").remove());
    }
}

// A stored message comes back as its first submission with the caller's tool switches; only a cloud
// chat's stored pictures are fetched again, each once, and one that is missing or no picture is left out.
TEST_F(ChatRunRoad, AStoredMessageComesBackAsItsFirstSubmission)
{
    const std::string files = "tenantDocs/t1/userDocs/u1/files/";
    ASSERT_TRUE(local->storage()->upload(files + "f1/kat.png", DesktopCore::Bytes{'P', 'N', 'G'}, "image/png", {}, {}));
    // Called a picture by its name and type, but its bytes are not one. The conversion gives
    // nothing, and the file is left out.
    ASSERT_TRUE(local->storage()->upload(files + "f2/notities.png", DesktopCore::Bytes{'T', 'X', 'T'}, "image/png", {}, {}));
    ASSERT_TRUE(local->storage()->upload(files + "f4/0a1b2c3d-0000-4000-8000-00000000abcd_hond.png", DesktopCore::Bytes{'P', 'N', 'G'},
                                         "image/png", {}, {}));
    ChatMessage message;
    message.id = "m1";
    message.prompt = "Beschrijf de kat";
    message.editFileNames() = {"kat.png"};
    message.editAttachments() = {
        DesktopCore::JSONValue::object({{"type", "image"}, {"storagePath", files + "f1/"}, {"fileName", "kat.png"}}),
        DesktopCore::JSONValue("los")};
    // Four paths with three reasons to leave one out: kat.png is already known from the attachment
    // and is fetched once, notities.png is no picture, and weg.png was not uploaded. hond.png
    // remains, and loses the identifier in front of its name.
    message.editImagePaths() = {files + "f1/kat.png", files + "f2/notities.png", files + "f3/weg.png",
                                files + "f4/0a1b2c3d-0000-4000-8000-00000000abcd_hond.png"};
    const AnyValue::Map tools{{"web_search", "hidden"}};
    // A stored picture is named as the files list shows it: without its stored identifier.
    const std::vector<DesktopAgent::AttachedImage> cloudImages{{"kat.png", "data:image/jpeg;base64,SlBFRw=="},
                                                               {"hond.png", "data:image/jpeg;base64,SlBFRw=="}};
    // The same message twice, as one of a cloud chat and as one of a local chat. Text, file names,
    // switches and attachments are equal in both; pictures and the access to the stored files are
    // not.
    const struct {
        const char* what;
        bool localChat;
        std::vector<DesktopAgent::AttachedImage> images;
        bool fetched;
    } cases[] = {
        {"a cloud chat", false, cloudImages, true},
        {"a local chat", true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(filesMutex);
            filesAsked = false;
        }
        // The callback comes later even for a local chat, where nothing is fetched, so both cases
        // wait for it in the same way.
        std::optional<ComposerSubmission> rebuilt;
        coordinator->submissionFromMessage(message, tools, c.localChat,
                                           [&](ComposerSubmission submission) { rebuilt = std::move(submission); });
        ASSERT_TRUE(eventuallyWithEvents([&] { return rebuilt.has_value(); }, "the submission comes back"));
        EXPECT_EQ(rebuilt->text, "Beschrijf de kat");
        EXPECT_EQ(rebuilt->toolSettings, tools);
        EXPECT_EQ(rebuilt->fileNames, message.fileNames());
        EXPECT_EQ(rebuilt->attachments,
                  (AnyValue::Array{AnyValue::map({{"type", "image"}, {"storagePath", files + "f1/"}, {"fileName", "kat.png"}})}))
            << "an attachment that is no record is dropped";
        EXPECT_EQ(rebuilt->images, c.images);
        std::lock_guard lock(filesMutex);
        // Shows that a local chat does not reach for the stored files at all, which an empty list
        // of pictures would not prove.
        EXPECT_EQ(filesAsked, c.fetched);
    }
}

// Ending a preparation is heard once; ending one that is not going on changes nothing, and the
// recovery that was being prepared then starts no run.
TEST_F(ChatRunRoad, EndingAPreparationIsHeardOnlyWhileItGoesOn)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(local->storage()->upload("tenantDocs/t1/userDocs/u1/files/f1/kat.png", DesktopCore::Bytes{'P', 'N', 'G'},
                                         "image/png", {}, {}));
    ChatMessage message;
    message.id = "m1";
    message.prompt = "Beschrijf de kat";
    // One stored picture is enough to give the preparation something to fetch, and so to keep it
    // open while the files are held.
    message.editImagePaths() = {"tenantDocs/t1/userDocs/u1/files/f1/kat.png"};
    std::vector<std::string> heard;
    QObject::connect(coordinator.get(), &ChatRunCoordinator::preparingChanged, [&](const QString& chatId) {
        heard.push_back(chatId.toStdString() + (coordinator->isBusy(chatId.toStdString()) ? " busy" : " free"));
    });
    {
        std::lock_guard lock(filesMutex);
        filesHeld = true;
        filesAsked = false;
    }
    coordinator->recoverRun("c1", message, cloudModel, std::nullopt, false, {});
    ASSERT_TRUE(eventuallyWithEvents([&] {
        std::lock_guard lock(filesMutex);
        return filesAsked;
    }, "the pictures are being fetched"));
    // isPreparing and preparing() must agree: the one answers for a chat, the other gives the set
    // of them.
    ASSERT_TRUE(coordinator->isPreparing("c1"));
    EXPECT_EQ(coordinator->preparing(), (std::set<std::string>{"c1"}));
    coordinator->endPreparing("c1");
    EXPECT_TRUE(coordinator->preparing().empty());
    EXPECT_EQ(heard, (std::vector<std::string>{"c1 busy", "c1 free"}));
    EXPECT_FALSE(coordinator->isBusy("c1"));
    // The first call has removed c1 and c2 was never in. Neither may send the signal again, since
    // a listener would take it for the end of another preparation.
    coordinator->endPreparing("c1");
    coordinator->endPreparing("c2");
    EXPECT_EQ(heard, (std::vector<std::string>{"c1 busy", "c1 free"})) << "nothing was being prepared";
    const auto before = ollama.requests("api/chat").size();
    releaseFiles();
    // The held task goes on after releaseFiles() and reports back through the event loop. Three
    // rounds of draining the pool and the events give it the chance to launch a run, which it must
    // not do.
    for (int round = 0; round < 3; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr) << "the ended preparation launches nothing";
    EXPECT_EQ(ollama.requests("api/chat").size(), before);
}

// The local server's account of a model decides its run: whether it sees the turn's pictures, its
// context, whether it has tools; one without tools is not run for a prompt that asks to change files.
TEST_F(ChatRunRoad, ALocalModelRunsAsItsServerDescribesIt)
{
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    const auto werkmap = folder.path() / "werkmap";
    std::filesystem::create_directories(werkmap);
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(runtime).approveRoot(werkmap.string(), {"u1", "t1", "production"}));
    // Three models with three answers of their server. The names are part of the test: "ziend"
    // sees pictures and has tools, "kaal" has neither, and any other is unknown to the server and
    // gets a 404.
    ollama.respond("api/show", [](const TestSupport::FakeOllamaRequest& request) {
        using TestSupport::FakeOllamaReply;
        if (request.body.find("ziend") != std::string::npos)
            return FakeOllamaReply::json(
                R"({"capabilities":["completion","tools","vision"],"model_info":{"qwen2.context_length":100000}})");
        if (request.body.find("kaal") != std::string::npos)
            return FakeOllamaReply::json(R"({"capabilities":["completion"],"model_info":{"llama.context_length":4096}})");
        return FakeOllamaReply::json(R"({"error":"model not found"})", 404);
    });
    scriptAnswers({"Gezien."}, "Titel");
    // What the request must show. A context length of 100000 leads to 32768, one of 4096 is kept,
    // and an unknown model gets 8192.
    const struct {
        const char* model;
        bool picture;
        const char* context;
        bool tools;
    } runs[] = {
        {"ziend:7b", true, R"("num_ctx":32768)", true},
        {"kaal:3b", false, R"("num_ctx":4096)", false},
        // A server that cannot tell gives a model without capabilities; the run still goes on.
        {"onbekend:1b", false, R"("num_ctx":8192)", false},
    };
    std::string previous;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.model);
        const auto before = ollama.requests("api/chat").size();
        ComposerSubmission submission{"Wat staat er op de foto?", {}, {}};
        submission.images = {{"foto.png", "data:image/png;base64,UE5H"}};
        ASSERT_TRUE(coordinator->submit(submission, "c1", {run.model, run.model, "ollama", true}, werkmap.string()));
        // The working folder is approved and is what brings the file tools into the run. Whether
        // "read_file" is in the request then depends on the model alone.
        previous = trackedEnd("c1", previous);
        EXPECT_EQ(text(document("chatberichten/" + previous), "response"), "Gezien.") << coordinator->lastError().value_or("");
        ASSERT_GT(ollama.requests("api/chat").size(), before);
        // The request at the old count is this run's own model call, as no title is asked of a
        // local model in a cloud chat.
        const auto body = ollama.requests("api/chat").at(before).body;
        EXPECT_EQ(body.find("UE5H") != std::string::npos, run.picture);
        EXPECT_NE(body.find(run.context), std::string::npos);
        EXPECT_EQ(body.find(R"("read_file")") != std::string::npos, run.tools);
        // The local provider's tool switches reach the policy like a cloud provider's.
        const auto policies = calls->payloads("prepareLocalGenerationPolicy");
        ASSERT_FALSE(policies.empty());
        EXPECT_EQ(DesktopCore::JSONValue::fromAny(*policies.back()["toolSettings"]).jsonString(), R"({"web_search":"hidden"})");
    }

    const auto before = ollama.requests("api/chat").size();
    // The prompt asks for a file, and the model has no tools to make one. Asking it would give an
    // answer that only claims to have done so, so the run ends with a fixed text.
    ASSERT_TRUE(coordinator->submit({"Maak een Word-bestand met de notulen", {}, {}}, "c1",
                                    {"kaal:3b", "kaal:3b", "ollama", true}, werkmap.string()));
    previous = trackedEnd("c1", previous);
    EXPECT_EQ(trackedState("c1"), Tracked::done);
    EXPECT_EQ(coordinator->liveRun("c1"), nullptr);
    EXPECT_FALSE(coordinator->isBusy("c1"));
    const auto message = document("chatberichten/" + previous);
    // Counts as a finished answer and not as an error: the tracker says done, and there is no
    // reason for a stop on the message.
    EXPECT_EQ(text(message, "status"), "afgerond");
    EXPECT_EQ(text(message, "response"),
              DesktopAgent::RuntimeCatalog::shared().text("DESKTOP_PLAIN_MODEL_READ_ONLY", "nl"));
    EXPECT_TRUE(message.at("stopReason").isNull());
    EXPECT_EQ(ollama.requests("api/chat").size(), before) << "the model is not run";
}

// With a limit on the context the run does not continue the chat's thread but hears the last
// stored turns. The limit of 2 leaves question and answer three beside the new question; the turns
// before them must be missing from the request.
TEST_F(ChatRunRoad, AContextLimitedRunHearsOnlyTheLastStoredTurnsAndTheOrganisationsAddition)
{
    ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
        {{"localGenerationPolicy", AnyValue::map({{"policyLimits", AnyValue::map({{"contextLimit", 2}})},
                                                  {"additionalSystemPrompt", "Volg de schoolregels."}})}}));
    // The turns are told apart by the time they were written. The clock is moved by a second
    // before each, so that "last" has a clear meaning.
    auto written = std::make_shared<DesktopCore::ManualClock>();
    FlamelinkStore store("u1", "t1", databases, written);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    const auto chat = rest->firestore("t1")->document("chats/c1").value();
    const char* turns[][2] = {{"Vraag een", "Antwoord een"}, {"Vraag twee", "Antwoord twee"}, {"Vraag drie", "Antwoord drie"}};
    int at = 0;
    for (const auto& [prompt, response] : turns) {
        written->advance(std::chrono::seconds(1));
        ASSERT_TRUE(store.createDocument("chatberichten", "m" + std::to_string(++at),
                                         {{"chat", chat}, {"prompt", prompt}, {"response", response}, {"status", "afgerond"}}));
    }
    // Written by another user into the same chat, and the newest of all. It would take one of the
    // places if the query did not ask for the user's own messages.
    FlamelinkStore("u2", "t1", databases, written)
        .createDocument("chatberichten", "other", {{"chat", chat}, {"prompt", "Van een ander"}, {"status", "afgerond"}});
    scriptAnswers({"Vier."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Vraag vier", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy("c1"); }, "the run ends"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return trackedState("c1") == Tracked::done; }, "the run is done"))
        << coordinator->lastError().value_or("");
    // The first request is the turn's model call. Checking what is absent matters as much here as
    // what is present, since a thread that was carried along would bring the old turns back.
    const auto request = ollama.requests("api/chat").front().body;
    for (const char* heard : {"Vraag drie", "Antwoord drie", "Vraag vier", "Volg de schoolregels."})
        EXPECT_NE(request.find(heard), std::string::npos) << heard;
    for (const char* unheard : {"Vraag een", "Vraag twee", "Antwoord twee", "Van een ander"})
        EXPECT_EQ(request.find(unheard), std::string::npos) << unheard;
    EXPECT_EQ(coordinator->notice(), DesktopAgent::RuntimeCatalog::shared().text("POLICY_CONTEXT_TRUNCATED", "nl"))
        << "the user hears that earlier turns were left out";
    // Each limited turn has a thread of its own, so the next one does not carry this one along.
    const auto message = document("chatberichten/" + tracker->entries().at("c1").chatberichtId);
    ASSERT_TRUE(message.contains("deepAgent"));
    const auto threadId = text(*message.at("deepAgent").mapValue(), "threadId");
    // The identifier is the chat's usual thread with ":policy:" and the message's identifier
    // behind it. It differs for each message, so the shortened history of one turn does not become
    // the memory of the next.
    EXPECT_EQ(threadId, (DesktopAgent::AccountScope{"u1", "t1", "production"}).threadID("c1") +
                            ":policy:" + tracker->entries().at("c1").chatberichtId);
}

// The organisation's output limit caps the model's answer only when it is a whole number; a fraction,
// a text or no limit leaves the model's own default.
TEST_F(ChatRunRoad, OnlyAWholeOutputLimitCapsTheAnswer)
{
    // A limit of 300 is taken over, and 400.0 as well, since it is whole. For 2.5 and for the text
    // "300" the request has the usual 8192.
    const struct {
        const char* name;
        AnyValue limit;
        const char* numPredict;
    } cases[] = {
        {"integer", AnyValue(300), R"("num_predict":300)"},
        {"whole double", AnyValue(400.0), R"("num_predict":400)"},
        {"fraction", AnyValue(2.5), R"("num_predict":8192)"},
        {"text", AnyValue("300"), R"("num_predict":8192)"},
    };
    scriptAnswers({"Kort."}, "Titel");
    const ChatRunCoordinator::Model model{"qwen3:8b", "Qwen 3", "ollama", true};
    FlamelinkStore store("u1", "t1", databases);
    int at = 0;
    for (const auto& c : cases) {
        // The policy holds nothing but the limit, and it is replaced before each case. The runs
        // use separate chats, so no earlier turn is part of the request.
        ASSERT_TRUE(local->firestore()->collection("tenants").document("t1").set(
            {{"localGenerationPolicy", AnyValue::map({{"policyLimits", AnyValue::map({{"outputLimit", c.limit}})}})}}))
            << c.name;
        const std::string chat = "c" + std::to_string(++at);
        ASSERT_TRUE(store.createDocument("chats", chat, {{"titel", "x"}})) << c.name;
        const auto before = ollama.requests("api/chat").size();
        ASSERT_TRUE(coordinator->submit({"Vraag", {}, {}}, chat, model, std::nullopt)) << c.name;
        ASSERT_TRUE(eventuallyWithEvents([&] { return trackedState(chat) == Tracked::done; }, "the run is done"))
            << c.name << ": " << coordinator->lastError().value_or("");
        const auto requests = ollama.requests("api/chat");
        ASSERT_GT(requests.size(), before) << c.name;
        EXPECT_NE(requests.at(before).body.find(c.numPredict), std::string::npos) << c.name << ": " << requests.at(before).body;
    }
}

// The run starts from the chat's memory of earlier steps and the user's recorded decisions, oldest
// number first (a decision without one counts as 0), whatever order the store gives them in; another
// user's decisions are not this chat's.
TEST_F(ChatRunRoad, ARunHearsTheChatsWorkingContextWithItsDecisionsInTheirOrder)
{
    FlamelinkStore store("u1", "t1", databases);
    // Memory of earlier steps is stored on the chat itself; the decisions are separate records
    // that name the chat. The run has to bring the two together in one prompt.
    const auto memory = AnyValue::map({{"taskMemory", AnyValue::array({AnyValue::map({{"text", "Schrijf in het Engels"}})})}});
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}, {"contextMemory", memory}}));
    // The identifiers are in alphabetical order while the numbers are not: a-drie has 3, b-zonder
    // has none and c-een has 1. A list in the order of the store would therefore be wrong, and the
    // mistake would show.
    ASSERT_TRUE(store.createDocument("documenten", "a-drie", {{"chatId", "c1"}, {"volgnummer", 3}, {"titel", "Besluit drie"}}));
    ASSERT_TRUE(store.createDocument("documenten", "b-zonder", {{"chatId", "c1"}, {"titel", "Besluit zonder nummer"}}));
    ASSERT_TRUE(store.createDocument("documenten", "c-een", {{"chatId", "c1"}, {"volgnummer", 1}, {"titel", "Besluit een"}}));
    ASSERT_TRUE(store.createDocument("documenten", "elders", {{"chatId", "c2"}, {"titel", "Besluit elders"}}));
    ASSERT_TRUE(FlamelinkStore("u2", "t1", databases)
                    .createDocument("documenten", "ander", {{"chatId", "c1"}, {"titel", "Besluit van een ander"}}));
    scriptAnswers({"Goed."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Ga verder", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return trackedState("c1") == Tracked::done; }, "the run is done"))
        << coordinator->lastError().value_or("");
    const auto request = ollama.requests("api/chat").front().body;
    for (const char* heard : {"=== Werkcontext uit eerdere stappen ===", "Schrijf in het Engels", "Werkcontext uit Vastlegging:"})
        EXPECT_NE(request.find(heard), std::string::npos) << heard;
    for (const char* unheard : {"Besluit elders", "Besluit van een ander"})
        EXPECT_EQ(request.find(unheard), std::string::npos) << unheard;
    const auto none = request.find("Besluit zonder nummer"), one = request.find("Besluit een"), three = request.find("Besluit drie");
    // npos is the largest value, so a missing third decision would pass the comparison with the
    // second. If the first or the second were missing, one of the two comparisons below would fail
    // by itself; that is why only this one is checked.
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(none, one);
    EXPECT_LT(one, three);
}

// An assistant's instruction takes the place of the user's own. Without an assistant, the tenant's
// instruction for the role and the user's personal one are joined. An addition for the page is
// sent to the model but not stored.
TEST_F(ChatRunRoad, TheRunsStandingInstructionComesFromTheAssistantOrTheSignedInUser)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    ASSERT_TRUE(store.createDocument("chats", "c2", {{"titel", "y"}}));
    assistants["c1"] = {"a1", "Je bent een scheikundedocent.", std::nullopt};
    signedIn = SignedInContext{};
    signedIn->claims = {{"medewerker", true}};
    // The tenant's instruction is chosen by the claim: this one is for staff. The user's personal
    // instruction comes from the account settings of the fixture.
    signedIn->session.tenant = {{"medewerkerSysteemprompt", "Schrijf zakelijk."}};
    coordinator->setTrackedChanges("c2", true);
    scriptAnswers({"Goed."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    struct Case {
        const char* chat;
        const char* assistentId;
        const char* stored;
        std::vector<const char*> heard;
        std::vector<const char*> unheard;
    };
    // c1 has an assistant and hears its instruction alone. c2 has none: it hears the tenant's
    // text, an empty line and the personal text, and because tracked changes are on, the page's
    // addition too.
    const Case cases[] = {
        {"c1", "a1", "Je bent een scheikundedocent.", {"Je bent een scheikundedocent."}, {"Schrijf zakelijk.", "EDIT_MODE_SYSTEM_PROMPT"}},
        {"c2", "", "Schrijf zakelijk.\n\nAntwoord altijd kort.", {"Schrijf zakelijk.", "Antwoord altijd kort.", "EDIT_MODE_SYSTEM_PROMPT"},
         {"scheikundedocent"}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.chat);
        const auto before = ollama.requests("api/chat").size();
        ASSERT_TRUE(coordinator->submit({"Leg het uit", {}, {}}, item.chat, local, std::nullopt));
        ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(item.chat); }, "the run ends"));
        ASSERT_TRUE(eventuallyWithEvents([&] { return trackedState(item.chat) == Tracked::done; }, "the run is done"))
            << coordinator->lastError().value_or("");
        const auto message = document("chatberichten/" + tracker->entries().at(item.chat).chatberichtId);
        EXPECT_EQ(text(message, "assistentId"), item.assistentId);
        // The addition for tracked changes is in the request but not in the stored text. It
        // describes the state of the page at that moment and would be wrong for a message that is
        // answered again later.
        EXPECT_EQ(text(message, "systeemPrompt"), item.stored) << "the message keeps the prompt without the page's addition";
        const auto request = ollama.requests("api/chat").at(before).body;
        for (const char* heard : item.heard) EXPECT_NE(request.find(heard), std::string::npos) << heard;
        for (const char* unheard : item.unheard) EXPECT_EQ(request.find(unheard), std::string::npos) << unheard;
    }
}

// The project's instructions and file names become part of the run's prompt. A chat outside a
// project is the counterpart and must hear none of it, while still being asked for its project.
TEST_F(ChatRunRoad, AChatInACloudProjectHearsItsInstructionsAndSeesItsFiles)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "in-project", {{"titel", "x"}, {"projectId", "leesweek"}}));
    ASSERT_TRUE(store.createDocument("chats", "outside", {{"titel", "y"}}));
    projectContexts["leesweek"] = {"Werk toe naar de leesweek van maart.", "Leesweek", {"Jaarplan 2026.pdf", "Boekenlijst.docx"}};
    scriptAnswers({"Goed."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    struct Case {
        const char* chat;
        std::vector<std::string> attached;
        bool heard;
    };
    // The turn's own file is named once; the project's other files follow it.
    const Case cases[] = {{"in-project", {"Boekenlijst.docx"}, true}, {"outside", {}, false}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.chat);
        const auto before = ollama.requests("api/chat").size();
        ComposerSubmission submission{"Maak een planning", {}, {}};
        submission.fileNames = item.attached;
        ASSERT_TRUE(coordinator->submit(submission, item.chat, local, std::nullopt));
        ASSERT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(item.chat); }, "the run ends"));
        ASSERT_TRUE(eventuallyWithEvents([&] { return trackedState(item.chat) == Tracked::done; }, "the run is done"))
            << coordinator->lastError().value_or("");
        const auto request = ollama.requests("api/chat").at(before).body;
        EXPECT_EQ(request.find("Werk toe naar de leesweek van maart.") != std::string::npos, item.heard);
        EXPECT_EQ(request.find("Jaarplan 2026.pdf") != std::string::npos, item.heard);
        if (item.heard) {
            const auto first = request.find("Boekenlijst.docx");
            ASSERT_NE(first, std::string::npos);
            // The search goes on one place behind the first hit, so a second mention anywhere in
            // the request would be found.
            EXPECT_EQ(request.find("Boekenlijst.docx", first + 1), std::string::npos) << "a file named by both once";
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(projectAsked.back(), item.chat);
    }

    // A new chat started for the project is stored in it, so its first run hears the project too.
    const auto before = ollama.requests("api/chat").size();
    std::optional<std::string> started;
    // The cloud project is the last argument, after plan mode and the local project, which is left
    // empty here. It is stored with the chat, so the first run can already read it from the chat's
    // record.
    coordinator->startNewChat({"Begin de planning", {}, {}}, local, std::nullopt, [&](std::optional<std::string> id) { started = id; },
                              false, std::nullopt, std::string("leesweek"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return started && !coordinator->isBusy(*started) && trackedState(*started) == Tracked::done; },
                           "the new chat's run is done"))
        << coordinator->lastError().value_or("");
    EXPECT_EQ(text(document("chats/" + *started), "projectId"), "leesweek");
    EXPECT_NE(ollama.requests("api/chat").at(before).body.find("Werk toe naar de leesweek van maart."), std::string::npos);
}

// Whether commands are allowed is a setting of the organisation. Online it is read for each run;
// offline the last known answer holds, and as long as there is none, commands are not given.
TEST_F(ChatRunRoad, TheOrganisationsLimitsDecideWhetherARunMayUseCommands)
{
    FlamelinkStore store("u1", "t1", databases);
    ASSERT_TRUE(store.createDocument("chats", "c1", {{"titel", "x"}}));
    scriptAnswers({"Goed."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    const auto run = [&](const std::string& chatId) {
        const auto before = selections.size();
        EXPECT_TRUE(coordinator->submit({"Doe iets", {}, {}}, chatId, local, std::nullopt));
        EXPECT_TRUE(eventuallyWithEvents([&] { return !coordinator->isBusy(chatId); }, "the run ends"));
        std::lock_guard lock(mutex);
        // One selection per run. The size is compared so that the last entry is certainly the one
        // of this run and not left over from the run before.
        EXPECT_EQ(selections.size(), before + 1);
        return selections.back();
    };
    // An offline run cannot read the record: it runs under the policy the account saw last.
    const auto offlineRun = [&] {
        offline = true;
        // The session allows offline work but its policy is empty. What a later offline run knows
        // about commands can therefore not come from here; it was kept from an online run.
        storedSession = OfflineSession{true, {}};
        const auto before = selections.size();
        std::optional<std::string> localChat;
        coordinator->startNewChat({"Lokaal", {}, {}}, local, std::nullopt, [&](auto id) { localChat = id; });
        EXPECT_TRUE(eventuallyWithEvents([&] { return localChat && !coordinator->isBusy(*localChat); }, "the local run ends"));
        // Switched back right away, so that run(), which uses a cloud chat, is not refused next.
        offline = false;
        std::lock_guard lock(mutex);
        EXPECT_EQ(selections.size(), before + 1);
        EXPECT_TRUE(selections.back().offline);
        return selections.back();
    };
    // The first of five runs whose order is the test: offline knowing nothing, online without a
    // record, offline after it, online with a ban, and offline after the ban. Each offline run
    // repeats what the online one before it found.
    EXPECT_FALSE(offlineRun().commandsEnabled) << "without a known policy an offline run gets no commands";
    EXPECT_TRUE(run("c1").commandsEnabled) << "an organisation without a limits record allows commands";
    EXPECT_TRUE(offlineRun().commandsEnabled) << "the last known policy allowed commands";
    ASSERT_TRUE(store.createDocument("limieten", "l1", {{"lokaleCommandosToegestaan", false}}));
    const auto limited = run("c1");
    EXPECT_FALSE(limited.commandsEnabled);
    // With commands banned, running them without a question must be off as well.
    EXPECT_FALSE(limited.commandPolicy.autoRunAllowed);
    EXPECT_FALSE(limited.offline);
    EXPECT_FALSE(offlineRun().commandsEnabled) << "the last known ban holds offline";
}

// Takes the files out of a submission without refusing it. The text stays, so the prompt can still
// be sent.
TEST_F(ChatRunRoad, WithoutUploadPermissionSubmissionsLoseTheirFilesButKeepTheirText)
{
    uploadsAllowed = false;
    const auto allowed =
        coordinator->allowedSubmission({.text = "Lees dit",
                                        .attachments = AnyValue::Array{AnyValue::map({{"fileName", "a.pdf"}})},
                                        .fileNames = {"a.pdf"}});
    EXPECT_EQ(allowed.text, "Lees dit");
    EXPECT_TRUE(allowed.attachments.empty());
    EXPECT_TRUE(allowed.fileNames.empty());
    uploadsAllowed = true;
    // The same file name passes once uploads are allowed, which shows that the permission is asked
    // at each call.
    EXPECT_EQ(coordinator->allowedSubmission({.text = "x", .fileNames = {"a.pdf"}}).fileNames.size(), 1u);
}

// Gives two tools: one that raises a command and waits for the user's decision, and one that must
// not be offered or called. deniedCalls is captured by reference and belongs to the test, so it
// has to live as long as a run could reach the tool.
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
            command.chatId = context.scope().chatId;
            command.chatberichtId = context.chatberichtId();
            command.command = "mv a b";
            command.status = DesktopAgent::CommandStatus::approval;
            // Sent before the wait. The chat can only offer the question once it knows the
            // command, so the other order would leave the run waiting for a decision nobody can
            // give.
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            // Blocks the run's thread until the decision for "move-1" comes or the token is
            // cancelled. The command's identifier is the key, and the decision has to be given
            // under the same one.
            const auto decision = approvals->wait(command.id, token);
            command.status = decision.approved ? DesktopAgent::CommandStatus::completed : DesktopAgent::CommandStatus::denied;
            // The same command with its new status. It updates the entry in the chat's list and
            // does not add a second one, which the approval test checks by the size of that list.
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue(decision.approved ? "moved" : "refused")};
        });
    auto denied = std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"denied_tool", "Never offered.", schema}, DesktopAgent::ToolKind::readOnly,
        [&deniedCalls](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&,
                       const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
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
            // Compared with the very object that the fixture gave to the environment, so a copy or
            // a wrapper would be noticed.
            sawHost = context.host() == host;
            context.emit(DesktopAgent::AgentEvent::browser("http://localhost:5173/"));
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("shown")};
        })};
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"show_page","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Getoond.", false), streamLine("", true)});
    });
    std::atomic<int> liveChanges{0};
    // Adds one for each change of c1's live state and nothing for other chats, as the comparison
    // gives 1 or 0.
    QObject::connect(coordinator.get(), &ChatRunCoordinator::liveRunChanged,
                     [&liveChanges](const QString& chatId) { liveChanges += chatId == "c1"; });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Toon de pagina", {}, {}}, "c1", local, std::nullopt));
    // The page is shown while the run goes on, so this is waited for before the run's end. The
    // message prints whether the tool was reached at all, to tell a tool that did not run from an
    // event that got lost.
    ASSERT_TRUE(eventuallyWithEvents([&] { return std::ranges::find(shown, "c1 page http://localhost:5173/") != shown.end(); },
                           "the page is shown"))
        << coordinator->lastError().value_or("") << " shown: " << shown.size() << " sawHost " << sawHost.load();
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    EXPECT_TRUE(sawHost.load()) << coordinator->lastError().value_or("");
    EXPECT_GT(liveChanges.load(), 0);

}

// A long silence is measured from the last sign of life. The output of a command has to count as
// one, even though the model says nothing meanwhile.
TEST_F(ChatRunRoad, ACommandsStreamedOutputHoldsOffTheLongWaitHint)
{
    // A running command that prints a line after a long silence: only command events reach the run.
    using DesktopAgent::CommandEvent;
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"run_build", "Builds the folder.", schema}, DesktopAgent::ToolKind::tracked,
        [approvals = approvals](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
                                const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
            DesktopAgent::DesktopCommand command;
            command.id = "build-1";
            command.chatId = context.scope().chatId;
            command.chatberichtId = context.chatberichtId();
            command.command = "make";
            command.status = DesktopAgent::CommandStatus::running;
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            // The approval centre serves as a gate here: "print" and "finish" are no commands but
            // names that the test decides on when it wants the tool to go on. Thirty seconds can
            // so pass on the manual clock between two events.
            approvals->wait("print", token);
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::output(command.id, "[50%] linking\n")));
            approvals->wait("finish", token);
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("built")};
        })};
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"run_build","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Gebouwd.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Bouw het", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return approvals->isWaiting("print"); }, "the command runs"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->commands("c1") != nullptr; }, "the command is shown"));
    // Moved while the tool waits and no event is on its way. If the line that follows did not
    // count, lastChunkAt would still show the time before these thirty seconds.
    clock->advance(std::chrono::seconds(30));
    approvals->decide("print", {true, std::nullopt});
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto* list = coordinator->commands("c1");
        return list && !list->commands().empty() && list->commands().front().output.find("linking") != std::string::npos;
    }, "the command's line arrives"));
    const auto* live = coordinator->liveRun("c1");
    ASSERT_NE(live, nullptr);
    // Equal and not merely later: the manual clock has stood still since it was advanced, so the
    // line must carry exactly this time.
    EXPECT_EQ(live->lastChunkAt, clock->monotonicNow()) << "the line is the latest sign of life, not the silence before it";
    ASSERT_TRUE(eventuallyWithEvents([&] { return approvals->isWaiting("finish"); }, "the command goes on"));
    approvals->decide("finish", {true, std::nullopt});
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
}

// Two sources report on the same command, the run's stream and the command service, and they can
// cross. What the service has reported goes before what the stream still says; a command that the
// service does not know follows the stream.
TEST_F(ChatRunRoad, TheStreamsCommandEventWaitsForTheCommandServicesEventsQueuedBeforeIt)
{
    // The stream still sees the command in approval when the service has already started it: the
    // service's event, queued right behind the stream's, is applied first, so nobody is asked.
    using DesktopAgent::CommandEvent;
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    tools = {std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{"run_build", "Builds the folder.", schema}, DesktopAgent::ToolKind::tracked,
        [approvals = approvals, coordinator = coordinator.get()](const DesktopCore::JSONValue&, DesktopAgent::ToolContext& context,
                                                                const DesktopCore::CancellationToken& token) -> DesktopAgent::ToolResult {
            DesktopAgent::DesktopCommand command;
            command.id = "build-2";
            command.chatId = context.scope().chatId;
            command.command = "make";
            command.status = DesktopAgent::CommandStatus::approval;
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            command.status = DesktopAgent::CommandStatus::running;
            // Plays the service: the update is put in the main thread's queue behind the event
            // just sent. It goes to the application object, as work for the main thread that is
            // not bound to the run's own stream.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [coordinator, command] { coordinator->updateCommand(CommandEvent::state(command), command.chatId); },
                Qt::QueuedConnection);
            // The service's command hears the service only; one it never reported follows the stream.
            command.status = DesktopAgent::CommandStatus::approval;
            // Both events come after the service has spoken for build-2. The old status must not
            // bring the question back, and the output "late" must not be added, since the service
            // now speaks for this command.
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::output(command.id, "late")));
            // No service event exists for this one, so its state and its output are taken from the
            // stream. It shows that the rule above holds for each command by itself.
            command.id = "solo-1";
            command.status = DesktopAgent::CommandStatus::running;
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::state(command)));
            context.emit(DesktopAgent::AgentEvent::command(CommandEvent::output(command.id, "line")));
            approvals->wait("finish", token);
            return DesktopAgent::ToolOutput{DesktopCore::JSONValue("built")};
        })};
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"run_build","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Gebouwd.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Bouw het", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return approvals->isWaiting("finish"); }, "the command runs"));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto* list = coordinator->commands("c1");
        // The output of solo-1 is the last event before the tool waits. When it is there, the
        // earlier ones have been handled, and the checks below see a settled list.
        return list && list->commands().size() == 2 && list->commands().back().output == "line";
    }, "both commands are shown"));
    const auto& shown = coordinator->commands("c1")->commands();
    EXPECT_EQ(shown.front().id, "build-2");
    EXPECT_EQ(shown.front().status, DesktopAgent::CommandStatus::running);
    EXPECT_EQ(shown.front().output, "");
    EXPECT_EQ(shown.back().status, DesktopAgent::CommandStatus::running);
    EXPECT_EQ(trackedState("c1"), Tracked::running);
    approvals->decide("finish", {true, std::nullopt});
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    // One notice, that the run is done. A question about approval would have left its own notice
    // before it.
    EXPECT_EQ(notified("c1"), std::vector<std::string>{l10n.text(DesktopActivity::bodyKey(DesktopActivity::Kind::completed))});
}

// A complete round with a local model: tool call, a command that waits for the user, steering
// meanwhile, the decision, and the answer. It checks the tracker, the notices, the final
// checkpoint and what the model was told.
TEST_F(ChatRunRoad, ALocalModelRunsAToolRoundWhoseCommandWaitsForApproval)
{
    std::atomic<int> deniedCalls{0};
    tools = checkTools(approvals, deniedCalls);
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest& request) {
        // The model is asked twice. The first request has no tool result and gets the call for
        // run_check; the second has it and gets the answer in two pieces.
        if (request.body.find(R"("role":"tool")") == std::string::npos)
            return TestSupport::FakeOllamaReply::stream({
                R"({"message":{"role":"assistant","content":"","tool_calls":[{"function":{"name":"run_check","arguments":{}}}]},"done":true})"});
        return TestSupport::FakeOllamaReply::stream({streamLine("Klaar met ", false), streamLine("controle.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    const auto werkmap = folder.path() / "werkmap";
    std::filesystem::create_directories(werkmap);
    // The folder must be approved for this account before the run starts, or the run would fail
    // with a message about the folder. With it the run gets the file tools, which is checked in
    // the first request.
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(runtime).approveRoot(werkmap.string(), {"u1", "t1", "production"}));
    signedIn = SignedInContext{};
    signedIn->claims = {{"leerling", true}};
    signedIn->session.tenant = {{"leerlingSysteemprompt", "Help leerlingen stap voor stap."}};
    ASSERT_TRUE(coordinator->submit({"Controleer de map", {}, {}}, "c1", local, werkmap.string()));
    ASSERT_TRUE(eventuallyWithEvents([&] {
        const auto* list = coordinator->commands("c1");
        return list && list->awaitsApproval("move-1");
    }, "the command waits for approval"));
    EXPECT_EQ(trackedState("c1"), Tracked::waiting);
    const std::string messageId = coordinator->liveRun("c1")->chatberichtId;
    // Text of spaces alone is refused and says so in the notice. The real steering after it is
    // queued and reaches the model with the next request, the one after the tool.
    EXPECT_FALSE(coordinator->steer("c1", "   "));
    EXPECT_EQ(coordinator->notice(), "LOCAL.STEERING_FAILED");
    EXPECT_TRUE(coordinator->steer("c1", "Gebruik map B"));
    EXPECT_EQ(coordinator->notice(), "LOCAL.STEERING_QUEUED");
    // The command is taken from the chat's list, as the user's click would. The manager does not
    // know "move-1", so the decision goes on to the approval centre, where the tool is waiting for
    // it.
    coordinator->decideCommand(coordinator->commands("c1")->commands().front(), true);
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr; }, "the run ends"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return document("chats/c1").contains("zoekTekst"); }, "the title is stored"));
    const auto message = document("chatberichten/" + messageId);
    EXPECT_EQ(text(message, "status"), "afgerond") << coordinator->lastError().value_or("");
    EXPECT_EQ(text(message, "response"), "Klaar met controle.");
    ASSERT_TRUE(message.contains("toolUse"));
    EXPECT_EQ(message.at("toolUse"), AnyValue::array({"run_check"}));
    // The run wrote several checkpoints; the one stored last is its final one.
    ASSERT_TRUE(message.contains("deepAgent") && message.at("deepAgent").mapValue());
    const auto& stored = *message.at("deepAgent").mapValue();
    EXPECT_EQ(text(stored, "status"), "afgerond");
    // The newest checkpoint of the thread must be the one named on the message. Several were
    // written on the way, and a write that overtook the last one would leave an older checkpoint
    // there.
    const auto latest = DesktopAgent::ThreadStore(runtime).checkpoint(text(stored, "threadId"));
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ(text(stored, "outputCheckpointId"), (*latest)->id);
    ASSERT_EQ(coordinator->commands("c1")->commands().size(), 1u);
    EXPECT_EQ(coordinator->commands("c1")->commands().front().status, DesktopAgent::CommandStatus::completed);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(decided, std::vector<std::string>{"move-1"}) << "asked the command manager first";
        EXPECT_EQ(trackedState("c1"), Tracked::done);
    }
    // A cloud chat answered by a local model keeps the prompt's title and asks the backend nothing.
    const auto chat = document("chats/c1");
    // The prompt is the title, and heeftTitel stays false, so a later turn with a cloud model may
    // still ask for one. The loop below confirms that no title was asked for here.
    EXPECT_EQ(text(chat, "titel"), "Controleer de map");
    EXPECT_EQ(chat.at("heeftTitel").boolValue(), false);
    for (const auto& request : ollama.requests("api/chat")) {
        EXPECT_EQ(request.body.find(titlePrompt), std::string::npos);
        EXPECT_EQ(request.body.find("denied_tool"), std::string::npos) << "denied tools are never offered";
    }
    EXPECT_EQ(deniedCalls.load(), 0);
    const auto requests = ollama.requests("api/chat");
    // One request before the tool and one after it. The checks below use the first for the prompt
    // and the tools, and the last for the steering.
    ASSERT_EQ(requests.size(), 2u);
    // The chat's folder gives the run the file tools, and the prompt is the signed-in pupil's.
    EXPECT_NE(requests.front().body.find(R"("read_file")"), std::string::npos);
    EXPECT_NE(requests.front().body.find("Help leerlingen stap voor stap."), std::string::npos);
    EXPECT_NE(requests.front().body.find("Antwoord altijd kort."), std::string::npos);
    EXPECT_EQ(tracker->entries().at("c1").workingDirectory, werkmap.string());
    using Kind = DesktopActivity::Kind;
    // Two notices in this order: the question, then the end. The manual clock did not move between
    // them, so the throttle does not apply to notices of these two kinds in a row.
    EXPECT_EQ(notified("c1"), (std::vector<std::string>{l10n.text(DesktopActivity::bodyKey(Kind::commandApproval)),
                                                        l10n.text(DesktopActivity::bodyKey(Kind::completed))}));
    EXPECT_NE(requests.back().body.find("Gebruik map B"), std::string::npos) << "the steering reaches the next turn";
}

} // namespace
} // namespace Korvane

// Starts the tests with the Qt application that they need. The result of the run is the exit code,
// so a failed test makes the process fail.
int main(int argc, char** argv)
{
    // Made before the tests and alive until they are done: queued calls, signals between threads
    // and processEvents() need it, and several tests post to QCoreApplication::instance()
    // themselves.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace Korvane {
namespace {

// The host may complete the tools of a run, choose among them for each model call, add guidance
// and name servers it could not reach. Denied tools must stay out whichever of these ways they
// take.
TEST_F(ChatRunRoad, TheHostsCompletedToolsSelectorAndGuidanceReachTheModelButDeniedToolsDoNot)
{
    std::atomic<int> deniedCalls{0};
    const auto extra = checkTools(approvals, deniedCalls);
    std::atomic<int> selected{0};
    std::atomic<int> finished{0};
    std::vector<bool> closedBeforeStored;
    // Called for each run with the tools that the toolbox gave. The list is taken over and
    // extended, not replaced, so the file tools and the fixture's own remain.
    complete = [&](DesktopAgent::ToolList given) {
        ChatRunCoordinator::RunTools run;
        run.tools = std::move(given);
        run.tools.insert(run.tools.end(), extra.begin(), extra.end());
        // The selector offers every tool it is given, the denied one among them.
        run.selector = [&selected, all = run.tools](const std::vector<DesktopAgent::AgentMessage>&) {
            ++selected;
            return all;
        };
        run.promptAddition = "Houd een takenlijst bij.";
        // Posted behind whatever the run posted before it: it finds the run still unstored only when
        // the tool servers are closed before the result is handed on.
        run.finished = [&finished, &closedBeforeStored, target = coordinator.get()] {
            // Runs on the run's thread when its tools are let go. It posts to the main thread, and
            // there looks whether the run is still unfinished; the queue keeps the order, so the
            // answer tells which of the two was posted first.
            ++finished;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [&closedBeforeStored, target] {
                const auto* live = target->liveRun("c1");
                closedBeforeStored.push_back(live && !live->finished);
            }, Qt::QueuedConnection);
        };
        run.unavailable = {"Agenda", "Mail"};
        return run;
    };
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({streamLine("Gedaan.", false), streamLine("", true)});
    });
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(coordinator->submit({"Plan mijn week", {}, {}}, "c1", local, std::nullopt));
    // The end of the live state and the call of finished come from different threads and in no
    // fixed order for the test, so both are waited for.
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr && finished > 0; }, "the run ends"));
    EXPECT_EQ(finished, 1) << "the completed tools are let go once";
    ASSERT_TRUE(eventuallyWithEvents([&] { return closedBeforeStored.size() == 1; }, "the close is heard"));
    EXPECT_TRUE(closedBeforeStored[0]) << "the tool servers close before the run's result is stored";
    EXPECT_GT(selected, 0) << "the run asks the selector for each model call's tools";
    const auto requests = ollama.requests("api/chat");
    ASSERT_FALSE(requests.empty());
    const auto& body = requests.front().body;
    EXPECT_NE(body.find("run_check"), std::string::npos) << "a completed tool is offered";
    // The selector was given both tools and handed both back. The denied one has to be taken out
    // after the selector, not just before it.
    EXPECT_EQ(body.find("denied_tool"), std::string::npos) << "a denied tool stays out, whatever the selector gives";
    EXPECT_NE(body.find("Houd een takenlijst bij."), std::string::npos) << "the guidance ends the system prompt";
    EXPECT_EQ(deniedCalls, 0);
    // The names are joined with a comma and a space and filled into the sentence as the parameter
    // "names".
    EXPECT_EQ(coordinator->notice(), l10n.text("LOCAL.MCP_UNAVAILABLE", {{"names", "Agenda, Mail"}}))
        << "the user hears which tool servers are missing";
    EXPECT_NE(coordinator->notice()->find("Agenda, Mail"), std::string::npos);

    // Denied by the closed mode after the window was made, a tool is left out of the next run.
    closedModeDenied = {"run_check"};
    // The same coordinator and the same completion as before; only the closed mode's list has
    // changed. The tool was offered in the first run and must be missing from this one, while the
    // guidance stays.
    ASSERT_TRUE(coordinator->submit({"Nog eens", {}, {}}, "c1", local, std::nullopt));
    ASSERT_TRUE(eventuallyWithEvents([&] { return coordinator->liveRun("c1") == nullptr && finished > 1; }, "the next run ends"));
    const auto later = ollama.requests("api/chat");
    ASSERT_GT(later.size(), requests.size());
    EXPECT_EQ(later.back().body.find("run_check"), std::string::npos);
    EXPECT_NE(later.back().body.find("Houd een takenlijst bij."), std::string::npos);
}

// A run that has the task boards and the to-do list hears how to use them after the rest of its
// full prompt, the boards first, and a run whose tools are narrowed per call hears how to find the
// others.
TEST_F(ChatRunRoad, TheRunsPromptExplainsItsTaskBoardsThenItsToDosAndANarrowedSelection)
{
    namespace Shared = ToolsIntegrations::SharedToolDefinitions;
    const auto schema = DesktopCore::JSONValue::object({{"type", "object"}, {"properties", DesktopCore::JSONValue::object({})}});
    // Tools that differ in nothing but their name. The run recognises the task boards and the
    // to-do list by name, so a working implementation is not needed.
    const auto named = [&](const char* name) -> std::shared_ptr<DesktopAgent::AgentTool> {
        return std::make_shared<DesktopAgent::FunctionTool>(
            DesktopAgent::ToolDefinition{name, "Does it.", schema}, DesktopAgent::ToolKind::readOnly,
            [](const DesktopCore::JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
                return DesktopAgent::ToolOutput{DesktopCore::JSONValue("ok")};
            });
    };
    // Puts a text in the form it has within a request body: it is written as JSON, and the quotes
    // around it are cut off. A line break and an x, for example, give five characters with quotes
    // and the middle three are used. Without this the guidance, which has line breaks, would not
    // be found.
    const auto inBody = [](const std::string& text) {
        const auto written = DesktopCore::JSONValue(text).jsonString();
        return written.substr(1, written.size() - 2);
    };
    const std::string boards = inBody("\n\n<app_tasks>\n" + Shared::taskBoardsGuidance() + "\n</app_tasks>");
    const std::string todos = inBody("\n\n" + Shared::writeTodosGuidance());
    const std::string narrowed = inBody("<dynamic_desktop_tools>");
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    ollama.respond("api/chat", [](const TestSupport::FakeOllamaRequest&) {
        return TestSupport::FakeOllamaReply::stream({streamLine("Gedaan.", false), streamLine("", true)});
    });
    // The tools of each case and whether the selection is narrowed. The first case names the to-do
    // list before the boards, while the guidance must have the boards first: the order of the
    // tools does not decide.
    const struct {
        const char* what;
        std::vector<const char*> names;
        bool narrowedTools;
    } cases[] = {
        {"boards and to-dos", {"write_todos", "tasks"}, false},
        {"to-dos only, narrowed", {"write_todos"}, true},
        {"neither", {"look"}, false},
    };
    for (const auto& test : cases) {
        // Set anew in each round and captures the round's own case by reference. The loop waits
        // for the run to end before it goes on, so the callback is not used after that.
        complete = [&](DesktopAgent::ToolList given) {
            ChatRunCoordinator::RunTools run;
            run.tools = std::move(given);
            for (const char* name : test.names) run.tools.push_back(named(name));
            if (test.narrowedTools) {
                run.dynamicTools = true;
                // Hands back the tools unchanged. What makes the run explain itself is
                // dynamicTools; the selector just has to be there and keep the to-do tool on
                // offer.
                run.selector = [all = run.tools](const std::vector<DesktopAgent::AgentMessage>&) { return all; };
            }
            return run;
        };
        const auto before = ollama.requests("api/chat").size();
        ASSERT_TRUE(coordinator->submit({"Plan mijn week", {}, {}}, "c1", cloudModel, std::nullopt)) << test.what;
        ASSERT_TRUE(eventuallyWithEvents(
            [&] { return ollama.requests("api/chat").size() > before && !coordinator->holdsRun("c1"); }, "the run ends"))
            << test.what << ": " << coordinator->lastError().value_or("");
        // The run's own model call is the one offered the run's tools (a title request is not).
        const auto requests = ollama.requests("api/chat");
        // Looks for the case's first tool as it is written in a tool definition. This finds the
        // turn's request, whichever place it has among the new ones.
        const std::string offered = std::string(R"("name":")") + test.names.front() + "\"";
        const auto call = std::find_if(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                                       [&](const auto& request) { return request.body.find(offered) != std::string::npos; });
        ASSERT_NE(call, requests.end()) << test.what << ": " << coordinator->lastError().value_or("");
        const auto& body = call->body;
        const bool hasBoards = std::ranges::find(test.names, std::string_view("tasks")) != test.names.end();
        const bool hasTodos = std::ranges::find(test.names, std::string_view("write_todos")) != test.names.end();
        EXPECT_EQ(body.find(boards) != std::string::npos, hasBoards) << test.what;
        EXPECT_EQ(body.find(todos) != std::string::npos, hasTodos) << test.what;
        if (hasBoards && hasTodos) {
            // The two blocks joined must appear as one piece, so nothing may stand between them.
            EXPECT_NE(body.find(boards + todos), std::string::npos) << "the boards come first";
        }
        const auto narrowedAt = body.find(narrowed);
        EXPECT_EQ(narrowedAt != std::string::npos, test.narrowedTools) << test.what;
        if (test.narrowedTools) {
            // The block about narrowed tools has to come before the to-do guidance. Its beginning
            // alone is compared, as its contents depend on the tools.
            EXPECT_LT(narrowedAt, body.find(todos)) << "the guidance follows the prompt's own blocks";
        }
    }
}

// The unreachable tool servers are named through the translator with the parameter "names", so a
// right-to-left language sets the Latin names apart as it does in every other filled-in text.
TEST_F(ChatRunRoad, UnreachableToolServersAreNamedInTheUsersLanguage)
{
    // A defaults file of its own, so the fixture's language stays Dutch and both translations can
    // be compared in one test. The stored choice "ar" goes before the Dutch that the platform
    // prefers.
    auto arabicDefaults = std::make_shared<DesktopCore::UserDefaults>(folder.path() / "arabic.json");
    ASSERT_TRUE(arabicDefaults->set(TranslationLanguage::storedKey, DesktopCore::JSONValue(std::string("ar"))));
    L10n arabic{std::make_shared<TranslationLanguage>(
        arabicDefaults, std::make_shared<DutchPlatform>(),
        std::make_shared<TranslationCatalogs>(DesktopCore::ResourceFolder::find().value(), "Quillby"))};
    auto environment = made;
    // Refers to the local translator, which is declared before the coordinator that uses it.
    // Locals are destroyed in reverse order, so the translator outlives it.
    environment.textWith = [&arabic](std::string_view key, const TranslationParameters& parameters) {
        return arabic.text(key, parameters);
    };
    complete = [](DesktopAgent::ToolList given) {
        ChatRunCoordinator::RunTools run;
        run.tools = std::move(given);
        run.unavailable = {"Agenda", "Mail"};
        return run;
    };
    ChatRunCoordinator own(std::move(environment));
    ASSERT_TRUE(FlamelinkStore("u1", "t1", databases).createDocument("chats", "c1", {{"titel", "x"}}));
    scriptAnswers({"Gedaan."}, "Titel");
    const ChatRunCoordinator::Model local{"qwen3:8b", "Qwen 3", "ollama", true};
    ASSERT_TRUE(own.submit({"Plan mijn week", {}, {}}, "c1", local, std::nullopt));
    // The notice is set while the run is starting and may come before its end. It is waited for by
    // itself, and the end of the run after it, so the coordinator is not destroyed in the middle
    // of a run.
    ASSERT_TRUE(eventuallyWithEvents([&] { return own.notice().has_value(); }, "the notice is shown"));
    ASSERT_TRUE(eventuallyWithEvents([&] { return own.liveRun("c1") == nullptr; }, "the run ends"));
    const auto expected = arabic.text("LOCAL.MCP_UNAVAILABLE", {{"names", "Agenda, Mail"}});
    // The two languages must differ. If the Arabic catalogue were not read, both sides might fall
    // back to the same text and the comparison below would prove nothing.
    EXPECT_NE(expected, l10n.text("LOCAL.MCP_UNAVAILABLE", {{"names", "Agenda, Mail"}}))
        << "the Arabic catalogue is read";
    EXPECT_EQ(own.notice(), expected);
    EXPECT_NE(expected.find("Agenda, Mail"), std::string::npos);
    EXPECT_EQ(expected.find("\u2068"), std::string::npos) << "the names are set in as they are";
}

} // namespace
} // namespace Korvane

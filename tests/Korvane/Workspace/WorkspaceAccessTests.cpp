/*
 * Checks how a workspace learns what its tenant permits: it decodes closed-mode, offline-policy
 * and support replies, then drives the retry loops, the return from a forbidden page, the voice
 * check and the command policy. The decoding tests are plain tables; the others use an in-process
 * backend whose handlers count calls and can be told to fail. Time moves only when a test advances
 * the manual clock, while replies need the Qt event loop to turn. A step therefore turns events
 * until a condition holds, lets the waits register on the clock, and only then advances it. Call
 * counts add up over a whole test, so steps depend on their order.
 */
#include "Korvane/Workspace/WorkspaceAccess.h"
#include "Korvane/Workspace/WorkspaceCommandsFixture.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Voice/LiveVoiceController.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <QCoreApplication>

#include <atomic>
#include <set>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Restrictions = ClosedModeAccess::Restrictions;
using namespace std::chrono_literals;

// A flag counts only as a real Boolean, and a reply that cannot be read gives the default value.
// The expected flags are positional: transcription comes first and file upload second, as the rows
// with a single flag show.
TEST(ClosedModeReply, DeniesWhatIsMissingOrMistyped)
{
    // Wraps the fields one level down under `data`, where the decoder looks before it falls back
    // to the outer object.
    const auto data = [](AnyValue::Map inner) { return AnyValue::map({{"data", AnyValue(std::move(inner))}}); };
    struct Case {
        const char* name;
        AnyValue reply;
        Restrictions expected;
    };
    // The tool list is taken whole or not at all: "shell" beside the number 3 yields no tools, not
    // just "shell". Duplicates collapse, so shell, shell, web becomes a set of two. When `data` is
    // a string, the fields next to it are read instead, which is how that row still gets file
    // upload.
    const std::vector<Case> cases{
        {"not an object", AnyValue("yes"), {}},
        {"transcription only", data({{"transcriptionAllowed", AnyValue(true)}}), {true, false, false, false, {}}},
        {"data a string: the outer object", AnyValue::map({{"data", AnyValue("x")}, {"fileUploadAllowed", AnyValue(true)}}),
         {false, true, false, false, {}}},
        {"all, tools once each",
         data({{"transcriptionAllowed", AnyValue(true)}, {"fileUploadAllowed", AnyValue(true)}, {"assistantsAllowed", AnyValue(true)},
               {"supportAllowed", AnyValue(true)},
               {"deniedTools", AnyValue(AnyValue::Array{AnyValue("shell"), AnyValue("shell"), AnyValue("web")})}}),
         {true, true, true, true, {"shell", "web"}}},
        {"tools as one string", data({{"deniedTools", AnyValue("shell")}}), {}},
        {"tools mixed", data({{"deniedTools", AnyValue(AnyValue::Array{AnyValue("shell"), AnyValue(3)})}}), {}},
        {"flag as text", data({{"assistantsAllowed", AnyValue("true")}}), {}},
    };
    // EXPECT keeps the loop going after a mismatch, so one run reports every bad row by its name.
    for (const auto& item : cases) EXPECT_EQ(Restrictions::fromReply(item.reply), item.expected) << item.name;
}

// Decoding gives an empty optional unless the reply is a map with a true `success` and a map as
// `data`. Inside an accepted reply, bad or absent fields fall back one by one instead of rejecting
// the whole.
TEST(OfflinePolicyReply, OnlyASuccessfulMapIsStored)
{
    const auto reply = [](AnyValue success, AnyValue data) { return AnyValue::map({{"success", success}, {"data", data}}); };
    const auto bare = WorkspaceAccess::decodeOfflinePolicy(reply(AnyValue(true), AnyValue::map({{"offlineModeAllowed", AnyValue(true)}})));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->offlineModeAllowed);
    // The stored policy has a fixed shape whatever the server left out: the prompt becomes an
    // empty text and the three limits are present as nulls under `policyLimits`. The flag itself
    // is kept beside the policy, not in it.
    EXPECT_EQ(AnyValue(bare->policy),
              AnyValue::map({{"additionalSystemPrompt", AnyValue("")},
                             {"policyLimits", AnyValue::map({{"contextLimit", AnyValue()}, {"contextTokenLimit", AnyValue()},
                                                             {"outputLimit", AnyValue()}})}}));
    const auto full = WorkspaceAccess::decodeOfflinePolicy(reply(
        AnyValue(true), AnyValue::map({{"additionalSystemPrompt", AnyValue("Wees kort.")}, {"outputLimit", AnyValue(800)},
                                       {"offlineModeAllowed", AnyValue("yes")}})));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->offlineModeAllowed) << "a flag that is not a Boolean allows nothing";
    EXPECT_EQ(full->policy.at("additionalSystemPrompt"), AnyValue("Wees kort."));
    // Three refusals: `success` is false although `data` is a map, `data` is a text although
    // `success` is true, and the reply is no map at all.
    EXPECT_FALSE(WorkspaceAccess::decodeOfflinePolicy(reply(AnyValue(false), AnyValue::map({}))));
    EXPECT_FALSE(WorkspaceAccess::decodeOfflinePolicy(reply(AnyValue(true), AnyValue("data"))));
    EXPECT_FALSE(WorkspaceAccess::decodeOfflinePolicy(AnyValue(3)));

    // The decision decodes only whole: all five keys, each a Boolean.
    const auto decision = [](AnyValue closed, AnyValue support, std::optional<std::string> without = {}) {
        // Starts from a complete decision, so that a row built with it spoils just one thing and a
        // false result can be put down to that.
        AnyValue::Map fields{{"geslotenModus", closed},          {"transcriptionAllowed", AnyValue(true)},
                             {"fileUploadAllowed", AnyValue(true)}, {"assistantsAllowed", AnyValue(true)},
                             {"supportAllowed", support}};
        // Erasing the key tests absence, which is a different case from the key being there with
        // the value false.
        if (without) fields.erase(*without);
        return AnyValue(std::move(fields));
    };
    // Support is allowed only with closed mode off and the support flag on, and only if the whole
    // decision decodes. An absent `transcriptionAllowed` therefore refuses support although it
    // says nothing about support, and the integer 1 does not pass for true.
    const std::vector<std::pair<AnyValue, bool>> support{
        {decision(AnyValue(false), AnyValue(true)), true},
        {AnyValue::map({{"data", decision(AnyValue(false), AnyValue(true))}}), false}, // one level down: no decision
        {decision(AnyValue(true), AnyValue(true)), false},
        {decision(AnyValue(false), AnyValue(false)), false},
        {decision(AnyValue(false), AnyValue(true), "transcriptionAllowed"), false},
        {decision(AnyValue(false), AnyValue(true), "supportAllowed"), false},
        {decision(AnyValue(false), AnyValue(std::int64_t{1})), false},
        {AnyValue::map({{"geslotenModus", AnyValue(false)}, {"supportAllowed", AnyValue(true)}}), false},
        {AnyValue::map({{"supportAllowed", AnyValue(true)}}), false},
        {AnyValue("x"), false},
    };
    for (const auto& [value, expected] : support) EXPECT_EQ(WorkspaceAccess::decodeSupportAllowed(value), expected);
}

// The two backend functions of the embedded engine, counting their calls and failing on demand.
class WorkspaceAccessTest : public Testing::WorkspaceCommandsFixture {
protected:
    void SetUp() override
    {
        // The base prepares the defaults and the language first; `workspace()` below hands those
        // defaults to the model.
        WorkspaceCommandsFixture::SetUp();
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        // Builds a backend function around one counter and one fixed reply. The counter is
        // captured by reference and the switches through `this`, so the closure reads their values
        // at the time of the call, and a test can change the behaviour between two attempts.
        const auto handler = [this](std::atomic<int>& calls, AnyValue reply) {
            return [this, &calls, reply](const AnyValue&, const CloudBackend::CallContext&,
                                         const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
                // Counted before the failure branch, so failed attempts show up in the totals the
                // tests compare.
                ++calls;
                if (failing) {
                    CloudBackend::BackendError error;
                    error.code = CloudBackend::StatusCode::unavailable;
                    return std::unexpected(error);
                }
                // With `fileUpload` off, either function answers with this single refusal in place
                // of its own reply.
                return fileUpload ? reply : AnyValue::map({{"fileUploadAllowed", AnyValue(false)}});
            };
        };
        // The closed-mode reply has its fields at the top level and no `data` wrapper. It carries
        // the support decision too, so the start-up round and the support watch both call this
        // function and share `closedCalls`.
        local->functionRegistry().replaceFunction(
            "checkClosedModeRestrictions",
            handler(closedCalls, AnyValue::map({{"fileUploadAllowed", AnyValue(true)},
                                                {"geslotenModus", AnyValue(false)},
                                                {"transcriptionAllowed", AnyValue(true)},
                                                {"assistantsAllowed", AnyValue(true)},
                                                {"supportAllowed", AnyValue(true)},
                                                {"deniedTools", AnyValue::array({"shell"})}})),
            true);
        local->functionRegistry().replaceFunction(
            "getDesktopOfflinePolicy",
            handler(offlineCalls, AnyValue::map({{"success", AnyValue(true)}, {"data", AnyValue::map({{"offlineModeAllowed", AnyValue(true)}})}})),
            true);
        // Must be set before `workspace()`, which copies this pointer into the environment of the
        // model it builds.
        functions = local->functions();
        model = workspace();
        WorkspaceAccess::Environment environment;
        environment.functions = local->functions();
        environment.clock = clock;
        // The model owns the access object. `access` is only a borrowed pointer to it, so it is
        // valid no longer than `model` keeps that object.
        model->setAccess(std::make_unique<WorkspaceAccess>(*model, environment));
        access = model->access();
        // One finished round means one pass of the start-up checks, failed or not. The support
        // watch does not add to this count.
        QObject::connect(access, &WorkspaceAccess::roundFinished, [this] { ++rounds; });
    }
    // Moves the clock once the waits have begun; a wait begins on the main thread, which keeps turning.
    void advance(DesktopCore::Clock::Duration by, std::size_t sleepers = 2)
    {
        // A wait that registered after the move would be measured from the later time and end too
        // late. The count must match exactly; the default of two stands for the start-up loop and
        // the support watch, and a test passes 1 when just one of them is waiting.
        ASSERT_TRUE(until([&] { return clock->sleeperCount() == sleepers; }));
        clock->advance(by);
    }
    // The window's start-up tasks, in its order.
    void startTasks()
    {
        model->loadCommandPolicy();
        model->refreshVoiceAccess();
        model->refreshAccessPolicies();
    }
    // Turns the event loop while it waits, which lets queued replies be delivered. Callers assert
    // the result, since counters read after an unmet condition would mean nothing.
    [[nodiscard]] bool until(const std::function<bool()>& condition) { return KorvaneTests::processEventsUntil(condition); }

    std::shared_ptr<CloudBackend::LocalBackend> local;
    // Total calls of the closed-mode function, from start-up rounds, support attempts and
    // destination changes alike. Atomic, like the switches below, so that a handler may touch it
    // from another thread than the test's.
    std::atomic<int> closedCalls = 0;
    std::atomic<int> offlineCalls = 0;
    // While true, both functions answer `unavailable`; read anew at each call.
    std::atomic<bool> failing = false;
    std::atomic<bool> fileUpload = true;
    std::unique_ptr<WorkspaceModel> model;
    WorkspaceAccess* access = nullptr;
    int rounds = 0;
};

TEST_F(WorkspaceAccessTest, FailedChecksAreRetriedOnTheClockUntilEachSucceededOnce)
{
    // The whole timeline, in seconds: at 0 both loops fail; support asks again at 15 and 45, the
    // start-up loop at 60. Support then waits 60 from its failure at 45 and is due at 105, the
    // second start-up retry at 120. The advances 15, 30, 15, 45 and 15 land on exactly these
    // moments.
    failing = true;
    startTasks();
    model->refreshSupportAllowedWithRetry();
    // Two closed-mode calls belong to one finished round: one from the start-up checks and one
    // from the support watch. Support already has a value here, because a failed check is recorded
    // as a refusal while the retries go on.
    ASSERT_TRUE(until([&] { return rounds == 1 && closedCalls == 2 && model->supportAllowed().has_value(); }));
    EXPECT_FALSE(model->closedMode().isAllowed(ClosedModeAccess::Feature::fileUpload)) << "a failed check denies";
    EXPECT_EQ(model->supportAllowed(), std::optional<bool>(false));
    EXPECT_EQ(offlineCalls, 1);

    // Support waits 15, then 30 seconds; the start-up loop a minute.
    advance(15s);
    ASSERT_TRUE(until([&] { return closedCalls == 3; }));
    advance(30s);
    ASSERT_TRUE(until([&] { return closedCalls == 4; }));
    advance(15s);
    // At 60 seconds only the start-up loop is due. It repeats both of its checks, as both had
    // failed, which takes the totals from 4 to 5 and from 1 to 2.
    ASSERT_TRUE(until([&] { return rounds == 2 && closedCalls == 5 && offlineCalls == 2; }));

    // Changed between two due times, so no attempt is under way and the next one is the first to
    // succeed.
    failing = false;
    // 45 seconds on, the support check (waiting 60 since its last failure) answers and stops.
    advance(45s);
    ASSERT_TRUE(until([&] { return model->supportAllowed() == true; }));
    EXPECT_EQ(closedCalls, 6);
    // The support watch has ended with its answer, so a single sleeper is left; waiting for the
    // default two would never be met.
    advance(15s, 1);
    ASSERT_TRUE(until([&] { return rounds == 3; }));
    EXPECT_EQ(closedCalls, 7);
    EXPECT_EQ(offlineCalls, 3);
    EXPECT_TRUE(model->closedMode().isAllowed(ClosedModeAccess::Feature::fileUpload));
    EXPECT_EQ(model->deniedTools(), std::set<std::string>{"shell"}) << "the denied tools reach the workspace's runs";
    EXPECT_TRUE(model->offlineModeAllowed());
    // Both flags are set by the third round, the first in which each check got an answer, and that
    // is what ends the loop.
    EXPECT_TRUE(access->closedModeChecked() && access->offlinePolicyFetched());
    ASSERT_TRUE(until([&] { return clock->sleeperCount() == 0; })) << "nothing waits once both succeeded";
}

// The support watch lasts while the window is on screen: stopped, it asks nothing more once its wait
// ends; watched again, it asks at once and goes on until one attempt answers.
TEST_F(WorkspaceAccessTest, AStoppedSupportWatchEndsAtItsNextWait)
{
    failing = true;
    model->refreshSupportAllowedWithRetry();
    ASSERT_TRUE(until([&] { return closedCalls == 1 && model->supportAllowed().has_value(); }));
    // Asking for a watch while one is waiting must not start a second. A second one would show as
    // another call or another sleeper.
    model->refreshSupportAllowedWithRetry();
    ASSERT_TRUE(until([&] { return clock->sleeperCount() == 1; }));
    EXPECT_EQ(closedCalls, 1) << "one watch at a time";
    // Stopping does not wake the sleeper: it stays on the clock until its 15 seconds are over and
    // ends only then. The clock still has to be advanced before the count can drop to zero.
    access->stopWatchingSupportAccess();
    advance(15s, 1);
    ASSERT_TRUE(until([&] { return clock->sleeperCount() == 0; }));
    // That something does not happen cannot be waited for with `until`, so the loop is turned a
    // fixed number of times to give a wrongly sent call the chance to arrive.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(closedCalls, 1) << "the stopped watch asked again";

    failing = false;
    model->refreshSupportAllowedWithRetry();
    ASSERT_TRUE(until([&] { return model->supportAllowed() == true; }));
    // The clock was not moved since the restart, so the second call proves that a new watch asks
    // without waiting first.
    EXPECT_EQ(closedCalls, 2);
    ASSERT_TRUE(until([&] { return clock->sleeperCount() == 0; })) << "an answered watch waits no more";
}

// Alone on the clock, the support check waits exactly 15, 30 and 60 seconds between three failed
// attempts: a second short of each wait nothing is asked, and the answer to the fourth ends the loop.
TEST_F(WorkspaceAccessTest, FailedSupportChecksWaitFifteenThirtyAndSixtySeconds)
{
    // The start-up tasks are left out on purpose of the count: with the support watch alone, a
    // sleeper count of 1 or 0 tells directly whether it is waiting.
    failing = true;
    model->refreshSupportAllowedWithRetry();
    ASSERT_TRUE(until([&] { return closedCalls == 1 && clock->sleeperCount() == 1; }));
    for (const auto wait : {15s, 30s, 60s}) {
        const int before = closedCalls;
        // Each wait is split in two moves, 14 + 1, 29 + 1 and 59 + 1 seconds. The first must leave
        // the sleeper in place and the second must release it, which pins the length from both
        // sides.
        clock->advance(wait - 1s);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(clock->sleeperCount(), 1u) << "the wait of " << wait.count() << " s ended early";
        EXPECT_EQ(closedCalls, before) << "asked before the wait of " << wait.count() << " s";
        // Switched before the last second passes, so the attempt that this second triggers is the
        // one that succeeds.
        if (wait == 60s) failing = false;
        clock->advance(1s);
        ASSERT_TRUE(until([&] { return closedCalls == before + 1; })) << "not asked after " << wait.count() << " s";
        // After another failure the next wait must be registered before the loop moves the clock
        // again. After the 60 second wait the attempt succeeds, so no sleeper would come and
        // waiting for one would fail.
        if (wait != 60s) {
            ASSERT_TRUE(until([&] { return clock->sleeperCount() == 1; }));
        }
    }
    ASSERT_TRUE(until([&] { return model->supportAllowed() == true; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 0u) << "an answered check waits no more";
    // One attempt at the start and one after each of the three waits.
    EXPECT_EQ(closedCalls, 4);
}

// Choosing a destination behind a restricted feature goes there at once and checks afterwards. The
// refusal leads back to the start page only if the user is still on the page that was refused.
TEST_F(WorkspaceAccessTest, AForbiddenFeatureSendsTheUserBackUnlessTheyMovedOn)
{
    fileUpload = false;
    model->setDestination({Destination::Kind::files, {}});
    ASSERT_TRUE(until([&] { return model->destination() == Destination{Destination::Kind::start, {}}; }));
    EXPECT_EQ(closedCalls, 1);

    // The user moves on to a chat with no events turned in between by the test. The late refusal
    // must leave that chat open.
    model->setDestination({Destination::Kind::files, {}});
    model->setDestination(Destination::chat("c1"));
    // The count alone is not enough: it rises when the call arrives, before the reply is handled.
    // Only with `checking()` false as well has the answer had its chance to change the
    // destination.
    ASSERT_TRUE(until([&] { return closedCalls == 2 && !access->closedMode().checking(); }));
    EXPECT_EQ(model->destination(), Destination::chat("c1"));

    fileUpload = true;
    // Choosing the same page twice asks twice, so the total goes from 2 to 4; the equal
    // destination is not skipped as unchanged.
    model->setDestination({Destination::Kind::files, {}});
    model->setDestination({Destination::Kind::files, {}});
    ASSERT_TRUE(until([&] { return closedCalls == 4 && !access->closedMode().checking(); })) << "each choice checks again";
    EXPECT_EQ(model->destination(), (Destination{Destination::Kind::files, {}}));
}

// At the start the workspace asks its voice controller, not forced, and asks nothing itself; the
// controller asks with the tenant and the interface language, again only when forced, never offline,
// and a failed check allows nothing.
TEST_F(WorkspaceAccessTest, TheVoiceControllerIsAskedOnceAtTheStartAndTheWorkspaceAsksNothingItself)
{
    // Counts calls of the voice check that reach the backend directly. The controller has its own
    // `call` function below, so anything counted here would come from the workspace itself.
    std::atomic<int> workspaceCalls = 0;
    local->functionRegistry().registerFunction(
        "checkRealtimeAccess",
        [&](const AnyValue&, const CloudBackend::CallContext&,
            const CloudBackend::StreamMessageHandler&) -> std::expected<AnyValue, CloudBackend::BackendError> {
            ++workspaceCalls;
            return AnyValue::map({{"allowed", AnyValue(true)}});
        },
        true);
    std::vector<std::pair<std::string, AnyValue>> voiceCalls;
    bool allowed = true;
    bool voiceFailing = false;
    LiveVoiceController::Environment environment;
    // Answers through `done` before it returns, so the steps further down can check the result
    // right after `refreshAccess` without turning events.
    environment.call = [&](std::string name, AnyValue payload, std::function<void(NativeVoiceModel::Reply)> done) {
        voiceCalls.emplace_back(std::move(name), std::move(payload));
        if (voiceFailing)
            done(std::unexpected(CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "down")));
        else done(AnyValue::map({{"allowed", AnyValue(allowed)}}));
    };
    environment.interfaceLanguage = [] { return std::string("de"); };
    auto voice = std::make_shared<LiveVoiceController>(*model, std::move(environment));
    // Must come before the start-up tasks, which refresh the voice access through the controller
    // the workspace has at that moment.
    model->setVoice(voice);

    startTasks();
    ASSERT_TRUE(until([&] { return rounds == 1; }));
    ASSERT_EQ(voiceCalls.size(), 1u);
    EXPECT_EQ(voiceCalls[0].first, "checkRealtimeAccess");
    // The `locale` field carries the tenant's name, while the language of the interface travels as
    // `supportLanguage`.
    EXPECT_EQ(voiceCalls[0].second, AnyValue::map({{"locale", AnyValue(model->context().tenant.tenant)}, {"supportLanguage", AnyValue("de")}}));
    EXPECT_EQ(voice->accessAllowed(), std::optional<bool>(true));
    EXPECT_EQ(workspaceCalls, 0) << "the workspace keeps no check of its own";

    // `calls` is the running total after the step, not the number of calls the step makes.
    struct Step {
        const char* name;
        bool force;
        bool offline;
        bool failing;
        std::size_t calls;
        std::optional<bool> allowedAfter;
    };
    // The backend's answer now differs from the one the controller holds, so an unexpected repeat
    // of the question would show in the result as well as in the count.
    allowed = false;
    // The rows run on one controller and build on each other: the offline row expects the false
    // that the forced row fetched, and its total stays at 2 because it asks nothing.
    const std::vector<Step> steps{
        {"a known answer is not asked again", false, false, false, 1, true},
        {"forced, it is asked", true, false, false, 2, false},
        {"offline, nothing is asked and the last answer stays", true, true, false, 2, false},
        {"a failed check allows nothing", true, false, true, 3, false},
    };
    for (const auto& step : steps) {
        model->setOfflineMode(step.offline);
        voiceFailing = step.failing;
        if (step.failing) allowed = true;
        voice->refreshAccess(step.force);
        EXPECT_EQ(voiceCalls.size(), step.calls) << step.name;
        EXPECT_EQ(voice->accessAllowed(), step.allowedAfter) << step.name;
    }
}

// The command policy: the organisation's limits record, narrowed by this computer's setting; no
// record allows everything, an unreadable one locks commands unless a policy was seen before.
TEST_F(WorkspaceAccessTest, TheCommandPolicyFollowsTheLimitsRecordAndTheManagedSetting)
{
    using DesktopAgent::CommandAdminPolicy;
    // The provider may be called without a name, which then means the default database.
    const auto databases = [this](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Uses a fresh loader for each case, so nothing is carried over inside the loader. The result
    // is read from the model, where the loader puts it, and only after the signal says that
    // loading is done.
    const auto load = [&](FlamelinkStore::DatabaseProvider provider, std::string managed) {
        WorkspaceAccess::Environment environment;
        environment.functions = local->functions();
        environment.clock = clock;
        environment.databases = std::move(provider);
        environment.managedCommands = std::move(managed);
        WorkspaceAccess loader(*model, environment);
        bool loaded = false;
        QObject::connect(&loader, &WorkspaceAccess::commandPolicyLoaded, [&] { loaded = true; });
        loader.loadCommandPolicy();
        EXPECT_TRUE(until([&] { return loaded; }));
        return model->commandPolicy();
    };
    struct Case {
        const char* what;
        bool record;
        bool readable;
        std::string managed;
        bool enabled;
        bool autoRun;
        bool officePython;
    };
    // The row with the record has to stay last. The document it creates remains in the local
    // backend, and the rows before it expect that there is none.
    const std::vector<Case> cases{
        {"no record: all allowed", false, true, "tenant", true, true, true},
        {"no record, managed ask: no auto-run", false, true, "ask", true, false, true},
        {"managed disabled", false, true, "disabled", false, false, false},
        {"unreadable: locked", false, false, "tenant", false, false, false},
        {"the record's switches", true, true, "tenant", true, false, false},
    };
    for (const auto& c : cases) {
        if (c.record) {
            // Written for the same user and tenant as the model's context, `u1` and `t1`, so that
            // the loader finds it.
            FlamelinkStore store("u1", "t1", databases);
            ASSERT_TRUE(store.createDocument("limieten", "limits",
                                             {{"lokaleCommandosToegestaan", AnyValue(true)},
                                              {"lokaleCommandosAutomatischToegestaan", AnyValue(false)},
                                              {"lokaleOfficePythonToegestaan", AnyValue(false)}}));
        }
        // An empty provider is what makes the record unreadable. That differs from a readable
        // database without a record: the first locks commands, the second allows them.
        const auto policy = load(c.readable ? FlamelinkStore::DatabaseProvider(databases) : FlamelinkStore::DatabaseProvider(),
                                 c.managed);
        EXPECT_EQ(policy.enabled, c.enabled) << c.what;
        EXPECT_EQ(policy.autoRunAllowed, c.autoRun) << c.what;
        EXPECT_EQ(policy.officePythonAllowed, c.officePython) << c.what;
        EXPECT_EQ(policy.managedCommands, c.managed) << c.what;
    }

    // With the agent store, what was read is remembered: an unreadable record keeps the last policy
    // seen for the account (narrowed by this computer again) instead of locking commands.
    RuntimeHost::Options options;
    options.dataDirectory = folder.path() / "runtime";
    options.clock = clock;
    options.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
    options.readLoginShellPath = false;
    // One runtime serves all the loads below. Each load has a new loader, so what is remembered
    // between them can only come from here.
    RuntimeHost runtime(std::move(options));
    const auto loadWithStore = [&](bool readable, std::string managed) {
        WorkspaceAccess::Environment environment;
        environment.functions = local->functions();
        environment.clock = clock;
        environment.runtime = &runtime;
        // Left unset when the record must be unreadable; the loader then has just the runtime to
        // fall back on.
        if (readable) environment.databases = databases;
        environment.managedCommands = std::move(managed);
        WorkspaceAccess loader(*model, environment);
        bool loaded = false;
        QObject::connect(&loader, &WorkspaceAccess::commandPolicyLoaded, [&] { loaded = true; });
        loader.loadCommandPolicy();
        EXPECT_TRUE(until([&] { return loaded; }));
        return model->commandPolicy();
    };
    // The readable load has to come first, since it provides the policy the later loads fall back
    // on. It reads the record that the last table row left behind.
    const auto recorded = loadWithStore(true, "tenant");
    EXPECT_TRUE(recorded.enabled);
    EXPECT_FALSE(recorded.autoRunAllowed || recorded.officePythonAllowed) << "the record's switches";
    EXPECT_EQ(loadWithStore(false, "tenant"), recorded) << "unreadable: the last known policy";
    // The remembered policy has commands enabled and this computer's "disabled" turns them off, so
    // the narrowing is applied after the policy is recalled.
    const auto asked = loadWithStore(false, "disabled");
    EXPECT_FALSE(asked.enabled) << "this computer still narrows the remembered policy";
    EXPECT_EQ(asked.managedCommands, "disabled");
}

} // namespace
} // namespace Korvane

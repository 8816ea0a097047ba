// One browser sign-in against scripted backend functions: when the attempt ends, how, and what the
// user sees of it (the waiting page, the notice).

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/Settings/SettingsModel.h"

#include "Korvane/KorvaneTests.h"

#include "CloudBackend/Local/LocalBackend.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <atomic>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

using DesktopCore::AnyValue;
using Korvane::SettingsModel;

namespace {

// A row names just what differs from an attempt that nothing ends: with these defaults the status
// stays open, no receipt comes, nobody cancels and the clock stands still. So a row needs
// something that ends or refuses the attempt. Rows use designated initialisers, which C++ requires
// in declaration order, so moving a member here breaks the tables below.
struct Script {
    // The scheme matters: an authorize page on the same host over http is refused before the
    // browser opens.
    std::string address = "https://auth.example.org/authorize?state=a1";
    std::string attempt = "a1";
    // The status replies, one a pass; the last repeats.
    std::vector<AnyValue::Map> statuses{{{"completed", false}}};
    // The pass (1-based) at which a receipt for `receiptFor` arrives; 0: never.
    int receiptAt = 0;
    // The inbox is keyed by attempt, so a receipt is found only when this equals `attempt`; with
    // "other" it stays behind and the status has to end the wait.
    std::string receiptFor = "a1";
    bool finishCompleted = true;
    // The pass after which the user cancels; 0: never.
    int cancelAfter = 0;
    // Minutes the wall clock moves each pass.
    int minutesPerPass = 0;
    // Whether the organisation's limits let staff use connectors.
    bool access = true;
    // Run as the connections tab does: switching a connector on inside the busy wrapper, whose
    // notice is the result.
    bool guarded = false;
    // Run as a catalogue preset's sign-in, whose start reply carries this "server" (none: no member).
    bool preset = false;
    // Absent and malformed are different cases: nullopt leaves the member out of the reply, while
    // a value of the wrong type, such as text, is sent as it stands.
    std::optional<AnyValue> server = std::nullopt;
};

// Rows fill this by position, so {"ok", 1, 0, 1, false} reads as one page opened, no status call,
// one finish call and an empty inbox. A new member belongs at the end, or the numbers in the
// tables shift meaning.
struct Outcome {
    std::string result; // "ok", "cancelled" or the message
    int opened = 0;
    int statusCalls = 0;
    int finishCalls = 0;
    bool receiptLeft = false;
    // Counted for preset runs; the other two ways of running leave it at 0.
    std::size_t stored = 0;
};

// Plays one script from a fresh backend to the end of the attempt. The backend functions and the
// environment hooks write into locals of this call by reference, so the result is read after the
// event loop has seen the attempt end. `settings` is declared after those locals and is therefore
// destroyed before them.
Outcome run(const Script& script)
{
    KorvaneTests::coreApplication();
    auto local = *CloudBackend::LocalBackend::open();
    auto& registry = local->functionRegistry();
    Outcome outcome;
    int passes = 0;
    // The two kinds of sign-in call differently named functions, for example "startMcpOAuth" and
    // "startConnectorOAuth", so the name is put together once and the three scripted functions
    // serve both.
    const auto kind = script.preset ? std::string("Mcp") : std::string("Connector");
    registry.registerFunction("start" + kind + "OAuth", [&](const AnyValue&, const CloudBackend::CallContext&, const auto&) {
        AnyValue::Map reply{{"authorizationUrl", script.address}, {"attemptId", script.attempt}};
        // Added for connector runs as well, which is how the table can show that a connector
        // ignores a malformed server while a preset refuses it.
        if (script.server) reply["server"] = *script.server;
        return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue(std::move(reply)));
    }, true);
    registry.registerFunction("get" + kind + "OAuthStatus", [&](const AnyValue&, const CloudBackend::CallContext&, const auto&) {
        // The call count doubles as the index, held at the last reply. With three replies, calls
        // 1, 2 and 3 read index 0, 1 and 2, and a fourth reads 2 again. The list must hold at
        // least one reply, because size() - 1 wraps around on an empty one.
        const auto index = std::min<std::size_t>(outcome.statusCalls++, script.statuses.size() - 1);
        return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue(script.statuses[index]));
    }, true);
    registry.registerFunction("finish" + kind + "OAuth", [&](const AnyValue& payload, const CloudBackend::CallContext&, const auto&) {
        ++outcome.finishCalls;
        // Completion depends on the receipt that was passed on, not merely on the call: a missing
        // receipt, one that is not text, or any text other than "r1" answers completed false. That
        // way "ok" with one finish call proves the inbox's receipt reached the backend.
        const bool matches = payload["receipt"] && payload["receipt"]->stringValue() && *payload["receipt"]->stringValue() == "r1";
        return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue::map({{"completed", matches && script.finishCompleted}}));
    }, true);

    registry.replaceFunction("getConnectorOAuthTokens", [](const AnyValue&, const CloudBackend::CallContext&, const auto&) {
        return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue::map({{"connectedProviders", AnyValue::array({"Microsoft"})}}));
    }, true);
    // Maps an attempt to the receipt waiting for it.
    std::map<std::string, std::string> inbox;
    // A fixed start, 18250 days after the epoch of the system clock. Time moves in takeReceipt
    // alone, so a limit of minutes is reached without waiting for it and does not depend on the
    // speed of the machine.
    auto clock = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 50);
    SettingsModel::Environment environment;
    // The backend handle is captured by value, so the hook does not depend on the local variable.
    environment.functions = [local] { return local->functions(); };
    environment.databases = [local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    // Staff of this organisation may use connectors.
    if (script.access) {
        // The user and tenant are those of the signed-in context below, so that the model finds
        // this limit when it loads. Without the document the load grants no access.
        EXPECT_TRUE(Korvane::FlamelinkStore("u1", "demo", environment.databases).createDocument("limieten", "l1", {{"medewerkerMcpToegang", AnyValue(true)}}));
    }
    // Messages come back as their keys, which lets the tables compare with keys instead of
    // translated text.
    environment.translate = [](std::string_view key, const Korvane::TranslationParameters&) { return std::string(key); };
    environment.openURL = [&](const QUrl&) { ++outcome.opened; };
    environment.now = [&] { return clock; };
    // The real pause between two passes; kept tiny because the length of the wait is judged by
    // `now`, not by this value.
    environment.authorizationPass = std::chrono::milliseconds(1);
    // takeReceipt has to cancel on the model, but the model is built from the environment that
    // holds takeReceipt. The pointer breaks that circle and is set before any sign-in starts.
    SettingsModel* model = nullptr;
    // The model asks for a receipt at the start of a pass, before any status call, so this hook
    // serves as the script's pacemaker. It moves the clock and delivers first and looks in the
    // inbox last; a receipt due at pass 1 is therefore found in pass 1, with no status call made.
    environment.takeReceipt = [&](const std::string& attempt) -> std::optional<std::string> {
        ++passes;
        clock += std::chrono::minutes(script.minutesPerPass);
        if (passes == script.receiptAt) inbox[script.receiptFor] = "r1";
        // Cancelling at the start of the following pass lets the named pass finish. With
        // cancelAfter 2 the cancel falls in pass 3, after two status calls, and the third is never
        // made.
        if (script.cancelAfter && passes == script.cancelAfter + 1) model->cancelAuthorization();
        const auto found = inbox.find(attempt);
        if (found == inbox.end()) return std::nullopt;
        // Taken out before the entry is erased, since erasing invalidates `found`. A receipt can
        // be used once, and whatever is left over shows up as receiptLeft.
        auto receipt = found->second;
        inbox.erase(found);
        return receipt;
    };
    Korvane::SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "demo";
    // The role whose limit was stored above.
    context.realRoles = {"medewerker"};
    SettingsModel settings(context, environment);
    model = &settings;
    bool loaded = false;
    // The load reads the limit that decides on access, so it has to end before a connector is
    // switched on.
    settings.loadIntegrations([&] { loaded = true; });
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return loaded; }));

    if (script.preset) {
        // As the connections tab adds a preset: inside the busy wrapper, whose notice is the result.
        settings.runGuarded([&](SettingsModel::Finished done) { settings.connectPreset({"wiki", "Wiki", "", std::nullopt}, std::move(done)); });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !settings.saving(); }));
        // The stored list arrives through the account listener.
        (void)KorvaneTests::processEventsUntil([&] { return !settings.personalServers().empty(); }, std::chrono::milliseconds(300));
        outcome.result = settings.notice().value_or("no notice");
        outcome.stored = settings.personalServers().size();
        return outcome;
    }
    // Goes through the access check and the save as well, so the result here is a notice, not the
    // bare end of the attempt.
    if (script.guarded) {
        Korvane::NativeSettingsCatalog::Connector outlook{"outlook_email", "Outlook", "", "Microsoft", {"Mail.Read"}};
        // Busy until the sign-in and the save after it both ended: the notice is the save's.
        settings.runGuarded([&](SettingsModel::Finished done) { settings.setConnectorEnabled(outlook, true, std::move(done)); });
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return !settings.saving(); }));
        outcome.result = settings.notice().value_or("no notice");
        outcome.receiptLeft = !inbox.empty();
        return outcome;
    }
    std::optional<std::string> result;
    settings.authorize(true, {{"provider", "Microsoft"}}, [&](std::expected<SettingsModel::Fields, SettingsModel::Failure> ended) {
        // The cancelled flag is tested before the message, so a cancel is told apart from a
        // failure whatever message it carries.
        result = ended ? "ok" : ended.error().cancelled ? "cancelled" : ended.error().message;
    });
    EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(settings.pendingAuthorization().has_value()) << "every end clears the waiting page";
    // If the wait above gave up, "no end" matches no expected result and the row fails on its
    // comparison too.
    outcome.result = result.value_or("no end");
    outcome.receiptLeft = !inbox.empty();
    return outcome;
}

} // namespace

TEST(ConnectorSignIn, AnAttemptEndsAsItsRepliesSay)
{
    // A refused page, a failed status, an uncompleted finish and a timeout share this one message;
    // the call counts in the rows tell them apart.
    const std::string failed = "SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED";
    const struct {
        const char* name;
        Script script;
        Outcome expected;
    } cases[] = {
        {"a receipt waiting at the first pass is finished without a status call", {.receiptAt = 1}, {"ok", 1, 0, 1, false}},
        {"the status reports completion on the third pass",
         {.statuses = {{{"completed", false}}, {{"completed", false}}, {{"completed", true}}}},
         {"ok", 1, 3, 0, false}},
        {"failed and completed together is a failure", {.statuses = {{{"completed", true}, {"failed", true}}}}, {failed, 1, 1, 0, false}},
        {"a finish that does not complete fails at once", {.receiptAt = 2, .finishCompleted = false}, {failed, 1, 1, 1, false}},
        {"a receipt of another attempt stays in the inbox", {.statuses = {{{"completed", false}}, {{"completed", false}}, {{"completed", true}}}, .receiptAt = 1, .receiptFor = "other"},
         {"ok", 1, 3, 0, true}},
        {"an http page is refused before the browser opens", {.address = "http://auth.example.org/authorize"}, {failed, 0, 0, 0, false}},
        {"a reply without an attempt is refused", {.attempt = ""}, {failed, 0, 0, 0, false}},
        {"a connector's reply whose server is no map signs in all the same", {.receiptAt = 1, .server = AnyValue("c1")}, {"ok", 1, 0, 1, false}},
        {"the user's cancel ends the wait quietly", {.cancelAfter = 2}, {"cancelled", 1, 2, 0, false}},
        {"600 seconds on the wall clock end the wait", {.minutesPerPass = 4}, {failed, 1, 3, 0, false}},
    };
    // In the timeout row the clock stands at 4, 8 and 12 minutes in passes 1 to 3. Pass 3 is past
    // 600 seconds but still asks for its status, which is why three calls are expected.
    for (const auto& c : cases) {
        const auto got = run(c.script);
        EXPECT_EQ(got.result, c.expected.result) << c.name;
        EXPECT_EQ(got.opened, c.expected.opened) << c.name;
        EXPECT_EQ(got.statusCalls, c.expected.statusCalls) << c.name;
        EXPECT_EQ(got.finishCalls, c.expected.finishCalls) << c.name;
        EXPECT_EQ(got.receiptLeft, c.expected.receiptLeft) << c.name;
    }
}

// The same endings seen through runGuarded: a success shows the notice of the save, a refusal its
// message, and a cancel leaves the notice unset.
TEST(ConnectorSignIn, TheBusyWrapperShowsRefusalsAndSaysNothingOnACancel)
{
    const struct {
        const char* name;
        Script script;
        Outcome expected;
    } cases[] = {
        {"a completed sign-in saves the switch", {.statuses = {{{"completed", true}}}, .guarded = true}, {"SETTINGS.INTEGRATIONS.SAVED", 1, 1, 0, false}},
        {"a cancel leaves no notice", {.cancelAfter = 2, .guarded = true}, {"no notice", 1, 2, 0, false}},
        {"a refused page shows the reconnect message", {.address = "http://auth.example.org/authorize", .guarded = true},
         {"SETTINGS.INTEGRATIONS.RECONNECT_REQUIRED", 0, 0, 0, false}},
        {"without access nothing starts", {.access = false, .guarded = true}, {"SETTINGS.INTEGRATIONS.NO_ACCESS", 0, 0, 0, false}},
    };
    for (const auto& c : cases) {
        const auto got = run(c.script);
        EXPECT_EQ(got.result, c.expected.result) << c.name;
        EXPECT_EQ(got.opened, c.expected.opened) << c.name;
        EXPECT_EQ(got.statusCalls, c.expected.statusCalls) << c.name;
    }
}

// Two checks at two moments. Whether the server is a map is settled before the browser opens, so
// those refusals count 0 pages and 0 status calls. The fields inside the map are judged after
// completion, so the server without a connector counts 1 and 1 and still stores nothing.
TEST(ConnectorSignIn, APresetStoresOnlyTheWellFormedServerOfItsStartReply)
{
    const auto server = AnyValue::map({{"id", "c-wiki"}, {"connectorId", "c-wiki"}, {"name", "Wiki"}, {"transport", "http"}, {"authType", "oauth"}});
    const std::vector<AnyValue::Map> completed{{{"completed", true}}};
    // A malformed server has its own message, distinct from the reconnect message of a failed
    // sign-in.
    const std::string invalid = "MCP.STORE.ERROR";
    const struct {
        const char* name;
        Script script;
        Outcome expected;
    } cases[] = {
        {"a completed sign-in stores the reply's server", {.statuses = completed, .preset = true, .server = server},
         {"SETTINGS.INTEGRATIONS.SAVED", 1, 1, 0, false, 1}},
        {"a server that is text is refused before the browser opens", {.statuses = completed, .preset = true, .server = AnyValue("c-wiki")},
         {invalid, 0, 0, 0, false, 0}},
        {"a list is no server either", {.statuses = completed, .preset = true, .server = AnyValue::array({server})}, {invalid, 0, 0, 0, false, 0}},
        {"a reply without a server is refused", {.statuses = completed, .preset = true}, {invalid, 0, 0, 0, false, 0}},
        {"a server without a connector is refused by the entry's rules",
         {.statuses = completed, .preset = true, .server = AnyValue::map({{"name", "Wiki"}, {"transport", "http"}})},
         {invalid, 1, 1, 0, false, 0}},
        {"a cancelled sign-in stores nothing and says nothing", {.cancelAfter = 1, .preset = true, .server = server},
         {"no notice", 1, 1, 0, false, 0}},
    };
    for (const auto& c : cases) {
        const auto got = run(c.script);
        EXPECT_EQ(got.result, c.expected.result) << c.name;
        EXPECT_EQ(got.opened, c.expected.opened) << c.name;
        EXPECT_EQ(got.statusCalls, c.expected.statusCalls) << c.name;
        EXPECT_EQ(got.stored, c.expected.stored) << c.name;
    }
}

// Unwrapping happens only if "data" is itself a map, and then its neighbours are dropped: {data:
// {completed: true}, failed: true} reads as {completed: true}. With text in "data" the outer map
// stays whole, "data" included.
TEST(ConnectorSignIn, RepliesAreReadInsideTheirDataMapAndAnythingButAMapReadsEmpty)
{
    KorvaneTests::coreApplication();
    auto local = *CloudBackend::LocalBackend::open();
    const struct {
        const char* name;
        AnyValue reply;
        AnyValue::Map expected;
    } cases[] = {
        {"a map inside data is the reply", AnyValue::map({{"data", AnyValue::map({{"completed", true}})}, {"failed", true}}),
         {{"completed", true}}},
        {"data holding text leaves the outer map", AnyValue::map({{"data", "x"}, {"failed", true}}), {{"data", "x"}, {"failed", true}}},
        {"a plain map stays", AnyValue::map({{"completed", false}}), {{"completed", false}}},
        {"a list reads empty", AnyValue::array({AnyValue::map({{"completed", true}})}), {}},
        {"text reads empty", AnyValue("completed"), {}},
        {"none reads empty", AnyValue(), {}},
    };
    for (const auto& c : cases) {
        // Replaced for each row, with the row captured by reference; the row outlives the call
        // because the loop waits for the answer below.
        local->functionRegistry().replaceFunction("getMcpOAuthStatus", [&c](const AnyValue&, const CloudBackend::CallContext&, const auto&) {
            return std::expected<AnyValue, CloudBackend::BackendError>(c.reply);
        }, true);
        SettingsModel::Environment environment;
        environment.functions = [local] { return local->functions(); };
        environment.translate = [](std::string_view key, const Korvane::TranslationParameters&) { return std::string(key); };
        Korvane::SignedInContext context;
        context.uid = "u1";
        context.tenant.tenant = "demo";
        SettingsModel settings(context, environment);
        // The outer optional says that the answer came, the inner result whether the call
        // succeeded.
        std::optional<SettingsModel::CallResult> got;
        settings.callSettingsFunction("getMcpOAuthStatus", {{"attemptId", "a1"}}, [&](SettingsModel::CallResult reply) { got = std::move(reply); });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return got.has_value(); })) << c.name;
        // A reply of the wrong shape is not a failure: a list, text or no value still counts as
        // success and yields an empty map.
        ASSERT_TRUE(*got) << c.name;
        ASSERT_TRUE((*got)->mapValue()) << c.name;
        EXPECT_EQ(*(*got)->mapValue(), c.expected) << c.name;
    }
}

// A failed backend call reaches the person as one text per kind of failure: no connection says so
// in the interface language, a refusal of the backend keeps its own words.
TEST(ConnectorSignIn, AFailedCallShowsNoConnectionOrTheBackendsOwnWords)
{
    // Both an unreachable backend and a timeout drop the error's own text, such as "connect:
    // refused", in favour of the general message. Other codes keep their text, and an empty text
    // falls back to the general store error.
    KorvaneTests::coreApplication();
    auto local = *CloudBackend::LocalBackend::open();
    const struct {
        const char* name;
        std::optional<CloudBackend::BackendError> error; // none: no backend at all
        std::string expected;
    } cases[] = {
        {"no backend configured", std::nullopt, Korvane::chatText("COMMON.NO_CONNECTION")},
        {"the backend out of reach",
         CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::unavailable, "connect: refused"),
         Korvane::chatText("COMMON.NO_CONNECTION")},
        {"a call that timed out",
         CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::deadlineExceeded, "deadline"),
         Korvane::chatText("COMMON.NO_CONNECTION")},
        {"a refusal with its own words",
         CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::notFound, "Koppeling onbekend"),
         "Koppeling onbekend"},
        {"a refusal without words", CloudBackend::BackendError(CloudBackend::Service::functions, CloudBackend::StatusCode::internal, ""),
         "MCP.STORE.ERROR"},
    };
    for (const auto& c : cases) {
        SettingsModel::Environment environment;
        // Without an error the functions hook stays unset, which is how the model sees that no
        // backend is configured.
        if (c.error) {
            local->functionRegistry().replaceFunction("disconnectMcpOAuth", [&c](const AnyValue&, const CloudBackend::CallContext&, const auto&) {
                return std::expected<AnyValue, CloudBackend::BackendError>(std::unexpected(*c.error));
            }, true);
            environment.functions = [local] { return local->functions(); };
        }
        // Echoes the key, so the fallback is expected as "MCP.STORE.ERROR". The no-connection rows
        // expect real interface text from chatText instead.
        environment.translate = [](std::string_view key, const Korvane::TranslationParameters&) { return std::string(key); };
        Korvane::SignedInContext context;
        context.uid = "u1";
        context.tenant.tenant = "demo";
        SettingsModel settings(context, environment);
        // The outer optional marks that the callback ran; the inner one is the message, empty on
        // success. Success would read as "saved" below, which no row expects.
        std::optional<std::optional<std::string>> got;
        settings.removePersonalServer({{"connectorId", "c1"}, {"name", "Wiki"}}, [&](std::optional<std::string> message) { got = message; });
        ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return got.has_value(); })) << c.name;
        EXPECT_EQ(got->value_or("saved"), c.expected) << c.name;
    }
}

// A load whose question about the connected providers is overtaken by a newer load changes
// nothing when its answer comes at last: the newer load, which lost the access, decided.
TEST(ConnectorSignIn, AnOvertakenLoadsAnswerChangesNothing)
{
    KorvaneTests::coreApplication();
    auto local = *CloudBackend::LocalBackend::open();
    std::promise<void> release;
    // Atomic because the backend function sets it on a pool thread while the test reads it on its
    // own.
    std::atomic<bool> asked = false;
    // A shared future, unlike a plain one, can be copied along with the function that holds it.
    // Setting `asked` before the wait tells the test that the first load is now parked on its
    // answer.
    local->functionRegistry().replaceFunction("getConnectorOAuthTokens", [&, held = release.get_future().share()](const AnyValue&, const CloudBackend::CallContext&, const auto&) {
        asked = true;
        held.wait();
        return std::expected<AnyValue, CloudBackend::BackendError>(AnyValue::map({{"connectedProviders", AnyValue::array({"Microsoft"})}}));
    }, true);
    // Released on every path, so the pool's thread never waits past the test.
    const std::shared_ptr<void> released(nullptr, [&](void*) {
        // True here means a call is still parked and the promise unfulfilled, as after a failed
        // ASSERT. Otherwise there is nothing to release, and a second set_value would throw. The
        // deleter runs even though the pointer is null.
        if (!asked.exchange(false)) return;
        release.set_value();
        // The parked function still uses `asked` and the future, so it must be finished before
        // those locals go.
        QThreadPool::globalInstance()->waitForDone();
    });
    SettingsModel::Environment environment;
    environment.functions = [local] { return local->functions(); };
    environment.databases = [local](std::optional<std::string_view> name) {
        return local->firestore(name.value_or(CloudBackend::defaultDatabaseName));
    };
    environment.translate = [](std::string_view key, const Korvane::TranslationParameters&) { return std::string(key); };
    Korvane::NativeSettingsCatalog catalog;
    catalog.connectors = {{"outlook_email", "Outlook", "", "Microsoft", {"Mail.Read"}}};
    environment.catalog = [catalog] { return std::optional(catalog); };
    Korvane::FlamelinkStore store("u1", "demo", environment.databases);
    ASSERT_TRUE(store.createDocument("limieten", "l1", {{"medewerkerMcpToegang", AnyValue(true)}}));
    Korvane::SignedInContext context;
    context.uid = "u1";
    context.tenant.tenant = "demo";
    context.realRoles = {"medewerker"};
    // Enables the same connector id that the catalogue lists.
    context.session.tenant = {{"mcpConnectors", AnyValue::map({{"enabledConnectors", AnyValue::array({"outlook_email"})}})}};
    SettingsModel settings(context, environment);

    int ended = 0;
    settings.loadIntegrations([&] { ++ended; });
    // The limit may change only once the first load is parked. Changed earlier, that load could
    // read the new value and never ask.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return asked.load(); })) << "the first load asks";
    ASSERT_TRUE(store.updateDocument("limieten", "l1", {{"medewerkerMcpToegang", AnyValue(false)}}));
    settings.loadIntegrations([&] { ++ended; });
    // The first load is still held, so this one end can only be the second load's.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return ended == 1; })) << "the newer load ends without asking";
    EXPECT_FALSE(settings.hasMcpAccess());
    EXPECT_TRUE(settings.integrationsLoaded());

    // Tells the cleanup above that the release is done here, so it does not fulfil the promise
    // again.
    asked = false;
    release.set_value();
    // Being overtaken discards the answer, not the callback: a caller waiting for the first load
    // is still told that it ended.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return ended == 2; })) << "the overtaken load still ends";
    // Had the late answer been applied, "Microsoft" would be listed here.
    EXPECT_TRUE(settings.connectedProviders().empty()) << "its answer came after a newer load";
    EXPECT_FALSE(settings.hasMcpAccess());
}

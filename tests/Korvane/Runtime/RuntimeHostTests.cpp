/*
 * Starts real runtime hosts in a temporary folder and checks what they keep on disk, per account
 * and across restarts. The secret store decides the first step: with a key the host opens a sealed
 * database, and without one it falls back to a store in memory. After that, switching accounts
 * drives the approved folders, the waiting commands and the tool servers. Hosts made by one
 * fixture share its folder, secrets and manual clock, so a second host finds what the first one
 * stored.
 */
#include "Korvane/Runtime/RuntimeHost.h"

#include "Korvane/KorvaneTests.h"
#include "support/Eventually.h"
#include "support/FakeToolServer.h"
#include "support/InMemorySecretStore.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"
#include "ToolsCommands/CommandTestSupport.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Store/OfflineChats.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

using DesktopAgent::AccountScope;
using Korvane::FolderApprovalError;
using Korvane::RuntimeHost;
using namespace std::chrono_literals;

namespace {

// A secret store that answers only when released, as the Secret Service does while it is being
// activated or waits behind an unlock prompt. Released, it reports the service unreachable.
class StalledSecretStore final : public DesktopCore::SecretStore {
public:
    // Blocks the calling thread until releaseAndWait sets the flag. The predicate is tested before
    // waiting, so a release that came earlier is not missed.
    std::expected<DesktopCore::Bytes, std::int32_t> read(std::string_view, std::string_view) override
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return isReleased_; });
        answered_ = true;
        // The same condition variable serves both directions: here it wakes releaseAndWait, which
        // is waiting for answered_.
        released_.notify_all();
        return std::unexpected(DesktopCore::KeychainStatus::notAvailable);
    }
    // Writing and removing fail at once; it is the read that stalls.
    std::int32_t write(std::string_view, std::string_view, std::string_view, std::span<const std::uint8_t>) override
    {
        return DesktopCore::KeychainStatus::notAvailable;
    }
    std::int32_t remove(std::string_view, std::string_view) override
    {
        return DesktopCore::KeychainStatus::notAvailable;
    }

    // Lets the stalled call finish and waits until it has answered.
    void releaseAndWait()
    {
        // Needs a read that has been started or will be, since nothing else sets answered_;
        // without one this would wait forever. The wait gives up the lock, which lets the stalled
        // read go on.
        std::unique_lock lock(mutex_);
        isReleased_ = true;
        released_.notify_all();
        released_.wait(lock, [this] { return answered_; });
    }

private:
    // Guards both flags below.
    std::mutex mutex_;
    std::condition_variable released_;
    bool isReleased_ = false;
    bool answered_ = false;
};

class RuntimeHostTest : public ::testing::Test {
protected:
    RuntimeHostTest() { KorvaneTests::coreApplication(); }

    // Keeps a host inside the temporary folder: its data, its HOME and a fixed PATH. The login
    // shell is not asked for a path, so the machine's own shell settings do not change the
    // outcome.
    RuntimeHost::Options options(std::shared_ptr<DesktopCore::SecretStore> store)
    {
        RuntimeHost::Options result;
        result.secrets = std::move(store);
        result.keychainService = "test.korvane.runtime";
        result.dataDirectory = folder.path() / "velmora-mac";
        result.clock = clock;
        result.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", folder.path().string()}};
        result.readLoginShellPath = false;
        return result;
    }

    std::unique_ptr<RuntimeHost> makeHost() { return std::make_unique<RuntimeHost>(options(secrets)); }

    // Returns the canonical path because the tests compare it as a string with what the host
    // reports. If the temporary folder lay behind a symbolic link, the plain path could name the
    // same folder and still differ.
    std::string makeFolder(const std::string& name) const
    {
        std::filesystem::create_directories(folder.path() / "work" / name);
        return std::filesystem::canonical(folder.path() / "work" / name).string();
    }

    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<DesktopCore::InMemorySecretStore> secrets = std::make_shared<DesktopCore::InMemorySecretStore>();
    // The two differ in the user alone, so what keeps their folders apart is not the school or the
    // environment.
    const AccountScope alice{"alice", "school-1", "production"};
    const AccountScope bob{"bob", "school-1", "production"};
};

} // namespace

TEST_F(RuntimeHostTest, StoreIsSealedOnDiskWithAKey)
{
    const auto host = makeHost();
    EXPECT_FALSE(host->isVolatile());
    EXPECT_TRUE(host->store()->isSealed());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "velmora-mac" / "runtime" / "desktop-runtime.sqlite"));
    EXPECT_EQ(host->policy(), Korvane::ManagedPolicy::defaults());
    EXPECT_FALSE(host->account());
}

TEST_F(RuntimeHostTest, StartingRemovesTheThreadsWhoseTimeIsUp)
{
    using DesktopAgent::ThreadExpiry;
    // Each thread's expiry, from the time it is touched; the host starts again two minutes later.
    const struct {
        std::string chat;
        // A function, because an expiry is counted from a time that is known only once the first
        // host is open.
        ThreadExpiry (*expiry)(std::int64_t now);
        bool kept;
    } cases[] = {
        // Also what deleting a chat while its thread ran leaves.
        {"marked-at-zero", [](std::int64_t) { return ThreadExpiry::at(0); }, false},
        {"expires-meanwhile", [](std::int64_t now) { return ThreadExpiry::at(now + 60'000); }, false},
        {"expires-later", [](std::int64_t now) { return ThreadExpiry::at(now + 3'600'000); }, true},
        {"kept-by-the-user", [](std::int64_t) { return ThreadExpiry::never(); }, true},
    };
    {
        // The inner block ends this host before the clock moves, so the second one opens the
        // database as after a restart.
        const auto host = makeHost();
        const DesktopAgent::ThreadStore threads(host->store());
        const std::int64_t now = host->store()->nowMillis();
        for (const auto& c : cases)
            ASSERT_TRUE(threads.touchThread("t-" + c.chat, {alice, c.chat}, c.expiry(now), std::nullopt)) << c.chat;
    }
    // Two minutes are 120,000 ms. The expiry at now + 60,000 has then passed, and the one at now +
    // 3,600,000 has not.
    clock->advance(std::chrono::minutes(2));
    const auto host = makeHost();
    const DesktopAgent::ThreadStore threads(host->store());
    for (const auto& c : cases) {
        const auto ids = threads.threadIDs({alice, c.chat});
        ASSERT_TRUE(ids) << c.chat;
        // A removed thread gives an empty list, not a failed query, which is why the query's
        // success is asserted separately.
        EXPECT_EQ(ids->size(), c.kept ? 1u : 0u) << c.chat;
    }
}

TEST_F(RuntimeHostTest, RefusedKeyGivesVolatileStore)
{
    for (const auto status : {DesktopCore::KeychainStatus::interactionNotAllowed,
                              DesktopCore::KeychainStatus::userCanceled, DesktopCore::KeychainStatus::notAvailable}) {
        SCOPED_TRACE(status);
        // Applies to one read, so it is set again for each status before the host that will make
        // that read.
        secrets->failNextRead(status);
        const auto host = makeHost();
        EXPECT_TRUE(host->isVolatile());
        EXPECT_FALSE(host->store()->isSealed());
        // Without a key no database file is made at all, neither sealed nor plain. The passes
        // share one folder, so a file from an earlier pass would be noticed here too.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "velmora-mac" / "runtime" / "desktop-runtime.sqlite"));
    }
}

// A secret service that does not answer must not hold the application: past the limit the runtime
// starts in memory.
TEST_F(RuntimeHostTest, StalledSecretStoreGivesVolatileStoreAfterTheLimit)
{
    const auto stalled = std::make_shared<StalledSecretStore>();
    auto settings = options(stalled);
    settings.keychainTimeout = 8s;
    // The host's constructor does not return before the limit has passed on the manual clock, so
    // another thread has to move the time.
    std::thread timeKeeper([&] {
        // Advancing before the host sleeps on the clock could leave it sleeping, with nobody to
        // move the time again.
        ASSERT_TRUE(clock->waitForSleepers(1));
        clock->advance(8s);
    });
    const RuntimeHost host(settings);
    timeKeeper.join();
    EXPECT_TRUE(host.isVolatile());
    // The read is still blocked although the host has given up on it. Releasing it and waiting for
    // its answer keeps it from hanging on past the end of the test.
    stalled->releaseAndWait();
}

TEST_F(RuntimeHostTest, VolatileStoreStillKeepsFoldersForTheRun)
{
    // With the key refused the host runs on the store in memory; approving a folder has to work
    // there just the same.
    secrets->failNextRead(DesktopCore::KeychainStatus::interactionNotAllowed);
    const auto host = makeHost();
    host->switchAccount(alice);
    const auto work = makeFolder("a");
    ASSERT_TRUE(host->approveFolder(work));
    EXPECT_EQ(host->allowedRoots(), std::vector<std::string>{work});
}

TEST_F(RuntimeHostTest, SwitchingAccountsFollowsTheirFolders)
{
    const auto host = makeHost();
    // Set before the first switch, so the four signals counted below are alice, bob, alice again
    // and the clearing.
    QSignalSpy accountChanges(host.get(), &RuntimeHost::accountChanged);
    host->switchAccount(alice);
    const auto first = makeFolder("first");
    const auto second = makeFolder("second");
    ASSERT_EQ(host->approveFolder(first), first);
    ASSERT_EQ(host->approveFolder(second), second);
    EXPECT_EQ(host->allowedRoots(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(host->defaultRoot(), first);

    host->switchAccount(bob);
    EXPECT_TRUE(host->allowedRoots().empty());
    EXPECT_FALSE(host->defaultRoot());

    // Coming back restores both folders in the order of approval, and with it the first one as the
    // default root.
    host->switchAccount(alice);
    EXPECT_EQ(host->allowedRoots(), (std::vector<std::string>{first, second}));

    host->clearAccount();
    EXPECT_FALSE(host->account());
    EXPECT_TRUE(host->allowedRoots().empty());
    EXPECT_EQ(accountChanges.count(), 4);

    // There is no account left to clear, so no signal follows and the count stays at 4.
    host->clearAccount();
    EXPECT_EQ(accountChanges.count(), 4);
}

// Switching to the account already set must not touch the store: no adoption of legacy folders,
// no reload of the approved ones.
TEST_F(RuntimeHostTest, SameAccountAgainTouchesNothing)
{
    const auto host = makeHost();
    host->switchAccount(alice);
    // Both spies start after the first switch, so a correct second switch leaves them at zero.
    QSignalSpy accountChanges(host.get(), &RuntimeHost::accountChanged);
    QSignalSpy rootChanges(host.get(), &RuntimeHost::allowedRootsChanged);

    const auto behindItsBack = makeFolder("elsewhere");
    // Written through the store and not through the host, whose list does not know of it. A reload
    // would bring this folder into allowedRoots.
    ASSERT_TRUE(DesktopAgent::ApprovedFolders(host->store()).approveRoot(behindItsBack, alice));
    const auto legacy = makeFolder("legacy");
    ASSERT_TRUE(host->store()->db().execute("INSERT INTO allowed_roots (path, approved_at) VALUES (?1, 1)",
                                            {DesktopCore::SQLValue(legacy)}));

    // A new object with the same three values: accounts are compared by value, not by identity.
    host->switchAccount(AccountScope{"alice", "school-1", "production"});

    EXPECT_TRUE(host->allowedRoots().empty());
    EXPECT_EQ(accountChanges.count(), 0);
    EXPECT_EQ(rootChanges.count(), 0);
    const auto legacyRows = host->store()->db().query("SELECT path FROM allowed_roots");
    ASSERT_TRUE(legacyRows);
    EXPECT_EQ(legacyRows->size(), 1u);
}

TEST_F(RuntimeHostTest, SwitchAdoptsLegacyFolders)
{
    const auto host = makeHost();
    const auto legacy = makeFolder("legacy");
    // A row in allowed_roots names no account. It is added after the host was made, so the
    // adoption checked below has to happen in the switch and not at the start.
    ASSERT_TRUE(host->store()->db().execute("INSERT INTO allowed_roots (path, approved_at) VALUES (?1, 1)",
                                            {DesktopCore::SQLValue(legacy)}));
    host->switchAccount(bob);
    EXPECT_EQ(host->allowedRoots(), std::vector<std::string>{legacy});
    EXPECT_EQ(host->defaultRoot(), legacy);
}

TEST_F(RuntimeHostTest, FolderApprovalRefusals)
{
    const auto host = makeHost();
    const auto work = makeFolder("work");
    // The folder exists and is an ordinary one, so the missing account is the sole reason for this
    // refusal.
    const auto withoutAccount = host->approveFolder(work);
    ASSERT_FALSE(withoutAccount);
    EXPECT_EQ(withoutAccount.error().kind, FolderApprovalError::Kind::cancelled);
    EXPECT_EQ(withoutAccount.error().description(), std::make_error_code(std::errc::operation_canceled).message())
        << "the system's words for a cancellation";
    // The refusal leaves no row behind that could surface once somebody signs in.
    const auto rows = host->store()->db().query("SELECT path FROM account_roots");
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->empty());

    // From here on there is an account, so the refusals below are about the folders themselves.
    host->switchAccount(alice);
    struct Case {
        std::filesystem::path folder;
        const char* message;
    };
    const Case cases[] = {
        {folder.path() / "missing", "De map bestaat niet."},
        {"/", "Kies een map, niet de hele schijf."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.folder.string());
        const auto refused = host->approveFolder(testCase.folder);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, FolderApprovalError::Kind::refused);
        EXPECT_EQ(refused.error().message, testCase.message);
        EXPECT_EQ(refused.error().description(), testCase.message);
    }
    EXPECT_TRUE(host->allowedRoots().empty());
}

TEST_F(RuntimeHostTest, OfflineSessionNeedsTheStoreSet)
{
    const auto host = makeHost();
    // No session store is set yet, so this session goes nowhere.
    host->storeOfflineSession("alice", "school-1", "production", true, {});
    EXPECT_FALSE(host->offlineSession("alice", "school-1", "production"));

    // Setting the store afterwards does not bring the session back: it was dropped, not kept for
    // later.
    host->setOfflineSessionStore(host->store());
    EXPECT_FALSE(host->offlineSession("alice", "school-1", "production"));
}

TEST_F(RuntimeHostTest, OfflineSessionKeepsOtherMembersAndOwnsItsPermission)
{
    const auto host = makeHost();
    host->setOfflineSessionStore(host->store());
    const DesktopAgent::OfflineChats sessions(host->store());
    // Seeds a record holding a member the host does not write, "device", and a policy that has to
    // give way.
    ASSERT_TRUE(sessions.saveOfflineSession(
        "alice", "school-1", "production",
        DesktopCore::JSONValue::object(
            {{"device", "laptop"}, {"policy", DesktopCore::JSONValue::object({{"old", 1}})}})));

    // The backend's own "offlineModeAllowed" is overwritten by the host's.
    host->storeOfflineSession("alice", "school-1", "production", false,
                              {{"offlineModeAllowed", true}, {"models", DesktopCore::AnyValue::array({"llama"})}});

    const auto stored = sessions.offlineSession("alice", "school-1", "production");
    // Two checks in one: that the read succeeded, and that there was a record to read.
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(*(**stored)["device"], DesktopCore::JSONValue("laptop"));
    EXPECT_EQ(*(**stored)["tenant"], DesktopCore::JSONValue("school-1"));
    // The policy is replaced as a whole and not merged: "old" is gone, while "device" beside it
    // survived. The permission is the false passed as an argument, not the true in the map.
    EXPECT_EQ((**stored)["policy"]->jsonString(), R"({"models":["llama"],"offlineModeAllowed":false})");

    const auto session = host->offlineSession("alice", "school-1", "production");
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->offlineModeAllowed);
    EXPECT_TRUE(session->policy.contains("models"));
    EXPECT_FALSE(host->offlineSession("alice", "school-2", "production"));
}

TEST_F(RuntimeHostTest, OfflineSessionReading)
{
    const auto host = makeHost();
    host->setOfflineSessionStore(host->store());
    const DesktopAgent::OfflineChats sessions(host->store());
    using DesktopCore::JSONValue;
    struct Case {
        const char* name;
        JSONValue record;
        std::optional<bool> allowed; // none: no session
    };
    // Permission needs the Boolean true. The string "yes" or a missing member still gives a
    // session, but one that is not allowed offline; a record without a policy gives no session at
    // all.
    const Case cases[] = {
        {"allowed", JSONValue::object({{"policy", JSONValue::object({{"offlineModeAllowed", true}})}}), true},
        {"not a Boolean", JSONValue::object({{"policy", JSONValue::object({{"offlineModeAllowed", "yes"}})}}), false},
        {"no permission", JSONValue::object({{"policy", JSONValue::object({})}}), false},
        {"no policy", JSONValue::object({{"tenant", "school-1"}}), std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Saved under the same account in each pass, so the record replaces the one before it.
        ASSERT_TRUE(sessions.saveOfflineSession("alice", "school-1", "production", testCase.record));
        const auto session = host->offlineSession("alice", "school-1", "production");
        ASSERT_EQ(session.has_value(), testCase.allowed.has_value());
        if (session) {
            EXPECT_EQ(session->offlineModeAllowed, *testCase.allowed);
        }
    }

    host->storeOfflineSession("alice", "school-1", "production", true, {});
    ASSERT_TRUE(host->offlineSession("alice", "school-1", "production"));
    // Only the time changes between the two reads. That 31 days are too long is all this shows;
    // the exact limit is not tested here.
    clock->advance(std::chrono::hours(24 * 31));
    EXPECT_FALSE(host->offlineSession("alice", "school-1", "production"));
}

// Leaving an account ends what its commands wait for: here, a command waiting for approval.
TEST_F(RuntimeHostTest, LeavingAnAccountStopsItsCommands)
{
    using DesktopAgent::CommandStatus;
    using ToolsCommands::Testing::EventLog;
    // The two ways to leave an account: for another one, or for none.
    const std::function<void(RuntimeHost&)> leaves[] = {
        [&](RuntimeHost& host) { host.switchAccount(bob); },
        [](RuntimeHost& host) { host.clearAccount(); },
    };
    for (const auto& leave : leaves) {
        const auto host = makeHost();
        host->switchAccount(alice);
        EventLog log;
        ToolsCommands::CommandRequest request;
        request.scope = {alice, "chat-1"};
        request.chatberichtId = "message-1";
        request.workspace = makeFolder("commands");
        request.command = "echo hi";
        ToolsCommands::CommandHooks hooks;
        hooks.onEvent = log.handler();
        // run does not return while the command waits for approval, so it needs a thread of its
        // own. The future's destructor waits for that thread, which is why the shutdown guard is
        // declared after it: locals are destroyed in reverse order, so the guard ends the command
        // first.
        auto pending = std::async(std::launch::async, [&] {
            return host->commands()->run(request, DesktopAgent::CommandRunPlan{}, host->approvals(), hooks,
                                         std::nullopt, false, DesktopCore::CancellationToken());
        });
        // Should the test fail early, the command must not wait on for its 600 seconds.
        const std::unique_ptr<RuntimeHost, void (*)(RuntimeHost*)> shutdown(
            host.get(), [](RuntimeHost* running) { running->commands()->shutdown(); });
        // Leaving sooner could come before the command has begun to wait, and the test would then
        // not exercise the cancellation.
        ASSERT_TRUE(log.waitForStatus(CommandStatus::approval));

        leave(*host);

        const auto result = pending.get();
        // A command stopped this way still returns a result, with the status cancelled; it is not
        // an error.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, CommandStatus::cancelled);
    }
}

// Signing in starts the account's switched-on tool servers, so a run has their tools without the
// settings window having been opened first.
TEST_F(RuntimeHostTest, SigningInStartsTheAccountsSwitchedOnToolServers)
{
    // This folder goes first on PATH, so the fake npx is found before one installed in /usr/bin or
    // /bin.
    const auto bin = folder.folder("bin");
    TestSupport::installFakeNpx(bin);
    auto withNpx = options(secrets);
    withNpx.environment["PATH"] = bin + ":/usr/bin:/bin";
    const auto host = std::make_unique<RuntimeHost>(std::move(withNpx));
    const auto servers = host->mcp();
    // Sets the account on the servers directly, so the configuration can be approved for alice
    // before the host signs her in.
    servers->setAccount(alice);
    const auto config = servers->configuration("memory", {});
    ASSERT_TRUE(config.has_value()) << config.error().message;
    // The approval is given together with the fingerprint of this very configuration.
    ASSERT_TRUE(servers->approve(*config, config->fingerprint()).has_value());
    host->clearAccount();

    host->switchAccount(alice);
    // switchAccount does not wait for the server to run, so its status is polled.
    EXPECT_TRUE(TestSupport::eventually(
        [&] {
            const auto info = servers->info("memory");
            return info && info->status == ToolsIntegrations::MCPServerInfo::Status::running;
        },
        "alice's switched-on server running"));
    // Stops the server while the temporary folder holding its fake npx still exists.
    servers->stopAll();
}

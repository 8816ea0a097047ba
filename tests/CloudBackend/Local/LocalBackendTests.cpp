/*
 * Exercises the embedded engine from sign-in tokens, lockouts and callable functions to documents,
 * transactions, listeners and data kept on disk. Cases on the LocalBackendTest fixture get a fresh
 * engine with user u1, on a clock that stands still until they advance it; the plain LocalBackend
 * cases open engines of their own. Calls go either through the client interfaces (auth, functions,
 * firestore, storage) or straight to the identity service and function registry behind them.
 * Results that can arrive on another thread are awaited with futures, waitForSleepers or
 * eventually, and what listeners record is guarded by a mutex.
 */
#include "CloudBackend/Local/LocalBackend.h"

#include "CloudBackend/SignedToken.h"
#include "DesktopCore/Base64.h"

#include "support/Eventually.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::CancellationToken;
using Map = AnyValue::Map;
using namespace std::chrono_literals;

// Evaluates the expression once and binds it to a reference, which keeps a temporary alive for the
// check. ASSERT_TRUE returns from the enclosing function, so the macro fits only where that
// function returns void. The do-while makes it one statement, usable as an unbraced loop body.
#define ASSERT_OK(expression)                                                                                          \
    do {                                                                                                               \
        const auto& result_ = (expression);                                                                            \
        ASSERT_TRUE(result_.has_value()) << result_.error().description();                                             \
    } while (false)

using TestSupport::TemporaryFolder;

// The engine on a manual clock, so token expiry and time-outs run without waiting.
class LocalBackendTest : public ::testing::Test {
protected:
    // A fatal failure in here makes gtest skip the test body, so the tests can use local without
    // checking it. The clock goes into the options before opening, as the engine gets it from
    // there.
    void SetUp() override
    {
        LocalBackendOptions options;
        options.clock = clock;
        auto opened = LocalBackend::open(options);
        ASSERT_OK(opened);
        local = *opened;
        NewUser user;
        // Chosen here instead of left to the engine, so that tests can name the user in calls that
        // take a user ID.
        user.uid = "u1";
        user.email = "user@example.com";
        user.password = "correct horse";
        ASSERT_OK(local->identity().createUser(user));
    }

    // Shared with the engine, so advancing it in a test moves the engine's time.
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    std::shared_ptr<LocalBackend> local;
};

TEST_F(LocalBackendTest, IDTokensExpireAfterAnHourAndAreRefreshedBeforeThat)
{
    const auto auth = local->auth();
    ASSERT_OK(auth->signInWithPassword("user@example.com", "correct horse"));
    const auto first = auth->idToken();
    ASSERT_OK(first);
    EXPECT_EQ(first->expiresAt - first->issuedAt, 1h);

    clock->advance(50min);
    const auto same = auth->idToken();
    ASSERT_OK(same);
    EXPECT_EQ(same->token, first->token) << "a token with ten minutes left is kept";

    // 56 of the 60 minutes have now passed. The four that remain fall inside the five-minute
    // margin.
    clock->advance(6min);
    const auto renewed = auth->idToken();
    ASSERT_OK(renewed);
    EXPECT_NE(renewed->token, first->token) << "within five minutes of expiry a new token is fetched";
    EXPECT_GT(renewed->issuedAt, first->issuedAt);

    // This is minute 61 for the first token and minute 5 for the renewed one. The identity service
    // is asked directly, because auth->idToken() would hand out the renewed token.
    clock->advance(5min);
    const auto expired = local->identity().verifyIDToken(first->token);
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().authReason, AuthReason::tokenExpired);
    EXPECT_TRUE(local->identity().verifyIDToken(renewed->token)) << "the renewed token still has 55 minutes";
}

TEST_F(LocalBackendTest, TokensAreSignedByTheEngine)
{
    const auto grant = local->identity().signInWithPassword(std::nullopt, "user@example.com", "correct horse");
    ASSERT_OK(grant);
    // Claims changed without the key: the signature no longer matches.
    auto claims = verifyToken(grant->idToken, DesktopCore::Bytes(32, 1));
    EXPECT_FALSE(claims) << "another key does not verify it";
    // A token is header, claims and signature joined by dots. Cutting at both dots lets the claims
    // be swapped while the header and signature stay as issued.
    const auto firstDot = grant->idToken.find('.');
    const auto secondDot = grant->idToken.find('.', firstDot + 1);
    const auto urlBase64 = [](std::string_view text) {
        return DesktopCore::base64Encode(DesktopCore::bytesOf(text), DesktopCore::Base64Alphabet::url);
    };
    // The claims name an existing user and expire far in the future, so expiry cannot be the
    // reason for the refusal.
    const auto forgedClaims = urlBase64(R"({"aud":"korvane-local","sub":"u1","iat":1,"exp":99999999999})");
    const auto forged = grant->idToken.substr(0, firstDot + 1) + forgedClaims + grant->idToken.substr(secondDot);
    EXPECT_EQ(local->identity().verifyIDToken(forged).error().authReason, AuthReason::invalidIDToken);
    // This header announces that there is no signature, and the third part is empty. The engine
    // must not let the token choose how it is verified.
    const auto unsignedToken = urlBase64(R"({"alg":"none","typ":"JWT"})") + "." + forgedClaims + ".";
    EXPECT_EQ(local->identity().verifyIDToken(unsignedToken).error().authReason, AuthReason::invalidIDToken);
    // An ID token is no custom token, and the other way round.
    EXPECT_EQ(local->identity().signInWithCustomToken(std::nullopt, grant->idToken).error().authReason,
              AuthReason::invalidCustomToken);
    // Freshly made for an existing user, so the ID token check refuses it for its kind and not for
    // its age.
    const auto custom = local->identity().createCustomToken(std::nullopt, "u1");
    ASSERT_OK(custom);
    EXPECT_EQ(local->identity().verifyIDToken(*custom).error().authReason, AuthReason::invalidIDToken);

    // The clock has stood still until here, so the custom token is now 61 minutes old.
    clock->advance(61min);
    EXPECT_EQ(local->identity().signInWithCustomToken(std::nullopt, *custom).error().authReason,
              AuthReason::invalidCustomToken)
        << "custom tokens expire after an hour";
}

TEST_F(LocalBackendTest, RepeatedFailuresLockTheAddressForAnHour)
{
    // Ten wrong passwords in a row still get the ordinary answer; the lock shows at the next
    // attempt.
    for (int attempt = 0; attempt < 10; ++attempt)
        EXPECT_EQ(local->identity().signInWithPassword(std::nullopt, "user@example.com", "wrong").error().authReason,
                  AuthReason::wrongPassword);
    // The eleventh attempt has the right password and writes the address in another case. It is
    // refused all the same: the lock outranks the password, and case does not get round it.
    EXPECT_EQ(local->identity().signInWithPassword(std::nullopt, "USER@example.com", "correct horse").error().authReason,
              AuthReason::tooManyAttempts);
    // No reset is needed; once the hour has passed, the correct password works again.
    clock->advance(61min);
    EXPECT_TRUE(local->identity().signInWithPassword(std::nullopt, "user@example.com", "correct horse"));
}

TEST_F(LocalBackendTest, DisablingAUserEndsItsSession)
{
    const auto auth = local->auth();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<User>> states;
    // Records each state under the mutex and signals, because the listener may be called on a
    // thread other than the one waiting below.
    auto registration = auth->addStateListener([&](const std::optional<User>& user) {
        std::lock_guard lock(mutex);
        states.push_back(user);
        changed.notify_all();
    });
    ASSERT_OK(auth->signInWithPassword("user@example.com", "correct horse"));
    ASSERT_OK(local->identity().setDisabled(std::nullopt, "u1", true));
    // The session learns of the change by asking for a token. The clock has not moved, so the
    // token it holds is not expired, yet the request fails and the current user is dropped.
    const auto token = auth->idToken();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().authReason, AuthReason::userDisabled);
    EXPECT_FALSE(auth->currentUser());
    std::unique_lock lock(mutex);
    // The three states are the one at registration, the sign-in and the end of the session. The
    // ten seconds are real time, not the manual clock, and the wait releases the mutex so that the
    // listener can add to the list.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return states.size() == 3; }));
    EXPECT_FALSE(states[2]);
    EXPECT_EQ(local->identity().signInWithPassword(std::nullopt, "user@example.com", "correct horse").error().authReason,
              AuthReason::userDisabled);
}

TEST_F(LocalBackendTest, CallsTimeOutOnTheEngineClock)
{
    local->functionRegistry().registerFunction(
        "wait",
        [](const AnyValue&, const CallContext& context, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            // The handler blocks until its call is cancelled, so it can return only if the
            // time-out really cancels the context. The registration is declared after the promise
            // its callback uses, and is therefore destroyed first.
            std::promise<void> cancelled;
            auto registration = context.cancellation.onCancel([&] { cancelled.set_value(); });
            cancelled.get_future().wait();
            return AnyValue("cancelled");
        },
        true);
    // The call blocks its caller, so it gets a thread of its own while this one moves the clock.
    // Without launch::async it might not start until get().
    auto call = std::async(std::launch::async, [&] { return local->functions()->callable("wait").call(Map{}); });
    // The call has to be waiting on the clock before time moves; otherwise its 70 s would start
    // counting from a later moment and the steps below would fall short.
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(69s);
    ASSERT_TRUE(clock->waitForSleepers(1)) << "not yet: the default time-out is 70 s";
    clock->advance(1s);
    // The caller receives the time-out, not the text the handler returns after its cancellation.
    const auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, StatusCode::deadlineExceeded);
}

// Two parts of a server registering one name would leave the answer to the order of registration:
// once the server refuses repeated names the second is refused loudly, and only a deliberate
// replacement swaps the handler.
TEST_F(LocalBackendTest, AFunctionNameIsRegisteredOnceAndReplacedOnlyOnPurpose)
{
    // Makes a handler with a fixed answer, so the answer tells which registration is in force. The
    // text is captured by value because the handler outlives this call.
    const auto answering = [](std::string answer) {
        return [answer](const AnyValue&, const CallContext&, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            return AnyValue(answer);
        };
    };
    auto& registry = local->functionRegistry();
    // Until a server turns the refusal on, registering again puts its functions back (a test's restore).
    registry.registerFunction("listAiAlerts", answering("before"), true);
    registry.registerFunction("listAiAlerts", answering("first"), true);
    EXPECT_EQ(*local->functions()->callable("listAiAlerts").call(Map{}), AnyValue("first"));
    // From here on, registering a taken name ends the process, which is why the next check is a
    // death test.
    registry.refuseRepeatedNames();
    // The threadsafe style runs the test program anew for the death check. A plain fork copies
    // only the calling thread, and a lock held by another one would stay locked in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(registry.registerFunction("listAiAlerts", answering("second"), true), "\"listAiAlerts\" is registered twice");
    // The death took place in a child process, so the registry in this one still has the first
    // handler.
    EXPECT_EQ(*local->functions()->callable("listAiAlerts").call(Map{}), AnyValue("first"));

    // Replacement is allowed while repeated names are refused, and it also accepts a name that has
    // no handler yet.
    registry.replaceFunction("listAiAlerts", answering("fake"), true);
    EXPECT_EQ(*local->functions()->callable("listAiAlerts").call(Map{}), AnyValue("fake"));
    registry.replaceFunction("absent", answering("new"), true);
    EXPECT_EQ(*local->functions()->callable("absent").call(Map{}), AnyValue("new"));
}

// A call that timed out can still run, holding the backend: when the test has let go, the call's own
// thread ends the backend, whose functions must not wait for that very thread.
TEST_F(LocalBackendTest, ACallHoldingTheLastReferenceEndsTheBackendOnItsOwnThread)
{
    // The first promise tells the test that the handler is running, the second lets the handler
    // finish. The shared future can be copied, so the lambda that captures it can be copied too.
    std::promise<void> holding;
    std::promise<void> release;
    const auto released = release.get_future().share();
    // The handler is stored inside the engine, so a strong reference captured by it would form a
    // cycle and the engine would not end.
    const std::weak_ptr<LocalBackend> held = local;
    local->functionRegistry().registerFunction(
        "hold",
        [held, released, &holding](const AnyValue&, const CallContext&, const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            const auto keep = held.lock();
            holding.set_value();
            released.wait();
            return AnyValue("done");
        },
        true);
    auto call = std::async(std::launch::async, [&] { return local->functions()->callable("hold").call(Map{}); });
    // Without this wait the reference could be dropped before the handler has taken its own, and
    // there would be no running call holding the engine.
    holding.get_future().wait();
    // Time passes until the caller gives up (the time-out is 70 s), however late its wait begins.
    while (call.wait_for(1ms) != std::future_status::ready) clock->advance(70s);
    ASSERT_FALSE(call.get()) << "the caller stops waiting";
    // Comes after call.get(), because the lambda on the other thread reads this same pointer by
    // reference. From here the handler's keep is what holds the engine.
    local.reset();
    ASSERT_FALSE(held.expired()) << "the running call holds the backend";
    release.set_value();
    // Nothing signals the end of the engine, so it is polled. A destructor waiting for the thread
    // it runs on would not finish.
    EXPECT_TRUE(TestSupport::eventually([&] { return held.expired(); }, "the call ends the backend"));
}

TEST_F(LocalBackendTest, CommitTimesIncreaseWhileTheClockStandsStill)
{
    const auto db = local->firestore();
    std::optional<DesktopCore::Timestamp> previous;
    // The clock is not advanced, so all five commits fall on one instant of it. The engine has to
    // move the commit time forward itself to keep the times strictly increasing.
    for (int index = 0; index < 5; ++index) {
        ASSERT_OK(db->document("c/d").set({{"n", index}}));
        const auto snapshot = db->document("c/d").get();
        ASSERT_OK(snapshot);
        if (previous) {
            EXPECT_GT(*snapshot->updateTime, *previous);
        }
        previous = snapshot->updateTime;
        EXPECT_EQ(previous->nanoseconds % 1000, 0) << "microsecond precision";
    }
}

// Collections are kept decoded between queries; every kind of write into one, and writes racing
// queries of it, show in the next query.
TEST_F(LocalBackendTest, QueriesSeeEveryWriteAfterAnEarlierQuery)
{
    const auto db = local->firestore();
    // Returns the numbers of a collection in order. A failed query gives an empty list, which the
    // comparisons below show as a mismatch, and a value that is no integer shows as -1.
    const auto values = [&](const std::string& collection) {
        std::vector<std::int64_t> found;
        const auto result = db->collection(collection).orderBy("n").get();
        if (result)
            for (const auto& document : result->documents) found.push_back(document.get("n")->intValue().value_or(-1));
        return found;
    };
    ASSERT_OK(db->document("kept/a").set({{"n", 1}}));
    // This early query matters: it gives the engine a decoded collection to keep, which the writes
    // that follow have to bring up to date.
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{1}));
    ASSERT_OK(db->document("kept/b").set({{"n", 2}}));
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{1, 2}));
    // The merge raises a from 1 to 3, so the document must also move behind b in the order.
    ASSERT_OK(db->document("kept/a").set({{"n", 3}}, true));
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{2, 3}));
    ASSERT_OK(db->document("kept/b").remove());
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{3}));
    // One commit that touches two collections; the next query of either has to show its part.
    auto batch = db->batch();
    batch.set(db->document("kept/c"), {{"n", 4}});
    batch.set(db->document("other/x"), {{"n", 9}});
    ASSERT_OK(batch.commit());
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(values("other"), (std::vector<std::int64_t>{9}));
    // A subcollection is a collection of its own.
    ASSERT_OK(db->document("kept/a/inner/y").set({{"n", 5}}));
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(values("kept/a/inner"), (std::vector<std::int64_t>{5}));

    // Readers race a writer; once it is done, a query sees its last write.
    std::atomic<bool> done = false;
    // What the readers get is ignored, as any state between two writes is a valid answer. Only the
    // state after they have been joined is compared.
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!done) (void)values("kept");
        });
    for (int n = 10; n < 60; ++n) ASSERT_OK(db->document("kept/c").set({{"n", n}}));
    done = true;
    for (auto& reader : readers) reader.join();
    // Document a still has 3, and c ends at 59, the last value of the loop.
    EXPECT_EQ(values("kept"), (std::vector<std::int64_t>{3, 59}));
}

TEST_F(LocalBackendTest, ConcurrentTransactionsAreSerialisable)
{
    const auto db = local->firestore();
    const auto counter = db->document("counters/c");
    ASSERT_OK(counter.set({{"n", 0}}));
    constexpr int threads = 8;
    constexpr int increments = 25;
    // Failures are counted in the workers and judged after the join, on the test's own thread.
    std::atomic<int> failures = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < increments; ++i) {
                const auto result = db->runTransaction(
                    [&](Transaction& transaction) -> std::expected<void, BackendError> {
                        // Read through the transaction and not with counter.get(), which ties the
                        // write to the value it was based on. If two threads both read 7, they
                        // must not both store 8.
                        const auto snapshot = transaction.get(counter);
                        if (!snapshot) return std::unexpected(snapshot.error());
                        transaction.set(counter, {{"n", snapshot->get("n")->intValue().value_or(0) + 1}});
                        return {};
                    },
                    1000);
                if (!result) ++failures;
            }
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 threads with 25 increments each have to end at exactly 200.
    EXPECT_EQ(*counter.get()->get("n"), AnyValue(threads * increments)) << "no increment was lost";
}

// A document's create time is the time of the commit that made it, kept by later updates; a
// commit that deletes and makes it again, or makes and updates it, gives it its own time.
TEST_F(LocalBackendTest, CreateTimeIsTheCommitThatMadeTheDocument)
{
    const auto db = local->firestore();
    const auto a = db->document("c/a");
    const auto b = db->document("c/b");
    ASSERT_OK(a.set({{"n", 1}}));
    const auto made = a.get();
    ASSERT_OK(made);
    EXPECT_EQ(made->createTime, made->updateTime);

    struct Case {
        const char* name;
        std::function<std::expected<void, BackendError>()> commit;
        DocumentReference document;
        bool keepsCreateTime;
    };
    // The order matters: each case starts from what the previous ones left. Document a exists from
    // the start, while b is made by the last case. The commits are functions, so they run inside
    // the loop, after the clock has been advanced.
    const std::vector<Case> cases = {
        {"an update keeps it", [&] { return a.update(Map{{"n", 2}}); }, a, true},
        {"a merge keeps it", [&] { return a.set({{"m", 3}}, true); }, a, true},
        {"deleted and made again in one commit",
         [&] {
             return db->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
                 // Both steps belong to one commit, yet the document counts as newly made, so it
                 // loses its earlier create time.
                 transaction.remove(a).set(a, {{"n", 4}});
                 return {};
             });
         },
         a, false},
        {"made and updated in one commit", [&] { return db->batch().set(b, {{"n", 5}}).update(b, {{"n", 6}}).commit(); }, b,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For b there is no document yet, so this snapshot may lack times. That is why the update
        // time has a fallback below, and the old create time is read only in cases that keep it.
        const auto before = c.document.get();
        ASSERT_OK(before);
        clock->advance(1s);
        ASSERT_OK(c.commit());
        const auto after = c.document.get();
        ASSERT_OK(after);
        ASSERT_TRUE(after->updateTime && after->createTime);
        EXPECT_GT(*after->updateTime, before->updateTime.value_or(DesktopCore::Timestamp{}));
        EXPECT_EQ(*after->createTime, c.keepsCreateTime ? *before->createTime : *after->updateTime);
    }
}

// Writers of separate documents commit side by side; the commits must still reach the store, and
// a listener, in the order of their commit times.
TEST_F(LocalBackendTest, CommitsOfSeparateDocumentsAreSeenInCommitTimeOrder)
{
    const auto db = local->firestore();
    std::mutex mutex;
    std::vector<DesktopCore::Timestamp> newest;
    std::vector<std::size_t> sizes;
    // Each commit adds one document, so the size of a snapshot tells how many commits it includes.
    // The newest update time in it is recorded beside the size.
    auto registration = db->collection("parallel").addSnapshotListener([&](const QuerySnapshot& snapshot) {
        DesktopCore::Timestamp latest{};
        for (const auto& document : snapshot.documents) latest = std::max(latest, document.updateTime.value_or(latest));
        std::lock_guard lock(mutex);
        newest.push_back(latest);
        sizes.push_back(snapshot.size());
    });
    constexpr int writers = 8;
    constexpr int writes = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    // The threads write documents of their own, w0-0 to w7-19, so none of the 160 commits touches
    // the document of another. The writer number is captured by copy, as the loop moves on while
    // the thread runs.
    for (int writer = 0; writer < writers; ++writer)
        threads.emplace_back([&, writer] {
            for (int index = 0; index < writes; ++index)
                if (!db->collection("parallel").document(fmt::format("w{}-{}", writer, index)).set({{"i", index}})) ++failures;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(TestSupport::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return !sizes.empty() && sizes.back() == std::size_t{writers * writes};
        },
        "the last commit is delivered"));
    // Done before taking the mutex: a callback still running needs that mutex to finish, so a
    // removal that waits for it would hang if this thread held it.
    registration.remove();
    std::lock_guard lock(mutex);
    ASSERT_EQ(sizes.size(), std::size_t{writers * writes + 1}) << "the first state, then one snapshot per commit";
    for (std::size_t index = 1; index < sizes.size(); ++index) {
        // Snapshot 0 is empty and snapshot 7 holds seven documents, so no commit is skipped or
        // merged with another. If a commit were overtaken by one with a later time, its own
        // snapshot would show no newer time than the one before.
        EXPECT_EQ(sizes[index], index);
        EXPECT_GT(newest[index], newest[index - 1]) << "each snapshot adds the newest commit";
    }
}

TEST_F(LocalBackendTest, ListenersSeeCommitsInOrderAndNothingAfterRemoval)
{
    const auto db = local->firestore();
    std::mutex mutex;
    std::vector<std::int64_t> seen;
    std::atomic<bool> removed = false;
    std::atomic<bool> calledAfterRemoval = false;
    auto registration = db->collection("log").addSnapshotListener([&](const QuerySnapshot& snapshot) {
        if (removed) calledAfterRemoval = true;
        // Makes the listener slower than the writer, so commits queue up behind it. Snapshots
        // dropped or joined under that pressure would show in the sizes below.
        std::this_thread::sleep_for(1ms);
        std::lock_guard lock(mutex);
        seen.push_back(static_cast<std::int64_t>(snapshot.size()));
    });
    std::thread writer([&] {
        for (int index = 0; index < 50; ++index) (void)db->collection("log").document("e" + std::to_string(index)).set({{"i", index}});
    });
    writer.join();
    EXPECT_TRUE(TestSupport::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return !seen.empty() && seen.back() == 50;
        },
        "the last commit is delivered"));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(seen.size(), 51u) << "the first state, then one snapshot per commit";
        for (std::size_t index = 0; index < seen.size(); ++index) EXPECT_EQ(seen[index], static_cast<std::int64_t>(index));
    }

    // A second series of commits, so that the removal falls at an arbitrary moment among them.
    std::thread more([&] {
        for (int index = 50; index < 100; ++index) (void)db->collection("log").document("e" + std::to_string(index)).set({{"i", index}});
    });
    std::this_thread::sleep_for(5ms);
    registration.remove();
    // Set after remove() has returned, so a callback that was already running is allowed while one
    // that starts later is noticed. The join then lets the remaining commits happen before the
    // flag is checked.
    removed = true;
    more.join();
    EXPECT_FALSE(calledAfterRemoval.load());
}

TEST_F(LocalBackendTest, TransactionsMustBeActive)
{
    auto db = local->firestore();
    // An ID that no beginTransaction handed out is refused even though there is nothing to write.
    const auto unknown = db->commit({}, std::string("no-such-transaction"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().code, StatusCode::invalidArgument);

    const auto id = db->beginTransaction();
    ASSERT_OK(id);
    ASSERT_OK(db->getDocument("c/d", Source::server, *id));
    // The transaction is left unused for 271 s, long enough to count as idle. It was active until
    // then, as the read above succeeded with its ID.
    clock->advance(271s);
    // Beginning another one forgets idle transactions.
    ASSERT_OK(db->beginTransaction());
    // A forgotten transaction gets the same answer as one that was not known at all.
    const auto stale = db->commit({}, *id);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, StatusCode::invalidArgument);

    const auto once = db->beginTransaction();
    ASSERT_OK(once);
    ASSERT_OK(db->commit({}, *once));
    EXPECT_FALSE(db->commit({}, *once)) << "a transaction commits once";
}

TEST_F(LocalBackendTest, DocumentsAboveOneMebibyteAreRefused)
{
    // The blob alone has 1,100,000 bytes, more than the 1,048,576 of a mebibyte, whatever the path
    // and field name add.
    const auto large = local->firestore()->document("c/large").set({{"blob", DesktopCore::Bytes(1'100'000, 7)}});
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().code, StatusCode::invalidArgument);
    // The read itself succeeds and tells that there is no document, so the refused write left
    // nothing behind.
    EXPECT_FALSE(local->firestore()->document("c/large").get()->exists());
}

TEST(LocalBackend, FileEngineKeepsDocumentsUsersObjectsAndItsKeyAcrossRestarts)
{
    TemporaryFolder folder;
    LocalBackendOptions options;
    // The data folder does not exist in the new temporary folder, so opening the engine has to
    // create it.
    options.databaseFile = (folder.path() / "data" / "backend.sqlite").string();
    options.storageFolder = folder.path() / "objects";
    std::string idToken;
    {
        // This engine and the references to it live inside the block, so they are gone before a
        // second engine opens the same files. Only the token text is carried out.
        auto opened = LocalBackend::open(options);
        ASSERT_OK(opened);
        const auto local = *opened;
        NewUser user;
        user.email = "keep@example.com";
        user.password = "long enough";
        ASSERT_OK(local->identity().createUser(user));
        ASSERT_OK(local->firestore("acme")->document("a/b").set({{"kept", true}}));
        ASSERT_OK(local->storage()->upload("files/x.txt", DesktopCore::bytesOf("kept"), "text/plain", {}, {}));
        const auto grant = local->identity().signInWithPassword(std::nullopt, "keep@example.com", "long enough");
        ASSERT_OK(grant);
        idToken = grant->idToken;
    }
    auto reopened = LocalBackend::open(options);
    ASSERT_OK(reopened);
    const auto local = *reopened;
    EXPECT_EQ(*local->firestore("acme")->document("a/b").get()->get("kept"), AnyValue(true));
    EXPECT_EQ(local->storage()->download("files/x.txt", 100, {}).value_or(DesktopCore::Bytes{}), DesktopCore::bytesOf("kept"));
    EXPECT_TRUE(local->identity().verifyIDToken(idToken)) << "the signing key is kept with the data";
    EXPECT_TRUE(local->identity().signInWithPassword(std::nullopt, "keep@example.com", "long enough"));
    ASSERT_OK(local->firestore("acme")->document("a/c").set({{"later", true}}));
    // Commit times go on increasing over the restart: the document written by the second engine is
    // later than the one from the first.
    EXPECT_GT(*local->firestore("acme")->document("a/c").get()->updateTime,
              *local->firestore("acme")->document("a/b").get()->updateTime);
}

// Commits leave the copying of the write-ahead log into the database file to a thread of the
// engine: documents reach the file itself while the log is still far below the size at which a
// commit would copy it.
TEST(LocalBackend, FileEngineCopiesItsLogWithoutACommitDoingIt)
{
    TemporaryFolder folder;
    LocalBackendOptions options;
    options.databaseFile = (folder.path() / "backend.sqlite").string();
    options.storageFolder = folder.path() / "objects";
    auto opened = LocalBackend::open(options);
    ASSERT_OK(opened);
    const auto local = *opened;
    // Measures the database file by itself. The write-ahead log is a separate file, so growth here
    // means that pages were copied out of it.
    const auto fileSize = [&] { return std::filesystem::file_size(options.databaseFile); };
    const auto before = fileSize();
    const std::string text(2000, 'x');
    for (int index = 0; index < 40; ++index)
        ASSERT_OK(local->firestore()->collection("log").document("d" + std::to_string(index)).set({{"text", text}}));
    // At least 40 times 2000 bytes have to arrive. The engine stays open during the wait, because
    // closing an SQLite database copies the log as well and would hide whether the thread did it.
    EXPECT_TRUE(TestSupport::eventually([&] { return fileSize() >= before + 40 * 2000; }, "the documents are in the file"));
}

TEST(LocalBackend, PrivateStorageFolderGoesWithTheEngine)
{
    // Declared outside the block, so the path can still be checked after the engine has gone.
    std::filesystem::path folder;
    {
        auto opened = LocalBackend::open();
        ASSERT_OK(opened);
        ASSERT_OK((*opened)->storage()->upload("a/b", DesktopCore::Bytes{1, 2, 3}, "", {}, {}));
        const auto url = (*opened)->storage()->downloadURL("a/b", {});
        ASSERT_OK(url);
        ASSERT_TRUE(url->starts_with("file://"));
        folder = std::filesystem::path(url->substr(7)).parent_path().parent_path();
        EXPECT_TRUE(std::filesystem::exists(folder));
        EXPECT_EQ((*opened)->storage()->metadata("a/b", {})->contentType, "application/octet-stream");
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(LocalBackend, UploadsCanBeCancelledAndLeaveNothing)
{
    auto opened = LocalBackend::open();
    ASSERT_OK(opened);
    const auto storage = (*opened)->storage();
    CancellationToken token;
    const auto result = storage->upload("big/file", DesktopCore::Bytes(2 * 1024 * 1024, 1), "application/octet-stream",
                                        [&](const TransferProgress& progress) {
                                            // The upload is cancelled from its own progress
                                            // report, a quarter of the way through the 2 MiB. The
                                            // comparison is >= because a report need not fall
                                            // exactly on 512 KiB.
                                            if (progress.transferred >= 512 * 1024) token.cancel();
                                        },
                                        token);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, StatusCode::cancelled);
    // The part already transferred must not be visible as an object under that name.
    EXPECT_EQ(storage->metadata("big/file", {}).error().code, StatusCode::notFound);
}

} // namespace
} // namespace CloudBackend

// The bounded wait for a cloud file record still being processed, on the embedded engine and a hand-moved
// clock: what ends it, what it answers, and that neither its listener nor its timeout outlives it.

#include "Korvane/Transcription/RawSegmentsWait.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/ForwardingFirestore.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using CloudBackend::BackendError;
using DesktopCore::AnyValue;

// Passes every call on, counts the document listeners still open and can refuse every new one.
class WatchedFirestore final : public TestSupport::ForwardingFirestore {
public:
    using ForwardingFirestore::ForwardingFirestore;
    int openListeners() const { return *open_; }
    std::atomic<bool> refuse = false;

    // A refused listen reports through onError before this call returns, on the caller's own
    // thread, and hands back an empty registration; the count stays as it was.
    CloudBackend::ListenerRegistration listenDocument(const std::string& path,
                                                      std::function<void(const CloudBackend::DocumentSnapshot&)> onNext,
                                                      std::function<void(const BackendError&)> onError) override
    {
        if (refuse) {
            onError(
                BackendError(CloudBackend::Service::firestore, CloudBackend::StatusCode::permissionDenied, "refused"));
            return {};
        }
        // The count goes up before the inner listen is made, so a snapshot delivered during that
        // call already finds the listener counted.
        ++*open_;
        auto inner = std::make_shared<CloudBackend::ListenerRegistration>(
            inner_->listenDocument(path, std::move(onNext), std::move(onError)));
        // The lambda captures the inner registration and the counter by shared pointer instead of
        // capturing this, so removal touches no member of the WatchedFirestore. The count drops
        // only after the inner listener has been removed.
        return CloudBackend::ListenerRegistration([inner, open = open_] {
            inner->remove();
            --*open;
        });
    }

private:
    // Atomic because a wait opens and closes its listener on its own thread while the test thread
    // reads the count.
    std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

class RawSegmentsWaitTest : public ::testing::Test {
protected:
    // The record is written through the counting wrapper and starts without a transcription, so a
    // wait on it has nothing to end on until a test changes it.
    void SetUp() override
    {
        auto local = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(local) << local.error().description();
        backend = *local;
        database = std::make_shared<WatchedFirestore>(backend->firestore());
        ASSERT_TRUE(record().set({{"file", AnyValue("les5.m4a")}, {"status", AnyValue("verwerken")}}));
    }
    CloudBackend::DocumentReference record() const { return database->document("bestanden/les5"); }
    // The wait blocks, so it runs on a thread of its own while the test thread changes the record
    // and moves the clock. The destructor of a future from std::async blocks until that thread is
    // done, so the thread cannot outlive the fixture members it uses.
    std::future<std::expected<bool, BackendError>> startWait()
    {
        return std::async(std::launch::async, [this] { return waitForRawSegments(record(), clock); });
    }
    static AnyValue transcription(AnyValue segments) { return AnyValue::map({{"rawSegments", std::move(segments)}}); }

    std::shared_ptr<CloudBackend::LocalBackend> backend;
    std::shared_ptr<WatchedFirestore> database;
    DesktopCore::ManualClock clock;
};

// Each change is written while a wait is running. Only a list holding a map ends it early; the
// other changes must leave it waiting until the clock reaches the limit, and then the answer is
// false.
TEST_F(RawSegmentsWaitTest, OnlyRawSegmentsEndTheWaitBeforeTheLimit)
{
    struct Case {
        const char* name;
        AnyValue::Map change;
        bool arrived;
    };
    const std::vector<Case> cases{
        {"segments", {{"transcription", transcription(AnyValue::array({AnyValue::map({{"text", "Hallo."}})}))}}, true},
        {"a status that says done", {{"status", AnyValue("afgerond")}, {"wachtOpVerwerking", AnyValue(false)}}, false},
        {"an empty list", {{"transcription", transcription(AnyValue::array({}))}}, false},
        {"a list with a segment that is no map",
         {{"transcription", transcription(AnyValue::array({AnyValue("Hallo.")}))}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the second argument the set replaces the whole record. That clears the
        // transcription left by the case before; otherwise the segments of the first case would
        // end the second wait at once.
        ASSERT_TRUE(record().set({{"status", AnyValue("verwerken")}}));
        auto waited = startWait();
        // The timeout has to be asleep before the clock is moved, so that the full limit is
        // counted from a known moment.
        ASSERT_TRUE(clock.waitForSleepers(1)) << "the timeout runs beside the watch";
        ASSERT_TRUE(record().set(c.change, true));
        if (!c.arrived) {
            // The limit is passed in two steps: at limit - 1 s the sleeper must still be there,
            // and the last second releases it. When segments arrive the clock is not moved at all,
            // so only the record can have ended that wait.
            clock.advance(processingWaitLimit - 1s);
            ASSERT_TRUE(clock.waitForSleepers(1)) << "still waiting a second before the limit";
            clock.advance(1s);
        }
        // Blocks until the wait has returned, so the two counts below are read after its own
        // cleanup.
        const auto answer = waited.get();
        ASSERT_TRUE(answer.has_value()) << answer.error().description();
        EXPECT_EQ(*answer, c.arrived);
        EXPECT_EQ(clock.sleeperCount(), 0u) << "the timeout ends with the wait";
        EXPECT_EQ(database->openListeners(), 0) << "the watch ends with the wait";
    }
}

// Both waits run on the test thread and the clock is never moved, so neither can be ended by the
// timeout: the answer must come from the first snapshot or from the refused listen.
TEST_F(RawSegmentsWaitTest, ARecordThatAlreadyHoldsSegmentsAnswersAtOnceAndARefusedListenFailsTheWait)
{
    ASSERT_TRUE(record().set(
        {{"transcription", transcription(AnyValue::array({AnyValue::map({{"text", "Al klaar."}})}))}}, true));
    const auto ready = waitForRawSegments(record(), clock);
    ASSERT_TRUE(ready.has_value());
    EXPECT_TRUE(*ready) << "the listener's first snapshot is the record as it stands";

    database->refuse = true;
    const auto refused = waitForRawSegments(record(), clock);
    ASSERT_FALSE(refused.has_value()) << "the watch's failure is the wait's, not a timeout";
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::permissionDenied);
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

// Calls the two halves of the wait directly with one shared token. The same cancel gives two
// different results: the watch returns the value false, the timeout returns an error with the code
// cancelled.
TEST_F(RawSegmentsWaitTest, ACancelledWatchAnswersFalseAndACancelledTimeoutFails)
{
    // Declared before the futures, whose threads hold it by reference: the futures are destroyed
    // first and join those threads.
    const DesktopCore::CancellationToken cancel;
    auto watched = std::async(std::launch::async, [&] { return watchForRawSegments(record(), cancel); });
    auto timed = std::async(std::launch::async, [&] { return processingTimeout(clock, processingWaitLimit, cancel); });
    // Only the timeout sleeps on the clock, so this says nothing about how far the watch has come.
    // The expectations below hold whether the cancel reaches it before or after it starts
    // listening.
    ASSERT_TRUE(clock.waitForSleepers(1));
    cancel.cancel();
    const auto watch = watched.get();
    ASSERT_TRUE(watch.has_value());
    EXPECT_FALSE(*watch);
    EXPECT_EQ(database->openListeners(), 0);
    const auto timeout = timed.get();
    ASSERT_FALSE(timeout.has_value());
    EXPECT_EQ(timeout.error().code, CloudBackend::StatusCode::cancelled);

    const DesktopCore::CancellationToken untouched;
    auto passing =
        std::async(std::launch::async, [&] { return processingTimeout(clock, processingWaitLimit, untouched); });
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(processingWaitLimit);
    // An expected equals a plain value only when it holds one, so an error would fail this
    // comparison too.
    EXPECT_EQ(passing.get(), false) << "the limit passed: false, not a failure";
}

} // namespace
} // namespace Korvane

/*
 * Checks the rule for a minimum app version and the gate that applies it. The policy functions
 * compare versions and turn a document into a requirement or none; the gate reads that document
 * from the backend, keeps the result and signals changes. Gate checks finish through a callback,
 * so the tests turn the Qt event loop until it arrives. Time for the throttle comes from a manual
 * clock, which moves only when a test advances it.
 */
#include "Korvane/Session/MinimumAppVersionGate.h"

#include "CloudBackend/Local/LocalBackend.h"

#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace Korvane {
namespace {

using namespace std::chrono_literals;
using DesktopCore::AnyValue;
namespace Policy = MinimumAppVersionPolicy;

TEST(MinimumVersionPolicyTest, VersionsCompareByNumbers)
{
    struct Case {
        const char* first;
        const char* second;
        // Negative, zero or positive as the first version is lower, equal or higher; no value when
        // either one cannot be read.
        std::optional<int> expected;
    };
    // Surrounding space, a leading v and whatever follows a hyphen or plus after the numbers are
    // ignored. Empty parts, letters inside a part and a leading hyphen make a version unreadable,
    // as does the 20-digit number, which is too large for 64 bits.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},         {"1.9", "1.10", -1},          {"2.0.1", "2.0", 1},
        {"1.2.0", " v1.2.0\n", 0},   {"1.2.0", "V1.2.0-beta", 0},  {"1.2.0", "1.2.0+build.7", 0},
        {"1.2", "1..2", std::nullopt}, {"1.2", "1.2a", std::nullopt}, {"1.2", ".1.2", std::nullopt},
        {"1.2", "1.2.", std::nullopt}, {"1.2", "-1.2", std::nullopt}, {"", "1.0", std::nullopt},
        {"1.2", "99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Policy::compareVersions(c.first, c.second), c.expected) << c.first << " vs " << c.second;
}

// A requirement arises only when both versions can be read and the running one is lower. Anything
// unreadable or absent leaves the app usable.
TEST(MinimumVersionPolicyTest, RequirementFromTheDocument)
{
    const auto urls = AnyValue::map({{"linux", AnyValue(" https://dl.example.org/app.tar ")}, {"macos", AnyValue("x")}});
    const CloudBackend::DocumentData data{{"linux", AnyValue(" 2.0.0\n")}, {"downloadUrls", urls}};
    const auto required = Policy::requirement(data, "linux", "1.9");
    ASSERT_TRUE(required.has_value());
    EXPECT_EQ(required->current, "1.9");
    EXPECT_EQ(required->minimum, "2.0.0");
    EXPECT_EQ(required->downloadURL, QUrl("https://dl.example.org/app.tar"));

    // 2.0 equals the minimum 2.0.0, and an equal version is enough.
    EXPECT_FALSE(Policy::requirement(data, "linux", "2.0").has_value());
    EXPECT_FALSE(Policy::requirement(data, "linux", "").has_value()) << "an unreadable running version";
    EXPECT_FALSE(Policy::requirement(CloudBackend::DocumentData{{"linux", AnyValue(2)}}, "linux", "1.0").has_value());
    EXPECT_FALSE(Policy::requirement(std::nullopt, "linux", "1.0").has_value());
    // A bad link costs only the link: the update is still required. Plain http, an address without
    // a host, another scheme and ordinary text are all refused.
    for (const char* link : {"http://dl.example.org/a", "https://", "ftp://x/y", "not a url"}) {
        const CloudBackend::DocumentData withLink{
            {"linux", AnyValue("2.0")}, {"downloadUrls", AnyValue::map({{"linux", AnyValue(link)}})}};
        const auto held = Policy::requirement(withLink, "linux", "1.0");
        ASSERT_TRUE(held.has_value()) << link;
        EXPECT_FALSE(held->downloadURL.has_value()) << link;
    }
}

// Holds a gate for running version 1.0.0 over an empty local backend; a test publishes a minimum
// when it needs one.
class MinimumVersionGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened.has_value());
        backend = *opened;
        clock = std::make_shared<DesktopCore::ManualClock>();
        gate = std::make_unique<MinimumAppVersionGate>(backend->firestore(), clock, "1.0.0");
    }
    // Starts a check and processes events until its callback has run. The limit of five seconds
    // uses real time, since the manual clock stands still here and could never end the loop.
    void checkAndWait(bool force)
    {
        bool done = false;
        gate->check(force, [&] { done = true; });
        QElapsedTimer wall;
        wall.start();
        while (!done && wall.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(done);
    }
    // Writes only the "linux" entry, so these tests rely on the gate looking up that platform.
    void publish(const char* minimum)
    {
        ASSERT_TRUE(backend->firestore()->document("platformConfig/minimumAppVersion").set({{"linux", AnyValue(minimum)}}));
    }

    std::shared_ptr<CloudBackend::LocalBackend> backend;
    std::shared_ptr<DesktopCore::ManualClock> clock;
    std::unique_ptr<MinimumAppVersionGate> gate;
};

// A document that does not exist still counts as a successful read, so it starts the one-minute
// pause for unforced checks.
TEST_F(MinimumVersionGateTest, AMissingDocumentOpensTheGateAndThrottlesUnforcedChecks)
{
    checkAndWait(false);
    EXPECT_FALSE(gate->requirement().has_value());
    publish("2.0");
    clock->advance(30s);
    checkAndWait(false);
    EXPECT_FALSE(gate->requirement().has_value()) << "within a minute of a successful read nothing is read";
    // 30 and 31 seconds make 61 since the first read, just past the minute, so the published 2.0
    // is now seen.
    clock->advance(31s);
    checkAndWait(false);
    ASSERT_TRUE(gate->requirement().has_value());
    EXPECT_EQ(gate->requirement()->minimum, "2.0");
}

TEST_F(MinimumVersionGateTest, ARequirementIsCheckedEveryTimeAndNotifiesOnlyOnChange)
{
    publish("2.0");
    // Both spies must be attached before the first check, or its signals would not be counted.
    QSignalSpy changes(gate.get(), &MinimumAppVersionGate::requirementChanged);
    QSignalSpy checking(gate.get(), &MinimumAppVersionGate::isCheckingChanged);
    checkAndWait(false);
    checkAndWait(false); // a held requirement is read again at once
    EXPECT_EQ(changes.count(), 1);
    // Each of the two checks reports once when it starts and once when it ends. The clock has not
    // moved, so the second one shows that the pause does not apply while a requirement is held.
    EXPECT_EQ(checking.count(), 4);

    // This minimum equals the running version, so the held requirement is lifted, which is the
    // second change.
    publish("1.0.0");
    checkAndWait(true);
    EXPECT_FALSE(gate->requirement().has_value());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(MinimumVersionGateTest, ACheckDuringACheckReturnsAtOnce)
{
    publish("2.0");
    bool first = false;
    bool second = false;
    gate->check(true, [&] { first = true; });
    gate->check(true, [&] { second = true; });
    // No events have been processed yet, so the second callback must have run inside the call to
    // check itself.
    EXPECT_TRUE(second) << "the second check neither waits nor queues";
    QElapsedTimer wall;
    wall.start();
    while (!first && wall.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The refused second check must not disturb the first, which still finishes and delivers its
    // requirement.
    EXPECT_TRUE(first);
    EXPECT_TRUE(gate->requirement().has_value());
}

} // namespace
} // namespace Korvane

// The program has its own main because the gate tests process Qt events, and the application
// object must exist before any test runs and until the last one ends.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Runs FreedesktopActivityPlatform against fake desktop services on a private D-Bus, so that what
 * it sends and how it reacts can be checked without a desktop. The fixture opens two connections
 * to that bus: `server` owns the well-known names and exports the fakes, and `client` is the one
 * handed to the platform. The fakes record the calls they receive in public members. Calls,
 * replies and signals cross the bus asynchronously, so a test pumps the event loop until a
 * condition holds and reads the records after that. A test registers just the services it wants
 * present; leaving one out is how the fallback and the silent failure are reached.
 */
#include "Korvane/Activity/FreedesktopActivityPlatform.h"

#include "Korvane/KorvaneTests.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>

#include <poll.h>
#include <unistd.h>

using Korvane::DesktopNotification;
using Korvane::FreedesktopActivityPlatform;

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString application;
        uint replaces;
        QString summary;
        QString body;
        QStringList actions;
        // The id this call returned, kept so that a later call's `replaces` can be compared with
        // it.
        uint answered;
    };
    std::vector<Call> calls;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
    }
    uint Notify(const QString& application, uint replaces, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        // A non-zero `replaces` keeps its id, as a notification server does when it updates a
        // shown notification. Zero asks for a new one: the first gets 41, the next 42.
        const uint id = replaces != 0 ? replaces : ++next_;
        calls.push_back({application, replaces, summary, body, actions, id});
        return id;
    }

private:
    uint next_ = 40;
};

class FakeInhibitPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    std::vector<std::pair<uint, QString>> inhibits;

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString&, uint flags, const QVariantMap& options)
    {
        inhibits.emplace_back(flags, options.value(QStringLiteral("reason")).toString());
        // Has to equal the path at which the portal test exports FakePortalRequest; on another
        // path the Close call would find no object and `closes` would stay 0.
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1/hold"));
    }
};

class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    int closes = 0;

public Q_SLOTS:
    void Close() { ++closes; }
};

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    std::vector<QString> whats;
    // The read end of the pipe whose write end went to the caller. It stays here for the test to
    // poll, is closed by the destructor, and is -1 until Inhibit has made a pipe.
    int readEnd = -1;

    ~FakeLogind() override
    {
        if (readEnd >= 0) ::close(readEnd);
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString&, const QString&, const QString&)
    {
        whats.push_back(what);
        int ends[2];
        if (::pipe(ends) != 0) return {};
        readEnd = ends[0];
        // Because the wrapper holds its own duplicate, the local write end must be closed here.
        // Left open, it would keep the pipe from ever hanging up, and the test could not see the
        // application release its lock.
        QDBusUnixFileDescriptor lock(ends[1]); // duplicates
        ::close(ends[1]);
        return lock;
    }
};

namespace {

class FreedesktopActivityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KorvaneTests::coreApplication();
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test goes on
        // with an unconnected bus.
        if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
        server = bus.connect("desktop");
        client = bus.connect("application");
        ASSERT_TRUE(server.isConnected() && client.isConnected());
    }

    void serveNotifications()
    {
        ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(
            server.registerObject("/org/freedesktop/Notifications", &notifications, QDBusConnection::ExportAllSlots));
    }

    // Sends from the connection that owns the notification name, as a real server would. The
    // signal is only queued here; the platform sees it once the test pumps events.
    void emitSignal(const QString& name, const QVariantList& arguments)
    {
        auto signal =
            QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
        signal.setArguments(arguments);
        ASSERT_TRUE(server.send(signal));
    }

    TestSupport::PrivateSessionBus bus;
    // QDBusConnection has no default constructor, so both get an initial value here and SetUp
    // assigns the real connections.
    QDBusConnection server{QString()};
    QDBusConnection client{QString()};
    FakeNotificationServer notifications;
};

} // namespace

TEST_F(FreedesktopActivityTest, PostsReplacesAndReportsClicks)
{
    serveNotifications();
    FreedesktopActivityPlatform platform("Velmora", client, client);
    std::vector<std::optional<std::string>> clicks;
    platform.setClickHandler([&](std::optional<std::string> chatId) { clicks.push_back(chatId); });

    platform.post({"chat-a", "a", "Plan <1>", "<b>5 & 6</b>"});
    // Waits for the id and not just for the recorded call: the platform learns the id from the
    // reply, and the next post for this chat needs it to replace the first.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return platform.serverIdentifier("chat-a").has_value(); }));
    ASSERT_EQ(notifications.calls.size(), 1u);
    const auto first = notifications.calls[0];
    EXPECT_EQ(first.application, "Velmora");
    EXPECT_EQ(first.replaces, 0u);
    EXPECT_EQ(first.summary, "Plan <1>"); // the summary is plain text by definition
    // The body arrives escaped because the fake lists "body-markup" among its capabilities.
    EXPECT_EQ(first.body, "&lt;b&gt;5 &amp; 6&lt;/b&gt;");
    // The list alternates action key and label, so this is one action, "default", labelled with
    // the title.
    EXPECT_EQ(first.actions, (QStringList{"default", "Plan <1>"}));

    // A newer notification for the same chat replaces the shown one; another chat gets its own.
    platform.post({"chat-a", "a", "Plan", "Klaar"});
    platform.post({"chat-b", "b", "Ander", "Klaar"});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return platform.serverIdentifier("chat-b").has_value(); }));
    ASSERT_EQ(notifications.calls.size(), 3u);
    // With the fake's numbering the first post was answered with 41, so the second asks to replace
    // 41, while chat-b sends 0 and is answered with 42.
    EXPECT_EQ(notifications.calls[1].replaces, first.answered);
    EXPECT_EQ(notifications.calls[2].replaces, 0u);

    const uint idA = first.answered;
    const uint idB = notifications.calls[2].answered;
    // The two signals to be ignored go out before the valid one. Signals from one sender arrive in
    // order, so by the time a click is reported the others have been handled, and the exact
    // comparison below shows that they added nothing.
    emitSignal("ActionInvoked", {idB, QStringLiteral("other")});   // not the default action
    emitSignal("ActionInvoked", {99u, QStringLiteral("default")}); // not ours
    emitSignal("ActionInvoked", {idA, QStringLiteral("default")});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !clicks.empty(); }));
    // The handler gets the second field of the posted notification, "a", and not the key "chat-a"
    // under which its server id is kept.
    EXPECT_EQ(clicks, (std::vector<std::optional<std::string>>{std::string("a")}));

    // Once closed, the chat's next notification is a new one.
    emitSignal("NotificationClosed", {idA, 2u});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !platform.serverIdentifier("chat-a"); }));
    platform.post({"chat-a", "a", "Plan", "Weer"});
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return notifications.calls.size() == 4; }));
    EXPECT_EQ(notifications.calls[3].replaces, 0u);
}

TEST_F(FreedesktopActivityTest, MissingServicesAreSkippedSilently)
{
    FreedesktopActivityPlatform platform("Velmora", client, client);
    platform.post({"chat-a", "a", "Plan", "Klaar"});
    // A hold is returned even though no service can grant it, so a caller needs no null check on
    // this path, and dropping the hold must work as well.
    auto hold = platform.keepAwake("Velmora: taak loopt");
    ASSERT_NE(hold, nullptr);
    hold.reset();
    // Nothing answers; the calls end with errors that nobody sees.
    QCoreApplication::processEvents();
    EXPECT_FALSE(platform.serverIdentifier("chat-a"));
}

// Needs neither fixture nor bus: bodyText is static and is told by its second argument whether the
// server takes markup.
TEST(FreedesktopActivityPlatformTests, BodyEscapedOnlyForMarkupServers)
{
    EXPECT_EQ(FreedesktopActivityPlatform::bodyText("a < b & c", true), "a &lt; b &amp; c");
    EXPECT_EQ(FreedesktopActivityPlatform::bodyText("a < b & c", false), "a < b & c");
}

TEST_F(FreedesktopActivityTest, KeepAwakeThroughThePortalInhibitsSuspendOnly)
{
    FakeInhibitPortal portal;
    FakePortalRequest request;
    ASSERT_TRUE(server.registerService("org.freedesktop.portal.Desktop"));
    ASSERT_TRUE(server.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerObject("/org/freedesktop/portal/desktop/request/1/hold", &request,
                                      QDBusConnection::ExportAllSlots));
    FreedesktopActivityPlatform platform("Velmora", client, client);

    auto hold = platform.keepAwake("Velmora: taak loopt");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !portal.inhibits.empty(); }));
    // The flags form a bit set in the portal's interface. Exactly 4, the suspend bit, means that
    // logout, user switching and idling are not held back.
    EXPECT_EQ(portal.inhibits[0], std::make_pair(4u, QString("Velmora: taak loopt")));
    // Released whether or not the portal's answer has arrived yet.
    hold.reset();
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return request.closes == 1; }));
}

// No portal name is registered here, which is what sends keepAwake on to logind.
TEST_F(FreedesktopActivityTest, KeepAwakeFallsBackToLogindIdleInhibitor)
{
    FakeLogind logind;
    ASSERT_TRUE(server.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(server.registerObject("/org/freedesktop/login1", &logind, QDBusConnection::ExportAllSlots));
    FreedesktopActivityPlatform platform("Velmora", client, client);

    auto hold = platform.keepAwake("Velmora: taak loopt");
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return !logind.whats.empty(); }));
    EXPECT_EQ(logind.whats, std::vector<QString>{"idle"});
    // The inhibition lasts while the application holds the descriptor, and ends with the hold.
    const auto writerClosed = [&] {
        pollfd watched{logind.readEnd, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP);
    };
    // Without this check a lock that was never held would pass the wait below.
    EXPECT_FALSE(writerClosed());
    hold.reset();
    EXPECT_TRUE(KorvaneTests::processEventsUntil(writerClosed));
}

#include "FreedesktopActivityPlatformTests.moc"

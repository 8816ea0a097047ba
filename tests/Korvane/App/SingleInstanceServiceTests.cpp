/*
 * Checks the handover between copies of the application over a Unix domain socket: the first copy
 * to start on an endpoint becomes primary and listens, and a later one on the same path forwards
 * its messages and does not listen. Each fixture test has a temporary folder of its own, so socket
 * files of different tests do not meet. Messages reach the primary through Qt's event handling, so
 * the handover test pumps events before it looks at them. The last test covers the reading of an
 * address out of a message and needs no socket.
 */
#include "Korvane/App/SingleInstanceService.h"

#include "Korvane/KorvaneTests.h"
#include "support/TemporaryFolder.h"


#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Korvane::SingleInstanceService;
using Role = SingleInstanceService::Role;

class SingleInstanceServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Qt's event processing needs an application object, so this comes before a test builds a
        // service. The chmod then sets owner-only rights on the parent folder, whatever the umask
        // left.
        KorvaneTests::coreApplication();
        ::chmod(folder.path().c_str(), 0700);
    }

    std::filesystem::path endpoint()
    {
        // A failure is recorded without ending the test, and the caller gets an empty path.
        auto path = SingleInstanceService::endpoint(folder.path(), "velmora-mac");
        EXPECT_TRUE(path) << (path ? "" : path.error().message);
        return path ? *path : std::filesystem::path();
    }

    TestSupport::TemporaryFolder folder;
};

TEST_F(SingleInstanceServiceTest, TheEndpointFolderIsPrivate)
{
    const auto path = endpoint();
    EXPECT_EQ(path, folder.path() / "velmora-mac" / "instance");
    struct stat info {};
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    // The mask drops the file type bits, so that just the nine permission bits are compared.
    EXPECT_EQ(info.st_mode & 0777, 0700U);
}

TEST_F(SingleInstanceServiceTest, AFolderOpenToOthersOrABadNameIsRefused)
{
    std::filesystem::create_directories(folder.path() / "open");
    ::chmod((folder.path() / "open").c_str(), 0755);
    EXPECT_FALSE(SingleInstanceService::endpoint(folder.path(), "open"));
    // An empty name would leave the folder itself, ".." would climb out of it and "a/b" would go
    // two levels down: none is one folder name.
    for (const char* name : {"", "..", "a/b"})
        EXPECT_FALSE(SingleInstanceService::endpoint(folder.path(), name)) << name;
}

TEST_F(SingleInstanceServiceTest, ALaterCopyHandsItsMessagesToTheFirst)
{
    SingleInstanceService first(endpoint());
    // The role depends on who holds the endpoint, so the first copy has to start before the
    // second. Its own "reopen" is not among the messages received below.
    ASSERT_EQ(first.start({QStringLiteral("reopen")}), Role::primary);
    QStringList received;
    QObject::connect(&first, &SingleInstanceService::messageReceived,
                     [&](const QString& message) { received.append(message); });

    SingleInstanceService second(endpoint());
    // The break is taken out, not replaced: "reo", a line break and "pen" arrive as "reopen".
    EXPECT_EQ(second.start({QStringLiteral("open school-desktop://oauth-return?attempt=a&receipt=r"),
                            QStringLiteral("reo\npen")}),
              Role::forwarded);
    EXPECT_FALSE(second.isListening());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return received.size() == 2; }));
    // A line break inside a message cannot split it into two.
    EXPECT_EQ(received, (QStringList{QStringLiteral("open school-desktop://oauth-return?attempt=a&receipt=r"),
                                     QStringLiteral("reopen")}));

    // A message longer than one read arrives whole; what passes the limit is dropped, not the connection's start.
    received.clear();
    // The fixed part has 43 characters, so the address is 43 + 40960 = 41003 long.
    const QString address = QStringLiteral("open school-desktop://oauth-return?receipt=") + QString(40 * 1024, QLatin1Char('r'));
    SingleInstanceService third(endpoint());
    EXPECT_EQ(third.start({address, QString(SingleInstanceService::messageLimit, QLatin1Char('x'))}), Role::forwarded);
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], address);
    // The limit counts the whole connection: the address and one separator use 41004 characters,
    // and the second message gets what remains.
    EXPECT_EQ(received[1].size(), SingleInstanceService::messageLimit - address.size() - 1);
}

TEST_F(SingleInstanceServiceTest, AReleasedEndpointIsTakenByTheNextCopy)
{
    SingleInstanceService first(endpoint());
    ASSERT_EQ(first.start({}), Role::primary);
    first.release();
    EXPECT_FALSE(first.isListening());

    // The first service is still in scope here, so it is release() and not its destructor that
    // frees the endpoint.
    SingleInstanceService next(endpoint());
    EXPECT_EQ(next.start({QStringLiteral("reopen")}), Role::primary);
    EXPECT_TRUE(next.isListening());
}

TEST_F(SingleInstanceServiceTest, ASocketLeftByACopyThatDiedIsTakenOver)
{
    const auto path = endpoint();
    {
        // A listener that ends without removing its socket file.
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // bind() creates the socket file, and closing the descriptor leaves that file behind. The
        // folder it goes into was made by endpoint().
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        ASSERT_EQ(::listen(socket, 1), 0);
        ::close(socket);
    }
    // Confirms the starting point: a path that exists with nobody listening on it.
    ASSERT_TRUE(std::filesystem::exists(path));
    SingleInstanceService next(path);
    EXPECT_EQ(next.start({QStringLiteral("reopen")}), Role::primary);
}

} // namespace

TEST(SingleInstanceMessages, OnlyAnOpenWithAnAddressOpensIt)
{
    // The prefix is "open" and one space in exact case. The rest is kept untouched, so a second
    // space becomes part of the address, and an empty rest gives no address.
    const struct {
        const char* message;
        std::optional<const char*> address;
    } cases[] = {
        {"open school-desktop://oauth-return?attempt=A&receipt=R", "school-desktop://oauth-return?attempt=A&receipt=R"},
        {"open  two spaces", " two spaces"},
        {"open ", std::nullopt},
        {"open", std::nullopt},
        {"reopen", std::nullopt},
        {"opener x", std::nullopt},
        {"OPEN x", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = Korvane::SingleInstanceService::openedAddress(QString::fromLatin1(c.message));
        // Presence is compared first and ends the test on a mismatch, because the step below reads
        // c.address on the strength of got alone.
        ASSERT_EQ(got.has_value(), c.address.has_value()) << c.message;
        if (got) {
            EXPECT_EQ(got->toStdString(), *c.address) << c.message;
        }
    }
}

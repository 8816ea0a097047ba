/*
 * Tests the loopback listener that receives a browser sign-in, by playing the browser with raw TCP
 * requests. An attempt opens a page address carrying port, state and challenge, waits for a
 * callback with that state, and reports one result through the handler given to start. Listener
 * and client run in the same thread, so the helpers keep the event loop turning while they wait.
 * Port, state and verifier are taken from the server itself, and the port reads 0 once an attempt
 * has ended.
 */
#include "Korvane/Session/BrowserLoginServer.h"
#include "Korvane/Session/StreamSockets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>

namespace Korvane {
namespace {

using Outcome = BrowserLoginServer::Outcome;
using Result = BrowserLoginServer::Result;
using Error = BrowserLoginServer::Error;

// Runs the event loop until the condition holds or five seconds pass.
bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the last round of events still counts after the time
    // is up.
    return condition();
}

// One raw HTTP exchange with the listener, as a browser would make it.
std::string exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return "<no connection>";
    socket.write(request);
    QByteArray reply;
    spinUntil([&] {
        // Collected in every round; the server's closing of the connection marks the end of the
        // reply.
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    });
    // Picks up bytes that arrived together with the close, which stay readable on an unconnected
    // socket.
    reply += socket.readAll();
    return reply.toStdString();
}

// This process's listening TCP socket at the loopback port, or -1.
int listeningDescriptor(quint16 port)
{
    // Linux lists a process's open descriptors here, with their numbers as file names.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int descriptor = std::atoi(entry.path().filename().c_str());
        sockaddr_in address{};
        socklen_t size = sizeof address;
        int listening = 0;
        socklen_t length = sizeof listening;
        // Address and port alone are not enough: a connection accepted by the listener has the
        // same local port. SO_ACCEPTCONN is set on the listening socket only.
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET &&
            ntohs(address.sin_port) == port &&
            ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0)
            return descriptor;
    }
    return -1;
}

class BrowserLoginServerTest : public ::testing::Test {
protected:
    void startAttempt(std::string_view origin, std::optional<std::string> tenant = std::nullopt)
    {
        // Cleared before start and not after it, because start may report a failure before it
        // returns.
        result.reset();
        server.start(origin, tenant, [this](Result r) { result = std::move(r); });
    }
    // The query goes in as it is, without percent-encoding, so it has to consist of characters
    // that are valid in a request line.
    QByteArray callback(const std::string& query) { return QByteArray::fromStdString("GET /callback?" + query + " HTTP/1.1\r\nHost: x\r\n\r\n"); }

    std::vector<QUrl> opened;
    BrowserLoginServer server{[this](const QUrl& url) {
        // Keeps the address instead of opening a browser; returning true tells the server that the
        // page was opened.
        opened.push_back(url);
        return true;
    }};
    std::optional<Result> result;
};

TEST(BrowserLoginOriginTest, OnlyHttpsOrLoopbackHttpIsAccepted)
{
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://app.example.org/some/path?x=1#frag", "https://app.example.org"},
        {"HTTP://localhost:5173", "http://localhost:5173"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://app.example.org", std::nullopt},
        {"ftp://app.example.org", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BrowserLoginServer::normalizedOrigin(c.input), c.expected) << c.input;
}

TEST(BrowserLoginTokensTest, TokensAndChallengeFollowTheProofKeyRules)
{
    const std::string a = BrowserLoginServer::randomToken();
    // The same length a returned code has to have: 43 characters are accepted further down, 42 are
    // not.
    EXPECT_EQ(a.size(), 43u);
    EXPECT_NE(a, BrowserLoginServer::randomToken());
    // RFC 7636, appendix B.
    EXPECT_EQ(BrowserLoginServer::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_TRUE(BrowserLoginServer::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(BrowserLoginServer::constantTimeEquals("abc", "abd"));
    // Two empty strings do not count as equal, so a value that is absent cannot match one that was
    // never set.
    EXPECT_FALSE(BrowserLoginServer::constantTimeEquals("", ""));
    EXPECT_FALSE(BrowserLoginServer::constantTimeEquals("abc", "abcd"));
}

TEST_F(BrowserLoginServerTest, TheBrowserReturnsAWellFormedCode)
{
    // The path of the origin is dropped and the spaces and tab around the tenant are trimmed, as
    // the checks below show.
    startAttempt("https://web.example.org/ignored", std::string("  school-a \t"));
    ASSERT_EQ(opened.size(), 1u);
    const QUrl page = opened[0];
    EXPECT_EQ(page.toString(QUrl::RemoveQuery).toStdString(), "https://web.example.org/desktop-koppelen");
    const QUrlQuery query(page);
    EXPECT_EQ(query.queryItemValue("port").toUShort(), server.port());
    EXPECT_EQ(query.queryItemValue("state").toStdString(), server.state());
    EXPECT_EQ(query.queryItemValue("challenge").toStdString(), BrowserLoginServer::challenge(server.verifier()));
    EXPECT_EQ(query.queryItemValue("tenant").toStdString(), "school-a");
    // rfind with position 0 finds a match at the start only, so this says that the query begins
    // with the port.
    EXPECT_EQ(page.query(QUrl::FullyEncoded).toStdString().rfind("port=", 0), 0u) << "items in order";

    const quint16 port = server.port();
    // Requests that are not the callback, or carry another state, leave the attempt waiting.
    EXPECT_EQ(exchange(port, "GET /favicon.ico HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 404 Not Found");
    // Having the right state, this request ends the attempt even though it brings no code.
    EXPECT_NE(exchange(port, callback("state=" + server.state())).find("status=cancelled"), std::string::npos);
    ASSERT_TRUE(result.has_value()) << "the right state with no code ends the attempt";
    EXPECT_EQ(**result, (Outcome{Outcome::Kind::cancelled, {}, {}}));
}

TEST_F(BrowserLoginServerTest, RejectedCallbacksKeepTheAttemptWaiting)
{
    startAttempt("http://localhost:3000");
    const quint16 port = server.port();
    const std::string state = server.state();
    std::string wrong = state;
    // Changes the first character to one that surely differs, which leaves a wrong state of the
    // right length.
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    const std::string code(43, 'x');

    // The state and path are right; the method alone makes this a 404.
    EXPECT_EQ(exchange(port, "POST /callback?state=" + QByteArray::fromStdString(state) + " HTTP/1.1\r\n\r\n").substr(0, 12),
              "HTTP/1.1 404");
    EXPECT_EQ(exchange(port, callback("code=" + code)).substr(0, 12), "HTTP/1.1 400");
    EXPECT_EQ(exchange(port, callback("state=" + wrong + "&code=" + code)).substr(0, 12), "HTTP/1.1 400");
    // Only the first "state" item counts.
    EXPECT_EQ(exchange(port, callback("state=" + wrong + "&state=" + state + "&code=" + code)).substr(0, 12), "HTTP/1.1 400");
    // A request with bytes that are no UTF-8 is no request, whatever its first line says.
    EXPECT_EQ(exchange(port, "GET /callback?state=" + QByteArray::fromStdString(state + "&code=" + code) +
                                 " HTTP/1.1\r\nUser-Agent: \xff\xfe\r\n\r\n")
                  .substr(0, 12),
              "HTTP/1.1 404");
    // Five requests were turned away and none of them ended the attempt, so the correct one below
    // still goes through on the same port and state.
    EXPECT_FALSE(result.has_value());

    const std::string reply = exchange(port, callback("state=" + state + "&code=" + code));
    EXPECT_EQ(reply,
              "HTTP/1.1 302 Found\r\nCache-Control: no-store\r\nContent-Length: 0\r\nConnection: close\r\n"
              "Location: http://localhost:3000/desktop-koppelen?status=done\r\n\r\n");
    ASSERT_TRUE(result.has_value() && result->has_value());
    // The outcome pairs the code with the verifier whose challenge went to the browser. The
    // verifier can still be read after the attempt is over.
    EXPECT_EQ(**result, Outcome::withCode(code, server.verifier()));
    EXPECT_EQ(server.port(), 0);
}

TEST_F(BrowserLoginServerTest, AMalformedCodeCancelsAndSendsTheBrowserBack)
{
    startAttempt("https://web.example.org");
    // One character short of 43. The state is right, so this does not count as a stray request:
    // the attempt ends and the browser is sent back with the cancelled status.
    const std::string reply = exchange(server.port(), callback("state=" + server.state() + "&code=" + std::string(42, 'a')));
    EXPECT_NE(reply.find("Location: https://web.example.org/desktop-koppelen?status=cancelled\r\n"), std::string::npos);
    ASSERT_TRUE(result.has_value() && result->has_value());
    EXPECT_EQ((*result)->kind, Outcome::Kind::cancelled);
}

TEST_F(BrowserLoginServerTest, ANewStartCancelsTheWaitingAttempt)
{
    startAttempt("https://web.example.org", std::string("   "));
    EXPECT_FALSE(QUrlQuery(opened.at(0)).hasQueryItem("tenant")) << "a tenant of only spaces adds no item";
    const std::string firstState = server.state();
    std::optional<Result> first;
    // Called directly because startAttempt would reset result, where the cancellation of the first
    // attempt has to arrive. The outcome of this second attempt goes to the local variable.
    server.start("https://web.example.org", std::nullopt, [&](Result r) { first = std::move(r); });
    EXPECT_TRUE(result.has_value() && result->has_value() && (*result)->kind == Outcome::Kind::cancelled);
    EXPECT_NE(server.state(), firstState);
    EXPECT_FALSE(first.has_value());
    server.cancel();
    EXPECT_TRUE(first.has_value() && first->has_value() && (*first)->kind == Outcome::Kind::cancelled);
}

TEST_F(BrowserLoginServerTest, FailuresEndTheAttempt)
{
    // Plain http to a host that is not loopback is refused within start itself, before an address
    // is opened.
    startAttempt("http://evil.example.org");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::unexpected(Error(BrowserLoginServer::Failure::invalidOrigin)));
    EXPECT_TRUE(opened.empty());

    // An opener that returns false means that no browser will come, so the attempt fails and its
    // port is closed again.
    BrowserLoginServer refusing([](const QUrl&) { return false; });
    std::optional<Result> refused;
    refusing.start("https://web.example.org", std::nullopt, [&](Result r) { refused = std::move(r); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::unexpected(Error(BrowserLoginServer::Failure::browserFailed)));
    EXPECT_EQ(refusing.port(), 0);

    // A listener that fails once the browser was sent to it: the system shuts its socket down.
    startAttempt("https://web.example.org");
    ASSERT_FALSE(result.has_value());
    // Looks up the server's own socket by its port. The descriptor still belongs to the server, so
    // it is shut down here but not closed.
    const int listening = listeningDescriptor(server.port());
    ASSERT_GE(listening, 0);
    ASSERT_EQ(::shutdown(listening, SHUT_RDWR), 0);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); })) << "the attempt does not wait for its time-out";
    EXPECT_EQ(*result, std::unexpected(Error(BrowserLoginServer::Failure::listenerFailed)));
    EXPECT_FALSE(server.isWaiting());
    EXPECT_EQ(server.port(), 0);
    // Emptied so that the check further down speaks for the next attempt alone.
    opened.clear();

    // A listener that cannot be made: its own error, as it is, and no browser opened.
    server.setListenerFactory([] { return std::unexpected(EMFILE); });
    startAttempt("https://web.example.org");
    ASSERT_TRUE(result.has_value());
    // The number from the factory comes back as a system error code, not as one of the server's
    // own failures.
    EXPECT_EQ(*result, std::unexpected(Error(std::error_code(EMFILE, std::system_category()))));
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(server.isWaiting());
}

TEST_F(BrowserLoginServerTest, TheAttemptTimesOutAndClosesThePort)
{
    server.setAttemptLimit(std::chrono::milliseconds(50));
    startAttempt("https://web.example.org");
    // Read while the attempt is waiting, since afterwards the server would answer 0.
    const quint16 port = server.port();
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ((*result)->kind, Outcome::Kind::timeout);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(); // let the closed listener go
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Nothing listens on the old port any more, so connecting to it fails.
    EXPECT_FALSE(socket.waitForConnected(500));
}

} // namespace
} // namespace Korvane

int main(int argc, char** argv)
{
    // Made before the tests run, because the sockets, the timers and spinUntil need Qt's event
    // loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Runs the static server on real folders and checks the status, headers and body of what it sends
 * back over TCP. The fixture gives each test a temporary folder holding the served `site` and a
 * separate `outside`. Tests fill the site with write(), get a server from start(), or from
 * StaticServer::start directly when they need limits or expect a failure, and then ask it through
 * the HTTP helpers or through raw sockets from sending(). The log callback appends to a vector
 * that the test body also reads, so both sides take the same mutex.
 */
#include "ToolsCommands/StaticServer.h"

#include "HttpTestClient.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <mutex>
#include <thread>

#include <sys/fsuid.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

namespace ToolsCommands::Testing {
namespace {

namespace fs = std::filesystem;

class StaticServerTest : public ::testing::Test {
protected:
    // Must stay the first member: `site` and `outside` are initialised from it, and members are
    // built in the order they are declared.
    TestSupport::TemporaryFolder temporary;
    std::string site = temporary.folder("site");
    std::string outside = temporary.folder("outside");
    // Guards `logged`, which the server's log callback fills while a test may be reading it.
    std::mutex lock;
    std::vector<std::string> logged;

    void write(const std::string& relative, const std::string& text)
    {
        // The parents come first, since an ofstream creates no folders: "a/.git/config" needs both
        // of its own. The temporary stream closes at the end of its statement, so the bytes are in
        // the file before a request can ask for them.
        fs::create_directories(fs::path(site + "/" + relative).parent_path());
        std::ofstream(site + "/" + relative) << text;
    }

    // A server that fails to start is recorded as a non-fatal failure and comes back as null. The
    // callback captures the fixture, so a server must not outlive it; the tests hold theirs in
    // locals, which end first.
    std::unique_ptr<StaticServer> start(bool liveReload)
    {
        auto server = StaticServer::start(site, liveReload, [this](const std::string& line) {
            const std::lock_guard guard(lock);
            logged.push_back(line);
        });
        EXPECT_TRUE(server.has_value());
        return server ? std::move(*server) : nullptr;
    }
};

TEST_F(StaticServerTest, ServesFilesInsideTheFolderAndNothingElse)
{
    write("index.html", "<html><body>home</body></html>");
    write("docs/index.html", "<p>docs</p>");
    write("app.js", "let a = 1;");
    // Several chunks of the stream, the last one partial.
    std::string picture(600001, '\0');
    // The pattern repeats only every 251 bytes (0, 7, 14 and so on; index 36 gives 252 % 251 = 1),
    // which does not line up with chunks of a power of two. A chunk that is lost, doubled or
    // swapped therefore changes the body.
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i * 7 % 251);
    write("big.png", picture);
    write(".env", "SECRET=1");
    write("a/.git/config", "[core]");
    std::ofstream(outside + "/secret.txt") << "outside";
    // One link leads out of the site and one stays inside it. The cases below expect 404 for the
    // first and the target's bytes for the second, so links are judged by where they end.
    fs::create_symlink(outside + "/secret.txt", site + "/leak.txt");
    fs::create_symlink(site + "/app.js", site + "/alias.js");
    const auto server = start(false);
    ASSERT_TRUE(server);
    const int port = server->port();
    EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(port) + "/");

    struct Case {
        std::string target;
        int status;
        std::string body;
    };
    // The refused targets differ in how they are written: plain dots, encoded dots, and an encoded
    // slash as well, where `%2e%2e%2f` decodes to `../`. `%5C` is a backslash, `%00` a zero byte
    // and `%zz` no valid escape. They share the 404 and body of a missing file, so the answer does
    // not tell them apart. A folder without its final slash gets 301, so that relative links in
    // its page resolve inside it.
    const std::vector<Case> cases{
        {"/", 200, "<html><body>home</body></html>"},
        {"/app.js", 200, "let a = 1;"},
        {"/alias.js", 200, "let a = 1;"},
        {"/big.png", 200, picture},
        {"/docs/", 200, "<p>docs</p>"},
        {"/docs/index.html", 200, "<p>docs</p>"},
        {"/docs", 301, ""},
        {"/docs?x=1", 301, ""},
        {"/../etc/passwd", 404, "Not found"},
        {"/%2e%2e/x", 404, "Not found"},
        {"/%2e%2e%2foutside%2fsecret.txt", 404, "Not found"},
        {"/.env", 404, "Not found"},
        {"/a/.git/config", 404, "Not found"},
        {"/a%5Cb", 404, "Not found"},
        {"/a%00b", 404, "Not found"},
        {"/%zz", 404, "Not found"},
        {"/leak.txt", 404, "Not found"},
        {"/missing.css", 404, "Not found"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.target);
        const auto answer = get(port, testCase.target);
        EXPECT_EQ(statusOf(answer), testCase.status) << answer;
        EXPECT_EQ(bodyOf(answer), testCase.body);
        EXPECT_TRUE(hasHeader(answer, "Connection: close")) << answer;
        if (testCase.status != 403) {
            EXPECT_TRUE(hasHeader(answer, "Cache-Control: no-store"));
            EXPECT_TRUE(hasHeader(answer, "X-Content-Type-Options: nosniff"));
        }
    }
    // The redirect goes to the folder with its slash and drops the query.
    EXPECT_TRUE(hasHeader(get(port, "/docs?x=1"), "Location: /docs/"));
    EXPECT_TRUE(hasHeader(get(port, "/app.js"), "Content-Type: text/javascript; charset=utf-8"));
    const auto head = get(port, "/app.js", "HEAD");
    // HEAD announces the length GET would send, the 10 bytes of `let a = 1;`, and sends no body.
    EXPECT_TRUE(hasHeader(head, "Content-Length: 10"));
    EXPECT_EQ(bodyOf(head), "");
    // By the extension in lower case; another one, or none, is plain bytes.
    for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{
             {"/a/Index.HTML", "text/html; charset=utf-8"}, {"font.Woff2", "font/woff2"},
             {"site.webmanifest", "application/manifest+json"}, {"archive.tar.gz", "application/octet-stream"},
             {"Makefile", "application/octet-stream"}, {"dir.d/noext", "application/octet-stream"}}) {
        // In "dir.d/noext" the dot belongs to the folder, so the name counts as having no
        // extension.
        EXPECT_EQ(StaticServer::contentType(name), type) << name;
    }
    // The server is still alive here, so the log is read under the lock.
    const std::lock_guard guard(lock);
    EXPECT_NE(std::ranges::find(logged, "404 /missing.css"), logged.end());
}

TEST_F(StaticServerTest, AnswersOnlyItsOwnHostAndTheReadingMethods)
{
    write("index.html", "x");
    const auto server = start(false);
    const int port = server->port();
    const std::string own = std::to_string(port);
    // The host must name this machine with the server's own port, in upper or lower case; a
    // missing or different port is refused. The host is judged before the method: POST with a bad
    // host gets 403, not 405. Methods are case sensitive, so `get` is 405.
    const std::vector<std::tuple<std::string, std::string, int>> cases{
        {"GET", "LOCALHOST:" + own, 200},
        {"GET", "localhost:" + own, 200},
        {"GET", "127.0.0.1", 403},
        {"GET", "127.0.0.1:1", 403},
        {"GET", "evil.example:" + own, 403},
        {"POST", "127.0.0.1:" + own, 405},
        {"DELETE", "127.0.0.1:" + own, 405},
        {"POST", "127.0.0.1", 403},
        {"get", "127.0.0.1:" + own, 405},
        {"BREW", "127.0.0.1:" + own, 405},
    };
    for (const auto& [method, host, status] : cases) {
        SCOPED_TRACE(method + " " + host);
        const auto answer = get(port, "/", method, host);
        EXPECT_EQ(statusOf(answer), status) << answer;
        if (status == 405) {
            EXPECT_TRUE(hasHeader(answer, "Allow: GET, HEAD"));
        }
        if (status == 403) {
            EXPECT_TRUE(hasHeader(answer, "Content-Length: 0"));
        }
    }
    // A request with no Host line is refused like one for a foreign host.
    const auto noHost = rawRequest(port, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusOf(noHost), 403);
    // The header name is matched in any case and the extra space before its value is skipped.
    EXPECT_EQ(statusOf(rawRequest(port, "GET / HTTP/1.1\r\nHost: evil.example\r\nHOST:  127.0.0.1:" + own + "\r\n\r\n")),
              200)
        << "the last host line counts";
    // A head without its blank line within 65,536 bytes gets no answer, however it is cut.
    EXPECT_EQ(rawRequest(port, "GET /" + std::string(70000, 'a')), "");
    // Here the request line and host are already complete and valid, and the excess is in a later
    // header. That earns no answer either.
    EXPECT_EQ(rawRequest(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + own + "\r\nX-Long: " + std::string(70000, 'a')), "");
}

TEST_F(StaticServerTest, LiveReloadInjectsItsScriptAndReloadsOnAChange)
{
    // The script goes in front of the closing body tag, which is found in upper case too, and the
    // text behind the tag stays.
    EXPECT_EQ(StaticServer::injectReloadScript("<p>a</p></BODY>x"),
              "<p>a</p><script>(()=>{const s=new EventSource(\"/__velmora_live_reload\");s.addEventListener('reload',"
              "()=>location.reload());})();</script></BODY>x");
    // Without a closing body tag the script goes at the end.
    EXPECT_TRUE(StaticServer::injectReloadScript("<p>a</p>").ends_with("</script>"));
    for (const auto& [path, ignored] : std::vector<std::pair<std::string, bool>>{
             {"index.html", false}, {"css/site.css", false}, {".git/index", true},
             {"node_modules/x/y.js", true}, {"a/.cache/b", true}}) {
        // A folder is recognised at any depth: `a/.cache/b` is ignored although `a` itself is not.
        EXPECT_EQ(StaticServer::isIgnoredChange(path), ignored) << path;
    }

    write("index.html", "<html><body>home</body></html>");
    const auto server = start(true);
    const int port = server->port();
    const auto page = get(port, "/");
    EXPECT_NE(bodyOf(page).find("EventSource"), std::string::npos);
    const auto head = get(port, "/", "HEAD");
    // The HEAD length has to count the injected script, so it is compared with the body GET really
    // sent and not with the file's size.
    EXPECT_TRUE(hasHeader(head, "Content-Length: " + std::to_string(bodyOf(page).size())));

    // Written by the reader thread and read here only after join(); `done` merely ends the loop
    // early.
    std::string stream;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        stream = rawRequest(port, "GET /__velmora_live_reload HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
                            "event: reload");
        done = true;
    });
    // A change now and then until the stream has seen a reload: the stream may open after the
    // first one, and each change must be followed by a quiet moment for its reload to go out.
    for (int i = 0; i < 400 && !done; ++i) {
        // One write in every eight rounds of 50 ms leaves about 400 ms of quiet after each change.
        // The number makes each text different. The 400 rounds bound the wait at about 20 seconds.
        if (i % 8 == 0) write("style.css", "body{}" + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reader.join();
    // The line that starts with a colon is a comment in an event stream: the browser ignores it,
    // but it shows that the stream is open.
    EXPECT_TRUE(stream.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                                   "Connection: keep-alive\r\n\r\n: connected\n\n"))
        << stream;
    // The data line matters, because an EventSource drops an event whose data is empty.
    EXPECT_NE(stream.find("event: reload\ndata: {}"), std::string::npos) << stream;
}

// A file the server cannot open still exists: a plain file gets its head with its size and no
// body, a page that would get the reload script gets 500, and neither is logged as missing. The
// server's threads take the identity of the thread that starts it; as root that is a user who may
// not read the locked files.
TEST_F(StaticServerTest, AFileItCannotOpenIsAnsweredWithoutItsBytes)
{
    write("locked.txt", "12345");
    write("locked.html", "<body>x</body>");
    write("open.txt", "ok");
    for (const auto* name : {"locked.txt", "locked.html"}) fs::permissions(site + "/" + name, fs::perms::none);
    // Other users must be able to pass through both folders; otherwise the refusal would come from
    // a folder and not from the locked file.
    for (const auto& folder : {temporary.path().string(), site})
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const bool asRoot = ::geteuid() == 0;
    // On Linux this changes the file system identity of the calling thread only, and threads it
    // creates inherit it. The effective user stays root, which is what allows the switch back
    // below.
    if (asRoot) ::setfsuid(65534);
    const int probe = ::open((site + "/locked.txt").c_str(), O_RDONLY | O_CLOEXEC);
    // Only a refusal for lack of permission counts. errno is tested before access(), which could
    // overwrite it.
    const bool locked = probe < 0 && errno == EACCES && ::access((site + "/open.txt").c_str(), R_OK) == 0;
    if (probe >= 0) ::close(probe);
    // Declared out here because the servers start under the lowered identity but are used after it
    // has been restored.
    std::unique_ptr<StaticServer> plain;
    std::unique_ptr<StaticServer> reloading;
    if (locked) {
        plain = start(false);
        reloading = start(true);
    }
    // Comes before the skip and the assertion, which both leave the test: the thread must be root
    // again for the clean-up.
    if (asRoot) ::setfsuid(0);
    if (!locked) GTEST_SKIP() << "no identity here is refused a file";
    ASSERT_TRUE(plain && reloading);

    struct Case {
        bool liveReload;
        std::string method;
        std::string target;
        int status;
        std::string length;
        std::string body;
    };
    // `<body>x</body>` is 14 bytes, and its size is known without opening it. With live reload the
    // page has to be read before the script can go in, so no honest length exists and the answer
    // is 500. The open file shows that the same servers do send bytes they may read.
    const std::vector<Case> cases{
        {false, "GET", "/locked.txt", 200, "5", ""},
        {false, "HEAD", "/locked.txt", 200, "5", ""},
        {false, "GET", "/locked.html", 200, "14", ""},
        {true, "GET", "/locked.txt", 200, "5", ""},
        {true, "GET", "/locked.html", 500, "0", ""},
        {true, "HEAD", "/locked.html", 500, "0", ""},
        {false, "GET", "/open.txt", 200, "2", "ok"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.method + " " + testCase.target + (testCase.liveReload ? " with live reload" : ""));
        const auto answer = get((testCase.liveReload ? reloading : plain)->port(), testCase.target, testCase.method);
        EXPECT_EQ(statusOf(answer), testCase.status) << answer;
        EXPECT_TRUE(hasHeader(answer, "Content-Length: " + testCase.length)) << answer;
        EXPECT_EQ(bodyOf(answer), testCase.body);
        EXPECT_TRUE(hasHeader(answer, "Cache-Control: no-store")) << answer;
    }
    const std::lock_guard guard(lock);
    EXPECT_EQ(logged, std::vector<std::string>{}) << "only a path that names no file is logged";
}

// A connected socket that has sent `request`; -1 when the connection failed.
int sending(int port, std::string_view request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds each recv(): after 20 silent seconds it fails instead of hanging the test.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        // On failure the descriptor is already closed, so the caller has nothing to release.
        return -1;
    }
    // The caller now owns the descriptor; passing it to answerUntilClosed() closes it.
    return fd;
}

// What the server sent before it closed the connection; none when it kept it open for 20 seconds.
std::optional<std::string> answerUntilClosed(int fd)
{
    if (fd < 0) return std::string(); // refused before the request went out
    std::string answer;
    char buffer[4096];
    for (;;) {
        const auto count = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset also counts as closed: a server that closes with unread bytes from the peer may
        // cause one instead of a normal end.
        if (count == 0 || (count < 0 && errno == ECONNRESET)) break;
        if (count < 0) {
            ::close(fd);
            // Differs from an empty answer, so a comparison with "" fails when the server kept the
            // connection open.
            return std::nullopt;
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return answer;
}

// A peer cannot hold the server: a head that does not arrive in time is dropped unanswered, and
// beyond the connection limit a new connection is closed at once until a held one ends.
TEST_F(StaticServerTest, APeerThatHoldsItsConnectionsCannotTakeTheServer)
{
    write("index.html", "home");
    // A head that lacks only its blank line; one more "\r\n" completes it.
    const auto quiet = [](int port) { return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"; };
    {
        StaticServer::Limits limits;
        // Far below the 20 seconds the client waits, so a head that is not dropped shows up as a
        // timeout.
        limits.headTimeout = std::chrono::milliseconds(200);
        auto server = StaticServer::start(site, false, {}, limits);
        ASSERT_TRUE(server);
        const int held = sending((*server)->port(), quiet((*server)->port()));
        ASSERT_GE(held, 0);
        EXPECT_EQ(answerUntilClosed(held), "") << "a head that never ends is dropped without an answer";
    }

    StaticServer::Limits limits;
    limits.maximumConnections = 2;
    auto server = StaticServer::start(site, false, {}, limits);
    ASSERT_TRUE(server);
    const int port = (*server)->port();
    // These two unfinished heads fill both places, and the checks below need them to stay open.
    const int first = sending(port, quiet(port));
    const int second = sending(port, quiet(port));
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    const std::string request = quiet(port) + "\r\n";
    EXPECT_EQ(answerUntilClosed(sending(port, request)), "") << "a third connection is closed unanswered";
    // The held one ends its head: answered, it makes room for the next.
    ASSERT_EQ(::send(first, "\r\n", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(statusOf(answerUntilClosed(first).value_or("")), 200);
    int status = 0;
    // The client can see the close before the server has freed the place, so a refusal is tried
    // again, up to 500 times with 10 ms between. `second` still holds the other place.
    for (int attempt = 0; attempt < 500 && status != 200; ++attempt) {
        status = statusOf(answerUntilClosed(sending(port, request)).value_or(""));
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 200) << "served again once a connection has ended";
    ::close(second);
}

TEST_F(StaticServerTest, AFolderThatDoesNotExistIsNotServedAndCloseEndsTheWait)
{
    const auto missing = StaticServer::start(site + "/nope", false, {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "The folder to serve does not exist.");
    write("file.txt", "x");
    // A path that exists but is a file is refused as well.
    EXPECT_FALSE(StaticServer::start(site + "/file.txt", false, {}));

    const auto server = start(true);
    // Both calls may be repeated, and wait() has to return once the server is closed, or the test
    // would hang here.
    server->close();
    server->wait();
    server->close();
    server->wait();
    // The port can still be asked for after close(), but nothing answers on it.
    EXPECT_EQ(get(server->port(), "/"), "");
}

TEST_F(StaticServerTest, AListenerThatCannotBeMadeReportsTheSystemsReason)
{
    // With no descriptor left the socket cannot be made: the caller hears why, not a generic text.
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime checks memory through a pipe of its own: with no descriptor left it takes
    // every object for unreadable and reports the first shared pointer's as of the wrong type.
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // F_DUPFD returns the lowest free number, and the limit is one above the highest number
    // allowed. With 0 to 6 in use it returns 7, and a limit of 7 leaves no number to hand out.
    const int lowestFree = ::fcntl(0, F_DUPFD, 0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    // Only the soft limit drops; the hard one stays, so the old value can be put back without
    // privileges. That happens before the assertions, since a failing one leaves the test.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const auto failed = StaticServer::start(site, false, {});
    ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, std::system_category().message(EMFILE));
}

} // namespace
} // namespace ToolsCommands::Testing

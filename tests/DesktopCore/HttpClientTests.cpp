/*
 * Runs an HTTP client against a real server on the loopback interface, then feeds a line splitter
 * and an event-stream parser by hand. The fixture gives each client test a fresh server and
 * client; request() aims an exchange at that server, and the test checks the reply or the kind of
 * failure. Routes that hold their answer back share a mutex, a condition variable and a released
 * flag with the test, which thereby decides when the server goes on. Nothing resets that flag, so
 * after release() those routes no longer wait for the rest of the test. The parsers are checked
 * with the same text cut at different places, because a body arrives in pieces of unpredictable
 * size.
 */
#include "DesktopCore/EventStreamParser.h"
#include "DesktopCore/HttpClient.h"
#include "DesktopCore/LineReader.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include "support/ServingThread.h"

#include <arpa/inet.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace DesktopCore;
using namespace std::chrono_literals;

namespace {

// A loopback server with a few fixed routes, on a random port for the length of one test.
class LoopbackServer {
public:
    LoopbackServer()
    {
        server_.Get("/echo", echo());
        server_.Post("/echo", echo());
        server_.Put("/echo", echo());
        server_.Patch("/echo", echo());
        server_.Delete("/echo", echo());
        // The digits in the path become both the status and the text: /status/404 answers 404 with
        // "body of 404". The pattern lets only digits through to stoi.
        server_.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            response.set_content("body of " + std::string(request.matches[1]), "text/plain");
        });
        // "?status=N" answers the big bodies with that status.
        const auto statusOf = [](const httplib::Request& request, httplib::Response& response) {
            // Without the parameter the status is left to the library, and the tests then see 200.
            if (request.has_param("status")) response.status = std::stoi(request.get_param_value("status"));
        };
        server_.Get("/big", [statusOf](const httplib::Request& request, httplib::Response& response) {
            statusOf(request, response);
            // The whole body is known here, so its length is announced in the head; /big-chunked
            // below is the same size without an announced length.
            response.set_content(std::string(bigSize, 'x'), "application/octet-stream");
        });
        server_.Get("/big-chunked", [statusOf](const httplib::Request& request, httplib::Response& response) {
            statusOf(request, response);
            response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // The provider is called again and again with the number of bytes sent so far. 1
                // MiB goes out as 16 pieces of 64 KiB, and the call at offset 1048576 ends the
                // body.
                if (offset >= bigSize) {
                    sink.done();
                    return true;
                }
                const std::string piece(64 * 1024, 'y');
                return sink.write(piece.data(), piece.size());
            });
        });
        server_.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/echo");
        });
        server_.Get("/hold", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            // Counted and announced before the wait, so waitForHeld() can see the request while it
            // hangs. Waiting gives up the mutex, which lets further requests arrive and release()
            // get in.
            ++arrivals_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            response.set_content("released", "text/plain");
        });
        // One piece of the body, then silence until released. (Bodies of this type are sent
        // uncompressed, so each piece goes out as written.)
        server_.Get("/hold-mid-body", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                // The first call sends 11 bytes, so the next one comes with offset 11 and falls
                // through to the wait.
                if (offset == 0) return sink.write("first piece", 11);
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return released_; });
                sink.done();
                return true;
            });
        });
        // Only the head, then silence until released.
        server_.Get("/head-then-hold", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return released_; });
                sink.write("body", 4);
                sink.done();
                return true;
            });
        });
        // A byte every 100 ms for 1.5 s: slow in all, but never silent for long.
        server_.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                // One byte goes out per call, so the offset is also the number of calls made: the
                // body ends after 15 bytes.
                if (offset >= 15) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(100ms);
                return sink.write("t", 1);
            });
        });
        server_.Get("/stream", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
                // All the pieces go out in one call that also ends the body, which is why the
                // offset is not needed.
                for (const auto& piece : streamPieces) sink.write(piece.data(), piece.size());
                sink.done();
                return true;
            });
        });
        server_.Post("/upload", [](const httplib::Request& request, httplib::Response& response) {
            // Answers with the size and the first four bytes, so a test can check a large upload
            // without getting it back: 307204 bytes starting with "head" give "307204:head".
            response.set_content(std::to_string(request.body.size()) + ":" + request.body.substr(0, 4),
                                 "text/plain");
        });
        server_.Get("/peer", [](const httplib::Request& request, httplib::Response& response) {
            // The client's port identifies its connection: two requests that get the same number
            // came over the same one.
            response.set_content(std::to_string(request.remote_port), "text/plain");
        });
        // Started after every route is registered, so no request can arrive while the routes are
        // still being added.
        serving_.emplace(server_);
    }

    ~LoopbackServer()
    {
        // Must come before the stop: a handler still parked in one of the holding routes waits
        // without a time limit and would otherwise never return.
        release();
        serving_.reset();
    }

    std::string url(std::string_view path) const
    {
        // The path has to bring its own leading slash. The port is known only once the server is
        // running.
        return "http://127.0.0.1:" + std::to_string(serving_->port()) + std::string(path);
    }

    // Blocks until `count` requests wait in /hold.
    void waitForHeld(int count)
    {
        // The count only goes up and includes requests whose client has since given up, so `count`
        // means arrivals in /hold since the server was made. The other holding routes do not add
        // to it.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrivals_ >= count; });
    }
    void release()
    {
        // May be called more than once, and from the client's callbacks as well as from the
        // destructor. The flag is set under the mutex so that a handler about to wait cannot miss
        // it.
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    // Also used by the tests as the exact size to expect and as a limit that just fits.
    static constexpr size_t bigSize = 1024 * 1024;
    // The pieces /stream sends. The server's thread reads them without the mutex, so fill them
    // before sending the request.
    std::vector<std::string> streamPieces;

private:
    // Answers "method|X-Test|body". A missing header counts as empty text, so a bare GET gives
    // "GET||".
    static httplib::Server::Handler echo()
    {
        return [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("X-Echo-Method", request.method);
            response.set_content(request.method + "|" + request.get_header_value("X-Test") + "|" + request.body,
                                 "text/plain");
        };
    }

    httplib::Server server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrivals_ = 0;
    bool released_ = false;
    // Last: stopped before anything its handlers use goes away.
    std::optional<TestSupport::ServingThread> serving_;
};

class HttpClientTest : public ::testing::Test {
protected:
    // Builds a request for this test's own server. The 20 seconds bound a test whose reply never
    // comes; tests about timing set their own limits.
    HttpRequest request(std::string method, std::string_view path, std::string body = {})
    {
        HttpRequest request;
        request.method = std::move(method);
        request.url = server.url(path);
        request.body = std::move(body);
        request.timeout = 20s;
        return request;
    }

    // Declared before the client, so the client is destroyed first, while the server is still up.
    LoopbackServer server;
    HttpClient client;
};

// Whether libcurl is mapped into this process.
bool libcurlLoaded()
{
    // A nonzero result ends the walk over the loaded objects and becomes the result of
    // dl_iterate_phdr, so 1 means found. The name is checked for null before it is searched.
    const auto found = [](dl_phdr_info* info, size_t, void*) {
        return info->dlpi_name && std::string_view(info->dlpi_name).find("libcurl") != std::string_view::npos ? 1 : 0;
    };
    return dl_iterate_phdr(found, nullptr) != 0;
}

// The programs make their clients at start; libcurl and its libraries are loaded by the first request,
// not by a client. (First in the file: nothing before it may have sent. Under ctest each case runs in
// a process of its own.)
TEST_F(HttpClientTest, OnlyTheFirstRequestLoadsTheTransport)
{
    // An assertion rather than an expectation: with the library already loaded, the rest of the
    // test could show nothing.
    ASSERT_FALSE(libcurlLoaded()) << "libcurl was loaded before any request";
    // Closing connections on a client that has never sent must not load the library either.
    client.closeIdleConnections();
    EXPECT_FALSE(libcurlLoaded());
    const auto response = client.send(request("GET", "/echo"));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_TRUE(libcurlLoaded());
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheReply)
{
    struct Case {
        std::string method;
        std::string body;
    };
    // POST comes with and without a body, since an empty body must still go out as a POST.
    const std::vector<Case> cases = {
        {"GET", ""}, {"POST", "{\"a\":1}"}, {"POST", ""}, {"PUT", "put body"}, {"PATCH", "patch body"}, {"DELETE", ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.method);
        auto exchange = request(testCase.method, "/echo", testCase.body);
        exchange.headers = {{"X-Test", "value 1"}, {"Content-Type", "text/plain"}};
        const auto response = client.send(exchange);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, testCase.method + "|value 1|" + testCase.body);
        // The server sent this as "X-Echo-Method"; the lower-case lookup shows that case does not
        // matter in header names.
        EXPECT_EQ(response->header("x-echo-method"), testCase.method);
        // This is the type the route gives its reply, not the request's own Content-Type coming
        // back.
        EXPECT_EQ(response->header("Content-Type"), "text/plain");
        EXPECT_FALSE(response->header("X-Absent"));
    }
}

TEST_F(HttpClientTest, AnErrorStatusIsAReplyNotAFailure)
{
    for (const int status : {400, 401, 404, 500, 503}) {
        const auto response = client.send(request("GET", "/status/" + std::to_string(status)));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, status);
        EXPECT_FALSE(response->isSuccess());
        EXPECT_EQ(response->body, "body of " + std::to_string(status));
    }
}

// Whether the server announces the length or not, the limit holds and nothing partial comes back.
TEST_F(HttpClientTest, RepliesOverTheLimitAreRefused)
{
    for (const std::string path : {"/big", "/big-chunked"}) {
        SCOPED_TRACE(path);
        auto exchange = request("GET", path);
        // 102400 bytes allowed against a body of 1048576.
        exchange.maxResponseBytes = 100 * 1024;
        const auto refused = client.send(exchange);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().failure, HttpFailure::tooLarge);

        // The limit is inclusive: a body of exactly that many bytes is accepted whole.
        exchange.maxResponseBytes = LoopbackServer::bigSize;
        const auto accepted = client.send(exchange);
        ASSERT_TRUE(accepted) << accepted.error().message;
        EXPECT_EQ(accepted->body.size(), LoopbackServer::bigSize);
    }
}

// An error reply keeps only the bytes asked for, however long it is and whether its length is
// announced or not, and still comes back as a reply; a 2xx body is not cut by that bound.
TEST_F(HttpClientTest, AnErrorReplyKeepsOnlyTheAskedStartOfItsBody)
{
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    // The two long error bodies are cut to 8000 bytes, the 11 bytes of "body of 404" fit and come
    // back whole, and the 200 reply keeps its full 1 MiB although the same bound is set.
    const std::vector<Case> cases{
        {"/big?status=502", 502, std::string(8000, 'x')},
        {"/big-chunked?status=502", 502, std::string(8000, 'y')},
        {"/status/404", 404, "body of 404"},
        {"/big", 200, std::string(LoopbackServer::bigSize, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto exchange = request("GET", c.path);
        exchange.errorBodyBytes = 8000;
        const auto response = client.send(exchange);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, c.body);
    }
}

TEST_F(HttpClientTest, RedirectsAreRefused)
{
    const auto response = client.send(request("GET", "/redirect"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().failure, HttpFailure::redirect);
}

TEST_F(HttpClientTest, RedirectsComeBackAsRepliesWhenAsked)
{
    // The same route as in the test above; only the flag turns the failure into a reply, whose
    // target the caller can read from the location header.
    auto asked = request("GET", "/redirect");
    asked.returnRedirects = true;
    const auto response = client.send(asked);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->header("location").value_or(""), "/echo");
}

// The name in the address is never resolved: the connection goes to the given address, fresh.
TEST_F(HttpClientTest, AConnectAddressReplacesTheNameLookup)
{
    auto pinned = request("GET", "/echo");
    // Replaces the 9 characters of the address and leaves the port as it is. Names under .invalid
    // are reserved and never resolve, so only the given address can make this work.
    pinned.url.replace(pinned.url.find("127.0.0.1"), 9, "pinned.invalid");
    pinned.connectAddress = "127.0.0.1";
    const auto response = client.send(pinned);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, "GET||");
    pinned.connectAddress.reset();
    // Without the address the name has to be looked up, which fails. It also shows that the
    // connection made for the pinned request is not reused here.
    EXPECT_FALSE(client.send(pinned));
}

TEST_F(HttpClientTest, UnusableRequestsFailBeforeSending)
{
    struct Case {
        std::string url;
        std::vector<HttpHeader> headers;
    };
    // The first three have a scheme other than HTTP or none at all. The last two go to an address
    // that works, so only the line breaks can be the cause: one in a value would start a second
    // header line, and one in a name would break the line apart.
    const std::vector<Case> cases = {
        {"file:///etc/passwd", {}},
        {"ftp://127.0.0.1/x", {}},
        {"not a url", {}},
        {server.url("/echo"), {{"X-Test", "a\r\nX-Injected: 1"}}},
        {server.url("/echo"), {{"X-Te\nst", "a"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        HttpRequest exchange;
        exchange.url = testCase.url;
        exchange.headers = testCase.headers;
        const auto response = client.send(exchange);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().failure, HttpFailure::invalidRequest);
    }
}

TEST_F(HttpClientTest, ASilentServerTimesOut)
{
    auto exchange = request("GET", "/hold");
    exchange.timeout = 150ms;
    const auto response = client.send(exchange);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().failure, HttpFailure::timedOut);
    // The request did go out, so a caller cannot take the time-out to mean that the server did
    // nothing. Compare the closed port further down, where this is false.
    EXPECT_TRUE(response.error().requestSent);
}

// The limit counts from the last byte that moved, before the headers and inside the body alike, and
// ends the request long before the whole exchange's time-out would.
TEST_F(HttpClientTest, NoByteMovingForTheStallLimitTimesOutPromptly)
{
    struct Case {
        std::string path;
        bool withSink;
    };
    // /hold goes silent before the head, /hold-mid-body after 11 bytes, once with the body
    // gathered and once with a sink. Nothing is released between the cases, so the handlers stay
    // parked until the fixture is torn down.
    const std::vector<Case> cases = {{"/hold", false}, {"/hold-mid-body", false}, {"/hold-mid-body", true}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.path + (testCase.withSink ? " streamed" : " whole"));
        auto exchange = request("GET", testCase.path);
        // Far above the 5 seconds allowed below, so only the stall limit can end the request in
        // time.
        exchange.timeout = 60s;
        exchange.stallTimeout = 1s;
        std::string streamed;
        const HttpBodySink sink = [&](std::string_view chunk) {
            streamed += chunk;
            return true;
        };
        const auto start = std::chrono::steady_clock::now();
        const auto response = testCase.withSink ? client.send(exchange, sink) : client.send(exchange);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().failure, HttpFailure::timedOut);
        EXPECT_TRUE(response.error().requestSent);
        // libcurl's own low-speed check gave up only after about seven seconds.
        EXPECT_LT(elapsed, 5s);
        if (testCase.withSink) {
            // What arrived before the silence has already reached the sink, even though the
            // exchange as a whole fails.
            EXPECT_EQ(streamed, "first piece");
        }
    }
}

TEST_F(HttpClientTest, ASlowButSteadyReplyIsNotAStall)
{
    auto exchange = request("GET", "/trickle");
    // The reply takes about 1.5 seconds, longer than this limit, but no gap is much over 100 ms. A
    // limit counted from the start of the request would fail here.
    exchange.stallTimeout = 1s;
    const auto response = client.send(exchange);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, std::string(15, 't'));
}

// The server never answers until the test ends, so only the cancel can end the request.
TEST_F(HttpClientTest, CancellingEndsARequestTheServerNeverAnswers)
{
    DesktopCore::CancellationToken token;
    std::thread canceller([&] {
        // Waits until the server has the request, so the cancel hits one that is under way and not
        // one still to be sent.
        server.waitForHeld(1);
        token.cancel();
    });
    auto exchange = request("GET", "/hold");
    exchange.timeout = 60s;
    const auto response = client.send(exchange, token);
    // Joined before the assertions: a failed one leaves the test at once, and destroying a thread
    // that is still joinable ends the program.
    canceller.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().failure, HttpFailure::cancelled);

    // A cancelled token stays cancelled: even a route that would answer at once fails with it.
    const auto again = client.send(request("GET", "/echo"), token);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().failure, HttpFailure::cancelled);
}

TEST_F(HttpClientTest, AClosedPortIsRefused)
{
    // A port that was free a moment ago: bound, then closed without listening.
    const int socketFD = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one. getsockname then fills in the chosen
    // port, in network byte order, hence the ntohs below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socketFD, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socketFD);

    HttpRequest exchange;
    exchange.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    const auto response = client.send(exchange);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().failure, HttpFailure::refused);
    // No connection came about, so nothing can have been sent.
    EXPECT_FALSE(response.error().requestSent);
}

TEST_F(HttpClientTest, ASinkReceivesTheBodyAsItArrivesAndCanStop)
{
    // Cut inside a word and between "\r" and "\n", to show that the client passes bytes on without
    // regard for lines. Only the joined text is compared, since the sink may get it in other
    // portions.
    server.streamPieces = {"data: one\n", "\ndata: t", "wo\r\n\r", "\ndata: three\n\n"};
    std::string received;
    const auto whole = client.send(request("GET", "/stream"), [&](std::string_view chunk) {
        received.append(chunk);
        return true;
    });
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(whole->status, 200);
    // The sink has taken the body, so the reply does not carry it a second time.
    EXPECT_EQ(whole->body, "");
    EXPECT_EQ(received, "data: one\n\ndata: two\r\n\r\ndata: three\n\n");

    // A sink that returns false ends the exchange as a failure of its own kind, not as a shortened
    // reply.
    const auto stopped = client.send(request("GET", "/stream"), [](std::string_view) { return false; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().failure, HttpFailure::stopped);
}

// A reader that gathers the body's pieces passes them on before the client waits: when it is told,
// what had arrived is already in its hands. (The server holds the rest back until then; a client
// that never told it would end at the request's time limit.)
TEST_F(HttpClientTest, BeforeWaitingTheClientSaysSoWithTheArrivedBodyHandedOver)
{
    std::string received;
    std::string heldWhenTold;
    auto exchange = request("GET", "/hold-mid-body");
    exchange.beforeWait = [&] {
        // The client may say this several times. It is ignored until a piece has arrived, because
        // the client also waits for the head, and again once the first useful call has been noted.
        if (received.empty() || !heldWhenTold.empty()) return;
        heldWhenTold = received;
        server.release();
    };
    const auto reply = client.send(exchange, [&](std::string_view chunk) {
        received.append(chunk);
        return true;
    });
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(heldWhenTold, "first piece");
    // The same text as at the moment of the wait: after the release the server ends the body
    // without adding to it.
    EXPECT_EQ(received, "first piece");
}

// The head is told as soon as it has come, before any body: the server here sends its body only
// once the client said it saw the head (else the request would end at its time limit); an answer
// without a body is told its head too.
TEST_F(HttpClientTest, TheHeadIsToldWhenItComesNotWithTheFirstBodyByte)
{
    std::vector<int> heads;
    std::string received;
    auto exchange = request("GET", "/head-then-hold");
    exchange.onHead = [&](int status, const std::vector<HttpHeader>&) {
        heads.push_back(status);
        // The order is head, release, "body", sink. If the head were told only along with the
        // first byte, nobody would release the server and that byte would never come.
        if (received.empty()) server.release();
    };
    const auto reply = client.send(exchange, [&](std::string_view chunk) {
        received.append(chunk);
        return true;
    });
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(received, "body");
    // One entry: the head is told once per exchange, not once per piece.
    EXPECT_EQ(heads, std::vector<int>{200});

    heads.clear();
    // A 204 has no body in HTTP, so no first byte can prompt the telling.
    auto empty = request("GET", "/status/204");
    empty.onHead = [&](int status, const std::vector<HttpHeader>&) { heads.push_back(status); };
    ASSERT_TRUE(client.send(empty, [](std::string_view) { return true; }));
    EXPECT_EQ(heads, std::vector<int>{204});
}

// An error reply to a streamed request carries the error body the caller has to read.
TEST_F(HttpClientTest, ASinkIsNotGivenTheBodyOfAnErrorReply)
{
    bool sinkCalled = false;
    const auto response = client.send(request("GET", "/status/403"), [&](std::string_view) {
        sinkCalled = true;
        return true;
    });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    // The text is in the reply itself, where a successful streamed request leaves the body empty.
    EXPECT_EQ(response->body, "body of 403");
    EXPECT_FALSE(sinkCalled);
}

TEST_F(HttpClientTest, UploadsAFileAndReportsProgressBothWays)
{
    // The process number keeps test processes that run side by side from sharing a file.
    const auto file = std::filesystem::temp_directory_path() / ("http-client-upload-" + std::to_string(::getpid()));
    const std::string contents = "head" + std::string(300 * 1024, 'z');
    // The stream is a temporary, closed at the end of this statement, so all 307204 bytes are in
    // the file before the upload opens it.
    std::ofstream(file, std::ios::binary) << contents;

    auto exchange = request("POST", "/upload");
    exchange.bodyFile = file;
    std::vector<std::pair<std::int64_t, std::int64_t>> sent;
    exchange.uploadProgress = [&](std::int64_t done, std::int64_t total) { sent.emplace_back(done, total); };
    const auto response = client.send(exchange);
    // Removed before the assertions, so a failed one leaves no file behind.
    std::filesystem::remove(file);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, std::to_string(contents.size()) + ":head");
    ASSERT_FALSE(sent.empty());
    // The last report must show the upload complete: 307204 of 307204.
    EXPECT_EQ(sent.back(), std::pair(std::int64_t(contents.size()), std::int64_t(contents.size())));

    auto download = request("GET", "/big");
    std::int64_t lastReceived = 0;
    download.downloadProgress = [&](std::int64_t done, std::int64_t) {
        // Reports may repeat a number but must not go backwards.
        EXPECT_GE(done, lastReceived);
        lastReceived = done;
    };
    ASSERT_TRUE(client.send(download));
    EXPECT_EQ(lastReceived, std::int64_t(LoopbackServer::bigSize));

    exchange.bodyFile = file; // removed now
    // A body file that is not there counts as an unusable request, the same kind of failure as a
    // bad address.
    const auto missing = client.send(exchange);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().failure, HttpFailure::invalidRequest);
}

// Sequential requests reuse a kept-alive connection (the same client port on the server's side)
// until it is closed, and parallel ones do not get in each other's way.
TEST_F(HttpClientTest, ReusesConnectionsAndServesThreadsInParallel)
{
    std::set<std::string> ports;
    // value() throws if a request failed, so a failure cannot slip by as one port fewer. Five
    // requests over one connection leave a single port in the set.
    for (int i = 0; i < 5; ++i) ports.insert(client.send(request("GET", "/peer")).value().body);
    EXPECT_EQ(ports.size(), 1u);
    // Forces the next request onto a new connection, which shows up as a second port.
    client.closeIdleConnections();
    ports.insert(client.send(request("GET", "/peer")).value().body);
    EXPECT_EQ(ports.size(), 2u);

    std::atomic<int> successes = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string body = std::to_string(t) + "-" + std::to_string(i);
                const auto response = client.send(request("POST", "/echo", body));
                // Each body names its thread and round, such as "3-7", so a reply that went to the
                // wrong thread is not counted. Six threads with 20 requests each make 120.
                if (response && response->body == "POST||" + body) ++successes;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(successes, 120);
}

// Every way of cutting the stream into chunks must give the same lines.
TEST(LineReaderTest, SplitsLinesWhateverTheChunkBoundaries)
{
    // `rest` is the text after the last line end. It is empty when the stream ends with a line
    // end, which differs from an empty last line.
    struct Case {
        std::string stream;
        std::vector<std::string> lines;
        std::optional<std::string> rest;
    };
    const std::vector<Case> cases = {
        {"a\nb\n", {"a", "b"}, {}},
        {"a\r\nb\r\n", {"a", "b"}, {}},
        {"a\rb\r", {"a", "b"}, {}},
        {"a\r\n\r\nb", {"a", ""}, "b"},
        {"\n\r\n\r", {"", "", ""}, {}},
        {"one\r\rtwo\n\nthree", {"one", "", "two", ""}, "three"},
        // Lone "\r" ends before a "\n" further on, several times in one chunk.
        {"a\rb\nc\rd\re\r\nf", {"a", "b", "c", "d", "e"}, "f"},
        {"", {}, {}},
    };
    for (const auto& testCase : cases) {
        // Both ends are included, so one of the two chunks is sometimes empty. With "a\r\nb\r\n" a
        // cut at 2 puts "\r" in the first chunk and "\n" in the second, which must still count as
        // one line end.
        for (size_t cut = 0; cut <= testCase.stream.size(); ++cut) {
            SCOPED_TRACE(testCase.stream + " cut at " + std::to_string(cut));
            LineReader reader;
            std::vector<std::string> lines;
            auto collect = [&](std::string_view line) {
                lines.emplace_back(line);
                return true;
            };
            EXPECT_EQ(reader.feed(std::string_view(testCase.stream).substr(0, cut), collect), LineReader::Status::more);
            EXPECT_EQ(reader.feed(std::string_view(testCase.stream).substr(cut), collect), LineReader::Status::more);
            EXPECT_EQ(lines, testCase.lines);
            EXPECT_EQ(reader.finish(), testCase.rest);
        }
    }
}

TEST(LineReaderTest, StopsOnRequestAndAtTheLengthLimit)
{
    LineReader stopping;
    int calls = 0;
    // The callback accepts "a" and refuses "b", so "c" is not delivered although it was in the
    // same chunk.
    EXPECT_EQ(stopping.feed("a\nb\nc\n", [&](std::string_view) { return ++calls < 2; }), LineReader::Status::stopped);
    EXPECT_EQ(calls, 2);
    // Stopping is final: this callback would accept more, but it is not called again.
    EXPECT_EQ(stopping.feed("d\n", [&](std::string_view) { return ++calls < 10; }), LineReader::Status::stopped);
    EXPECT_EQ(calls, 2);

    LineReader limited(8);
    auto any = [](std::string_view) { return true; };
    // A line of exactly 8 characters is allowed, and "1234" stays behind as the start of the next.
    EXPECT_EQ(limited.feed("12345678\n1234", any), LineReader::Status::more);
    // The 4 characters kept from before and these 5 make 9, over the limit without any line end in
    // sight. The length counts across chunks, so an endless line cannot pile up.
    EXPECT_EQ(limited.feed("56789", any), LineReader::Status::lineTooLong);
}

TEST(EventStreamParserTest, ReadsEventsFedWholeOrByteByByte)
{
    struct Case {
        std::string stream;
        std::vector<std::string> data;
        std::vector<std::string> types;
    };
    // Several data lines are joined with "\n", and one space after the colon is dropped. An event
    // without data, or without its closing blank line, is not reported. A whole byte order mark at
    // the start is skipped, while half a mark becomes part of the field name, so that line is no
    // longer data.
    const std::vector<Case> cases = {
        {"data: a\n\n", {"a"}, {"message"}},
        {"data: a\ndata: b\n\ndata: c\n\n", {"a\nb", "c"}, {"message", "message"}},
        {": keep-alive\ndata:x\r\n\r\n", {"x"}, {"message"}},
        {"event: result\ndata: {\"result\":1}\n\n", {"{\"result\":1}"}, {"result"}},
        {"data: unterminated\n", {}, {}},
        {"event: empty\n\n", {}, {}},
        {"data\n\n", {""}, {"message"}},
        {"data:  two spaces\n\n", {" two spaces"}, {"message"}},
        {"\xEF\xBB\xBF" "data: after mark\n\n", {"after mark"}, {"message"}},
        {"\xEF\xBB" "data: half a mark\n\n", {}, {}},
        {"retry: 10\nunknown: 1\ndata: y\n\n", {"y"}, {"message"}},
    };
    for (const auto& testCase : cases) {
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(testCase.stream + (byteByByte ? " (byte by byte)" : ""));
            EventStreamParser parser;
            std::vector<std::string> data;
            std::vector<std::string> types;
            auto collect = [&](const ServerSentEvent& event) {
                data.push_back(event.data);
                types.push_back(event.type);
                return true;
            };
            if (byteByByte) {
                // One byte at a time also splits the byte order mark and the "\r\n" pairs, so the
                // parser has to remember where it was between calls.
                for (const char c : testCase.stream) parser.feed(std::string_view(&c, 1), collect);
            } else {
                parser.feed(testCase.stream, collect);
            }
            EXPECT_EQ(data, testCase.data);
            EXPECT_EQ(types, testCase.types);
        }
    }
}

TEST(EventStreamParserTest, KeepsTheLastEventIDAndEnforcesTheSizeLimit)
{
    EventStreamParser parser;
    std::vector<std::string> ids;
    // The second event has no id line and keeps "7"; the "id" line without a value sets it back to
    // empty for the third.
    parser.feed("id: 7\ndata: a\n\ndata: b\n\nid\ndata: c\n\n", [&](const ServerSentEvent& event) {
        ids.push_back(event.lastEventID);
        return true;
    });
    EXPECT_EQ(ids, (std::vector<std::string>{"7", "7", ""}));

    EventStreamParser limited(16);
    auto any = [](const ServerSentEvent&) { return true; };
    // Each line has 16 characters, 10 of them data, so the two together exceed 16 whichever is
    // counted. The refusal comes before any blank line has ended the event.
    EXPECT_EQ(limited.feed("data: 0123456789\ndata: 0123456789\n", any), EventStreamParser::Status::tooLarge);
    // The refusal lasts: the blank line that would have ended the event does not bring the parser
    // back.
    EXPECT_EQ(limited.feed("\n", any), EventStreamParser::Status::tooLarge);
}

} // namespace

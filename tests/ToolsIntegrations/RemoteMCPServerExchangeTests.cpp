/*
 * Runs the MCP client against small HTTP servers on loopback that misbehave on purpose: they
 * forget sessions, stall, refuse, trickle endless bodies or drop the stream. The first tests go
 * through RemoteMCPConnection and the streamable transport; the later ones cover the older
 * transport, where a GET stream announces the address to post to and carries the answers, and most
 * of these drive LegacySSE directly. Handlers run on the server's threads, so what they share with
 * the test is kept under a mutex or in an atomic. Servers and shared state are declared before the
 * serving thread and the client, and so outlive both.
 */
#include "ToolsIntegrations/LegacySSE.h"
#include "ToolsIntegrations/RemoteMCPConnection.h"

#include "support/ServingThread.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace ToolsIntegrations;

namespace {

// A scripted streamable-HTTP server: it records what each POST carried and answers by method.
struct ScriptedServer {
    httplib::Server http;
    // Guards the records and the release flag, which handlers on several server threads and the
    // test itself use.
    std::mutex lock;
    std::condition_variable released;
    // Stays set once set, so a call that would stall after the release is answered at once.
    bool release = false;
    int initializeCount = 0;
    int listCount = 0;
    // This list and the two after it grow together, one entry per POST, so the same index in all
    // three means the same request. A header that was not sent is recorded as an empty string.
    std::vector<std::string> bodies;
    std::vector<std::string> sessionHeaders;
    std::vector<std::string> versionHeaders;
    std::vector<std::string> deletedSessions;

    ScriptedServer()
    {
        // The handlers keep a pointer to this object, so it must not be moved and must outlive the
        // serving.
        http.Post("/mcp", [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
        http.Delete("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard guard(lock);
            deletedSessions.push_back(request.get_header_value("Mcp-Session-Id"));
            response.status = 200;
        });
    }

    ~ScriptedServer() { releaseStalled(); }

    void releaseStalled()
    {
        // The flag changes under the lock the waiters check it with; otherwise a waiter could test
        // it, miss the notification and sleep on.
        std::lock_guard guard(lock);
        release = true;
        released.notify_all();
    }

    // The lock is held from the first record to the end of the short replies. Branches that take
    // time give it up, since otherwise other posts would wait for it.
    void answer(const httplib::Request& request, httplib::Response& response)
    {
        const auto message = OrderedJSON::parse(request.body).value_or(OrderedJSON());
        const std::string method = message["method"] && message["method"]->stringValue() ? *message["method"]->stringValue() : "";
        // Kept in serialized form so that it can be put back into a reply as it came: a number
        // stays a number and a string keeps its quotes.
        const std::string id = message["id"] ? message["id"]->serialized() : "";
        const auto reply = [&](const std::string& result) {
            response.set_content(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}", "application/json");
        };
        std::unique_lock guard(lock);
        bodies.push_back(request.body);
        sessionHeaders.push_back(request.get_header_value("Mcp-Session-Id"));
        versionHeaders.push_back(request.get_header_value("MCP-Protocol-Version"));
        if (method == "initialize") {
            // The counter goes up first, so the first handshake gets "s1" and the next "s2".
            response.set_header("Mcp-Session-Id", "s" + std::to_string(++initializeCount));
            // Deliberately a different version from the one the client asks for, so the test can
            // see that later requests carry the version the server chose.
            reply(R"({"protocolVersion":"2025-03-26","capabilities":{}})");
        } else if (method == "notifications/initialized") {
            response.status = 202;
        } else if (method == "tools/list") {
            // The first session is forgotten at once.
            if (request.get_header_value("Mcp-Session-Id") == "s1") {
                response.status = 404;
                response.set_content("unknown session", "text/plain");
                return;
            }
            ++listCount;
            // Server requests come first on the stream (one with the same id); the answer last.
            response.set_content("event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + id
                                     + ",\"method\":\"ping\"}\n\ndata: {\"jsonrpc\":\"2.0\",\"id\":\"r1\",\"method\":\"roots/list\"}\n\n"
                                     + ": comment\ndata: {\"jsonrpc\":\"2.0\",\"id\":\"" + id
                                     + "\",\"result\":{\"tools\":[{\"name\":\"t\"},{\"name\":3}]}}\n\n",
                                 "Text/Event-Stream; charset=utf-8");
        } else if (method == "tools/call") {
            // A tools/call has to carry params with a string name; there is no fallback here.
            const std::string name = *(*message["params"])["name"]->stringValue();
            if (name == "stall") {
                // Waiting gives the lock up, so other requests are still recorded while this one
                // hangs.
                released.wait(guard, [&] { return release; });
                reply("{}");
            } else if (name == "late" || name == "silent-after-head") {
                // The head comes after 60 % of a two-second limit; then either the answer after as
                // long again, or nothing until the test lets go.
                const bool late = name == "late";
                // Neither the sleep nor the stream needs the records, and the provider takes the
                // lock again itself when it has to wait.
                guard.unlock();
                if (late) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                // The provider runs after this method has returned, when the head is sent, so it
                // holds its own copies of late and id and not references to locals.
                response.set_chunked_content_provider("text/event-stream", [this, late, id](std::size_t, httplib::DataSink& sink) {
                    if (late) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                    } else {
                        std::unique_lock wait(lock);
                        released.wait(wait, [&] { return release; });
                    }
                    const std::string event = "data: {\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":{\"late\":true}}\n\n";
                    sink.write(event.data(), event.size());
                    // One event is the whole stream: done() ends the body after it.
                    sink.done();
                    return true;
                });
            } else if (name == "array") {
                // The answer is the second element of a batch, behind a notification, so the
                // client has to search the array for its id.
                response.set_content(R"([{"jsonrpc":"2.0","method":"notifications/progress"},{"jsonrpc":"2.0","id":)" + id
                                         + R"(,"result":{"content":[]}}])",
                                     "application/json");
            } else if (name == "accepted") {
                response.status = 202;
            } else if (name == "closed-stream") {
                // The stream ends properly but holds only a message of the server's own, so the
                // client is left without an answer.
                response.set_content("data: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n", "text/event-stream");
            } else if (name == "refused") {
                response.status = 500;
                // Longer than both cuts the test checks: 2000 characters are kept with the error
                // and 500 are quoted in its text.
                response.set_content(std::string(3000, 'e'), "text/plain");
            } else if (name == "refused-endless") {
                // A refusal whose body never ends: only its start may be read.
                guard.unlock();
                response.status = 500;
                // At 100 bytes every 5 ms the 2000 bytes the client keeps are there after 20
                // writes, about a tenth of a second, well within the two-second limit. The
                // provider ends when a write fails because the client has gone.
                response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    return sink.write(std::string(100, 'e').data(), 100);
                });
            } else {
                reply(R"({"content":[{"type":"text","text":"ok"}]})");
            }
        }
    }
};

TEST(RemoteMCPServerExchangeTest, SessionsVersionsRetriesAndAnswerForms)
{
    ScriptedServer server;
    TestSupport::ServingThread serving(server.http);
    ASSERT_TRUE(serving.listening());
    RemoteMCPConnection connection("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {{"Authorization", "Bearer t"}});

    ASSERT_TRUE(connection.connect(10).has_value());
    EXPECT_EQ(connection.sessionID(), "s1");

    // tools/list meets a forgotten session: a new handshake without the old session, then one retry.
    const auto tools = connection.listTools(10);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    // The scripted list has two entries, but the one whose name is the number 3 is not a usable
    // tool and is dropped.
    ASSERT_EQ(tools->size(), 1u);
    EXPECT_EQ(connection.sessionID(), "s2");

    // The keys are given as b, a and are posted as a, b, which the check of the seventh body below
    // relies on.
    const auto arguments = DesktopCore::JSONValue::object({{"b", 1}, {"a", 2}});
    EXPECT_TRUE(connection.callTool("plain", arguments, 10).has_value());
    // The answer inside the batch is found although another message comes before it.
    EXPECT_EQ(connection.callTool("array", nullptr, 10)->serialized(), R"({"content":[]})");
    // An empty body to a request is the parser's failure, kept as its own kind.
    const auto accepted = connection.callTool("accepted", nullptr, 10);
    EXPECT_EQ(accepted.error().message, "Invalid JSON at offset 0.");
    EXPECT_EQ(accepted.error().parseError, OrderedJSON::ParseError{0});
    EXPECT_FALSE(accepted.error().httpError.has_value());
    EXPECT_EQ(connection.callTool("closed-stream", nullptr, 10).error().message,
              "The MCP server closed the stream without an answer");
    const auto refused = connection.callTool("refused", nullptr, 10);
    // The error keeps 2000 of the 3000 characters sent, while its text quotes only 500.
    EXPECT_EQ(refused.error().httpError, (HTTPStatusError{500, std::string(2000, 'e')}));
    EXPECT_EQ(refused.error().message, "The MCP server answered HTTP 500: " + std::string(500, 'e'));
    const auto endless = connection.callTool("refused-endless", nullptr, 2);
    EXPECT_EQ(endless.error().httpError, (HTTPStatusError{500, std::string(2000, 'e')})) << endless.error().message;
    // A server that never answers is reported once the limit passes; it does not hang the call.
    EXPECT_EQ(connection.callTool("stall", nullptr, 0.3).error().message, "Request timed out");
    // The head and the reading each have the limit of their own: a head at 60 % of it and the
    // answer as long after the head both come in time, though together they take longer.
    const auto late = connection.callTool("late", nullptr, 2);
    // Head and answer take 1.2 s each, 2.4 s together. One limit of 2 s over both would make this
    // call time out.
    EXPECT_EQ(late ? late->serialized() : late.error().message, R"({"late":true})");
    // A head at once and then nothing fails when the reading step's limit passes.
    EXPECT_EQ(connection.callTool("silent-after-head", nullptr, 0.3).error().message, "Request timed out");
    // The stalled handler and the silent stream still wait on the server's threads. They are let
    // go here because serving is destroyed before server, so the release in the server's
    // destructor would come only after the serving thread is taken down.
    server.releaseStalled();

    connection.close();
    std::lock_guard guard(server.lock);
    // Keeps the indexes below in range. The order is: 0 handshake, 1 its notification, 2 the
    // refused list, 3 the second handshake, 4 its notification, 5 the list again, 6 the call of
    // "plain".
    ASSERT_GE(server.bodies.size(), 10u);
    EXPECT_EQ(server.bodies[0], R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                                R"("capabilities":{},"clientInfo":{"name":"velmora-desktop","version":"1.0.0"}}})");
    EXPECT_EQ(server.bodies[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(server.sessionHeaders[0], "");
    EXPECT_EQ(server.sessionHeaders[1], "s1");
    // The notification already names the version from the handshake's answer, not the one that was
    // asked for.
    EXPECT_EQ(server.versionHeaders[1], "2025-03-26");
    // The list (id 2) was refused; the new handshake (id 3) went without a session; the retry is id 4.
    EXPECT_NE(server.bodies[2].find(R"("id":2,"method":"tools/list","params":{})"), std::string::npos);
    EXPECT_NE(server.bodies[3].find(R"("id":3,"method":"initialize")"), std::string::npos);
    EXPECT_EQ(server.sessionHeaders[3], "");
    EXPECT_NE(server.bodies[5].find(R"("id":4,"method":"tools/list")"), std::string::npos);
    EXPECT_EQ(server.sessionHeaders[5], "s2");
    // The server's own requests on the list's stream (one with the list's id) were skipped, not
    // taken for the answer and not answered: the next post is the client's call.
    EXPECT_NE(server.bodies[6].find(R"("params":{"name":"plain","arguments":{"a":2,"b":1}})"), std::string::npos);
    // An answer from the client to a server request would contain a result, so no body may have
    // one.
    for (const auto& body : server.bodies) EXPECT_EQ(body.find(R"("result")"), std::string::npos) << body;
    // Closing ends the current session only; the forgotten "s1" is not deleted as well.
    EXPECT_EQ(server.deletedSessions, std::vector<std::string>{"s2"});
}

// A 401 means that the address exists but refuses the caller. Trying the older transport would
// hide that reason behind a second failure, so the first answer's status and text must come
// through.
TEST(RemoteMCPServerExchangeTest, RefusedHandshakesOtherThanMissingRoutesDoNotFallBack)
{
    httplib::Server http;
    http.Post("/mcp", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_content("log in first", "text/plain");
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    RemoteMCPConnection connection("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {});
    const auto connected = connection.connect(10);
    ASSERT_FALSE(connected.has_value());
    EXPECT_EQ(connected.error().message, "The MCP server answered HTTP 401: log in first");
    EXPECT_FALSE(connection.usesLegacyTransport());
}

TEST(RemoteMCPServerExchangeTest, AnAcceptedNotificationsBodyIsNotRead)
{
    // The notification is accepted with a body that never ends: the handshake is done all the same.
    httplib::Server http;
    http.Post("/mcp", [](const httplib::Request& request, httplib::Response& response) {
        const auto message = OrderedJSON::parse(request.body).value_or(OrderedJSON());
        // Only the notification comes without an id, so this tells it from the handshake request.
        if (!message["id"]) {
            response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                // The body goes on until a write fails, so a client that read it to the end would
                // run into its limit of 10 s.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return sink.write("more ", 5);
            });
            return;
        }
        // The result names no protocol version, and the handshake has to succeed with that too.
        response.set_content(R"({"jsonrpc":"2.0","id":)" + (*message["id"]).serialized() + R"(,"result":{}})", "application/json");
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    RemoteMCPConnection connection("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {});
    const auto connected = connection.connect(10);
    // The text after the check is evaluated only on failure, so error() is not touched when the
    // connection stands.
    EXPECT_TRUE(connected.has_value()) << connected.error().message;
}


// The older transport: POST on the address is refused, a GET stream announces where to post and
// carries every answer. Before answering tools/list the server asks two things of its own.
struct LegacyServer {
    httplib::Server http;
    std::mutex lock;
    std::condition_variable changed;
    // Messages waiting for the stream: posts add at the back and the GET provider sends from the
    // front, so answers leave in the order they were queued.
    std::deque<std::string> outgoing;
    std::vector<std::string> posted;
    bool stopping = false;

    LegacyServer()
    {
        // The 405 is what sends the client from the streamable transport to the older one, with a
        // GET on the same address.
        http.Post("/mcp", [](const httplib::Request&, httplib::Response& response) { response.status = 405; });
        http.Get("/mcp", [this](const httplib::Request&, httplib::Response& response) {
            // Called again and again for as long as the stream is open. The offset is the number
            // of bytes sent so far, so it is 0 only for the first call, which announces the
            // address before anything else.
            response.set_chunked_content_provider("text/event-stream", [this](size_t offset, httplib::DataSink& sink) {
                if (offset == 0) {
                    const std::string endpoint = "event: endpoint\ndata: /rpc\n\n";
                    return sink.write(endpoint.data(), endpoint.size());
                }
                std::unique_lock guard(lock);
                // Waiting frees the lock, so a post can queue its answer meanwhile. The wait is
                // bounded so that the provider returns regularly even when nothing is queued.
                changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return stopping || !outgoing.empty(); });
                // Checked before the queue: once the server stops, messages not yet sent are
                // dropped.
                if (stopping) {
                    sink.done();
                    return true;
                }
                if (outgoing.empty()) return sink.write(": idle\n\n", 9);
                // One message per call; the rest of the queue follows in the next calls, where the
                // wait ends at once because the queue is not empty.
                const std::string event = "data: " + outgoing.front() + "\n\n";
                outgoing.pop_front();
                return sink.write(event.data(), event.size());
            });
        });
        http.Post("/rpc", [this](const httplib::Request& request, httplib::Response& response) {
            const auto message = OrderedJSON::parse(request.body).value_or(OrderedJSON());
            const std::string method = message["method"] && message["method"]->stringValue() ? *message["method"]->stringValue() : "";
            const std::string id = message["id"] ? message["id"]->serialized() : "";
            std::lock_guard guard(lock);
            posted.push_back(request.body);
            // The answer is only queued for the stream; the post itself gets nothing but its 202.
            if (method == "initialize")
                outgoing.push_back(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"protocolVersion":"2024-11-05"}})");
            // Two requests of the server's own go out ahead of the answer, with the ids 41 and
            // "s", so a client that took the next message for its answer would fail.
            if (method == "tools/list") {
                outgoing.push_back(R"({"jsonrpc":"2.0","id":41,"method":"ping"})");
                outgoing.push_back(R"({"jsonrpc":"2.0","id":"s","method":"sampling/createMessage","params":{}})");
                outgoing.push_back(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"tools":[{"name":"t"}]}})");
            }
            changed.notify_all();
            response.status = 202;
        });
    }

    // Ends the stream at the provider's next check. The notification wakes a waiting provider
    // instead of leaving it to its time-out.
    void stop()
    {
        std::lock_guard guard(lock);
        stopping = true;
        changed.notify_all();
    }
};

TEST(RemoteMCPServerExchangeTest, TheOlderTransportSkipsTheServersOwnRequests)
{
    LegacyServer server;
    TestSupport::ServingThread serving(server.http);
    ASSERT_TRUE(serving.listening());
    RemoteMCPConnection connection("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {});
    ASSERT_TRUE(connection.connect(10).has_value());
    EXPECT_TRUE(connection.usesLegacyTransport());
    const auto tools = connection.listTools(10);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    EXPECT_EQ(tools->size(), 1u);

    // Only the client's own messages were posted: the server's requests got no answer.
    server.stop();
    connection.close();
    std::lock_guard guard(server.lock);
    // Handshake, notification and list. A reply to either server request would make it four or
    // more.
    ASSERT_EQ(server.posted.size(), 3u);
    EXPECT_NE(server.posted[0].find(R"("method":"initialize")"), std::string::npos);
    EXPECT_EQ(server.posted[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_NE(server.posted[2].find(R"("method":"tools/list")"), std::string::npos);
}

TEST(RemoteMCPServerExchangeTest, TheOlderStreamsHeadAndItsAddressEachHaveTheLimit)
{
    // The head comes after 1.2 s and the address as long after it: each keeps within a two-second
    // limit, though together they pass it. A stream that opens but never names its address fails
    // once the limit has passed.
    const std::tuple<bool, double, std::string> cases[] = {
        {true, 2, ""}, {true, 5, ""}, {false, 0.3, "Request timed out"}};
    // An empty expected text stands for success. Each row gets a server of its own, since a stream
    // left over from one row must not be seen by the next.
    for (const auto& [announces, limit, expected] : cases) {
        httplib::Server http;
        std::atomic<bool> stopping = false;
        // The provider outlasts the handler's call, so it holds its own copy of announces. The
        // stop flag is shared by reference and is atomic because the test's thread sets it while
        // the provider reads it.
        http.Get("/mcp", [&, announces](const httplib::Request&, httplib::Response& response) {
            // The head is sent only after the handler returns, so sleeping here delays the head,
            // while the sleep in the provider delays the address.
            if (announces) std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            response.set_chunked_content_provider("text/event-stream", [&, announces](std::size_t offset, httplib::DataSink& sink) {
                if (announces && offset == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                    const std::string endpoint = "event: endpoint\ndata: /rpc\n\n";
                    return sink.write(endpoint.data(), endpoint.size());
                }
                // Without an announcement this is reached from the first call on. Comments then
                // keep arriving every 100 ms, so the row also shows that traffic on the stream
                // does not extend the limit of 0.3 s.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (stopping) {
                    sink.done();
                    return true;
                }
                return sink.write(": idle\n\n", 8);
            });
        });
        TestSupport::ServingThread serving(http);
        ASSERT_TRUE(serving.listening());
        LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {},
                         std::make_shared<DesktopCore::HttpClient>());
        const auto connected = legacy.connect(limit);
        EXPECT_EQ(connected ? std::string() : connected.error().message, expected) << limit;
        // Set before closing, so that the provider ends the stream at its next turn.
        stopping = true;
        legacy.close();
    }
}

TEST(RemoteMCPServerExchangeTest, AnOlderServerThatHoldsThePostFailsTheRequestAtItsOwnLimit)
{
    // The message post counts against the request's limit: the call is over while the server still
    // holds the post (it would let go after 20 s, long after the two-second limit).
    httplib::Server http;
    std::mutex lock;
    std::condition_variable changed;
    // True only while the handler sits in its wait, so the test can tell a held post from one that
    // has returned.
    bool holding = false;
    bool released = false;
    http.Get("/mcp", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/event-stream", [](std::size_t offset, httplib::DataSink& sink) {
            // The announcement is 16 bytes for the event line, 11 for the data line and 1 for the
            // blank line, 28 in all. Later calls only keep the stream open until the client leaves
            // and a write fails.
            if (offset == 0) return sink.write("event: endpoint\ndata: /rpc\n\n", 28);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return sink.write(": idle\n\n", 8);
        });
    });
    http.Post("/rpc", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock guard(lock);
        holding = true;
        changed.notify_all();
        // The bound lets the server's thread end even if the release does not come.
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
        holding = false;
        response.status = 202;
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {}, std::make_shared<DesktopCore::HttpClient>());
    ASSERT_TRUE(legacy.connect(10).has_value());
    // The stream does not carry any answer to id 7, so the request can end only through its limit
    // of 2 s or through the post.
    const auto sent = legacy.send(OrderedJSON::object({{"jsonrpc", "2.0"}, {"id", OrderedJSON(7)}, {"method", "tools/list"}}), 7, 2);
    bool stillHeld = false;
    {
        std::unique_lock guard(lock);
        // Read before the release and under the same lock. Had send waited for the post, the 20 s
        // would be over and holding would be false again.
        stillHeld = holding;
        released = true;
        changed.notify_all();
    }
    // Checked only after the post has been released, so a failure here does not leave the server's
    // handler waiting.
    EXPECT_EQ(sent ? std::string() : sent.error().message, "Request timed out");
    EXPECT_TRUE(stillHeld) << "the call waited for the server's post instead of its own limit";
    legacy.close();
}

TEST(RemoteMCPServerExchangeTest, AnOlderStreamRefusedWithAnEndlessBodyFailsWithItsStatus)
{
    // The refusal's body trickles on for good: connecting fails with the status, not a time-out.
    httplib::Server http;
    std::atomic<bool> stopping = false;
    http.Get("/mcp", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        // The body has no end until the test says so. A client that read it before reporting the
        // refusal would use up its 5 s and fail with a time-out instead.
        response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (stopping) {
                sink.done();
                return true;
            }
            return sink.write("not here ", 9);
        });
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {}, std::make_shared<DesktopCore::HttpClient>());
    const auto connected = legacy.connect(5);
    ASSERT_FALSE(connected.has_value());
    EXPECT_EQ(connected.error().message, "The MCP server answered HTTP 404");
    // The status is kept but the body is empty: for a refused stream none of the "not here" text
    // is read into the error.
    EXPECT_EQ(connected.error().httpError, (HTTPStatusError{404, ""}));
    // The refusal is connecting's failure, not the transport's: a request still meets the missing address.
    const auto sent = legacy.send(OrderedJSON::object({{"jsonrpc", "2.0"}, {"id", OrderedJSON(1)}, {"method", "ping"}}), 1, 5);
    EXPECT_EQ(sent ? std::string() : sent.error().message, "No MCP message endpoint");
    // Lets a provider that is still running finish, so the server can shut down.
    stopping = true;
    legacy.close();
}

TEST(RemoteMCPServerExchangeTest, TheOlderTransportsOwnFieldsReplaceConfiguredOnes)
{
    std::mutex lock;
    std::vector<std::string> seen; // "GET accept=…" and "POST content-type=…", one per field sent
    httplib::Server http;
    http.Get("/mcp", [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard guard(lock);
            // Goes through every value of the field, not just the first. A configured Accept sent
            // beside the transport's own would add a second entry and fail the comparison at the
            // end.
            for (std::size_t i = 0; i < request.get_header_value_count("Accept"); ++i)
                seen.push_back("GET accept=" + request.get_header_value("Accept", i));
        }
        response.set_chunked_content_provider("text/event-stream", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("event: endpoint\ndata: /rpc\n\n", 28);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write(": idle\n\n", 8);
        });
    });
    http.Post("/rpc", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard guard(lock);
        for (std::size_t i = 0; i < request.get_header_value_count("Content-Type"); ++i)
            seen.push_back("POST content-type=" + request.get_header_value("Content-Type", i));
        response.status = 202;
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp",
                     {{"accept", "application/json"}, {"Content-Type", "text/plain"}, {"X-Team", "blue"}},
                     std::make_shared<DesktopCore::HttpClient>());
    ASSERT_TRUE(legacy.connect(10).has_value());
    // A notification has no id and gets no answer, so it goes through post, which needs only the
    // server's acceptance, and not through send, which waits on the stream.
    ASSERT_TRUE(legacy.post(OrderedJSON::object({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}})).has_value());
    legacy.close();
    std::lock_guard guard(lock);
    // One entry for each request: the transport's own values replaced the configured ones.
    // "accept" was configured in lower case, so the names are matched without regard to case.
    EXPECT_EQ(seen, (std::vector<std::string>{"GET accept=text/event-stream", "POST content-type=application/json"}));
}

TEST(RemoteMCPServerExchangeTest, AnAcceptedPostsBodyIsIgnoredWhateverItsLength)
{
    // The answer comes over the stream; what the server writes back to an accepted post does not count.
    httplib::Server http;
    http.Get("/mcp", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/event-stream", [](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("event: endpoint\ndata: /rpc\n\n", 28);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write(": idle\n\n", 8);
        });
    });
    http.Post("/rpc", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 200;
        // The method name in the request picks the length: 3 MiB for "notifications/large", 2
        // bytes otherwise. A cap on the size of a reply must not turn the large one into an error.
        response.set_content(std::string(request.body.find("large") != std::string::npos ? 3 * 1024 * 1024 : 2, 'x'), "text/plain");
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {}, std::make_shared<DesktopCore::HttpClient>());
    ASSERT_TRUE(legacy.connect(10).has_value());
    for (const std::string method : {"notifications/small", "notifications/large"}) {
        const auto posted = legacy.post(OrderedJSON::object({{"jsonrpc", "2.0"}, {"method", OrderedJSON(method)}}));
        // Reached with both lengths on one connection, so the large body must not spoil the post
        // either.
        EXPECT_TRUE(posted.has_value()) << method << ": " << posted.error().message;
    }
    legacy.close();
}

TEST(RemoteMCPServerExchangeTest, AnAnswerOnTheOlderStreamIsHandedOverWhileItsPostIsStillHeld)
{
    // The server answers over the stream first and lets the post go only once the test releases it.
    httplib::Server http;
    std::mutex lock;
    std::condition_variable changed;
    // Holds at most one answer; empty means that there is nothing to send.
    std::string outgoing;
    bool released = false;
    bool postReturned = false;
    http.Get("/mcp", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/event-stream", [&](std::size_t offset, httplib::DataSink& sink) {
            if (offset == 0) return sink.write("event: endpoint\ndata: /rpc\n\n", 28);
            std::unique_lock guard(lock);
            // The lock is free during the wait, which is what allows the post's handler to store
            // its answer.
            changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return !outgoing.empty() || released; });
            if (outgoing.empty()) return sink.write(": idle\n\n", 8);
            // Taking the text out empties the slot, so the answer is sent once and later calls go
            // back to comments.
            const std::string event = "data: " + std::exchange(outgoing, {}) + "\n\n";
            return sink.write(event.data(), event.size());
        });
    });
    http.Post("/rpc", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock guard(lock);
        // Stored before the handler starts to wait. The wait then frees the lock, and the stream
        // can send the answer while this post is still open.
        outgoing = R"({"jsonrpc":"2.0","id":7,"result":{"tools":[]}})";
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
        // Set once the wait is over, whether by the release or by the 20 s, so it tells the test
        // if the post was let go before send returned.
        postReturned = true;
        response.status = 202;
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    {
        LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {}, std::make_shared<DesktopCore::HttpClient>());
        ASSERT_TRUE(legacy.connect(10).has_value());
        // The limit of 30 s is longer than the 20 s the post can be held. If send waited for the
        // post it would still succeed, but with postReturned already true, and the check of
        // stillHeld would catch it.
        const auto sent = legacy.send(OrderedJSON::object({{"jsonrpc", "2.0"}, {"id", OrderedJSON(7)}, {"method", "tools/list"}}), 7, 30);
        bool stillHeld = false;
        {
            std::lock_guard guard(lock);
            // Taken before the release in the same locked step, so the handler cannot change it in
            // between.
            stillHeld = !postReturned;
            released = true;
            changed.notify_all();
        }
        // Comes after the release, because a fatal check returns from the test and would otherwise
        // leave the post held.
        ASSERT_TRUE(sent.has_value()) << sent.error().message;
        EXPECT_NE((*sent)["result"], nullptr);
        EXPECT_TRUE(stillHeld);
        legacy.close();
    }
}

TEST(RemoteMCPServerExchangeTest, AWaitingRequestFailsWhenTheOlderStreamEndsOrIsClosed)
{
    // The server takes the post and never answers; then either it ends the stream or the client closes.
    const std::pair<bool, std::string> cases[] = {{true, "The MCP server closed the event stream"},
                                                  {false, "The MCP connection was closed"}};
    for (const auto& [serverEnds, expected] : cases) {
        SCOPED_TRACE(expected);
        httplib::Server http;
        std::mutex lock;
        std::condition_variable changed;
        bool posted = false;
        bool stopping = false;
        http.Get("/mcp", [&](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/event-stream", [&](std::size_t offset, httplib::DataSink& sink) {
                if (offset == 0) return sink.write("event: endpoint\ndata: /rpc\n\n", 28);
                std::unique_lock guard(lock);
                // The server ends the stream only after the post has arrived, so the request is
                // already under way when the stream breaks off.
                changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return (serverEnds && posted) || stopping; });
                if ((serverEnds && posted) || stopping) {
                    sink.done();
                    return true;
                }
                return sink.write(": idle\n\n", 8);
            });
        });
        http.Post("/rpc", [&](const httplib::Request&, httplib::Response& response) {
            std::lock_guard guard(lock);
            posted = true;
            changed.notify_all();
            response.status = 202;
        });
        TestSupport::ServingThread serving(http);
        ASSERT_TRUE(serving.listening());
        LegacySSE legacy("http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp", {}, std::make_shared<DesktopCore::HttpClient>());
        ASSERT_TRUE(legacy.connect(10).has_value());
        const auto request = [](std::int64_t id) {
            return OrderedJSON::object({{"jsonrpc", "2.0"}, {"id", OrderedJSON(id)}, {"method", "tools/list"}});
        };
        // Closes the client from a second thread, since the test's own thread is inside send at
        // that time. When the server is the one to end the stream, this thread has nothing to do.
        std::thread closer([&] {
            if (serverEnds) return;
            std::unique_lock guard(lock);
            // Waits for the post so that the close meets a request in flight and not one that has
            // yet to start.
            changed.wait_for(guard, std::chrono::seconds(20), [&] { return posted; });
            // Given up before closing: the stream's provider needs this lock for its next turn,
            // and close should not run while it is blocked.
            guard.unlock();
            legacy.close();
        });
        // With 30 s to go, a time-out would show up as the wrong text, so the failure has to come
        // from the end of the stream itself.
        const auto first = legacy.send(request(1), 1, 30);
        closer.join();
        // Sent when the stream is already gone. It must fail with the same cause as the first
        // request, not with a time-out or a missing address.
        const auto later = legacy.send(request(2), 2, 30);
        EXPECT_EQ(first ? std::string() : first.error().message, expected);
        EXPECT_EQ(later ? std::string() : later.error().message, expected) << "a later request fails at once with the kept cause";
        {
            std::lock_guard guard(lock);
            // Lets the provider finish if it is still running, which it can be when the client was
            // the one to close.
            stopping = true;
            changed.notify_all();
        }
        // In the second row this is the second close on the same object, so closing has to be
        // repeatable.
        legacy.close();
    }
}

TEST(RemoteMCPServerExchangeTest, AnOlderStreamThatNeverOpensFailsWithItsOwnCause)
{
    // A port that was free a moment ago: bound, then closed without listening.
    const int socketFD = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks the system for any free one; getsockname then tells which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Goes in as the size of the buffer and comes back as the size of the address.
    socklen_t length = sizeof address;
    ::getsockname(socketFD, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socketFD);

    // A stream that opens and ends without naming an address is the missing announcement; one
    // that never opens fails with why it could not be reached.
    httplib::Server http;
    http.Get("/mcp", [](const httplib::Request&, httplib::Response& response) {
        // A complete body holding only a comment: the stream opens well and ends without an event.
        response.set_content(": nothing to announce\n\n", "text/event-stream");
    });
    TestSupport::ServingThread serving(http);
    ASSERT_TRUE(serving.listening());
    // The port comes back in network byte order and is converted for use in the address. The first
    // text is only a beginning, since the reason that follows it depends on the system.
    const std::pair<int, std::string> cases[] = {
        {ntohs(address.sin_port), "The MCP server could not be reached: "},
        {serving.port(), "The MCP server did not announce its message endpoint"},
    };
    for (const auto& [port, expected] : cases) {
        LegacySSE legacy("http://127.0.0.1:" + std::to_string(port) + "/mcp", {}, std::make_shared<DesktopCore::HttpClient>());
        const auto connected = legacy.connect(10);
        ASSERT_FALSE(connected.has_value()) << port;
        // Compares just as many characters as are expected. A shorter message gives a shorter
        // piece and fails, without reading past its end.
        EXPECT_EQ(connected.error().message.substr(0, expected.size()), expected) << connected.error().message;
        legacy.close();
    }
}

} // namespace

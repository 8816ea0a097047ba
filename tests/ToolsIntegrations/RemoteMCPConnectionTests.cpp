/*
 * Checks the client's handling of MCP over HTTP without a working server: how event-stream bytes
 * become events, how answers are matched and decoded, how announced addresses resolve, how errors
 * read and how a wait ends. Many tests are tables run through one loop, with the row's input or
 * name attached to the failure output. The parser tests share a scripted body that counts the
 * chunks it hands over, so they see how far the reading went and not only what came out. The last
 * test alone tries the network, on loopback.
 */
#include "ToolsIntegrations/LegacySSE.h"
#include "ToolsIntegrations/RemoteMCPConnection.h"
#include "ToolsIntegrations/SSEParser.h"
#include "ToolsIntegrations/WithTimeout.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace ToolsIntegrations;
using Event = SSEParser::Event;

namespace {

// Text that does not parse is recorded as a failure without ending the test: the caller goes on
// with a default value, so its own checks may fail as well.
OrderedJSON ordered(std::string_view text)
{
    auto value = OrderedJSON::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(OrderedJSON());
}

// A body that arrives in these chunks and then ends, or fails after the last one; it stops when
// told to and records what it handed over.
struct ChunkedBody {
    std::vector<std::string> chunks;
    bool failsAtTheEnd = false;
    std::size_t handedOver = 0;

    bool operator()(const SSEParser::ByteSink& sink)
    {
        for (const auto& chunk : chunks) {
            // Counted before the sink is asked, so a refused chunk is included: a stop during the
            // second chunk leaves 2.
            ++handedOver;
            if (!sink(chunk)) return false;
        }
        // False stands for a stop as well as for a failed read. The parser has to know from its
        // own sink which it was, since the tests expect different End values for the two.
        return !failsAtTheEnd;
    }
};

// The consumer takes every event and the body does not fail, so bytesEnded is the only right end
// here, even when the last event lacks its blank line.
std::vector<Event> parseStream(const std::vector<std::string>& chunks)
{
    std::vector<Event> events;
    const auto end = SSEParser::events(ChunkedBody{chunks}, [&](Event event) {
        events.push_back(std::move(event));
        return true;
    });
    EXPECT_EQ(end, SSEParser::End::bytesEnded);
    return events;
}

TEST(SSEParserTest, LinesFieldsAndDispatch)
{
    // Rules the rows pin down: one space after the colon is dropped and a second kept; only LF or
    // CRLF breaks a line, so a lone CR stays in the data; an event without a data field is dropped
    // together with its name, so "ping" does not pass to the next event; "data" without a colon is
    // an empty value; field names are case-sensitive; a leading byte order mark is taken as part
    // of the field name; an invalid byte becomes U+FFFD.
    const std::pair<std::vector<std::string>, std::vector<Event>> cases[] = {
        {{"data: a\n\n"}, {{"message", "a"}}},
        {{"data:a\n", "data: b\n\n"}, {{"message", "a\nb"}}},
        {{"data:  x\n\n"}, {{"message", " x"}}},
        {{"event: endpoint\ndata: /rpc\n\n"}, {{"endpoint", "/rpc"}}},
        {{"event: endpoint\r\ndata: /rpc\r\n\r\n"}, {{"endpoint", "/rpc"}}},
        {{"data: a\rb\n\n"}, {{"message", "a\rb"}}},
        {{": keep-alive\n", "id: 7\nretry: 100\ndata: x\n\n"}, {{"message", "x"}}},
        {{"data\n\n"}, {{"message", ""}}},
        {{"event: ping\n\n", "data: y\n\n"}, {{"message", "y"}}},
        {{"event:\ndata: z\n\n"}, {{"", "z"}}},
        {{"Data: no\n\n"}, {}},
        // Split anywhere, even inside the line break of a CRLF pair.
        {{"da", "ta: sp", "lit\r", "\n", "\r\n"}, {{"message", "split"}}},
        {{"data: x"}, {{"message", "x"}}},
        {{"data: x\r"}, {{"message", "x\r"}}},
        {{"data: \xff\n\n"}, {{"message", "\uFFFD"}}},
        {{"\xEF\xBB\xBF" "data: bom\n\n"}, {}},
        {{"data: 1\n\ndata: 2\n\n"}, {{"message", "1"}, {"message", "2"}}},
    };
    for (const auto& [chunks, expected] : cases) {
        const auto events = parseStream(chunks);
        // Fatal on purpose: the loop below indexes both lists by the size of one.
        ASSERT_EQ(events.size(), expected.size()) << chunks.front();
        for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], expected[i]) << chunks.front();
    }
}

TEST(SSEParserTest, AnEventOverTheLimitStopsTheStream)
{
    std::vector<Event> events;
    const auto collect = [&](Event event) {
        events.push_back(std::move(event));
        return true;
    };
    // Each line is 56 characters before its break, under the limit of 100, but the two belong to
    // one event and together pass it. The bound therefore covers the event being collected, not
    // just a line, and the third chunk must stay unread.
    ChunkedBody body{{"data: " + std::string(50, 'a') + "\n", "data: " + std::string(50, 'b') + "\n\n", "data: c\n\n"}};
    // Passed by reference so that the count of handed-over chunks ends up in this object and not
    // in a copy.
    EXPECT_EQ(SSEParser::events(std::ref(body), collect, 100), SSEParser::End::overLimit);
    EXPECT_EQ(body.handedOver, 2u);
    EXPECT_TRUE(events.empty());
    // A line that never ends is bounded too.
    ChunkedBody endless{{std::string(200, 'x')}};
    EXPECT_EQ(SSEParser::events(std::ref(endless), collect, 100), SSEParser::End::overLimit);
    EXPECT_TRUE(events.empty());
    // Two events of 96 characters each pass although their sum is over 100: the count starts
    // afresh with each event.
    ChunkedBody withinTheLimit{{"data: " + std::string(90, 'a') + "\n\n", "data: " + std::string(90, 'b') + "\n\n"}};
    EXPECT_EQ(SSEParser::events(std::ref(withinTheLimit), collect, 100), SSEParser::End::bytesEnded);
    EXPECT_EQ(events.size(), 2u);
}

// Each event reaches the consumer while the body is still arriving; how the body ends decides
// what happens to the event still being collected.
TEST(SSEParserTest, EventsArriveAsTheBodyIsRead)
{
    struct Case {
        std::vector<std::string> chunks;
        bool failsAtTheEnd;
        std::size_t stopAfter; // events the consumer takes before it stops, 0 for all
        SSEParser::End end;
        std::vector<std::pair<std::string, std::size_t>> delivered; // data, chunks read by then
        std::size_t chunksRead;
    };
    // In the first row event 2 has its data in the second chunk but is complete only with the
    // blank line in the third, hence {"2", 3}. The unfinished "data: 3" is delivered when the body
    // ends well, after 4 chunks; in the rows with a failed read such a remainder is lost.
    const Case cases[] = {
        {{"data: 1\n\n", "data: 2\n", "\n", "data: 3"},
         false,
         0,
         SSEParser::End::bytesEnded,
         {{"1", 1}, {"2", 3}, {"3", 4}},
         4},
        // A failed read loses the event it interrupted, not the ones before it.
        {{"data: 1\n\n", "data: 2\n"}, true, 0, SSEParser::End::readFailed, {{"1", 1}}, 2},
        {{"data: 1"}, true, 0, SSEParser::End::readFailed, {}, 1},
        // A consumer that has what it needs stops the reading, also within one chunk.
        {{"data: 1\n\ndata: 2\n\n", "data: 3\n\n"}, false, 1, SSEParser::End::consumerStopped, {{"1", 1}}, 1},
        {{"data: 1\n\n", "data: 2\n\n", "data: 3\n\n"},
         false,
         2,
         SSEParser::End::consumerStopped,
         {{"1", 1}, {"2", 2}},
         2},
    };
    for (const Case& c : cases) {
        ChunkedBody body{c.chunks, c.failsAtTheEnd};
        std::vector<std::pair<std::string, std::size_t>> delivered;
        const auto end = SSEParser::events(std::ref(body), [&](Event event) {
            delivered.emplace_back(event.data, body.handedOver);
            // The event is recorded before the answer is given, so the one that causes the stop
            // counts as delivered: with stopAfter 1 the first event makes the size 1, and 1 < 1
            // ends the reading.
            return c.stopAfter == 0 || delivered.size() < c.stopAfter;
        });
        EXPECT_EQ(end, c.end) << c.chunks.front();
        EXPECT_EQ(delivered, c.delivered) << c.chunks.front();
        EXPECT_EQ(body.handedOver, c.chunksRead) << c.chunks.front();
    }
}

TEST(RemoteMCPConnectionTest, MatchingAndDecodingAnswers)
{
    // A string id matches only in its plain decimal form, so "3" answers request 3 and "03" does
    // not. A message with a method is a request even when its id fits, and an array is not itself
    // an answer.
    const std::tuple<std::string, std::int64_t, bool> matches[] = {
        {R"({"id":3,"result":{}})", 3, true},      {R"({"id":"3","result":{}})", 3, true},
        {R"({"id":3.5,"result":{}})", 3, false},   {R"({"id":"03","result":{}})", 3, false},
        {R"({"id":3,"method":"x"})", 3, false},    {R"([{"id":3}])", 3, false},
        {R"({"id":4,"result":{}})", 3, false},     {R"({"result":{}})", 3, false},
    };
    for (const auto& [message, id, expected] : matches)
        EXPECT_EQ(RemoteMCPConnection::isResponse(ordered(message), id), expected) << message;

    const auto failed = RemoteMCPConnection::rpcResult(ordered(R"({"error":{"code":-32601,"message":"Nope"}})"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), MCPClientError("Nope", -32601));
    // An error object without a message gets the general text, and a code too large for an integer
    // is left out rather than converted. An error that is not an object does not count, so the
    // result beside it is used.
    EXPECT_EQ(RemoteMCPConnection::rpcResult(ordered(R"({"error":{}})")).error(), MCPClientError("MCP error"));
    EXPECT_EQ(RemoteMCPConnection::rpcResult(ordered(R"({"error":{"code":1e300}})")).error().code, std::nullopt);
    EXPECT_EQ(RemoteMCPConnection::rpcResult(ordered(R"({"error":"x","result":{"a":1}})"))->serialized(), R"({"a":1})");
    EXPECT_EQ(RemoteMCPConnection::rpcResult(ordered(R"({"id":1})"))->serialized(), "{}");
    EXPECT_EQ(RemoteMCPConnection::rpcResult(ordered("[1]"))->serialized(), "{}");
}

TEST(LegacySSETest, EndpointAddressesAndAnswerIDs)
{
    // The origin is scheme, host and port. A port left out equals the scheme's default, 443 or 80,
    // and the host's case does not matter, yet the resolved address keeps its spelling. A relative
    // address replaces the last path segment: /a/sse with message gives /a/message.
    const std::tuple<std::string, std::string, std::optional<std::string>, bool> endpoints[] = {
        {"https://mcp.example/sse", "/rpc", "https://mcp.example/rpc", true},
        {"https://mcp.example/sse", "https://other.example/rpc", "https://other.example/rpc", false},
        {"https://mcp.example/sse", "https://mcp.example:8443/rpc", "https://mcp.example:8443/rpc", false},
        {"https://mcp.example/sse", "https://mcp.example:443/rpc", "https://mcp.example:443/rpc", true},
        {"http://MCP.example:80/a/sse", "message?sessionId=1", "http://MCP.example:80/a/message?sessionId=1", true},
        {"https://mcp.example/sse", "http://mcp.example/rpc", "http://mcp.example/rpc", false},
    };
    for (const auto& [stream, data, resolved, same] : endpoints) {
        const auto address = LegacySSE::resolve(stream, data);
        EXPECT_EQ(address, resolved) << data;
        if (address) {
            EXPECT_EQ(LegacySSE::sameOrigin(*address, stream), same) << data;
        }
    }

    // Reading an id is more lenient than matching one: "05" and "+5" both give 5. Trailing
    // characters, fractions and numbers beyond 64 bits give nothing.
    const std::pair<std::string, std::optional<std::int64_t>> ids[] = {
        {R"({"id":5})", 5}, {R"({"id":"5"})", 5}, {R"({"id":"05"})", 5}, {R"({"id":"+5"})", 5},
        {R"({"id":"-5"})", -5}, {R"({"id":5.5})", std::nullopt}, {R"({"id":"5a"})", std::nullopt},
        {R"({"id":""})", std::nullopt}, {R"({"id":null})", std::nullopt}, {R"({})", std::nullopt},
        {R"({"id":"99999999999999999999"})", std::nullopt},
    };
    for (const auto& [message, expected] : ids) EXPECT_EQ(LegacySSE::answerID(ordered(message)), expected) << message;
}

TEST(RemoteMCPConnectionTest, StatusErrorsDescribeTheStartOfTheBody)
{
    std::string long_;
    for (int i = 0; i < 600; ++i) long_ += "\u00e9";
    // "e" and a combining accent: two code points, one character.
    std::string combined;
    for (int i = 0; i < 600; ++i) combined += "e\u0301";
    const struct {
        HTTPStatusError refused;
        std::string description;
    } cases[] = {
        {{404, ""}, "The MCP server answered HTTP 404"},
        {{0, ""}, "The MCP server answered HTTP 0"},
        {{401, "denied"}, "The MCP server answered HTTP 401: denied"},
        {{500, long_}, "The MCP server answered HTTP 500: " + long_.substr(0, 1000)},
        {{502, combined}, "The MCP server answered HTTP 502: " + combined.substr(0, 1500)},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(item.refused.errorDescription(), item.description);
        // The connection's error says the same and keeps the status and the whole body start.
        const MCPClientError error(item.refused);
        EXPECT_EQ(error.message, item.description);
        EXPECT_EQ(error.httpError, item.refused);
    }
}

// The first to end decides: the operation's value or error, the limit, or the caller's cancellation.
TEST(RemoteMCPConnectionTest, EveryWaitEndsAtItsTimeLimit)
{
    using Operation = std::function<std::expected<int, MCPClientError>(const DesktopCore::CancellationToken&)>;
    // Waits until its token is cancelled, as a transport's wait for an answer does.
    const Operation waitsForever = [](const DesktopCore::CancellationToken& limited) -> std::expected<int, MCPClientError> {
        std::mutex lock;
        std::condition_variable changed;
        auto registration = limited.onCancel([&] {
            // The callback takes the lock so that a cancellation between the waiter's check and
            // its sleep is not missed. The waiter locks only after registering, so it does not
            // hold the lock while the callback is being set up.
            std::lock_guard guard(lock);
            changed.notify_all();
        });
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return limited.isCancelled(); });
        return std::unexpected(MCPClientError::cancellation());
    };
    // A limit of 600 seconds is one the row must not reach. In the last row the operation fails
    // with "stopped", but a caller that has cancelled gets the cancellation instead.
    const struct {
        const char* what;
        double seconds;
        bool callerCancelled;
        Operation operation;
        std::expected<int, MCPClientError> expected;
    } cases[] = {
        {"a value within the limit", 600, false, [](const DesktopCore::CancellationToken&) -> std::expected<int, MCPClientError> { return 7; }, 7},
        {"the operation's own error", 600, false,
         [](const DesktopCore::CancellationToken&) -> std::expected<int, MCPClientError> { return std::unexpected(MCPClientError("no", 3)); },
         std::unexpected(MCPClientError("no", 3))},
        {"a server that never answers", 0.05, false, waitsForever, std::unexpected(MCPClientError("Request timed out"))},
        {"no time at all", 0, false, waitsForever, std::unexpected(MCPClientError("Request timed out"))},
        {"a limit below zero", -1, false, waitsForever, std::unexpected(MCPClientError("Request timed out"))},
        {"a cancelled caller", 600, true, waitsForever, std::unexpected(MCPClientError::cancellation())},
        {"a cancelled caller whose operation fails otherwise", 600, true,
         [](const DesktopCore::CancellationToken&) -> std::expected<int, MCPClientError> { return std::unexpected(MCPClientError("stopped")); },
         std::unexpected(MCPClientError::cancellation())},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        DesktopCore::CancellationToken caller;
        if (item.callerCancelled) caller.cancel();
        EXPECT_EQ(withTimeout(item.seconds, caller, item.operation), item.expected);
    }
}

TEST(RemoteMCPConnectionTest, AnUnreachableServerIsAnError)
{
    RemoteMCPConnection connection("http://127.0.0.1:1/mcp", {});
    const auto connected = connection.connect(5);
    ASSERT_FALSE(connected.has_value());
    // No HTTP answer came back, so the error must not carry a status.
    EXPECT_FALSE(connected.error().httpError.has_value());
    connection.close();
}

} // namespace

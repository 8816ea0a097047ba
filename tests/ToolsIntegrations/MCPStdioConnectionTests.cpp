/*
 * Drives a stdio MCP client against small shell scripts, so that each test decides what the server
 * answers, withholds or floods. A test supplies case branches, shellServer wraps them in a read
 * loop, and the connection launches the result when it is initialized. The script copies received
 * lines to standard error, which makes stderrText the record of what the client wrote. That echo
 * and the exit code travel apart from the answers, so tests mostly poll for them with eventually.
 * The equality and hash test of tool descriptions runs without a process.
 */
#include "ToolsIntegrations/ExecutableLocator.h"
#include "ToolsIntegrations/MCPStdioConnection.h"
#include "ToolsIntegrations/RemoteMCPTools.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "support/Eventually.h"
#include "support/JSONParsing.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

using namespace ToolsIntegrations;
using DesktopCore::JSONValue;
using TestSupport::eventually;
using TestSupport::parsedJSON;

namespace {

// A scripted server in plain sh: it logs every line it receives to standard error (so a test sees
// what the client wrote) and answers by method. `$id` is the request's numeric identifier.
const char* const scriptPrelude = R"(
reply() { printf '{"jsonrpc":"2.0","id":%s,"result":%s}\n' "$id" "$1"; }
while IFS= read -r line; do
  printf 'got %s\n' "$line" >&2
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9][0-9]*\).*/\1/p')
  case "$line" in
)";
// Closes the case and the loop. The loop ends when read meets the end of input, so closing the
// server's input lets the script finish or go on to whatever follows the loop.
const char* const scriptEnd = R"(
  esac
done
)";

// The shell takes the first branch that matches, so this one has to stand before a catch-all. The
// quoted part matches literally and therefore relies on the client writing no space after the
// colon.
const char* const answerInitialize = R"(
    *'"method":"initialize"'*) reply '{"protocolVersion":"2024-11-05","capabilities":{}}' ;;
)";

// Text in `before` runs ahead of the first read, and text in `after` runs once the input is
// closed. The tests declare the folder ahead of the connection, so the script's folder is
// destroyed after the connection that runs it.
MCPStdioConnection::Launch shellServer(const TestSupport::TemporaryFolder& folder, const std::string& cases,
                                       const std::string& before = "", const std::string& after = "")
{
    const std::string script = folder / "server.sh";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before the shell is pointed at it.
    std::ofstream(script) << before << scriptPrelude << cases << scriptEnd << after;
    // The script is an argument to sh, so it needs no execute permission. PATH is passed because
    // the branches call sed, head, tr and sleep.
    return {"/bin/sh", {script}, {{"PATH", "/usr/bin:/bin"}}, std::nullopt};
}

// Keeps every reported code instead of just the last one, so comparing with {3} also fails when an
// exit is reported twice. The handler holds a pointer to the recorder, which is why the tests wait
// for the code before they return.
struct ExitRecorder {
    std::mutex lock;
    std::vector<int> codes;

    MCPStdioConnection::ExitHandler handler()
    {
        return [this](int code) {
            std::lock_guard guard(lock);
            codes.push_back(code);
        };
    }
    // Hands out a copy made under the lock, so the caller can compare it while the handler may
    // still be adding codes.
    std::vector<int> seen()
    {
        std::lock_guard guard(lock);
        return codes;
    }
};

// Spacing inside the schema or annotations must not make two tools differ, while any change of
// content must, including absent against empty or null.
TEST(MCPToolInfoTest, EqualAndHashedByNameDescriptionAndCompactTexts)
{
    // The parse result is dereferenced unchecked, so the texts given here have to be valid JSON.
    const auto json = [](const char* text) { return *OrderedJSON::parse(text); };
    const MCPToolInfo base{"read", "Reads", json(R"({"type":"object"})"), json(R"({"readOnlyHint":true})")};
    struct Case {
        const char* what;
        MCPToolInfo other;
        bool equal;
    };
    // The first row is the one equal to base and is used again by index in the set below, so it
    // has to stay first.
    const Case cases[] = {
        {"the same tool spaced differently", {"read", "Reads", json(R"( { "type" : "object" } )"), json(R"({"readOnlyHint": true})")}, true},
        {"another name", {"write", "Reads", base.inputSchema, base.annotations}, false},
        {"no description", {"read", std::nullopt, base.inputSchema, base.annotations}, false},
        {"an empty description", {"read", "", base.inputSchema, base.annotations}, false},
        {"no schema", {"read", "Reads", std::nullopt, base.annotations}, false},
        {"another annotation member", {"read", "Reads", base.inputSchema, json(R"({"readOnlyHint":true,"x":1})")}, false},
        {"null annotations", {"read", "Reads", base.inputSchema, json("null")}, false},
        {"no annotations", {"read", "Reads", base.inputSchema, std::nullopt}, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        EXPECT_EQ(item.other == base, item.equal);
        // Equal tools must hash alike for unordered containers to work. Unequal ones may collide
        // in general, so the second check asks for more than a container does: it shows that each
        // field varied above reaches the hash.
        if (item.equal) EXPECT_EQ(std::hash<MCPToolInfo>{}(item.other), std::hash<MCPToolInfo>{}(base));
        else EXPECT_NE(std::hash<MCPToolInfo>{}(item.other), std::hash<MCPToolInfo>{}(base));
    }
    // Absent and null are told apart by the hash as by equality.
    const MCPToolInfo absent{"t", std::nullopt, std::nullopt, std::nullopt};
    // These optionals hold a JSON null, which is not the same as holding nothing.
    const MCPToolInfo nulls{"t", std::nullopt, json("null"), json("null")};
    EXPECT_NE(absent, nulls);
    EXPECT_NE(std::hash<MCPToolInfo>{}(absent), std::hash<MCPToolInfo>{}(nulls));
    const std::unordered_set<MCPToolInfo> tools{base, cases[0].other, absent, nulls};
    // Four tools go in, but base and its respaced twin count as one: 4 - 1 = 3.
    EXPECT_EQ(tools.size(), 3u);
}

// One server covers the tolerant reading of a noisy list answer and then the failure of a call
// that is pending when the process exits.
TEST(MCPStdioConnectionTest, SkipsGarbageAndFailsCallsWhenTheServerExitsMidway)
{
    TestSupport::TemporaryFolder folder;
    // Before the real answer come plain text, blank lines, bytes that are not UTF-8, an array, and
    // a response whose identifier is the text "1". None of them may settle the pending request,
    // which has the number 2. The real answer is written in two pieces with a line end only after
    // the second, so the client has to join them.
    const std::string cases = std::string(answerInitialize) + R"(
    *'"method":"tools/list"'*)
      printf 'starting up...\n\n   \n'; printf '\377\376 not text\n'; printf '[1,2]\n{"jsonrpc":"2.0","id":"1","result":{}}\n'
      printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[{"name":"a","inputSchema":null,"annotations":[]},{"nameless":1},{"name":7},' "$id"
      printf '{"name":"b","description":"B","inputSchema":{"type":"object"},"annotations":{"readOnlyHint":true}}]}}\n' ;;
    *'"method":"tools/call"'*) echo 'dying' >&2; exit 3 ;;
)";
    auto connection = std::make_shared<MCPStdioConnection>(shellServer(folder, cases));
    ExitRecorder exits;
    // Registered before the server starts, so that no exit can come too early to be recorded.
    connection->setExitHandler(exits.handler());
    ASSERT_TRUE(connection->initialize(10).has_value());
    EXPECT_TRUE(connection->isRunning());
    EXPECT_TRUE(connection->runningProcessID().has_value());

    const auto tools = connection->listTools(10);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    // Four entries were sent. The one without a name and the one whose name is a number are
    // dropped without failing the list.
    ASSERT_EQ(tools->size(), 2u);
    EXPECT_EQ((*tools)[0].name, "a");
    // A null schema and annotations that are an array instead of an object both count as absent.
    EXPECT_FALSE((*tools)[0].inputSchema.has_value());
    EXPECT_FALSE((*tools)[0].annotations.has_value());
    EXPECT_EQ((*tools)[1].description, "B");
    EXPECT_TRUE((*tools)[1].isReadOnly());

    // The script exits without answering, so the call can be settled only by the exit. The null
    // arguments go out as an empty object, as the echo checked further down shows.
    const auto call = connection->callTool("a", nullptr, 10);
    ASSERT_FALSE(call.has_value());
    EXPECT_EQ(call.error().message, "MCP server stopped with code 3");
    connection->waitForExit();
    // The handler is told right after the waiters are released.
    EXPECT_TRUE(eventually([&] { return exits.seen() == std::vector<int>{3}; }, "the exit handler with code 3"));
    EXPECT_FALSE(connection->isRunning());
    EXPECT_FALSE(connection->runningProcessID());
    // Refused before it is given an identifier, which is why the count below still stands at 3.
    EXPECT_EQ(connection->request("tools/list", std::nullopt, 1).error().message, "Server not running");
    // Read without polling: output written just before the exit must already have been collected
    // once the exit has been waited for.
    EXPECT_NE(connection->stderrText().find("dying"), std::string::npos);
    // Identifiers rose by one per request: initialize, tools/list, tools/call.
    EXPECT_EQ(connection->lastRequestID(), 3);
    EXPECT_NE(connection->stderrText().find(R"("method":"tools/call","params":{"name":"a","arguments":{}})"), std::string::npos);
    connection->terminate(1); // nothing left to end
}

// The branch `*) : ;;` reads each line and does nothing, so the server stays alive but silent.
TEST(MCPStdioConnectionTest, AServerThatNeverAnswersHitsTheTimeLimit)
{
    TestSupport::TemporaryFolder folder;
    MCPStdioConnection connection(shellServer(folder, "    *) : ;;\n"));
    const auto started = connection.initialize(0.2);
    ASSERT_FALSE(started.has_value());
    // The message gives whole seconds, so the limit of 0.2 appears as 0.
    EXPECT_EQ(started.error().message, "MCP request \"initialize\" timed out after 0 seconds");
    EXPECT_FALSE(connection.initialize(1).has_value()); // started once only
    // Running out of time does not end the process. The connection still counts as running until
    // terminate is called.
    EXPECT_EQ(connection.start().error().message, "Server already running");
    connection.terminate(5);
    EXPECT_FALSE(connection.runningProcessID());
    EXPECT_EQ(connection.request("ping", std::nullopt, 1).error().message, "Server not running");
}

// A single tools/list request makes the server send two requests and two notifications of its own
// before it answers, so the client has to handle them while its own call is pending.
TEST(MCPStdioConnectionTest, AnswersServerRequestsAndPassesNotificationsOn)
{
    TestSupport::TemporaryFolder folder;
    // A message with a method and a usable identifier is a request and gets an answer. The one
    // whose identifier is null is passed on as a notification.
    const std::string cases = std::string(answerInitialize) + R"(
    *'"method":"tools/list"'*)
      printf '{"jsonrpc":"2.0","id":"a1","method":"ping"}\n{"jsonrpc":"2.0","id":9,"method":"sampling/createMessage"}\n'
      printf '{"jsonrpc":"2.0","method":"notifications/tools/list_changed"}\n{"jsonrpc":"2.0","id":null,"method":"n2","params":{"x":1}}\n'
      reply '{"tools":[]}' ;;
    *'"method":"tools/call"'*) printf '{"jsonrpc":"2.0","id":%s,"error":{"code":-32000.5,"message":"nope"},"result":{}}\n' "$id" ;;
    *'"method":"errnull"'*) printf '{"jsonrpc":"2.0","id":%s,"error":null,"result":{"ok":true}}\n' "$id" ;;
    *'"method":"bare"'*) printf '{"jsonrpc":"2.0","id":%s}\n' "$id" ;;
    *'"method":"texterror"'*) printf '{"jsonrpc":"2.0","id":%s,"error":"bad"}\n' "$id" ;;
)";
    MCPStdioConnection connection(shellServer(folder, cases));
    std::mutex lock;
    std::vector<std::string> notifications;
    // Joins the method and its parameters into one text, so a notification without parameters is
    // recorded as the bare method name.
    connection.setNotificationHandler([&](const std::string& method, const std::optional<OrderedJSON>& params) {
        std::lock_guard guard(lock);
        notifications.push_back(method + (params ? " " + params->serialized() : ""));
    });
    ASSERT_TRUE(connection.initialize(10).has_value());
    ASSERT_TRUE(connection.listTools(10).has_value());
    // The script's own requests go to standard output, so this text can reach standard error only
    // as the echo of the client's answer. The request with identifier 9 was sent second, so its
    // answer is the one to wait for.
    ASSERT_TRUE(eventually([&] { return connection.stderrText().find("\"id\":9") != std::string::npos; }, "both answers"));
    const std::string written = connection.stderrText();
    EXPECT_NE(written.find(R"(got {"jsonrpc":"2.0","id":"a1","result":{}})"), std::string::npos) << written;
    EXPECT_NE(written.find(R"(got {"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found"}})"),
              std::string::npos);
    EXPECT_NE(written.find(R"(got {"jsonrpc":"2.0","method":"notifications/initialized"})"), std::string::npos);
    EXPECT_NE(written.find(R"("clientInfo":{"name":"velmora-desktop","version":"1.0.0"})"), std::string::npos)
        << "the client names itself the same in every edition";
    {
        std::lock_guard guard(lock);
        // Both notifications precede the list answer in the server's output and are expected in
        // the order sent.
        EXPECT_EQ(notifications, (std::vector<std::string>{"notifications/tools/list_changed", "n2 {\"x\":1}"}));
    }

    // The answer carries both an error and a result, and the error wins.
    const auto failed = connection.callTool("t", parsedJSON(R"({"b":1,"a":2})"), 10);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "nope");
    // The code -32000.5 is not a whole number, so it is left out while the message is kept.
    EXPECT_EQ(failed.error().code, std::nullopt);
    // The server echoes on standard error, a pipe of its own: the echo may trail the answer.
    EXPECT_TRUE(eventually(
        [&] { return connection.stderrText().find(R"("params":{"name":"t","arguments":{"a":2,"b":1}})") != std::string::npos; },
        "the call's arguments in the server's echo"));
    // An error member that is null counts as no error, and the result is used.
    EXPECT_EQ(connection.request("errnull", std::nullopt, 10).value().serialized(), R"({"ok":true})");
    // An answer with neither result nor error succeeds with a null value.
    EXPECT_TRUE(connection.request("bare", std::nullopt, 10).value().isNull());
    // An error that is plain text instead of an object gives the general message, without the
    // server's text.
    EXPECT_EQ(connection.request("texterror", std::nullopt, 10).error(), MCPClientError("MCP request failed"));
    connection.terminate(5);
}

TEST(MCPStdioConnectionTest, ToolPagesFollowTheCursorUpToFiftyRequests)
{
    // Request 1 is "initialize": the listing's pages are the identifiers from 2 on. A server that
    // never stops paging is cut off after 50 requests, its 50 pages kept; an empty cursor ends it.
    const std::tuple<int, int> cases[] = {{0, 50}, {4, 3}};
    // A last page of 0 matches no identifier, so that server keeps handing out cursors.
    for (const auto& [lastPageID, expectedPages] : cases) {
        TestSupport::TemporaryFolder folder;
        const std::string cases = std::string(answerInitialize) + R"(
    *'"method":"tools/list"'*)
      cursor="c$id"; [ "$id" = ")" + std::to_string(lastPageID) + R"(" ] && cursor=""
      reply "{\"tools\":[{\"name\":\"t$id\"}],\"nextCursor\":\"$cursor\"}" ;;
)";
        MCPStdioConnection connection(shellServer(folder, cases));
        ASSERT_TRUE(connection.initialize(10).has_value());
        const auto tools = connection.listTools(10);
        ASSERT_TRUE(tools.has_value()) << tools.error().message;
        ASSERT_EQ(tools->size(), static_cast<std::size_t>(expectedPages)) << lastPageID;
        EXPECT_EQ(tools->front().name, "t2");
        // For {4, 3} the pages are requests 2, 3 and 4, so the last tool is t4. For {0, 50} they
        // are requests 2 to 51, so it is t51.
        EXPECT_EQ(tools->back().name, "t" + std::to_string(expectedPages + 1));
        EXPECT_EQ(connection.lastRequestID(), expectedPages + 1);
        EXPECT_TRUE(eventually([&] {
            const auto written = connection.stderrText();
            return written.find(R"("id":2,"method":"tools/list","params":{}})") != std::string::npos
                && written.find(R"("id":3,"method":"tools/list","params":{"cursor":"c2"}})") != std::string::npos;
        }, "the first page without and the second with the cursor"));
        connection.terminate(5);
    }
}

// The server writes 7,000,000 bytes without a line end and then sleeps, so it would neither
// complete a message nor exit by itself.
TEST(MCPStdioConnectionTest, OutputWithoutLineEndsIsBoundedAndKillsTheServer)
{
    TestSupport::TemporaryFolder folder;
    const std::string cases = std::string(answerInitialize) + R"(
    *'"method":"tools/list"'*) head -c 7000000 /dev/zero | tr '\0' 'x'; sleep 600 ;;
)";
    MCPStdioConnection connection(shellServer(folder, cases));
    ExitRecorder exits;
    connection.setExitHandler(exits.handler());
    ASSERT_TRUE(connection.initialize(10).has_value());
    // The long limit makes sure that the failure comes from the amount of output and not from the
    // time.
    const auto listed = connection.listTools(600);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().message, "MCP stdio output exceeded the safety limit");
    connection.waitForExit();
    // A process ended by a signal is reported as 128 plus its number, and SIGKILL is 9: 128 + 9 =
    // 137.
    EXPECT_TRUE(eventually([&] { return exits.seen() == std::vector<int>{137}; }, "the exit handler with code 137"));
    // The reason is kept: later requests repeat it instead of saying that the server is not
    // running.
    EXPECT_EQ(connection.request("tools/list", std::nullopt, 1).error().message,
              "MCP stdio output exceeded the safety limit");
}

TEST(MCPStdioConnectionTest, ArgumentsOverTheLimitAreNeverSent)
{
    TestSupport::TemporaryFolder folder;
    const std::string cases = std::string(answerInitialize) + R"(
    *'"method":"tools/call"'*) reply '{"content":[]}' ;;
)";
    MCPStdioConnection connection(shellServer(folder, cases));
    ASSERT_TRUE(connection.initialize(10).has_value());
    // {"v":"..."} is 8 bytes around the text.
    const auto exact = JSONValue::object({{"v", std::string(MCPStdioConnection::argumentsLimit - 8, 'a')}});
    // limit - 7 letters and the 8 bytes around them make limit + 1, the smallest size that is
    // refused.
    const auto over = JSONValue::object({{"v", std::string(MCPStdioConnection::argumentsLimit - 7, 'a')}});
    EXPECT_TRUE(connection.callTool("t", exact, 30).has_value());
    const auto refused = connection.callTool("t", over, 30);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "MCP tool arguments exceeded the safety limit");
    // Initialize and the accepted call took 1 and 2. The refused call took no identifier.
    EXPECT_EQ(connection.lastRequestID(), 2);
    connection.terminate(5);
}

TEST(MCPStdioConnectionTest, CancellingACallTellsTheServer)
{
    TestSupport::TemporaryFolder folder;
    MCPStdioConnection connection(shellServer(folder, std::string(answerInitialize) + "    *) : ;;\n"));
    ASSERT_TRUE(connection.initialize(10).has_value());
    DesktopCore::CancellationToken token;
    // Waits until the server has echoed the call, so the cancellation meets a request that was
    // really sent.
    std::thread canceller([&] {
        if (eventually([&] { return connection.stderrText().find("tools/call") != std::string::npos; }, "the call"))
            token.cancel();
    });
    const auto call = connection.callTool("slow", nullptr, 600, token);
    // Joined before any assertion can leave the test, because destroying a joinable thread ends
    // the whole program.
    canceller.join();
    ASSERT_FALSE(call.has_value());
    EXPECT_TRUE(call.error().cancelled);
    EXPECT_TRUE(eventually([&] {
        return connection.stderrText().find(
                   R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2,"reason":"Task stopped"}})")
            != std::string::npos;
    }, "the cancel notification"));
    connection.terminate(5);
}

TEST(MCPStdioConnectionTest, ServerIgnoringTerminationIsKilledAfterTheGrace)
{
    TestSupport::TemporaryFolder folder;
    // Ignored signals stay ignored in the sleep, which outlives the closed input.
    MCPStdioConnection connection(shellServer(folder, std::string(answerInitialize), "trap '' TERM\n", "sleep 600\n"));
    ExitRecorder exits;
    connection.setExitHandler(exits.handler());
    ASSERT_TRUE(connection.initialize(10).has_value());
    // The 0.2 seconds are the time the server gets to stop by itself. It ignores SIGTERM and
    // sleeps on after its input closes, so it has to be killed.
    connection.terminate(0.2);
    // The process is gone when terminate returns, though the handler may be told a little later,
    // hence the polling below.
    EXPECT_FALSE(connection.runningProcessID());
    EXPECT_TRUE(eventually([&] { return exits.seen() == std::vector<int>{137}; }, "the exit handler with code 137"));
}

// The failure names the last part of the program's path and the system's reason. Requests and
// terminate must still return normally although no process was ever started.
TEST(MCPStdioConnectionTest, AProgramThatDoesNotExist)
{
    MCPStdioConnection connection({"/nonexistent/korvane-no-such-server", {}, {}, std::nullopt});
    const auto started = connection.initialize(1);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, "Could not start korvane-no-such-server: No such file or directory");
    EXPECT_EQ(connection.request("x", std::nullopt, 1).error().message, "Server not running");
    connection.terminate(1);
}

} // namespace

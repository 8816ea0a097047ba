/*
 * Runs the stdio and HTTP clients against real MCP servers from npm and feeds their answers
 * through the schema and output conversion. The fixture finds node and the installed packages, and
 * its start method launches a stdio server that is already initialized. For HTTP, a helper runs
 * the server as a child process on a free port, and a test has to wait until it listens before
 * connecting. Without node the tests are skipped, but missing server packages are a failure.
 */
#include "ToolsIntegrations/ExecutableLocator.h"
#include "ToolsIntegrations/MCPStdioConnection.h"
#include "ToolsIntegrations/RemoteMCPConnection.h"
#include "ToolsIntegrations/RemoteMCPTools.h"

#include "DesktopAgent/Processes/ChildProcess.h"

#include "support/Eventually.h"

#include "support/JSONParsing.h"
#include "support/NpmCache.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ToolsIntegrations;
using DesktopCore::JSONValue;
using TestSupport::parsedJSON;

// Declared at global scope because it names the C library's variable. Inside the unnamed namespace
// it would declare a separate one with no definition.
extern char** environ;

namespace {

// Copies the environment into a map, in the form the locator takes.
std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> environment;
    // The array has no length; a null pointer marks its end.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Split at the first equals sign, so A=b=c gives the name A and the value b=c. An entry
        // without the sign is skipped.
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return environment;
}

// getenv returns null for an unset variable, and a string must not be built from null, so unset
// becomes empty text.
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The servers scripts/bootstrap installs, outside the repository.
std::filesystem::path toolServerFolder()
{
    return TestSupport::npmCacheFolder("tool-servers") / "node_modules" / "@modelcontextprotocol";
}

// Every test gets a folder of its own, which serves as both the working folder and HOME of the
// stdio servers it starts.
class NpmToolServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ExecutableLocator locator(processEnvironment(), variable("HOME"));
        node_ = locator.locate("node");
        // The skip also keeps the test body from running, so the tests can dereference node_
        // without checking it.
        if (!node_) GTEST_SKIP() << "node is not installed, so the npm tool servers cannot run";
        path_ = locator.searchPath(node_);
        ASSERT_TRUE(std::filesystem::exists(toolServerFolder() / "server-everything" / "package.json"))
            << "the tool servers are missing from " << toolServerFolder() << ": run scripts/bootstrap";
    }

    // PATH and HOME are set last and replace any values the caller passed. A failed handshake is
    // recorded as a failure, but the connection is still returned, since a fatal assertion cannot
    // be used in a function with a result.
    std::shared_ptr<MCPStdioConnection> start(const std::string& package, std::vector<std::string> arguments,
                                              std::map<std::string, std::string> environment = {})
    {
        // Node takes its first argument as the script to run, so the server's own arguments have
        // to come after it.
        arguments.insert(arguments.begin(), (toolServerFolder() / package / "dist" / "index.js").string());
        environment["PATH"] = path_;
        environment["HOME"] = folder_.path().string();
        auto connection = std::make_shared<MCPStdioConnection>(
            MCPStdioConnection::Launch{*node_, arguments, environment, folder_.path().string()});
        const auto initialized = connection->initialize(60);
        // The streamed text is evaluated only when the check fails, so error() is not called on a
        // successful result.
        EXPECT_TRUE(initialized.has_value()) << initialized.error().message << "\n" << connection->stderrText();
        return connection;
    }

    // The pointer leads into the caller's vector and is valid only as long as that vector is alive
    // and unchanged. It is null when no tool has the name.
    static const MCPToolInfo* find(const std::vector<MCPToolInfo>& tools, std::string_view name)
    {
        for (const auto& tool : tools) {
            if (tool.name == name) return &tool;
        }
        return nullptr;
    }

    std::optional<std::string> node_;
    std::string path_;
    TestSupport::TemporaryFolder folder_;
};

// Checks that text, images, resources and errors from a real server each arrive in the form the
// output conversion promises.
TEST_F(NpmToolServerTest, EverythingServerListsAndCallsToolsOfEveryResultKind)
{
    auto server = start("server-everything", {"stdio"});
    const auto tools = server->listTools(60);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    // Stops the test when a name is missing, so the lookup of get-sum further down can be
    // dereferenced directly.
    for (const char* name : {"echo", "get-sum", "get-tiny-image", "get-resource-reference"})
        ASSERT_NE(find(*tools, name), nullptr) << name;

    // Every listed schema flattens to a self-contained object schema.
    for (const auto& tool : *tools) {
        // value() throws when flattening failed, which the framework reports as a failure of this
        // test.
        const auto flat = RemoteMCPTools::flattenSchema(tool.inputSchema).value();
        EXPECT_EQ(*flat["type"], JSONValue("object")) << tool.name;
        EXPECT_NE(flat["properties"], nullptr) << tool.name;
    }
    const auto sum = RemoteMCPTools::flattenSchema(find(*tools, "get-sum")->inputSchema).value();
    EXPECT_NE((*sum["properties"])["a"], nullptr);

    const auto echo = server->callTool("echo", parsedJSON(R"({"message":"hallo"})"), 60);
    ASSERT_TRUE(echo.has_value()) << echo.error().message;
    // A result of text alone becomes a plain string and not an array of parts.
    EXPECT_EQ(RemoteMCPTools::toolOutput(*echo, "echo", "everything")->content, JSONValue("Echo: hallo"));

    const auto image = server->callTool("get-tiny-image", JSONValue::Object(), 60);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    const auto imageOutput = RemoteMCPTools::toolOutput(*image, "get-tiny-image", "everything").value();
    bool sawImage = false;
    // A result with an image becomes an array of parts, in which the image is an image_url part
    // holding its data as a base64 URL.
    for (const auto& part : *imageOutput.content.arrayValue()) {
        if (*part["type"] == JSONValue("image_url"))
            sawImage = (*(*part["image_url"])["url"]).stringValue()->starts_with("data:image/png;base64,");
    }
    EXPECT_TRUE(sawImage) << imageOutput.content.jsonString();

    const auto resource = server->callTool("get-resource-reference", parsedJSON(R"({"resourceType":"Text","resourceId":1})"), 60);
    ASSERT_TRUE(resource.has_value()) << resource.error().message;
    const auto resourceOutput = RemoteMCPTools::toolOutput(*resource, "get-resource-reference", "everything").value();
    // A resource result also becomes an array of parts, so its text is looked for in the
    // serialized whole.
    ASSERT_NE(resourceOutput.content.arrayValue(), nullptr);
    EXPECT_NE(resourceOutput.content.jsonString().find("Resource 1"), std::string::npos);

    // Wrong arguments: the server answers with a result it marks as an error.
    const auto wrong = server->callTool("get-sum", parsedJSON(R"({"a":"x"})"), 60);
    // The call itself succeeds, because the server did answer. Only toolOutput turns the error
    // mark into a failure, with the tool and the server named in front of the server's words.
    ASSERT_TRUE(wrong.has_value()) << wrong.error().message;
    const auto failed = RemoteMCPTools::toolOutput(*wrong, "get-sum", "everything");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("MCP tool 'get-sum' on server 'everything' returned an error: "));

    const auto unknown = server->callTool("no-such-tool", JSONValue::Object(), 60);
    // A server may report an unknown tool as a protocol error or as a result marked as an error,
    // and either is accepted.
    EXPECT_TRUE(!unknown.has_value() || (*unknown)["isError"] != nullptr);

    server->terminate(5);
    EXPECT_FALSE(server->runningProcessID());
}

// The allowed folder is the server's only argument. A file inside it can be read, and a path
// outside it must come back as an error.
TEST_F(NpmToolServerTest, FilesystemServerReadsOnlyItsFolder)
{
    const std::string allowed = folder_.folder("allowed");
    std::ofstream(allowed + "/note.txt") << "inhoud van de notitie";
    auto server = start("server-filesystem", {allowed});
    const auto tools = server->listTools(60);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    const MCPToolInfo* read = find(*tools, "read_text_file");
    ASSERT_NE(read, nullptr);
    // This comes from the annotations the server sent with the tool.
    EXPECT_TRUE(read->isReadOnly());

    const auto note = server->callTool("read_text_file", JSONValue::object({{"path", allowed + "/note.txt"}}), 60);
    ASSERT_TRUE(note.has_value()) << note.error().message;
    EXPECT_EQ(RemoteMCPTools::toolOutput(*note, "read_text_file", "filesystem")->content, JSONValue("inhoud van de notitie"));

    const auto outside = server->callTool("read_text_file", JSONValue::object({{"path", "/etc/hostname"}}), 60);
    ASSERT_TRUE(outside.has_value()) << outside.error().message;
    // The refusal arrives as an ordinary answer marked as an error, so the call has a value while
    // its converted output has none.
    EXPECT_FALSE(RemoteMCPTools::toolOutput(*outside, "read_text_file", "filesystem").has_value());
    server->terminate(5);
}

TEST_F(NpmToolServerTest, MemoryServerKeepsItsGraphInTheGivenFile)
{
    const std::string file = folder_ / "graph.jsonl";
    // The variable is passed through start, which adds PATH and HOME to it.
    auto server = start("server-memory", {}, {{"MEMORY_FILE_PATH", file}});
    const auto tools = server->listTools(60);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    ASSERT_NE(find(*tools, "create_entities"), nullptr);
    for (const auto& tool : *tools) {
        const auto flat = RemoteMCPTools::flattenSchema(tool.inputSchema).value();
        // Definitions have to be gone after flattening, since a flat schema carries no separate
        // section to refer to.
        EXPECT_EQ(flat["$defs"], nullptr) << tool.name;
    }

    const auto created = server->callTool(
        "create_entities",
        parsedJSON(R"({"entities":[{"name":"Ann","entityType":"person","observations":["drinkt thee"]}]})"), 60);
    ASSERT_TRUE(created.has_value()) << created.error().message;
    // Reading the graph back in a second call shows that the server stored the entity and did not
    // merely acknowledge it.
    const auto graph = server->callTool("read_graph", JSONValue::Object(), 60);
    ASSERT_TRUE(graph.has_value()) << graph.error().message;
    EXPECT_NE(graph->serialized().find("drinkt thee"), std::string::npos);
    server->terminate(5);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A call that is pending when its server is killed must fail with the exit code instead of waiting
// for its limit of 120 seconds.
TEST_F(NpmToolServerTest, AServerKilledMidCallFailsTheCallAndIsReported)
{
    auto server = start("server-everything", {"stdio"});
    // The kill comes from a second thread because callTool blocks this one until the call is
    // settled.
    std::thread killer([&] {
        // Ends the whole group while the long operation is running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // A negative number addresses a process group, so this relies on the server leading a
        // group with its own identifier. When no process is running, nothing is sent.
        if (const auto pid = server->runningProcessID()) ::kill(-*pid, SIGKILL);
    });
    const auto call = server->callTool("trigger-long-running-operation", parsedJSON(R"({"duration":30,"steps":5})"), 120);
    // Joined before the assertions, since leaving the test with a joinable thread would end the
    // program.
    killer.join();
    ASSERT_FALSE(call.has_value());
    // 128 plus 9, the number of SIGKILL.
    EXPECT_EQ(call.error().message, "MCP server stopped with code 137");
    EXPECT_EQ(server->callTool("echo", JSONValue::Object(), 5).error().message, "Server not running");
}

// A port nobody listens on right now.
int freePort()
{
    // Binds to port 0 on the loopback address, which makes the system pick an unused port, and
    // then asks for the number it picked. The socket is closed again so that the server can take
    // the port. The result is 0 when binding or asking fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed as a whole, which also leaves the port at 0, the request for any free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The everything server over HTTP ("streamableHttp" or "sse"), running until the test ends.
class HttpEverythingServer {
public:
    // A server that fails to start leaves process_ null, which waitUntilListening then reports.
    // The output callback holds a pointer to this object, so the object has to stay where it is
    // while the process runs.
    HttpEverythingServer(const std::string& node, const std::string& path, const std::string& transport)
        : port_(freePort())
    {
        const auto script = (toolServerFolder() / "server-everything" / "dist" / "index.js").string();
        auto started = DesktopAgent::ChildProcess::start(
            node, {script, transport}, {{"PATH", path}, {"PORT", std::to_string(port_)}}, std::nullopt,
            [this](DesktopAgent::ChildProcess::Stream, std::span<const std::uint8_t> bytes) {
                // Output may arrive on another thread while the test searches the log, so both
                // sides take the lock.
                std::lock_guard guard(lock_);
                log_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            });
        if (started) process_ = std::move(*started);
    }

    // The server counts as ready once its port number appears in its output, on either stream.
    // This gives up after 60 seconds, and returns false at once when there is no process.
    bool waitUntilListening()
    {
        return process_ && static_cast<bool>(TestSupport::eventually([&] {
                   std::lock_guard guard(lock_);
                   return log_.find(std::to_string(port_)) != std::string::npos;
               }, "the server listening", std::chrono::seconds(60)));
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int port_;
    std::mutex lock_;
    std::string log_;
    // Declared last and so destroyed first, while the lock and the log used by its output callback
    // still exist.
    std::unique_ptr<DesktopAgent::ChildProcess> process_; // killed with its group at the end
};

// Covers the newer transport, in which the server assigns a session that the client has to hold.
TEST_F(NpmToolServerTest, EverythingServerOverStreamableHTTP)
{
    HttpEverythingServer server(*node_, path_, "streamableHttp");
    ASSERT_TRUE(server.waitUntilListening());
    RemoteMCPConnection connection(server.url("/mcp"), {});
    const auto connected = connection.connect(RemoteMCPConnection::defaultTimeout);
    ASSERT_TRUE(connected.has_value()) << connected.error().message;
    EXPECT_FALSE(connection.usesLegacyTransport());
    EXPECT_TRUE(connection.sessionID().has_value());

    const auto tools = connection.listTools(RemoteMCPConnection::defaultTimeout);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    ASSERT_NE(find(*tools, "get-sum"), nullptr);
    const auto flat = RemoteMCPTools::flattenSchema(find(*tools, "get-sum")->inputSchema).value();
    EXPECT_NE((*flat["properties"])["b"], nullptr);

    const auto sum = connection.callTool("get-sum", parsedJSON(R"({"a":2,"b":3})"), RemoteMCPConnection::toolCallTimeout);
    ASSERT_TRUE(sum.has_value()) << sum.error().message;
    const auto text = RemoteMCPTools::toolOutput(*sum, "get-sum", "everything");
    ASSERT_TRUE(text.has_value());
    // The server words its answer as a sentence, so only the sum 2 + 3 = 5 is looked for in it.
    EXPECT_NE(text->content.stringValue()->find('5'), std::string::npos);

    // Null arguments are accepted here too, as for a tool that takes none.
    const auto image = connection.callTool("get-tiny-image", nullptr, RemoteMCPConnection::toolCallTimeout);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_NE(RemoteMCPTools::toolOutput(*image, "get-tiny-image", "everything")->content.jsonString().find("data:image/png;base64,"),
              std::string::npos);

    // After the session ended the server refuses it (this server with 400, which, unlike 404,
    // starts no new session): the refusal is reported with the server's words.
    connection.close();
    // Closing does not stop this call from reaching the server, so the failure carries an HTTP
    // status and body.
    const auto refused = connection.callTool("echo", parsedJSON(R"({"message":"weer"})"), RemoteMCPConnection::toolCallTimeout);
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(refused.error().httpError.has_value());
    EXPECT_EQ(refused.error().httpError->status, 400);
    EXPECT_FALSE(refused.error().httpError->body.empty());
    EXPECT_TRUE(refused.error().message.starts_with("The MCP server answered HTTP 400: ")) << refused.error().message;
}

// Falling back to the older transport must be invisible to the caller: listing and calling work as
// before, and only usesLegacyTransport tells the difference.
TEST_F(NpmToolServerTest, EverythingServerOverTheLegacyEventStream)
{
    HttpEverythingServer server(*node_, path_, "sse");
    ASSERT_TRUE(server.waitUntilListening());
    // The handshake POST to the stream's address is refused, so the connection falls back.
    RemoteMCPConnection connection(server.url("/sse"), {});
    const auto connected = connection.connect(RemoteMCPConnection::defaultTimeout);
    ASSERT_TRUE(connected.has_value()) << connected.error().message;
    EXPECT_TRUE(connection.usesLegacyTransport());

    const auto tools = connection.listTools(RemoteMCPConnection::defaultTimeout);
    ASSERT_TRUE(tools.has_value()) << tools.error().message;
    ASSERT_NE(find(*tools, "echo"), nullptr);
    const auto echo = connection.callTool("echo", parsedJSON(R"({"message":"oud"})"), RemoteMCPConnection::toolCallTimeout);
    ASSERT_TRUE(echo.has_value()) << echo.error().message;
    EXPECT_EQ(RemoteMCPTools::toolOutput(*echo, "echo", "everything")->content, JSONValue("Echo: oud"));
    const auto resource = connection.callTool("get-resource-reference", parsedJSON(R"({"resourceType":"Text","resourceId":2})"),
                                              RemoteMCPConnection::toolCallTimeout);
    ASSERT_TRUE(resource.has_value()) << resource.error().message;
    // The identifier 2 that was asked for has to come back in the text, which shows that the
    // arguments reached the server.
    EXPECT_NE(RemoteMCPTools::toolOutput(*resource, "r", "everything")->content.jsonString().find("Resource 2"), std::string::npos);

    connection.close();
    // Here the closed connection fails with the client's own message, whereas over streamable HTTP
    // the refusal came from the server.
    EXPECT_EQ(connection.callTool("echo", parsedJSON(R"({"message":"x"})"), 5).error().message, "The MCP connection was closed");
}

} // namespace

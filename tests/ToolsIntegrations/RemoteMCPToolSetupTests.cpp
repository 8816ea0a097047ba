/*
 * Tests how configured MCP servers become callable tools. The first tests need no network: they
 * parse records, derive name prefixes and build auth headers. The last one runs
 * RemoteMCPTools::setup against a local httplib server on its own thread, checks which servers and
 * tools come through, and then calls the tools it got back. The server's handler and the test
 * share the list of Authorization headers seen, which a mutex guards.
 */
#include "ToolsIntegrations/RemoteMCPServer.h"
#include "ToolsIntegrations/RemoteMCPTool.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "support/JSONParsing.h"
#include "support/ServingThread.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>

using namespace ToolsIntegrations;
using TestSupport::parsedJSON;

namespace {

RemoteMCPServer server(std::string name, std::string url = "http://127.0.0.1:1/mcp")
{
    RemoteMCPServer value;
    // The id is copied before the name is moved out; the other order could leave the id empty.
    // Both end up equal.
    value.id = name;
    value.name = std::move(name);
    value.url = std::move(url);
    return value;
}

TEST(RemoteMCPServerTest, RecordsFromJSON)
{
    const auto minimal = RemoteMCPServer::fromJSON(parsedJSON(R"({"id":"s1","url":"https://x"})")).value();
    // With only id and url given, the name falls back to the id, the transport to "http" and the
    // auth type to "none".
    EXPECT_EQ(minimal, (RemoteMCPServer{"s1", "s1", "https://x", "http", "none", std::nullopt, {}, std::nullopt, {}}));
    EXPECT_EQ(RemoteMCPServer::fromJSON(parsedJSON(R"({"connectorId":"c"})"))->id, "c");
    // connectorId steps in only when id is absent: an id that is present but empty fails the
    // record even with a connectorId beside it.
    EXPECT_FALSE(RemoteMCPServer::fromJSON(parsedJSON(R"({"id":"","connectorId":"c"})")).has_value());
    EXPECT_FALSE(RemoteMCPServer::fromJSON(parsedJSON(R"({"id":3})")).has_value());
    const auto full = RemoteMCPServer::fromJSON(parsedJSON(
        R"({"id":"s","name":"","headers":{"A":"1","B":2},"enabledTools":["t",1],"requiredScopes":["r"],"apiKeyHeader":"K"})"));
    // An empty name that is present is kept; the fallback to the id is for a missing one. Entries
    // of the wrong type are dropped singly: header B (2) and tool 1 vanish without failing the
    // record.
    EXPECT_EQ(full->name, "");
    EXPECT_EQ(full->headers, (std::map<std::string, std::string>{{"A", "1"}}));
    EXPECT_EQ(full->enabledTools, std::vector<std::string>{"t"});
    EXPECT_EQ(full->requiredScopes, std::vector<std::string>{"r"});
    // An empty list must stay distinct from a missing one: the setup test below relies on it to
    // offer no tools, while no list means no filter.
    EXPECT_EQ(RemoteMCPServer::fromJSON(parsedJSON(R"({"id":"s","enabledTools":[]})"))->enabledTools, std::vector<std::string>{});

    EXPECT_EQ(RemoteMCPToken::fromJSON(parsedJSON(R"({"accessToken":"t","scope":"a b"})")), (RemoteMCPToken{"t", "a b"}));
    EXPECT_FALSE(RemoteMCPToken::fromJSON(parsedJSON(R"({"accessToken":""})")).has_value());
}

TEST(RemoteMCPServerTest, PrefixesAreSafeAndUnique)
{
    // A replaced character gives one underscore, not one per byte, so the two-byte é yields
    // "caf_". A digit or dash in front is kept and gets an underscore before it, as in
    // "_3D_tools".
    const std::pair<std::string, std::string> names[] = {
        {"Files", "Files"}, {"Bestanden & mappen", "Bestanden___mappen"}, {"3D tools", "_3D_tools"},
        {"", "_server"}, {"caf\u00e9", "caf_"}, {"_x.y:z-1", "_x.y:z-1"}, {"-a", "_-a"},
    };
    for (const auto& [name, prefix] : names) EXPECT_EQ(RemoteMCPTools::sanitizeServerName(name), prefix) << name;
    // Suffixed names count as taken too. The second Files becomes Files_2, so the server really
    // named Files_2 turns into Files_2_2, and the last Files moves on to Files_3.
    EXPECT_EQ(RemoteMCPTools::uniquePrefixes({server("Files"), server("Files"), server("Files_2"), server("Files")}),
              (std::vector<std::string>{"Files", "Files_2", "Files_2_2", "Files_3"}));
}

TEST(RemoteMCPServerTest, AuthenticationHeaders)
{
    using Headers = std::vector<DesktopCore::HttpHeader>;
    auto oauth = server("o");
    oauth.authType = "oauth";
    oauth.requiredScopes = {"a", "b"};
    // The token grants a and c where a and b are required: the extra c does no harm and only b is
    // reported. Without a token, as below, both count as missing.
    EXPECT_EQ(RemoteMCPTools::authHeaders(oauth, RemoteMCPToken{"t", "a c"}).error().message,
              "MCP OAuth-token mist vereiste scopes: b");
    EXPECT_EQ(RemoteMCPTools::authHeaders(oauth, std::nullopt).error().message, "MCP OAuth-token mist vereiste scopes: a, b");
    EXPECT_EQ(RemoteMCPTools::authHeaders(oauth, RemoteMCPToken{"t", "b a"}).value(), (Headers{{"Authorization", "Bearer t"}}));

    auto bearer = server("b");
    bearer.authType = "bearer";
    // A configured Authorization header wins: the bearer token is left out, not added as a second
    // header.
    bearer.headers = {{"Authorization", "Basic x"}};
    EXPECT_EQ(RemoteMCPTools::authHeaders(bearer, RemoteMCPToken{"t", {}}).value(), (Headers{{"Authorization", "Basic x"}}));

    auto key = server("k");
    key.authType = "api-key";
    EXPECT_EQ(RemoteMCPTools::authHeaders(key, RemoteMCPToken{"raw", {}}).value(), (Headers{{"X-API-Key", "raw"}}));
    key.apiKeyHeader = "Api-Token";
    EXPECT_EQ(RemoteMCPTools::authHeaders(key, RemoteMCPToken{"raw", {}}).value(), (Headers{{"Api-Token", "raw"}}));
    // The fixed X-Secret-KEY header keeps the token out even though its name differs from
    // apiKeyHeader, so no Api-Token header appears.
    key.headers = {{"X-Secret-KEY", "fixed"}};
    EXPECT_EQ(RemoteMCPTools::authHeaders(key, RemoteMCPToken{"raw", {}}).value(), (Headers{{"X-Secret-KEY", "fixed"}}));
    EXPECT_EQ(RemoteMCPTools::authHeaders(server("n"), RemoteMCPToken{"t", {}}).value(), Headers{});
}

// Definitions that each point twice to the next, 24 deep: millions of values once flattened.
std::string fanOutSchema()
{
    // Flattened, a definition has 3 values of its own plus two copies of the next, and D24 has 2.
    // With the root that makes 5 * 2^24 = 83,886,080 values.
    std::string defs;
    for (int i = 0; i < 24; ++i) {
        const std::string next = "\"#/$defs/D" + std::to_string(i + 1) + "\"";
        defs += "\"D" + std::to_string(i) + R"(":{"type":"object","properties":{"a":{"$ref":)" + next +
                R"(},"b":{"$ref":)" + next + "}}},";
    }
    return R"({"type":"object","properties":{"root":{"$ref":"#/$defs/D0"}},"$defs":{)" + defs + R"("D24":{"type":"string"}}})";
}

// Answers the handshake and lists three tools, one whose schema is too large to offer; records
// the Authorization header it saw.
struct ListingServer {
    httplib::Server http;
    // Guards authorizations: the handler runs on httplib's threads while the test reads the list
    // on its own.
    std::mutex lock;
    std::vector<std::string> authorizations;

    ListingServer()
    {
        // The handler keeps this, so the object must stay at its address for as long as requests
        // can arrive.
        http.Post("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
            const auto message = OrderedJSON::parse(request.body).value_or(OrderedJSON());
            const std::string method = message["method"] ? *message["method"]->stringValue() : "";
            // Serialized, not read as a string, so a numeric or a string id returns in the reply
            // in its own JSON form.
            const std::string id = message["id"] ? message["id"]->serialized() : "0";
            {
                std::lock_guard guard(lock);
                authorizations.push_back(request.get_header_value("Authorization"));
            }
            // A JSON-RPC notification gets no reply object, hence the bare 202.
            if (method == "notifications/initialized") {
                response.status = 202;
                return;
            }
            std::string result = R"({"protocolVersion":"2025-06-18"})";
            // The hints differ on purpose of the checks below: read has the string "true", write
            // the boolean. Only read carries a small local reference to flatten, and write has no
            // schema.
            if (method == "tools/list")
                result = R"({"tools":[{"name":"read","description":"Reads.","annotations":{"readOnlyHint":"true"},)"
                         R"("inputSchema":{"type":"object","properties":{"p":{"$ref":"#/$defs/P"}},"$defs":{"P":{"type":"string"}}}},)"
                         R"({"name":"write","annotations":{"readOnlyHint":true}},)"
                         R"({"name":"tree","inputSchema":)" + fanOutSchema() + "}]}";
            if (method == "tools/call") {
                const std::string name = *(*message["params"])["name"]->stringValue();
                result = name == "write" ? R"({"content":[{"type":"text","text":"nope"}],"isError":true})"
                                         : R"({"content":[{"type":"text","text":"done"}]})";
            }
            response.set_content(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + result + "}", "application/json");
        });
    }
};

TEST(RemoteMCPToolSetupTest, ToolsOfReachableServersInListOrder)
{
    ListingServer listing;
    // Declared after listing and so destroyed before it, while the handler's object still exists.
    TestSupport::ServingThread serving(listing.http);
    ASSERT_TRUE(serving.listening());
    const std::string url = "http://127.0.0.1:" + std::to_string(serving.port()) + "/mcp";

    // The URL works, so the transport alone keeps this server's tools out. It is not reported as
    // unavailable either.
    auto stdio = server("local", url);
    stdio.transport = "stdio";
    auto onlyRead = server("Files", url);
    onlyRead.enabledTools = std::vector<std::string>{"read"};
    auto none = server("Files", url);
    none.enabledTools = std::vector<std::string>{};
    auto all = server("Docs & more", url);
    all.authType = "bearer";
    const std::vector<RemoteMCPServer> servers = {server("Broken", ""), stdio,  onlyRead, server("Ftp", "ftp://h/x"),
                                                  none,                 all,    server("Gone", "http://127.0.0.1:1/mcp")};
    const auto setup = RemoteMCPTools::setup(servers, {{"Docs & more", RemoteMCPToken{"secret", {}}}});

    // An empty URL, a scheme other than HTTP and a refused connection all end here, in list order,
    // without stopping the other servers.
    EXPECT_EQ(setup.unavailable, (std::vector<std::string>{"Broken", "Ftp", "Gone"}));
    // Only two servers contribute tools, so one connection is there without any tool.
    EXPECT_EQ(setup.connections.size(), 3u);
    std::vector<std::string> names;
    for (const auto& tool : setup.tools) names.push_back(tool->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Files__read", "Docs___more__read", "Docs___more__write"}));
    // Only the server that offers every tool lists the oversized one, which is refused by name.
    ASSERT_EQ(setup.refusedTools.size(), 1u);
    EXPECT_NE(setup.refusedTools[0].find("'tree'"), std::string::npos) << setup.refusedTools[0];
    EXPECT_NE(setup.refusedTools[0].find("'Docs & more'"), std::string::npos) << setup.refusedTools[0];

    const auto& read = *setup.tools[0];
    EXPECT_EQ(read.definition().description, "Reads.");
    EXPECT_EQ(read.definition().parameters,
              parsedJSON(R"({"type":"object","properties":{"p":{"type":"string"}}})"));
    // The string "true" does not count as a read-only hint; only the boolean on write does.
    EXPECT_EQ(read.kind(), DesktopAgent::ToolKind::unknown);
    EXPECT_EQ(setup.tools[2]->kind(), DesktopAgent::ToolKind::readOnly);

    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
    EXPECT_EQ(read.call(nullptr, context, {})->content, DesktopCore::JSONValue("done"));
    // An error reported by the server uses the tool's and server's own names, not the prefixed
    // name.
    EXPECT_EQ(setup.tools[2]->call(nullptr, context, {}).error().as<DesktopAgent::MCPToolError>()->message,
              "MCP tool 'write' on server 'Docs & more' returned an error: nope");
    {
        // The server is still running, so the list is read under the lock.
        std::lock_guard guard(listing.lock);
        EXPECT_NE(std::find(listing.authorizations.begin(), listing.authorizations.end(), "Bearer secret"),
                  listing.authorizations.end());
    }
    // Comes after the calls above, which go through these connections.
    RemoteMCPTools::close(setup.connections);

    // A server that stopped answering: the call names the tool.
    auto gone = std::make_shared<RemoteMCPConnection>("http://127.0.0.1:1/mcp", std::vector<DesktopCore::HttpHeader>{});
    RemoteMCPTool orphan("Gone", "Gone", MCPToolInfo{"t", std::nullopt, std::nullopt, std::nullopt}, gone);
    EXPECT_TRUE(orphan.call(nullptr, context, {}).error().as<DesktopAgent::MCPToolError>()->message.starts_with(
        "Error calling tool Gone__t: "));
}

} // namespace

// The server-bridged tools, provider files and connector functions against korvane-backend over its
// REST protocol: what this machine cannot serve is refused clearly, never made up.
#include "ToolsIntegrations/ConnectorTools.h"
#include "ToolsIntegrations/NativeProviderTools.h"
#include "ToolsIntegrations/ServerBridgedTools.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Rest/RestBackend.h"
#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/IntegrationFunctions.h"

#include <gtest/gtest.h>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// The relay as the application sends it: "generateAIResponse" streamed over the REST client.
class RestTransport final : public ProviderTransport {
public:
    // The client is shared: the transport keeps its own reference to the functions object for as
    // long as the tool context holds the transport.
    explicit RestTransport(std::shared_ptr<CloudBackend::Functions> functions) : functions_(std::move(functions)) {}

    // The first argument, the name the caller streams under, is left unnamed and unused: whatever
    // is asked, the request goes to "generateAIResponse" with the body as its data. Chunks are
    // converted from AnyValue to JSONValue one by one and handed to onChunk while the call is
    // running; the final answer comes back as the return value.
    std::expected<JSONValue, AgentError> stream(std::string_view, const JSONValue& body, const ChunkHandler& onChunk,
                                                const DesktopCore::CancellationToken& token) override
    {
        auto answer = functions_->stream(
            "generateAIResponse", body.anyValue(), std::chrono::seconds(30),
            [&](const AnyValue& message) { onChunk(JSONValue::fromAny(message)); }, token);
        // A backend status becomes a provider error that carries the status name as its code and
        // the server's message unchanged. The refusal texts compared in the tests below travel
        // this way.
        if (!answer)
            return std::unexpected(
                AgentError::provider(std::string(CloudBackend::statusName(answer.error().code)), answer.error().message));
        return JSONValue::fromAny(*answer);
    }

private:
    std::shared_ptr<CloudBackend::Functions> functions_;
};

// Runs a real server and a signed-in REST client in one process. Tests act as the user through
// rest or context, and arrange stored data through local, which bypasses the network.
class BackendBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = CloudBackend::LocalBackend::open();
        ASSERT_TRUE(opened);
        local = *opened;
        CloudBackend::registerChatFunctions(*local, {"http://127.0.0.1:9"});
        CloudBackend::registerIntegrationFunctions(*local);
        // The server is given the same LocalBackend that the fixture keeps, so documents a test
        // writes through local->firestore() are seen by the functions called over REST.
        auto started = CloudBackend::BackendServer::start(local);
        ASSERT_TRUE(started);
        server = std::move(*started);
        // Project and bucket are read from the running backend's own options, so client and server
        // agree on them without a second copy of the values.
        rest = CloudBackend::RestBackend::create(CloudBackend::RestSettings::forLocalServer(
            server->address(), local->options().projectID, local->options().storageBucket));
        CloudBackend::NewUser user;
        user.uid = "alice";
        user.email = "alice@example.org";
        user.password = "correct horse";
        // The account has to exist before the sign-in on the next line. Its uid, "alice", is also
        // the name of the token document that the connector test writes.
        ASSERT_TRUE(local->identity().createUser(user));
        ASSERT_TRUE(rest->auth()->signInWithPassword("alice@example.org", "correct horse"));
        // The bridge uses the functions of the client that has just signed in, so tool calls reach
        // the server over the same client as the direct calls in the tests.
        context = std::make_unique<ToolContext>(ToolContext::Setup{
            .bridge = ProviderBridge{std::make_shared<RestTransport>(rest->functions()),
                                     ProviderTurn{"chat", "m1", "i1", "nl", "production", "nl", false}}});
    }

    // A success yields a fixed text, so an unexpected success shows up as a mismatch in the
    // comparison and error() is not read from a result that holds a value.
    std::string failure(const ToolResult& result) { return result ? "no failure" : result.error().description(); }

    // Members are destroyed from the bottom up: the context and the REST client go before the
    // server, and the server before the fixture's reference to the backend it serves.
    std::shared_ptr<CloudBackend::LocalBackend> local;
    std::unique_ptr<CloudBackend::BackendServer> server;
    std::shared_ptr<CloudBackend::RestBackend> rest;
    std::unique_ptr<ToolContext> context;
    DesktopCore::CancellationToken token;
};

TEST_F(BackendBridge, ToolsThatNeedAnOutsideServiceAreRefusedByName)
{
    // Each refusal is just the start of the expected sentence; the loop adds the common ending.
    // The subject differs by tool: a quoted tool name, a quoted source name, or a plain
    // description for images.
    const struct {
        std::shared_ptr<const AgentTool> tool;
        JSONValue arguments;
        std::string refusal;
    } rows[] = {
        {ServerBridgedTools::namedTool("internet_search"), JSONValue::object({{"query", "weer"}}), "De tool \"internet_search\""},
        {ServerBridgedTools::sloSearch(), JSONValue::object({{"query", "breuken"}}), "De bron \"slo\""},
        {ServerBridgedTools::searchDocuments({"a.pdf"}), JSONValue::object({{"searchMode", "full_document"}}), "De bron \"documents\""},
        {ServerBridgedTools::generateImages({}),
         JSONValue::object({{"prompt", "kat"}, {"mode", "generate"}, {"orientation", "square"}}), "Afbeeldingen maken"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failure(row.tool->call(row.arguments, *context, token)),
                  row.refusal + " is niet beschikbaar op deze lokale backend: daarvoor is een externe dienst nodig.")
            << row.tool->name();
}

TEST_F(BackendBridge, ProviderFilesAreRefusedForUploadAndDeletingSucceeds)
{
    // The code tool is switched on for both calls to setup, so the list of files is the one thing
    // that differs between the refused and the accepted call.
    const auto settings = JSONValue::object({{"openai_code_interpreter", "enabled"}});
    const auto refused = NativeProviderTools::setup("OpenAI", settings, "nl", {"a.csv"}, *context, token);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().description().find("niet beschikbaar op deze lokale backend"), std::string::npos);
    // Without files nothing is uploaded and the code tool is still declared.
    const auto declared = NativeProviderTools::setup("OpenAI", settings, "nl", {}, *context, token);
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->native.size(), 1u);
    // The setup is filled in by hand because an upload is refused here, so setup() could not have
    // produced one with a file ID to clean up.
    NativeProviderTools::Setup uploaded;
    uploaded.temporaryOpenAIFileIDs = {"f1"};
    NativeProviderTools::cleanup(uploaded, *context, token);
}

// Microsoft's capabilities: nothing without a connected account, then the connectors asked for that the
// organisation offers, with the write actions it allows; a tool call itself needs Microsoft.
TEST_F(BackendBridge, ConnectorTokensComeFromTheCallersDocumentAndMicrosoftOffersWhatTheOrganisationAllows)
{
    // A failed call is recorded as a test failure and gives an empty string, so the comparison
    // that follows fails too instead of reading a missing reply.
    const auto tokens = [&] {
        auto reply = rest->functions()->call("getConnectorOAuthRuntimeTokens",
                                             AnyValue::map({{"providers", AnyValue::array({"Google"})}}),
                                             std::chrono::seconds(30), token);
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().description());
        return reply ? JSONValue::fromAny(*reply).jsonString() : std::string();
    };
    // A user without a token document gets an empty map, not an error.
    EXPECT_EQ(tokens(), R"({"accessTokens":{}})");
    // Two providers are stored but the request names Google alone, so "Other" must not appear in
    // the next reply.
    ASSERT_TRUE(local->firestore()->collection("connectorOAuthTokens").document("alice").set(
        {{"accessTokens", AnyValue::map({{"Google", "ya29.local"}, {"Other", "x"}})}}));
    EXPECT_EQ(tokens(), R"({"accessTokens":{"Google":"ya29.local"}})");

    // Without a "toolName" the function answers with capabilities instead of running a tool.
    auto capabilities = rest->functions()->call("executeMicrosoftDesktopTool",
                                                AnyValue::map({{"connectors", AnyValue::array({"outlook_email"})}}),
                                                std::chrono::seconds(30), token);
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(JSONValue::fromAny(*capabilities).jsonString(), R"({"config":{"microsoftWriteActions":{}},"connectors":[]})");
    // The values differ in kind on purpose: outlook_calendar is not enabled, google_drive is
    // enabled but not a Microsoft connector, and calendarWrite holds a string where the other
    // actions hold booleans.
    ASSERT_TRUE(local->firestore()->document("tenants/default").set(
        {{"mcpConnectors", AnyValue::map({{"enabledConnectors", AnyValue::array({"outlook_email", "microsoft_teams", "google_drive"})},
                                          {"microsoftWriteActions", AnyValue::map({{"mailDrafts", true}, {"mailSend", false}, {"calendarWrite", "yes"}})}})}}));
    const auto asked = AnyValue::map({{"connectors", AnyValue::array({"microsoft_teams", "outlook_calendar", "google_drive", "outlook_email"})}});
    const auto offered = [&] {
        auto reply = rest->functions()->call("executeMicrosoftDesktopTool", asked, std::chrono::seconds(30), token);
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().description());
        return reply ? JSONValue::fromAny(*reply).jsonString() : std::string();
    };
    // The organisation's settings alone offer nothing: at this point alice's document has tokens
    // for Google and "Other" but none for Microsoft.
    EXPECT_EQ(offered(), R"({"config":{"microsoftWriteActions":{}},"connectors":[]})") << "no Microsoft account is connected yet";
    ASSERT_TRUE(local->firestore()->collection("connectorOAuthTokens").document("alice").set(
        {{"accessTokens", AnyValue::map({{"Microsoft", "eyJ.local"}})}}, true));
    // Of the four connectors asked for, outlook_calendar drops out as not enabled and google_drive
    // as not Microsoft's. The rest keep the order of the request, Teams first, although the
    // organisation lists outlook_email first. mailSend stays in as false, while calendarWrite with
    // its "yes" is left out.
    EXPECT_EQ(offered(), R"({"config":{"microsoftWriteActions":{"mailDrafts":true,"mailSend":false}},"connectors":["microsoft_teams","outlook_email"]})");
    // Adding "toolName" turns the same function into a tool call. It fails with failedPrecondition
    // even though the connector is enabled and a token is stored.
    const auto refused = rest->functions()->call(
        "executeMicrosoftDesktopTool", AnyValue::map({{"connectors", AnyValue::array({"outlook_email"})}, {"toolName", "outlook_read_email"}}),
        std::chrono::seconds(30), token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, CloudBackend::StatusCode::failedPrecondition);
}

} // namespace
} // namespace ToolsIntegrations

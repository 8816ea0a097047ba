#include "Korvane/Assistants/AssistantBackend.h"
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Runtime/CallableMicrosoftBackend.h"
#include "Korvane/Runtime/RemoteToolLoader.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

using namespace Korvane;
using CloudBackend::BackendError;
using CloudBackend::StatusCode;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Answers each backend function from a script and records what was asked.
class ScriptedFunctions final : public CloudBackend::Functions {
public:
    // Handlers by function name. They run when the call is made, so one that captures a local by
    // reference answers with the value the local has at that moment, and a test can change the
    // reply without replacing the handler.
    std::map<std::string, std::function<std::expected<AnyValue, BackendError>(const AnyValue&)>> answers;
    std::vector<std::pair<std::string, AnyValue>> calls;

    std::string region() const override { return "europe-west1"; }
    std::expected<AnyValue, BackendError> call(std::string_view name, const AnyValue& payload, std::chrono::milliseconds,
                                               const DesktopCore::CancellationToken&) override
    {
        // Recorded before the lookup, so a call that is refused or has no handler counts too. The
        // tests rely on this to tell a cached failure from one that asked again.
        calls.emplace_back(std::string(name), payload);
        auto found = answers.find(std::string(name));
        // A function the test did not script fails with notFound instead of returning an empty
        // value, so an unexpected call shows up as an error.
        if (found == answers.end()) return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::notFound, "no such function"));
        return found->second(payload);
    }
    std::expected<AnyValue, BackendError> stream(std::string_view, const AnyValue&, std::chrono::milliseconds,
                                                 const CloudBackend::StreamMessageHandler&, const DesktopCore::CancellationToken&) override
    {
        return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::unimplemented, ""));
    }
    int count(const std::string& name) const { return static_cast<int>(std::ranges::count(calls, name, &std::pair<std::string, AnyValue>::first)); }
};

// Takes valid JSON only: the parse result is dereferenced without a check.
AnyValue json(std::string_view text) { return JSONValue::parse(text)->anyValue(); }

// Integration settings held in plain fields, which a test may change between loads because the
// getters return their present contents.
class Settings final : public IntegrationSettings {
public:
    std::vector<std::string> connectors;
    std::vector<JSONValue> records;
    // Turned on by loadIntegrations and by nothing else here, so a test can see that the loader
    // asked for the settings itself.
    bool loaded = false;
    bool integrationsLoaded() const override { return loaded; }
    void loadIntegrations(const DesktopCore::CancellationToken&) override { loaded = true; }
    std::vector<std::string> enabledConnectorIDs() const override { return connectors; }
    std::vector<JSONValue> enabledRemoteServerRecords() const override { return records; }
};

class RemoteToolsTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedFunctions> functions = std::make_shared<ScriptedFunctions>();
    std::shared_ptr<DesktopCore::ManualClock> clock = std::make_shared<DesktopCore::ManualClock>();
    // No function is routed through a group here: the flags say nothing.
    FunctionGroupRouter router{std::make_shared<FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, BackendError> { return std::nullopt; }, clock)};
    // Returns the same object on each call, so handlers and records are shared by all that is
    // built from this provider.
    std::function<std::shared_ptr<CloudBackend::Functions>()> provider = [this] { return functions; };

    // The cache is static and keyed by user, chat and connectors. The tests reuse "u1" and "c1",
    // so an answer left by one could otherwise satisfy the next without a call.
    void SetUp() override { CallableMicrosoftBackend::clearCache(); }
    void TearDown() override { CallableMicrosoftBackend::clearCache(); }
    CallableMicrosoftBackend microsoft(std::string chat = "c1") { return CallableMicrosoftBackend("u1", std::move(chat), provider, clock, &router); }
};

} // namespace

TEST_F(RemoteToolsTest, MicrosoftCapabilitiesAreCachedAfterAnswersAndFailures)
{
    // The connectors are sorted in the key, and an empty chat leaves its place empty between the
    // two bars. The order in which a caller lists connectors therefore makes no difference.
    EXPECT_EQ(CallableMicrosoftBackend::cacheKey("u1", "", {"sharepoint", "outlook_email"}), "u1||outlook_email,sharepoint");
    // Values of the wrong type are dropped and the rest is kept: the 5 goes from the connectors,
    // and of the write actions only the Boolean true counts, not false and not the string "true".
    const auto capabilities = CallableMicrosoftBackend::capabilitiesOfReply(
        *JSONValue::parse(R"({"connectors":["outlook_email",5,"sharepoint"],"config":{"microsoftWriteActions":{"mailSend":true,"calendarWrite":false,"mailDrafts":"true"}}})"));
    EXPECT_EQ(capabilities.connectors, (std::vector<std::string>{"outlook_email", "sharepoint"}));
    EXPECT_EQ(capabilities.writeActions, (std::set<std::string>{"mailSend"}));

    bool failing = false;
    functions->answers["executeMicrosoftDesktopTool"] = [&](const AnyValue&) -> std::expected<AnyValue, BackendError> {
        if (failing) return std::unexpected(BackendError(CloudBackend::Service::functions, StatusCode::permissionDenied, "geen toegang"));
        return json(R"({"connectors":["outlook_email"]})");
    };
    const auto backend = microsoft();
    ASSERT_TRUE(backend.capabilities({"outlook_email", "sharepoint"}, {}).has_value());
    // The same two connectors in the other order give the same key, so the count stays at 1.
    ASSERT_TRUE(backend.capabilities({"sharepoint", "outlook_email"}, {}).has_value());
    EXPECT_EQ(functions->count("executeMicrosoftDesktopTool"), 1);
    // After 601 seconds the good answer is too old, and the next request reaches the backend,
    // which now refuses.
    clock->advance(std::chrono::seconds(601));
    failing = true;
    const auto failed = backend.capabilities({"outlook_email", "sharepoint"}, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().description(), "geen toegang") << "the backend's refusal as it gave it";
    EXPECT_EQ(functions->count("executeMicrosoftDesktopTool"), 2);
    // Within a minute of the failure the answer is known without asking.
    const auto refused = backend.capabilities({"outlook_email", "sharepoint"}, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), CallableMicrosoftBackend::unavailable);
    EXPECT_EQ(functions->count("executeMicrosoftDesktopTool"), 2);
    // With 61 seconds gone the remembered failure has lapsed as well, so the third call goes out
    // and succeeds.
    clock->advance(std::chrono::seconds(61));
    failing = false;
    EXPECT_TRUE(backend.capabilities({"outlook_email", "sharepoint"}, {}).has_value());
    EXPECT_EQ(functions->count("executeMicrosoftDesktopTool"), 3);
    // The payload names the chat only when there is one.
    EXPECT_EQ(functions->calls.back().second, json(R"({"connectors":["outlook_email","sharepoint"],"chatId":"c1"})"));
    // No chat and a single connector make another key, so this is a real call and calls.back() is
    // its payload.
    ASSERT_TRUE(microsoft("").capabilities({"outlook_email"}, {}).has_value());
    EXPECT_EQ(functions->calls.back().second, json(R"({"connectors":["outlook_email"]})"));
}

TEST_F(RemoteToolsTest, MicrosoftToolCallsNeedAnOutputText)
{
    // The handler dereferences this, so it has to be set before each execute.
    std::optional<AnyValue> reply;
    functions->answers["executeMicrosoftDesktopTool"] = [&](const AnyValue&) -> std::expected<AnyValue, BackendError> { return *reply; };
    // An empty string is still an output: the call succeeds with empty text. Only a missing output
    // or one that is not a string fails, as the loop below shows.
    reply = json(R"({"output":""})");
    EXPECT_EQ(microsoft().execute({"outlook_email"}, "outlook_email_search", *JSONValue::parse(R"({"q":"x"})"), {}), "");
    EXPECT_EQ(functions->calls.back().second,
              json(R"({"connectors":["outlook_email"],"chatId":"c1","toolName":"outlook_email_search","arguments":{"q":"x"}})"));
    for (const char* shape : {R"({})", R"({"output":3})"}) {
        reply = json(shape);
        const auto failed = microsoft().execute({"outlook_email"}, "t", JSONValue::object({}), {});
        ASSERT_FALSE(failed.has_value()) << shape;
        EXPECT_EQ(failed.error().description(), CallableMicrosoftBackend::unavailable);
    }
}

TEST_F(RemoteToolsTest, RemoteServersAndTheirTokensAreResolved)
{
    auto settings = std::make_shared<Settings>();
    const RemoteToolLoader loader(provider, settings, nullptr, &router);
    functions->answers["getMcpOAuthRuntimeTokens"] = [](const AnyValue& payload) -> std::expected<AnyValue, BackendError> {
        // A request for "kapot" alone finds no server, which is what makes that record unavailable
        // further down.
        if (payload == json(R"({"connectorIds":["kapot"]})")) return json(R"({"servers":[]})");
        return json(R"({"servers":[{"connectorId":"notion","name":"Notion","url":"https://mcp.example/notion"}],
                        "tokens":{"notion":{"accessToken":"t-1"},"other":{"accessToken":"t-2","scope":"read"}}})");
    };
    // Four records, four outcomes. The first gets its URL through its connector but keeps its own
    // id and name. The second cannot be resolved and is reported by name. The third brings its own
    // URL, and its empty authToken gives way to the apiKey "k-9". The fourth has an empty URL and
    // no connector, and is left out without being reported.
    const auto resolved = loader.resolveRemoteServers(
        {*JSONValue::parse(R"({"id":"mijn-notion","connectorId":"notion","name":"Mijn Notion"})"),
         *JSONValue::parse(R"({"connectorId":"kapot","name":"Kapotte server"})"),
         *JSONValue::parse(R"({"id":"eigen","name":"Eigen","url":"https://mcp.example/eigen","authToken":"","apiKey":"k-9"})"),
         *JSONValue::parse(R"({"id":"leeg","name":"Leeg","url":""})")},
        {});
    ASSERT_EQ(resolved.servers.size(), 2u);
    EXPECT_EQ(resolved.servers[0].id, "mijn-notion");
    EXPECT_EQ(resolved.servers[0].name, "Mijn Notion");
    EXPECT_EQ(resolved.servers[1].id, "eigen");
    EXPECT_EQ(resolved.unavailable, std::vector<std::string>{"Kapotte server"});
    // The reply files this token under the connector "notion"; the result has it under the
    // record's id. A token whose connector matches no record, such as "other", keeps the name it
    // came with.
    EXPECT_EQ(resolved.tokens.at("mijn-notion").accessToken, "t-1");
    EXPECT_EQ(resolved.tokens.at("other").scope, "read");
    EXPECT_EQ(resolved.tokens.at("eigen").accessToken, "k-9");
}

TEST_F(RemoteToolsTest, WhichChatsGetConnectorTools)
{
    auto settings = std::make_shared<Settings>();
    settings->connectors = {"google_mail", "outlook_email"};
    // The last argument is how the loader reads an assistant's record; it ends up in the
    // "manageAssistant" function scripted below.
    const RemoteToolLoader loader(provider, settings, nullptr, &router, AssistantBackend::recordReader(provider));
    functions->answers["executeMicrosoftDesktopTool"] = [](const AnyValue&) -> std::expected<AnyValue, BackendError> {
        return json(R"({"connectors":["outlook_email"],"config":{"microsoftWriteActions":{"mailSend":true}}})");
    };
    // No Google token from the backend: no Google tools, Microsoft ones still.
    functions->answers["getConnectorOAuthRuntimeTokens"] = [](const AnyValue&) -> std::expected<AnyValue, BackendError> {
        return json(R"({"accessTokens":{}})");
    };
    auto names = [](const DesktopAgent::ToolList& tools) {
        std::vector<std::string> list;
        for (const auto& tool : tools) list.push_back(tool->definition().name);
        return list;
    };
    // The base request. Each case below copies it and changes one field, so a difference in the
    // tools comes from that field.
    RemoteToolLoader::Request request{"u1", "school", "c1", {}, false, false};
    auto all = loader.loadRemoteServers(request);
    EXPECT_TRUE(settings->loaded);
    ASSERT_FALSE(all.tools.empty());
    for (const std::string& name : names(all.tools)) EXPECT_EQ(name.find("gmail"), std::string::npos) << name;

    auto plan = request;
    plan.planMode = true;
    const auto readOnly = ToolsIntegrations::ConnectorTools::readOnlyToolNames();
    const auto planned = loader.loadRemoteServers(plan);
    // The smaller count shows that plan mode took tools away. The loop after it would also pass on
    // an empty list.
    EXPECT_LT(planned.tools.size(), all.tools.size());
    for (const std::string& name : names(planned.tools)) EXPECT_TRUE(readOnly.contains(name)) << name;

    // One of these context keys is enough to leave the chat without tools, although the same
    // request without it has them.
    for (const char* key : {"lesId", "spraakId", "workflowId"}) {
        auto lesson = request;
        lesson.chatContext = {{key, AnyValue("x1")}};
        EXPECT_TRUE(loader.loadRemoteServers(lesson).tools.empty()) << key;
    }
    auto offline = request;
    offline.offline = true;
    EXPECT_TRUE(loader.loadRemoteServers(offline).tools.empty());

    // An assistant chat gets only the connectors its assistant lists, and never the user's servers.
    settings->records = {*JSONValue::parse(R"({"id":"eigen","name":"Eigen","url":"https://mcp.example/eigen"})")};
    functions->answers["manageAssistant"] = [](const AnyValue& payload) -> std::expected<AnyValue, BackendError> {
        EXPECT_EQ(payload, json(R"({"action":"read","tenant":"school","env":"production","id":"a1"})"));
        return json(R"({"record":{"mcpConnectors":[]}})");
    };
    auto assistant = request;
    assistant.chatContext = {{"assistentId", AnyValue("a1")}};
    // With an empty connector list the record read is the only call: no capabilities and no tokens
    // are asked for, so the total rises by exactly one.
    const int before = static_cast<int>(functions->calls.size());
    EXPECT_TRUE(loader.loadRemoteServers(assistant).tools.empty());
    EXPECT_EQ(static_cast<int>(functions->calls.size()), before + 1);

    // The record is read through the library's gateway: a reply that reports an error gives no
    // connectors, whatever record it still carries.
    const struct {
        const char* reply;
        bool connectorTools;
    } replies[] = {
        {R"({"record":{"mcpConnectors":["outlook_email"]}})", true},
        {R"({"error":"Geen toegang","record":{"mcpConnectors":["outlook_email"]}})", false},
        {R"({"record":{"mcpConnectors":["outlook_email",7]}})", false},
        {R"({"record":"outlook_email"})", false},
    };
    for (const auto& item : replies) {
        SCOPED_TRACE(item.reply);
        functions->answers["manageAssistant"] = [&item](const AnyValue&) -> std::expected<AnyValue, BackendError> { return json(item.reply); };
        const auto tools = names(loader.loadRemoteServers(assistant).tools);
        EXPECT_EQ(!tools.empty(), item.connectorTools);
        for (const std::string& name : tools) EXPECT_EQ(name.find("gmail"), std::string::npos) << name;
    }
}

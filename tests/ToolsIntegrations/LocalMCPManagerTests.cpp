#include "ToolsIntegrations/IntegrationTools.h"
#include "ToolsIntegrations/LocalMCPManager.h"
#include "ToolsIntegrations/ManagedMCPTool.h"

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/Base64.h"

#include "support/Eventually.h"
#include "support/FakeToolServer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sys/stat.h>

using namespace ToolsIntegrations;
using DesktopAgent::AccountScope;
using DesktopCore::JSONValue;
using TestSupport::eventually;

namespace {

class LocalMCPManagerTest : public ::testing::Test {
protected:
    TestSupport::TemporaryFolder temporary;
    std::string bin = temporary.folder("bin");
    std::string memory = temporary.folder("mcp-memory");
    std::shared_ptr<DesktopAgent::RuntimeStore> store = *DesktopAgent::RuntimeStore::open(std::nullopt, DesktopCore::DataProtection());
    AccountScope alice{"u1", "school", "production"};
    AccountScope bob{"u2", "school", "production"};
    std::shared_ptr<LocalMCPManager> manager;

    void SetUp() override
    {
        TestSupport::installFakeNpx(bin);
        manager = make(20);
    }
    void TearDown() override { manager->stopAll(); }

    std::shared_ptr<LocalMCPManager> make(double startup)
    {
        LocalMCPManager::Options options;
        options.store = store;
        options.memoryDirectory = memory;
        options.account = alice;
        options.locator = ExecutableLocator(std::vector<std::string>{bin});
        options.baseEnvironment = {{"HOME", temporary.path().string()}};
        options.startupTimeout = startup;
        return LocalMCPManager::make(std::move(options));
    }
    void mode(const std::string& text) { std::ofstream(bin + "/mode") << text; }
    MCPServerConfig memoryConfig() { return *manager->configuration("memory", {}); }
    // A call as the agent makes it: through the running server's agent tool of that name.
    DesktopAgent::ToolResult callTool(const std::string& name)
    {
        for (const auto& tool : manager->managedTools({"memory"}))
            if (tool->name() == name) {
                DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
                return tool->call(DesktopCore::JSONValue::object({}), context, DesktopCore::CancellationToken());
            }
        return std::unexpected(DesktopAgent::ToolFailure{"no tool " + name});
    }
};

} // namespace

TEST_F(LocalMCPManagerTest, ApprovalIsBoundToWhatRunsAndEachAccountHasItsOwnList)
{
    const MCPServerConfig config = memoryConfig();
    EXPECT_FALSE(manager->isApproved(config));
    EXPECT_EQ(manager->approve(config, std::string(64, '0')).error().message, "Installatie is niet goedgekeurd.");
    EXPECT_TRUE(manager->servers().empty());

    MCPServerConfig foreign = config;
    foreign.id = "mijn-eigen";
    EXPECT_EQ(manager->approve(foreign, foreign.fingerprint()).error().message, "Deze lokale MCP-preset is niet toegestaan.");

    auto started = manager->approve(config, config.fingerprint());
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->status, MCPServerInfo::Status::running);
    EXPECT_EQ(started->toolCount, 2);
    EXPECT_TRUE(started->enabled);
    EXPECT_TRUE(manager->isApproved(config));
    // The memory file of this account lies in a folder of its own, closed to others.
    const auto file = std::filesystem::path(config.env.at("MEMORY_FILE_PATH"));
    EXPECT_EQ(file.parent_path().parent_path(), memory);
    EXPECT_EQ(file.parent_path().filename().string(), alice.fingerprint().substr(0, 32));
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The list is kept under the account's key only.
    EXPECT_TRUE(store->setting(DesktopAgent::RuntimeStore::accountSettingKey("mcp.servers", alice)).value().has_value());
    EXPECT_FALSE(store->setting(DesktopAgent::RuntimeStore::accountSettingKey("mcp.servers", bob)).value().has_value());

    const auto pid = started->pid;
    EXPECT_EQ(manager->start("memory", false)->pid, pid); // already running: no second process

    manager->setAccount(bob);
    EXPECT_FALSE(manager->info("memory").has_value());
    EXPECT_TRUE(manager->servers().empty());
    const MCPServerConfig bobs = memoryConfig();
    EXPECT_NE(bobs.env.at("MEMORY_FILE_PATH"), config.env.at("MEMORY_FILE_PATH"));
    manager->setAccount(alice);
    ASSERT_EQ(manager->servers().size(), 1u);
    EXPECT_EQ(manager->servers()[0].status, MCPServerInfo::Status::stopped);
}

// The approved list is the account's row under the manager's key: a sealed version 3 list whose
// entry stays approved as long as the configuration is the one approved.
TEST_F(LocalMCPManagerTest, TheApprovedListIsStoredUnderTheAccountsKey)
{
    const MCPServerConfig config = memoryConfig();
    ASSERT_TRUE(manager->approve(config, config.fingerprint()).has_value());
    EXPECT_EQ(LocalMCPManager::settingsKey, "mcp.servers");
    const auto row =
        store->setting(DesktopAgent::RuntimeStore::accountSettingKey(LocalMCPManager::settingsKey, alice)).value();
    ASSERT_TRUE(row.has_value());
    const auto bytes = DesktopCore::base64Decode(*row);
    ASSERT_TRUE(bytes.has_value());
    const auto record = store->decodeRecord(std::span<const std::uint8_t>(bytes->data(), bytes->size())).value();
    ASSERT_TRUE(record.has_value());
    const LocalMCPManager::StoredList list = LocalMCPManager::StoredList::fromJSON(*record).value();
    EXPECT_EQ(list.version, 3);
    ASSERT_EQ(list.servers.size(), 1u);
    LocalMCPManager::Stored stored = list.servers[0];
    EXPECT_EQ(stored.config, config);
    EXPECT_EQ(stored.approvalFingerprint, config.fingerprint());
    EXPECT_TRUE(stored.enabled);
    EXPECT_TRUE(stored.isApproved());
    stored.config.args.push_back("--read-only");
    EXPECT_FALSE(stored.isApproved()) << "changed after approval";
}

TEST_F(LocalMCPManagerTest, AListWithoutAnAccountMovesToTheFirstAccountSetOnce)
{
    const std::string legacy = "mcp.servers";
    const std::string bobsKey = DesktopAgent::RuntimeStore::accountSettingKey(legacy, bob);
    // Bob's own list, when there is one, wins over the unscoped one; the unscoped row goes either way.
    const std::tuple<std::optional<std::string>, std::string> cases[] = {{std::nullopt, "b2xk"}, {"b3du", "b3du"}};
    for (const auto& [own, expected] : cases) {
        ASSERT_TRUE(store->setSetting(bobsKey, own).has_value());
        ASSERT_TRUE(store->setSetting(legacy, std::string("b2xk")).has_value());
        manager->setAccount(bob);
        EXPECT_EQ(store->setting(bobsKey).value(), expected);
        EXPECT_EQ(store->setting(legacy).value(), std::nullopt);
        manager->setAccount(alice);
    }
}

TEST_F(LocalMCPManagerTest, StartingStoppingAndRemoving)
{
    const MCPServerConfig config = memoryConfig();
    ASSERT_TRUE(manager->approve(config, config.fingerprint()).has_value());
    EXPECT_EQ(manager->stop("a/b", false).error().message, "Server-ID is ongeldig.");
    ASSERT_TRUE(manager->stop("memory", true).has_value());
    EXPECT_EQ(manager->info("memory")->status, MCPServerInfo::Status::stopped);
    EXPECT_TRUE(manager->info("memory")->stoppedAt.has_value());
    // Switched off: not started again with the others.
    EXPECT_EQ(manager->startEnabledServers().at(0).status, MCPServerInfo::Status::stopped);
    EXPECT_FALSE(manager->servers().at(0).enabled);
    EXPECT_EQ(manager->start("memory", true)->status, MCPServerInfo::Status::running);
    EXPECT_TRUE(manager->servers().at(0).enabled);

    auto called = callTool("memory__read_graph");
    EXPECT_TRUE(called.has_value()) << called.error().description();
    // Each server contributes once, whatever the repeats; the command server never does.
    const struct {
        std::vector<std::string> ids;
        std::size_t tools;
    } choices[] = {
        {{"memory", "elders"}, 2},
        {{"memory", "memory", "desktop-commander"}, 2},
        {{"desktop-commander"}, 0},
        {{"elders", "memory", "memory"}, 2},
    };
    for (const auto& choice : choices) {
        const auto tools = manager->managedTools(choice.ids);
        EXPECT_EQ(tools.size(), choice.tools) << choice.ids.size() << " ids starting " << choice.ids.front();
    }
    ASSERT_TRUE(manager->stop("memory", false).has_value());
    EXPECT_TRUE(manager->managedTools({"memory"}).empty());
    ASSERT_EQ(manager->start("memory", false)->status, MCPServerInfo::Status::running);

    auto removed = manager->remove("memory");
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(removed->empty());
    EXPECT_EQ(manager->remove("memory").error().message, "De lokale MCP-server is niet goedgekeurd.");
}

// The manager answers for its running servers' tools: what they listed, and each call's outcome with
// the server's failure folded into it; a server that is not running or an over-long name is refused.
TEST_F(LocalMCPManagerTest, ToolsAndCallsGoThroughTheRunningServer)
{
    const MCPServerConfig config = memoryConfig();
    EXPECT_EQ(manager->tools("memory").error().message, "Server 'memory' not found");
    const auto refusedCall = manager->callTool("memory", "read_graph", JSONValue::object({}), 10);
    ASSERT_FALSE(refusedCall.has_value());
    EXPECT_EQ(std::get<MCPManagerError>(refusedCall.error()).message, "Server 'memory' not found");
    ASSERT_TRUE(manager->approve(config, config.fingerprint()).has_value());

    const auto listed = manager->tools("memory");
    ASSERT_TRUE(listed.has_value()) << listed.error().message;
    std::vector<std::string> names;
    for (const auto& tool : *listed) names.push_back(tool.name);
    EXPECT_EQ(names, (std::vector<std::string>{"read_graph", "quit"}));

    const auto tooLong = manager->callTool("memory", std::string(257, 'a'), JSONValue::object({}), 10);
    ASSERT_FALSE(tooLong.has_value());
    EXPECT_EQ(std::get<MCPManagerError>(tooLong.error()).message, "Ongeldige MCP-toolnaam.");
    // 256 units pass the check and reach the server, which answers them as any call.
    EXPECT_TRUE(manager->callTool("memory", std::string(256, 'a'), JSONValue::object({}), 10).has_value());

    const auto read = manager->callTool("memory", "read_graph", JSONValue::object({}), 10);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->success);
    EXPECT_EQ(read->result ? read->result->serialized() : "", R"({"content":[{"type":"text","text":"graaf"}]})");
    EXPECT_EQ(read->error, std::nullopt);

    // The server ends during the call: a failed result, not a failed call.
    const auto quit = manager->callTool("memory", "quit", JSONValue::object({}), 10);
    ASSERT_TRUE(quit.has_value());
    EXPECT_FALSE(quit->success);
    EXPECT_EQ(quit->result, std::nullopt);
    EXPECT_FALSE(quit->error.value_or("").empty());

    // A call whose task is cancelled ends as cancelled, not as a failed result.
    const DesktopCore::CancellationToken cancelled;
    cancelled.cancel();
    ASSERT_TRUE(eventually([&] { return manager->info("memory")->status == MCPServerInfo::Status::stopped; }, "the server to stop"));
    ASSERT_TRUE(manager->start("memory", false).has_value());
    const auto stopped = manager->callTool("memory", "read_graph", JSONValue::object({}), 10, cancelled);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(std::holds_alternative<LocalMCPManager::CallCancelled>(stopped.error()));
}

// The agent's tool calls through the manager: the result as text; a stop, a gone manager and an
// over-long name as tool errors; a cancelled call as a cancellation.
TEST_F(LocalMCPManagerTest, AgentToolsCallThroughTheManager)
{
    const MCPServerConfig config = memoryConfig();
    ASSERT_TRUE(manager->approve(config, config.fingerprint()).has_value());
    const auto tools = manager->managedTools({"memory"});
    ASSERT_EQ(tools.size(), 2u);
    // The run's tool-server set is exactly these, in this order, and nothing offline.
    const auto runTools = IntegrationTools::localServerTools(*manager, {"memory"}, false);
    ASSERT_EQ(runTools.size(), 2u);
    EXPECT_EQ(runTools[0]->name(), tools[0]->name());
    EXPECT_EQ(runTools[1]->name(), tools[1]->name());
    EXPECT_TRUE(IntegrationTools::localServerTools(*manager, {"memory"}, true).empty());
    const auto& read = tools.front();
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
    const auto output = read->call(nullptr, context, {});
    ASSERT_TRUE(output.has_value()) << output.error().description();
    EXPECT_EQ(output->content, JSONValue(R"({"content":[{"type":"text","text":"graaf"}]})"));

    DesktopCore::CancellationToken stopped;
    stopped.cancel();
    EXPECT_TRUE(read->call(nullptr, context, stopped).error().as<DesktopAgent::AgentError>());
    ManagedMCPTool longName("memory", MCPToolInfo{std::string(257, 'n'), std::nullopt, std::nullopt, std::nullopt}, manager);
    EXPECT_EQ(longName.call(nullptr, context, {}).error().as<DesktopAgent::MCPToolError>()->message, "Ongeldige MCP-toolnaam.");

    ASSERT_TRUE(manager->stop("memory", false).has_value());
    EXPECT_EQ(read->call(nullptr, context, {}).error().as<DesktopAgent::MCPToolError>()->message, "Server 'memory' not found");
    ManagedMCPTool orphan("memory", MCPToolInfo{"read_graph", std::nullopt, std::nullopt, std::nullopt}, {});
    EXPECT_EQ(orphan.call(nullptr, context, {}).error().as<DesktopAgent::MCPToolError>()->message, "Server 'memory' not found");
}

TEST_F(LocalMCPManagerTest, ServersThatFailAreReportedNeverHung)
{
    const MCPServerConfig config = memoryConfig();
    mode("silent");
    auto impatient = make(1);
    auto silent = impatient->approve(config, config.fingerprint());
    ASSERT_FALSE(silent.has_value());
    EXPECT_TRUE(silent.error().message.ends_with("waiting for a licence key")) << silent.error().message;
    EXPECT_EQ(impatient->info("memory")->status, MCPServerInfo::Status::error);
    EXPECT_TRUE(impatient->managedTools({"memory"}).empty());

    mode("nolist");
    auto listless = manager->start("memory", false);
    ASSERT_TRUE(listless.has_value()) << listless.error().message;
    EXPECT_EQ(listless->status, MCPServerInfo::Status::running);
    EXPECT_EQ(listless->toolCount, 0);

    mode("");
    ASSERT_TRUE(manager->stop("memory", false).has_value());
    ASSERT_TRUE(manager->start("memory", false).has_value());
    EXPECT_FALSE(callTool("memory__quit").has_value());
    EXPECT_TRUE(eventually([&] { return manager->info("memory")->status == MCPServerInfo::Status::stopped; }, "the server to be marked stopped"));
    const auto error = manager->info("memory")->error.value_or("");
    EXPECT_TRUE(error.starts_with("MCP server stopped with code 1\n")) << error;
    EXPECT_TRUE(error.ends_with("bye")) << error;

    std::filesystem::remove(bin + "/npx");
    auto missing = manager->start("memory", false);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message,
              "npx is niet gevonden op deze computer. Installeer Node.js (bijvoorbeeld met: sudo apt install nodejs npm) en probeer het opnieuw.");
    EXPECT_EQ(manager->info("memory")->status, MCPServerInfo::Status::error);
}

TEST_F(LocalMCPManagerTest, Availability)
{
    EXPECT_TRUE(manager->availability("memory")->isAvailable());
    EXPECT_FALSE(manager->availability("bestaat-niet").has_value());
    EXPECT_EQ(manager->availability("microsoft-365"), (MCPRuntimeAvailability{"npx", bin + "/npx", std::nullopt}));
    EXPECT_FALSE(manager->availability("nextcloud")->isAvailable());
    EXPECT_EQ(manager->commandAvailability("uvx").message,
              "uvx is niet gevonden op deze computer. Installeer uv (bijvoorbeeld met: pipx install uv) en probeer het opnieuw.");
}

// Whether the browser server is available is whether its command is; a browser on the search
// path adds nothing to the server's environment, which stays the base, the configuration and PATH.
TEST_F(LocalMCPManagerTest, TheBrowserServerIsAvailableWithItsCommandAndGetsOnlyTheLaunchEnvironment)
{
    EXPECT_EQ(manager->availability("puppeteer"), (MCPRuntimeAvailability{"npx", bin + "/npx", std::nullopt}));
    const auto config = manager->configuration("puppeteer", {});
    ASSERT_TRUE(config.has_value()) << config.error().message;
    const auto approved = manager->approve(*config, config->fingerprint());
    ASSERT_TRUE(approved.has_value()) << approved.error().message;
    EXPECT_EQ(approved->status, MCPServerInfo::Status::running);
    EXPECT_FALSE(std::filesystem::exists(bin + "/browser")) << "no browser to name";
    ASSERT_TRUE(manager->stop("puppeteer", false).has_value());

    const std::string chromium = bin + "/chromium";
    std::ofstream(chromium) << "#!/bin/sh\n";
    ::chmod(chromium.c_str(), 0755);
    EXPECT_EQ(manager->availability("puppeteer"), (MCPRuntimeAvailability{"npx", bin + "/npx", std::nullopt}));
    const auto started = manager->start("puppeteer", true);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->status, MCPServerInfo::Status::running);
    EXPECT_FALSE(std::filesystem::exists(bin + "/browser")) << "the server was told of the computer's browser";
}

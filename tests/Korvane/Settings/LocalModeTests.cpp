// The local tab's rules as tables, and its tool-server model over a real manager: the "memory"
// preset started through npx from npm, and a Nextcloud server whose password must stay sealed.

#include "Korvane/Connectors/ServerAddress.h"
#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Settings/LocalMCPModel.h"
#include "Korvane/Settings/LocalModeRules.h"
#include "Korvane/KorvaneTests.h"

#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopCore/Log.h"

#include "support/TemporaryFolder.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

// POSIX leaves the declaration of this variable to the program. It has to stand outside the
// namespace, since inside it would name a different variable, Korvane::environ.
extern char** environ;

namespace Korvane {
namespace {

using ToolsIntegrations::MCPServerConfig;
using ToolsIntegrations::MCPServerInfo;

// Shows each key with its placeholders, so a line tells which key and value it came from.
std::string keyed(std::string_view key, const TranslationParameters& parameters)
{
    // Handed to the rules in place of a translator, so the tests compare keys and values and do
    // not depend on any language's wording.
    std::string text(key);
    for (const auto& [name, value] : parameters) text += " " + name + "=" + value;
    return text;
}

TEST(LocalModeRules, TheApprovalAlertNamesTheLaunchButNeverTheEnvironmentsValues)
{
    struct Case {
        const char* name;
        ToolsIntegrations::EnvironmentMap env;
        std::vector<std::string> scopes;
        std::vector<std::string> capabilities;
        const char* environmentLine;
        const char* filesystemLine;
        const char* capabilitiesLine;
    };
    // The first row gives B_TOKEN before A_HOST and expects the names in sorted order. In the
    // second row an empty environment and an empty path list get a word of their own, while empty
    // capabilities leave nothing after "value=".
    const std::vector<Case> cases{
        {"sorted names", {{"B_TOKEN", "s3cret-b"}, {"A_HOST", "https://a.example"}}, {"/srv/data", "/tmp"}, {"read", "write"},
         "ELECTRON.MCP_ENVIRONMENT value=A_HOST, B_TOKEN", "ELECTRON.MCP_FILESYSTEM value=/srv/data, /tmp",
         "ELECTRON.MCP_CAPABILITIES value=read, write"},
        {"empty lists", {}, {}, {}, "ELECTRON.MCP_ENVIRONMENT value=ELECTRON.MCP_NONE", "ELECTRON.MCP_FILESYSTEM value=ELECTRON.MCP_NO_FREE_PATHS",
         "ELECTRON.MCP_CAPABILITIES value="},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Command and arguments are the same for every row; the environment, paths and
        // capabilities at the end come from the table.
        MCPServerConfig config{"memory", "memory", "Memory", "npx", {"-y", "pkg@1"}, test.env, test.scopes, test.capabilities};
        const auto lines = LocalMode::approvalLines(config, keyed);
        ASSERT_EQ(lines.size(), 9U);
        EXPECT_EQ(lines[0], "ELECTRON.MCP_APPROVAL_MESSAGE name=Memory");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "ELECTRON.MCP_COMMAND value=npx");
        EXPECT_EQ(lines[3], "ELECTRON.MCP_ARGUMENTS value=-y pkg@1");
        EXPECT_EQ(lines[4], test.environmentLine);
        EXPECT_EQ(lines[5], test.filesystemLine);
        EXPECT_EQ(lines[6], test.capabilitiesLine);
        EXPECT_EQ(lines[7], "");
        EXPECT_EQ(lines[8], "ELECTRON.MCP_RISK_DETAIL");
        // The first row's token value contains this marker. Searching every line, not only the
        // environment line, also catches a value that slipped in elsewhere.
        for (const auto& line : lines) EXPECT_EQ(line.find("s3cret"), std::string::npos);
    }
}

TEST(LocalModeRules, ModelFactsAndServerLines)
{
    struct Case {
        std::optional<std::int64_t> context;
        bool tools, vision, thinking;
        const char* details;
    };
    // The context is divided by 1024 and rounded down: 32768 gives 32k, 131072 gives 128k, and
    // 4000 gives 3k where a division by 1000 would give 4k. Absent facts leave no separator
    // behind, so a model with none of them gives an empty string.
    for (const auto& test : std::vector<Case>{{32768, true, false, true, "32k context \u00B7 tools \u00B7 thinking"},
                                              {131072, false, false, false, "128k context"},
                                              {4000, false, false, false, "3k context"},
                                              {std::nullopt, false, true, false, "vision"},
                                              {std::nullopt, false, false, false, ""}}) {
        DesktopAgent::OllamaModelInfo model;
        model.contextLength = test.context;
        model.supportsTools = test.tools;
        model.supportsVision = test.vision;
        model.supportsThinking = test.thinking;
        EXPECT_EQ(LocalMode::modelDetails(model), test.details);
    }
    // The part after the dot depends on the state: a running server shows its tool count, a
    // stopped one its error.
    MCPServerInfo running;
    running.status = MCPServerInfo::Status::running;
    running.toolCount = 12;
    EXPECT_EQ(LocalMode::serverStatusLine(running, keyed), "LOCAL.DESKTOP.STATUS.ACTIVE \u00B7 12 tools");
    MCPServerInfo stopped;
    stopped.error = "exit 1";
    EXPECT_EQ(LocalMode::serverStatusLine(stopped, keyed), "LOCAL.DESKTOP.STATUS.STOPPED \u00B7 exit 1");
}

// A sign-in page is https, or plain http only on the loopback origin the edition's functions come
// from (korvane-backend's own pages): never another host, port or scheme.
TEST(LocalModeRules, ASignInPageIsPlainHttpOnlyAtTheLocalBackend)
{
    // The rule reads the current brand's deployment, so the test has to change shared state. The
    // saved copy is put back after the loop, and the loop uses EXPECT, not ASSERT, so a failing
    // row cannot return before that.
    const auto saved = NativeBrand::current().deployment();
    struct Case {
        const char* functions;
        const char* page;
        bool accepted;
    };
    // Host and port must match the functions address literally: 8791 is refused against 8790, and
    // so is "localhost" against 127.0.0.1. A user part is refused even at the right origin. When
    // the functions address is https or empty, no plain http page is accepted.
    for (const auto& test : {Case{"http://127.0.0.1:8790/korvane-local/europe-west1", "http://127.0.0.1:8790/oauth/authorize?state=a", true},
                             Case{"http://127.0.0.1:8790/korvane-local/europe-west1", "https://login.example/authorize", true},
                             Case{"http://127.0.0.1:8790/korvane-local/europe-west1", "http://127.0.0.1:8791/oauth/authorize", false},
                             Case{"http://127.0.0.1:8790/korvane-local/europe-west1", "http://localhost:8790/oauth/authorize", false},
                             Case{"http://127.0.0.1:8790/korvane-local/europe-west1", "http://login.example:8790/authorize", false},
                             Case{"http://127.0.0.1:8790/korvane-local/europe-west1", "http://u@127.0.0.1:8790/oauth/authorize", false},
                             Case{"https://europe-west1-p.cloudfunctions.net", "http://127.0.0.1:443/oauth/authorize", false},
                             Case{"", "http://127.0.0.1/oauth/authorize", false}}) {
        // Starts every row from the saved deployment, so only the functions address differs.
        auto deployment = saved;
        deployment.functionsBaseURL = test.functions;
        NativeBrand::setDeployment(NativeBrand::current(), deployment);
        EXPECT_EQ(validatedSignInPage(test.page).has_value(), test.accepted) << test.functions << " " << test.page;
    }
    NativeBrand::setDeployment(NativeBrand::current(), saved);
}

TEST(LocalModeRules, ServerAddressesAndThePresetSheetsInput)
{
    // A null second member marks an address that must be refused. Outer spaces and line breaks are
    // trimmed and the scheme may be in capitals; plain http, a user part, a fragment or a missing
    // host each refuse the address.
    const std::vector<std::pair<const char*, const char*>> addresses{
        {"  https://cloud.example/remote.php?x=1 \n", "https://cloud.example/remote.php?x=1"},
        {"HTTPS://cloud.example:8443/", "HTTPS://cloud.example:8443/"},
        {"http://cloud.example", nullptr},
        {"https://user@cloud.example", nullptr},
        {"https://user:pw@cloud.example", nullptr},
        {"https://cloud.example/#top", nullptr},
        {"https:///only/a/path", nullptr},
        {"", nullptr},
    };
    for (const auto& [text, expected] : addresses) {
        const auto url = LocalMode::validatedServerURL(text);
        EXPECT_EQ(url.has_value(), expected != nullptr) << text;
        // The EXPECT above does not stop the loop, so both values are checked again before the
        // host is read.
        if (url && expected) {
            EXPECT_EQ(url->host(), QStringLiteral("cloud.example")) << text;
        }
    }

    EXPECT_TRUE(LocalMode::isSecretField("NEXTCLOUD_PASSWORD"));
    EXPECT_TRUE(LocalMode::isSecretField("GOOGLE_OAUTH_CLIENT_SECRET"));
    EXPECT_FALSE(LocalMode::isSecretField("NEXTCLOUD_USERNAME"));
    // The suite id is turned into a key by upper-casing it and changing the hyphen to an
    // underscore.
    EXPECT_EQ(LocalMode::suiteKey("google-workspace"), "LOCAL.MCP.SUITES.GOOGLE_WORKSPACE");

    using Values = std::map<std::string, std::string>;
    // The one set of values that installs. Each copy below changes a single field, so a refusal
    // can only come from that field.
    const Values complete{{"NEXTCLOUD_HOST", "https://cloud.example"}, {"NEXTCLOUD_USERNAME", "ada"}, {"NEXTCLOUD_PASSWORD", "pw"}};
    struct Case {
        const char* name;
        std::string preset;
        Values values;
        bool installs;
    };
    auto plain = complete;
    plain["NEXTCLOUD_HOST"] = "http://cloud.example";
    auto blank = complete;
    blank["NEXTCLOUD_USERNAME"] = " \t ";
    // Blank is judged by Unicode spaces, not only by ASCII space and tab.
    auto unicodeBlank = complete;
    unicodeBlank["NEXTCLOUD_USERNAME"] = "\u00a0\u3000\t";
    auto lineBreak = complete;
    lineBreak["NEXTCLOUD_USERNAME"] = "\n";
    // canInstall only looks at the fields a preset asks for, so "memory" passes with nothing
    // typed. An unknown preset passes as well; it is turned down later, when start() reaches the
    // manager.
    for (const auto& test : std::vector<Case>{{"complete", "nextcloud", complete, true},
                                              {"http host", "nextcloud", plain, false},
                                              {"blank user", "nextcloud", blank, false},
                                              {"user of no-break and ideographic spaces", "nextcloud", unicodeBlank, false},
                                              {"a line break is not trimmed here", "nextcloud", lineBreak, true},
                                              {"nothing typed", "nextcloud", {}, false},
                                              {"memory asks nothing", "memory", {}, true},
                                              {"unknown preset", "unknown", {}, true}})
        EXPECT_EQ(LocalMode::canInstall(test.preset, test.values), test.installs) << test.name;
    // Unlike the check above, cleaning also trims line breaks, "\n" as well as U+2028. A value
    // with nothing left loses its key too, so B, C and E are gone and not stored as empty text.
    EXPECT_EQ(LocalMode::cleanedValues({{"A", "  x \n"}, {"B", "   "}, {"C", ""}, {"D", "\u00a0ada\u2028"}, {"E", "\u3000"}}),
              (Values{{"A", "x"}, {"D", "ada"}}));
}

TEST(LocalModeRules, FolderNamesAndTheCommandSafetyFolder)
{
    // Both slash kinds separate, and trailing or doubled ones are skipped: "/a//b//" gives "b". A
    // path of separators only has no last part and is returned whole.
    for (const auto& [path, name] : std::vector<std::pair<const char*, const char*>>{
             {"/home/ada/Projects/site", "site"}, {"C:\\Users\\ada\\work\\", "work"}, {"//", "//"}, {"/a//b//", "b"}})
        EXPECT_EQ(LocalMode::folderName(path), name) << path;
    const std::vector<std::string> roots{"/a", "/b"};
    // The chosen folder counts only while it is one of the roots. "/gone" is not, so the third
    // argument is used, then the first root, and with no roots at all there is no folder.
    EXPECT_EQ(LocalMode::commandFolder(std::string("/b"), roots, std::string("/a")), "/b");
    EXPECT_EQ(LocalMode::commandFolder(std::string("/gone"), roots, std::string("/a")), "/a");
    EXPECT_EQ(LocalMode::commandFolder(std::string("/gone"), roots, std::nullopt), "/a");
    EXPECT_EQ(LocalMode::commandFolder(std::nullopt, {}, std::nullopt), std::nullopt);
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> environment;
    // The array ends with a null pointer, not with a count.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, because a value may contain more of them: "A=b=c" gives
        // A the value "b=c". An entry without one is skipped.
        if (const auto equals = text.find('='); equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return environment;
}

// Stands in for "uvx": a tool server in sh that answers the handshake and lists one tool.
const char* const fakeUvx = R"(#!/bin/sh
PATH=/usr/bin:/bin
while IFS= read -r line; do
  id=$(printf '%s' "$line" | sed -n 's/.*"id":\([0-9][0-9]*\).*/\1/p')
  case "$line" in
    *'"method":"initialize"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"protocolVersion":"2024-11-05","capabilities":{}}}\n' "$id" ;;
    *'"method":"tools/list"'*) printf '{"jsonrpc":"2.0","id":%s,"result":{"tools":[{"name":"list_files","inputSchema":{"type":"object"}}]}}\n' "$id" ;;
  esac
done
)";

// Runs the model over a manager with a store in a temporary folder and records what the user would
// be told and asked. A test calls makeManager first and then start(), or builds its own model when
// it needs none.
class LocalMCPModelTest : public ::testing::Test {
protected:
    // Outcomes arrive through the event loop that start() pumps, so the application object has to
    // exist before a test begins.
    void SetUp() override { KorvaneTests::coreApplication(); }
    // Runs before the members are destroyed, so servers are stopped while their folder still
    // exists. The manager is null when a test made none or has already released it.
    void TearDown() override
    {
        if (manager) manager->stopAll();
    }

    void makeManager(ToolsIntegrations::ExecutableLocator locator, ToolsIntegrations::EnvironmentMap base)
    {
        DesktopCore::DataProtection::Key key{};
        key.fill(7);
        store = *DesktopAgent::RuntimeStore::open(folder.path(), DesktopCore::DataProtection(key));
        ToolsIntegrations::LocalMCPManager::Options options;
        // The manager and the fixture now share the store, so the database can close only after
        // both have let go.
        options.store = store;
        options.memoryDirectory = folder.folder("mcp-memory");
        options.account = DesktopAgent::AccountScope{"u1", "school", "production"};
        options.locator = std::move(locator);
        options.baseEnvironment = std::move(base);
        manager = ToolsIntegrations::LocalMCPManager::make(std::move(options));
        // The model works on the manager the fixture also holds, which lets a test compare what is
        // shown with what is stored.
        model = std::make_unique<LocalMCPModel>(manager, keyed);
        // Adds to both lists in one call, so the same index gives a report and the servers listed
        // at that moment. This shows whether the list was read again before the report came.
        model->setReport([this](const std::string& text) {
            reports.push_back(text);
            listedAtReport.push_back(model->servers());
        });
        // Reads approve when the alert comes, not when the callback is set, so a test can change
        // the answer between two starts.
        model->setWarningAlert([this](const LocalMCPModel::WarningAlert& alert) {
            asked.push_back(alert);
            return approve;
        });
    }
    // Starts a preset and waits for its outcome.
    bool start(const std::string& preset, const std::map<std::string, std::string>& values = {})
    {
        // Stays empty until the callback runs, which keeps "no outcome yet" apart from a failed
        // start.
        std::optional<bool> started;
        model->start(preset, values, [&started](bool outcome) { started = outcome; });
        // Checked before any event is processed: the preset must be busy as soon as start returns,
        // and its outcome may only come later. A start that fails at once therefore cannot use
        // this helper, which is why the test without a manager calls the model itself.
        EXPECT_TRUE(model->busy().contains(preset));
        // The long limit leaves room for npx to fetch the package from npm on a first run.
        EXPECT_TRUE(KorvaneTests::processEventsUntil([&] { return started.has_value(); }, std::chrono::minutes(3)));
        EXPECT_TRUE(model->busy().empty()) << "cleared on every path";
        return started.value_or(false);
    }

    // Declared first and so destroyed last, after the store, manager and model that use files in
    // it.
    TestSupport::TemporaryFolder folder;
    std::shared_ptr<DesktopAgent::RuntimeStore> store;
    std::shared_ptr<ToolsIntegrations::LocalMCPManager> manager;
    std::unique_ptr<LocalMCPModel> model;
    std::vector<std::string> reports;
    // What the model showed when each report came.
    std::vector<std::vector<MCPServerInfo>> listedAtReport;
    std::vector<LocalMCPModel::WarningAlert> asked;
    bool approve = true;
};

TEST_F(LocalMCPModelTest, MemoryFromNpmStartsAfterOneApprovalAndARefusalStoresNothing)
{
    const auto environment = processEnvironment();
    // Looks for npx as this process would find it, through the real environment; on a machine
    // without it the test is skipped, not failed.
    const ToolsIntegrations::ExecutableLocator locator(environment, environment.contains("HOME") ? environment.at("HOME") : "");
    if (!locator.locate("npx")) GTEST_SKIP() << "npx is not installed";
    // The server's base environment is HOME alone, with the temporary folder in its place when the
    // process has none.
    makeManager(locator, {{"HOME", environment.contains("HOME") ? environment.at("HOME") : folder.path().string()}});

    approve = false;
    EXPECT_FALSE(start("memory"));
    EXPECT_EQ(asked.size(), 1U);
    EXPECT_EQ(reports.back(), "ELECTRON.MCP_NOT_APPROVED");
    EXPECT_TRUE(manager->servers().empty()) << "a refusal stores nothing";

    // A refusal is not remembered, so the same launch is asked a second time and the count goes
    // from 1 to 2.
    approve = true;
    ASSERT_TRUE(start("memory")) << (reports.empty() ? "" : reports.back());
    EXPECT_EQ(asked.size(), 2U);
    EXPECT_EQ(reports.back(), "LOCAL.MCP.SERVER_STARTED");
    ASSERT_EQ(model->servers().size(), 1U);
    EXPECT_EQ(model->servers().front().status, MCPServerInfo::Status::running);
    EXPECT_GT(model->servers().front().toolCount, 0);

    // Stopped, then the identical launch again: it starts without asking.
    model->setRunning(model->servers().front(), false);
    // Waits for both conditions, since an idle model and a list that shows the stopped server need
    // not come at the same moment.
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->busy().empty() && model->servers().front().status == MCPServerInfo::Status::stopped; }));
    EXPECT_EQ(reports.back(), "LOCAL.MCP.SERVER_STOPPED");
    // Starting by preset again must count as the launch approved before, so the number of alerts
    // stays at 2.
    ASSERT_TRUE(start("memory"));
    EXPECT_EQ(asked.size(), 2U) << "an identical approved launch is not asked again";

    // Removal takes effect through the event loop, so the list is awaited before the report is
    // read.
    model->remove(model->servers().front());
    ASSERT_TRUE(KorvaneTests::processEventsUntil([&] { return model->servers().empty(); }));
    EXPECT_EQ(reports.back(), "LOCAL.MCP.SERVER_DELETED");
}

TEST_F(LocalMCPModelTest, WithoutTheRuntimeAStartFailsUnderThePresetsLabelAndAsksNothing)
{
    // A null manager is a supported state: the model must still answer and report.
    model = std::make_unique<LocalMCPModel>(nullptr, keyed);
    model->setReport([this](const std::string& text) { reports.push_back(text); });
    model->setWarningAlert([this](const LocalMCPModel::WarningAlert& alert) {
        asked.push_back(alert);
        return true;
    });
    const struct {
        std::string preset, report;
    } cases[] = {
        {"nextcloud", "LOCAL.MCP.SERVER_START_FAILED error=Nextcloud"},
        {"no-such-preset", "LOCAL.MCP.SERVER_START_FAILED error=no-such-preset"},
    };
    // No events are processed here, so the outcome must be there when start returns. The report
    // uses the preset's label when it is known, "Nextcloud", and otherwise the id as given.
    for (const auto& c : cases) {
        std::optional<bool> started;
        model->start(c.preset, {}, [&started](bool outcome) { started = outcome; });
        EXPECT_EQ(started, false) << c.preset;
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), c.report) << "a failed start, never a refusal";
        EXPECT_TRUE(model->busy().empty()) << c.preset;
    }
    // With nothing to run the launch, the user is never asked to approve it.
    EXPECT_TRUE(asked.empty());
}

TEST_F(LocalMCPModelTest, ATypedPasswordStaysSealedAndAPresetThatCannotRunFailsAfterItsApproval)
{
    // The locator searches only this still empty folder, so a uvx installed on the machine cannot
    // be found and the first start has to fail.
    const auto bin = folder.folder("bin");
    makeManager(ToolsIntegrations::ExecutableLocator(std::vector<std::string>{bin}), {{"HOME", folder.path().string()}});

    // Without its program here the launch is still asked; the approved start fails under the
    // preset's label, and the list read again shows the failed server by the time of the report.
    EXPECT_FALSE(start("nextcloud", {{"NEXTCLOUD_HOST", "https://cloud.example"}, {"NEXTCLOUD_USERNAME", "ada"}, {"NEXTCLOUD_PASSWORD", "x"}}));
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked.front().message, "ELECTRON.MCP_APPROVAL_TITLE");
    EXPECT_EQ(asked.front().firstButton, "ELECTRON.MCP_CANCEL");
    EXPECT_EQ(asked.front().secondButton, "ELECTRON.MCP_APPROVE_START");
    // rfind with position 0 tests for a prefix. The rest is left open because it holds the
    // command, which is not pinned here.
    EXPECT_EQ(asked.front().informative.rfind("ELECTRON.MCP_APPROVAL_MESSAGE name=Nextcloud\n\nELECTRON.MCP_COMMAND value=", 0), 0U)
        << asked.front().informative;
    EXPECT_TRUE(asked.front().informative.ends_with("\n\nELECTRON.MCP_RISK_DETAIL")) << asked.front().informative;
    // The nine approval lines are joined by eight line breaks, with none after the last.
    EXPECT_EQ(std::ranges::count(asked.front().informative, '\n'), 8) << "nine lines";
    EXPECT_EQ(reports.back().rfind("LOCAL.MCP.SERVER_START_FAILED error=Nextcloud: ", 0), 0U) << reports.back();
    // Looks at the list as it was when the report came, not as it is now, to prove the order of
    // the two.
    ASSERT_EQ(listedAtReport.back().size(), 1U);
    EXPECT_EQ(listedAtReport.back().front().status, MCPServerInfo::Status::error);

    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(bin + "/uvx") << fakeUvx;
    ::chmod((bin + "/uvx").c_str(), 0755);
    // Distinctive enough that finding it in an alert, a report, the log or a file can only mean
    // the typed value got there.
    const std::string password = "Tr0ub4dor-unique-9f3e1c";
    // Capturing starts before the launch, so whatever is logged while the password is handled is
    // searched too.
    TestSupport::LogCapture log;
    ASSERT_TRUE(start("nextcloud", {{"NEXTCLOUD_HOST", "https://cloud.example"}, {"NEXTCLOUD_USERNAME", "ada"}, {"NEXTCLOUD_PASSWORD", password}}))
        << reports.back();
    // The first start was approved with the password "x". A changed value must ask again, even
    // though the alert shows only the variable's name.
    ASSERT_EQ(asked.size(), 2U) << "another password is another launch to approve";
    EXPECT_EQ(asked.back().informative.find(password), std::string::npos);
    EXPECT_NE(asked.back().informative.find("NEXTCLOUD_PASSWORD"), std::string::npos) << "its name, never its value";

    // A preset the manager refuses fails at its configuration; the report comes once the list was
    // read again.
    model->setServers({});
    EXPECT_FALSE(start("no-such-preset"));
    EXPECT_EQ(reports.back().rfind("LOCAL.MCP.SERVER_START_FAILED error=no-such-preset: ", 0), 0U) << reports.back();
    EXPECT_EQ(listedAtReport.back().size(), 1U);
    // The refused preset never reached an approval, so the count is still 2.
    EXPECT_EQ(asked.size(), 2U);
    for (const auto& report : reports) EXPECT_EQ(report.find(password), std::string::npos);
    EXPECT_EQ(log.text().find(password), std::string::npos);
    // Servers are stopped first, then each holder of the store lets go: the fixture, the model and
    // the manager. The database is thus closed before its files are read, and TearDown finds a
    // null manager and does nothing.
    manager->stopAll();
    store.reset();
    model.reset();
    manager.reset();
    // Nowhere in the database's files, written or journalled.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        // Only files directly in the folder are read, which is where the store was opened;
        // subfolders such as "bin" are passed over.
        if (!entry.is_regular_file()) continue;
        // Binary mode and stream iterators keep every byte, including zeros and white space, so
        // the search sees the file as it is on disk.
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
    }
}

} // namespace
} // namespace Korvane

/*
 * Checks which tools the toolbox offers for a given selection, and in what order, without running
 * any of them. Builders are added to a toolbox, which calls them with a context and a selection
 * and joins their lists, keeping the first tool of each name. Most tests are tables of selections
 * with the exact names expected, so a changed order fails as surely as a missing tool. Where a
 * command manager is made, it is shared by the families that need it and shut down at the end.
 */
#include "AgentToolbox/AgentToolbox.h"
#include "AgentToolbox/GitToolFamily.h"
#include "AgentToolbox/IntegrationToolFamilies.h"
#include "AgentToolbox/OfficeToolFamily.h"
#include "AgentToolbox/RuntimeToolFamilies.h"

#include "ToolsCommands/CommandManager.h"
#include "ToolsGit/GitToolSet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace AgentToolbox {
namespace {

using DesktopCore::JSONValue;

// Keeps the toolbox's order, so comparing two results also compares the order of the tools.
std::vector<std::string> names(const DesktopAgent::ToolList& tools)
{
    std::vector<std::string> result;
    for (const auto& tool : tools) result.push_back(tool->name());
    return result;
}

TEST(AgentToolbox, ToolSettingsAreAllOffOnlyWhenEveryMemberIsOff)
{
    // A member is off as "hidden", "disabled" or an object whose enabled is false or itself an off
    // word. Anything else, such as the number 3, counts as on. Settings without members, or that
    // are not an object, do not switch the tools off.
    const std::vector<std::pair<JSONValue, bool>> cases{
        {JSONValue::object({{"git", "hidden"}, {"office", JSONValue::object({{"enabled", false}})}}), true},
        {JSONValue::object({{"git", "disabled"}, {"office", "enabled"}}), false},
        {JSONValue::object({{"git", JSONValue::object({{"enabled", "hidden"}})}}), true},
        {JSONValue::object({{"git", 3}}), false},
        {JSONValue::object({}), false},
        {JSONValue("disabled"), false},
    };
    for (const auto& [settings, off] : cases) {
        SCOPED_TRACE(settings.jsonString());
        ToolSelection selection;
        selection.toolSettings = settings;
        EXPECT_EQ(selection.toolsOff(), off);
    }
}

TEST(AgentToolbox, FamiliesFollowTheSelectionAndTheFirstNameWins)
{
    auto commands = std::make_shared<ToolsCommands::CommandManager>(ToolsCommands::CommandManagerConfiguration{});
    Toolbox toolbox;
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
    // A toolbox without builders offers nothing, whatever is selected.
    EXPECT_TRUE(toolbox.tools(context, {}).empty());
    toolbox.addBuilder(fileFamily());
    toolbox.addBuilder(commandFamily(commands));
    toolbox.addBuilder(browserFamily(commands));
    // A later family's tool of a taken name is dropped.
    toolbox.addBuilder([](DesktopAgent::ToolContext&, const ToolSelection&) -> DesktopAgent::ToolList {
        // The description "again" marks this second "ls", so the loop below can tell which of the
        // two was kept.
        return {std::make_shared<DesktopAgent::FunctionTool>(
            DesktopAgent::ToolDefinition{"ls", "again", JSONValue::object({})}, DesktopAgent::ToolKind::readOnly,
            [](const JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
                return DesktopAgent::ToolOutput::text("second");
            })};
    });

    // The file tools that appear in every row below, even with all settings off or no folder
    // chosen.
    const std::vector<std::string> base{"ls", "read_file", "write_file", "edit_file", "glob", "grep"};
    const std::vector<std::string> local{"run_local_command", "start_local_server", "serve_folder",
                                         "check_local_server", "stop_local_server", "open_in_browser"};
    const std::vector<std::string> pages{"view_browser_page", "use_browser_page"};
    // Joins the groups in the order given, which has to be the order in which the builders were
    // added.
    const auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        std::string name;
        ToolSelection selection;
        std::vector<std::string> expected;
    };
    ToolSelection full;
    full.hasWorkspace = true;
    full.commandsEnabled = true;
    // This and the next two selections are copies of the full one with one field changed, so a
    // difference in the tools comes from that field.
    ToolSelection plan = full;
    plan.planMode = true;
    ToolSelection noCommands = full;
    noCommands.commandsEnabled = false;
    ToolSelection allOff = full;
    // The member names are arbitrary: what counts is that both are off, one by a word and one by
    // an object.
    allOff.toolSettings = JSONValue::object({{"a", "hidden"}, {"b", JSONValue::object({{"enabled", false}})}});
    // Commands are enabled here but there is no folder, and the row expects no command tools: they
    // need both. The page tools need neither.
    ToolSelection noFolder;
    noFolder.commandsEnabled = true;
    const std::vector<Case> cases{
        {"a folder and commands", full, join({base, {"move_files", "trash_file"}, local, pages})},
        {"plan mode", plan, base},
        {"commands off keeps the browser tools", noCommands, join({base, {"move_files", "trash_file"}, pages})},
        {"all off", allOff, base},
        {"no folder", noFolder, join({base, pages})},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto tools = toolbox.tools(context, testCase.selection);
        EXPECT_EQ(names(tools), testCase.expected);
        // The first tool is "ls" in each row, and it must be the file family's. Comparing names
        // alone would not show that the later one had replaced it.
        EXPECT_NE(tools.front()->definition().description, "again");
    }
    commands->shutdown();
}

std::shared_ptr<const DesktopAgent::AgentTool> namedTool(const std::string& name, DesktopAgent::ToolKind kind)
{
    return std::make_shared<DesktopAgent::FunctionTool>(
        DesktopAgent::ToolDefinition{name, "server " + name, JSONValue::object({})}, kind,
        [](const JSONValue&, DesktopAgent::ToolContext&, const DesktopCore::CancellationToken&) -> DesktopAgent::ToolResult {
            return DesktopAgent::ToolOutput::text("served");
        });
}

// The eight families stand in their fixed order, so that the first to offer a name keeps it: files,
// online integrations, commands, git, Office, browser, local tool servers, planning. The servers'
// family gives nothing offline and only its reading tools in plan mode.
TEST(AgentToolbox, TheEightFamiliesComeInTheirOrderAndTheServersReadOnlyInPlanMode)
{
    auto commands = std::make_shared<ToolsCommands::CommandManager>(ToolsCommands::CommandManagerConfiguration{});
    auto session = std::make_shared<const ToolsIntegrations::WebSearchSession>();
    // One tool that only reads, one of unknown kind, and one whose name the file family already
    // has.
    const DesktopAgent::ToolList served{namedTool("notes__read", DesktopAgent::ToolKind::readOnly),
                                        namedTool("notes__write", DesktopAgent::ToolKind::unknown),
                                        namedTool("ls", DesktopAgent::ToolKind::readOnly)};
    Toolbox toolbox;
    // The callback refers to the list above instead of copying it, so the list must outlive the
    // toolbox.
    installRuntimeFamilies(toolbox, {commands, session, {}, {}, [&] { return served; }});
    // The same families built by hand, to compare with what the installer adds. The position
    // matters: index 6, used below, is the tool servers' family.
    const std::vector<Toolbox::Builder> inOrder{fileFamily(),          onlineFamily(session), commandFamily(commands),
                                                gitFamily(),           officeFamily(),        browserFamily(commands),
                                                toolServerFamily([&] { return served; }), planningFamily()};
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
    // Calls one builder directly, past the toolbox, so names that the toolbox would drop as
    // duplicates are still seen.
    const auto familyNames = [&](const ToolSelection& selection, std::size_t family) {
        return names(inOrder[family](context, selection));
    };

    ToolSelection full;
    full.hasWorkspace = true;
    full.commandsEnabled = true;
    ToolSelection plan = full;
    plan.planMode = true;
    ToolSelection offline = full;
    offline.offline = true;
    // The servers' own answer for each selection. Plan mode drops notes__write because an unknown
    // kind is not taken as reading, and "ls" is still listed since no other family has been
    // consulted yet.
    const struct {
        const char* name;
        ToolSelection selection;
        std::vector<std::string> servers;
    } cases[] = {
        {"online, with a folder", full, {"notes__read", "notes__write", "ls"}},
        {"plan mode", plan, {"notes__read", "ls"}},
        {"offline", offline, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(familyNames(test.selection, 6), test.servers);
        // Works out the expected list by the first-name rule: the file family adds "ls" at index
        // 0, so the servers' "ls" at index 6 is skipped, while notes__read is new and is appended.
        std::vector<std::string> expected;
        for (std::size_t family = 0; family < inOrder.size(); ++family)
            for (auto& name : familyNames(test.selection, family))
                if (std::ranges::find(expected, name) == expected.end()) expected.push_back(std::move(name));
        const auto tools = names(toolbox.tools(context, test.selection));
        EXPECT_EQ(tools, expected);
        EXPECT_EQ(std::ranges::count(tools, "ls"), 1) << "the file family keeps its name";
        EXPECT_EQ(tools.back(), "task") << "planning comes last";
        // The position of a name in the offered list, or the list's size when the name is absent.
        const auto at = [&](std::string_view name) { return std::ranges::find(tools, name) - tools.begin(); };
        // The "ls" in the list belongs to the file family, so its position says nothing about the
        // servers.
        for (const auto& name : test.servers)
            if (name != "ls") {
                EXPECT_GT(at("write_todos"), at(name)) << name << " before planning";
            }
        // The chain needs a tool from each of the four families. Plan mode has no command or
        // browser tools and offline has no server tools, so only the first row can be compared.
        if (!test.selection.planMode && !test.selection.offline) {
            EXPECT_LT(at("grep"), at("run_local_command"));
            EXPECT_LT(at("run_local_command"), at("view_browser_page"));
            EXPECT_LT(at("view_browser_page"), at("notes__read"));
        }
    }
    commands->shutdown();
}

TEST(AgentToolbox, TheGitFamilyNeedsAFolderAndStaysOutOfPlanModeAndOfflineKeepsTheLocalTools)
{
    // The full set in the order the family gives it, as the comparison below is by position.
    const std::vector<std::string> all = {"git_status", "git_diff",  "git_init", "git_commit", "git_branch",
                                          "git_set_remote", "git_clone", "git_pull", "git_push", "github_create_repository"};
    // Taken from the git tools themselves, so the offline row follows that list when it changes.
    const auto& local = ToolsGit::GitTools::localToolNames();
    // In the last two rows neither setting names git. With both members off the family gives
    // nothing, yet one enabled member, "web", is enough to bring back all its tools.
    const struct {
        bool hasWorkspace;
        bool planMode;
        bool offline;
        const char* settings;
        std::vector<std::string> expected;
    } cases[] = {
        {true, false, false, "{}", all},
        {true, false, true, "{}", local},
        {false, false, false, "{}", {}},
        {true, true, false, "{}", {}},
        {true, false, false, R"({"files":"disabled","web":"hidden"})", {}},
        {true, false, false, R"({"files":"disabled","web":"enabled"})", all},
    };
    Toolbox toolbox;
    // The only builder in this toolbox, so the names compared below are the git family's alone.
    toolbox.addBuilder(gitFamily());
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.settings) + (entry.offline ? " offline" : "") + (entry.planMode ? " plan" : "") +
                     (entry.hasWorkspace ? "" : " no folder"));
        ToolSelection selection;
        selection.hasWorkspace = entry.hasWorkspace;
        selection.planMode = entry.planMode;
        selection.offline = entry.offline;
        // The result is used without a check, so the settings in the table must be valid JSON.
        selection.toolSettings = *JSONValue::parse(entry.settings);
        EXPECT_EQ(names(toolbox.tools(context, selection)), entry.expected);
    }
}

} // namespace
} // namespace AgentToolbox

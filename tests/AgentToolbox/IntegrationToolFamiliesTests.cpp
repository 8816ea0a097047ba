// The integration families in the runtime host's toolbox: which planning and online tools a run's
// selection gets.
#include "AgentToolbox/IntegrationToolFamilies.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include <gtest/gtest.h>

namespace AgentToolbox {
namespace {

// Keeps the toolbox's order, so the comparisons below check the order of the tools as well as
// their presence.
std::vector<std::string> names(const DesktopAgent::ToolList& tools)
{
    std::vector<std::string> result;
    for (const auto& tool : tools) result.push_back(tool->name());
    return result;
}

TEST(IntegrationToolFamilies, GiveThePlanningAndOnlineToolsOfTheSelection)
{
    Toolbox toolbox;
    toolbox.addBuilder(planningFamily());
    toolbox.addBuilder(onlineFamily(std::make_shared<const ToolsIntegrations::WebSearchSession>()));
    DesktopAgent::ToolContext context(DesktopAgent::ToolContext::Setup{});
    const auto settings = *DesktopCore::JSONValue::parse(R"({"internet_search": "enabled", "generate_quiz": "enabled"})");

    ToolSelection normal;
    normal.toolSettings = settings;
    EXPECT_EQ(names(toolbox.tools(context, normal)),
              (std::vector<std::string>{"write_todos", "task", "app_help_search", "tasks", "internet_search", "generate_quiz"}));
    // The copy keeps the settings, so only the two flags differ: propose_plan comes first, tasks
    // and generate_quiz drop out, and the active goal brings no update_goal in plan mode.
    ToolSelection plan = normal;
    plan.planMode = true;
    plan.goalActive = true;
    EXPECT_EQ(names(toolbox.tools(context, plan)),
              (std::vector<std::string>{"propose_plan", "write_todos", "task", "app_help_search", "internet_search"}));
    // With the same goal flag but no plan mode, update_goal does appear. Being offline removes
    // app_help_search, tasks, internet_search and generate_quiz even though two of them are
    // enabled.
    ToolSelection offline = normal;
    offline.offline = true;
    offline.goalActive = true;
    EXPECT_EQ(names(toolbox.tools(context, offline)), (std::vector<std::string>{"update_goal", "write_todos", "task"}));
    // No entry here is enabled, and that alone leaves out app_help_search and tasks, while the two
    // planning tools stay.
    ToolSelection allOff;
    allOff.toolSettings = *DesktopCore::JSONValue::parse(R"({"a": "disabled"})");
    EXPECT_EQ(names(toolbox.tools(context, allOff)), (std::vector<std::string>{"write_todos", "task"}));
}

} // namespace
} // namespace AgentToolbox

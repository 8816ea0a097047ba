// The catalogue of the program's own tools and the guidance texts: golden files for the texts the
// model reads, and the date placeholders of the one entry that has them.
#include "ToolsIntegrations/SharedToolDefinitions.h"

#include "DesktopCore/TextMeasures.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ToolsIntegrations {
namespace {

using DesktopCore::JSONValue;
namespace Definitions = SharedToolDefinitions;

// KORVANE_UPDATE_GOLDENS=1 rewrites the golden files instead of comparing.
void expectGolden(const std::string& name, const std::string& actual)
{
    // The helper has two modes, chosen by the environment, and both use this path under the test
    // data folder.
    const auto path = TestSupport::testDataFolder() / "ToolDefinitions" / name;
    // The mere presence of the variable counts, not its value, so setting it to 0 rewrites the
    // files as well. This branch returns before any comparison, so a run in this mode says nothing
    // about whether the texts were right.
    if (std::getenv("KORVANE_UPDATE_GOLDENS")) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // An ASSERT in a helper leaves just the helper. The calling test goes on with its next golden
    // file and can report several in one run.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Binary mode here and in the writing above keeps line endings as they are on every platform;
    // otherwise the comparison could differ by carriage returns alone.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    EXPECT_EQ(actual, contents.str()) << "golden " << name;
}

// 2025-03-14 13:05:09.123 UTC.
const auto moment = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741957509123));

TEST(SharedToolDefinitions, EachEntryHasItsOwnName)
{
    // A tool that is renamed, or a new one that should be covered, has to be entered here by hand:
    // the loop asks for these names and does not list the catalogue itself.
    const std::vector<std::string> expected{"app_help_search", "detect_ai",     "generate_images", "get_weather",
                                            "google_places",   "google_routes", "internet_search", "propose_plan",
                                            "search_documents", "search_images", "search_installed_tools", "slo_search",
                                            "task",            "tasks",         "update_goal",     "wolfram_alpha",
                                            "write_todos"};
    for (const auto& name : expected) {
        const auto definition = Definitions::definition(name, moment, "UTC");
        EXPECT_EQ(definition.name, name);
        EXPECT_FALSE(definition.description.empty()) << name;
        // Looking up a member gives a pointer that is null when the member is lacking, so the
        // ASSERT below has to come before the dereference.
        const auto* schema = definition.parameters["$schema"];
        ASSERT_TRUE(schema && schema->stringValue()) << name;
        // The entries do not share one schema dialect. These three declare draft-07 and the others
        // in the list draft/2020-12.
        const bool draft7 = name == "google_places" || name == "google_routes" || name == "write_todos";
        EXPECT_EQ(schema->stringValue()->find(draft7 ? "draft-07" : "draft/2020-12") != std::string::npos, true) << name;
        // A schema without the member is compared as a default JSON value, which differs from
        // false. Leaving it out therefore fails the check with the name of the tool instead of
        // dereferencing null.
        EXPECT_EQ(definition.parameters["additionalProperties"] ? *definition.parameters["additionalProperties"] : JSONValue(),
                  JSONValue(false))
            << name;
    }
    // The length is in UTF-16 units, not in bytes, so a character outside ASCII does not count by
    // its UTF-8 size.
    EXPECT_EQ(DesktopCore::utf16Length(Definitions::definition("task", moment, "UTC").description), 1287u);
    EXPECT_TRUE(Definitions::definition("write_todos", moment, "UTC")
                    .description.starts_with("Use this tool to create and manage a structured task list for your current work session."));
    // An unknown name (a programming error) still gives a usable, empty definition.
    EXPECT_EQ(Definitions::definition("no_such_tool", moment, "UTC").description, "");
}

TEST(SharedToolDefinitions, GuidanceTextsAndPlanningDefinitionsMatchTheirGoldens)
{
    // These lengths are written in the test itself. Rewriting the golden files does not change
    // them, so an edit of a guidance text needs both the new file and a new number here.
    EXPECT_EQ(DesktopCore::utf16Length(Definitions::writeTodosGuidance()), 1075u);
    EXPECT_EQ(DesktopCore::utf16Length(Definitions::taskBoardsGuidance()), 345u);
    expectGolden("write_todos_guidance.txt", Definitions::writeTodosGuidance());
    expectGolden("task_boards_guidance.txt", Definitions::taskBoardsGuidance());
    // Each of these golden files holds the description, a line of three hyphens and the
    // parameters, so a change to either part shows up in the same file.
    for (const auto* name : {"write_todos", "propose_plan", "update_goal", "task", "search_installed_tools"}) {
        const auto definition = Definitions::definition(name, moment, "UTC");
        expectGolden(std::string(name) + ".txt", definition.description + "\n---\n" + definition.parameters.jsonString(true) + "\n");
    }
}

TEST(SharedToolDefinitions, FillsTheRoutePlaceholdersForTheMomentAndZone)
{
    // The moment is 13:05:09 UTC. Amsterdam is still on winter time, one hour ahead, which gives
    // 2:05 PM; St. John's has already moved to summer time, two and a half hours behind, which
    // gives 10:35 AM. Half hours are written as decimals and whole hours without any. An unknown
    // zone falls back to UTC with offset 0.
    const struct {
        const char* zone;
        const char* local;
        const char* offset;
    } rows[] = {
        {"Europe/Amsterdam", "3/14/2025, 2:05:09 PM", "1"},
        {"Asia/Kolkata", "3/14/2025, 6:35:09 PM", "5.5"},
        {"America/St_Johns", "3/14/2025, 10:35:09 AM", "-2.5"},
        {"Not/AZone", "3/14/2025, 1:05:09 PM", "0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Definitions::localeMoment(moment, row.zone), row.local) << row.zone;
        EXPECT_EQ(Definitions::offsetHours(moment, row.zone), row.offset) << row.zone;
        const auto definition = Definitions::definition("google_routes", moment, row.zone);
        // Description and parameters are searched as one text, so a placeholder left unfilled in
        // either of them is caught.
        const auto text = definition.description + definition.parameters.jsonString();
        EXPECT_EQ(text.find("{{"), std::string::npos) << row.zone;
        EXPECT_NE(definition.description.find(std::string("Current time in user's timezone: ") + row.local + "."),
                  std::string::npos);
        // Within one definition the ISO moment stays in UTC for each zone; just the offset after
        // it changes from row to row.
        EXPECT_NE(text.find(std::string("2025-03-14T13:05:09.123Z and the user's timezone offset is ") + row.offset),
                  std::string::npos);
    }
    EXPECT_EQ(Definitions::isoMoment(moment), "2025-03-14T13:05:09.123Z");
    // Midnight and noon in the twelve-hour form.
    EXPECT_EQ(Definitions::localeMoment(std::chrono::system_clock::time_point(std::chrono::seconds(1741910400)), "UTC"),
              "3/14/2025, 12:00:00 AM");
    // The hour 12 must stay 12 and become PM, and the hour 0 above must become 12 with AM. Taking
    // the hour modulo twelve would print 0 for both.
    EXPECT_EQ(Definitions::localeMoment(std::chrono::system_clock::time_point(std::chrono::seconds(1741953600)), "UTC"),
              "3/14/2025, 12:00:00 PM");
    // Other entries ignore the moment.
    EXPECT_EQ(Definitions::definition("write_todos", moment, "Asia/Kolkata"),
              Definitions::definition("write_todos", std::chrono::system_clock::time_point(), "UTC"));
}

} // namespace
} // namespace ToolsIntegrations

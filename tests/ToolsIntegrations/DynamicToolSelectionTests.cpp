// The bounded view of many tool-server tools: when it switches on, what one model call sees, what
// a search pins for the next call, and how the search ranks.
#include "ToolsIntegrations/DynamicToolSelection.h"

#include "DesktopAgent/Tools/ToolContext.h"

#include <gtest/gtest.h>

namespace ToolsIntegrations {
namespace {

using namespace DesktopAgent;
using DesktopCore::JSONValue;

// Makes a read-only tool whose handler returns an empty text. The tests here judge tools by name
// and description, so the handler stands in for real work.
std::shared_ptr<const AgentTool> tool(std::string name, std::string description = "")
{
    return std::make_shared<const FunctionTool>(
        ToolDefinition{std::move(name), std::move(description), JSONValue::object({})}, ToolKind::readOnly,
        [](const JSONValue&, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
            return ToolOutput::text("");
        });
}

std::vector<std::string> names(const ToolList& tools)
{
    std::vector<std::string> result;
    for (const auto& entry : tools) result.push_back(entry->name());
    return result;
}

// `count` filler tools that match nothing a test asks, after the ones given.
ToolList withFillers(ToolList tools, int count)
{
    // The double underscore in the generated names makes every filler count as a dynamic tool, so
    // `count` moves the list towards or past a selection's limit. The shared description "zz"
    // gives tests a query that matches the whole group.
    for (int i = 0; i < count; ++i) tools.push_back(tool("srv__qq" + std::to_string(i), "zz"));
    return tools;
}

AgentMessage user(std::string text) { return AgentMessage::human(std::move(text), "u"); }

// Runs the search tool directly and flattens success and failure into one string, so a table row
// can compare either. It takes the last entry of tools(), which is the search tool only while the
// selection is active; on an inactive selection this would call whichever ordinary tool came last.
std::string search(const DynamicToolSelection& selection, const JSONValue& arguments)
{
    ToolContext context(ToolContext::Setup{});
    DesktopCore::CancellationToken token;
    const auto result = selection.tools().back()->call(arguments, context, token);
    if (!result) return "failure: " + result.error().description();
    return *result->content.stringValue();
}

TEST(DynamicToolSelection, SwitchesOnAboveTheLimitOnlyAndTellsDynamicNamesApart)
{
    // The double underscore alone decides, even with nothing around it. The search tool's own name
    // has single underscores, so it is not counted as dynamic.
    const struct {
        const char* name;
        bool dynamic;
    } names_[] = {{"a__b", true}, {"a_b", false}, {"search_installed_tools", false}, {"", false}, {"__", true}};
    for (const auto& row : names_) EXPECT_EQ(DynamicToolSelection::isDynamicToolName(row.name), row.dynamic) << row.name;

    // The limit counts dynamic tools, not the whole list: read_file plus 18 fillers is 19 tools
    // but 18 dynamic ones, which is not above 18. An inactive selection hands every tool to the
    // model and adds no search tool, hence 19 both times.
    const DynamicToolSelection at18(withFillers({tool("read_file")}, 18), 18);
    EXPECT_FALSE(at18.isActive());
    EXPECT_EQ(at18.tools().size(), 19u);
    EXPECT_EQ(at18.toolsFor({user("x")}).size(), 19u);

    // One more filler makes 19 dynamic tools against a limit of 18 and switches the selection on.
    // Neither read_file nor the appended search tool is part of that count.
    const DynamicToolSelection at19(withFillers({tool("read_file")}, 19), 18);
    EXPECT_TRUE(at19.isActive());
    EXPECT_EQ(at19.dynamicToolCount(), 19u);
    EXPECT_EQ(at19.tools().back()->name(), "search_installed_tools");
    // Nothing scores against the question: only the always-offered tools.
    EXPECT_EQ(names(at19.toolsFor({user("hallo")})), (std::vector<std::string>{"read_file", "search_installed_tools"}));
    // Pins the length of the prompt text, so an edit that changes its length has to update this
    // number too.
    EXPECT_EQ(DynamicToolSelection::promptBlock().size(), 244u);
}

TEST(DynamicToolSelection, ScoresNamesDescriptionsSubstringsAndSynonyms)
{
    // The name is split at the underscores and at the capital, giving meteo, get and weather;
    // "get" then brings in read, list and show as synonyms.
    const auto tokens = DynamicToolSelection::tokens("meteo__getWeather");
    for (const auto* word : {"meteo", "get", "weather", "read", "list", "show"}) EXPECT_TRUE(tokens.contains(word)) << word;
    EXPECT_EQ(DynamicToolSelection::normalize("Café listEvents"), "cafe list events");

    // A name token is worth 12, a description token 3 and a substring of the name 4. "afspraak"
    // therefore reaches 10 x 12 + 4 = 124. "wind" with four letters earns substring points, while
    // "cal" with three does not.
    const struct {
        const char* query;
        const char* name;
        const char* description;
        int score;
    } rows[] = {
        {"weather", "meteo__getWeather", "", 16},       // name token 12 + substring 4
        {"cal", "work__calendar", "", 0},               // too short for substring points
        {"afspraak", "work__calendar", "", 124},        // ten group words each a name token, and "calendar" inside the name
        {"rain", "meteo__now", "Rain and wind", 3},      // description token only
        {"wind", "meteo__windspeed", "", 4},             // substring of the name, no token
    };
    // The query passes through tokens() first, so its synonyms are scored as well as the word
    // typed.
    for (const auto& row : rows)
        EXPECT_EQ(DynamicToolSelection::score({row.name, row.description}, DynamicToolSelection::tokens(row.query)), row.score)
            << row.query << " / " << row.name;
}

TEST(DynamicToolSelection, OffersTheBestRankedUsedAndJustSearchedTools)
{
    ToolList tools{tool("read_file"), tool("work__list_events", "Calendar events"), tool("mail__send", "Send email"),
                   tool("crm__customers", "Customer list")};
    // Three named tools and 20 fillers make 23 dynamic tools against a limit of 2, so at most two
    // ranked tools fit beside read_file and the search tool.
    const DynamicToolSelection selection(withFillers(tools, 20), 2);
    ASSERT_TRUE(selection.isActive());
    // The user's words rank the calendar tool first.
    EXPECT_EQ(names(selection.toolsFor({user("Wat staat er in mijn agenda?")})),
              (std::vector<std::string>{"read_file", "work__list_events", "search_installed_tools"}));

    // A search's result pins its names on the very next call, even beyond what ranks.
    auto turn = AgentMessage::ai("", {ToolCall{"s1", "search_installed_tools", JSONValue::object({})}});
    // Has the same shape as the search tool's real answer, since the pins are read from the names
    // under availableOnNextStep. The last name belongs to no tool in the selection and must be
    // dropped without disturbing the other two.
    auto found = AgentMessage::tool(R"({"query":"x","availableOnNextStep":[{"name":"srv__qq3","description":""},)"
                                    R"({"name":"srv__qq4","description":""},{"name":"unknown__tool","description":""}]})",
                                    "s1", "search_installed_tools", false);
    std::vector<AgentMessage> conversation{user("hallo"), turn, found};
    EXPECT_EQ(names(selection.toolsFor(conversation)),
              (std::vector<std::string>{"read_file", "srv__qq3", "srv__qq4", "search_installed_tools"}));
    // Once the model has taken another turn the pin is gone (the search's text still ranks one of
    // its names); a tool it called counts as used and comes first.
    conversation.push_back(AgentMessage::ai("", {ToolCall{"c2", "mail__send", JSONValue::object({})}}));
    conversation.push_back(AgentMessage::tool("ok", "c2", "mail__send", false));
    // This closing answer follows the mail__send result. Under the limit of 2, the used tool takes
    // one place and leaves one for a ranked tool, which is why srv__qq4 is no longer offered.
    conversation.push_back(AgentMessage::ai("klaar"));
    EXPECT_EQ(names(selection.toolsFor(conversation)),
              (std::vector<std::string>{"read_file", "mail__send", "srv__qq3", "search_installed_tools"}));

    // System and request-only messages never count.
    auto hidden = user("agenda agenda");
    // Without this flag "agenda" would bring in work__list_events, as in the first check of this
    // test. The system message's "calendar" would match that tool's description in the same way.
    hidden.requestOnly = true;
    EXPECT_EQ(names(selection.toolsFor({AgentMessage::system("calendar"), hidden, user("hallo")})),
              (std::vector<std::string>{"read_file", "search_installed_tools"}));
}

TEST(DynamicToolSelection, SearchToolRanksChecksItsArgumentsAndCutsDescriptions)
{
    // Lengths are counted in UTF-16 units: the emoji fills units 500 and 501, so a plain cut at
    // 500 would keep half of it. The cut steps back to 499 instead.
    const std::string longDescription = std::string(499, 'x') + "\xF0\x9F\x98\x80" + std::string(100, 'y'); // two units across 500
    // The long description shares no word with the query "calendar events", so work__list_events
    // scores on its name alone and ranks behind work__create_event.
    ToolList tools{tool("work__list_events", longDescription), tool("work__create_event", "New calendar event")};
    const DynamicToolSelection selection(withFillers(tools, 10), 5);
    const auto answer = JSONValue::parse(search(selection, JSONValue::object({{"query", "calendar events"}})));
    ASSERT_TRUE(answer);
    const auto* offered = (*answer)["availableOnNextStep"]->arrayValue();
    // Stops the test here on a wrong count, because the next lines index both entries. The fillers
    // score nothing and are left out, although the limit of 5 has room.
    ASSERT_EQ(offered->size(), 2u);
    EXPECT_EQ(*(*offered)[0]["name"]->stringValue(), "work__create_event");
    EXPECT_EQ(*(*offered)[1]["description"]->stringValue(), std::string(499, 'x')) << "cut before the split character";
    // Compares the raw text, so the query must be written before the list of tools.
    EXPECT_EQ(search(selection, JSONValue::object({{"query", "zz"}})).substr(0, 40), R"({"query":"zz","availableOnNextStep":[{"n)");

    // An empty `answer` means the call must succeed and `entries` is checked; otherwise the
    // failure text is compared and `entries` is ignored. Ten fillers match "zz", so the
    // selection's limit of 5 shows: 0, null and 10 all give 5 entries. The text "2" is read as a
    // number, while 21 is refused rather than lowered.
    const struct {
        JSONValue arguments;
        std::string answer;
        std::size_t entries;
    } rows[] = {
        {JSONValue::object({{"query", "q"}}), "failure: query must be a text of at least 2 characters.", 0},
        {JSONValue::object({{"query", 5}}), "failure: query must be a text of at least 2 characters.", 0},
        {JSONValue::object({{"query", "zz"}, {"limit", 21}}), "failure: limit must be a whole number from 1 to 20.", 0},
        {JSONValue::object({{"query", "zz"}, {"limit", -1}}), "failure: limit must be a whole number from 1 to 20.", 0},
        {JSONValue::object({{"query", "zz"}, {"limit", 0}}), "", 5},
        {JSONValue::object({{"query", "zz"}, {"limit", nullptr}}), "", 5},
        {JSONValue::object({{"query", "zz"}, {"limit", "many"}}), "failure: limit must be a whole number from 1 to 20.", 0},
        {JSONValue::object({{"query", "zz"}, {"limit", 10}}), "", 5},
        {JSONValue::object({{"query", "zz"}, {"limit", "2"}}), "", 2},
    };
    for (const auto& row : rows) {
        const auto text = search(selection, row.arguments);
        if (!row.answer.empty()) {
            EXPECT_EQ(text, row.answer) << row.arguments.jsonString();
            continue;
        }
        const auto parsed = JSONValue::parse(text);
        // Ends the whole test when the text is not JSON, since the next line dereferences the
        // parsed value.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ((*parsed)["availableOnNextStep"]->arrayValue()->size(), row.entries) << row.arguments.jsonString();
    }
}

} // namespace
} // namespace ToolsIntegrations

/*
 * Checks how one JSON message of a model stream is read into a ModelChunk, and how the tool-call
 * fragments that such chunks carry are joined into whole calls. The chunk tests go from JSON text
 * through chunk() to the parsed fields, while the accumulator tests skip the JSON and feed
 * Fragment values straight in. The larger tests are tables whose row name is printed on failure.
 * No state passes from one row to the next: a new chunk or accumulator is made for each.
 */
#include "DesktopAgent/Model/ModelChunk.h"
#include "DesktopAgent/Model/ToolCallAccumulator.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <regex>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

namespace {

// Parses first, so a row may hold any JSON value: "[]" below is a valid input that gives an empty
// chunk.
ModelChunk chunk(std::string_view json) { return ModelChunk::fromJSON(parsedJSON(json)); }

using ServerTool = ModelChunk::ServerTool;
using Fragment = ModelChunk::ToolCallChunk;

} // namespace

TEST(ModelChunkTests, ServerToolsSplitTheLeadingText)
{
    // "Looking up." stands before the tool item, so it goes to both text and leadingText. " Found
    // it." comes after it and is added to text alone.
    const auto parsed = chunk(R"({"id": "msg1", "content": [
        {"type": "text", "text": "Looking up."},
        {"type": "server_tool_use", "id": "srv1", "name": "web_search"},
        {"type": "text", "text": " Found it."}]})");
    EXPECT_EQ(parsed.messageID, "msg1");
    EXPECT_EQ(parsed.text, "Looking up. Found it.");
    EXPECT_EQ(parsed.leadingText, "Looking up.");
    // The last member is false because the item has no status. The web_search_call row below has
    // the status "completed" and gives true.
    EXPECT_EQ(parsed.serverTools, (std::vector<ServerTool>{{"srv1", "web_search", false}}));

    struct Case {
        const char* name;
        const char* item;
        ServerTool tool;
    };
    // A server label is put before the name with a colon, "docs" and "web_search" giving
    // "docs:web_search", unless the name already contains the label, as "docs_search" does. In the
    // last row the type stands in for the missing name, and that name then stands in for the
    // missing id.
    const std::vector<Case> cases = {
        {"label prefixes the name", R"({"type": "server_tool_use", "id": "s", "name": "web_search", "server_label": "docs"})",
         {"s", "docs:web_search", false}},
        {"a name holding the label stays", R"({"type": "server_tool_call", "id": "s", "name": "docs_search", "server_label": "docs"})",
         {"s", "docs_search", false}},
        {"no name: the type; no id: the name", R"({"type": "web_search_call", "status": "completed"})",
         {"web_search_call", "web_search_call", true}},
    };
    for (const auto& c : cases) {
        const auto one = chunk(std::string(R"({"content": [)") + c.item + "]}");
        // An assertion that ends the test, since the next line indexes the first tool.
        ASSERT_EQ(one.serverTools.size(), 1u) << c.name;
        EXPECT_EQ(one.serverTools[0], c.tool) << c.name;
        // The tool is the only item, so the text captured before it is empty. This differs from a
        // chunk without tools, where leadingText is the whole text.
        EXPECT_EQ(one.leadingText, "") << c.name;
    }
}

TEST(ModelChunkTests, ToolOutputsOfTheExtras)
{
    // Two of the four outputs count as server tools. The function_call and the x_call without an
    // id yield nothing. Here the name is the type without its ending, "web_search_call" giving
    // "web_search", whereas a nameless item in the content keeps the whole type as its name.
    const char* outputs = R"([{"type": "web_search_call", "id": "ws_1", "status": "completed"}, {"type": "function_call", "id": "f"},
                              {"type": "x_call"}, {"type": "file_search_call", "id": "fs"}])";
    const auto parsed = chunk(std::string(R"({"content": "hi", "response_metadata": {"tool_outputs": )") + outputs + "}}");
    EXPECT_EQ(parsed.text, "hi");
    EXPECT_EQ(parsed.serverTools, (std::vector<ServerTool>{{"ws_1", "web_search", true}, {"fs", "file_search", false}}));
    // Tool outputs capture no leading text.
    EXPECT_EQ(parsed.leadingText, "");

    // The outputs are the same, but the text part now has the phase "commentary", and that makes
    // it leading text where the plain string above was not.
    const auto commentary = chunk(std::string(R"({"content": [{"type": "text", "text": "hi", "phase": "commentary"}],
        "response_metadata": {"tool_outputs": )") + outputs + "}}");
    EXPECT_EQ(commentary.leadingText, "hi");

    // The same output under both keys is recorded once; a single object counts as a list.
    const auto twice = chunk(R"({"additional_kwargs": {"tool_outputs": {"type": "web_search_call", "id": "w"}},
                                "response_metadata": {"tool_outputs": [{"type": "web_search_call", "id": "w"}]}})");
    EXPECT_EQ(twice.serverTools.size(), 1u);
}

TEST(ModelChunkTests, TextAndReasoning)
{
    struct Case {
        const char* name;
        const char* json;
        const char* text;
        const char* reasoning;
    };
    // In the first row the part marked as thought goes to reasoning only, and the bare string "t"
    // in the list counts as text. In the second, the number 3 is no usable reasoning, so the
    // part's text "a" is taken, and "b" from the next part is appended to give "ab".
    const std::vector<Case> cases = {
        {"thought adds only to reasoning", R"({"content": [{"type": "text", "text": "r", "thought": true}, "t"]})", "t", "r"},
        {"reasoning part without a string reasoning uses its text",
         R"({"content": [{"type": "reasoning", "reasoning": 3, "text": "a"}, {"type": "reasoning", "reasoning": "b"}]})", "", "ab"},
        {"thinking part", R"({"content": [{"type": "thinking", "thinking": "z"}]})", "", "z"},
        {"extras' reasoning comes after the content's",
         R"({"content": [{"type": "thinking", "thinking": "1"}], "additional_kwargs": {"reasoning_content": "2"}})", "", "12"},
        {"unknown items pass", R"({"content": [{"type": "image"}, {"text": "no type"}, 5]})", "", ""},
        {"content of another type", R"({"content": 5})", "", ""},
        {"nothing at all", "[]", "", ""},
    };
    for (const auto& c : cases) {
        const auto parsed = chunk(c.json);
        EXPECT_EQ(parsed.text, c.text) << c.name;
        EXPECT_EQ(parsed.reasoning, c.reasoning) << c.name;
        // Without server tools the leading text is the whole text.
        EXPECT_EQ(parsed.leadingText, parsed.text) << c.name;
    }
}

TEST(ModelChunkTests, ToolCallFragments)
{
    // A numeric index is cut toward zero: 1.9 becomes 1 and -2.5 becomes -2. A member of the wrong
    // type (an index or id of the other kind, args as an object) is left absent rather than
    // converted. The 7 is no object, yet it still yields an empty fragment, so the list keeps one
    // entry for each item.
    const auto parsed = chunk(R"({"tool_call_chunks": [
        {"index": 1.9, "id": "c", "name": "n", "args": "{"},
        {"index": "1", "args": {"k": 1}},
        {"index": -2.5, "id": 4},
        7]})");
    EXPECT_EQ(parsed.toolCallChunks, (std::vector<Fragment>{
                                         {1, "c", "n", "{"},
                                         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                         {-2, std::nullopt, std::nullopt, std::nullopt},
                                         {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                     }));
    // An object in place of the list gives no fragments, unlike tool_outputs, where a single
    // object is taken as a list of one.
    EXPECT_TRUE(chunk(R"({"tool_call_chunks": {"index": 0}})").toolCallChunks.empty());
}

TEST(ModelChunkTests, MadeFromFinishedText)
{
    // Text made this way has no server tool to split it, so all of it is leading text.
    const auto made = ModelChunk::make("m", "all of it");
    EXPECT_EQ(made.leadingText, "all of it");
    EXPECT_TRUE(made.reasoning.empty());
}

TEST(ToolCallAccumulatorTests, JoinsFragmentsIntoCalls)
{
    struct Case {
        const char* name;
        std::vector<Fragment> fragments;
        std::vector<ToolCall> calls;
    };
    const auto object = [](std::string_view json) { return parsedJSON(json); };
    // Returns 16 characters, of which a made id keeps the first 12: "call_" plus "0123456789ab".
    // Being constant, it also gives two nameless-id calls the same id in the last row, which a
    // real generator would not.
    const auto fixedId = [] { return std::string("0123456789abcdef"); };
    // A fragment joins the entry with its index, or else the one with its id. The args are
    // appended in order of arrival, so {"pa and th": "a"} become {"path": "a"}, and they are
    // parsed only when the calls are asked for. The first non-empty name and the first id stay:
    // index 0 with "c2" still joins the entry of "c1". Arguments that cannot be parsed are trimmed
    // and kept under "__raw_arguments", so nothing the model wrote is lost.
    const std::vector<Case> cases = {
        {"two halves of one call",
         {{0, "c1", "read_file", R"({"pa)"}, {0, std::nullopt, std::nullopt, R"(th": "a"})"}},
         {{"c1", "read_file", object(R"({"path": "a"})")}}},
        {"joined by id when the index is missing",
         {{std::nullopt, "c1", "ls", "{"}, {std::nullopt, "c1", std::nullopt, "}"}},
         {{"c1", "ls", object("{}")}}},
        {"a later fragment with the id of an indexed entry joins it",
         {{3, "c1", "ls", "{"}, {std::nullopt, "c1", std::nullopt, "}"}},
         {{"c1", "ls", object("{}")}}},
        {"names and ids are not overwritten",
         {{0, "c1", "first", ""}, {0, "c2", "second", ""}},
         {{"c1", "first", object("{}")}}},
        {"an empty name is filled later", {{0, std::nullopt, "", ""}, {0, "c9", "late", ""}}, {{"c9", "late", object("{}")}}},
        {"a call without a name is dropped", {{0, "c1", std::nullopt, "{}"}, {1, "c2", "kept", ""}}, {{"c2", "kept", object("{}")}}},
        {"white space only gives an empty object", {{0, "c1", "ls", " \n\t "}}, {{"c1", "ls", object("{}")}}},
        {"unparsable arguments travel raw", {{0, "c1", "ls", " {bad\n"}}, {{"c1", "ls", object(R"({"__raw_arguments": "{bad"})")}}},
        {"any JSON value is taken", {{0, "c1", "ls", "[1, 2]"}}, {{"c1", "ls", object("[1, 2]")}}},
        // A made id is marked as such.
        {"a missing id is made", {{0, std::nullopt, "ls", ""}}, {{"call_0123456789ab", "ls", object("{}"), true}}},
        {"fragments without index and id start the next position",
         {{std::nullopt, std::nullopt, "a", ""}, {std::nullopt, std::nullopt, "b", ""}},
         {{"call_0123456789ab", "a", object("{}"), true}, {"call_0123456789ab", "b", object("{}"), true}}},
    };
    for (const auto& c : cases) {
        ToolCallAccumulator accumulator;
        for (const auto& fragment : c.fragments) accumulator.add(fragment);
        EXPECT_EQ(accumulator.calls(fixedId), c.calls) << c.name;
    }
}

TEST(ToolCallAccumulatorTests, KeysAndFreshIds)
{
    ToolCallAccumulator accumulator;
    // The three fragments cover the three ways to a key: an index, neither index nor id, and an id
    // alone.
    accumulator.add({0, std::nullopt, "a", ""});
    accumulator.add({std::nullopt, std::nullopt, "b", ""});
    accumulator.add({std::nullopt, "x", "c", ""});
    ASSERT_EQ(accumulator.entries().size(), 3u);
    // With neither index nor id, the fragment takes the next position after 0, so its key is "i"
    // followed by 1.
    EXPECT_EQ(accumulator.entries()[1].key, "i1");
    // This reads as "id" followed by the id "x". It is not the word for an index.
    EXPECT_EQ(accumulator.entries()[2].key, "idx");

    // A real fresh id: "call_", 8 digits, a hyphen and 3 digits; asking twice leaves the entries.
    const auto calls = accumulator.calls();
    // No generator is passed here, so the id differs from run to run and only its form can be
    // compared.
    EXPECT_TRUE(std::regex_match(calls[0].id, std::regex("call_[0-9a-f]{8}-[0-9a-f]{3}"))) << calls[0].id;
    EXPECT_EQ(accumulator.calls().size(), 3u);
}

/*
 * Tests the pure conversions between MCP data and what the agent works with: tool schemas are
 * flattened, tool results become message content, long output is shortened, and local tools get
 * names, descriptions and kinds. Most inputs are JSON text parsed with ordered() and compared with
 * parsed expectations. The schema tests also build generated chains and trees of definitions to
 * reach the depth limit and the cap on the number of values. No server or connection is involved.
 */
#include "ToolsIntegrations/ManagedMCPTool.h"
#include "ToolsIntegrations/RemoteMCPTools.h"
#include "ToolsIntegrations/ToolOutputText.h"

#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace ToolsIntegrations;
using DesktopCore::JSONValue;
using TestSupport::parsedJSON;

namespace {

// Bad test data is recorded as a failure here but does not stop the test, which goes on with a
// default value.
OrderedJSON ordered(std::string_view text)
{
    auto value = OrderedJSON::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(OrderedJSON());
}

// D0 .. D(depth-1), each pointing twice to the next; the last a plain string schema.
std::string fanOut(int depth)
{
    std::string defs;
    for (int i = 0; i < depth; ++i) {
        const std::string next = "\"#/$defs/D" + std::to_string(i + 1) + "\"";
        defs += "\"D" + std::to_string(i) + R"(":{"type":"object","properties":{"a":{"$ref":)" + next +
                R"(},"b":{"$ref":)" + next + "}}},";
    }
    // The last definition is added outside the loop because it ends the list and takes no trailing
    // comma.
    defs += "\"D" + std::to_string(depth) + R"(":{"type":"string"})";
    return R"({"type":"object","properties":{"root":{"$ref":"#/$defs/D0"}},"$defs":{)" + defs + "}}";
}

// Counts containers as well as their contents, but not keys: {"type":"object","properties":{}}
// gives 3. The cap test below depends on this matching how flattenSchema counts.
std::size_t countValues(const JSONValue& value)
{
    std::size_t count = 1;
    if (const auto* array = value.arrayValue())
        for (const auto& element : *array) count += countValues(element);
    if (const auto* object = value.objectValue())
        for (const auto& [key, member] : *object) count += countValues(member);
    return count;
}

// The peak for the whole process so far. It never falls, so the difference between two readings is
// the growth of that peak, not the memory in use. Linux reports it in kilobytes.
long peakResidentKilobytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string chain(int length)
{
    // D0 -> D1 -> ... -> D(length-1), the last one a plain object.
    std::string defs;
    for (int i = 0; i < length; ++i) {
        if (!defs.empty()) defs += ",";
        defs += "\"D" + std::to_string(i) + "\":";
        // Every definition but the last refers to the next; D(length-1) is {"type":"string"} and
        // ends the chain. With length 2, D0 points to D1 and D1 has no properties.
        defs += i + 1 < length ? R"({"properties":{"next":{"$ref":"#/$defs/D)" + std::to_string(i + 1) + "\"}}}"
                               : std::string(R"({"type":"string"})");
    }
    return R"({"properties":{"root":{"$ref":"#/$defs/D0"}},"$defs":{)" + defs + "}}";
}

TEST(SchemaFlatteningTest, ResolvesLocalReferencesAndDegradesTheRest)
{
    // A missing or non-object schema becomes an empty object schema, and an absent type or
    // properties is filled in at the root only. The root's definitions go away once no string
    // reference is left: {"$ref":3} does not keep them, while an unresolved "#/$defs/Missing"
    // brings back both "$defs" and "definitions". A nested "$defs" is ordinary content and stays.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, R"({"type":"object","properties":{}})"},
        {"[1]", R"({"type":"object","properties":{}})"},
        {R"({"type":"object"})", R"({"type":"object","properties":{}})"},
        {R"({"properties":{"a":{"type":"string"}}})", R"({"type":"object","properties":{"a":{"type":"string"}}})"},
        {R"({"properties":{"home":{"$ref":"#/$defs/Address"}},"$defs":{"Address":{"type":"object","properties":{"street":{"type":"string"}}}}})",
         R"({"type":"object","properties":{"home":{"type":"object","properties":{"street":{"type":"string"}}}}})"},
        {R"({"properties":{"home":{"$ref":"#/definitions/Address"}},"definitions":{"Address":{"type":"string"}}})",
         R"({"type":"object","properties":{"home":{"type":"string"}}})"},
        // The reference's own description wins over the definition's.
        {R"({"properties":{"home":{"$ref":"#/$defs/A","description":"mine"}},"$defs":{"A":{"type":"string","description":"theirs"}}})",
         R"({"type":"object","properties":{"home":{"type":"string","description":"mine"}}})"},
        {R"({"properties":{"home":{"$ref":"#/$defs/A"}},"$defs":{"A":{"type":"string"}},"definitions":{"A":{"type":"number"}}})",
         R"({"type":"object","properties":{"home":{"type":"string"}}})"},
        // A recursive node is expanded once; the inner reference stays and brings "$defs" back.
        {R"({"properties":{"n":{"$ref":"#/$defs/Node"}},"$defs":{"Node":{"properties":{"child":{"$ref":"#/$defs/Node"}}}}})",
         R"({"type":"object","properties":{"n":{"properties":{"child":{"$ref":"#/$defs/Node"}}}},"$defs":{"Node":{"properties":{"child":{"$ref":"#/$defs/Node"}}}}})"},
        {R"({"properties":{"x":{"$ref":"#/$defs/Missing"}},"$defs":{},"definitions":{"B":{}}})",
         R"({"type":"object","properties":{"x":{"$ref":"#/$defs/Missing"}},"$defs":{},"definitions":{"B":{}}})"},
        {R"({"properties":{"x":{"$ref":"#/properties/y"}},"$defs":{"A":{}}})",
         R"({"type":"object","properties":{"x":{"$ref":"#/properties/y"}},"$defs":{"A":{}}})"},
        {R"({"$ref":"#/$defs/Root","$defs":{"Root":{"type":"object","properties":{"a":{}}}}})",
         R"({"type":"object","properties":{"a":{}}})"},
        {R"({"properties":{"x":{"$ref":3}},"$defs":{"A":{}}})", R"({"type":"object","properties":{"x":{"$ref":3}}})"},
        {R"({"properties":{"x":{"$defs":{"A":{"$ref":"#/$defs/A"}}}},"$defs":{"A":{"type":"string"}}})",
         R"({"type":"object","properties":{"x":{"$defs":{"A":{"type":"string"}}}}})"},
    };
    for (const auto& [schema, expected] : cases) {
        // Keeps "no schema at all" apart from a schema that is present but unusable, though both
        // give the same result.
        const auto input = schema ? std::optional(ordered(*schema)) : std::nullopt;
        EXPECT_EQ(RemoteMCPTools::flattenSchema(input), std::optional(parsedJSON(expected))) << schema.value_or("(none)");
    }
}

TEST(SchemaFlatteningTest, ExpandsAChainThirtyTwoDeep)
{
    // D0 to D32 make 33 definitions, one more than the depth limit lets through.
    const auto flattened = RemoteMCPTools::flattenSchema(ordered(chain(33)));
    ASSERT_TRUE(flattened);
    const JSONValue& flat = *flattened;
    const JSONValue* node = flat["properties"];
    node = (*node)["root"];
    int expanded = 0;
    // Follows next from D0 and stops either at a reference left in place or, with a null node, at
    // the end of the chain. Counting D0 to D31 gives 32.
    while (node && !(*node)["$ref"]) {
        ++expanded;
        const JSONValue* properties = (*node)["properties"];
        node = properties ? (*properties)["next"] : nullptr;
    }
    EXPECT_EQ(expanded, 32);
    // Tells the two ways out of the loop apart: null would mean that the whole chain was resolved
    // and no limit applied.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(*(*node)["$ref"], JSONValue("#/$defs/D32"));
    EXPECT_NE(flat["$defs"], nullptr);
    // One shorter resolves completely.
    EXPECT_EQ((*RemoteMCPTools::flattenSchema(ordered(chain(32))))["$defs"], nullptr);
}

TEST(SchemaFlatteningTest, DefinitionsThatFanOutAreRefusedWithinABoundedMemory)
{
    // 2.3 KB that would expand to 2^24 copies of the last definition.
    const std::string tree = fanOut(24);
    // Shows that the input itself is small; only its expansion is huge.
    ASSERT_LT(tree.size(), 2500u);
    // Read after the schema text is built, so that text does not count towards the growth.
    const long before = peakResidentKilobytes();
    EXPECT_FALSE(RemoteMCPTools::flattenSchema(ordered(tree)).has_value());
    // The cap holds well below this; the whole expansion would need gigabytes.
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);

    // Within the cap the same shape flattens completely, and the cap counts every value it gives.
    const auto small = RemoteMCPTools::flattenSchema(ordered(fanOut(4)));
    // D4 has 2 values and each level above has 3 plus twice the next: 7, 17, 37, then 77 for D0.
    // The root adds 3, so values is 80.
    ASSERT_TRUE(small);
    EXPECT_EQ((*small)["$defs"], nullptr);
    const std::size_t values = countValues(*small);
    // The cap is inclusive: 80 values pass with a cap of 80 and are refused with 79.
    EXPECT_TRUE(RemoteMCPTools::flattenSchema(ordered(fanOut(4)), values).has_value());
    EXPECT_FALSE(RemoteMCPTools::flattenSchema(ordered(fanOut(4)), values - 1).has_value());
}

TEST(ToolResultConversionTest, TextImagesResourcesAndErrors)
{
    // A lone text becomes a plain string; several parts, or a single image or resource, become a
    // list. Parts that can't be converted are skipped: audio, an image without mimeType, a
    // resource without text, a bare number. If content is empty, structuredContent is used as
    // serialized text unless it is null. A result that is not an object gives an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"content":[{"type":"text","text":"hello"}]})", R"("hello")"},
        {R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})",
         R"([{"type":"text","text":"a"},{"type":"text","text":"b"}])"},
        {R"({"content":[{"type":"image","data":"abc","mimeType":"image/png"}]})",
         R"([{"type":"image_url","image_url":{"url":"data:image/png;base64,abc"}}])"},
        {R"({"content":[{"type":"text","text":"t"},{"type":"image","data":"abc","mimeType":"image/png"}]})",
         R"([{"type":"text","text":"t"},{"type":"image_url","image_url":{"url":"data:image/png;base64,abc"}}])"},
        {R"({"content":[{"type":"resource","resource":{"uri":"x:/a","text":"body"}}]})", R"([{"type":"text","text":"body"}])"},
        {R"({"content":[{"type":"audio","data":"x","mimeType":"audio/wav"},{"type":"image","data":"x"},{"type":"resource","resource":{"blob":"AA=="}},7]})",
         R"("")"},
        {R"({"content":[],"structuredContent":{"total":3}})", R"("{\"total\":3}")"},
        {R"({"content":[],"structuredContent":null})", R"("")"},
        {R"({"content":[]})", R"("")"},
        {R"({"content":[{"type":"text","text":"a"}],"isError":"true"})", R"("a")"},
        {R"([1,2])", R"("")"},
        {R"("text")", R"("")"},
    };
    for (const auto& [result, content] : cases) {
        const auto output = RemoteMCPTools::toolOutput(ordered(result), "tool", "server");
        // Also covers isError given as the string "true": only the boolean makes a result fail.
        ASSERT_TRUE(output.has_value()) << result;
        EXPECT_EQ(output->content, parsedJSON(content)) << result;
        EXPECT_FALSE(output->isError);
        EXPECT_FALSE(output->endsRun);
    }

    // A failed result comes back as an error, not as output with isError set. Its texts are joined
    // with a newline into one message.
    const auto failed = RemoteMCPTools::toolOutput(
        ordered(R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}],"isError":true})"), "get", "srv");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "MCP tool 'get' on server 'srv' returned an error: a\nb");
}

TEST(ToolOutputTextTest, ShortensLongTextsAtWholeCharacters)
{
    // Exactly at the limit of 32,000 UTF-16 units, so nothing is cut and no notice is added.
    const std::string exact(32000, 'x');
    EXPECT_EQ(truncateToolOutput(exact), exact);

    // One unit over: the first 28,000 and the last 4,000 units stay, and only the "m" between them
    // goes. The notice comes on top, so the shortened text is longer than the original here.
    const std::string over = std::string(28000, 'a') + "m" + std::string(3999, 'z') + "!";
    const std::string notice = "\n\n[Tool output truncated: 1 characters omitted. Narrow the query.]\n\n";
    ASSERT_EQ(utf16Length(over), 32001u);
    EXPECT_EQ(truncateToolOutput(over), std::string(28000, 'a') + notice + std::string(3999, 'z') + "!");

    // Of 40,000 units the head takes all 20,000 h and 8,000 t, the tail the last 4,000 t, which
    // leaves 8,000 omitted.
    const std::string forty = std::string(20000, 'h') + std::string(20000, 't');
    EXPECT_EQ(truncateToolOutput(forty),
              std::string(20000, 'h') + std::string(8000, 't') + "\n\n[Tool output truncated: 8000 characters omitted. Narrow the query.]\n\n"
                  + std::string(4000, 't'));

    // An emoji across the head's cut (units 27,999 and 28,000) and an accent composed across the
    // tail's cut: both move inside the limit while the omitted count stays n - 32,000.
    const std::string split = std::string(27999, 'a') + "\U0001F600" + std::string(8000, 'b') + "e\u0301" + std::string(3999, 'c');
    // The text has 27,999 + 2 + 8,000 + 2 + 3,999 = 40,002 units, hence 8,002 in the notice. A
    // head of 28,000 would end in half a surrogate pair, and a tail of 4,000 would start with the
    // accent without its e, so 27,999 and 3,999 units are kept.
    const std::string shortened = truncateToolOutput(split);
    EXPECT_TRUE(shortened.starts_with(std::string(27999, 'a') + "\n\n[Tool output truncated: 8002 characters"));
    EXPECT_TRUE(shortened.ends_with("\n\n" + std::string(3999, 'c')));
}

TEST(ManagedMCPToolTest, NamesDescriptionsAndKinds)
{
    // Server and tool are cleaned separately and joined with two underscores. A dot is replaced
    // here, unlike in the prefixes of remote servers, and é, the slash and the emoji give one
    // underscore each, whatever their length in bytes or UTF-16 units.
    const std::tuple<std::string, std::string, std::string> names[] = {
        {"google-workspace", "gmail.search", "google-workspace__gmail_search"},
        {"my.server", "read file", "my_server__read_file"},
        {"memory", "caf\u00e9/\U0001F600", "memory__caf___"},
        {"a_b", "x-y", "a_b__x-y"},
    };
    for (const auto& [server, tool, expected] : names) EXPECT_EQ(ManagedMCPTool::toolName(server, tool), expected);

    // Builds a tool named read; an argument of nullopt leaves that field absent instead of empty,
    // which the cases below tell apart.
    const auto tool = [](std::optional<std::string> description, std::optional<std::string> schema,
                         std::optional<std::string> annotations) {
        MCPToolInfo info{"read", std::move(description), std::nullopt, std::nullopt};
        if (schema) info.inputSchema = OrderedJSON::parse(*schema).value();
        if (annotations) info.annotations = OrderedJSON::parse(*annotations).value();
        return ManagedMCPTool("memory", info, {});
    };
    const auto bare = tool(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.definition().description, "Local MCP tool: read");
    // Without a schema the tool still declares parameters: the fixed ones shared by the class,
    // which allow no additional properties.
    EXPECT_EQ(bare.definition().parameters, ManagedMCPTool::parameters());
    EXPECT_EQ(*ManagedMCPTool::parameters()["additionalProperties"], JSONValue(false));
    EXPECT_EQ(bare.kind(), DesktopAgent::ToolKind::unknown);
    // An empty description is treated like a missing one and gets the fallback text.
    EXPECT_EQ(tool("", std::nullopt, std::nullopt).definition().description, "Local MCP tool: read");
    // The server's schema reaches the model as text in the description. Its members keep their
    // order, z before a, which is why it is held as OrderedJSON.
    EXPECT_EQ(tool(std::nullopt, R"({"type":"object","properties":{"z":{},"a":{}}})", std::nullopt).definition().description,
              "Local MCP tool: read\n\nInput schema: {\"type\":\"object\",\"properties\":{\"z\":{},\"a\":{}}}");
    EXPECT_EQ(tool("Reads.", std::nullopt, R"({"readOnlyHint":true})").kind(), DesktopAgent::ToolKind::readOnly);
    // As with remote tools, a hint that is a string is ignored and the kind stays unknown.
    EXPECT_EQ(tool("Reads.", std::nullopt, R"({"readOnlyHint":"true"})").kind(), DesktopAgent::ToolKind::unknown);
}

} // namespace

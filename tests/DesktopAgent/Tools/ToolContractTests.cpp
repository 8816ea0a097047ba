/*
 * Pins down how a tool's kind, output, definition and errors look from the outside. Kinds must
 * survive the trip to their raw text and back, and error text is capped by characters rather than
 * bytes. The function tool is driven through its base class with arguments that choose between a
 * result and two error types, which shows that the wrapper hands on what its lambda returned.
 */
#include "DesktopAgent/Tools/ToolContext.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/TextMeasures.h"

#include <gtest/gtest.h>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

TEST(ToolContractTests, ToolKindRawValues)
{
    for (auto kind : {ToolKind::readOnly, ToolKind::repeatable, ToolKind::tracked, ToolKind::unknown})
        EXPECT_EQ(toolKindFromRawValue(rawValue(kind)), kind);
    EXPECT_EQ(rawValue(ToolKind::readOnly), "read_only");
    // Parsing is exact, so neither another letter case nor the C++ enumerator's own spelling is
    // accepted.
    EXPECT_FALSE(toolKindFromRawValue("READ_ONLY"));
    EXPECT_FALSE(toolKindFromRawValue("readOnly"));
    EXPECT_EQ(storedToolKind("tracked"), ToolKind::tracked);
    // Unlike toolKindFromRawValue, reading a stored kind cannot fail: unrecognised text and a
    // missing value both fall back to unknown.
    EXPECT_EQ(storedToolKind("bogus"), ToolKind::unknown);
    EXPECT_EQ(storedToolKind(std::nullopt), ToolKind::unknown);
}

TEST(ToolContractTests, OutputConstructors)
{
    const auto long5000 = std::string(5000, 'x');
    const auto error = ToolOutput::error(long5000);
    ASSERT_TRUE(error.content.stringValue());
    // The prefix "Error: " takes 7 characters and 2000 of the 5000 are kept, which gives 2007.
    EXPECT_EQ(error.content.stringValue()->size(), 2007u);
    EXPECT_TRUE(error.content.stringValue()->starts_with("Error: xxx"));
    EXPECT_TRUE(error.isError);
    EXPECT_FALSE(error.endsRun);

    // The cut counts user-perceived characters: 2001 flags keep 2000 whole flags.
    std::string flags;
    // One flag is two code points in 8 bytes, yet a single character to the reader. A cut by bytes
    // or code points would keep far fewer than 2000 flags or split one.
    for (int i = 0; i < 2001; ++i) flags += "\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1";
    const auto flagError = ToolOutput::error(flags);
    EXPECT_EQ(DesktopCore::graphemeCount(*flagError.content.stringValue()), 2007u);

    // Broken UTF-8 from a file or process still makes a JSON string.
    const auto broken = ToolOutput::text("bad \xFF byte");
    EXPECT_NE(broken.content.jsonString(), "null");
    EXPECT_NE(ToolOutput::error("bad \xC3").content.jsonString(), "null");

    // The two booleans are isError and then endsRun, so this output ends the run without being an
    // error.
    EXPECT_EQ(ToolOutput::text("done", false, true), (ToolOutput{JSONValue("done"), false, true}));
    const auto blocks = ToolOutput::blocks({JSONValue::object({{"type", "text"}})}, true);
    EXPECT_TRUE(blocks.content.arrayValue());
    EXPECT_TRUE(blocks.isError);
    EXPECT_FALSE(blocks.endsRun);
}

TEST(ToolContractTests, DefinitionProviderForm)
{
    const ToolDefinition definition{"ls", "Lists a folder.", JSONValue::object({{"type", "object"}})};
    EXPECT_EQ(definition.providerJSON(),
              JSONValue::object({{"type", "function"},
                                 {"function", JSONValue::object({{"name", "ls"},
                                                                 {"description", "Lists a folder."},
                                                                 {"parameters", JSONValue::object({{"type", "object"}})}})}}));
}

TEST(ToolContractTests, FunctionToolPassesResultsAndErrorsUnchanged)
{
    ToolContext context(ToolContext::Setup{});
    const DesktopCore::CancellationToken token;
    // The argument keys steer the lambda: "fail" and "server" each pick an error type, and other
    // arguments are echoed back as JSON text.
    const FunctionTool echo({"echo", "", JSONValue::object({})}, ToolKind::readOnly,
                            [](const JSONValue& arguments, ToolContext&, const DesktopCore::CancellationToken&) -> ToolResult {
                                if (arguments["fail"]) return std::unexpected(ToolFailure{"it failed"});
                                if (arguments["server"]) return std::unexpected(MCPToolError{"server said no"});
                                return ToolOutput::text(arguments.jsonString());
                            });
    const AgentTool& tool = echo;
    EXPECT_EQ(tool.name(), "echo");
    EXPECT_EQ(tool.kind(), ToolKind::readOnly);
    EXPECT_EQ(tool.call(JSONValue::object({{"a", 1}}), context, token), ToolOutput::text(R"({"a":1})"));
    EXPECT_EQ(tool.call(JSONValue::object({{"fail", true}}), context, token), std::unexpected(ToolError(ToolFailure{"it failed"})));
    // The error must keep its concrete type inside ToolError, since as<MCPToolError>() is how a
    // caller tells a server's refusal from a local failure.
    const auto serverError = tool.call(JSONValue::object({{"server", true}}), context, token);
    ASSERT_FALSE(serverError);
    EXPECT_TRUE(serverError.error().as<MCPToolError>());
}

TEST(ToolContractTests, ErrorDescriptions)
{
    EXPECT_EQ(ToolError(ToolFailure{"Missing x."}).description(), "Missing x.");
    // The Dutch sentence is compared word for word, so rewording it means changing this line too.
    EXPECT_EQ(ToolError(AgentError::offline()).description(), "Offline modus: er gaat niets naar de server.");
    EXPECT_EQ(ToolError(MCPToolError{"raw"}).description(), "raw");
}

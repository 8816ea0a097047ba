/*
 * Checks both directions between AgentMessage and the provider's JSON form, an object whose "type"
 * names the role and whose "data" holds the rest. providerJSON() writes it, leaving out members
 * that do not belong to the role, and fromProviderJSON() reads it leniently and gives no message
 * only if the frame itself is unusable. The last test chains the two to show what survives and
 * which absent members come back as defaults.
 */
#include "DesktopAgent/Model/AgentMessage.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <regex>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

TEST(ProviderMessageTests, WritesEachRole)
{
    AgentMessage ai = AgentMessage::ai("a", {ToolCall{"c1", "ls", JSONValue::object({{"path", "/"}})}});
    ai.id = "m-ai";
    ai.usageMetadata = JSONValue::object({{"total", 5}});
    // Set to show that it stays out of the form: the JSON expected below has no member for it.
    ai.requestOnly = true;
    // Extras that were not set are written as empty objects, and the call gains the type
    // "tool_call". No name was set, so no "name" is written, unlike for the tool message below.
    EXPECT_EQ(ai.providerJSON(), parsedJSON(R"({"type": "ai", "data": {
        "content": "a", "additional_kwargs": {}, "response_metadata": {}, "id": "m-ai",
        "tool_calls": [{"id": "c1", "name": "ls", "args": {"path": "/"}, "type": "tool_call"}],
        "invalid_tool_calls": [], "usage_metadata": {"total": 5}}})"));

    // A tool message without status and call id gets "success" and the empty text.
    AgentMessage tool;
    tool.id = "m-tool";
    tool.role = AgentMessage::Role::tool;
    tool.content = JSONValue("out");
    tool.name = "ls";
    EXPECT_EQ(tool.providerJSON(), parsedJSON(R"({"type": "tool", "data": {
        "content": "out", "additional_kwargs": {}, "response_metadata": {}, "id": "m-tool",
        "tool_call_id": "", "status": "success", "name": "ls"}})"));

    // A human message never carries calls, status, call id or usage.
    AgentMessage human = AgentMessage::human("hi", "m-h");
    human.toolCalls = ai.toolCalls;
    human.status = "error";
    human.toolCallID = "c";
    human.usageMetadata = JSONValue::object({});
    // The extras, unlike the four members set above, are written for a human message too.
    human.additionalKwargs = JSONValue::object({{"x", 1}});
    EXPECT_EQ(human.providerJSON(), parsedJSON(R"({"type": "human", "data": {
        "content": "hi", "additional_kwargs": {"x": 1}, "response_metadata": {}, "id": "m-h"}})"));
}

TEST(ProviderMessageTests, ReadsRolesByType)
{
    struct Case {
        const char* type;
        // Empty means that the type is refused and no message comes back.
        std::optional<AgentMessage::Role> role;
    };
    using Role = AgentMessage::Role;
    // Several names lead to one role, "user" and "human" for example. They are compared with
    // letter case, so "Human" is refused although "human" is known.
    const std::vector<Case> cases = {
        {"human", Role::human},   {"user", Role::human},      {"ai", Role::ai},
        {"assistant", Role::ai},  {"AIMessageChunk", Role::ai}, {"system", Role::system},
        {"developer", Role::system}, {"tool", Role::tool},     {"function", std::nullopt},
        {"Human", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto message = AgentMessage::fromProviderJSON(JSONValue::object({{"type", c.type}, {"data", JSONValue::object({})}}));
        EXPECT_EQ(message.has_value(), c.role.has_value()) << c.type;
        // Both sides are tested before they are dereferenced. A mismatch between them has been
        // reported just above.
        if (message && c.role) {
            EXPECT_EQ(message->role, *c.role) << c.type;
        }
    }
    // "data" must be present, whatever its type: without it there is no message, while the number
    // 5 below is accepted.
    EXPECT_FALSE(AgentMessage::fromProviderJSON(parsedJSON(R"({"type": "ai"})")));
    EXPECT_FALSE(AgentMessage::fromProviderJSON(parsedJSON(R"({"type": 1, "data": {}})")));
    // A "data" that is no object is accepted; lookups in it find nothing.
    const auto bare = AgentMessage::fromProviderJSON(parsedJSON(R"({"type": "ai", "data": 5})"));
    ASSERT_TRUE(bare);
    // Missing content becomes the empty text, not null.
    EXPECT_EQ(bare->content, JSONValue(""));
    EXPECT_TRUE(bare->toolCalls.empty());
}

TEST(ProviderMessageTests, ReadsToolCallsLeniently)
{
    // Of the six items four become calls. The one without a name and the plain string are dropped,
    // and the rest keep their order.
    const auto message = AgentMessage::fromProviderJSON(parsedJSON(R"({"type": "assistant", "data": {
        "content": [{"type": "text", "text": "x"}],
        "tool_calls": [
            {"name": "a", "args": "{not json"},
            {"name": "b", "args": "{\"k\": 1}", "id": "given"},
            {"name": "c"},
            {"name": "d", "args": [1]},
            {"id": "nameless", "args": {}},
            "junk"
        ],
        "status": 3, "name": "n", "usage_metadata": null}})"));
    ASSERT_TRUE(message);
    // Ends the test on a wrong count, because the lines below index up to 3.
    ASSERT_EQ(message->toolCalls.size(), 4u);
    // Text that is not JSON gives empty arguments here, whereas ToolCallAccumulator keeps such
    // text under "__raw_arguments".
    EXPECT_EQ(message->toolCalls[0].args, JSONValue(JSONValue::Object()));
    // An id made while reading has 8 digits after the prefix, shorter than the 12 characters of
    // one made by the accumulator.
    EXPECT_TRUE(std::regex_match(message->toolCalls[0].id, std::regex("call_[0-9a-f]{8}"))) << message->toolCalls[0].id;
    EXPECT_EQ(message->toolCalls[1].id, "given");
    EXPECT_TRUE(message->toolCalls[0].madeID);
    EXPECT_FALSE(message->toolCalls[1].madeID);
    // Arguments given as a string are parsed, so the call holds the object and not its text.
    EXPECT_EQ(message->toolCalls[1].args, parsedJSON(R"({"k": 1})"));
    EXPECT_EQ(message->toolCalls[2].args, JSONValue(JSONValue::Object()));
    EXPECT_EQ(message->toolCalls[3].args, parsedJSON("[1]"));
    // Made ids must differ within one message, since a tool's answer names its call by id.
    EXPECT_NE(message->toolCalls[0].id, message->toolCalls[2].id);
    EXPECT_EQ(message->content, parsedJSON(R"([{"type": "text", "text": "x"}])"));
    // The status 3 is no string and counts as absent, without spoiling the rest of the message.
    EXPECT_FALSE(message->status);
    EXPECT_EQ(message->name, "n");
    // A member that is present holds its value, null included; a missing one is absent.
    EXPECT_EQ(message->usageMetadata, JSONValue());
    EXPECT_FALSE(message->additionalKwargs);
    EXPECT_FALSE(message->requestOnly);
}

TEST(ProviderMessageTests, WriteThenReadKeepsWhatTheFormCarries)
{
    AgentMessage ai = AgentMessage::ai("a", {ToolCall{"c1", "ls", JSONValue::object({})}});
    ai.usageMetadata = JSONValue::object({{"n", 1}});
    // Set to true so that the check below can show it is lost on the way: a message read back has
    // it false.
    ai.requestOnly = true;
    ai.name = "model";
    const auto readAI = AgentMessage::fromProviderJSON(ai.providerJSON());
    ASSERT_TRUE(readAI);
    EXPECT_EQ(readAI->id, ai.id);
    EXPECT_EQ(readAI->toolCalls, ai.toolCalls);
    EXPECT_EQ(readAI->usageMetadata, ai.usageMetadata);
    EXPECT_EQ(readAI->name, "model");
    // Not an exact copy: the extras were absent in the original, were written as {} and so come
    // back as an empty object.
    EXPECT_EQ(readAI->additionalKwargs, JSONValue(JSONValue::Object()));
    EXPECT_FALSE(readAI->requestOnly);

    AgentMessage tool;
    tool.id = "t";
    tool.role = AgentMessage::Role::tool;
    tool.content = JSONValue("out");
    const auto readTool = AgentMessage::fromProviderJSON(tool.providerJSON());
    ASSERT_TRUE(readTool);
    // The call id and the status were not set either. They return as the defaults that writing
    // filled in, not as absent members.
    EXPECT_EQ(readTool->toolCallID, "");
    EXPECT_EQ(readTool->status, "success");
}

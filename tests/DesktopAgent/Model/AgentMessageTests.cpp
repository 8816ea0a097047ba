/*
 * Covers AgentMessage and its ToolCall as plain data: reading text and images out of content of
 * whatever JSON shape, cutting a prefix, recognising tool errors, comparing calls and coding
 * messages as JSON. Content is kept as a JSON value, so much of the testing feeds odd shapes and
 * expects them to be passed over, not refused. Reading a coded message is the opposite: a missing
 * required key or a wrong type refuses the whole message. Most tests are tables whose row name is
 * printed on failure.
 */
#include "DesktopAgent/Model/AgentMessage.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <regex>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

namespace {

// Fills the fields directly instead of using the named constructors, so that content can be any
// JSON value and the id is the same in each test. Status, tool calls and the metadata keep their
// defaults until a test sets them.
AgentMessage messageWith(JSONValue content, AgentMessage::Role role = AgentMessage::Role::human)
{
    AgentMessage message;
    message.id = "m1";
    message.role = role;
    message.content = std::move(content);
    return message;
}

// The part list of the plain-text rules: a string, a text part, a thought, and both image forms.
const char* const mixedParts = R"([
    "Hel",
    {"type": "text", "text": "lo"},
    {"type": "text", "text": "x", "thought": true},
    {"type": "image_url", "image_url": {"url": "u1"}},
    {"type": "image_url", "image_url": "u2"}
])";

// Accepts version 4 UUIDs only: the third group starts with 4 and the fourth with 8, 9, a or b.
// Capital hex digits fail, and regex_match wants the whole string to fit, so nothing may come
// before or after.
bool isLowerCaseUUID(const std::string& text)
{
    // Static, so the pattern is compiled on the first call only.
    static const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, pattern);
}

} // namespace

TEST(AgentMessageTests, PlainTextAndImagesOfAPartList)
{
    const auto message = messageWith(parsedJSON(mixedParts));
    // "Hel" and "lo" are joined without a separator; the "x" is left out because its part is
    // marked as a thought.
    EXPECT_EQ(message.text(), "Hello");
    // The URL may sit in an object or stand as a bare string; both forms come out in the order of
    // the parts.
    EXPECT_EQ(message.imageURLs(), (std::vector<std::string>{"u1", "u2"}));
}

TEST(AgentMessageTests, PlainTextOfOtherContent)
{
    struct Case {
        const char* name;
        const char* content;
        const char* text;
    };
    // Only the boolean true hides a part as a thought. A part that gives no text is skipped
    // without ending the walk, so the string after it still counts, and content that is neither a
    // string nor a list reads as empty text.
    const std::vector<Case> cases = {
        {"string", R"("plain")", "plain"},
        {"thought given as a string is visible", R"([{"type": "text", "text": "a", "thought": "yes"}])", "a"},
        {"thought false is visible", R"([{"type": "text", "text": "b", "thought": false}])", "b"},
        {"text part whose text is no string", R"([{"type": "text", "text": 5}, "c"])", "c"},
        {"unknown parts pass", R"([{"type": "audio"}, 7, null, "d"])", "d"},
        {"number", "42", ""},
        {"object", R"({"text": "no"})", ""},
        {"null", "null", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(messageWith(parsedJSON(c.content)).text(), c.text) << c.name;
    // String content has no parts and therefore no images.
    EXPECT_TRUE(messageWith(JSONValue("x")).imageURLs().empty());
}

TEST(AgentMessageTests, RemovesATextPrefix)
{
    struct Case {
        const char* name;
        const char* content;
        const char* prefix;
        const char* expected;
    };
    // The prefix is used up part by part: of "Hello", the string gives "Hel" and the text part
    // "lo". A part that is emptied stays in the list as "", so the number and places of the parts
    // do not change.
    const std::vector<Case> cases = {
        {"through string and text part; thought and images stay", mixedParts, "Hello",
         R"(["", {"type": "text", "text": ""}, {"type": "text", "text": "x", "thought": true},
             {"type": "image_url", "image_url": {"url": "u1"}}, {"type": "image_url", "image_url": "u2"}])"},
        {"not a prefix", mixedParts, "Help", mixedParts},
        {"empty prefix", R"("abc")", "", R"("abc")"},
        {"string content", R"("abc")", "ab", R"("c")"},
        {"across an image part", R"(["a", {"type": "image_url", "image_url": "u"}, "bc"])", "ab",
         R"(["", {"type": "image_url", "image_url": "u"}, "c"])"},
        {"text part keeps its other keys", R"([{"type": "text", "text": "hi there", "id": 3}])", "hi ",
         R"([{"type": "text", "text": "there", "id": 3}])"},
        // The count is in user-perceived characters: one flag of 8 bytes is one character.
        {"flag", "\"\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1 ok\"", "\xF0\x9F\x87\xB3\xF0\x9F\x87\xB1", R"(" ok")"},
        // "e" is not a prefix of "e" with a combining accent: the prefix would split a character.
        {"inside a character", "\"e\xCC\x81tude\"", "e", "\"e\xCC\x81tude\""},
        {"other content", "12", "1", "12"},
    };
    for (const auto& c : cases) {
        auto message = messageWith(parsedJSON(c.content));
        message.removeTextPrefix(c.prefix);
        // A prefix that does not match to its end changes nothing: "Help" shares "Hel" with the
        // text, yet the first part keeps it. Both sides are parsed JSON, so the line breaks and
        // spaces in the expected text do not matter.
        EXPECT_EQ(message.content, parsedJSON(c.expected)) << c.name;
    }
}

TEST(AgentMessageTests, ToolMessageErrorTest)
{
    struct Case {
        const char* name;
        AgentMessage::Role role;
        std::optional<std::string> status;
        const char* text;
        bool isError;
    };
    using Role = AgentMessage::Role;
    // Only a tool message can be an error. The status "error" is enough by itself; otherwise the
    // text decides, after leading blank space, by starting with the whole word Error or Fout. A
    // following letter makes it another word, also one outside ASCII, such as the é in the row
    // with two escaped bytes.
    const std::vector<Case> cases = {
        {"status error", Role::tool, "error", "all fine", true},
        {"success status does not stop the text test", Role::tool, "success", "  error invoking tool x", true},
        {"Error word", Role::tool, std::nullopt, "Error: no such file", true},
        {"upper case", Role::tool, std::nullopt, "ERROR", true},
        {"leading line breaks", Role::tool, std::nullopt, "\n\t Error", true},
        {"Fout with a colon", Role::tool, std::nullopt, "Fout: bestand ontbreekt", true},
        {"Errors is another word", Role::tool, std::nullopt, "Errors found: 0", false},
        {"Foutmelding is another word", Role::tool, std::nullopt, "Foutmelding volgt", false},
        {"a letter after the word", Role::tool, std::nullopt, "Error\xC3\xA9", false},
        {"not at the start", Role::tool, std::nullopt, "No Error", false},
        {"AI message", Role::ai, "error", "Error", false},
        {"human message", Role::human, std::nullopt, "Error", false},
    };
    for (const auto& c : cases) {
        auto message = messageWith(JSONValue(c.text), c.role);
        message.status = c.status;
        EXPECT_EQ(message.isError(), c.isError) << c.name;
    }
    // Only the start of a long output is looked at, however much blank space leads.
    EXPECT_TRUE(messageWith(JSONValue(std::string(100000, ' ') + "Error"), Role::tool).isError());
}

TEST(AgentMessageTests, FingerprintIsCompactSortedJSON)
{
    const ToolCall call{"c1", "read_file", JSONValue::object({{"path", "/a/b"}, {"limit", 10}})};
    // The arguments are given with path first, but limit comes first here: the keys are sorted, so
    // the order in which they were given does not show.
    EXPECT_EQ(call.fingerprint(), R"(["read_file",{"limit":10,"path":"/a/b"}])");
    // The id stays out of the fingerprint, so the same request made again under a new id is still
    // recognised.
    EXPECT_EQ(call.fingerprint(), (ToolCall{"other-id", call.name, call.args}).fingerprint());
}

TEST(AgentMessageTests, ToolCallsCompareAndHashOverIdNameAndArgs)
{
    const ToolCall base{"c1", "read_file", JSONValue::object({{"path", "/a"}})};
    ToolCall madeHere = base;
    // Changes the one field that equality and hash leave out.
    madeHere.madeID = true;
    const struct {
        const char* label;
        ToolCall other;
        bool equal;
    } cases[] = {
        {"same fields", base, true},
        {"only madeID differs", madeHere, true},
        {"other id", ToolCall{"c2", base.name, base.args}, false},
        {"other name", ToolCall{base.id, "grep", base.args}, false},
        {"other args", ToolCall{base.id, base.name, JSONValue::object({{"path", "/b"}})}, false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(base == entry.other, entry.equal) << entry.label;
        // Equal calls must share a hash, or a hash set would keep both. Unequal calls may collide,
        // so nothing is asked of them.
        if (entry.equal) {
            EXPECT_EQ(std::hash<ToolCall>{}(base), std::hash<ToolCall>{}(entry.other)) << entry.label;
        }
    }
    // A message holding the call follows the call's equality.
    EXPECT_EQ(AgentMessage::ai("a", {base}).toolCalls, AgentMessage::ai("b", {madeHere}).toolCalls);
}

TEST(AgentMessageTests, ConstructorsMakeFreshLowerCaseIds)
{
    const auto system = AgentMessage::system("s");
    const auto ai = AgentMessage::ai("a", {ToolCall{"c", "ls", JSONValue::object({})}});
    const auto tool = AgentMessage::tool("out", "c", "ls", true);
    const auto human = AgentMessage::human("h", "given");

    EXPECT_TRUE(isLowerCaseUUID(system.id)) << system.id;
    EXPECT_NE(system.id, ai.id);
    // An id that is passed in is kept as it is and not replaced by a fresh one.
    EXPECT_EQ(human.id, "given");
    EXPECT_EQ(human.role, AgentMessage::Role::human);
    EXPECT_EQ(ai.toolCalls.size(), 1u);
    EXPECT_EQ(tool.toolCallID, "c");
    EXPECT_EQ(tool.name, "ls");
    // The last argument of tool() ends up as a status text: true gives "error", false gives
    // "success".
    EXPECT_EQ(tool.status, "error");
    EXPECT_EQ(AgentMessage::tool("out", "c", "ls", false).status, "success");
    for (const auto* message : {&system, &ai, &tool, &human}) {
        EXPECT_FALSE(message->requestOnly);
        EXPECT_FALSE(message->additionalKwargs || message->responseMetadata || message->usageMetadata);
    }
}

TEST(AgentMessageTests, CodedFormRoundTrips)
{
    // Fills each coded field, also ones an AI message would not normally carry, so that a field
    // lost in writing or reading breaks the equality below.
    AgentMessage full = AgentMessage::ai("answer", {ToolCall{"c1", "grep", JSONValue::object({{"pattern", "x"}})}});
    full.content = parsedJSON(mixedParts);
    full.toolCallID = "t";
    full.name = "n";
    full.status = "success";
    full.additionalKwargs = JSONValue::object({{"k", 1}});
    full.responseMetadata = JSONValue::object({{"model", "m"}});
    full.usageMetadata = JSONValue::object({{"input_tokens", 3}});
    full.requestOnly = true;

    const JSONValue coded = full.toJSON();
    for (const char* key : {"id", "role", "content", "toolCalls", "toolCallID", "name", "status", "additionalKwargs",
                            "responseMetadata", "usageMetadata", "requestOnly"})
        EXPECT_TRUE(coded[key]) << key;
    EXPECT_EQ(*coded["role"], JSONValue("ai"));
    // A coded call holds id, name and args; madeID is not written.
    EXPECT_EQ(*coded["toolCalls"], parsedJSON(R"([{"id": "c1", "name": "grep", "args": {"pattern": "x"}}])"));
    EXPECT_EQ(AgentMessage::fromJSON(JSONValue(coded)), full);

    // Absent optionals are left out, never written as null; requestOnly is always written.
    const JSONValue plain = AgentMessage::human("hi", "h1").toJSON();
    // An empty list of tool calls is written as [], unlike the optionals.
    EXPECT_EQ(plain, parsedJSON(R"({"id": "h1", "role": "human", "content": "hi", "toolCalls": [], "requestOnly": false})"));
    EXPECT_EQ(AgentMessage::fromJSON(JSONValue(plain)), AgentMessage::human("hi", "h1"));
}

TEST(AgentMessageTests, CodedFormRefusesIncompleteMessages)
{
    // Left without its closing brace, so that a row can add keys before it closes the object.
    const auto base = R"({"id": "m", "role": "tool", "content": "x", "toolCalls": [], "requestOnly": false)";
    struct Case {
        const char* name;
        std::string json;
        bool reads;
    };
    // A key that is present with null differs from a missing one: null content reads, missing
    // content does not. An optional may be null, but a wrong type such as "name": 3 refuses the
    // message, and so does a single tool call that cannot be read.
    const std::vector<Case> cases = {
        {"complete", std::string(base) + "}", true},
        {"unknown keys are ignored", std::string(base) + R"(, "extra": 1})", true},
        {"null optionals read as absent", std::string(base) + R"(, "name": null, "usageMetadata": null})", true},
        {"null content", R"({"id": "m", "role": "ai", "content": null, "toolCalls": [], "requestOnly": false})", true},
        {"without requestOnly", R"({"id": "m", "role": "ai", "content": "", "toolCalls": []})", false},
        {"without content", R"({"id": "m", "role": "ai", "toolCalls": [], "requestOnly": false})", false},
        {"role outside the four", R"({"id": "m", "role": "user", "content": "", "toolCalls": [], "requestOnly": false})",
         false},
        {"name of the wrong type", std::string(base) + R"(, "name": 3})", false},
        {"tool call without args",
         R"({"id": "m", "role": "ai", "content": "", "toolCalls": [{"id": "c", "name": "x"}], "requestOnly": false})",
         false},
        {"not an object", "[]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(AgentMessage::fromJSON(parsedJSON(c.json)).has_value(), c.reads) << c.name;
    const auto read = AgentMessage::fromJSON(parsedJSON(std::string(base) + R"(, "name": null})"));
    // Ends the test here if nothing was read, because the next line dereferences the result.
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->name);
}


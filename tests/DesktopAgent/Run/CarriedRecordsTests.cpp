/*
 * Checks how the records that travel with a run are read from JSON, written back, compared and
 * hashed. The command tests start from one JSON text with just the required keys; commandWith
 * alters a member of it and fullCommand fills in the optional fields. To-dos are read leniently,
 * while goals, commands and thread states are refused when a required member is missing or of the
 * wrong kind. The last test holds the direct text writer of a thread state to the same output as
 * its JSON value.
 */
#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "support/JSONParsing.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

using namespace DesktopAgent;
using DesktopCore::JSONValue;

using TestSupport::parsedJSON;

namespace {

// The eight keys a command cannot do without. Several tests also compare against this text, so
// adding an optional key here would break the check that absent fields stay unwritten.
const char* const requiredCommandKeys = R"({"id": "cmd1", "chatId": "chat", "chatberichtId": "msg", "command": "ls -la",
    "workspace": "/home/me/project", "timeoutSeconds": 30, "status": "approval", "output": ""})";

// The same object with one member set.
JSONValue commandWith(std::string_view key, JSONValue value)
{
    auto object = parsedJSON(requiredCommandKeys);
    // Replaces a required member or adds an optional or unknown one, so a test case differs from a
    // valid command in one place only.
    object.objectValue()->insertOrAssign(std::string(key), std::move(value));
    return object;
}

} // namespace

// Reading a to-do fails only for JSON that is neither a string nor an object. Within an object, a
// missing or unknown status falls back to pending and a missing text becomes empty, so a loosely
// written list still gives usable items.
TEST(AgentTodoTests, LenientReading)
{
    using Status = AgentTodo::Status;
    struct Case {
        const char* name;
        const char* json;
        std::optional<AgentTodo> todo;
    };
    // Text is looked up by key priority, not by position: "content" wins over "task" though it
    // comes second. A member that is no string is passed over, so a content of 5 leads on to the
    // description. Status words ignore letter case and have synonyms, but "in progress" with a
    // space is not among them and reads as pending.
    const std::vector<Case> cases = {
        {"bare string", R"("write tests")", AgentTodo{"write tests", Status::pending}},
        {"written form", R"({"content": "a", "status": "in_progress"})", AgentTodo{"a", Status::in_progress}},
        {"title and Done", R"({"title": "X", "status": "Done"})", AgentTodo{"X", Status::completed}},
        {"content before task", R"({"task": "t", "content": "c"})", AgentTodo{"c", Status::pending}},
        {"first string wins", R"({"content": 5, "description": "d"})", AgentTodo{"d", Status::pending}},
        {"active", R"({"task": "t", "status": "ACTIVE"})", AgentTodo{"t", Status::in_progress}},
        {"doing", R"({"task": "t", "status": "doing"})", AgentTodo{"t", Status::in_progress}},
        {"in progress with a space", R"({"status": "in progress"})", AgentTodo{"", Status::pending}},
        {"status no string", R"({"content": "c", "status": true})", AgentTodo{"c", Status::pending}},
        {"number", "5", std::nullopt},
        {"array", "[]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto read = AgentTodo::fromJSON(parsedJSON(c.json));
        // Compares presence first; the values are compared only when both exist, as dereferencing
        // an empty optional is undefined.
        EXPECT_EQ(read.has_value(), c.todo.has_value()) << c.name;
        if (read && c.todo) {
            EXPECT_EQ(*read, *c.todo) << c.name;
        }
    }
    const AgentTodo todo{"c", Status::completed};
    EXPECT_EQ(todo.toJSON(), parsedJSON(R"({"content": "c", "status": "completed"})"));
    // Equal to-dos must hash alike, or the set would keep both.
    EXPECT_EQ(std::unordered_set<AgentTodo>({todo, todo}).size(), 1u);
}

TEST(DesktopGoalTests, JSON)
{
    // The tab in the text checks escaping in both directions. The blocked reason is unset, and the
    // expected JSON shows that its key is then left out, not written as null.
    const DesktopGoal goal{"chat", "Ship\tit", {{"tests pass", true}, {"docs", false}}, DesktopGoal::Status::paused,
                           std::nullopt, 1700000000123};
    EXPECT_EQ(goal.toJSON(), parsedJSON(R"({"chatId": "chat", "text": "Ship\tit",
        "criteria": [{"text": "tests pass", "met": true}, {"text": "docs", "met": false}],
        "status": "paused", "updatedAt": 1700000000123})"));
    EXPECT_EQ(DesktopGoal::fromJSON(goal.toJSON()), goal);
    DesktopGoal blocked = goal;
    // The same round trip with the optional reason present, which the first goal does not cover.
    blocked.blockedReason = "needs a key";
    EXPECT_EQ(DesktopGoal::fromJSON(blocked.toJSON()), blocked);

    struct Case {
        const char* name;
        const char* json;
    };
    // Each object lacks one thing or has one wrong word, and is otherwise complete. Unlike a
    // to-do, a goal does not fall back to a default: "done" is not a goal status, so the whole
    // object is refused.
    const std::vector<Case> refused = {
        {"no criteria", R"({"chatId": "c", "text": "t", "status": "active", "updatedAt": 1})"},
        {"criterion without met", R"({"chatId": "c", "text": "t", "criteria": [{"text": "x"}], "status": "active", "updatedAt": 1})"},
        {"unknown status", R"({"chatId": "c", "text": "t", "criteria": [], "status": "done", "updatedAt": 1})"},
        {"no updatedAt", R"({"chatId": "c", "text": "t", "criteria": [], "status": "active"})"},
    };
    for (const auto& c : refused) EXPECT_FALSE(DesktopGoal::fromJSON(parsedJSON(c.json))) << c.name;
}

TEST(DesktopCommandTests, RequiredKeysOnly)
{
    const auto command = DesktopCommand::fromJSON(parsedJSON(requiredCommandKeys));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status, CommandStatus::approval);
    EXPECT_EQ(command->timeoutSeconds, 30);
    // An optional in a condition tests whether it holds a value, not the value itself. A sandboxed
    // of false would therefore also fail here, as it should: absent and false are different.
    EXPECT_FALSE(command->purpose || command->exitCode || command->sandboxed || command->approval || command->ruleOptions ||
                 command->fileMoves || command->notices || command->startedAt);
    // Writing back gives the same eight keys, so the unset optionals leave no null members behind.
    EXPECT_EQ(command->toJSON(), parsedJSON(requiredCommandKeys));
}

namespace {

// A record with every optional field set.
DesktopCommand fullCommand()
{
    // The dereference relies on the required keys being readable, which the test above checks.
    DesktopCommand command = *DesktopCommand::fromJSON(parsedJSON(requiredCommandKeys));
    command.purpose = "list";
    command.status = CommandStatus::outputLimit;
    command.output = "a\nb";
    command.exitCode = -1;
    command.sandboxed = true;
    // False is a value here, unlike an unset field: the key must be written and must survive the
    // round trip.
    command.network = false;
    command.offlineNetworkWarning = true;
    command.approval = DesktopCommand::Approval::sandboxAuto;
    command.ruleOptions = std::vector<CommandRuleOption>{{CommandRuleKind::exact, {"ls", "-la"}}, {CommandRuleKind::prefix, {"ls"}}};
    command.offerSandboxAuto = true;
    command.trustOffer = DesktopCommand::TrustOffer::adminDisabled;
    command.server = false;
    command.url = "http://127.0.0.1:5173/";
    command.builtin = DesktopCommand::Builtin::fileMove;
    command.fileMoves = std::vector<DesktopCommand::FileMove>{{"/a", "/b"}};
    command.notices = std::vector<std::string>{"NETWORK"};
    // An empty list also counts as set. It has to be written as an empty array, or the number of
    // keys would fall short and the list would read back as absent.
    command.details = std::vector<std::string>{};
    command.startedAt = 1700000000000;
    command.endedAt = 1700000000999;
    return command;
}

} // namespace

TEST(DesktopCommandTests, FullRecordRoundTrips)
{
    const DesktopCommand command = fullCommand();
    const JSONValue coded = command.toJSON();
    // Eight required keys plus seventeen optional ones. A field that toJSON forgets lowers the
    // count, even if fromJSON forgets it too.
    EXPECT_EQ(coded.objectValue()->size(), 25u);
    // Enumerations are written with underscores, not as their names in the code; stored records
    // depend on these exact words.
    EXPECT_EQ(*coded["status"], JSONValue("output_limit"));
    EXPECT_EQ(*coded["approval"], JSONValue("sandbox_auto"));
    EXPECT_EQ(*coded["trustOffer"], JSONValue("admin_disabled"));
    EXPECT_EQ(*coded["builtin"], JSONValue("file_move"));
    EXPECT_EQ(*coded["ruleOptions"], parsedJSON(R"([{"kind": "exact", "tokens": ["ls", "-la"]}, {"kind": "prefix", "tokens": ["ls"]}])"));
    EXPECT_EQ(*coded["fileMoves"], parsedJSON(R"([{"source": "/a", "target": "/b"}])"));
    // Comparing whole records covers the fields that have no check of their own above.
    EXPECT_EQ(DesktopCommand::fromJSON(coded), command);

    DesktopCommand other = command;
    other.output += "c";
    EXPECT_NE(other, command);
    other = command;
    // Dropping an optional must make a difference too, not just changing a value.
    other.approval.reset();
    EXPECT_NE(other, command);
}

// Equal records hash alike, and each field changed alone changes the hash.
TEST(DesktopCommandTests, HashCoversEveryField)
{
    using Change = void (*)(DesktopCommand&);
    // One change per field, each applied to a fresh copy of the full record. Since that record has
    // every optional set, the changes may dereference them or take them away. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"id", [](DesktopCommand& c) { c.id = "cmd2"; }},
        {"chatId", [](DesktopCommand& c) { c.chatId = "other"; }},
        {"chatberichtId", [](DesktopCommand& c) { c.chatberichtId = "other"; }},
        {"command", [](DesktopCommand& c) { c.command = "ls"; }},
        {"purpose", [](DesktopCommand& c) { c.purpose.reset(); }},
        {"workspace", [](DesktopCommand& c) { c.workspace = "/elsewhere"; }},
        {"timeoutSeconds", [](DesktopCommand& c) { c.timeoutSeconds = 31; }},
        {"status", [](DesktopCommand& c) { c.status = CommandStatus::failed; }},
        {"output", [](DesktopCommand& c) { c.output += "c"; }},
        {"exitCode", [](DesktopCommand& c) { c.exitCode = 0; }},
        {"sandboxed", [](DesktopCommand& c) { c.sandboxed = false; }},
        {"network", [](DesktopCommand& c) { c.network.reset(); }},
        {"offlineNetworkWarning", [](DesktopCommand& c) { c.offlineNetworkWarning = false; }},
        {"approval", [](DesktopCommand& c) { c.approval = DesktopCommand::Approval::user; }},
        {"ruleOptions", [](DesktopCommand& c) { c.ruleOptions->back().tokens = {"ls", "-l"}; }},
        {"offerSandboxAuto", [](DesktopCommand& c) { c.offerSandboxAuto.reset(); }},
        {"trustOffer", [](DesktopCommand& c) { c.trustOffer = DesktopCommand::TrustOffer::available; }},
        {"server", [](DesktopCommand& c) { c.server = true; }},
        {"url", [](DesktopCommand& c) { c.url = "http://127.0.0.1:5174/"; }},
        {"builtin", [](DesktopCommand& c) { c.builtin = DesktopCommand::Builtin::fileWrite; }},
        {"fileMoves", [](DesktopCommand& c) { c.fileMoves->front().target = "/c"; }},
        {"notices", [](DesktopCommand& c) { c.notices->clear(); }},
        {"details", [](DesktopCommand& c) { c.details.reset(); }},
        {"startedAt", [](DesktopCommand& c) { c.startedAt = 1; }},
        {"endedAt", [](DesktopCommand& c) { c.endedAt.reset(); }},
    };
    // Ties the list to the written keys: a field added to toJSON and fullCommand without an entry
    // here fails at this point, before its hash goes unchecked.
    ASSERT_EQ(changes.size(), fullCommand().toJSON().objectValue()->size());
    const std::hash<DesktopCommand> hash;
    const DesktopCommand base = fullCommand();
    // The two records are built separately, so the hash must come from the contents and not from
    // addresses of strings or lists.
    EXPECT_EQ(hash(base), hash(fullCommand()));
    // Both records are equal, so the set starts with one element.
    std::unordered_set<DesktopCommand> distinct{base, fullCommand()};
    for (const auto& [field, change] : changes) {
        DesktopCommand changed = base;
        change(changed);
        EXPECT_NE(changed, base) << field;
        // Unequal records may in principle share a hash. These values are fixed, so an equal hash
        // most likely means that the field was left out of it.
        EXPECT_NE(hash(changed), hash(base)) << field;
        distinct.insert(changed);
    }
    // The unchanged record plus one for each change: 25 + 1 = 26.
    EXPECT_EQ(distinct.size(), changes.size() + 1);
}

TEST(DesktopCommandTests, RefusedObjects)
{
    struct Case {
        const char* name;
        JSONValue json;
    };
    // Built apart from the others, because commandWith can set a member but not remove one.
    auto withoutOutput = parsedJSON(requiredCommandKeys);
    withoutOutput.objectValue()->erase("output");
    // A bad optional refuses the whole command, just as a bad required member does; it is not
    // quietly dropped. This reaches into nested lists: one rule option of unknown kind or one file
    // move without a target is enough. A time limit of 1.5 is refused and not rounded.
    const std::vector<Case> cases = {
        {"case name as wire string", commandWith("status", "outputLimit")},
        {"wire string in other letter case", commandWith("status", "Output_Limit")},
        {"unknown optional enumeration", commandWith("approval", "admin")},
        {"null required key", commandWith("timeoutSeconds", JSONValue())},
        {"fractional time limit", commandWith("timeoutSeconds", 1.5)},
        {"missing output", withoutOutput},
        {"rule option with unknown kind", commandWith("ruleOptions", parsedJSON(R"([{"kind": "glob", "tokens": []}])"))},
        {"file move without target", commandWith("fileMoves", parsedJSON(R"([{"source": "/a"}])"))},
        {"notices of numbers", commandWith("notices", parsedJSON("[1]"))},
    };
    for (const auto& c : cases) EXPECT_FALSE(DesktopCommand::fromJSON(c.json)) << c.name;
    // Null optionals read as absent; unknown keys are ignored.
    EXPECT_TRUE(DesktopCommand::fromJSON(commandWith("approval", JSONValue())));
    // An unknown key does no harm, so a record with extra members can still be read.
    EXPECT_TRUE(DesktopCommand::fromJSON(commandWith("somethingNew", 1)));
}

TEST(DesktopCommandTests, StatusWords)
{
    using S = CommandStatus;
    // Waiting for approval, waiting in the queue and running are the three states that can still
    // change. The seven below are final, whatever the outcome.
    for (auto status : {S::approval, S::queued, S::running}) EXPECT_FALSE(isFinal(status)) << rawValue(status);
    for (auto status : {S::completed, S::failed, S::denied, S::cancelled, S::timeout, S::outputLimit, S::interrupted}) {
        EXPECT_TRUE(isFinal(status)) << rawValue(status);
    }
    EXPECT_EQ(rawValue(S::outputLimit), "output_limit");

    const auto output = CommandEvent::output("cmd1", "more");
    // Stops the test if the event holds another alternative, as std::get would then throw.
    ASSERT_TRUE(std::get_if<CommandEvent::Output>(&output.value));
    EXPECT_EQ(std::get<CommandEvent::Output>(output.value).text, "more");
}

namespace {

// Each word gives its case and back; each refused text gives no case.
template <class E, class Parse>
void expectWireStrings(const char* enumeration, const std::vector<std::pair<E, std::string_view>>& words, Parse parse,
                       const std::vector<std::string_view>& refused)
{
    // Checks both directions, so a word that is written but not understood on reading is caught,
    // and the other way round.
    for (const auto& [value, word] : words) {
        EXPECT_EQ(rawValue(value), word) << enumeration;
        EXPECT_EQ(parse(word), value) << enumeration << ' ' << word;
    }
    for (const auto text : refused)
        EXPECT_EQ(parse(text), std::nullopt) << enumeration << " '" << text << "'";
}

} // namespace

// Stored and sent words must match to the letter. The refused texts try the name used in the code,
// other letter case, surrounding white space and the empty string, none of which may be mapped to
// a nearby case.
TEST(DesktopCommandTests, WireStringsAreExact)
{
    using S = CommandStatus;
    // The enumeration is named explicitly because the compiler cannot deduce it from a braced
    // list; the type of the parse function is deduced.
    expectWireStrings<S>("status",
                         {{S::approval, "approval"},
                          {S::queued, "queued"},
                          {S::running, "running"},
                          {S::completed, "completed"},
                          {S::failed, "failed"},
                          {S::denied, "denied"},
                          {S::cancelled, "cancelled"},
                          {S::timeout, "timeout"},
                          {S::outputLimit, "output_limit"},
                          {S::interrupted, "interrupted"}},
                         commandStatusFromRawValue,
                         {"outputLimit", "Output_Limit", "OUTPUT_LIMIT", " queued", "queued ", ""});
    using A = DesktopCommand::Approval;
    expectWireStrings<A>("approval",
                         {{A::user, "user"},
                          {A::rule, "rule"},
                          {A::sandboxAuto, "sandbox_auto"},
                          {A::packageInstall, "package_install"},
                          {A::workspaceSafe, "workspace_safe"},
                          {A::builtin, "builtin"}},
                         DesktopCommand::approvalFromRawValue, {"sandboxAuto", "User", "user\n", "admin", ""});
    using B = DesktopCommand::Builtin;
    expectWireStrings<B>("builtin",
                         {{B::git, "git"},
                          {B::staticServer, "static_server"},
                          {B::browserView, "browser_view"},
                          {B::fileMove, "file_move"},
                          {B::fileWrite, "file_write"}},
                         DesktopCommand::builtinFromRawValue, {"staticServer", "Git", "file-move", " git", ""});
    using T = DesktopCommand::TrustOffer;
    expectWireStrings<T>(
        "trust offer",
        {{T::available, "available"}, {T::adminDisabled, "admin_disabled"}, {T::deviceDisabled, "device_disabled"}},
        DesktopCommand::trustOfferFromRawValue, {"adminDisabled", "Available", "device_disabled ", ""});
}

// A state and an output about the same command are different events, and hash apart.
TEST(DesktopCommandTests, EventsHashByCaseAndContent)
{
    const DesktopCommand command = fullCommand();
    DesktopCommand changed = command;
    changed.output += "c";
    // The first two differ only in the output of the command, the next two only in their text, and
    // the last differs from the third only in the command id.
    const std::vector<CommandEvent> events = {
        CommandEvent::state(command),
        CommandEvent::state(changed),
        CommandEvent::output(command.id, "more"),
        CommandEvent::output(command.id, "less"),
        CommandEvent::output("cmd9", "more"),
    };
    const std::hash<CommandEvent> hash;
    // Equal events built anew must hash alike, for the state as well as for the output.
    EXPECT_EQ(hash(CommandEvent::state(fullCommand())), hash(events[0]));
    EXPECT_EQ(hash(CommandEvent::output(command.id, "more")), hash(events[2]));
    std::unordered_set<CommandEvent> distinct(events.begin(), events.end());
    // Inserting all events a second time must change nothing, so the size stays at five.
    distinct.insert(events.begin(), events.end());
    EXPECT_EQ(distinct.size(), events.size());
    // Compares neighbours only, which covers the step from a state to an output as well as
    // differing text.
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_NE(hash(events[i]), hash(events[i - 1])) << i;
}

TEST(ChatScopeTests, JSONAndHash)
{
    const ChatScope scope{{"u1", "tenant", "production"}, "c9"};
    // The account's three values are written in the order given, under the keys uid, locale and
    // env, as an object of its own next to the chat id.
    EXPECT_EQ(scope.toJSON(), parsedJSON(R"({"account": {"uid": "u1", "locale": "tenant", "env": "production"}, "chatId": "c9"})"));
    ChatScope other = scope;
    other.chatId = "c8";
    // Three entries with two different chat ids: the repeated scope falls away, so two remain.
    EXPECT_EQ(std::unordered_set<ChatScope>({scope, other, scope}).size(), 2u);
}

TEST(ThreadStateTests, JSON)
{
    ThreadState state;
    state.messages = {AgentMessage::human("hi", "h1")};
    state.todos = {{"a", AgentTodo::Status::pending}};
    state.files = {{"/conversation_history/1.md", "old"}, {"/large_tool_results/x", "big"}};
    state.summarizedCount = 2;
    const JSONValue coded = state.toJSON();
    // An unset summary has no key at all, so a reader can tell it from an empty one.
    EXPECT_FALSE(coded["summary"]);
    EXPECT_EQ(*coded["files"], parsedJSON(R"({"/conversation_history/1.md": "old", "/large_tool_results/x": "big"})"));
    // Passes a copy, as the value itself is used again for the text check further down.
    EXPECT_EQ(ThreadState::fromJSON(JSONValue(coded)), state);
    state.summary = "earlier";
    EXPECT_EQ(ThreadState::fromJSON(state.toJSON()), state);

    // Slashes of the paths stay unescaped in the stored text.
    EXPECT_NE(coded.jsonString().find("\"/conversation_history/1.md\""), std::string::npos);
    // A file whose content is no string, or a missing files object, refuses the whole state.
    // Dropping just the bad part would lose stored content without notice.
    EXPECT_FALSE(ThreadState::fromJSON(parsedJSON(R"({"messages": [], "todos": [], "files": {"a": 1}, "summarizedCount": 0})")));
    EXPECT_FALSE(ThreadState::fromJSON(parsedJSON(R"({"messages": [], "todos": [], "summarizedCount": 0})")));
    // To-dos inside a state read leniently.
    const auto lenient = ThreadState::fromJSON(parsedJSON(R"({"messages": [], "todos": ["x"], "files": {}, "summarizedCount": 0})"));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->todos, (std::vector<AgentTodo>{{"x", AgentTodo::Status::pending}}));
}

// The stored text is written without building the value first; it must be toJSON's text byte for
// byte, whatever optional members a message or the state carries, and fail where toJSON's would.
TEST(ThreadStateTests, WrittenTextIsTheValuesText)
{
    // This message sets its optional members by hand, so each one passes through the direct
    // writer. The quotes in the arguments and the accented letter test escaping, and the second
    // call has null arguments.
    AgentMessage full = AgentMessage::ai("answer", {ToolCall{"c1", "grep", JSONValue::object({{"pattern", "a/\"b\""}})},
                                                    ToolCall{"c2", "ls", nullptr}});
    full.content = parsedJSON(R"(["plain", {"type": "text", "text": "é", "thought": true}])");
    full.toolCallID = "t";
    full.name = "n";
    full.status = "success";
    // Present but null: written as null, as toJSON does.
    full.additionalKwargs = JSONValue();
    full.responseMetadata = JSONValue::object({{"model", "m"}});
    full.usageMetadata = JSONValue::object({{"input_tokens", 3}, {"output_tokens", 2.5}});
    full.requestOnly = true;
    AgentMessage tool = AgentMessage::tool("out\n\ttab", "c1", "grep", true);

    ThreadState empty;
    ThreadState rich;
    rich.messages = {AgentMessage::human("hi", "h1"), full, tool};
    rich.todos = {{"a", AgentTodo::Status::pending}, {"b", AgentTodo::Status::completed}};
    // The paths are given out of order and include a capital and a non-ASCII letter. The direct
    // writer must put the keys in the same order as toJSON, or the texts differ.
    rich.files = {{"/b", "2"}, {"/a", "1"}, {"/é", "3"}, {"/B", "4"}};
    rich.summary = "earlier";
    rich.summarizedCount = 2;
    ThreadState withoutSummary = rich;
    // Covers the place where the writer has to skip a member and still set its separators
    // correctly.
    withoutSummary.summary.reset();
    ThreadState notUTF8 = rich;
    // A lone 0xFF byte is not valid UTF-8.
    notUTF8.files["/bad"] = "\xff";
    ThreadState notFinite = rich;
    // JSON has no notation for infinity. It sits deep inside the second message's first tool call,
    // so a failure there must carry through to the end of the writing.
    notFinite.messages[1].toolCalls[0].args = JSONValue::array({std::numeric_limits<double>::infinity()});

    for (const auto* state : {&empty, &rich, &withoutSummary, &notUTF8, &notFinite}) {
        DesktopCore::Bytes text;
        DesktopCore::JSONBytesWriter writer(text);
        state->writeJSON(writer);
        // Goes the long way, building the value first, to get the text or the failure to compare
        // with.
        const auto expected = state->toJSON().write();
        ASSERT_EQ(writer.ok(), expected.has_value());
        // After a failure only the agreement that it failed counts; what the writer left in the
        // buffer is not compared.
        if (!expected) continue;
        EXPECT_EQ(DesktopCore::stringOf(text), *expected);
    }
}

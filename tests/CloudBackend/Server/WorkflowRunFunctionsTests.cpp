// The workflow runner of korvane-backend on the embedded engine with a fake model server: model steps
// answered by the model, branches decided by their conditions, approvals that wait and resume, and
// failures that leave "fout" with their reason, never an invented answer.

#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Storage.h"
#include "CloudBackend/Server/ChatFunctions.h"
#include "CloudBackend/Server/RunPolicyFunctions.h"
#include "CloudBackend/Server/WorkflowConditions.h"
#include "DesktopCore/JSONValue.h"

#include "support/FakeOllamaServer.h"
#include "support/NpmCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

// For literals in this file that are known to be well-formed: the parse result is used directly,
// without a check.
AnyValue parsed(std::string_view json)
{
    return JSONValue::parse(json)->anyValue();
}

// Evaluates a table of expressions against one fixed input and state. A row expects either a
// Boolean or a refusal whose text contains a given word.
TEST(WorkflowConditions, TheConditionLanguage)
{
    // "score" is a whole number and "rounds" below is a fraction, so rows such as "input.score ==
    // 7.0" compare across the two kinds of number.
    const auto input = parsed(R"({"text": "Ja, akkoord", "sources": ["a", "b", "c"], "score": 7, "tags": {"x": 1}})");
    const auto state = parsed(R"({"approval": {"choice": "yes"}, "rounds": 2.5})");
    struct Case {
        const char* expression;
        std::optional<bool> holds; // none: refused
        // A row that holds leaves this empty. For a refusal it ties the failure to its cause, so
        // that an expression refused for some unrelated reason does not pass.
        const char* names = "";    // a word the refusal names
    };
    // "size('één') == 3" counts characters, where the UTF-8 bytes would make 5. "input.score" on
    // its own is refused because a condition has to end in a Boolean. "false && input.missing"
    // style rows hide an error of evaluation, but "false && matches(...)" is still refused: an
    // unsupported function or a syntax error counts even on the side that does not decide.
    const std::vector<Case> cases{
        {"input.sources.size() >= 3", true},
        {"size(input.sources) == 3 && input.score > 6", true},
        {"input.score < 7 || state.rounds >= 2.5", true},
        {"!(input.score == 7)", false},
        {"input.text.contains('akkoord')", true},
        {"input.text.startsWith(\"Nee\")", false},
        {"'x' in input.tags && 'b' in input.sources && !('z' in input.tags)", true},
        {"3 in [1, 2, 3]", true},
        {"state.approval.choice == 'yes'", true},
        {"input.sources[1] == 'b'", true},
        {"input['score'] != 8", true},
        {"size('één') == 3", true},
        {"input.score == 7.0", true},
        {"'b' < 'c'", true},
        {"input.missing == 1", std::nullopt, "missing"},
        {"input.sources[5] == 'x'", std::nullopt, "5"},
        {"input.score > 'a'", std::nullopt, "string"},
        {"input.score + 1 > 2", std::nullopt, "+"},
        {"matches(input.text, 'J.*')", std::nullopt, "matches"},
        {"input.text.endsWith('d')", std::nullopt, "endsWith"},
        {"other.field", std::nullopt, "other"},
        {"input.score", std::nullopt, "int"},
        {"input.score && true", std::nullopt, "&&"},
        {"(input.score > 1", std::nullopt, ")"},
        {"'open", std::nullopt, "aanhalingsteken"},
        {"", std::nullopt, "onvolledig"},
        {"input.score > 1 true", std::nullopt, "true"},
        // A side that decides "&&" or "||" hides an error on the other, whichever side it is on.
        {"'q' in input.tags && input.tags.q == 1", false},
        {"input.missing == 1 && false", false},
        {"true || input.missing", true},
        {"input.missing || input.score > 1", true},
        {"false || input.missing", std::nullopt, "missing"},
        {"false && matches(input.text, 'J')", std::nullopt, "matches"},
        {"false && (input.score", std::nullopt, ")"},
        // Where the reference evaluator of the comparison below parts from the language, ours
        // follows the language: code points, escaped quotes, no Boolean from null.
        {"size('😀') == 1", true},
        {R"('a\'b' == "a'b")", true},
        {"'\\u00e9' == 'é'", std::nullopt, "u"},
        {"!null", std::nullopt, "Boolean"},
    };
    for (const auto& c : cases) {
        const auto result = evaluateCondition(c.expression, input, state);
        // Both outcomes have to agree before either is read, since the lines below take the value
        // or the error according to which one is there.
        ASSERT_EQ(result.has_value(), c.holds.has_value()) << c.expression << (result ? "" : ": " + result.error());
        if (result) EXPECT_EQ(*result, *c.holds) << c.expression;
        else EXPECT_NE(result.error().find(c.names), std::string::npos) << c.expression << ": " << result.error();
    }
    // Hostile nesting is refused, not recursed into.
    EXPECT_FALSE(evaluateCondition(std::string(10000, '(') + "true" + std::string(10000, ')'), input, state));
    // Negations nest without opening a bracket, so a limit on brackets alone would not stop this
    // one.
    EXPECT_FALSE(evaluateCondition(std::string(10000, '!') + "true", input, state));
}

// One table evaluated by ours and by the npm CEL evaluator in node: inside the language both give
// the same value or both fail; what the language leaves out, the reference evaluates and ours
// refuses, naming it.
TEST(WorkflowConditions, AgreeWithAnIndependentCelEvaluator)
{
    // Three things have to be present or the test skips: the npm package in the cache folder, the
    // script named by the environment variable, and node itself.
    const auto folder = TestSupport::npmCacheFolder("schema-references");
    const char* script = std::getenv("KORVANE_SCHEMA_SCRIPT");
    if (!script || !std::filesystem::exists(folder / "node_modules" / "cel-js" / "package.json"))
        GTEST_SKIP() << "cel-js not installed in " << folder << " (scripts/bootstrap installs it with npm)";
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";

    // The second context turns the first around with empty, zero and opposite values, so
    // expressions are seen with different outcomes. "size(input.text) == 11" is true for "Ja,
    // akkoord" and false for the empty text, and "input.sources[1]" gives "b" in the first and
    // fails on the empty list in the second.
    const std::string contexts[] = {
        R"({"input": {"text": "Ja, akkoord", "sources": ["a", "b", "c"], "score": 7, "tags": {"x": 1}, "none": null, "list": [1, 2.5], "neg": -3},
            "state": {"approval": {"choice": "yes"}, "rounds": 2.5, "done": false}})",
        R"({"input": {"text": "", "sources": [], "score": 0, "tags": {}, "none": null, "list": [], "neg": 0},
            "state": {"approval": {"choice": "no"}, "rounds": 0, "done": true}})",
    };
    struct Case {
        const char* expression;
        const char* outside = nullptr; // set: outside our language; the refusal names this
    };
    // Rows without a second entry must agree with the reference in both contexts, failures
    // included. Rows with one are expressions the reference can evaluate and ours must refuse.
    const std::vector<Case> cases{
        {"input.score > 6"},
        {"input.score >= 7.0 && state.rounds < 3"},
        {"input.score == 7 || state.done"},
        {"!(input.score == 7) || !state.done"},
        {"!!state.done"},
        {"input.score != 7 && input.text != ''"},
        {"'b' in input.sources"},
        {"'x' in input.tags && !('y' in input.tags)"},
        {"1 in input.tags"},
        {"input.score in [0, 7.0]"},
        {"null in [null]"},
        {"size(input.sources) >= 3"},
        {"size(input.text) == 11"},
        {"size(input.tags) == 0"},
        {"size(input.sources)"},
        {"input.sources[1]"},
        {"input.sources[0] < input.sources[1]"},
        {"input['tags']['x'] == 1"},
        {"input.list == [1, 2.5]"},
        {"input.sources == ['a', 'b', 'c']"},
        {"[1, [2]] == [1, [2.0]]"},
        {"input.tags == input.tags"},
        {"input.none == null"},
        {"null == false"},
        {"true == 1"},
        {"'1' == 1"},
        {"input.neg < -2"},
        {"input.score > -2.5"},
        {R"(state.approval.choice == "yes")"},
        {"'Z' < 'a' && 'a' <= 'a'"},
        {"input . score   >=7"},
        {"false && input.missing"},
        {"false && size(input.score) == 1"},
        {"input.missing == 1"},
        {"input.sources[3] == 'x'"},
        {"input.score < 'a'"},
        {"input.score && true"},
        {"input.text == 'x' && input.score"},
        {"size(input.score) == 1"},
        {"input.score > 1 == true"},
        {"(input.score > 1"},
        {"input.score >"},
        {"'a' + 'b' == 'ab'", "+"},
        {"input.score * 2 > 10", "*"},
        {"input.score % 2 == 1", "%"},
        {"-input.score < 0", "-"},
        {"input.score > 1 ? true : false", "?"},
        {"has(input.text)", "has"},
        {"false && has(input.text)", "has"},
        {"input.tags == {'x': 1}", "{"},
        {"input.sources.exists(s, s == 'a')", "exists"},
        {"input.sources.all(s, s != '')", "all"},
        {"0x10 == 16", "x10"},
        {"1u == 1", "u"},
    };

    // The process id keeps test processes that run at the same time out of each other's files.
    const auto work = std::filesystem::temp_directory_path() / ("cel-reference-" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    {
        // The inner block closes the file, so its contents are flushed to disk before node opens
        // it.
        std::ofstream input(work / "input.txt");
        // Contexts outside, cases inside. The loop that reads the answers has to run in the same
        // order, because an answer is matched to its question by position alone.
        for (const auto& context : contexts)
            for (const auto& c : cases) {
                // The contexts above span two lines and a record must fit on one. Between JSON
                // tokens a space means the same as a newline, so the value is unchanged.
                std::string flat = context;
                std::ranges::replace(flat, '\n', ' ');
                // Tabs separate the fields, so an expression in the table may contain spaces but
                // no tab.
                input << "value\t" << c.expression << '\t' << flat << '\n';
            }
    }
    const std::string command =
        "node '" + std::string(script) + "' '" + folder.string() + "' '" + (work / "input.txt").string() + "' '" + (work / "output.txt").string() + "'";
    // A non-zero exit stops the test here, before missing output could be read as disagreement.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream output(work / "output.txt");
    std::string reference;
    for (const auto& context : contexts) {
        const auto values = parsed(context);
        for (const auto& c : cases) {
            // One answer per question: output that ends early fails here, naming the first
            // expression without an answer.
            ASSERT_TRUE(std::getline(output, reference)) << c.expression;
            // evaluateExpression gives whatever value the expression has, unlike
            // evaluateCondition, which insists on a Boolean. That is how "size(input.sources)" can
            // be compared as the number 3.
            const auto ours = evaluateExpression(c.expression, *values["input"], *values["state"]);
            if (c.outside) {
                // Checks the table itself: if the reference failed too, the expression would be a
                // plain error and not a part of the language that ours leaves out.
                EXPECT_TRUE(reference.starts_with("value ")) << c.expression << ": the language has it, " << reference;
                ASSERT_FALSE(ours.has_value()) << c.expression;
                EXPECT_NE(ours.error().find(c.outside), std::string::npos) << c.expression << ": " << ours.error();
                continue;
            }
            // An answer that does not begin with "value " is a failure of the reference, and ours
            // has to fail as well, though not in the same words.
            if (!reference.starts_with("value ")) {
                // The streamed text is built just when the expectation fails, and that is exactly
                // when ours holds a value to print.
                EXPECT_FALSE(ours.has_value()) << c.expression << " in " << context << ": reference " << reference << ", ours "
                                               << JSONValue::fromAny(*ours).jsonString();
                continue;
            }
            ASSERT_TRUE(ours.has_value()) << c.expression << " in " << context << ": reference " << reference << ", ours " << ours.error();
            // Six characters is the length of "value ", and the rest of the line is the result as
            // JSON.
            const auto expected = JSONValue::parse(reference.substr(6))->anyValue();
            // Numbers are compared by amount, because JSON from node does not tell 3 from 3.0.
            // Other values have to be equal in type as well.
            const bool same = expected.numberValue() && ours->numberValue() ? *expected.numberValue() == *ours->numberValue() : expected == *ours;
            EXPECT_TRUE(same) << c.expression << " in " << context << ": reference " << reference << ", ours "
                              << JSONValue::fromAny(*ours).jsonString();
        }
    }
    // A failed ASSERT returns before this line, so the input and output files are then still there
    // to look at.
    std::filesystem::remove_all(work);
}

// One line of a streamed chat reply in Ollama's format. "done" marks the last one, which the
// fixture sends with an empty piece after the text.
std::string line(std::string_view piece, bool done = false)
{
    return JSONValue::object({{"model", "llama3.2"},
                              {"message", JSONValue::object({{"role", "assistant"}, {"content", std::string(piece)}})},
                              {"done", done}})
        .jsonString();
}

// A workflow step as it is stored. An empty configuration leaves the "config" key out, so steps
// without settings are tested as documents that lack it.
AnyValue node(std::string id, std::string type, AnyValue::Map config = {})
{
    AnyValue::Map map{{"id", id}, {"type", type}, {"label", "Stap " + id}};
    if (!config.empty()) map.emplace("config", AnyValue(std::move(config)));
    return AnyValue(std::move(map));
}

// The handle names the exit of the source step: "default" for a step with a single way on, "yes"
// and "no" for an approval, "branch-0", "branch-1" and "else" for a condition.
AnyValue edge(std::string from, std::string to, std::string handle = "default")
{
    return AnyValue::map({{"id", from + "-" + to}, {"source", from}, {"target", to}, {"sourceHandle", handle}});
}

// Runs workflows on an embedded engine with two users, "ann" and "bob", and a fake model that
// numbers its answers. Chats and messages live in the "school" database, the workflow itself in
// the default one. A test seeds a chat and a workflow, calls turn() and then reads back the
// message the run has written.
class WorkflowRunTest : public ::testing::Test {
protected:
    void SetUp() override { open(ollama.baseURL()); }

    // Can be called again within a test to change the model server or to reopen a database file.
    // It replaces the engine, registers the functions anew and signs "ann" in again.
    void open(const std::string& modelServer, std::optional<std::string> file = std::nullopt)
    {
        LocalBackendOptions options;
        options.passwordIterations = 1000;
        if (file) options.databaseFile = *file;
        local = *LocalBackend::open(options);
        registerChatFunctions(*local, {modelServer, false});
        registerRunPolicyFunctions(*local);
        // On a reopened file the users may already be stored, so the outcome of creating them is
        // ignored. A user who is really missing shows up at the sign-in below.
        for (const auto* uid : {"ann", "bob"}) {
            NewUser user;
            user.uid = uid;
            user.email = std::string(uid) + "@school.test";
            user.password = "secret-1";
            (void)local->identity().createUser(user);
        }
        signIn("ann");
        ollama.respond("api/chat", [this](const TestSupport::FakeOllamaRequest&) {
            // Numbering the answers lets a test tell which request a text came from: "Antwoord 2"
            // can't be the first answer used again. The count carries on when the engine is
            // reopened.
            const int n = ++modelTurns;
            return TestSupport::FakeOllamaReply::stream({line("Antwoord " + std::to_string(n)), line("", true)});
        });
    }

    // Changes the current user of the engine, so calls made after this run as that user.
    void signIn(const std::string& uid) { ASSERT_TRUE(local->auth()->signInWithPassword(uid + "@school.test", "secret-1")); }

    // Creates the chat and its empty messages in the state in which a run takes them over,
    // "streaming". A document that already exists is overwritten, which lets a loop start each
    // case from a fresh message.
    void seedChat(const std::string& owner, const std::vector<std::string>& messages)
    {
        const auto meta = AnyValue::map({{"createdBy", owner}});
        ASSERT_TRUE(local->firestore("school")->document("chats/c1").set({{"_fl_meta_", meta}}));
        for (const auto& id : messages)
            ASSERT_TRUE(local->firestore("school")->document("chatberichten/" + id).set({{"_fl_meta_", meta}, {"status", "streaming"}}));
    }

    // Puts the given steps in version "2" and makes that the active one. Version "1" has no steps
    // and the top-level "nodes" hold a lone start, so a run that picked either of them could not
    // produce the steps a test expects. "activeVersion" is the number 2 while the version is
    // stored as the text "2", and the two have to be matched.
    void seedWorkflow(AnyValue::Array nodes, AnyValue::Array edges)
    {
        ASSERT_TRUE(local->firestore()->document("workflows/wf").set(
            {{"systeemPrompt", "Werk stap voor stap."},
             {"activeVersion", 2},
             {"nodes", AnyValue::array({node("old", "start")})},
             {"workflowVersions",
              AnyValue::array({AnyValue::map({{"version", "1"}, {"nodes", AnyValue::Array{}}}),
                               AnyValue::map({{"version", "2"}, {"nodes", AnyValue(std::move(nodes))}, {"edges", AnyValue(std::move(edges))}})})}}));
    }

    // Runs one turn of the workflow into the given message and waits for it to finish, fail or
    // stop at an approval. With "resume" the payload carries the user's choice, and without it the
    // key is absent.
    std::expected<AnyValue, BackendError> turn(const std::string& messageId, std::optional<AnyValue::Map> resume = std::nullopt)
    {
        AnyValue::Map payload{{"workflowId", "wf"},   {"chatId", "c1"},        {"chatberichtId", messageId},
                              {"prompt", "Lesdoel"}, {"modelIdentifier", "llama3.2"}, {"locale", "school"},
                              {"persistNativeChat", true}};
        if (resume) payload.emplace("resume", AnyValue(*resume));
        return local->functions()->call("executeWorkflow", AnyValue(std::move(payload)), std::chrono::seconds(60), {});
    }

    AnyValue::Map message(const std::string& id)
    {
        return local->firestore("school")->document("chatberichten/" + id).get()->data();
    }

    // Gives the kinds of step a message recorded, in order. A message without recorded steps gives
    // an empty list.
    static std::vector<std::string> stepTypes(const AnyValue::Map& message)
    {
        std::vector<std::string> types;
        if (const auto steps = message.find("workflowSteps"); steps != message.end() && steps->second.arrayValue())
            for (const auto& step : *steps->second.arrayValue()) types.push_back(*step["stepType"]->stringValue());
        return types;
    }

    static std::string text(const AnyValue::Map& map, const std::string& key)
    {
        const auto found = map.find(key);
        return found != map.end() && found->second.stringValue() ? *found->second.stringValue() : std::string("<none>");
    }

    // Declared before the engine, so it is destroyed after it and outlasts whatever still talks to
    // the model.
    TestSupport::FakeOllamaServer ollama;
    std::shared_ptr<LocalBackend> local;
    // Atomic, as the reply handler of the fake server counts up while the test's thread reads.
    std::atomic<int> modelTurns{0};
};

// Three turns of one chat: the run stops at the approval, "no" leads back through the model to the
// same approval, and "yes" leads to the end.
TEST_F(WorkflowRunTest, AnApprovalWaitsAndItsAnswerResumesTheRunOnTheChosenRoute)
{
    // One message per turn, as a resumed run writes into a message of its own and leaves the
    // earlier ones as they are.
    seedChat("ann", {"m1", "m2", "m3"});
    seedWorkflow({node("s", "start"), node("llm", "llm", {{"systemPrompt", "Maak het doel toetsbaar."}}),
                  node("ok", "approval"), node("e", "end", {{"eindBericht", "Klaar!"}})},
                 {edge("s", "llm"), edge("llm", "ok"), edge("ok", "e", "yes"), edge("ok", "llm", "no")});

    auto first = turn("m1");
    ASSERT_TRUE(first.has_value()) << first.error().description();
    auto m1 = message("m1");
    EXPECT_EQ(stepTypes(m1), (std::vector<std::string>{"start", "llm", "approval"}));
    EXPECT_EQ(text(m1, "response"), "Antwoord 1") << "the answer is the model's";
    // The message counts as finished although the run does not: that it waits is told by
    // "awaitingApproval" alone.
    EXPECT_EQ(text(m1, "status"), "afgerond");
    EXPECT_EQ(m1.at("awaitingApproval"), AnyValue(true));
    // The first message sent to the model joins the workflow's prompt and the step's own with an
    // empty line between them.
    const auto body = JSONValue::parse(ollama.requests("api/chat").front().body);
    const auto* messages = (*body)["messages"]->arrayValue();
    EXPECT_EQ(*(*messages)[0]["content"]->stringValue(), "Werk stap voor stap.\n\nMaak het doel toetsbaar.") << "the active version's step runs";

    // "no" goes back to the model step, which asks the model again with the user's words.
    auto again = turn("m2", AnyValue::Map{{"choice", "no"}, {"text", "Korter graag"}});
    ASSERT_TRUE(again.has_value()) << again.error().description();
    auto m2 = message("m2");
    // No "start" this time: the run picks up at the approval and follows the "no" exit instead of
    // beginning again.
    EXPECT_EQ(stepTypes(m2), (std::vector<std::string>{"llm", "approval"}));
    EXPECT_EQ(text(m2, "response"), "Antwoord 2");
    EXPECT_NE(ollama.requests("api/chat").back().body.find("Korter graag"), std::string::npos);

    auto done = turn("m3", AnyValue::Map{{"choice", "yes"}, {"text", "Ja"}});
    ASSERT_TRUE(done.has_value()) << done.error().description();
    auto m3 = message("m3");
    EXPECT_EQ(stepTypes(m3), (std::vector<std::string>{"end"}));
    EXPECT_EQ(text(m3, "response"), "Klaar!");
    EXPECT_EQ(m3.at("awaitingApproval"), AnyValue(false));
    // The "yes" route goes straight to the end step, so the third turn asked the model nothing.
    EXPECT_EQ(modelTurns.load(), 2);
    // The run's state is kept under the chat's id, which is how a later turn finds where to go on.
    const auto state = local->firestore("school")->document("workflowRuns/c1").get()->data();
    EXPECT_EQ(text(state, "status"), "completed");
}

// The model answers "Antwoord 1". The first branch looks for "Nee" and fails, the second checks
// the beginning and holds, so the run leaves by "branch-1" to the step that says "Tweede".
TEST_F(WorkflowRunTest, BranchesFollowTheFirstConditionThatHolds)
{
    seedChat("ann", {"m1"});
    seedWorkflow({node("s", "start"), node("llm", "llm"),
                  node("if", "condition",
                       {{"branches", AnyValue::array({AnyValue::map({{"condition", "input.text.contains('Nee')"}}),
                                                      AnyValue::map({{"condition", "input.text.startsWith('Antwoord')"}})})}}),
                  node("e1", "end", {{"eindBericht", "Eerste"}}), node("e2", "end", {{"eindBericht", "Tweede"}}),
                  node("e3", "end", {{"eindBericht", "Anders"}})},
                 {edge("s", "llm"), edge("llm", "if"), edge("if", "e1", "branch-0"), edge("if", "e2", "branch-1"),
                  edge("if", "e3", "else")});
    ASSERT_TRUE(turn("m1").has_value());
    // The end step's message is added to the model's text after an empty line and does not replace
    // it.
    EXPECT_EQ(text(message("m1"), "response"), "Antwoord 1\n\nTweede");
}

// Runs broken workflows one after another. Each has to end as failedPrecondition, with the same
// reason in the error and in the message the user sees.
TEST_F(WorkflowRunTest, FailuresLeaveFoutWithTheirReasonAndNoAnswer)
{
    struct Case {
        const char* what;
        AnyValue::Array nodes;
        AnyValue::Array edges;
        const char* reason;
    };
    // In the loop case two conditions without branches both leave by "else" towards each other, so
    // nothing in the workflow would end the run. It stops with a reason that mentions 100. The
    // dead end is a start step with no edge leading on.
    const std::vector<Case> cases{
        {"unsupported condition", {node("s", "start"), node("if", "condition", {{"branches", AnyValue::array({AnyValue::map({{"condition", "input.text.matches('x')"}})})}})},
         {edge("s", "if")}, "matches"},
        {"unknown step type", {node("s", "start"), node("t", "teleport")}, {edge("s", "t")}, "teleport"},
        {"dead end", {node("s", "start")}, {}, "vervolg"},
        {"no start", {node("e", "end")}, {}, "startstap"},
        {"endless loop", {node("s", "start"), node("a", "condition"), node("b", "condition")},
         {edge("s", "a"), edge("a", "b", "else"), edge("b", "a", "else")}, "100"},
    };
    for (const auto& c : cases) {
        // Seeding again resets the message to "streaming", so a "fout" left by the case before
        // can't pass for this one's.
        seedChat("ann", {"m1"});
        seedWorkflow(c.nodes, c.edges);
        const auto result = turn("m1");
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().code, StatusCode::failedPrecondition) << c.what;
        EXPECT_NE(result.error().message.find(c.reason), std::string::npos) << c.what << ": " << result.error().message;
        const auto m1 = message("m1");
        EXPECT_EQ(text(m1, "status"), "fout") << c.what;
        EXPECT_EQ(text(m1, "response"), result.error().message) << c.what;
    }
    // Counted over the whole table: none of these failures came after a request to the model.
    EXPECT_EQ(modelTurns.load(), 0);
}

TEST_F(WorkflowRunTest, WithoutAModelServerTheRunFailsSayingSo)
{
    // Reopens the engine with an address where no model server is expected to listen, while the
    // fixture's fake one stays up but unused.
    open("http://127.0.0.1:9");
    seedChat("ann", {"m1"});
    seedWorkflow({node("s", "start"), node("llm", "llm"), node("e", "end")}, {edge("s", "llm"), edge("llm", "e")});
    const auto result = turn("m1");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("127.0.0.1:9"), std::string::npos) << result.error().message;
    EXPECT_EQ(text(message("m1"), "status"), "fout");
    // The model step is recorded although it failed, so the message shows how far the run came.
    // The end step was not reached.
    EXPECT_EQ(stepTypes(message("m1")), (std::vector<std::string>{"start", "llm"}));
}

TEST_F(WorkflowRunTest, OnlyTheChatsOwnerRunsIt)
{
    seedChat("ann", {"m1"});
    seedWorkflow({node("s", "start"), node("e", "end")}, {edge("s", "e")});
    signIn("bob");
    const auto result = turn("m1");
    ASSERT_FALSE(result.has_value());
    // The answer is notFound rather than a refusal, so it does not tell "bob" that the chat
    // exists.
    EXPECT_EQ(result.error().code, StatusCode::notFound);
    EXPECT_EQ(text(message("m1"), "status"), "streaming") << "someone else's message is left alone";

    signIn("ann");
    // The id becomes part of a document path, where a slash would point to another place. An empty
    // id, one that climbs up and one with a slash are turned down as arguments.
    for (const auto* bad : {"", "../x", "a/b"}) {
        AnyValue::Map payload{{"workflowId", "wf"}, {"chatId", "c1"}, {"chatberichtId", bad}, {"locale", "school"}};
        EXPECT_EQ(local->functions()->call("executeWorkflow", AnyValue(payload), std::chrono::seconds(10), {}).error().code,
                  StatusCode::invalidArgument) << bad;
    }
}

// Stops a run at its approval, closes the engine, opens the same file again and resumes. Whatever
// the second half needs therefore has to come from the database and not from memory.
TEST_F(WorkflowRunTest, AWaitingRunSurvivesARestart)
{
    const auto file = (std::filesystem::temp_directory_path() / ("workflow-runs-" + std::to_string(::getpid()) + ".sqlite")).string();
    // Clears away a file left by an earlier process with the same id, so the test begins with an
    // empty database.
    std::filesystem::remove(file);
    open(ollama.baseURL(), file);
    seedChat("ann", {"m1", "m2"});
    seedWorkflow({node("s", "start"), node("ok", "approval"), node("e", "end", {{"eindBericht", "Gedaan"}})},
                 {edge("s", "ok"), edge("ok", "e", "yes")});
    ASSERT_TRUE(turn("m1").has_value());
    // Drops the fixture's engine before the file is opened again, so that two engines do not hold
    // it at once.
    local.reset();
    open(ollama.baseURL(), file);
    const auto resumed = turn("m2", AnyValue::Map{{"choice", "yes"}, {"text", "Ja"}});
    ASSERT_TRUE(resumed.has_value()) << resumed.error().description();
    EXPECT_EQ(text(message("m2"), "response"), "Gedaan");
    // The engine is let go first, so the file is not deleted while it is still open.
    local.reset();
    std::filesystem::remove(file);
}


// The automation-service road: the intake's start makes one chat per request, the steps report in
// its messages and its "n8nRun", the approval's offered answer resumes, and the result is a file.
TEST_F(WorkflowRunTest, AnAutomationRunStartsOnceWaitsForItsApprovalAndEndsWithAFile)
{
    // Stored in the configuration of the start step. "describe" has to hand it back unchanged.
    const auto intake = AnyValue::map({{"pages", AnyValue::array({AnyValue::map({{"name", "p1"}})})}});
    seedWorkflow({node("s", "start", {{"intakeForm", intake}}), node("llm", "llm"), node("ok", "approval"),
                  node("e", "end", {{"eindBericht", "Klaar."}})},
                 {edge("s", "llm"), edge("llm", "ok"), edge("ok", "e", "yes"), edge("ok", "llm", "no")});
    const auto call = [&](const char* name, AnyValue::Map payload) {
        return local->functions()->call(name, AnyValue(std::move(payload)), std::chrono::seconds(60), {});
    };
    const auto described = call("triggerCustomN8nWorkflow", {{"action", "describe"}, {"workflowId", "wf"}, {"locale", "school"}});
    ASSERT_TRUE(described.has_value());
    EXPECT_EQ(*(*described)["intakeForm"], intake);

    // One file for each of the two users, so that a start naming the other one's file can be told
    // apart from a start with a file of one's own.
    ASSERT_TRUE(local->firestore("school")->document("bestanden/own").set({{"ownerUid", "ann"}, {"naam", "tekst.pdf"}}));
    ASSERT_TRUE(local->firestore("school")->document("bestanden/theirs").set({{"ownerUid", "bob"}, {"naam", "x.pdf"}}));
    // "nativeRequestId" identifies the request: sending this payload twice has to lead to the same
    // chat.
    AnyValue::Map startPayload{{"action", "start"}, {"workflowId", "wf"}, {"locale", "school"}, {"nativeRequestId", "req-1"},
                               {"formData", AnyValue::map({{"onderwerp", "Zee"}})},
                               {"files", AnyValue::array({AnyValue::map({{"id", "own"}, {"field", "bestand"}})})}};
    // The refused starts use another request id, so they can't take the place of "req-1". First
    // the file belongs to "bob", then the files are emptied and the form is a text where a map is
    // expected, which leaves one reason for refusal at a time.
    auto refused = startPayload;
    refused["nativeRequestId"] = "req-2";
    refused["files"] = AnyValue::array({AnyValue::map({{"id", "theirs"}})});
    EXPECT_EQ(call("triggerCustomN8nWorkflow", refused).error().code, StatusCode::permissionDenied);
    refused["files"] = AnyValue::Array{};
    refused["formData"] = "kapot";
    EXPECT_EQ(call("triggerCustomN8nWorkflow", refused).error().code, StatusCode::invalidArgument);

    const auto started = call("triggerCustomN8nWorkflow", startPayload);
    ASSERT_TRUE(started.has_value()) << started.error().description();
    const auto chatId = *(*started)["chatId"]->stringValue();
    const auto again = call("triggerCustomN8nWorkflow", startPayload);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*(*again)["chatId"]->stringValue(), chatId) << "one request, one chat";
    // The count covers the refused starts as well: neither they nor the repeated request reached
    // the model.
    EXPECT_EQ(modelTurns.load(), 1) << "and one run";
    EXPECT_NE(ollama.requests("api/chat").front().body.find("Zee"), std::string::npos) << "the form reaches the model";

    // Reads the chat from the database on each call, so checks before and after the approval see
    // its state at that moment.
    const auto chat = [&] { return local->firestore("school")->document("chats/" + chatId).get()->data(); };
    EXPECT_EQ(text(chat(), "chatType"), "n8n-workflow");
    EXPECT_EQ(text(*chat().at("n8nRun").mapValue(), "status"), "waiting_for_approval");
    // The waiting message is found by the chat's id in "n8nResumeId".
    auto messages = local->firestore("school")->collection("chatberichten").where("n8nResumeId", FilterOperator::equal, AnyValue(chatId)).get();
    ASSERT_TRUE(messages && messages->documents.size() == 1);
    EXPECT_EQ(messages->documents.front().data().at("awaitingApproval"), AnyValue(true));

    // The chat's id doubles as the run's id. The decision is "approve", and the outcome shows that
    // it leads out of the step by the "yes" exit.
    const auto resume = [&](const char* decision) {
        return call("resumeN8nWorkflow", {{"runId", chatId}, {"decision", decision}, {"text", "Ja"}, {"locale", "school"},
                                          {"nativeOnlyOwner", true}});
    };
    EXPECT_EQ(resume("maybe").error().code, StatusCode::invalidArgument) << "only an offered decision";
    // The run is still waiting at this point, so "bob" is refused for who he is and not because
    // there is nothing to approve.
    signIn("bob");
    EXPECT_EQ(resume("approve").error().code, StatusCode::notFound) << "only the chat's owner";
    signIn("ann");
    ASSERT_TRUE(resume("approve").has_value());
    // Copied by value, because the chat it is read from is a temporary that is gone after this
    // line. The list of files below points into this copy.
    const auto run = *chat().at("n8nRun").mapValue();
    EXPECT_EQ(text(run, "status"), "completed");
    const auto* files = (*run.at("output").mapValue()).at("files").arrayValue();
    ASSERT_TRUE(files && files->size() == 1);
    const auto fileId = *(*files)[0]["id"]->stringValue();
    const auto record = local->firestore("school")->document("bestanden/" + fileId).get()->data();
    EXPECT_EQ(text(record, "ownerUid"), "ann");
    // Path and file name are joined as they are, so "storagePath" has to bring its own separator.
    // The download is limited to 1 << 20 bytes, which is 1 MiB.
    const auto stored = local->storage()->download(text(record, "storagePath") + text(record, "file"), 1 << 20, {});
    ASSERT_TRUE(stored.has_value());
    // The file holds the same text a chat turn would show: the model's answer, an empty line and
    // the end step's message.
    EXPECT_EQ(std::string(stored->begin(), stored->end()), "Antwoord 1\n\nKlaar.");
    EXPECT_FALSE(resume("approve").has_value()) << "a finished run waits for nothing";
}

// Puts a run into a chosen state by hand and asks for its recovery. The workflow has no model step
// and no approval, so a run that is dispatched again is "completed" by the time the call returns.
TEST_F(WorkflowRunTest, RecoveryOnlyRedispatchesARunThatNeverStarted)
{
    seedWorkflow({node("s", "start"), node("e", "end", {{"eindBericht", "Klaar."}})}, {edge("s", "e")});
    struct Case {
        const char* dispatch;
        const char* status;
        bool runs;
    };
    // Neither field decides alone: "prepared" runs again while "starting" but not while waiting
    // for an approval, and "sending" does so while "running" but not once "completed". With
    // "sent", or with no dispatch state, the run is left as it is.
    const std::vector<Case> cases{{"prepared", "starting", true},  {"sending", "running", true},  {"prepared", "waiting_for_approval", false},
                                  {"sent", "running", false},      {"sending", "completed", false}, {"", "starting", false}};
    for (const auto& c : cases) {
        // Overwrites the same chat for each case, so nothing of the case before remains. Its
        // creator is "ann", the user open() signed in.
        ASSERT_TRUE(local->firestore("school")->document("chats/r1").set(
            {{"chatType", "n8n-workflow"}, {"_fl_meta_", AnyValue::map({{"createdBy", "ann"}})},
             {"n8nRun", AnyValue::map({{"workflowId", "wf"}, {"status", c.status}, {"dispatchState", c.dispatch}})}}));
        const auto result = local->functions()->call(
            "triggerCustomN8nWorkflow",
            AnyValue::map({{"action", "recover-run"}, {"workflowId", "wf"}, {"runId", "r1"}, {"locale", "school"}}),
            std::chrono::seconds(30), {});
        EXPECT_EQ(result.has_value(), c.runs) << c.dispatch << " " << c.status;
        const auto run = *local->firestore("school")->document("chats/r1").get()->data().at("n8nRun").mapValue();
        // A refused recovery also has to leave the stored status untouched, not just return an
        // error.
        EXPECT_EQ(text(run, "status"), c.runs ? std::string("completed") : std::string(c.status)) << c.dispatch << " " << c.status;
    }
}

} // namespace
} // namespace CloudBackend

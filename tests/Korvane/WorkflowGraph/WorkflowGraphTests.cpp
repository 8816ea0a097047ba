// Workflow graphs without widgets: nodes and edges read and written, handles per type,
// validation's issues and summary lines, the flow order of the step list, and the version
// bookkeeping of draft saves and publications.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"
#include "Korvane/WorkflowEditor/WorkflowVersions.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"
#include "Korvane/WorkflowGraph/WorkflowPresets.h"

#include "Korvane/KorvaneTests.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <tuple>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Small graphs are put together with the step, link and branches helpers and go either to the
// graph functions directly or into an editor model; results are compared as ids, handles and
// translated messages. Expected messages are looked up by key, so the tests don't depend on their
// wording. Model tests load first, which sets the saved state that unsaved changes are measured
// against, then edit through methods or write the fields directly. The version tests work on plain
// records: a draft or publication gets its number first, and its entry is then merged into the
// history.
std::string t(std::string_view key, const TranslationParameters& parameters = {})
{
    return L10n::shared().text(key, parameters);
}

// An empty label becomes the id, which is why expected summary lines can be written as "m: ...". A
// test that needs a step without a label has to clear it afterwards. The id is read from the step
// because the argument has been moved from by then.
WorkflowStep step(std::string id, std::string type, std::string label = {}, Map config = {})
{
    WorkflowStep s;
    s.id = std::move(id);
    s.type = std::move(type);
    s.label = label.empty() ? s.id : std::move(label);
    s.config = std::move(config);
    return s;
}

WorkflowLink link(std::string id, std::string source, std::string target, std::string handle = "default")
{
    return {std::move(id), std::move(source), std::move(target), std::move(handle)};
}

// A null condition gives a branch with no condition key at all. Other values are stored unchanged,
// numbers included, so malformed branches can be built too: "a" and 3 give two branches, the
// second with a number as its condition.
Map branches(std::initializer_list<AnyValue> conditions)
{
    AnyValue::Array maps;
    for (const auto& condition : conditions) maps.emplace_back(condition.isNull() ? Map{} : Map{{"condition", condition}});
    return Map{{"branches", AnyValue(std::move(maps))}};
}

// Accepts a version 4 UUID in lower case: the third group starts with 4 and the fourth with 8, 9,
// a or b. Short ids such as "n1" can't pass for generated ones.
bool isFreshID(const std::string& id)
{
    static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(id, uuid);
}

class WorkflowGraphTest : public ::testing::Test {
protected:
    // The application object is set up before the body of a test in this fixture runs. The version
    // and authoring checks further down are plain tests without it.
    WorkflowGraphTest() { KorvaneTests::coreApplication(); }
};

// --- reading and writing ---

struct NodeCase {
    const char* name;
    AnyValue node;
    std::string type;
    std::string label;
    double x;
    double y;
};

// A field of the wrong kind reads like a missing one: the position defaults to 100 by 100 and the
// type to llm. The text "7" is not turned into a number, so y stays 100, but true does count as a
// number and gives x the value 1. An empty type is still a text and is kept.
TEST_F(WorkflowGraphTest, NodesReadEachFieldWithItsDefault)
{
    const std::vector<NodeCase> cases{
        {"empty object", AnyValue(Map{}), "llm", "", 100, 100},
        {"only x", AnyValue::map({{"position", AnyValue::map({{"x", 12}})}}), "llm", "", 12, 100},
        {"position a string", AnyValue::map({{"position", "12,3"}}), "llm", "", 100, 100},
        {"x true, y a string", AnyValue::map({{"position", AnyValue::map({{"x", true}, {"y", "7"}})}}), "llm", "", 1, 100},
        {"empty type kept", AnyValue::map({{"type", ""}, {"label", "A"}}), "", "A", 100, 100},
        {"numeric type", AnyValue::map({{"type", 4}, {"label", 5}}), "llm", "", 100, 100},
        {"fractional position", AnyValue::map({{"type", "end"}, {"position", AnyValue::map({{"x", 2.5}, {"y", -3}})}}), "end", "", 2.5, -3},
    };
    for (const auto& c : cases) {
        const auto s = WorkflowStep::fromNode(c.node);
        EXPECT_EQ(s.type, c.type) << c.name;
        EXPECT_EQ(s.label, c.label) << c.name;
        EXPECT_EQ(s.x, c.x) << c.name;
        EXPECT_EQ(s.y, c.y) << c.name;
        EXPECT_TRUE(isFreshID(s.id)) << c.name;
        EXPECT_TRUE(s.config.empty() && s.description.empty()) << c.name;
    }
    EXPECT_NE(WorkflowStep::fromNode(AnyValue(Map{})).id, WorkflowStep::fromNode(AnyValue(Map{})).id);
    // An empty id is a text and stays as it is. A fresh one is made when the id is missing or, as
    // with the 7 below, is not a text.
    EXPECT_EQ(WorkflowStep::fromNode(AnyValue::map({{"id", ""}})).id, "");
    EXPECT_TRUE(isFreshID(WorkflowStep::fromNode(AnyValue::map({{"id", 7}})).id));
    // Not an object at all reads as the empty one.
    EXPECT_EQ(WorkflowStep::fromNode(AnyValue("node")).type, "llm");
}

TEST_F(WorkflowGraphTest, NodesRoundTripAndLeaveOutEmptyParts)
{
    auto s = step("a", "llm", "x");
    // The helper fills in a label, so it's cleared here to reach the empty case. Writing puts
    // "Stap" in its place, which means that an empty label doesn't come back empty after a round
    // trip.
    s.label.clear();
    auto node = s.nodeMap();
    EXPECT_EQ(*node["label"].stringValue(), "Stap");
    EXPECT_FALSE(node.contains("description"));
    EXPECT_FALSE(node.contains("config"));
    const auto back = WorkflowStep::fromNode(AnyValue(node));
    EXPECT_EQ(back.label, "Stap");
    EXPECT_TRUE(back.description.empty() && back.config.empty());

    auto full = step("b", "condition", "  ", branches({AnyValue("x > 1")}));
    full.description = "why";
    full.x = 3.5;
    full.y = -2;
    EXPECT_EQ(*full.nodeMap()["label"].stringValue(), "  ") << "a label of blanks is written unchanged";
    // Steps are compared as a whole here, so position, description and the branches in the config
    // have to survive along with the label of blanks.
    EXPECT_EQ(WorkflowStep::fromNode(AnyValue(full.nodeMap())), full);
}

struct EdgeCase {
    const char* name;
    AnyValue edge;
    std::string handle;
};

// A sourceHandle with text in it decides. When it is missing or empty, the routeType is used, but
// only if it reads error or fallback. What remains becomes default, so retry and the number 1 both
// end there.
TEST_F(WorkflowGraphTest, EdgesPickTheirHandle)
{
    const auto edge = [](std::initializer_list<std::pair<std::string, AnyValue>> extra) {
        auto map = AnyValue::map({{"id", "e"}, {"source", "a"}, {"target", "b"}});
        for (const auto& [key, value] : extra) map.mapValue()->insert_or_assign(key, value);
        return map;
    };
    const std::vector<EdgeCase> cases{
        {"route fallback alone", edge({{"routeType", "fallback"}}), "fallback"},
        {"other route", edge({{"routeType", "retry"}}), "default"},
        {"empty handle, route error", edge({{"sourceHandle", ""}, {"routeType", "error"}}), "error"},
        {"handle wins", edge({{"sourceHandle", "yes"}, {"routeType", "error"}}), "yes"},
        {"route a number", edge({{"routeType", 1}}), "default"},
        {"nothing", edge({}), "default"},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkflowLink::fromEdge(c.edge).handle, c.handle) << c.name;
    EXPECT_EQ(WorkflowLink::fromEdge(AnyValue::map({{"source", 3}})).source, "");

    // These two routes are written under both keys, so a reader that looks at either one finds the
    // route. Other handles leave routeType out.
    for (const auto* handle : {"error", "fallback"}) {
        const auto written = link("e", "a", "b", handle).edgeMap();
        EXPECT_EQ(*written.at("sourceHandle").stringValue(), handle);
        EXPECT_EQ(*written.at("routeType").stringValue(), handle);
    }
    for (const auto* handle : {"default", "branch-1", ""})
        EXPECT_FALSE(link("e", "a", "b", handle).edgeMap().contains("routeType")) << handle;
    // An empty handle doesn't survive the round trip: it is written without a routeType and
    // therefore reads back as default. The handle "no" does come back unchanged.
    EXPECT_EQ(WorkflowLink::fromEdge(AnyValue(link("e", "a", "b", "").edgeMap())).handle, "default");
    EXPECT_EQ(WorkflowLink::fromEdge(AnyValue(link("e", "a", "b", "no").edgeMap())), link("e", "a", "b", "no"));
}

// Promotion of a linked note to passthrough happens when nodes are stored and when the editor
// applies a graph, but not in a plain read. Code that needs the type as written has to use read,
// and code that needs the editor's view has to promote the notes itself.
TEST_F(WorkflowGraphTest, WiredNotesAreStoredAndReadAsPassThrough)
{
    const std::vector<WorkflowStep> steps{step("s", "start"), step("n", "note"), step("lone", "note")};
    const std::vector<WorkflowLink> links{link("l", "s", "n")};
    const auto nodes = WorkflowGraph::storedNodes(steps, links);
    EXPECT_EQ(*nodes[1]["type"]->stringValue(), "passthrough");
    EXPECT_EQ(*nodes[2]["type"]->stringValue(), "note");
    const AnyValue storedNodes(nodes);
    const auto graph = WorkflowGraph::read(&storedNodes, nullptr);
    EXPECT_EQ(graph.steps[1].type, "passthrough") << "stored as a pass-through step, it reads as one";
    EXPECT_EQ(graph.steps[2].type, "note");
    AnyValue storedLinks(WorkflowGraph::storedEdges(links));
    // This node skips storedNodes, so it still says note. The link comes from "s", which is not in
    // this list, and the note counts as wired all the same.
    const AnyValue rawNodes(AnyValue::Array{AnyValue(step("n", "note").nodeMap())});
    EXPECT_EQ(WorkflowGraph::read(&rawNodes, &storedLinks).steps[0].type, "note") << "read as written";
    WorkflowEditorModel editor({}, std::nullopt, nullptr);
    editor.applyGraph(&rawNodes, &storedLinks);
    ASSERT_EQ(editor.fields().steps.size(), 1U);
    EXPECT_EQ(editor.fields().steps[0].type, "passthrough") << "the editor takes a wired note for a pass-through step";
    EXPECT_EQ(editor.fields().links, links);
    // A note counts as wired whichever end of a link it is, even when the other end is missing; the
    // steps keep their order and everything but that type.
    const std::vector<WorkflowStep> held{step("bron", "note", "Idee", Map{{"kleur", AnyValue("geel")}}), step("s", "start"),
                                         step("n", "note"), step("lone", "note")};
    const auto effective = WorkflowGraph::promoteConnectedNotes(held, {link("l", "s", "n"), link("m", "bron", "weg")});
    std::vector<WorkflowStep> expected = held;
    expected[0].type = "passthrough";
    expected[2].type = "passthrough";
    EXPECT_EQ(effective, expected);
    EXPECT_EQ(held[0].type, "note") << "the steps given keep their type";
    // Not an array of objects counts as no steps at all.
    const AnyValue mixed(AnyValue::Array{AnyValue(Map{}), AnyValue(3)});
    // One number among the objects voids the list. The empty object in front of it would otherwise
    // have read as a step with default values.
    EXPECT_TRUE(WorkflowGraph::read(&mixed, &mixed).steps.empty());
}

// --- handles and types ---

TEST_F(WorkflowGraphTest, HandlesFollowTheTypeAndTheBranches)
{
    using H = std::vector<std::string>;
    // The number of handles follows the length of the branches array, not what the conditions
    // hold: a text and the number 3 give branch-0 and branch-1. Without a usable array there is
    // still one branch, and else comes last.
    EXPECT_EQ(step("c", "condition").outputHandles(), (H{"branch-0", "else"}));
    EXPECT_EQ(step("c", "condition", "", branches({AnyValue("a"), AnyValue(3)})).outputHandles(), (H{"branch-0", "branch-1", "else"}));
    EXPECT_EQ(step("c", "condition", "", Map{{"branches", AnyValue("x")}}).outputHandles(), (H{"branch-0", "else"}));
    EXPECT_EQ(step("a", "approval").outputHandles(), (H{"yes", "no"}));
    EXPECT_EQ(step("a", "approval").extraRouteHandles(), (H{"error"}));
    EXPECT_EQ(step("e", "end").outputHandles(), H{});
    EXPECT_EQ(step("s", "start").extraRouteHandles(), H{});
    // A type nobody knows gets both extra routes, fallback before error. An approval has error
    // alone, and start and end steps offer nothing here or there respectively.
    EXPECT_EQ(step("x", "Weird").extraRouteHandles(), (H{"fallback", "error"}));

    // The first branch is labelled as the "if" and later ones as "else if", with the condition
    // behind a colon when it has text. An index past the last branch, such as branch-5, still gets
    // the "else if" header. A handle without a number after the dash, or one in another case such
    // as "Default", is returned unchanged.
    const auto condition = step("c", "condition", "", branches({AnyValue("x > 1"), AnyValue("")}));
    EXPECT_EQ(condition.handleLabel("branch-0"), t("SHARED.WORKFLOW.CONDITION_IF_HEADER") + ": x > 1");
    EXPECT_EQ(condition.handleLabel("branch-1"), t("SHARED.WORKFLOW.CONDITION_ELSEIF_HEADER"));
    EXPECT_EQ(condition.handleLabel("branch-5"), t("SHARED.WORKFLOW.CONDITION_ELSEIF_HEADER"));
    EXPECT_EQ(condition.handleLabel("branch-"), "branch-");
    EXPECT_EQ(condition.handleLabel("branch-x"), "branch-x");
    EXPECT_EQ(condition.handleLabel("else"), t("SHARED.WORKFLOW.CONDITION_ELSE_HEADER"));
    EXPECT_EQ(condition.handleLabel("Default"), "Default");

    EXPECT_EQ(WorkflowGraph::nodeTypeInfo("condition").symbol, "arrow.triangle.branch");
    // The lookup is by exact case, so "Start" is as unknown as "tool". Unknown types take the
    // information of an llm step, and callers get a usable entry for any text here.
    for (const auto* unknown : {"Start", "LLM", "", "tool"}) EXPECT_EQ(WorkflowGraph::nodeTypeInfo(unknown).type, "llm") << unknown;
    EXPECT_EQ(WorkflowGraph::nodeTypeInfo("passthrough").type, "passthrough");
}

// --- validation ---

struct ValidationCase {
    const char* name;
    std::vector<WorkflowStep> steps;
    std::vector<WorkflowLink> links;
    std::vector<std::string> messages;
    // These hold the full list of issues per id, in the order they are found. The summary lines
    // above take just the first issue of a step or link, so a step with three issues shows up
    // there once.
    std::map<std::string, std::vector<std::string>> stepIssues;
    std::map<std::string, std::vector<std::string>> linkIssues;
};

// Summary lines come in a fixed order: those about the graph as a whole, then steps by label, then
// links. With two starts that gives the general line first and one line for s and for t after it.
// A link's line doesn't name the link, so two links with the same first issue share one line, as
// the two default routes do.
TEST_F(WorkflowGraphTest, ValidationReportsInPhaseOrder)
{
    const auto needsIn = t("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_INCOMING");
    const auto needsOut = t("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_OUTGOING");
    const auto oneStart = t("SHARED.WORKFLOW.VALIDATION_ONE_START");
    const auto self = t("SHARED.WORKFLOW.VALIDATION_EDGE_SELF");
    const auto duplicate = t("SHARED.WORKFLOW.VALIDATION_HANDLE_DUPLICATE");
    const auto intoCondition = t("NATIVE.ASSISTANTS.WORKFLOW_ROUTE_INTO_CONDITION");
    const auto cannot = t("SHARED.WORKFLOW.VALIDATION_NODE_CANNOT_CONNECT_FROM");
    const auto edgeLine = [](const std::string& issue) { return t("SHARED.WORKFLOW.VALIDATION_EDGE_MESSAGE", {{"error", issue}}); };
    const auto needsTarget = [](const char* handle) { return t("SHARED.WORKFLOW.VALIDATION_HANDLE_NEEDS_TARGET", {{"handle", handle}}); };
    const auto s = step("s", "start");
    const auto e = step("e", "end");
    // Puts the given steps between one start and one end. The list is taken by value because it is
    // extended here, so the step list handed in at the call is not touched.
    const auto ok = [&](std::vector<WorkflowStep> between, std::vector<WorkflowLink> links) {
        between.insert(between.begin(), s);
        between.push_back(e);
        return std::pair(between, links);
    };
    const auto [chainSteps, chainLinks] = ok({step("m", "llm")}, {link("1", "s", "m"), link("2", "m", "e")});

    // In the row with the self link, m to m counts neither as a way in nor as a way out, so m gets
    // both complaints and is unreachable too. In the row where an empty handle is no route, that
    // link still leads into e, so the missing way out of m is the one issue. The condition with
    // blank branches has four issues: one for its expressions and one for each unused handle,
    // branch-0, branch-1 and else.
    const std::vector<ValidationCase> cases{
        {"empty graph", {}, {}, {t("SHARED.WORKFLOW.VALIDATION_NEEDS_START"), t("SHARED.WORKFLOW.VALIDATION_NEEDS_END")}, {}, {}},
        {"start to end", {s, e}, {link("1", "s", "e")}, {}, {}, {}},
        {"start to end by an empty handle", {s, e}, {link("1", "s", "e", "")}, {}, {}, {}},
        {"two starts", {s, step("t", "start"), e}, {link("1", "s", "e"), link("2", "t", "e")},
         {oneStart, "s: " + oneStart, "t: " + oneStart}, {{"s", {oneStart}}, {"t", {oneStart}}}, {}},
        {"self link is its only route", {s, step("m", "llm"), e}, {link("1", "s", "e"), link("2", "m", "m")},
         {"m: " + needsIn, edgeLine(self)}, {{"m", {needsIn, needsOut, t("SHARED.WORKFLOW.VALIDATION_NODE_UNREACHABLE")}}}, {{"2", {self}}}},
        {"both ends missing", {s, e}, {link("1", "s", "e"), link("2", "x", "y")},
         {edgeLine(t("SHARED.WORKFLOW.VALIDATION_EDGE_SOURCE_MISSING"))}, {},
         {{"2", {t("SHARED.WORKFLOW.VALIDATION_EDGE_SOURCE_MISSING"), t("SHARED.WORKFLOW.VALIDATION_EDGE_TARGET_MISSING")}}}},
        {"end with an outgoing link", {s, e, step("m", "llm")}, {link("1", "s", "e"), link("2", "e", "m"), link("3", "m", "e")},
         {"e: " + cannot, edgeLine(cannot)}, {{"e", {cannot, t("SHARED.WORKFLOW.VALIDATION_END_NO_OUTGOING")}}}, {{"2", {cannot}}}},
        {"approval into condition",
         {s, step("a", "approval"), step("c", "condition", "", branches({AnyValue("x")})), e},
         {link("1", "s", "a"), link("2", "a", "c", "yes"), link("3", "a", "e", "no"), link("4", "c", "e", "branch-0"), link("5", "c", "e", "else")},
         {edgeLine(intoCondition)}, {}, {{"2", {intoCondition}}}},
        {"two default routes from one step", {s, step("m", "llm"), e},
         {link("1", "s", "m"), link("2", "m", "e"), link("3", "m", "e")}, {edgeLine(duplicate)}, {}, {{"2", {duplicate}}, {"3", {duplicate}}}},
        {"an empty handle is no route", {s, step("m", "llm"), e},
         {link("1", "s", "m"), link("2", "m", "e", "")}, {"m: " + needsOut}, {{"m", {needsOut}}}, {}},
        {"condition with blank branches",
         {s, step("c", "condition", "", branches({AnyValue(""), AnyValue(" \n ")})), e}, {link("1", "s", "c"), link("2", "c", "e", "fallback")},
         {"c: " + t("SHARED.WORKFLOW.VALIDATION_CONDITION_NEEDS_EXPRESSION")},
         {{"c", {t("SHARED.WORKFLOW.VALIDATION_CONDITION_NEEDS_EXPRESSION"), needsTarget("branch-0"), needsTarget("branch-1"), needsTarget("else")}}}, {}},
        {"fallback link from a start", {s, e}, {link("1", "s", "e", "fallback")},
         {"s: " + t("SHARED.WORKFLOW.VALIDATION_HANDLE_INVALID"), edgeLine(t("SHARED.WORKFLOW.VALIDATION_HANDLE_INVALID"))},
         {{"s", {t("SHARED.WORKFLOW.VALIDATION_HANDLE_INVALID")}}}, {{"1", {t("SHARED.WORKFLOW.VALIDATION_HANDLE_INVALID")}}}},
        {"reached only through an error route", {s, step("m", "llm"), step("r", "llm"), e},
         {link("1", "s", "m"), link("2", "m", "e"), link("3", "m", "r", "error"), link("4", "r", "e")}, {}, {}, {}},
        {"a lone note takes part in nothing", {s, step("n", "note"), e}, {link("1", "s", "e")}, {}, {}, {}},
        {"a wired note is a pass-through step", {s, step("n", "note"), e}, {link("1", "s", "e"), link("2", "n", "e")},
         {"n: " + needsIn}, {{"n", {needsIn, t("SHARED.WORKFLOW.VALIDATION_NODE_UNREACHABLE")}}}, {}},
        {"chain", chainSteps, chainLinks, {}, {}, {}},
    };
    // Extra routes count for reachability, which is why a step entered by an error link passes.
    // The approval row shows that a forbidden connection is held against the link alone: neither
    // the approval nor the condition gets an issue of its own.
    for (const auto& c : cases) {
        const auto result = WorkflowGraph::validate(c.steps, c.links);
        EXPECT_EQ(result.messages, c.messages) << c.name;
        // Copied into an ordered map, so that the comparison doesn't depend on the order in which
        // the result holds its ids.
        EXPECT_EQ(std::map(result.stepIssues.begin(), result.stepIssues.end()), c.stepIssues) << c.name;
        EXPECT_EQ(std::map(result.linkIssues.begin(), result.linkIssues.end()), c.linkIssues) << c.name;
    }
}

TEST_F(WorkflowGraphTest, EachSummaryLineOnce)
{
    // Two steps sharing an id and a label share one issue list and one line.
    const std::vector<WorkflowStep> steps{step("s", "start"), step("m", "llm", "Same"), step("m", "llm", "Same"), step("e", "end")};
    // Each of the two steps lacks a way in, a way out and a path from the start. That is three
    // issues, and both sets land under the id "m", which makes the six counted below. The summary
    // names the label, and the second identical line is dropped.
    const auto result = WorkflowGraph::validate(steps, {link("1", "s", "e")});
    const auto needsIn = t("SHARED.WORKFLOW.VALIDATION_NODE_NEEDS_INCOMING");
    EXPECT_EQ(result.messages, std::vector<std::string>{"Same: " + needsIn});
    EXPECT_EQ(result.stepIssues.at("m").size(), 6u) << "repeats kept in the step's own list";
}

// --- flow order ---

TEST_F(WorkflowGraphTest, FlowOrderFollowsHandlesWithEndsLast)
{
    // Every id is followed by a space, the last one too, so the expected orders end in a space.
    const auto ids = [](const std::vector<WorkflowStep>& steps) {
        std::string out;
        for (const auto& s : steps) out += s.id + " ";
        return out;
    };
    struct Case {
        const char* name;
        std::vector<WorkflowStep> steps;
        std::vector<WorkflowLink> links;
        std::string order;
    };
    const auto condition = step("c", "condition", "", branches({AnyValue("a"), AnyValue("b")}));
    // Successors are taken by handle, not in the order of the links: branch-0, branch-1, else,
    // fallback, error, whatever the list says. A handle the step doesn't have, such as "odd",
    // comes after the known ones. A reached end is held back behind the other reached steps,
    // giving "s m n e". Steps that weren't reached follow in input order after that, so "s e u v"
    // has the end before them.
    const std::vector<Case> cases{
        {"chain", {step("e", "end"), step("m", "llm"), step("s", "start")}, {link("1", "s", "m"), link("2", "m", "e")}, "s m e "},
        {"branches in handle order",
         {step("s", "start"), condition, step("x", "llm"), step("b0", "llm"), step("b1", "llm"), step("f", "llm"), step("r", "llm")},
         {link("1", "s", "c"), link("2", "c", "r", "error"), link("3", "c", "x", "else"), link("4", "c", "f", "fallback"),
          link("5", "c", "b1", "branch-1"), link("6", "c", "b0", "branch-0")},
         "s c b0 b1 x f r "},
        {"early end still last", {step("s", "start"), step("e", "end"), step("m", "llm"), step("n", "llm")},
         {link("1", "s", "e"), link("2", "s", "m", "fallback"), link("3", "m", "n")}, "s m n e "},
        {"no start keeps the input order", {step("b", "llm"), step("a", "end")}, {link("1", "b", "a")}, "b a "},
        {"unreached chain stays in the tail", {step("u", "llm"), step("s", "start"), step("v", "llm"), step("e", "end")},
         {link("1", "u", "v"), link("2", "s", "e")}, "s e u v "},
        {"unknown handle after known ones", {step("s", "start"), step("a", "llm"), step("b", "llm")},
         {link("1", "s", "a", "odd"), link("2", "s", "b")}, "s b a "},
        {"shared id reached once", {step("s", "start"), step("d", "llm", "first"), step("d", "llm", "second")}, {link("1", "s", "d")}, "s d "},
        {"shared id unreached twice", {step("s", "start"), step("d", "llm"), step("d", "llm")}, {}, "s d d "},
    };
    // With a shared id the result can be shorter than the input. Once a link reaches "d", the
    // first step with that id is listed and the second is left out, giving two steps out of three.
    // When no link reaches them, both are kept.
    for (const auto& c : cases) EXPECT_EQ(ids(WorkflowGraph::flowOrder(c.steps, c.links)), c.order) << c.name;
    EXPECT_EQ(WorkflowGraph::flowOrder({step("s", "start"), step("d", "llm", "first"), step("d", "llm", "second")}, {link("1", "s", "d")})[1].label,
              "first");
}

// --- graph edits ---

TEST_F(WorkflowGraphTest, AddedStepsArePlacedAndWiredIntoTheChain)
{
    WorkflowEditorModel model({}, std::nullopt, nullptr);
    model.load("m");
    // A freshly loaded workflow holds a start and an end, in that order, and no links yet. The ids
    // are generated, so they have to be read from the model.
    const auto start = model.fields().steps[0].id;
    const auto end = model.fields().steps[1].id;
    const auto routes = [&] {
        std::vector<std::string> out;
        for (const auto& l : model.fields().links) {
            const auto name = [&](const std::string& id) { return model.step(id) ? model.step(id)->label : "?"; };
            out.push_back(name(l.source) + ">" + name(l.target) + ":" + l.handle);
        }
        return out;
    };
    // Renames a step directly in the fields, so that routes can be compared by readable names. The
    // id must exist, because the search result is used without a check.
    const auto label = [&](const std::string& id, const char* name) {
        auto& steps = model.fields().steps;
        std::ranges::find(steps, id, &WorkflowStep::id)->label = name;
    };
    label(start, "S");
    label(end, "E");

    // There were no links before this, so one call adds two: from the start to the new step, and
    // from the new step to the end that nothing led to.
    const auto first = model.addStep("llm", start);
    label(first, "A");
    EXPECT_EQ(model.step(first)->x, 100);
    EXPECT_EQ(model.step(first)->y, 340);
    EXPECT_EQ(routes(), (std::vector<std::string>{"S>A:default", "A>E:default"})) << "the open end is wired on";
    EXPECT_TRUE(model.validation().passes());

    // The start's existing link is turned towards B and keeps its place in the list, and a new
    // link from B to the former target A is added at the back. An approval has no default handle,
    // so that link leaves by its first one, "yes". The "no" handle stays open.
    const auto second = model.addStep("approval", start);
    label(second, "B");
    EXPECT_EQ(routes(), (std::vector<std::string>{"S>B:default", "A>E:default", "B>A:yes"})) << "inserted between the start and its successor";

    const auto loose = model.addStep("note", second);
    EXPECT_EQ(model.fields().links.size(), 3u) << "a note is never wired";
    EXPECT_EQ(model.step(loose)->y, model.step(second)->y + 140);

    // Without a step to follow, the position depends on how many steps there are. The start, the
    // end, A, B and the note make five, so x is 200 + 300 = 500 and y is 100 + 80 * 2 = 260.
    const auto free = model.addStep("llm", std::nullopt);
    EXPECT_EQ(model.step(free)->x, 200 + 60 * 5);
    EXPECT_EQ(model.step(free)->y, 100 + 80 * (5 % 3));

    model.setTarget(second, "no", second);
    EXPECT_FALSE(model.targetID(second, "no")) << "never to itself";
    model.setTarget(second, "no", end);
    EXPECT_EQ(model.targetID(second, "no"), end);
    // An empty target takes the link away. This cuts B loose from A, so just the links from S to B
    // and from B to E are left for the removal below to clear.
    model.setTarget(second, "yes", std::nullopt);
    EXPECT_FALSE(model.targetID(second, "yes"));

    model.removeStep(start);
    EXPECT_TRUE(model.step(start)) << "the start stays";
    // Removal doesn't join the gap. S led to B and now leads nowhere, although A is still there
    // with its own link to the end.
    model.removeStep(second);
    EXPECT_FALSE(model.step(second));
    EXPECT_EQ(routes(), (std::vector<std::string>{"A>E:default"})) << "its links go, its neighbours stay open";
    EXPECT_TRUE(model.hasUnsavedChanges());
}

// Moves swap a step with its predecessor in a plain chain only; the links keep their ids and handles.
TEST_F(WorkflowGraphTest, AStepMovesOnlyWithinAPlainChain)
{
    // Builds the graph inside a loaded model and returns a copy of its fields, so the other
    // settings have the values a new workflow has. The copy matters, since the model itself is
    // gone when the lambda returns.
    const auto chain = [](std::vector<WorkflowStep> steps, std::vector<WorkflowLink> links) {
        WorkflowEditorModel model({}, std::nullopt, nullptr);
        model.load("m");
        // The character code of the id's first letter becomes the x position, so a is at 97 and b
        // at 98. That makes a swap of positions visible later on.
        for (auto& s : steps) s.x = s.id.front();
        model.fields().steps = std::move(steps);
        model.fields().links = std::move(links);
        model.touch();
        return model.fields();
    };
    const auto plain = chain({step("s", "start"), step("a", "llm"), step("b", "llm"), step("e", "end")},
                             {link("1", "s", "a"), link("2", "a", "b"), link("3", "b", "e")});
    struct Case {
        const char* name;
        WorkflowEditorModel::Fields graph;
        const char* moved;
        bool down;
        // Each link as id:source>target after the move; empty when nothing may move.
        std::vector<std::string> links;
    };
    // The next graphs differ from the plain chain in one respect each, and that one difference has
    // to be enough to forbid the move: a second way out of a, a branch leading into b, a second
    // way into b, and a note in front of b.
    auto branched = plain;
    branched.links.push_back(link("4", "a", "e", "fallback"));
    auto afterCondition = chain({step("s", "start"), step("c", "condition"), step("b", "llm"), step("e", "end")},
                                {link("1", "s", "c"), link("2", "c", "b", "branch-0"), link("3", "b", "e")});
    auto joined = plain;
    joined.links.push_back(link("4", "s", "b", "fallback"));
    auto noteBefore = chain({step("s", "start"), step("n", "note"), step("b", "llm"), step("e", "end")},
                            {link("1", "s", "n"), link("2", "n", "b"), link("3", "b", "e")});
    // The chain s, a, b, e becomes s, b, a, e by changing targets alone. Link 1 still leaves s but
    // now ends at b, link 3 still leaves b but ends at a, and link 2 still leaves a but ends at e.
    // Moving a down must give exactly the same result as moving b up.
    const std::vector<Case> cases{
        {"b up", plain, "b", false, {"1:s>b", "2:a>e", "3:b>a"}},
        {"a down is b up", plain, "a", true, {"1:s>b", "2:a>e", "3:b>a"}},
        {"a up: the start leads it", plain, "a", false, {}},
        {"b down: the end has no plan", plain, "b", true, {}},
        {"the predecessor has a second way out", branched, "b", false, {}},
        {"entered through a branch", afterCondition, "b", false, {}},
        {"a second way in", joined, "b", false, {}},
        {"after a note", noteBefore, "b", false, {}},
        {"no such step", plain, "x", false, {}},
    };
    for (const auto& c : cases) {
        WorkflowEditorModel model({}, std::nullopt, nullptr);
        model.load("m");
        model.fields() = c.graph;
        model.touch();
        // Whether a move is possible is asked first, and the move is then tried in every case,
        // also when the answer was no. A refused move must leave the graph as it was.
        const bool allowed = c.down ? model.canMoveDown(c.moved) : model.moveUpPlan(c.moved).has_value();
        EXPECT_EQ(allowed, !c.links.empty()) << c.name;
        if (c.down) model.moveStepDown(c.moved);
        else model.moveStepUp(c.moved);
        std::vector<std::string> after;
        // Fallback and branch links are left out of this comparison to keep the expected lists
        // short. The count of all links below still notices when one of them is lost.
        for (const auto& l : model.fields().links)
            if (l.handle == "default") after.push_back(l.id + ":" + l.source + ">" + l.target);
        std::vector<std::string> before;
        for (const auto& l : c.graph.links)
            if (l.handle == "default") before.push_back(l.id + ":" + l.source + ">" + l.target);
        EXPECT_EQ(after, c.links.empty() ? before : c.links) << c.name;
        EXPECT_EQ(model.fields().links.size(), c.graph.links.size()) << c.name;
        if (!c.links.empty()) {
            // Both rows that allow a move swap the same pair, so these checks can name a and b
            // directly.
            EXPECT_EQ(model.step("b")->x, 'a') << c.name << ": the positions are swapped";
            EXPECT_EQ(model.step("a")->x, 'b') << c.name;
            EXPECT_EQ(WorkflowGraph::flowOrder(model.fields().steps, model.fields().links)[1].id, "b") << c.name;
        }
    }
}

TEST_F(WorkflowGraphTest, RestoringPutsTheLastSavedStateBack)
{
    WorkflowEditorModel model({}, std::nullopt, nullptr);
    model.load("m");
    // This is a copy, so the edits below can't reach it. Restoring has to bring back the very same
    // steps, with their generated ids.
    const auto saved = model.fields().steps;
    model.fields().name = "Nieuw";
    model.fields().canViewFiles = false;
    model.fields().governance = Map{{"ownership", AnyValue("school")}};
    model.addStep("llm", saved.front().id);
    ASSERT_TRUE(model.hasUnsavedChanges());
    model.restoreSavedState();
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(model.fields().name, "");
    EXPECT_TRUE(model.fields().canViewFiles);
    EXPECT_FALSE(model.fields().governance);
    EXPECT_EQ(model.fields().steps, saved);
    EXPECT_TRUE(model.fields().links.empty());
    // The saved state is the one set by load, not a blank one, so the model name given there
    // survives the restore.
    EXPECT_EQ(model.fields().model, "m");
}

// A list holding one value of another kind is no list of names or of servers: it counts as
// missing, in a stored record as in a preset's definition, as the graph's own lists do.
TEST_F(WorkflowGraphTest, ListsOfAnotherKindCountAsMissing)
{
    // The same value is put under the two name lists and the server list, so a row tests both
    // readings at once: two file names are two names and no servers. A single wrong element brings
    // the count to 0, not to the number of good ones.
    const struct {
        const char* name;
        const char* json;
        std::size_t names;
        std::size_t servers;
    } cases[] = {
        {"names", R"(["a.pdf", "b.pdf"])", 2, 0},
        {"a number among the names", R"(["a.pdf", 3])", 0, 0},
        {"one name as a text", R"("a.pdf")", 0, 0},
        {"servers", R"([{"id": "rooster"}])", 0, 1},
        {"a text among the servers", R"([{"id": "rooster"}, "y"])", 0, 0},
    };
    for (const auto& c : cases) {
        const auto parsed = DesktopCore::JSONValue::parse(c.json);
        ASSERT_TRUE(parsed) << c.name;
        const auto value = parsed->anyValue();
        WorkflowEditorModel stored({}, std::string("wf"), nullptr);
        stored.applyRecord({{"bestandsNamen", value}, {"afbeeldingNamen", value}, {"mcpServers", value}});
        EXPECT_EQ(stored.fields().files.size(), c.names) << c.name;
        EXPECT_EQ(stored.fields().images.size(), c.names) << c.name;
        EXPECT_EQ(stored.fields().mcpServers.size(), c.servers) << c.name;

        const auto presets = WorkflowPreset::parse(std::string(R"({"presets": [{"id": "p", "definition": {"bestandsNamen": )") + c.json +
                                                   R"(, "afbeeldingNamen": )" + c.json + R"(, "mcpServers": )" + c.json + "}}]}");
        // The preset itself must still be read when a list inside its definition is of the wrong
        // kind. Only that list is dropped, and the loop needs the preset to go on.
        ASSERT_EQ(presets.size(), 1u) << c.name;
        WorkflowEditorModel fresh({}, std::nullopt, nullptr);
        fresh.load(presets[0], "m");
        EXPECT_EQ(fresh.fields().files.size(), c.names) << c.name << " (preset)";
        EXPECT_EQ(fresh.fields().images.size(), c.names) << c.name << " (preset)";
        EXPECT_EQ(fresh.fields().mcpServers.size(), c.servers) << c.name << " (preset)";
        // Loading a preset also sets the saved state, so a dropped list doesn't look like an edit
        // by the user.
        EXPECT_FALSE(fresh.hasUnsavedChanges()) << c.name;
    }
}

// A setting stored with its current value tells nobody; another value tells the views once and
// counts as unsaved until it is set back. The comparison is with the saved text, whatever wrote the field.
TEST_F(WorkflowGraphTest, EqualSettingsAreStoredSilentlyAndUnsavedChangesFollowTheSnapshot)
{
    using Fields = WorkflowEditorModel::Fields;
    WorkflowEditorModel model({}, std::nullopt, nullptr);
    model.load("m");
    int notified = 0;
    QObject::connect(&model, &WorkflowEditorModel::changed, [&] { ++notified; });
    const struct {
        const char* name;
        // False writes the value that load left in the field, true writes a different one. For the
        // flag this is reversed inside the call, since canViewFiles starts out as true.
        std::function<void(bool)> set;
    } cases[] = {
        {"a text", [&](bool other) { model.setField(&Fields::name, std::string(other ? "Nieuw" : "")); }},
        {"a flag", [&](bool other) { model.setField(&Fields::canViewFiles, !other); }},
        {"a name list", [&](bool other) { model.setField(&Fields::files, other ? std::vector<std::string>{"a.pdf"} : std::vector<std::string>{}); }},
        {"the tool settings", [&](bool other) { model.setField(&Fields::tools, other ? Map{{"web", AnyValue("aan")}} : Map{}); }},
    };
    for (const auto& c : cases) {
        // The counter starts again for each row. It stays 0 for the equal value, goes to 1 for the
        // new one and to 2 when the old value is put back. That last step also returns the field
        // to the saved state, so the next row starts without unsaved changes.
        notified = 0;
        c.set(false);
        EXPECT_EQ(notified, 0) << c.name;
        EXPECT_FALSE(model.hasUnsavedChanges()) << c.name;
        c.set(true);
        EXPECT_EQ(notified, 1) << c.name;
        EXPECT_TRUE(model.hasUnsavedChanges()) << c.name;
        c.set(false);
        EXPECT_EQ(notified, 2) << c.name;
        EXPECT_FALSE(model.hasUnsavedChanges()) << c.name << ": set back";
    }
    // This write goes past setField, so nothing is announced. The answer below can therefore not
    // come from a mark made by the setter and has to come from comparing the fields with the saved
    // ones.
    model.fields().summary = "Zonder melding";
    EXPECT_TRUE(model.hasUnsavedChanges()) << "a field written without telling anyone still differs from the saved state";
}

TEST_F(WorkflowGraphTest, AnEditedConditionTakesItsBranchLinksAlong)
{
    // Branches 0, 1 and 2 become [former 0, former 2, a new one]: branch 1's link goes, branch 2's
    // link becomes branch 1; a stale "default" link and another step's links stay as they were.
    WorkflowEditorModel model({}, std::nullopt, nullptr);
    model.load("m");
    // This is a reference to the model's own fields, so the links and steps read through it after
    // updateStep are the updated ones.
    auto& f = model.fields();
    f.steps.push_back(step("c", "condition", "C", branches({AnyValue("a"), AnyValue("b"), AnyValue("c")})));
    f.steps.push_back(step("x", "llm"));
    // Five of these eight links remain. Link 1 goes with its branch, and d and z go too, because
    // "default" and "branch-x" are no handles of the edited condition. Link o also reads branch-1
    // but leaves from x, so the renumbering of c must not touch it.
    f.links = {link("0", "c", "x", "branch-0"), link("1", "c", "x", "branch-1"), link("2", "c", "x", "branch-2"),
               link("d", "c", "x", "default"), link("e", "c", "x", "else"), link("f", "c", "x", "fallback"),
               link("o", "x", "c", "branch-1"), link("z", "c", "x", "branch-x")};
    model.touch();
    auto edited = step("c", "condition", "C", branches({AnyValue("a"), AnyValue("c"), AnyValue("new")}));
    // The position in this list is the new branch and the value is the branch it was before. The
    // entry 2 at position 1 therefore turns link 2 from branch-2 into branch-1. The empty entry
    // marks a branch that is new, so no link is moved to it. Without this list the removal of a
    // branch couldn't be told from a change of its text.
    model.updateStep(edited, std::vector<std::optional<int>>{0, 2, std::nullopt});
    std::vector<std::string> routes;
    for (const auto& l : f.links) routes.push_back(l.id + "=" + l.handle);
    EXPECT_EQ(routes, (std::vector<std::string>{"0=branch-0", "2=branch-1", "e=else", "f=fallback", "o=branch-1"}));
    EXPECT_EQ(model.step("c")->conditionBranches().back(), "new");

    // Another type is replaced and its links left alone; an unknown id changes nothing.
    model.updateStep(step("x", "llm", "renamed"), std::nullopt);
    EXPECT_EQ(model.step("x")->label, "renamed");
    EXPECT_EQ(f.links.size(), 5u);
    model.updateStep(step("nobody", "condition"), std::vector<std::optional<int>>{});
    EXPECT_EQ(f.links.size(), 5u);
}

// --- presets ---

TEST_F(WorkflowGraphTest, PresetResourcesReadWhatTheyCanAndNothingMalformed)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> ids;
    };
    // Errors in the structure void the whole resource: an array at the top, or a 3 among the
    // presets, gives no presets at all. Objects that merely lack a text id or an object as
    // definition are skipped one by one, so d is still found behind three unusable ones.
    const std::vector<Case> cases{
        {"no keys", R"({"presets": [{"id": "a", "definition": {}}]})", {"a"}},
        {"not JSON", "{", {}},
        {"an array at the top", R"([{"id": "a", "definition": {}}])", {}},
        {"one element no object", R"({"presets": [{"id": "a", "definition": {}}, 3]})", {}},
        {"without id or definition", R"({"presets": [{"definition": {}}, {"id": "b"}, {"id": "c", "definition": []}, {"id": "d", "definition": {}}]})", {"d"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& preset : WorkflowPreset::parse(c.text)) ids.push_back(preset.id);
        EXPECT_EQ(ids, c.ids) << c.name;
    }
    const auto bare = WorkflowPreset::parse(R"({"presets": [{"id": "a", "definition": {}, "environments": ["school", 1]}]})");
    ASSERT_EQ(bare.size(), 1u);
    // Without a label of its own a preset shows its id, and the missing description stays empty.
    EXPECT_EQ(bare[0].labelKey, "a");
    EXPECT_TRUE(bare[0].descriptionKey.empty());
    EXPECT_TRUE(bare[0].environments.empty()) << "an edition list holding a number offers the preset nowhere";
}

TEST_F(WorkflowGraphTest, APresetIsTranslatedAndGetsFreshIdsEachUse)
{
    // The list of keys says which texts may be translated. In the second label the key stands
    // three times, but twice as part of a longer run, with an X in front or ".X" behind, and those
    // stay as they are. The config names both a step, "n1", and a key that isn't listed, so the
    // two kinds of replacement can be told apart.
    const auto presets = WorkflowPreset::parse(R"({"keys": ["SHARED.WORKFLOW.NODE_START"], "presets": [{"id": "p", "definition": {
        "nodes": [{"id": "n1", "type": "start", "label": "SHARED.WORKFLOW.NODE_START"},
                  {"id": "n2", "type": "llm", "label": "Na SHARED.WORKFLOW.NODE_START en XSHARED.WORKFLOW.NODE_START of SHARED.WORKFLOW.NODE_START.X",
                   "config": {"next": "n1", "other": "SHARED.WORKFLOW.NODE_END"}}],
        "edges": [{"id": "e1", "source": "n1", "target": "n2"}]}}]})");
    ASSERT_EQ(presets.size(), 1u);
    const auto& l10n = L10n::shared();
    // The preset is used twice to show that the first use leaves its definition unchanged and that
    // ids are made anew on the second.
    const auto first = presets[0].instantiate(l10n);
    const auto second = presets[0].instantiate(l10n);
    const auto nodes = *first.at("nodes").arrayValue();
    EXPECT_EQ(*nodes[0]["label"]->stringValue(), t("SHARED.WORKFLOW.NODE_START"));
    EXPECT_EQ(*nodes[1]["label"]->stringValue(),
              "Na " + t("SHARED.WORKFLOW.NODE_START") + " en XSHARED.WORKFLOW.NODE_START of SHARED.WORKFLOW.NODE_START.X")
        << "only whole runs that are listed keys";
    EXPECT_EQ(*(*nodes[1]["config"])["other"]->stringValue(), "SHARED.WORKFLOW.NODE_END") << "not a listed key";
    // The new id of n1 is the reference for the checks below: the config of n2 and the source of
    // the edge both named n1 and have to carry this id now, or they would point at a step that
    // doesn't exist.
    const auto newStart = *nodes[0]["id"]->stringValue();
    EXPECT_TRUE(isFreshID(newStart));
    EXPECT_EQ(*(*nodes[1]["config"])["next"]->stringValue(), newStart) << "settings naming a step follow it";
    const auto edge = (*first.at("edges").arrayValue())[0];
    EXPECT_EQ(*edge["source"]->stringValue(), newStart);
    EXPECT_EQ(*edge["target"]->stringValue(), *nodes[1]["id"]->stringValue());

    const auto idsOf = [](const Map& definition) {
        std::set<std::string> ids;
        for (const auto* part : {"nodes", "edges"})
            for (const auto& item : *definition.at(part).arrayValue()) ids.insert(*item["id"]->stringValue());
        return ids;
    };
    const auto a = idsOf(first);
    const auto b = idsOf(second);
    for (const auto* old : {"n1", "n2", "e1"}) EXPECT_FALSE(a.contains(old)) << old;
    std::vector<std::string> shared;
    // The intersection needs sorted input, which the two sets provide by their own order.
    std::ranges::set_intersection(a, b, std::back_inserter(shared));
    EXPECT_TRUE(shared.empty()) << "two uses share no id";
}

TEST_F(WorkflowGraphTest, EveryShippedPresetStartsAValidWorkflow)
{
    // Without this check an empty list of presets would let the loop below pass with nothing
    // tested.
    ASSERT_FALSE(WorkflowPreset::all().empty()) << "resources/WorkflowPresets.json is read";
    EXPECT_FALSE(WorkflowPreset::available("school").empty());
    for (const auto& preset : WorkflowPreset::all()) {
        WorkflowEditorModel model({}, std::nullopt, nullptr);
        model.load(preset, "m");
        EXPECT_EQ(model.fields().name, t(preset.labelKey)) << preset.id;
        EXPECT_TRUE(model.validation().passes()) << preset.id << ": " << (model.validation().messages.empty() ? "" : model.validation().messages.front());
        EXPECT_FALSE(model.hasUnsavedChanges()) << preset.id;
        for (const auto& step : model.fields().steps) EXPECT_TRUE(isFreshID(step.id)) << preset.id;
    }
}

// --- versions ---

Map entry(std::int64_t version, const char* name = "")
{
    // The name is stored under naam when there is one, which lets a test tell an older entry from
    // a new one with the same number.
    Map m{{"version", AnyValue(version)}};
    if (*name) m.emplace("naam", AnyValue(name));
    return m;
}

AnyValue::Array array(std::initializer_list<Map> maps)
{
    AnyValue::Array out;
    for (const auto& m : maps) out.emplace_back(m);
    return out;
}

// Keeps the order of the list, so comparisons with it check the sorting as well as the numbers.
// Each item must hold an integer version, since the values are read without a check.
std::vector<std::int64_t> versionsOf(const AnyValue& list)
{
    std::vector<std::int64_t> numbers;
    for (const auto& item : *list.arrayValue()) numbers.push_back(*item["version"]->intValue());
    return numbers;
}

TEST(WorkflowVersions, QueriesCountMalformedEntriesAsMissing)
{
    namespace V = WorkflowVersions;
    EXPECT_EQ(V::statusKey({}), "SHARED.WORKFLOW.DRAFT");
    EXPECT_FALSE(V::isActiveVersionPublished({}));
    const Map published{{"activeVersion", AnyValue(3)}, {"publishedVersions", AnyValue(array({entry(1), entry(2), entry(3)}))}};
    EXPECT_TRUE(V::isActiveVersionPublished(published));
    // The active version is given as 3.0 and still reads as 3, while the text "2" further down is
    // no version. Version 3 is not among the published 1 and 2, so this active version is an
    // unpublished one.
    Map notYet{{"activeVersion", AnyValue(3.0)}, {"publishedVersions", AnyValue(array({entry(1), entry(2)}))}};
    EXPECT_FALSE(V::isActiveVersionPublished(notYet));
    EXPECT_EQ(V::activeVersion(notYet), 3);
    EXPECT_FALSE(V::activeVersion({{"activeVersion", AnyValue("2")}}));
    EXPECT_EQ(V::statusKey({{"workflowStatus", AnyValue("published")}}), "SHARED.WORKFLOW.PUBLISHED_STATUS");
    EXPECT_EQ(V::statusKey({{"workflowStatus", AnyValue(1)}}), "SHARED.WORKFLOW.DRAFT");
    EXPECT_FALSE(V::isConvertedFromAssistant({{"convertedFromAssistantId", AnyValue("")}}));
    // A number in the list makes it count as missing, so not even the object beside it is
    // returned.
    EXPECT_TRUE(V::publishedVersions({{"publishedVersions", AnyValue(AnyValue::Array{AnyValue(Map{}), AnyValue(1)})}}).empty());
}

struct SaveCase {
    const char* name;
    Map record;
    bool publish;
    std::string status;  // the backend's, for a draft
    std::string workflowStatus;
    std::int64_t draft;
    std::vector<std::int64_t> kept;
    std::vector<std::int64_t> published;
};

// The new number is one above the higher of the active version and the highest published one:
// active 5 and published 3 give 6, and an empty record gives 1. Numbers that occur only in the
// stored history don't count, so a record with entry 4 but active version 2 still gets 3. A
// draft's status reads draft_with_published if the active version is published, and plain draft if
// not, as with active 5 and published 3.
TEST(WorkflowVersions, DraftsAndPublicationsNumberAndKeepVersions)
{
    const DesktopCore::Timestamp now{};
    const auto pubs = [](std::initializer_list<std::int64_t> numbers) {
        AnyValue::Array out;
        for (const auto n : numbers) out.emplace_back(entry(n));
        return AnyValue(std::move(out));
    };
    // The history is out of order and holds two entries that weren't published. After a save, 4 is
    // gone, the entry 3 named "old" has made way for the new one, and the rest stands in ascending
    // order.
    const Map twoPublished{{"activeVersion", AnyValue(2)}, {"publishedVersions", pubs({1, 2})},
                           {"workflowVersions", AnyValue(array({entry(4), entry(1), entry(3, "old"), entry(2)}))}};
    const std::vector<SaveCase> cases{
        {"first draft", {}, false, "review", "draft", 1, {1}, {}},
        {"draft over published 2", twoPublished, false, "publish", "draft_with_published", 3, {1, 2, 3}, {1, 2}},
        {"publish after 2", twoPublished, true, "publish", "published", 3, {1, 2, 3}, {1, 2, 3}},
        {"first publish", {{"workflowVersions", AnyValue(array({entry(1, "draft")}))}}, true, "publish", "published", 1, {1}, {1}},
        {"active above published", {{"activeVersion", AnyValue(5)}, {"publishedVersions", pubs({3})}}, true, "publish", "published", 6, {6}, {3, 6}},
        {"draft over an unpublished active", {{"activeVersion", AnyValue(5)}, {"publishedVersions", pubs({3})}}, false, "review", "draft", 6, {6}, {3}},
    };
    for (const auto& c : cases) {
        Map built{{"naam", AnyValue("new")}, {"nodes", AnyValue(AnyValue::Array{})}, {"gemaaktDoor", AnyValue("u")}};
        // A publication returns its number alone, so the status keeps this value. A draft
        // overwrites both through the tie below.
        std::string status = "publish";
        std::int64_t version = 0;
        if (c.publish) version = WorkflowVersions::addPublication(built, c.record, now, "u");
        else std::tie(status, version) = WorkflowVersions::addDraft(built, c.record);
        EXPECT_EQ(version, c.draft) << c.name;
        // The writer's history: every published number of the loaded record and the new one.
        const auto numbers = WorkflowVersions::publishedVersionNumbers(c.record);
        std::set<std::int64_t> keep(numbers.begin(), numbers.end());
        keep.insert(version);
        // The entry is copied from the content built so far, under the number that was just handed
        // out, so this can't be done before the draft or publication is added. An older entry with
        // that number is replaced.
        built.insert_or_assign("workflowVersions", AnyValue(WorkflowVersions::mergeVersions(c.record, WorkflowVersions::versionEntry(built, version, now, "u"), keep)));
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(*built.at("workflowStatus").stringValue(), c.workflowStatus) << c.name;
        EXPECT_EQ(*built.at("draftVersion").intValue(), c.draft) << c.name;
        EXPECT_EQ(versionsOf(built.at("workflowVersions")), c.kept) << c.name;
        EXPECT_EQ(versionsOf(built.at("publishedVersions")), c.published) << c.name;
        // Publishing sets an active version. A draft doesn't introduce one: it is there only if
        // the loaded record had it, so the first draft has none.
        EXPECT_EQ(built.contains("activeVersion"), c.publish || c.record.contains("activeVersion")) << c.name;
        // The new entry is a copy of the content, never of the sharing or the author.
        const auto& newest = *std::ranges::find_if(*built.at("workflowVersions").arrayValue(),
                                                   [&](const AnyValue& v) { return *v["version"]->intValue() == c.draft; });
        EXPECT_EQ(*newest["naam"]->stringValue(), "new") << c.name;
        EXPECT_EQ(newest["gemaaktDoor"], nullptr) << c.name;
        EXPECT_EQ(*newest["publishedBy"]->stringValue(), "u") << c.name;
    }
}

TEST(WorkflowAuthoringChecks, ProposalsAreCheckedForIdsSettingsAndAPathToAnEnd)
{
    // The system prompt is stored even when it is null, while the older prompt key is left out in
    // that case. That allows a null beside an older prompt, which is different from having no
    // prompt at all.
    const auto prompt = [](AnyValue systemPrompt, AnyValue legacy = AnyValue()) {
        Map config{{"systemPrompt", std::move(systemPrompt)}};
        if (!legacy.isNull()) config.emplace("prompt", std::move(legacy));
        return config;
    };
    const std::vector<WorkflowStep> chain{step("s", "start"), step("a", "llm", "A", prompt("Doe iets")), step("e", "end")};
    const std::vector<WorkflowLink> chainLinks{link("l1", "s", "a"), link("l2", "a", "e")};
    using Keys = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string title = "W";
        std::string system = "Je bent";
        std::vector<WorkflowStep> steps;
        std::vector<WorkflowLink> links;
        Keys keys;
    };
    auto withExtra = chain;
    // The extra step can be reached from the start but leads nowhere, while the chain beside it
    // does reach the end. One such step is enough for an issue.
    withExtra.push_back(step("b", "llm", "B", prompt("Nog iets")));
    auto extraLinks = chainLinks;
    extraLinks.push_back(link("l3", "s", "b"));
    // A key is reported once however many steps cause it, in the order ids, configuration, path. A
    // null system prompt lets the older prompt count, but a blank text hides it. The question 0 is
    // a value and not a blank, so it passes. A missing start is no issue here, as several rows
    // without one pass, and an entirely empty proposal passes too although it has no end.
    const Case cases[] = {
        {"empty proposal", "W", "Je bent", {}, {}, {}},
        {"a chain passes", "W", "Je bent", chain, chainLinks, {}},
        {"repeated step and link ids, once", "W", "Je bent", {step("s", "start"), step("s", "end")}, {link("x", "s", "s"), link("x", "s", "s")},
         {"AI_AUTHORING.INVALID_IDS"}},
        {"repeated link ids alone", "W", "Je bent", chain, {link("l1", "s", "a"), link("l1", "a", "e")}, {"AI_AUTHORING.INVALID_IDS"}},
        {"blank name and prompt and empty steps, once", " \n", "\t", {step("a", "llm"), step("b", "llm"), step("e", "end")},
         {link("l1", "a", "e"), link("l2", "b", "e")}, {"AI_AUTHORING.CONFIG_REQUIRED"}},
        {"legacy prompt counts, also beside a null", "W", "Je bent", {step("a", "llm", "A", prompt(AnyValue(), "P")), step("e", "end")},
         {link("l", "a", "e")}, {}},
        {"blank systemPrompt hides the legacy prompt", "W", "Je bent", {step("a", "evaluate", "A", prompt("  ", "P")), step("e", "end")},
         {link("l", "a", "e")}, {"AI_AUTHORING.CONFIG_REQUIRED"}},
        {"a question of 0 is set", "W", "Je bent", {step("q", "approval", "Q", Map{{"question", AnyValue(0)}}), step("e", "end")},
         {link("l", "q", "e", "yes")}, {}},
        {"a step with no way on", "W", "Je bent", withExtra, extraLinks, {"AI_AUTHORING.NO_END_PATH"}},
        {"no end at all", "W", "Je bent", {step("s", "start")}, {}, {"AI_AUTHORING.NO_END_PATH"}},
        {"notes never need a path", "W", "Je bent", {step("n", "note"), step("m", "note")}, {link("l", "n", "m")}, {}},
        {"keys in check order", "", "x", {step("a", "subagent"), step("a", "function")}, {}, {"AI_AUTHORING.INVALID_IDS", "AI_AUTHORING.CONFIG_REQUIRED", "AI_AUTHORING.NO_END_PATH"}},
        {"a no-break space is no name", "\u00a0", "Je bent", chain, chainLinks, {"AI_AUTHORING.CONFIG_REQUIRED"}},
        {"an ideographic space is no prompt", "W", "\u3000\u2028", chain, chainLinks, {"AI_AUTHORING.CONFIG_REQUIRED"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkflowGraph::authoringIssues(c.title, c.system, c.steps, c.links), c.keys) << c.name;

    // A proposal is checked as written: a linked note stays a note and needs no way to an end.
    const auto nodes = AnyValue(AnyValue::Array{
        AnyValue(step("s", "start").nodeMap()), AnyValue(step("a", "llm", "A", prompt("Doe iets")).nodeMap()),
        AnyValue(step("n", "note").nodeMap()), AnyValue(step("e", "end").nodeMap())});
    const auto edges =
        AnyValue(AnyValue::Array{AnyValue(link("l1", "s", "a").edgeMap()), AnyValue(link("l2", "a", "e").edgeMap()),
                                 AnyValue(link("l3", "s", "n").edgeMap())});
    // Reading keeps the linked note as a note, and notes are exempt from the search for a path to
    // an end. Promoting before the check would report the same proposal as faulty, as the last
    // lines show, since the promoted step has no way on.
    const auto written = WorkflowGraph::read(&nodes, &edges);
    EXPECT_EQ(written.steps[2].type, "note");
    EXPECT_EQ(WorkflowGraph::authoringIssues("W", "Je bent", written.steps, written.links), Keys{});
    const auto effective = WorkflowGraph::promoteConnectedNotes(written.steps, written.links);
    EXPECT_EQ(effective[2].type, "passthrough") << "the editor's own graph turns it into a pass-through step";
    EXPECT_EQ(WorkflowGraph::authoringIssues("W", "Je bent", effective, written.links),
              Keys{"AI_AUTHORING.NO_END_PATH"});
}

// The limit counts what a reader sees as characters, after trimming.
TEST(WorkflowAuthoringChecks, APromptFitsUpToTenThousandCharactersAfterTrimming)
{
    // Builds texts from a piece of several bytes, such as a letter with its accent, where the
    // number of repeats is the number of characters a reader sees.
    const auto repeated = [](std::string_view piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        std::string prompt;
        bool fits;
    };
    // The limit is measured neither in bytes nor in code points. A letter with a combining accent
    // takes two code points and three bytes, so the longest text that fits has 20,000 code points
    // and 30,000 bytes. An emoji takes four bytes and counts as one. Trimming comes before
    // counting, and a text that is empty after it doesn't fit either.
    const Case cases[] = {
        {"empty", "", false},
        {"spaces and line ends", " \n\t\r\n ", false},
        {"ten thousand letters", std::string(10'000, 'a'), true},
        {"ten thousand and one", std::string(10'001, 'a'), false},
        {"trimmed to the limit", "  \n" + std::string(10'000, 'a') + "\n  ", true},
        {"letters with a combining accent", repeated("e\u0301", 10'000), true},
        {"one combined letter too many", repeated("e\u0301", 10'001), false},
        {"emoji outside the basic plane", repeated("\U0001F600", 10'000), true},
    };
    for (const auto& c : cases) EXPECT_EQ(WorkflowEditorModel::fitsAiPrompt(c.prompt), c.fits) << c.name;
}

} // namespace
} // namespace Korvane

// Reads a workflow definition as the backend sends it ({"nodes": [...], "edges": [...]}) and every
// step's settings as the step sheet opens them. Nothing may crash; the stored form of a graph read
// back must store the same again, the flow order must hold each step once, and a step saved from its
// sheet must save and reopen the same when nothing is edited. Anything else aborts.
#include "Korvane/WorkflowGraph/WorkflowGraph.h"
#include "Korvane/WorkflowGraph/WorkflowStepSheetState.h"

#include "DesktopCore/JSONValue.h"
#include "FuzzInputs.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

WorkflowStepOffer offerOf(const AnyValue& value)
{
    WorkflowStepOffer offer;
    if (const AnyValue* tools = value["tools"]; tools && tools->mapValue()) offer.tools = *tools->mapValue();
    if (const AnyValue* servers = value["servers"]; servers && servers->arrayValue()) offer.servers = *servers->arrayValue();
    offer.files = {"a.pdf", "notes.txt"};
    offer.images = {"logo.png"};
    return offer;
}

void check(const std::string& source, const std::string& bytes)
{
    const auto parsed = DesktopCore::JSONValue::parse(bytes);
    if (!parsed) return;
    const AnyValue value = parsed->anyValue();
    const auto graph = WorkflowGraph::read(value["nodes"], value["edges"]);

    (void)WorkflowGraph::validate(graph.steps, graph.links);
    (void)WorkflowGraph::authoringIssues("naam", "prompt", graph.steps, graph.links);
    // A step whose id an earlier step already has is left out once the walk reaches that id; every
    // other step comes out exactly once.
    std::map<std::string, std::size_t> inputCount;
    for (const auto& step : graph.steps) ++inputCount[step.id];
    std::map<std::string, std::size_t> orderCount;
    for (const auto& step : WorkflowGraph::flowOrder(graph.steps, graph.links)) ++orderCount[step.id];
    for (const auto& [id, count] : inputCount) {
        const auto found = orderCount.find(id);
        const std::size_t shown = found == orderCount.end() ? 0 : found->second;
        if (shown != count && shown != 1) fail(source, "the flow order lost or repeated steps");
    }
    if (orderCount.size() != inputCount.size()) fail(source, "the flow order made up a step");
    if (WorkflowGraph::promoteConnectedNotes(graph.steps, graph.links).size() != graph.steps.size())
        fail(source, "promoting wired notes lost or added steps");

    const AnyValue nodes(WorkflowGraph::storedNodes(graph.steps, graph.links));
    const AnyValue edges(WorkflowGraph::storedEdges(graph.links));
    const auto stored = WorkflowGraph::read(&nodes, &edges);
    const AnyValue nodesAgain(WorkflowGraph::storedNodes(stored.steps, stored.links));
    const AnyValue edgesAgain(WorkflowGraph::storedEdges(stored.links));
    if (nodesAgain != nodes) fail(source, "stored steps read back store differently");
    if (edgesAgain != edges) fail(source, "stored links read back store differently");

    const WorkflowStepOffer offer = offerOf(value);
    for (const auto& step : graph.steps) {
        for (const auto& handle : step.outputHandles()) (void)step.handleLabel(handle);
        (void)step.conditionBranches();
        const auto sheet = WorkflowStepSheetState::loadConfiguration(step, offer);
        (void)sheet.savedBranchOrigins();
        const auto saved = sheet.buildStep(offer);
        const auto reopened = WorkflowStepSheetState::loadConfiguration(saved, offer);
        if (reopened.buildStep(offer) != saved) fail(source, "a step saved, reopened and saved unedited changed");
        if (WorkflowStepSheetState::loadConfiguration(reopened.buildStep(offer), offer).changeSnapshot() != reopened.changeSnapshot())
            fail(source, "a saved step reopens changed");
    }
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }

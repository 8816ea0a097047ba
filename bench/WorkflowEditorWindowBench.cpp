// One redraw of the workflow editor window on a large graph: 300 steps and about 450 links in the
// step list with the selected step's route pickers, offscreen.

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowEditor/WorkflowEditorView.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"

#include <QApplication>

#include "OffscreenApplication.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

// A chain of 300 steps with a fallback from every other one and an error route from every fourth.
WorkflowGraph::Graph graph()
{
    WorkflowGraph::Graph g;
    constexpr int count = 300;
    const auto id = [](int n) { return "step-" + std::to_string(n); };
    for (int n = 0; n < count; ++n) {
        WorkflowStep s;
        s.id = id(n);
        s.type = n == 0 ? "start" : n == count - 1 ? "end" : "llm";
        s.label = "Stap " + std::to_string(n);
        s.config = {{"systemPrompt", AnyValue("Doe stap " + std::to_string(n))}};
        g.steps.push_back(std::move(s));
    }
    for (int n = 0; n + 1 < count; ++n) g.links.push_back({"link-" + std::to_string(n), id(n), id(n + 1), "default"});
    for (int n = 1; n + 2 < count; n += 2) g.links.push_back({"fallback-" + std::to_string(n), id(n), id(n + 2), "fallback"});
    return g;
}

void WindowRedraw(benchmark::State& state)
{
    Bench::offscreenApplication();
    auto model = std::make_unique<WorkflowEditorModel>(WorkflowEditorModel::Environment{}, "wf", nullptr);
    const auto g = graph();
    model->applyRecord({{"naam", AnyValue("Groot")},
                        {"nodes", AnyValue(WorkflowGraph::storedNodes(g.steps, g.links))},
                        {"edges", AnyValue(WorkflowGraph::storedEdges(g.links))}});
    auto* raw = model.get();
    WorkflowEditorView view(std::move(model), L10n::shared());
    view.select(g.steps[150].id);
    for (auto _ : state) {
        // Every edit ends this way: the graph revision moves on and the window redraws.
        raw->touch();
        QApplication::processEvents();
    }
    state.counters["steps"] = static_cast<double>(g.steps.size());
    state.counters["links"] = static_cast<double>(g.links.size());
}
BENCHMARK(WindowRedraw)->Unit(benchmark::kMillisecond);

} // namespace

// The workflow editor's per-redraw work on a large graph: one shared validation and flow order
// against a validation per row, and the unsaved-changes check of an untouched model against the
// full snapshot it falls back to after an edit, with jq's sorted compact writing of the same
// document as the reference for that snapshot.

#include "Korvane/WorkflowEditor/WorkflowEditorModel.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

// A chain of `count` steps between a start and an end, with a fallback route from every other
// step: about 1.5 links per step. Each step carries a prompt of `promptBytes`.
WorkflowGraph::Graph graph(int count, std::size_t promptBytes)
{
    WorkflowGraph::Graph g;
    const auto id = [](int n) { return "step-" + std::to_string(n); };
    for (int n = 0; n < count; ++n) {
        WorkflowStep s;
        s.id = id(n);
        s.type = n == 0 ? "start" : n == count - 1 ? "end" : "llm";
        s.label = "Stap " + std::to_string(n);
        if (promptBytes) s.config = {{"systemPrompt", AnyValue(std::string(promptBytes, 'p'))}};
        g.steps.push_back(std::move(s));
    }
    for (int n = 0; n + 1 < count; ++n) g.links.push_back({"link-" + std::to_string(n), id(n), id(n + 1), "default"});
    for (int n = 1; n + 2 < count && static_cast<int>(g.links.size()) < count * 3 / 2; n += 2)
        g.links.push_back({"fallback-" + std::to_string(n), id(n), id(n + 2), "fallback"});
    return g;
}

void SharedValidationPerRedraw(benchmark::State& state)
{
    const auto g = graph(300, 0);
    for (auto _ : state) {
        auto result = WorkflowGraph::validate(g.steps, g.links);
        auto order = WorkflowGraph::flowOrder(g.steps, g.links);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(order);
    }
    state.counters["links"] = static_cast<double>(g.links.size());
}
BENCHMARK(SharedValidationPerRedraw)->Unit(benchmark::kMicrosecond);

// What a redraw costs when every row validates the graph for itself.
void ValidationPerRowPerRedraw(benchmark::State& state)
{
    const auto g = graph(300, 0);
    for (auto _ : state)
        for (std::size_t row = 0; row < g.steps.size(); ++row) benchmark::DoNotOptimize(WorkflowGraph::validate(g.steps, g.links));
}
BENCHMARK(ValidationPerRowPerRedraw)->Unit(benchmark::kMillisecond);

// A stored workflow of 300 steps with 5 KB prompts, as loaded: nothing edited since.
std::unique_ptr<WorkflowEditorModel> loadedModel()
{
    auto model = std::make_unique<WorkflowEditorModel>(WorkflowEditorModel::Environment{}, "wf", nullptr);
    const auto g = graph(300, 5000);
    model->applyRecord({{"naam", AnyValue("Groot")},
                        {"nodes", AnyValue(WorkflowGraph::storedNodes(g.steps, g.links))},
                        {"edges", AnyValue(WorkflowGraph::storedEdges(g.links))}});
    return model;
}

void UnsavedChangesUntouched(benchmark::State& state)
{
    auto model = loadedModel();
    for (auto _ : state) benchmark::DoNotOptimize(model->hasUnsavedChanges());
}
BENCHMARK(UnsavedChangesUntouched)->Unit(benchmark::kNanosecond);

// After an edit the check serialises the whole model once.
void UnsavedChangesEdited(benchmark::State& state)
{
    auto model = loadedModel();
    model->touch();
    for (auto _ : state) benchmark::DoNotOptimize(model->hasUnsavedChanges());
}
BENCHMARK(UnsavedChangesEdited)->Unit(benchmark::kMillisecond);

void FullSnapshot(benchmark::State& state)
{
    auto model = loadedModel();
    for (auto _ : state) benchmark::DoNotOptimize(model->snapshot());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(model->snapshot().size()));
}
BENCHMARK(FullSnapshot)->Unit(benchmark::kMillisecond);

// The same document written sorted and compact by jq (`jq -S -c`), a process per iteration.
void JqSortedCompactReference(benchmark::State& state)
{
    if (std::system("jq --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("jq is not installed");
        return;
    }
    auto model = loadedModel();
    const auto file = std::filesystem::temp_directory_path() / "workflow-editor-bench.json";
    std::ofstream(file) << model->snapshot();
    const auto command = "jq -S -c . '" + file.string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("jq failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(std::filesystem::file_size(file)));
    std::filesystem::remove(file);
}
BENCHMARK(JqSortedCompactReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

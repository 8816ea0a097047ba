// The history's rows for 200 cloud and 500 offline chats under a two-term search, against sorting
// the same number of precomputed keys: what one pass of rows() costs beyond the sort it ends with.

#include "Korvane/History/HistoryModel.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Korvane;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "korvane-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return *app;
}

ChatSummary chat(int i, bool offline)
{
    static const char* subjects[] = {"breuken", "fotosynthese", "werkwoorden", "klimaat", "romeinen", "grafieken"};
    ChatSummary summary;
    summary.id = (offline ? "offline-" : "chat-") + std::to_string(i);
    summary.titel = std::string("Les over ") + subjects[i % 6] + " " + std::to_string(i);
    summary.zoekTekst = std::string(subjects[(i + 1) % 6]) + " oefenen uitleg klas " + std::to_string(i % 30);
    summary.lastModified = ChatSummary::TimePoint(std::chrono::minutes(29'000'000 + i * 7 % 701));
    summary.modelIdentifier = i % 2 ? "gpt-4.1" : "claude-sonnet-4";
    summary.offline = offline;
    if (i % 5 == 0) summary.workingDirectory = "/home/docent/Lessen/map-" + std::to_string(i % 12);
    return summary;
}

struct History {
    History()
    {
        application();
        WorkspaceModel::Environment environment;
        environment.context.uid = "u1";
        environment.context.tenant.tenant = "t1";
        environment.chats.uid = "u1";
        environment.chats.tenant = "t1";
        workspace = std::make_unique<WorkspaceModel>(std::move(environment));
        HistoryModel::Environment history;
        history.workspace = workspace.get();
        history.calendar = {"gregorian", "UTC"};
        history.models = [] {
            std::vector<DesktopModel> models(2);
            models[0].identifier = "gpt-4.1";
            models[0].label = "GPT-4.1";
            models[1].identifier = "claude-sonnet-4";
            models[1].label = "Claude Sonnet 4";
            return models;
        };
        model = std::make_unique<HistoryModel>(std::move(history));
        std::vector<ChatSummary> cloud, offline;
        for (int i = 0; i < 200; ++i) cloud.push_back(chat(i, false));
        for (int i = 0; i < 500; ++i) offline.push_back(chat(i, true));
        model->store().setCloudChats(std::move(cloud));
        workspace->chats().setOfflineChats(std::move(offline));
        model->setSearch("oefen BREUK");
    }

    std::unique_ptr<WorkspaceModel> workspace;
    std::unique_ptr<HistoryModel> model;
};

// One pass as the screen makes it on every change: filter, search (every chat's text normalised
// anew, nothing kept between passes), one catalogue read, rows, and the sort by their collation keys.
void BM_HistoryRowsTwoTermSearch(benchmark::State& state)
{
    History history;
    (void)history.model->rows();
    for (auto _ : state) benchmark::DoNotOptimize(history.model->rows());
    state.counters["rows"] = static_cast<double>(history.model->rows().size());
}
BENCHMARK(BM_HistoryRowsTwoTermSearch)->Unit(benchmark::kMicrosecond);

// The same without a search, sorted by title: every row gets a collation key.
void BM_HistoryRowsSortedByTitle(benchmark::State& state)
{
    History history;
    history.model->setSearch("");
    history.model->setSortOrder({{HistoryModel::Column::title, true}});
    for (auto _ : state) benchmark::DoNotOptimize(history.model->rows());
}
BENCHMARK(BM_HistoryRowsSortedByTitle)->Unit(benchmark::kMicrosecond);

// The floor the ratio is taken against: a stable sort of 700 precomputed keys.
void BM_SortPrecomputedKeys(benchmark::State& state)
{
    std::vector<std::pair<std::string, int>> keys;
    for (int i = 0; i < 700; ++i) keys.emplace_back("key-" + std::to_string(i * 7919 % 700), i);
    for (auto _ : state) {
        auto sorted = keys;
        std::ranges::stable_sort(sorted, {}, &std::pair<std::string, int>::first);
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_SortPrecomputedKeys)->Unit(benchmark::kMicrosecond);

} // namespace

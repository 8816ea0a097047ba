// The library's two hot paths. A poll of 2,000 assistants and 300 workflows (5 versions of 30 nodes)
// applied to the model (decoding into the three lists), beside parsing the reply's bytes: the ratio
// says what applying costs next to reading. And one keystroke in the search field over 5,000
// assistants in 40 collections: the list filtered, sorted and grouped as the page does it, with the
// collation keys kept per name, beside the same with keys made afresh.

#include "Korvane/Assistants/Library/AssistantsModel.h"
#include "Korvane/Records/AssistantListOrder.h"
#include "Korvane/Records/AssistantTabs.h"

#include "DesktopCore/JSONValue.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;
using Map = AnyValue::Map;

QCoreApplication& application()
{
    static int argc = 0;
    static auto* instance = new QCoreApplication(argc, nullptr);
    return *instance;
}

const char* const words[] = {"Lees", "Reken", "Schrijf", "Taal", "Geschiedenis", "Aardrijkskunde", "Biologie", "Natuurkunde"};

Map assistant(int i)
{
    return {{"id", AnyValue("a" + std::to_string(i))},
            {"naam", AnyValue(std::string(words[i % 8]) + "hulp " + std::to_string(i))},
            {"beschrijving", AnyValue("Helpt bij " + std::string(words[(i / 8) % 8]) + " in klas " + std::to_string(i % 6 + 1))},
            {"systeemPrompt", AnyValue(std::string(400, 'p'))},
            {"_fl_meta_", AnyValue(Map{{"createdBy", AnyValue(i % 3 ? "ander" : "docent")}, {"status", AnyValue("publish")},
                                       {"createdDate", AnyValue(DesktopCore::Timestamp{1'700'000'000 + i, 0})}})}};
}

Map workflow(int i)
{
    AnyValue::Array versions;
    for (int v = 1; v <= 5; ++v) {
        AnyValue::Array nodes;
        for (int n = 0; n < 30; ++n)
            nodes.emplace_back(Map{{"id", AnyValue("n" + std::to_string(n))}, {"type", AnyValue("assistant")}, {"prompt", AnyValue(std::string(120, 'w'))}});
        versions.emplace_back(Map{{"version", AnyValue(v)}, {"nodes", AnyValue(std::move(nodes))}});
    }
    return {{"id", AnyValue("w" + std::to_string(i))}, {"type", AnyValue("workflow")}, {"naam", AnyValue("Workflow " + std::to_string(i))},
            {"activeVersion", AnyValue(5)}, {"workflowVersions", AnyValue(std::move(versions))}};
}

std::vector<Map> pollRecords()
{
    std::vector<Map> records;
    for (int i = 0; i < 2000; ++i) records.push_back(assistant(i));
    for (int i = 0; i < 300; ++i) records.push_back(workflow(i));
    return records;
}

std::unique_ptr<AssistantsModel> makeModel()
{
    application();
    AssistantsModel::Environment environment;
    environment.context.uid = "docent";
    environment.context.tenant.tenant = "demoschool";
    environment.edition = NativeBrand::school;
    return std::make_unique<AssistantsModel>(std::move(environment));
}

void ApplyPoll(benchmark::State& state)
{
    const auto records = pollRecords();
    auto model = makeModel();
    for (auto _ : state) {
        // The reply's records are the model's to keep: the copy made here stands for the decoded reply.
        state.PauseTiming();
        auto reply = records;
        state.ResumeTiming();
        model->applyRecords(std::move(reply), {});
        benchmark::DoNotOptimize(model->assistants().size());
    }
}
BENCHMARK(ApplyPoll)->Unit(benchmark::kMillisecond);

void ParsePollBytes(benchmark::State& state)
{
    AnyValue::Array list;
    for (auto& record : pollRecords()) list.emplace_back(std::move(record));
    const auto text = *DesktopCore::JSONValue::fromAny(AnyValue(Map{{"records", AnyValue(std::move(list))}})).write();
    for (auto _ : state) {
        auto parsed = DesktopCore::JSONValue::parse(text);
        benchmark::DoNotOptimize(parsed->anyValue());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ParsePollBytes)->Unit(benchmark::kMillisecond);

// 5,000 assistants, 40 collections, 2,000 favourites and an order of 1,000: one keystroke.
std::unique_ptr<AssistantsModel> keystrokeModel()
{
    auto model = makeModel();
    std::vector<Map> records;
    for (int i = 0; i < 5000; ++i) records.push_back(assistant(i));
    model->applyRecords(records, {});
    AnyValue::Array collections, favourites, order;
    Map assignments;
    for (int c = 0; c < 40; ++c) collections.emplace_back(Map{{"id", AnyValue("k" + std::to_string(c))}, {"naam", AnyValue("Collectie " + std::to_string(c))}});
    for (int i = 0; i < 5000; ++i) {
        if (i % 5 < 2) favourites.emplace_back("a" + std::to_string(i));
        if (i % 5 == 0) order.emplace_back("a" + std::to_string(i));
        assignments.emplace("a" + std::to_string(i), AnyValue("k" + std::to_string(i % 40)));
    }
    model->setAccount({{"assistentCollecties", AnyValue(std::move(collections))}, {"favorietAssistentIds", AnyValue(std::move(favourites))},
                       {"assistentVolgordeIds", AnyValue(std::move(order))}, {"assistentCollectieToewijzingen", AnyValue(std::move(assignments))}});
    return model;
}

double percentile95(std::vector<double> values)
{
    if (values.empty()) return 0;
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(values.size() - 1) * 0.95);
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// The target is a 95th percentile of at most 16 ms per keystroke, reported as p95_ms.
void Keystroke(benchmark::State& state, bool freshKeys)
{
    std::vector<double> keystrokes;
    auto model = keystrokeModel();
    const std::string typed[] = {"h", "hu", "hul", "hulp", "hulp 1"};
    std::size_t n = 0;
    model->visibleAssistants(AssistantFilter::all, "");
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        if (freshKeys) model->nameOrder().setLocale(QLocale(QLocale::Dutch));
        const auto shown = model->visibleAssistants(AssistantFilter::all, typed[n++ % 5]);
        // Grouped by collection as the page lists them.
        const auto assignments = model->assistantCollectionAssignments();
        std::map<std::string, int> perCollection;
        for (const auto* item : shown) {
            const auto found = assignments.find(item->recordID);
            ++perCollection[found == assignments.end() ? std::string() : found->second];
        }
        benchmark::DoNotOptimize(perCollection.size());
        keystrokes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
    }
    state.counters["p95_ms"] = percentile95(std::move(keystrokes));
}
BENCHMARK_CAPTURE(Keystroke, cachedKeys, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, freshKeys, true)->Unit(benchmark::kMillisecond);

// The name order alone over 5,000 names, with the kept collation keys and with keys made afresh:
// what the key cache saves (target: at least five times faster).
void SortNames(benchmark::State& state, bool freshKeys)
{
    application();
    std::vector<AssistantItem> items;
    for (int i = 0; i < 5000; ++i)
        items.push_back({AssistantItem::Kind::assistant, "a" + std::to_string(i),
                         {{"naam", AnyValue(std::string(words[i % 8]) + "hulp " + std::to_string(i))}}});
    NameOrder names(QLocale(QLocale::Dutch));
    (void)AssistantItem::sortedByFavoritesOrderName(items, {}, {}, names);
    for (auto _ : state) {
        // The list to sort is the caller's to give away: its copy is not what is measured.
        state.PauseTiming();
        auto unsorted = items;
        state.ResumeTiming();
        if (freshKeys) names.setLocale(QLocale(QLocale::Dutch));
        benchmark::DoNotOptimize(AssistantItem::sortedByFavoritesOrderName(std::move(unsorted), {}, {}, names).size());
    }
}
BENCHMARK_CAPTURE(SortNames, cachedKeys, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SortNames, freshKeys, true)->Unit(benchmark::kMillisecond);

} // namespace

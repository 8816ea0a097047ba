// The connections tab's tool exceptions over four provider families of 200 tools each: what the
// section reads of the model each time it is rebuilt for one family (the user's changes, the tools
// still to add and their names), for each family in turn as a person picks them.

#include "Korvane/Settings/SettingsCatalog.h"
#include "Korvane/Settings/SettingsModel.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace Korvane;
using DesktopCore::AnyValue;

// Times the model queries behind one family's list of tool exceptions, on a made-up catalogue and
// account. The catalogue and the user's changes are built from the same family names and tool
// numbering, so every change refers to a tool that exists. All of it reaches SettingsModel through
// its environment functions and setAccount, before the timed loop starts. Each iteration then asks
// for one family's changed rows, its addable tools and their names.
constexpr int toolsPerFamily = 200;
const std::vector<std::string> families{"OpenAI", "Anthropic", "Google", "Other"};

NativeSettingsCatalog catalogue()
{
    NativeSettingsCatalog catalog;
    catalog.providers = families;
    // 150 tools of each family's own and 50 that every family offers.
    for (int i = 0; i < 50; ++i) catalog.universalTools.push_back("shared_tool_" + std::to_string(i));
    for (const auto& family : families) {
        auto& native = catalog.nativeTools[family];
        auto& defaults = catalog.defaults[family];
        // 150 own tools, numbered 0 to 149; with the 50 shared ones this makes toolsPerFamily.
        for (int i = 0; i < toolsPerFamily - 50; ++i) {
            const auto tool = family + "_tool_" + std::to_string(i);
            native.push_back(tool);
            // The first test wins: 0 divides by both 7 and 31 and is disabled. Of the 150 tools 22
            // are disabled, 4 are hidden (31, 62, 93, 124) and the rest are auto.
            defaults[tool] = i % 7 == 0 ? "disabled" : i % 31 == 0 ? "hidden" : "auto";
            catalog.labels["nl"][tool] = {"Hulpmiddel " + std::to_string(i) + " van " + family, "Beschrijving"};
        }
        catalog.competing[family + "_tool_1"] = "shared_tool_1";
    }
    for (const auto& tool : catalog.universalTools) catalog.labels["en"][tool] = {"Shared " + tool, "Description"};
    return catalog;
}

DesktopModel model(std::string identifier, std::string provider)
{
    DesktopModel made;
    made.identifier = std::move(identifier);
    made.provider = std::move(provider);
    return made;
}

SignedInContext teacher()
{
    SignedInContext context;
    context.uid = "bench";
    context.tenant.tenant = "t1";
    context.realRoles = {"medewerker"};
    return context;
}

std::unique_ptr<SettingsModel> settings()
{
    SettingsModel::Environment environment;
    // Hands back the key itself, so no translation lookup enters the figures.
    environment.translate = [](std::string_view key, const TranslationParameters&) { return std::string(key); };
    environment.catalog = [] { return std::optional(catalogue()); };
    environment.models = [](const std::optional<DesktopCore::JSONValue>&, const DesktopCore::JSONValue&) {
        return ModelLists{{model("gpt", "OpenAI"), model("claude", "Anthropic"), model("gemini", "Google"), model("mistral", "Mistral")},
                          {},
                          {}};
    };
    auto made = std::make_unique<SettingsModel>(teacher(), std::move(environment));
    // Twenty changes of the user's in every family.
    AnyValue::Map account;
    for (const auto& family : families) {
        AnyValue::Map states;
        // Touches tools 0, 3, 6 up to 57, all within the family's own 150. Even i enables and odd
        // i disables: i = 1 disables tool 3, whose default is auto, and i = 14 enables tool 42,
        // whose default is disabled.
        for (int i = 0; i < 20; ++i) states.emplace(family + "_tool_" + std::to_string(i * 3), AnyValue(i % 2 ? "disabled" : "enabled"));
        account.emplace(family, AnyValue(std::move(states)));
    }
    // The account nests by family and then by tool, with the state as a string.
    made->setAccount({{"providerToolSettings", AnyValue(std::move(account))}});
    return made;
}

void BM_ToolExceptionsPerFamily(benchmark::State& state)
{
    const auto model = settings();
    const auto families = model->toolFamilies();
    std::size_t rows = 0;
    std::size_t at = 0;
    for (auto _ : state) {
        // One family per iteration, in rotation, so the reported time is an average over the
        // families. The list must not be empty, or the remainder would divide by zero.
        const auto& family = families[at++ % families.size()];
        const auto changes = model->toolRows(family);
        const auto addable = model->otherTools(family);
        std::size_t names = 0;
        for (const auto& tool : addable) names += model->toolName(tool).size();
        rows = changes.size() + addable.size();
        benchmark::DoNotOptimize(names);
    }
    // Holds the row count of the family visited last, not a sum.
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ToolExceptionsPerFamily)->Unit(benchmark::kMicrosecond);

} // namespace

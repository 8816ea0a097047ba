// What routing adds to a backend call: a name outside the table should cost one hash lookup, and a
// routed name with cached flags one hop to the flag cache's executor. The reference is a bare
// lookup in a hash map of the same names.
#include "Korvane/Backend/FunctionGroupFlagCache.h"
#include "Korvane/Backend/FunctionGroupRouter.h"
#include "Korvane/Backend/FunctionGroupTenant.h"

#include "support/ManualClock.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

namespace {

using DesktopCore::AnyValue;

const Korvane::FunctionGroupRouter& router()
{
    static const Korvane::FunctionGroupRouter instance(std::make_shared<Korvane::FunctionGroupFlagCache>(
        []() -> std::expected<std::optional<AnyValue::Map>, CloudBackend::BackendError> {
            return AnyValue::Map{{"account", AnyValue::array({"t1", "t2", "t3"})}};
        },
        std::make_shared<DesktopCore::ManualClock>()));
    return instance;
}

void referenceLookup(benchmark::State& state)
{
    std::unordered_map<std::string, std::string> table;
    for (const auto& [name, group] : Korvane::FunctionGroupRouter::callableGroups()) {
        table.emplace(std::string(name), std::string(group));
    }
    const std::string name = "getAllTenantsCosts";
    for (auto _ : state)
        benchmark::DoNotOptimize(table.find(name));
}
BENCHMARK(referenceLookup);

void routeNameOutsideTable(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(router().route("getAllTenantsCosts"));
}
BENCHMARK(routeNameOutsideTable);

void routeWithCachedFlags(benchmark::State& state)
{
    Korvane::FunctionGroupTenant::setCurrent("t3");
    for (auto _ : state)
        benchmark::DoNotOptimize(router().route("checkAccount"));
    Korvane::FunctionGroupTenant::setCurrent(std::nullopt);
}
BENCHMARK(routeWithCachedFlags);

} // namespace

// Matching subscriptions to draft invoices by "contact_id" (index against a scan per row) and
// exact usage totals per currency over a month of rows.

#include "Korvane/Admin/Billing/InvoiceRules.h"
#include "Korvane/Pricing/ModelPricing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using DesktopCore::AnyValue;
using Korvane::Admin::InvoiceMap;

// Compares two ways of finding a contact's invoice, through an index and by scanning, and times
// summing decimal amounts per currency. Both matching functions take invoices and contacts of
// equal number, numbered from 0, so each contact looked up has an invoice in the list. The random
// generators have fixed seeds, so repeated runs work on the same data.
std::vector<InvoiceMap> invoices(int count)
{
    std::vector<InvoiceMap> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", AnyValue(std::to_string(400000 + i))}, {"contact_id", AnyValue("contact-" + std::to_string(i))},
                        {"state", AnyValue("draft")}});
    return list;
}

// Contacts in shuffled order, so the scan meets them at every depth of the list.
std::vector<std::string> contacts(int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back("contact-" + std::to_string(i));
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    return ids;
}

void BM_InvoiceMatchIndexed(benchmark::State& state)
{
    const auto list = invoices(static_cast<int>(state.range(0)));
    const auto rows = contacts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop, so the reported time covers making the index as well as the
        // lookups.
        const Korvane::Admin::InvoiceIndex index(&list);
        std::size_t found = 0;
        // The comparison adds 1 for a match and 0 for nullptr.
        for (const auto& contact : rows) found += index.invoiceFor(contact) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_InvoiceMatchIndexed)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_InvoiceMatchScanned(benchmark::State& state)
{
    const auto list = invoices(static_cast<int>(state.range(0)));
    const auto rows = contacts(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& contact : rows) found += Korvane::Admin::scannedInvoiceFor(list, contact) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_InvoiceMatchScanned)->Arg(2000)->Unit(benchmark::kMicrosecond);

// 50,000 usage rows of twelve-decimal amounts in euros and dollars, summed exactly.
void BM_UsageTotals(benchmark::State& state)
{
    std::vector<AnyValue> rows;
    std::mt19937_64 random(11);
    for (int i = 0; i < 50'000; ++i) {
        const auto cents = random() % 100'000;
        const auto fraction = random() % 10'000'000'000ULL;
        // Adding a power of ten and dropping the leading 1 pads with zeros: cents 12305 and
        // fraction 42 give 123, then 05 from 105, then 0000000042, so 123.050000000042. Every
        // third row is in dollars, starting with the first.
        rows.push_back(AnyValue(AnyValue::Map{
            {"amount", AnyValue(std::to_string(cents / 100) + "." + std::to_string(cents % 100 + 100).substr(1) +
                                std::to_string(fraction + 10'000'000'000ULL).substr(1))},
            {"currency", AnyValue(i % 3 == 0 ? "usd" : "eur")}}));
    }
    for (auto _ : state) benchmark::DoNotOptimize(Korvane::totalsByCurrency(rows));
    // Counts rows, 50,000 per iteration, so the report also shows rows per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_UsageTotals)->Unit(benchmark::kMillisecond);

} // namespace

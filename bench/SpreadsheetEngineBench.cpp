// The formula engine on a 100,000-cell workbook: 10,000 rows of one number column and nine formula
// columns, each formula column a chain down the rows (every cell refers to the one above it) plus a
// row total over a range, so evaluation follows 10,000-deep dependency chains.
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/FormulaParser.h"

#include <benchmark/benchmark.h>

using namespace ToolsOffice;

namespace {

constexpr int rows = 10000;

std::vector<std::pair<std::string, SheetCells>> chainWorkbook()
{
    SheetCells cells;
    for (int row = 1; row <= rows; ++row) {
        const std::string r = std::to_string(row);
        const std::string above = std::to_string(row - 1);
        cells["A" + r] = FormulaCell{CellValue::number(row % 97), std::nullopt};
        for (char column = 'B'; column <= 'I'; ++column) {
            const std::string left = std::string(1, static_cast<char>(column - 1)) + r;
            const std::string formula = row == 1 ? left + "*2" : left + "*2+" + std::string(1, column) + above + "/" + std::to_string(row);
            cells[std::string(1, column) + r] = FormulaCell{CellValue::null(), formula};
        }
        cells["J" + r] = FormulaCell{CellValue::null(), "SUM(B" + r + ":I" + r + ")"};
    }
    return {{"Sheet1", std::move(cells)}};
}

void recalculateChainWorkbook(benchmark::State& state)
{
    const auto workbook = chainWorkbook();
    std::size_t computed = 0;
    for (auto _ : state) {
        const auto results = FormulaEvaluator::evaluateAll(workbook);
        computed = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["formulas"] = static_cast<double>(computed);
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(rows * 10), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(recalculateChainWorkbook)->Unit(benchmark::kMillisecond);

class NoReferences final : public ReferenceSource {
public:
    FormulaResult<Evaluated> evaluateReference(std::string_view, std::string_view) override { return Evaluated{CellValue::number(1)}; }
};

void evaluateOneFormula(benchmark::State& state)
{
    NoReferences references;
    for (auto _ : state) benchmark::DoNotOptimize(evaluateFormula("=ROUND(SUM(A1:B2)*1.5+IF(C1>2,\"x\",\"y\")&\"z\"=\"1z\",2)", "Sheet1", references));
}
BENCHMARK(evaluateOneFormula);

} // namespace

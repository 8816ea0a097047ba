// The formula engine on a 100,000-cell workbook: 10,000 rows of one number column and nine formula
// columns, each formula column a chain down the rows (every cell refers to the one above it) plus a
// row total over a range, so evaluation follows 10,000-deep dependency chains.
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/FormulaParser.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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

// The same workbook as a file: a header row, then the number column and the formula columns.
std::string chainWorkbookFile()
{
    std::vector<std::vector<ToolsOffice::InputCell>> sheetRows{{}};
    for (char column = 'A'; column <= 'J'; ++column) sheetRows[0].push_back(InputCell::value(CellValue::text(std::string(1, column))));
    const auto workbook = chainWorkbook();
    const SheetCells& cells = workbook.front().second;
    // 10,000 rows with the header, the writer's limit: 100,000 cells.
    for (int row = 1; row < rows; ++row) {
        std::vector<InputCell> line;
        for (char column = 'A'; column <= 'J'; ++column) {
            const FormulaCell& cell = cells.at(std::string(1, column) + std::to_string(row));
            if (!cell.formula) {
                line.push_back(InputCell::value(cell.value));
                continue;
            }
            // One header row above: every row reference moves down by one.
            std::string shifted;
            const std::string& f = *cell.formula;
            for (std::size_t i = 0; i < f.size();) {
                if (std::isdigit(static_cast<unsigned char>(f[i])) && i > 0 && std::isalpha(static_cast<unsigned char>(f[i - 1]))) {
                    std::size_t end = i;
                    while (end < f.size() && std::isdigit(static_cast<unsigned char>(f[end]))) ++end;
                    shifted += std::to_string(std::stoi(f.substr(i, end - i)) + 1);
                    i = end;
                } else {
                    shifted += f[i++];
                }
            }
            line.push_back(InputCell::formula(shifted));
        }
        sheetRows.push_back(std::move(line));
    }
    auto bytes = createWorkbook({{"Sheet1", sheetRows}}, "1565C0");
    return bytes ? *bytes : std::string();
}

// Reading the file's cells and recomputing every formula, as a cell change does.
void recalculateChainWorkbookFile(benchmark::State& state)
{
    const std::string file = chainWorkbookFile();
    if (file.empty()) {
        state.SkipWithError("the workbook could not be written");
        return;
    }
    for (auto _ : state) {
        auto package = ZipPackage::read(file);
        auto workbook = WorkbookPackage::open(std::move(*package));
        benchmark::DoNotOptimize(workbook->recalculate());
    }
}
BENCHMARK(recalculateChainWorkbookFile)->Unit(benchmark::kMillisecond);

// LibreOffice loading the same file, recalculating it (the file asks for it) and saving it again.
void libreOfficeRecalculation(benchmark::State& state)
{
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    const auto folder = std::filesystem::temp_directory_path() / ("spreadsheet-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "out");
    std::ofstream(folder / "chain.xlsx", std::ios::binary) << chainWorkbookFile();
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' soffice -env:UserInstallation=file://" + folder.string() +
                                "/profile --headless --convert-to xlsx --outdir out chain.xlsx > /dev/null 2>&1";
    (void)std::system(command.c_str()); // the first run creates the profile
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(libreOfficeRecalculation)->Unit(benchmark::kMillisecond)->Iterations(3);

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

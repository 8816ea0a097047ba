// The formula engine on a 100,000-cell workbook: 10,000 rows of one number column and nine formula
// columns, each formula column a chain down the rows (every cell refers to the one above it) plus a
// row total over a range, so evaluation follows 10,000-deep dependency chains.
#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/FormulaParser.h"
#include "ToolsOffice/SheetFileReaders.h"
#include "ToolsOffice/SpreadsheetQuery.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace ToolsOffice;

namespace {

// Rows of the chain workbook; with ten columns, A to J, that makes 100,000 cells.
constexpr int rows = 10000;

// Builds the workbook in memory with formulas but no computed values. For row 3 it writes 3 in A3,
// \"B2*... \" style chains in B to I, and a total in J3.
std::vector<std::pair<std::string, SheetCells>> chainWorkbook()
{
    SheetCells cells;
    for (int row = 1; row <= rows; ++row) {
        const std::string r = std::to_string(row);
        const std::string above = std::to_string(row - 1);
        // The numbers run from 0 to 96 and start over: row 96 holds 96, row 97 holds 0.
        cells["A" + r] = FormulaCell{CellValue::number(row % 97), std::nullopt};
        for (char column = 'B'; column <= 'I'; ++column) {
            const std::string left = std::string(1, static_cast<char>(column - 1)) + r;
            // Row 1 has nothing above it and only doubles its left neighbour: B1 is A1*2. Further
            // down C3 is B3*2+C2/3, so each cell waits for the one to its left and the one above.
            // Dividing by the row number keeps the carried amount from piling up: B1 is 2, B2 is
            // 2*2+2/2 = 5, B3 is 3*2+5/3, about 7.67.
            const std::string formula = row == 1 ? left + "*2" : left + "*2+" + std::string(1, column) + above + "/" + std::to_string(row);
            cells[std::string(1, column) + r] = FormulaCell{CellValue::null(), formula};
        }
        // The total reads the eight chain columns of its own row, so it can be computed only after
        // all of them: J3 is SUM(B3:I3).
        cells["J" + r] = FormulaCell{CellValue::null(), "SUM(B" + r + ":I" + r + ")"};
    }
    return {{"Sheet1", std::move(cells)}};
}

// The workbook is built once, outside the loop, and passed to evaluateAll unchanged each time, so
// every iteration starts from cells without computed values.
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
    // The number is per iteration; the flag multiplies it by the iterations and divides by the
    // time, so 50 ms an iteration reads as 2,000,000 cells/s. The plain numbers of column A are
    // counted too, not just the formulas.
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(rows * 10), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(recalculateChainWorkbook)->Unit(benchmark::kMillisecond);

// The same workbook as a file: a header row, then the number column and the formula columns.
std::string chainWorkbookFile()
{
    // Starts with one empty row, which the next line fills with the header texts A to J.
    std::vector<std::vector<ToolsOffice::InputCell>> sheetRows{{}};
    for (char column = 'A'; column <= 'J'; ++column) sheetRows[0].push_back(InputCell::value(CellValue::text(std::string(1, column))));
    const auto workbook = chainWorkbook();
    // A reference into workbook, which therefore has to stay a named variable until the loop is
    // done.
    const SheetCells& cells = workbook.front().second;
    // 10,000 rows with the header, the writer's limit: 100,000 cells.
    for (int row = 1; row < rows; ++row) {
        std::vector<InputCell> line;
        for (char column = 'A'; column <= 'J'; ++column) {
            const FormulaCell& cell = cells.at(std::string(1, column) + std::to_string(row));
            // Only column A has no formula; its number is copied as it is.
            if (!cell.formula) {
                line.push_back(InputCell::value(cell.value));
                continue;
            }
            // One header row above: every row reference moves down by one.
            std::string shifted;
            // Rewrites the formula character by character into a new string, as a row number can
            // gain a digit: C9 becomes C10. B3*2+C2/3 turns into B4*2+C3/3.
            const std::string& f = *cell.formula;
            for (std::size_t i = 0; i < f.size();) {
                // Digits count as a row number only right after a letter. The 2 in *2 and the
                // divisor in /3 follow an operator and stay, and the later digits of a divisor
                // such as 10000 follow a digit and stay too. The test i > 0 guards the look back,
                // and the casts are there because isdigit and isalpha are undefined for negative
                // values.
                if (std::isdigit(static_cast<unsigned char>(f[i])) && i > 0 && std::isalpha(static_cast<unsigned char>(f[i - 1]))) {
                    std::size_t end = i;
                    while (end < f.size() && std::isdigit(static_cast<unsigned char>(f[end]))) ++end;
                    shifted += std::to_string(std::stoi(f.substr(i, end - i)) + 1);
                    // Jumps past the whole number; going on one digit at a time would copy its
                    // remaining digits a second time.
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
    // A failed write becomes an empty string, which recalculateChainWorkbookFile turns into a
    // skip.
    return bytes ? *bytes : std::string();
}

// Reading the file's cells and recomputing every formula, as a cell change does.
void recalculateChainWorkbookFile(benchmark::State& state)
{
    // Writing the file happens once, outside the timing.
    const std::string file = chainWorkbookFile();
    if (file.empty()) {
        state.SkipWithError("the workbook could not be written");
        return;
    }
    for (auto _ : state) {
        // Unpacking and opening are part of each iteration, because the package is moved into the
        // workbook and recalculate works on that object. Each pass thus begins from the same
        // bytes.
        auto package = ZipPackage::init(file);
        auto workbook = WorkbookPackage::open(std::move(*package));
        benchmark::DoNotOptimize(workbook->recalculate());
    }
}
BENCHMARK(recalculateChainWorkbookFile)->Unit(benchmark::kMillisecond);

// LibreOffice loading the same file, recalculating it (the file asks for it) and saving it again.
void libreOfficeRecalculation(benchmark::State& state)
{
    // The shell's own lookup returns a non-zero status when the program isn't on the PATH.
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    // The process id keeps two runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("spreadsheet-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "out");
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before soffice is started.
    std::ofstream(folder / "chain.xlsx", std::ios::binary) << chainWorkbookFile();
    // HOME and the profile both point into the temporary folder, so the run neither uses nor
    // changes the user's own LibreOffice profile. The result goes to out because it has the same
    // name as its source, chain.xlsx.
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' soffice -env:UserInstallation=file://" + folder.string() +
                                "/profile --headless --convert-to xlsx --outdir out chain.xlsx > /dev/null 2>&1";
    (void)std::system(command.c_str()); // the first run creates the profile
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
    }
    std::filesystem::remove_all(folder);
}
// The work happens in a child process, so it shows in the wall time and hardly in the CPU time.
// The library picks its iteration count by CPU time here and would run this far too often, hence
// the fixed three.
BENCHMARK(libreOfficeRecalculation)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 100,000-row sheet (the header and 99,999 rows, the query limit) of five columns (texts, numbers, shared strings) as an XLSX file.
std::string largeSheetFile()
{
    // The sheet's XML is put together by hand, as 100,000 rows are beyond the writer's limit. The
    // header cells carry their text inline.
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Regio</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>Product</t></is></c>"
                        "<c r=\"C1\" t=\"inlineStr\"><is><t>Bedrag</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t>Aantal</t></is></c>"
                        "<c r=\"E1\" t=\"inlineStr\"><is><t>Code</t></is></c></row>";
    for (int row = 2; row <= 100000; ++row) {
        const std::string r = std::to_string(row);
        // Each column uses another way to store a value: an index into the shared strings, inline
        // text, two plain numbers and a string result. Row 1234 gets index 2 (Zuid), product 70,
        // 234.25, 12 and X1234. Column E contains the row number, so no two rows share a code.
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>" + std::to_string(row % 4) + "</v></c><c r=\"B" + r +
                 "\" t=\"inlineStr\"><is><t>product " + std::to_string(row % 97) + "</t></is></c><c r=\"C" + r + "\"><v>" +
                 std::to_string(row % 1000) + ".25</v></c><c r=\"D" + r + "\"><v>" + std::to_string(row % 13) + "</v></c><c r=\"E" + r +
                 "\" t=\"str\"><v>X" + r + "</v></c></row>";
    }
    sheet += "</sheetData></worksheet>";
    // The parts point to each other: the root relationships lead to the workbook, its rId1 to the
    // sheet and rId2 to the shared strings. A changed name or id has to change at both ends and,
    // for a part listed there, in the content types.
    ZipPackage package;
    package.setEntry("[Content_Types].xml",
                     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
                     "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                     "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                     "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                     "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>");
    package.setEntry("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    package.setEntry("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    package.setEntry("xl/_rels/workbook.xml.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    package.setEntry("xl/sharedStrings.xml", "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Noord</t></si><si><t>Oost</t></si>"
                                             "<si><t>Zuid</t></si><si><t>West</t></si></sst>");
    package.setEntry("xl/worksheets/sheet1.xml", sheet);
    auto bytes = package.archive();
    return bytes ? *bytes : std::string();
}

// Reading the sheet into a query table and answering a grouped query over it.
void queryLargeSheet(benchmark::State& state)
{
    const std::string file = largeSheetFile();
    // Regio has four values, so the 99,999 rows fall into four groups of about 25,000 each.
    const auto query = SpreadsheetQuery::parse(*DesktopCore::JSONValue::parse(R"({"groupBy": "Regio", "aggregates": {"fn": "sum", "column": "Bedrag"}})"));
    for (auto _ : state) {
        // Loading is inside the loop, so unzipping and reading the XML are measured together with
        // the query.
        const auto table = QueryTable::load(file, ".xlsx", std::nullopt);
        // The header row isn't among the table's rows, so 100,000 sheet rows give 99,999. A sheet
        // that was cut short would make the figure look better than it is, so it stops the
        // benchmark.
        if (!table || table->rows.size() != 99999) {
            state.SkipWithError(table ? "the sheet lost rows" : table.error().message.c_str());
            // SkipWithError doesn't leave a range-based loop by itself.
            break;
        }
        benchmark::DoNotOptimize(query->execute(*table));
    }
}
BENCHMARK(queryLargeSheet)->Unit(benchmark::kMillisecond);

// Grouping by a column whose every value differs: 99,999 groups.
void queryManyGroups(benchmark::State& state)
{
    // Loaded before the loop, unlike in queryLargeSheet, so that only the grouping is timed.
    const auto table = QueryTable::load(largeSheetFile(), ".xlsx", std::nullopt);
    const auto query = SpreadsheetQuery::parse(*DesktopCore::JSONValue::parse(R"({"groupBy": "Code", "aggregates": {"fn": "sum", "column": "Bedrag"}})"));
    if (!table || !query) {
        state.SkipWithError("the sheet or the query did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(query->execute(*table));
}
BENCHMARK(queryManyGroups)->Unit(benchmark::kMillisecond);

// The same file through openpyxl's read-only mode, every row's values visited.
void openpyxlReadOnly(benchmark::State& state)
{
    // Checks the same interpreter, by its full path, as the command below runs.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0) {
        state.SkipWithError("python3-openpyxl is not installed");
        return;
    }
    const auto path = std::filesystem::temp_directory_path() / ("spreadsheet-query-" + std::to_string(::getpid()) + ".xlsx");
    std::ofstream(path, std::ios::binary) << largeSheetFile();
    // After -c the first argument is the path, so sys.argv[1] is the workbook. The count is
    // 100,000 here because openpyxl also returns the header row. Starting Python and importing the
    // module are part of each measured run.
    const std::string command = "/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1], read_only=True); "
                                "n=sum(1 for row in wb.active.iter_rows(values_only=True)); sys.exit(0 if n==100000 else 1)\" '" + path.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("openpyxl failed");
    std::filesystem::remove(path);
}
// As with soffice the time is spent in a child process, so the count of iterations is fixed.
BENCHMARK(openpyxlReadOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// Answers each reference with the number 1, whatever sheet or cells are asked for, so that a
// formula can be measured without a workbook behind it.
class NoReferences final : public ReferenceSource {
public:
    FormulaResult<Evaluated> evaluateReference(std::string_view, std::string_view) override { return Evaluated{CellValue::number(1)}; }
};

// The formula is passed as text each time, so an iteration includes parsing. It mixes nested
// functions, a range, arithmetic, text joining and comparisons, whose operators bind in the order
// *, +, & and =. C1 is 1 here, so C1>2 is false and IF takes \"y\".
void evaluateOneFormula(benchmark::State& state)
{
    NoReferences references;
    for (auto _ : state) benchmark::DoNotOptimize(evaluateFormula("=ROUND(SUM(A1:B2)*1.5+IF(C1>2,\"x\",\"y\")&\"z\"=\"1z\",2)", "Sheet1", references));
}
BENCHMARK(evaluateOneFormula);

} // namespace

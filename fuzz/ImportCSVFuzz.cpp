// Reads one input from each file argument (a directory stands for the files in it) or from
// standard input. The bytes go through the import reader; whatever it accepts must hold to its
// limits (at most 1,001 rows of 1 to 10 cells, no blank row, no cell over 10,000 characters, no
// blanks at a cell's ends), and the rows must give ids and a batch check without failing.
// Anything else aborts.
#include "Korvane/Admin/SchoolData/ImportFiles.h"

#include "DesktopCore/TextMeasures.h"
#include "FuzzInputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace Korvane::Admin;

void fail(const std::string& source, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", source.c_str(), what);
    std::abort();
}

void check(const std::string& source, const std::string& bytes)
{
    const auto sheet = spreadsheetFromCSV(bytes, "fuzz.csv");
    if (!sheet) {
        if (bytes.empty() && sheet.error() != CSVFailure::limits) fail(source, "an empty file is a limits failure");
        return;
    }
    if (sheet->rows.empty() || sheet->rows.size() > CSVLimits::maxRows) fail(source, "row count outside the limits");
    for (const auto& row : sheet->rows) {
        if (row.empty() || row.size() > CSVLimits::maxCells) fail(source, "cell count outside the limits");
        if (std::ranges::all_of(row, [](const std::string& cell) { return cell.empty(); })) fail(source, "a blank row was kept");
        for (const auto& cell : row) {
            if (DesktopCore::graphemeCount(cell) > CSVLimits::maxCellLength) fail(source, "a cell over the limit");
            if (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t' || cell.back() == ' ' || cell.back() == '\t'))
                fail(source, "a cell kept blanks at its ends");
        }
    }
    for (const auto* collection : {"scholen", "vakken", "groepen", "leerlingen", "medewerkers"}) {
        for (const auto& row : sheet->rows) (void)adminRecordID(row, collection, "tenant", "school");
        (void)importRowsAreValid(sheet->rows, collection, "tenant", "school");
    }
}

} // namespace

int main(int argc, char** argv) { return runOnFuzzInputs(argc, argv, check); }

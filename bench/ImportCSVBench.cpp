// The import reader on the largest file it accepts: 2 MiB of UTF-8 in 1,001 rows of ten quoted
// cells with doubled quotes, separators and line breaks inside, CRLF line ends and a byte-order
// mark. The same file is written to $TMPDIR/import-2mib.csv so Python's csv can read it beside.

#include "Korvane/Admin/SchoolData/ImportFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string fileWithCellsOf(std::size_t cellBytes)
{
    std::string text = "\xEF\xBB\xBF";
    for (int row = 0; row < 1'001; ++row) {
        for (int cell = 0; cell < 10; ++cell) {
            if (cell) text += ';';
            std::string value = "r" + std::to_string(row) + "c" + std::to_string(cell) + " \"\"Zoë\"\"; a,b\r\nx ";
            // Pad to about 2 MiB in all: 2,097,152 / 10,010 cells.
            while (value.size() < cellBytes) value += "ábcdefghij";
            text += '"' + value + '"';
        }
        text += "\r\n";
    }
    return text;
}

// The longest cells that keep the whole file within 2 MiB.
std::string largestFile()
{
    std::size_t cellBytes = 240;
    auto text = fileWithCellsOf(cellBytes);
    while (text.size() > Korvane::Admin::CSVLimits::maxBytes) text = fileWithCellsOf(--cellBytes);
    return text;
}

void BM_ReadLargestImportFile(benchmark::State& state)
{
    static const std::string file = [] {
        auto made = largestFile();
        std::ofstream(std::filesystem::temp_directory_path() / "import-2mib.csv", std::ios::binary) << made;
        return made;
    }();
    std::size_t rows = 0;
    for (auto _ : state) {
        auto sheet = Korvane::Admin::spreadsheetFromCSV(file, "import.csv");
        if (!sheet) {
            state.SkipWithError("the file was refused");
            return;
        }
        rows = sheet->rows.size();
        benchmark::DoNotOptimize(sheet);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(file.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ReadLargestImportFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

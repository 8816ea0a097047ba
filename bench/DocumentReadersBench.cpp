// The document readers beside the references people reach for, in the same run:
//   DOCX text of a 300-page document beside pandoc's plain-text conversion,
//   XLSX rows of a 100,000-row sheet, generated and as LibreOffice writes it, beside openpyxl's
//   read-only mode (target: at least 20x faster; the counters give openpyxl's time, taken once per
//   run, and how many times faster ours is),
//   the whole extraction of a workbook LibreOffice made from a 100,000-row, five-column CSV beside
//   openpyxl's read-only pass over it (target: at least 20x),
//   PDF text of a 500-page PDF beside pdftotext (target: at most 1.5x its time).
// References run as child processes; a missing one skips its benchmark with a message.
//   DocumentReadersBench --benchmark_repetitions=3
#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "ToolsDocuments/OfficeReaders.h"
#include "ToolsDocuments/SpreadsheetReader.h"

#include "DocumentFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace ToolsDocuments;
using namespace DocumentFixtures;

std::filesystem::path folder()
{
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("document-readers-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

const std::string& written(const std::string& name, const std::string& (*make)())
{
    static std::map<std::string, std::string> paths;
    auto found = paths.find(name);
    if (found != paths.end()) return found->second;
    const std::string path = (folder() / name).string();
    std::ofstream(path, std::ios::binary) << make();
    return paths[name] = path;
}

const std::string& largeWord()
{
    static const std::string bytes = [] {
        std::string body;
        for (int page = 1; page <= 300; ++page) {
            body += "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>Hoofdstuk " + std::to_string(page) + "</w:t></w:r></w:p>";
            for (int line = 0; line < 30; ++line)
                body += "<w:p><w:r><w:t>Dit is regel " + std::to_string(line) + " van pagina " + std::to_string(page) +
                        " met wat gewone tekst om de bladzijde te vullen.</w:t></w:r></w:p>";
        }
        return wordPackage(body);
    }();
    return bytes;
}

const std::string& largeSheet()
{
    static const std::string bytes = [] {
        std::string rows = "<row><c t=\"inlineStr\"><is><t>Naam</t></is></c><c t=\"inlineStr\"><is><t>Aantal</t></is></c><c t=\"inlineStr\"><is><t>Prijs</t></is></c></row>";
        for (int r = 0; r < 100'000; ++r)
            rows += "<row><c t=\"inlineStr\"><is><t>Artikel " + std::to_string(r) + "</t></is></c><c><v>" + std::to_string(r % 97) +
                    "</v></c><c><v>" + std::to_string(r) + ".25</v></c></row>";
        const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        auto entries = packageEssentials("xl/workbook.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                                         relationships + "/officeDocument");
        entries.push_back({"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + relationships +
                                                  "\"><sheets><sheet name=\"Blad1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
        entries.push_back({"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                         "<Relationship Id=\"rId1\" Type=\"" + relationships + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"});
        entries.push_back({"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + "</sheetData></worksheet>"});
        return buildZip(entries);
    }();
    return bytes;
}

const std::string& largePDF()
{
    static const std::string bytes = [] {
        std::vector<std::vector<std::string>> pages(500);
        for (int p = 0; p < 500; ++p)
            for (int line = 0; line < 30; ++line)
                pages[static_cast<std::size_t>(p)].push_back("Regel " + std::to_string(line) + " van pagina " + std::to_string(p + 1) + " met gewone tekst.");
        return buildPDF(pages);
    }();
    return bytes;
}

// Times one command per iteration; skips when it fails (the reference is not installed).
void runCommand(benchmark::State& state, const std::string& command)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("reference failed or missing: " + command).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void timed(benchmark::State& state, const std::function<void()>& work)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void DocxText(benchmark::State& state)
{
    const std::string& path = written("large.docx", &largeWord);
    timed(state, [&] {
        std::ifstream stream(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(stream)), {});
        auto archive = ZipArchive::open(std::move(bytes));
        benchmark::DoNotOptimize(wordDocumentText(*archive)->text.size());
    });
}
void DocxPandocReference(benchmark::State& state)
{
    runCommand(state, "pandoc -t plain -o /dev/null " + written("large.docx", &largeWord));
}

// A 100,000-row workbook converted by LibreOffice from a CSV of numbers, names, counts, prices,
// dates and notes: shared strings, a style and a reference on every cell, dates as styled serial
// numbers. Empty when soffice is not installed or the conversion fails.
const std::string& libreOfficeSheet()
{
    static const std::string path = []() -> std::string {
        const auto csv = folder() / "rows.csv";
        {
            std::ofstream out(csv, std::ios::binary);
            static const char* const notes[] = {"Levering op afspraak", "Graag bellen voor bezorging, \"\"achterom\"\"",
                                                "Retour: verpakking beschadigd", "", "Klant vraagt om factuur per e-mail"};
            out << "Nummer,Naam,Aantal,Prijs,Datum,Groep,Notitie\n";
            char date[16];
            for (int r = 0; r < 100'000; ++r) {
                std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2020 + r % 6, 1 + r % 12, 1 + r % 28);
                out << r << ",Artikel " << r << ',' << r % 97 << ',' << r << ".25," << date << ",Groep " << r % 13 << ",\""
                    << notes[r % 5] << (r % 7 == 0 ? " " + std::to_string(r) : std::string()) << "\"\n";
            }
        }
        const std::string command = "soffice --headless -env:UserInstallation=file://" + (folder() / "profile").string() +
                                    " --infilter=CSV:44,34,76,1,,1033,false,true --convert-to xlsx --outdir '" + folder().string() + "' '" + csv.string() + "' >/dev/null 2>&1";
        const auto converted = folder() / "rows.xlsx";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(converted)) return {};
        return converted.string();
    }();
    return path;
}

// A workbook LibreOffice converted from a CSV of 100,000 rows and five columns: a name and a group
// that repeat (shared strings), a date, a count and a price. Empty when soffice is missing or the
// conversion fails.
const std::string& libreOfficeFiveColumns()
{
    static const std::string path = []() -> std::string {
        const auto made = folder() / "five";
        std::filesystem::create_directories(made);
        const auto csv = made / "orders.csv";
        {
            std::ofstream out(csv, std::ios::binary);
            static const char* const groups[] = {"Groente", "Fruit", "Zuivel", "Brood", "Dranken", "Diepvries", "Kaas"};
            out << "Artikel,Groep,Datum,Aantal,Prijs\n";
            char date[16];
            for (int r = 0; r < 100'000; ++r) {
                std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2019 + r % 7, 1 + r % 12, 1 + r % 28);
                out << "Artikel " << r % 500 << ',' << groups[r % 7] << ',' << date << ',' << r % 97 << ',' << (r % 1000) << '.'
                    << (r % 100 < 10 ? "0" : "") << r % 100 << '\n';
            }
        }
        const std::string command = "soffice --headless -env:UserInstallation=file://" + (folder() / "profile").string() +
                                    " --infilter=CSV:44,34,76,1 --convert-to xlsx --outdir '" + made.string() + "' '" +
                                    csv.string() + "' >/dev/null 2>&1";
        const auto converted = made / "orders.xlsx";
        if (std::system(command.c_str()) != 0 || !std::filesystem::exists(converted)) return {};
        return converted.string();
    }();
    return path;
}

double childrenCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct ReferenceTime {
    double seconds = -1;
    double cpuSeconds = -1;
};

// The reference's time for one read of `path`, wall and CPU, measured once per file and run. On a
// loaded machine the CPU times compare the work itself.
ReferenceTime openpyxlTime(const std::string& path)
{
    static std::map<std::string, ReferenceTime> measured;
    if (auto found = measured.find(path); found != measured.end()) return found->second;
    const std::string command = "/usr/bin/python3 -c \"import openpyxl,sys; wb=openpyxl.load_workbook(sys.argv[1], read_only=True); "
                                "n=sum(1 for ws in wb.worksheets for r in ws.iter_rows(values_only=True))\" '" + path + "'";
    const auto cpuBefore = childrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool ran = std::system(command.c_str()) == 0;
    ReferenceTime time;
    if (ran) {
        time.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        time.cpuSeconds = childrenCpuSeconds() - cpuBefore;
    }
    return measured[path] = time;
}

// Times `work` over the state's iterations, wall and CPU, and sets the ratios against openpyxl's one
// read-only pass over `path` in the same run.
void besideOpenpyxl(benchmark::State& state, const std::string& path, const std::function<void()>& work)
{
    double ours = 0;
    double oursCpu = 0;
    timed(state, [&] {
        const auto start = std::chrono::steady_clock::now();
        const auto cpuStart = std::clock();
        work();
        oursCpu += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    if (state.error_occurred()) return;
    const auto reference = openpyxlTime(path);
    if (reference.seconds < 0) {
        state.SetLabel("openpyxl missing: no comparison");
        return;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["openpyxl_ms"] = reference.seconds * 1000;
    state.counters["x_faster"] = reference.seconds / (ours / iterations);
    state.counters["openpyxl_cpu_ms"] = reference.cpuSeconds * 1000;
    state.counters["x_faster_cpu"] = reference.cpuSeconds / (oursCpu / iterations);
}

void xlsxRows(benchmark::State& state, const std::string& path)
{
    besideOpenpyxl(state, path, [&] {
        std::ifstream stream(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(stream)), {});
        auto sheets = SpreadsheetReader::readWorkbook(bytes);
        benchmark::DoNotOptimize(SpreadsheetReader::workbookText(*sheets).size());
    });
}

void XlsxRows(benchmark::State& state)
{
    xlsxRows(state, written("large.xlsx", &largeSheet));
}
void XlsxRowsLibreOffice(benchmark::State& state)
{
    const std::string& path = libreOfficeSheet();
    if (path.empty()) {
        state.SkipWithError("soffice missing or the conversion failed: no LibreOffice workbook");
        return;
    }
    xlsxRows(state, path);
}

// The whole extraction a run does of that workbook (the file read, the sheets and their text, OCR
// off), beside openpyxl's read-only pass over the same file in the same run (target: at least 20x).
void XlsxExtractLibreOffice(benchmark::State& state)
{
    const std::string& path = libreOfficeFiveColumns();
    if (path.empty()) {
        state.SkipWithError("soffice missing or the conversion failed: no LibreOffice workbook");
        return;
    }
    std::size_t characters = 0;
    besideOpenpyxl(state, path, [&] {
        LocalDocumentExtractionOptions options;
        options.ocr = LocalOCRMode::off;
        auto extracted = LocalDocumentExtractor::extractFile(path, options);
        characters = extracted ? extracted->text.size() : 0;
        if (characters == 0) state.SkipWithError("the extraction gave no text");
    });
    state.counters["textBytes"] = static_cast<double>(characters);
}

void PdfText(benchmark::State& state)
{
    const std::string& path = written("large.pdf", &largePDF);
    timed(state, [&] {
        LocalDocumentExtractionOptions options;
        options.ocr = LocalOCRMode::off;
        benchmark::DoNotOptimize(LocalDocumentExtractor::extractFile(path, options)->text.size());
    });
}
void PdfPdftotextReference(benchmark::State& state)
{
    runCommand(state, "pdftotext " + written("large.pdf", &largePDF) + " /dev/null");
}

} // namespace

BENCHMARK(DocxText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DocxPandocReference)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XlsxRows)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XlsxRowsLibreOffice)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(XlsxExtractLibreOffice)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PdfText)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PdfPdftotextReference)->UseManualTime()->Unit(benchmark::kMillisecond);

// The built-in slide and sheet renderers beside LibreOffice's headless PDF conversion of the same
// files, in one run: a 40-slide deck (to PDF, and to PDF with every slide drawn as a JPEG image
// block as the render tool sends them) and a 10,000-row workbook (to PDF). LibreOffice runs as a
// child process with a fresh profile, as the render tool runs it; without it those benchmarks are
// skipped with a message.
//   OfficeRenderBench --benchmark_repetitions=3
#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/RenderOutput.h"
#include "ToolsOffice/SheetRenderer.h"
#include "ToolsOffice/SlideRenderer.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace ToolsOffice;

// 40 slides: a cover, then bullets, tables and step rows in turn.
const std::string& fortySlides()
{
    // Built on the first call and kept for the process, so every caller gets a reference to the
    // same bytes and the deck is composed only once.
    static const std::string bytes = [] {
        std::string markdown = "# Jaarplan\n\n";
        for (int section = 1; section <= 39; ++section) {
            // Sections 1 to 39 give 13 slides of each kind, which with the cover makes 40. Section
            // 1 gets bullets, 2 gets steps, 3 gets a table, and then the cycle repeats. Changing
            // the loop's bound changes the slide count that the function's name promises.
            switch (section % 3) {
            case 0:
                markdown += "## Cijfers " + std::to_string(section) + "\n\n| Kwartaal | Omzet | Groei |\n|---|---|---|\n";
                for (int row = 1; row <= 4; ++row)
                    markdown += "| Q" + std::to_string(row) + " | " + std::to_string(row * 120) + " | " + std::to_string(row) + "% |\n";
                break;
            case 1:
                markdown += "## Doelen " + std::to_string(section) + "\n\n- Omzet **verhogen** met tien procent\n- Nieuwe klanten "
                            "in *Gent* en Antwerpen\n- Kosten bewaken en rapporteren\n- Tevredenheid meten\n";
                break;
            default: markdown += "## Aanpak " + std::to_string(section) + " {steps}\n\n1. Analyseren\n2. Bouwen\n3. Meten\n"; break;
            }
            markdown += "\n";
        }
        auto deck = PptxWriter::init(DocumentStyle{}, std::nullopt);
        deck.render(markdown);
        return deck.makePackage("Jaarplan").value();
    }();
    return bytes;
}

// 10,000 rows of five columns, a formula per row.
const std::string& tenThousandRows()
{
    static const std::string bytes = [] {
        InputSheet sheet{"Omzet", {}};
        sheet.rows.push_back({InputCell::value(CellValue::text("Regio")), InputCell::value(CellValue::text("Maand")),
                              InputCell::value(CellValue::text("Omzet")), InputCell::value(CellValue::text("Kosten")),
                              InputCell::value(CellValue::text("Winst"))});
        const char* regions[] = {"Noord", "Oost", "Zuid", "West"};
        // The loop variable is the sheet's own row number: the header takes row 1, so data starts
        // at 2 and the formulas can name their own row. Row 2 holds Zuid, month 3, 1002 and 402,
        // and its formula C2-D2 comes to 600.
        for (int row = 2; row <= 10'000; ++row)
            sheet.rows.push_back({InputCell::value(CellValue::text(regions[row % 4])), InputCell::value(CellValue::number(row % 12 + 1)),
                                  InputCell::value(CellValue::number(1000 + row)), InputCell::value(CellValue::number(400 + row % 97)),
                                  InputCell::formula("C" + std::to_string(row) + "-D" + std::to_string(row))});
        return createWorkbook({sheet}, "1F4E79").value();
    }();
    return bytes;
}

std::filesystem::path folder()
{
    // Both input files are written once per process, on the first call. The process id in the name
    // keeps runs at the same time out of each other's folder.
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("office-render-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before anything reads it.
        std::ofstream(made / "plan.pptx", std::ios::binary) << fortySlides();
        std::ofstream(made / "omzet.xlsx", std::ios::binary) << tenThousandRows();
        return made;
    }();
    return path;
}

void SlidesBuiltInToPDF(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        // The renderer is made anew from the package bytes in each iteration, so opening the deck
        // counts towards the time as well as drawing it.
        auto output = SlideRenderer::init(fortySlides())->renderPDF();
        size = output->pdf.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["pdfBytes"] = static_cast<double>(size);
}
BENCHMARK(SlidesBuiltInToPDF)->Unit(benchmark::kMillisecond)->Iterations(3);

void SlidesBuiltInToJPEGs(benchmark::State& state)
{
    // Calling folder() here, ahead of the loop, also builds the deck and the workbook, so none of
    // that falls into the measured time.
    const auto dir = folder() / "slides";
    std::filesystem::create_directories(dir);
    std::size_t images = 0;
    for (auto _ : state) {
        auto output = SlideRenderer::init(fortySlides())->renderPDF();
        // The PDF has to be on disk and closed before the next line, which takes it by path.
        std::ofstream(dir / "plan.pdf", std::ios::binary) << output->pdf;
        auto pages = OfficeImage::renderPDFPages((dir / "plan.pdf").string(), dir.string(), 1, 40);
        // Reset on every pass, so the counter reports the images of the last pass and not a sum
        // over all three.
        images = 0;
        for (const auto& file : pages->files)
            if (renderImageBlock(file)) ++images;
    }
    state.counters["jpegs"] = static_cast<double>(images);
}
BENCHMARK(SlidesBuiltInToJPEGs)->Unit(benchmark::kMillisecond)->Iterations(3);

void SheetBuiltInToPDF(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        auto output = SheetRenderer::render(tenThousandRows());
        size = output->pdf.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["pdfBytes"] = static_cast<double>(size);
}
BENCHMARK(SheetBuiltInToPDF)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file argument must be a name that folder() writes, because the command refers to it relative
// to that directory.
void libreOffice(benchmark::State& state, const char* file)
{
    // The shell's exit status tells whether soffice is on the PATH. Returning here also keeps the
    // unmeasured first conversion from being tried.
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        state.SkipWithError("LibreOffice (soffice) is not installed");
        return;
    }
    const auto dir = folder();
    // The cd makes the converted PDF land in the bench's folder, while HOME and the profile
    // setting keep the user's own LibreOffice configuration out of the run.
    const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' soffice -env:UserInstallation=file://" +
                                (dir / "profile").string() + " --headless --convert-to pdf " + file + " >/dev/null 2>&1";
    // The first run makes the profile; it is not measured.
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("LibreOffice did not convert the file");
        return;
    }
    // Each iteration starts a new shell and a new soffice process, so start-up is part of the
    // figure, whereas the built-in renderers run inside this process.
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("LibreOffice did not convert the file");
}

void SlidesLibreOfficeHeadless(benchmark::State& state) { libreOffice(state, "plan.pptx"); }
BENCHMARK(SlidesLibreOfficeHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

void SheetLibreOfficeHeadless(benchmark::State& state) { libreOffice(state, "omzet.xlsx"); }
BENCHMARK(SheetLibreOfficeHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The built-in Word renderer beside LibreOffice's headless PDF conversion of the same 100-page DOCX
// (target: at least 3x faster). LibreOffice runs as a child process with a fresh profile, as the
// render tool runs it; without it that benchmark is skipped with a message.
//   DocxRenderBench --benchmark_repetitions=3
#include "ToolsOffice/DocxRenderer.h"
#include "ToolsOffice/DocxWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace ToolsOffice;

// About 100 A4 pages: headings, paragraphs, lists and a table per chapter, page breaks between.
const std::string& hundredPages()
{
    static const std::string bytes = [] {
        std::string markdown = "# Jaarverslag\n\n";
        for (int chapter = 1; chapter <= 50; ++chapter) {
            if (chapter > 1) markdown += "\n<!-- DOCUMENT_BREAK -->\n\n";
            markdown += "## Hoofdstuk " + std::to_string(chapter) + "\n\n";
            for (int paragraph = 0; paragraph < 14; ++paragraph)
                markdown += "Dit is alinea " + std::to_string(paragraph) +
                            " van het hoofdstuk, met **vette** en *schuine* woorden en genoeg tekst om over meerdere regels "
                            "te lopen, zodat de terugloop en de paginering echt werk hebben. Nog een zin die het verslag "
                            "wat langer maakt dan een enkele regel.\n\n";
            markdown += "1. Eerste punt\n2. Tweede punt\n   - genest punt\n\n| Kwartaal | Omzet | Opmerking |\n|---|---:|---|\n";
            for (int row = 1; row <= 8; ++row) markdown += "| Q" + std::to_string(row) + " | " + std::to_string(row * 100) + " | rustig |\n";
            markdown += "\n";
        }
        return DocxWriter(DocumentStyle{}).write(markdown).value();
    }();
    return bytes;
}

std::filesystem::path folder()
{
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("docx-render-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(made);
        std::ofstream(made / "verslag.docx", std::ios::binary) << hundredPages();
        return made;
    }();
    return path;
}

void BuiltInRenderer(benchmark::State& state)
{
    const std::string& bytes = hundredPages();
    std::size_t size = 0;
    for (auto _ : state) {
        auto renderer = DocxRenderer::init(bytes);
        auto output = renderer->render();
        size = output->pdf.size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["pdfBytes"] = static_cast<double>(size);
    std::ofstream(folder() / "eigen.pdf", std::ios::binary) << DocxRenderer::init(bytes)->render()->pdf;
}
BENCHMARK(BuiltInRenderer)->Unit(benchmark::kMillisecond)->Iterations(3);

void LibreOfficeHeadless(benchmark::State& state)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
        state.SkipWithError("LibreOffice (soffice) is not installed");
        return;
    }
    const auto dir = folder();
    const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' soffice -env:UserInstallation=file://" +
                                (dir / "profile").string() + " --headless --convert-to pdf verslag.docx >/dev/null 2>&1";
    // The first run makes the profile; it is not measured.
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("LibreOffice did not convert the document");
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("LibreOffice did not convert the document");
}
BENCHMARK(LibreOfficeHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

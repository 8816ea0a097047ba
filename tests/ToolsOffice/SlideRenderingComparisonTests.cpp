// The built-in slide renderer against LibreOffice Impress as an independent reference: decks from
// the project's own writer and a deck Impress itself wrote must give the same pages with the same
// words, and pages that look alike.
#include "ToolsOffice/SlideRenderer.h"

#include "DesktopCore/Base64.h"
#include "RenderingComparison.h"
#include "TestImages.h"
#include "ToolsOffice/PptxWriter.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ToolsOffice;
using namespace RenderingComparison;

namespace {

// Mean absolute grey difference (0-255) allowed per slide at 12 dots per inch. Glyph rasterisation
// and line positions differ slightly: this renderer measures 0.5 to 2.3 against Impress. Two
// different slides of the same deck differ by 5.4 (two text slides) to 31 (cover and text slide),
// so a missing shape, a wrong fill or text on other lines stays above the limit.
constexpr double pixelTolerance = 4;

std::string dataURL(const std::string& bytes)
{
    return "data:image/png;base64," +
           DesktopCore::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string deckMarkdown()
{
    return "# Kwartaalplan voor het komende jaar\n\n## Doelen\n\n- Omzet **verhogen** met tien procent\n- Nieuwe klanten in "
           "*Gent*\n- Kosten bewaken\n\n"
           "## Cijfers\n\nDe cijfers per kwartaal:\n\n| Kwartaal | Omzet | Groei |\n|---|---|---|\n| Q1 | 120 | 4% |\n| Q2 | 135 | 6% |\n\n"
           "## Aanpak {steps}\n\n1. Analyseren\n2. Bouwen\n3. Meten\n\n"
           "## Beeld\n\nDe grafiek laat de groei zien.\n\n![Groeigrafiek](" +
           dataURL(TestImages::png(300, 200)) +
           ")\n\n## Twee kanten {two_columns}\n\n- Voordelen van het plan\n- Sneller leveren\n\n- Nadelen van het plan\n- Meer werk\n\n"
           "## Slot {statement}\n\nSamen maken we het verschil.";
}

std::string writtenDeck()
{
    auto deck = PptxWriter::init(DocumentStyle{}, PptxWriter::lightTint(DocumentStyle{}));
    deck.render(deckMarkdown());
    auto bytes = deck.makePackage("Kwartaalplan");
    return bytes ? *bytes : std::string();
}

} // namespace

TEST(SlideRenderingComparisonTests, SlidesTextAndPixelsAgreeWithLibreOffice)
{
    TestSupport::TemporaryFolder home("office-home");
    auto libreOffice = reference(home);
    if (!libreOffice) GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    TestSupport::TemporaryFolder folder("slide-compare");

    std::vector<std::pair<std::string, std::string>> corpus; // name, PPTX bytes
    const std::string ownDeck = writtenDeck();
    ASSERT_FALSE(ownDeck.empty());
    corpus.emplace_back("plan", ownDeck);
    {
        // The same deck saved again by Impress: its own master, layouts, placeholders and table markup.
        std::filesystem::create_directories(folder / "impress");
        writeFile(folder / "bron.pptx", ownDeck);
        const std::string profile = "file://" + (home.path() / "profile").string();
        auto converted = captured("cd '" + folder.path().string() + "' && HOME='" + home.path().string() + "' '" +
                                  libreOffice->soffice + "' -env:UserInstallation=" + profile +
                                  " --headless --convert-to 'pptx:Impress MS PowerPoint 2007 XML' --outdir impress bron.pptx "
                                  ">/dev/null 2>&1");
        ASSERT_TRUE(converted) << "Impress did not save the deck";
        corpus.emplace_back("impress", readFile((folder.path() / "impress" / "bron.pptx").string()));
        ASSERT_FALSE(corpus.back().second.empty());
    }

    for (const auto& [name, bytes] : corpus) {
        SCOPED_TRACE(name);
        const std::string pptxPath = folder / (name + ".pptx");
        writeFile(pptxPath, bytes);
        auto renderer = SlideRenderer::make(bytes);
        ASSERT_TRUE(renderer);
        auto output = renderer->renderPDF();
        ASSERT_TRUE(output) << output.error().message;
        const std::string ours = folder / (name + "-eigen.pdf");
        writeFile(ours, output->pdf);
        auto theirs = OfficeProcess::convertToPDF(libreOffice->soffice, pptxPath, folder.path().string(), libreOffice->environment);
        ASSERT_TRUE(theirs) << theirs.error().message;
        for (const auto& warning : output->warnings) std::printf("%s warning: %s\n", name.c_str(), warning.c_str());

        const int count = pages(ours);
        ASSERT_EQ(count, pages(*theirs));
        for (int page = 1; page <= count; ++page) {
            const auto mine = pageWords(ours, page), reference = pageWords(*theirs, page);
            std::vector<std::string> onlyMine, onlyReference;
            std::ranges::set_difference(mine, reference, std::back_inserter(onlyMine));
            std::ranges::set_difference(reference, mine, std::back_inserter(onlyReference));
            EXPECT_EQ(onlyMine, onlyReference) << "words on slide " << page << " that only one renderer shows";
            const double difference = meanDifference(ours, *theirs, page, 12);
            EXPECT_LE(difference, pixelTolerance) << "slide " << page;
            std::printf("%s slide %d: mean grey difference %.2f\n", name.c_str(), page, difference);
        }
    }
}

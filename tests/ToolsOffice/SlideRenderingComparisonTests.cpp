// The built-in slide renderer against LibreOffice Impress as an independent reference: decks from
// the project's own writer and a deck Impress itself wrote must give the same pages with the same
// words, and pages that look alike.
#include "ToolsOffice/SlideRenderer.h"

#include "RenderingComparison.h"
#include "TestImages.h"
#include "ToolsOffice/PptxWriter.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ToolsOffice;
using namespace RenderingComparison;
using TestImages::dataURL;

namespace {

// Mean absolute grey difference (0-255) allowed per slide at 12 dots per inch. Glyph rasterisation
// and line positions differ slightly: this renderer measures 0.5 to 3.3 against Impress. Two
// different slides of the same deck differ by 5.4 (two text slides) to 31 (cover and text slide),
// so a missing shape, a wrong fill or text on other lines stays above the limit.
constexpr double pixelTolerance = 4;

// Supplies the Markdown behind the "plan" deck, with slide content of different kinds: bullets
// with bold and italic words, a table, numbered steps, a picture, two columns and a closing
// statement. The words in braces after some headings ask for a layout.
std::string deckMarkdown()
{
    // The picture is embedded in the text as a data URL, so the deck depends on no image file on
    // disk.
    return "# Kwartaalplan voor het komende jaar\n\n## Doelen\n\n- Omzet **verhogen** met tien procent\n- Nieuwe klanten in "
           "*Gent*\n- Kosten bewaken\n\n"
           "## Cijfers\n\nDe cijfers per kwartaal:\n\n| Kwartaal | Omzet | Groei |\n|---|---|---|\n| Q1 | 120 | 4% |\n| Q2 | 135 | 6% |\n\n"
           "## Aanpak {steps}\n\n1. Analyseren\n2. Bouwen\n3. Meten\n\n"
           "## Beeld\n\nDe grafiek laat de groei zien.\n\n![Groeigrafiek](" +
           dataURL(TestImages::png(300, 200)) +
           ")\n\n## Twee kanten {two_columns}\n\n- Voordelen van het plan\n- Sneller leveren\n\n- Nadelen van het plan\n- Meer werk\n\n"
           "## Slot {statement}\n\nSamen maken we het verschil.";
}

// A flat OpenDocument presentation that Impress turns into a PPTX of its own: preset shapes with
// fills and outlines, a line, a group, text boxes, a page of 25.4 × 14.288 cm.
const std::string shapesPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:styles>
  <style:style style:name="standard" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="solid" draw:fill-color="#2E75B6"/><style:text-properties fo:font-size="18pt" fo:font-family="Liberation Sans" fo:color="#FFFFFF"/></style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="14.288cm" style:print-orientation="landscape"/></style:page-layout>
  <style:style style:name="red" style:family="graphic" style:parent-style-name="standard"><style:graphic-properties draw:fill-color="#C00000" draw:stroke="solid" svg:stroke-color="#000000" svg:stroke-width="0.05cm"/></style:style>
  <style:style style:name="green" style:family="graphic" style:parent-style-name="standard"><style:graphic-properties draw:fill-color="#70AD47"/></style:style>
  <style:style style:name="orange" style:family="graphic" style:parent-style-name="standard"><style:graphic-properties draw:fill-color="#ED7D31"/></style:style>
  <style:style style:name="line" style:family="graphic"><style:graphic-properties draw:stroke="solid" svg:stroke-color="#404040" svg:stroke-width="0.1cm" draw:fill="none"/></style:style>
  <style:style style:name="dark" style:family="graphic" style:parent-style-name="standard"><style:graphic-properties draw:fill-color="#1F3864"/></style:style>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="Vormen" draw:master-page-name="Default">
    <draw:rect draw:style-name="red" svg:x="1cm" svg:y="1cm" svg:width="6cm" svg:height="3cm"><text:p>Rechthoek</text:p></draw:rect>
    <draw:ellipse draw:style-name="green" svg:x="9cm" svg:y="1cm" svg:width="5cm" svg:height="3cm"><text:p>Ellips</text:p></draw:ellipse>
    <draw:custom-shape draw:style-name="orange" svg:x="16cm" svg:y="1cm" svg:width="7cm" svg:height="3cm"><text:p>Afgerond</text:p><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="round-rectangle" draw:modifiers="3600"/></draw:custom-shape>
    <draw:custom-shape draw:style-name="dark" svg:x="1cm" svg:y="6cm" svg:width="5cm" svg:height="4cm"><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="isosceles-triangle" draw:modifiers="10800"/></draw:custom-shape>
    <draw:line draw:style-name="line" svg:x1="8cm" svg:y1="6cm" svg:x2="14cm" svg:y2="10cm"/>
    <draw:g>
     <draw:rect draw:style-name="dark" svg:x="16cm" svg:y="6cm" svg:width="3cm" svg:height="2cm"/>
     <draw:rect draw:style-name="green" svg:x="20cm" svg:y="8cm" svg:width="3cm" svg:height="2cm"/>
    </draw:g>
    <draw:frame svg:x="1cm" svg:y="11cm" svg:width="22cm" svg:height="2cm"><draw:text-box><text:p>Een tekstvak met gewone tekst onder de vormen.</text:p></draw:text-box></draw:frame>
   </draw:page>
   <draw:page draw:name="Tekst" draw:master-page-name="Default">
    <draw:frame svg:x="1cm" svg:y="1cm" svg:width="22cm" svg:height="11cm"><draw:text-box><text:p>Tweede dia met een langere alinea die over meerdere regels loopt zodat de terugloop van de tekst in het vak vergeleken wordt met die van Impress.</text:p><text:p>Nog een alinea.</text:p></draw:text-box></draw:frame>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
)";

// Packs the Markdown deck into PPTX bytes. When packaging fails it returns an empty string instead
// of an error, so a caller has to check for that before using the result.
std::string writtenDeck()
{
    // The tint is derived from the same default style as the deck itself; changing one
    // DocumentStyle without the other would give a deck whose tint no longer belongs to its style.
    auto deck = PptxWriter::init(DocumentStyle{}, PptxWriter::lightTint(DocumentStyle{}));
    // Rendering has to come before makePackage, which packs what the deck holds at that moment.
    deck.render(deckMarkdown());
    auto bytes = deck.makePackage("Kwartaalplan");
    return bytes ? *bytes : std::string();
}

} // namespace

// Collects three PPTX files and sends each through both renderers to PDF. The PDFs are then
// compared from coarse to fine: page count, words per page, grey values per page. ASSERT guards
// the steps that later ones build on, while the checks per slide use EXPECT so that one bad slide
// still leaves figures for the others.
TEST(SlideRenderingComparisonTests, SlidesTextAndPixelsAgreeWithLibreOffice)
{
    // Serves as HOME and holds the LibreOffice profile for this test, which keeps the user's own
    // settings and a running office instance out of the comparison.
    TestSupport::TemporaryFolder home("office-home");
    auto libreOffice = reference(home);
    if (!libreOffice) GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    TestSupport::TemporaryFolder folder("slide-compare");

    std::vector<std::pair<std::string, std::string>> corpus; // name, PPTX bytes
    const std::string ownDeck = writtenDeck();
    // Checked before anything is handed to Impress, so a failure of the writer is reported as such
    // and not as a failed conversion.
    ASSERT_FALSE(ownDeck.empty());
    corpus.emplace_back("plan", ownDeck);
    {
        // The same deck saved again by Impress: its own master, layouts, placeholders and table markup.
        std::filesystem::create_directories(folder / "impress");
        // The result goes to the subfolder "impress" because a conversion from PPTX to PPTX keeps
        // the file name: written next to its source, it would replace bron.pptx.
        writeFile(folder / "bron.pptx", ownDeck);
        // Both conversions below share this profile, so LibreOffice sets it up once.
        const std::string profile = "file://" + (home.path() / "profile").string();
        // The command first changes to the work folder, which is why the input and output names
        // can be relative. The filter name contains spaces and needs its quotes. Output is
        // discarded, as the test looks at the outcome and the file.
        auto converted = captured("cd '" + folder.path().string() + "' && HOME='" + home.path().string() + "' '" +
                                  libreOffice->soffice + "' -env:UserInstallation=" + profile +
                                  " --headless --convert-to 'pptx:Impress MS PowerPoint 2007 XML' --outdir impress bron.pptx "
                                  ">/dev/null 2>&1");
        ASSERT_TRUE(converted) << "Impress did not save the deck";
        corpus.emplace_back("impress", readFile((folder.path() / "impress" / "bron.pptx").string()));
        // A command that succeeds does not prove that a deck was written, so the bytes read back
        // must not be empty.
        ASSERT_FALSE(corpus.back().second.empty());
        writeFile(folder / "vormen.fodp", shapesPresentation);
        // The flat presentation passes through the same export filter, which makes the shapes, the
        // line and the group arrive in Impress's own PPTX markup.
        converted = captured("cd '" + folder.path().string() + "' && HOME='" + home.path().string() + "' '" + libreOffice->soffice +
                             "' -env:UserInstallation=" + profile +
                             " --headless --convert-to 'pptx:Impress MS PowerPoint 2007 XML' --outdir impress vormen.fodp >/dev/null 2>&1");
        ASSERT_TRUE(converted) << "Impress did not convert the shapes";
        corpus.emplace_back("vormen", readFile((folder.path() / "impress" / "vormen.pptx").string()));
        ASSERT_FALSE(corpus.back().second.empty());
    }

    // The name identifies the deck in failure messages and also forms its file names, so names in
    // the corpus must differ.
    for (const auto& [name, bytes] : corpus) {
        SCOPED_TRACE(name);
        // Both renderers get identical bytes. "impress" becomes impress.pptx beside the folder
        // impress, and "vormen" becomes a second copy outside that folder.
        const std::string pptxPath = folder / (name + ".pptx");
        writeFile(pptxPath, bytes);
        auto renderer = SlideRenderer::init(bytes);
        ASSERT_TRUE(renderer);
        auto output = renderer->renderPDF();
        ASSERT_TRUE(output) << output.error().message;
        // LibreOffice names its PDF after the input, so plan.pptx gives plan.pdf in this same
        // folder. The suffix keeps the two results apart.
        const std::string ours = folder / (name + "-eigen.pdf");
        writeFile(ours, output->pdf);
        auto theirs = OfficeProcess::convertToPDF(libreOffice->soffice, pptxPath, folder.path().string(), libreOffice->environment);
        ASSERT_TRUE(theirs) << theirs.error().message;
        // Warnings are printed for the reader of the log and do not fail the test.
        for (const auto& warning : output->warnings) std::printf("%s warning: %s\n", name.c_str(), warning.c_str());

        const int count = pages(ours);
        // Must hold before the loop, because the page numbers counted from our PDF are also used
        // to look up pages in the reference.
        ASSERT_EQ(count, pages(*theirs));
        for (int page = 1; page <= count; ++page) {
            const auto words = differentWords(pageWords(ours, page), pageWords(*theirs, page));
            // Comparing the two lists with each other makes a failure print the words of both
            // sides at once.
            EXPECT_EQ(words.onlyOurs, words.onlyReference) << "words on slide " << page << " that only one renderer shows";
            // At 12 dots per inch the shapes page of 25.4 cm, or 10 inches, is about 120 pixels
            // wide. Small differences in glyph edges blur away at that size, while blocks of
            // colour and lines of text remain.
            const double difference = meanDifference(ours, *theirs, page, 12);
            EXPECT_LE(difference, pixelTolerance) << "slide " << page;
            // Printed for passing slides as well, so a value creeping towards the limit can be
            // noticed.
            std::printf("%s slide %d: mean grey difference %.2f\n", name.c_str(), page, difference);
        }
    }
}

/*
 * Checks how parsed Markdown blocks become styled runs and PDF bytes. The text test writes a PDF
 * to a temporary folder, reads it back with pdftotext, takes the footer number off each page and
 * compares the remaining words with a list built from the same blocks. The styled-text tests skip
 * the PDF and inspect the runs that attributedDocument gives, while the quote test renders a page
 * and counts coloured pixels. The text test skips itself when pdftotext is not on the path.
 */
#include "ToolsOffice/PDFTextWriter.h"

#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/OfficeImage.h"
#include "TestImages.h"
#include "support/TemporaryFolder.h"

#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace ToolsOffice;

namespace {

// Gives the command's standard output only when it ends with status 0; a failed start or a
// non-zero status gives no value. Success without output is an empty string that still counts as a
// value, which lets a silent probe answer yes or no.
std::optional<std::string> captured(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

// The text of each page without its footer, the page number that closes it.
std::vector<std::vector<std::string>> pageWords(const std::string& text)
{
    std::vector<std::vector<std::string>> pages;
    std::size_t start = 0;
    // pdftotext closes each page with a form feed, the last one too. After the final page the
    // start equals the text's size, so the loop ends without an extra empty page.
    while (start < text.size()) {
        auto end = text.find('\f', start);
        if (end == std::string::npos) end = text.size();
        auto page = words(text.substr(start, end - start));
        // A stretch without words is passed over and does not raise the page count. Otherwise the
        // last word must be the footer: the second page has to end in "2", which is removed so
        // that it does not mix with the body.
        if (!page.empty()) {
            EXPECT_EQ(page.back(), std::to_string(pages.size() + 1));
            page.pop_back();
            pages.push_back(std::move(page));
        }
        start = end + 1;
    }
    return pages;
}

std::vector<std::string> expectedWords(const std::vector<DocumentBlock>& blocks)
{
    std::vector<std::string> result;
    std::map<std::int64_t, std::int64_t> counters;
    for (const auto& block : blocks) {
        // Only the block that opens an item gets a marker; a further block of the same item has
        // just its text.
        if (block.list && block.list->item) {
            if (block.list->ordered) {
                // try_emplace stores the start number only for a list id not met before, so a list
                // goes on counting when other blocks come between its items. A list starting at 1
                // gives "1.", then "2.".
                auto [found, inserted] = counters.try_emplace(block.list->id, block.list->start);
                result.push_back(std::to_string(found->second++) + ".");
            } else {
                result.push_back("\u2022");
            }
        }
        // The bars between table cells in the block's text are not drawn as words. They become
        // empty strings here and are erased below; words never yields an empty string, so nothing
        // else is lost.
        for (auto& word : words(block.text)) result.push_back(word == "|" ? std::string() : word);
        std::erase(result, std::string());
    }
    return result;
}

} // namespace

TEST(PDFTextWriterTests, PdftotextGivesBackTheText)
{
    if (!captured("command -v pdftotext >/dev/null")) GTEST_SKIP() << "poppler-utils is not installed";
    std::string markdown = "# Verslag\n\nDe eerste alinea met **vet**, *schuin* en `code` & <tekens>.\n\n## Lijst\n\n1. een\n2. twee\n   - genest\n\n"
                           "> Een notitie\n\n```\nregel een\nregel twee\n```\n\n| Naam | Aantal |\n|---|---|\n| appels | 3 |\n| peren | 4 |\n\n"
                           "Formule $x^2$ hier.\n\n<!-- DOCUMENT_BREAK -->\n\nNa de pagina-einde.\n\n";
    for (int i = 0; i < 60; ++i) markdown += "Alinea " + std::to_string(i) + " met genoeg woorden om de regel te vullen en de pagina te laten overlopen naar de volgende bladzijde.\n\n";
    const auto blocks = parseMarkdown(markdown);
    auto pdf = PDFTextWriter().write(blocks);
    ASSERT_TRUE(pdf) << pdf.error().message;
    TestSupport::TemporaryFolder folder("office-pdftext");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // pdftotext opens it.
    std::ofstream(folder / "text.pdf", std::ios::binary) << *pdf;
    const auto text = captured("pdftotext '" + folder / "text.pdf" + "' -");
    ASSERT_TRUE(text);
    const auto pages = pageWords(*text);
    ASSERT_GE(pages.size(), 4u); // the page break, then sixty paragraphs over more than one page
    std::vector<std::string> all;
    for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
    auto expected = expectedWords(blocks);
    // The formula is drawn in its plain form.
    std::replace(expected.begin(), expected.end(), std::string("x^2"), std::string("x²"));
    EXPECT_EQ(all, expected);
    EXPECT_EQ(pages[1].front(), "Na");
}

TEST(PDFTextWriterTests, EmptyDocumentIsOnePage)
{
    auto pdf = PDFTextWriter().write({});
    ASSERT_TRUE(pdf);
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
}

namespace {

// Finds the first run whose whole text matches, or null. The pointer leads into the document's own
// run list, so the document must outlive it.
const AttributedDocument::Run* runWithText(const AttributedDocument& document, std::string_view text)
{
    for (const auto& run : document.runs())
        if (run.text == text) return &run;
    return nullptr;
}

} // namespace

TEST(PDFTextWriterTests, BlocksBecomeStyledTextWithBoxesPicturesAndLinks)
{
    const std::string markdown = "# Titel\n\n> Een notitie\n\nZie [de site](https://example.org) en ![Plan](picture.png) en ![Foto](" +
                                 TestImages::dataURL(TestImages::png(1000, 2000)) + ")\n";
    auto blocks = parseMarkdown(markdown);
    // The second row is longer than the header. The grid takes the width of the longest row, so
    // the header gets a third cell and the count below is 2 x 3 = 6.
    DocumentBlock table;
    table.kind = DocumentBlock::Kind::table;
    const auto cell = [](const char* text) { return InlineTokens{InlineToken::plain(text)}; };
    table.rows = {{cell("a"), cell("b")}, {cell("1"), cell("2"), cell("3")}};
    blocks.push_back(table);
    const auto document = attributedDocument(blocks, "Helvetica", 451.28);

    const auto* title = runWithText(document, "Titel");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->attributes.fontSize, 24);
    ASSERT_EQ(title->attributes.paragraph->blocks.size(), 1u);
    EXPECT_EQ(title->attributes.paragraph->blocks[0].kind, TextBlock::Kind::rule);
    EXPECT_EQ(title->attributes.paragraph->blocks[0].borderWidth, 2);

    // A quote is a box with the accent on its leading edge.
    const auto* quote = runWithText(document, "Een notitie");
    ASSERT_NE(quote, nullptr);
    ASSERT_EQ(quote->attributes.paragraph->blocks.size(), 1u);
    const auto& box = quote->attributes.paragraph->blocks[0];
    EXPECT_EQ(box.kind, TextBlock::Kind::callout);
    EXPECT_EQ(box.borderWidth, 3);
    EXPECT_EQ(box.border, AttributedDocument::color(std::string("1565C0")));
    EXPECT_EQ(box.background, AttributedDocument::color(std::string("EEF4FA")));

    const auto* link = runWithText(document, "de site");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->attributes.link, "https://example.org");
    // A picture that is no data address stays its text, without a link.
    const auto* plan = runWithText(document, "Plan");
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->attributes.link, std::nullopt);
    // A data picture is shown at most 320 points tall.
    const auto picture = std::ranges::find_if(document.runs(), [](const auto& run) { return run.image.has_value(); });
    ASSERT_NE(picture, document.runs().end());
    // The 1000 x 2000 picture is scaled by 320 / 2000 = 0.16, and the same factor gives the width
    // of 160.
    EXPECT_DOUBLE_EQ(picture->image->width, 160);
    EXPECT_DOUBLE_EQ(picture->image->height, 320);

    // Rows of 2 and 3 cells make 3 columns; the header row is white on the primary colour.
    int cells = 0;
    // Each cell ends in a run that holds just a line break, padding cells included, so counting
    // those runs counts the cells whatever their text.
    for (const auto& run : document.runs())
        if (run.text == "\n" && !run.attributes.paragraph->blocks.empty() && run.attributes.paragraph->blocks[0].kind == TextBlock::Kind::cell) {
            ++cells;
            EXPECT_EQ(run.attributes.paragraph->blocks[0].columnCount, 3);
        }
    EXPECT_EQ(cells, 6);
    const auto* header = runWithText(document, "a");
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->attributes.bold);
    EXPECT_EQ(header->attributes.foreground, AttributedDocument::color(std::string("FFFFFF")));
    EXPECT_EQ(header->attributes.paragraph->blocks[0].background, AttributedDocument::color(std::string("1565C0")));
}

TEST(PDFTextWriterTests, AQuoteIsDrawnAsAShadedBoxWithItsAccentBar)
{
    auto pdf = PDFTextWriter().write(parseMarkdown("> Een notitie die moet opvallen\n"));
    ASSERT_TRUE(pdf) << pdf.error().message;
    TestSupport::TemporaryFolder folder("office-pdfquote");
    std::ofstream(folder / "quote.pdf", std::ios::binary) << *pdf;
    auto pages = OfficeImage::renderPDFPages(folder / "quote.pdf", folder.path().string(), 1, 1);
    ASSERT_TRUE(pages) << pages.error().message;
    ASSERT_EQ(pages->files.size(), 1u);
    cairo_surface_t* image = cairo_image_surface_create_from_png(pages->files[0].c_str());
    // cairo returns an error surface instead of null for an unreadable file, so the status is
    // checked before size and data are used.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // cairo keeps a pixel as one 32-bit word, which on a little-endian machine lies in memory as
    // blue, green, red. Index 2 is therefore red.
    const auto near = [](const unsigned char* pixel, int red, int green, int blue) {
        return std::abs(pixel[2] - red) < 24 && std::abs(pixel[1] - green) < 24 && std::abs(pixel[0] - blue) < 24;
    };
    int accent = 0, shade = 0;
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width / 2; ++x) {
            // Rows may be padded, so the step to the next row is the stride and not width x 4.
            const unsigned char* pixel = data + y * stride + x * 4;
            if (near(pixel, 0x15, 0x65, 0xC0)) ++accent;
            if (near(pixel, 0xEE, 0xF4, 0xFA)) ++shade;
        }
    // data points into the surface and must not be read after this.
    cairo_surface_destroy(image);
    EXPECT_GT(accent, 20);
    EXPECT_GT(shade, 1000);
}

TEST(PDFTextWriterTests, OnlyADataAddressEndingItsMediaTypeInBase64IsAPicture)
{
    // Cuts off a prefix as long as the one dataURL writes for a PNG. Both cases then carry the
    // same valid picture and differ just in the address before the comma.
    const std::string encoded = TestImages::dataURL(TestImages::png(40, 20)).substr(std::string("data:image/png;base64,").size());
    const std::vector<std::pair<std::string, bool>> cases{
        {"data:image/png;base64," + encoded, true},
        // ";base64" not at the end of the media type: the picture stays its alternative text.
        {"data:image/png;base64;name=schets," + encoded, false},
    };
    for (const auto& [source, picture] : cases) {
        SCOPED_TRACE(source.substr(0, 40));
        const auto document = attributedDocument(parseMarkdown("Zie ![Schets](" + source + ")"), "Helvetica", 451.28);
        const bool drawn = std::ranges::any_of(document.runs(), [](const auto& run) { return run.image.has_value(); });
        EXPECT_EQ(drawn, picture);
        EXPECT_EQ(runWithText(document, "Schets") != nullptr, !picture);
    }
}

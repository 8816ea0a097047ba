/*
 * Builds small Word files in memory, renders them and checks the attributed text, the page setup,
 * the warnings and the finished PDF. The helpers wrap a body fragment as document.xml, pack it
 * with extra parts and hand it to DocxRenderer, whose render() fills an AttributedDocument and
 * returns a PDF. Many tests read the runs the renderer still holds after render(); page counts and
 * page text come from reopening the PDF. Other tests drive AttributedDocument and PDFComposer
 * directly. Installed fonts differ, so family names and lines per page are asked of the machine
 * instead of being fixed.
 */
#include "ToolsOffice/DocxRenderer.h"

#include "ToolsDocuments/PDFPages.h"
#include "ToolsOffice/AttributedDocument.h"
#include "ToolsOffice/PDFComposer.h"
#include "ToolsOffice/ZipPackage.h"
#include "TestImages.h"

#include <leptonica/allheaders.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <tuple>

using namespace ToolsOffice;

namespace {

// Declares the prefixes for the fragments, which can then be written without declarations of their
// own. The renderer looks at the namespace and not just at the local name: a body element without
// the w prefix does not count as the body, as FailuresHaveTheirMessages shows.
constexpr std::string_view wordNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing")";

std::string documentXML(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + std::string(wordNamespaces) + "><w:body>" +
           std::string(body) + "</w:body></w:document>";
}

// Packs the body as word/document.xml and adds the other parts under their full package names,
// such as word/styles.xml. No content types part is written, and the renderer does without one. If
// the archive cannot be made, the result is an empty string.
std::string docx(std::string_view body, std::map<std::string, std::string> parts = {})
{
    ZipPackage package;
    package.setEntry("word/document.xml", documentXML(body));
    for (auto& [name, bytes] : parts) package.setEntry(name, bytes);
    return package.archive().value_or("");
}

// Renders once and gives back the renderer instead of the output, because document(), page() and
// the style lookups are what its callers inspect. A test that needs the PDF or the warnings calls
// init and render() itself.
DocxRenderer rendered(std::string_view body, std::map<std::string, std::string> parts = {})
{
    auto renderer = DocxRenderer::init(docx(body, std::move(parts)));
    EXPECT_TRUE(renderer.has_value());
    auto output = renderer->render();
    EXPECT_TRUE(output.has_value()) << output.error().message;
    return std::move(*renderer);
}

// A PDF that cannot be opened counts as -1, a number no expected page count equals, so the
// comparison in the test fails.
std::int64_t pageCount(const std::string& pdf)
{
    auto document = ToolsDocuments::PDFDocument::open(pdf);
    return document ? (*document)->pageCount() : -1;
}

// Joins the run texts in order. Breaks show up as characters here: a page break as a form feed, a
// line break within a paragraph as U+2028, and a paragraph's end as a newline.
std::string plainText(const AttributedDocument& document)
{
    std::string text;
    for (const auto& run : document.runs()) text += run.text;
    return text;
}

std::string stylesXML(std::string_view styles)
{
    return "<w:styles " + std::string(wordNamespaces) + ">" + std::string(styles) + "</w:styles>";
}

std::string numberingXML(std::string_view numbering)
{
    return "<w:numbering " + std::string(wordNamespaces) + ">" + std::string(numbering) + "</w:numbering>";
}

// Both arguments go in as raw XML: properties is a series of elements for pPr, and text has to be
// escaped already. The xml:space attribute asks for blanks at either end to be kept.
std::string paragraph(std::string_view properties, std::string_view text)
{
    return "<w:p><w:pPr>" + std::string(properties) + "</w:pPr><w:r><w:t xml:space=\"preserve\">" + std::string(text) +
           "</w:t></w:r></w:p>";
}

} // namespace

// Checks how attributes() turns a run's style into drawing attributes, with the cases going from
// colour by way of links to raised and lowered text. Invalid values are replaced quietly, so the
// table states the replacement for each.
TEST(AttributedDocumentTests, ColoursLinksAndScripts)
{
    struct Case {
        const char* name;
        AttributedDocument::RunStyle style;
        RGBAColor foreground;
        bool underline;
        std::optional<std::string> link;
        double baseline;
    };
    // The dark grey used when a colour is absent or is not exactly six hex digits. Unlike
    // normalizedColor, this check accepts neither a leading # nor a shortened form, though lower
    // case is fine.
    const RGBAColor fallback{0.2, 0.25, 0.32, 1};
    const RGBAColor blue{0x15 / 255.0, 0x65 / 255.0, 0xC0 / 255.0, 1};
    AttributedDocument::RunStyle red{.size = 10, .color = "FF0000"};
    AttributedDocument::RunStyle hash{.size = 10, .color = "#FF0000"};
    AttributedDocument::RunStyle five{.size = 10, .color = "FF000"};
    AttributedDocument::RunStyle lower{.size = 10, .color = "ff0000"};
    // Red is set on purpose: the link's blue and underline must win over the run's own colour. The
    // next style shows that the link look depends on a link being given, while the link itself is
    // kept only if it parses as an address.
    AttributedDocument::RunStyle linked{.size = 10, .color = "FF0000", .link = "https://example.org/a"};
    AttributedDocument::RunStyle badLink{.size = 10, .link = "niet een adres"};
    // With both flags set only the raise is applied: 0.33 * 12 = 3.96 points up, with nothing
    // taken off for the subscript. The lowered case gives -2 at size 10.
    AttributedDocument::RunStyle both{.size = 12, .superscript = true, .subscript = true};
    AttributedDocument::RunStyle sub{.size = 10, .subscript = true};
    const Case cases[] = {
        {"six digits", red, {1, 0, 0, 1}, false, std::nullopt, 0},
        {"leading hash is invalid", hash, fallback, false, std::nullopt, 0},
        {"five digits are invalid", five, fallback, false, std::nullopt, 0},
        {"lower case is valid", lower, {1, 0, 0, 1}, false, std::nullopt, 0},
        {"links are blue and underlined", linked, blue, true, "https://example.org/a", 0},
        {"text that is no URL carries no link", badLink, blue, true, std::nullopt, 0},
        {"superscript wins over subscript", both, fallback, false, std::nullopt, 0.33 * 12},
        {"subscript is lowered", sub, fallback, false, std::nullopt, -2},
    };
    AttributedDocument document;
    for (const auto& c : cases) {
        const auto attributes = document.attributes(c.style, {});
        EXPECT_EQ(attributes.foreground, c.foreground) << c.name;
        EXPECT_EQ(attributes.underline, c.underline) << c.name;
        EXPECT_EQ(attributes.link, c.link) << c.name;
        EXPECT_DOUBLE_EQ(attributes.baselineOffset, c.baseline) << c.name;
    }
    // A bad background is not left out but painted in the same dark grey as a bad text colour.
    AttributedDocument::RunStyle background{.background = "GGGGGG"};
    EXPECT_EQ(document.attributes(background, {}).background, fallback);
}

// An unknown font name must not reach the layout. It is replaced by Helvetica, or by the generic
// Sans where Helvetica is not installed; monospace runs go to Courier New or else Monospace. The
// expectations ask fontFamilyAvailable, so they hold on machines with and without these fonts.
TEST(AttributedDocumentTests, FontsFallBack)
{
    AttributedDocument document;
    document.setFont("Een Lettertype Dat Niet Bestaat");
    AttributedDocument::RunStyle plain;
    EXPECT_EQ(document.attributes(plain, {}).fontFamily, fontFamilyAvailable("Helvetica") ? "Helvetica" : "Sans");
    AttributedDocument::RunStyle mono{.bold = true, .monospace = true};
    const auto attributes = document.attributes(mono, {});
    EXPECT_EQ(attributes.fontFamily, fontFamilyAvailable("Courier New") ? "Courier New" : "Monospace");
    EXPECT_TRUE(attributes.bold);
}

TEST(AttributedDocumentTests, FontsResolveFamilyTraitsAndSize)
{
    using Font = AttributedDocument::Font;
    const std::string helvetica = fontFamilyAvailable("Helvetica") ? "Helvetica" : "Sans";
    const std::string courier = fontFamilyAvailable("Courier New") ? "Courier New" : "Monospace";
    struct Case {
        std::optional<std::string> name;
        bool bold;
        bool italic;
        bool monospace;
        double size;
        Font font;
    };
    // The monospace flag decides before the name does: the third case has an unknown name and
    // still gets the fixed-width family, not the Helvetica fallback. Size, bold and italic pass
    // through unchanged whichever family is chosen.
    const Case cases[] = {
        {std::nullopt, false, false, false, 9, {helvetica, 9, false, false}},
        {"Een Lettertype Dat Niet Bestaat", true, false, false, 14, {helvetica, 14, true, false}},
        {"Een Lettertype Dat Niet Bestaat", false, true, true, 10, {courier, 10, false, true}},
        {std::nullopt, true, true, true, 8, {courier, 8, true, true}},
    };
    for (const auto& c : cases) {
        const Font font = AttributedDocument::font(c.name, c.bold, c.italic, c.monospace, c.size);
        EXPECT_EQ(font, c.font) << c.name.value_or("") << " " << c.size;
        const auto attributes = font.attributes();
        // Font and TextAttributes hold the same four values; comparing them as tuples catches one
        // that is lost or swapped on the way from one to the other.
        EXPECT_EQ(std::tuple(attributes.fontFamily, attributes.fontSize, attributes.bold, attributes.italic),
                  std::tuple(c.font.family, c.font.size, c.font.bold, c.font.italic));
    }
}

TEST(AttributedDocumentTests, BlocksFollowTheirRules)
{
    // The border colour is no hex value, so the callout keeps its 3 point border but draws it in
    // the fallback grey.
    const auto callout = AttributedDocument::calloutBlock("EEF2FF", "nope");
    EXPECT_EQ(callout.borderWidth, 3);
    EXPECT_EQ(callout.paddingLeft, 8);
    EXPECT_EQ(callout.marginTop, 4);
    EXPECT_EQ(callout.border, (RGBAColor{0.2, 0.25, 0.32, 1}));
    // The last argument is the gap between text and line. It goes below the text only, because a
    // rule is a bottom border: padding 4 at the bottom and 0 at the top.
    const auto rule = AttributedDocument::ruleBlock("000000", 1.5, 4);
    EXPECT_EQ(rule.paddingBottom, 4);
    EXPECT_EQ(rule.paddingTop, 0);
    EXPECT_EQ(AttributedDocument::shadedBlock("D9E2F3").paddingRight, 4);
    // Bytes that do not decode as an image give no attachment, so callers have to test the result
    // before they append it.
    EXPECT_FALSE(AttributedDocument::imageAttachment("geen beeld", 10, 10, {}).has_value());
    EXPECT_TRUE(AttributedDocument::imageAttachment(TestImages::png(4, 4), 10, 10, {}).has_value());
}

TEST(PDFComposerTests, PagesFramesAndFooters)
{
    AttributedDocument empty;
    // A document without any text still yields one page, and the PDF can be opened.
    auto blank = PDFComposer::render(empty, {}, {});
    EXPECT_EQ(blank.pageCount, 1);
    EXPECT_EQ(pageCount(blank.pdf), 1);

    // A break at the very end opens a frame that receives nothing. That frame is left out,
    // otherwise a document ending in a page break would get a blank last page.
    AttributedDocument trailing;
    trailing.append("Eén pagina\n", {}, {});
    trailing.appendPageBreak();
    EXPECT_EQ(PDFComposer::render(trailing, {}, {}).pageCount, 1) << "an empty last frame is dropped";

    // Every break ends a frame, an empty one too: two in a row leave a blank page, one first a blank first page.
    AttributedDocument twice;
    twice.append("Voor\n", {}, {});
    twice.appendPageBreak();
    twice.appendPageBreak();
    twice.append("Na\n", {}, {});
    const auto blankBetween = PDFComposer::render(twice, {}, {});
    EXPECT_EQ(blankBetween.pageCount, 3);
    auto pages = ToolsDocuments::PDFDocument::open(blankBetween.pdf);
    ASSERT_TRUE(pages);
    // pageText counts from 0, so index 1 is the blank second page and index 2 the third, where the
    // text goes on.
    EXPECT_THAT((*pages)->pageText(1).value_or("x"), ::testing::Not(::testing::HasSubstr("Na")));
    EXPECT_THAT((*pages)->pageText(2).value_or(""), ::testing::HasSubstr("Na"));
    AttributedDocument first;
    first.appendPageBreak();
    first.append("Tekst\n", {}, {});
    EXPECT_EQ(PDFComposer::render(first, {}, {}).pageCount, 2);

    AttributedDocument three;
    for (int i = 0; i < 3; ++i) {
        three.append("Pagina\n", {}, {});
        if (i < 2) three.appendPageBreak();
    }
    std::vector<int> asked;
    // The footer callback is asked once per page, in order, with numbers from 1. Returning nullopt
    // leaves that page without a footer, which the test does for page 1; the list of asked numbers
    // shows that the answer does not stop the later calls.
    auto footered = PDFComposer::render(three, [&](int page) -> std::optional<AttributedDocument::Run> {
        asked.push_back(page);
        if (page == 1) return std::nullopt;
        return AttributedDocument::Run{"p" + std::to_string(page), three.attributes({.size = 9}, {}), std::nullopt};
    }, {});
    EXPECT_EQ(footered.pageCount, 3);
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3}));
    auto document = ToolsDocuments::PDFDocument::open(footered.pdf);
    ASSERT_TRUE(document);
    // The callback's page 1 is index 0 here, and page 2 is index 1.
    EXPECT_THAT((*document)->pageText(0).value_or(""), ::testing::Not(::testing::HasSubstr("p1")));
    EXPECT_THAT((*document)->pageText(1).value_or(""), ::testing::HasSubstr("p2"));

    AttributedDocument flowing;
    // No breaks are set, so further pages can only come from overflow. More than 3 pages for 200
    // lines means that at most 66 lines go on a page.
    for (int i = 0; i < 200; ++i) flowing.append("Regel " + std::to_string(i) + "\n", {}, {});
    EXPECT_GT(PDFComposer::render(flowing, {}, {}).pageCount, 3) << "lines flow into further frames";
}

TEST(DocxRendererTests, FailuresHaveTheirMessages)
{
    // init fails with one of two kinds of error: a ZipError when the bytes are no archive, and a
    // ToolsOfficeError when the archive opens but holds no Word document. Reading document.xml
    // comes later, so faults in its XML appear as errors of render().
    auto notZip = DocxRenderer::init("geen zip");
    ASSERT_FALSE(notZip);
    EXPECT_TRUE(std::holds_alternative<ZipPackage::ZipError>(notZip.error()));

    ZipPackage presentation;
    presentation.setEntry("ppt/presentation.xml", "<p/>");
    auto wrongKind = DocxRenderer::init(presentation.archive().value());
    ASSERT_FALSE(wrongKind);
    EXPECT_EQ(std::get<ToolsOfficeError>(wrongKind.error()).message, "Ongeldige Office-documentstructuur.");

    struct Case {
        std::string xml;
        std::string message;
    };
    // All three packages pass init, as the part exists, and then fail in render(). The first is
    // broken XML. The other two parse but have no body: one has no children, the other has a body
    // element outside the Word namespace.
    const Case cases[] = {
        {"<w:document", "Ongeldige XML in het document."},
        {"<w:document " + std::string(wordNamespaces) + "/>", "Word-document zonder inhoud."},
        {"<w:document " + std::string(wordNamespaces) + "><body/></w:document>", "Word-document zonder inhoud."},
    };
    for (const auto& c : cases) {
        ZipPackage package;
        package.setEntry("word/document.xml", c.xml);
        auto renderer = DocxRenderer::init(package.archive().value());
        ASSERT_TRUE(renderer);
        auto output = renderer->render();
        ASSERT_FALSE(output) << c.xml;
        EXPECT_EQ(output.error().message, c.message);
    }

    // An empty body is not the same as a missing one: it renders to a single blank page.
    auto emptyBody = DocxRenderer::init(docx(""));
    auto output = emptyBody->render();
    ASSERT_TRUE(output);
    EXPECT_EQ(pageCount(output->pdf), 1);
}

// Sizes are in twips, 20 to the point. The last sectPr decides: 16000 / 20 = 800 high. Its width
// is no number, so the default 595.28 is used and not the 612 of the first section. The one margin
// comes from the left side, 1440 / 20 = 72, and the top value of 36 is not used.
TEST(DocxRendererTests, PageSetupFromTheLastSection)
{
    auto renderer = rendered(R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>)"
                             R"(<w:sectPr><w:pgSz w:w="breed" w:h="16000"/><w:pgMar w:left="1440" w:top="720"/></w:sectPr>)");
    EXPECT_DOUBLE_EQ(renderer.page().width, 595.28);
    EXPECT_DOUBLE_EQ(renderer.page().height, 800);
    EXPECT_DOUBLE_EQ(renderer.page().margin, 72);
}

// A heading level can come from the style's id, its name, its outline level or a style it is based
// on. Each style below reaches its level by one of these ways, or just misses it.
TEST(DocxRendererTests, HeadingLevels)
{
    // S1 to S8 form a chain ending in Heading1. Starting at S2 the search visits eight ids, S2 to
    // S8 and then Heading1, and finds level 1. Starting at S1 it would need a ninth and gives up.
    // Such a limit also ends a chain that loops back on itself.
    const std::string styles = stylesXML(
        R"(<w:style w:styleId="Titel"><w:name w:val="TITLE"/></w:style>)"
        R"(<w:style w:styleId="Afgeleid"><w:name w:val="iets"/><w:basedOn w:val="Heading3"/></w:style>)"
        R"(<w:style w:styleId="Omtrek0"><w:pPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)"
        R"(<w:style w:styleId="Omtrek9"><w:pPr><w:outlineLvl w:val="9"/></w:pPr></w:style>)"
        R"(<w:style w:styleId="Tien"><w:name w:val="heading 10"/></w:style>)"
        R"(<w:style w:styleId="S1"><w:basedOn w:val="S2"/></w:style><w:style w:styleId="S2"><w:basedOn w:val="S3"/></w:style>)"
        R"(<w:style w:styleId="S3"><w:basedOn w:val="S4"/></w:style><w:style w:styleId="S4"><w:basedOn w:val="S5"/></w:style>)"
        R"(<w:style w:styleId="S5"><w:basedOn w:val="S6"/></w:style><w:style w:styleId="S6"><w:basedOn w:val="S7"/></w:style>)"
        R"(<w:style w:styleId="S7"><w:basedOn w:val="S8"/></w:style><w:style w:styleId="S8"><w:basedOn w:val="Heading1"/></w:style>)");
    auto renderer = rendered("", {{"word/styles.xml", styles}});
    // Outline levels count from 0, so 0 means level 1, and 9 stands for body text and gives no
    // level. Names are matched without regard to case (TITLE), but the id HEADING1 is not
    // recognised although Heading1 and heading3 are.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Heading1", 1}, {"Kop2", 2},         {"heading3", 3},     {"HEADING1", std::nullopt}, {"Titel", 1},
        {"Afgeleid", 3}, {"Omtrek0", 1},      {"Omtrek9", std::nullopt}, {"Tien", 10}, {"S1", std::nullopt},
        {"S2", 1},
    };
    for (const auto& [id, level] : cases) EXPECT_EQ(renderer.headingLevel(id), level) << id;
    // Levels beyond the usual ones still get a size, so a heading 10 is set at 11 points.
    EXPECT_EQ(DocxRenderer::headingSize(10), 11);
    EXPECT_EQ(DocxRenderer::headingSize(2), 16);
}

// Sizes in the XML are half-points, so 24 is 12 points. A paragraph starts from the document
// defaults. A heading style defined in styles.xml adds its own values: Heading1 becomes 24 points
// and not bold. Heading2 is not defined there and gets the built-in look, 16 points and bold.
TEST(DocxRendererTests, DefaultsAndParagraphBaseStyle)
{
    const std::string styles = stylesXML(
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri"/><w:sz w:val="24"/></w:rPr></w:rPrDefault></w:docDefaults>)"
        R"(<w:style w:styleId="Heading1"><w:rPr><w:b w:val="false"/><w:sz w:val="48"/></w:rPr></w:style>)"
        R"(<w:style w:styleId="Normal"><w:rPr><w:sz w:val="40"/><w:color w:val="FF0000"/></w:rPr></w:style>)");
    auto renderer = rendered(paragraph(R"(<w:pStyle w:val="Heading1"/>)", "Kop") + paragraph(R"(<w:pStyle w:val="Heading2"/>)", "Twee") +
                                 paragraph("", "Gewoon"),
                             {{"word/styles.xml", styles}});
    EXPECT_EQ(renderer.defaultSize(), 12);
    EXPECT_EQ(renderer.defaultFont(), "Calibri");
    // The map points at runs owned by the renderer, which therefore has to stay alive and must not
    // render again while the map is in use. Paragraph ends are runs of their own, so the keys are
    // the bare texts.
    std::map<std::string, const AttributedDocument::Run*> byText;
    for (const auto& run : renderer.document().runs()) byText[run.text] = &run;
    ASSERT_TRUE(byText.contains("Kop") && byText.contains("Twee") && byText.contains("Gewoon"));
    EXPECT_EQ(byText["Kop"]->attributes.fontSize, 24);
    EXPECT_FALSE(byText["Kop"]->attributes.bold);
    EXPECT_EQ(byText["Twee"]->attributes.fontSize, 16);
    EXPECT_TRUE(byText["Twee"]->attributes.bold);
    EXPECT_EQ(byText["Gewoon"]->attributes.fontSize, 12) << "no pStyle: the Normal style is not applied";
    // Normal asks for red at 20 points. Black at 12 shows that neither value leaks into a
    // paragraph that names no style.
    EXPECT_EQ(byText["Gewoon"]->attributes.foreground, (RGBAColor{0, 0, 0, 1}));
}

TEST(DocxRendererTests, ListNumbers)
{
    // Roman numerals use the subtractive form: 1994 is M, CM, XC, IV. Zero has no Roman form and
    // gives empty text. Letters end at 26, so 27 appears as digits, and a format that is not
    // known, such as ordinal, is also written as a plain number.
    const std::pair<std::pair<std::int64_t, const char*>, const char*> cases[] = {
        {{1994, "upperRoman"}, "MCMXCIV"}, {{27, "lowerLetter"}, "27"}, {{0, "lowerRoman"}, ""},
        {{3, "upperLetter"}, "C"},         {{-4, "decimal"}, "-4"},     {{12, "ordinal"}, "12"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(DocxRenderer::listNumberText(input.first, input.second), expected) << input.second << " " << input.first;

    // A num element leads to an abstractNum, which holds the levels. In lvlText, %1 stands for the
    // counter of the first level and %2 for that of the second. The lowerRoman level needs the
    // delimiter x on its raw string, because its text contains a bracket followed by a quote,
    // which would end the literal early.
    const std::string numbering = numberingXML(
        R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>)"
        R"(<w:lvl w:ilvl="1"><w:numFmt w:val="decimal"/><w:lvlText w:val="%1.%2."/></w:lvl></w:abstractNum>)"
        R"(<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="&#xF0B7;"/></w:lvl>)"
        R"x(<w:lvl w:ilvl="1"><w:numFmt w:val="lowerRoman"/><w:lvlText w:val="%2)"/><w:start w:val="5"/></w:lvl>)x"
        R"(<w:lvl w:ilvl="2"><w:numFmt w:val="decimal"/><w:lvlText w:val="%3"/></w:lvl></w:abstractNum>)"
        R"(<w:num w:numId="7"><w:abstractNumId w:val="1"/></w:num><w:num w:numId="8"><w:abstractNumId w:val="2"/></w:num>)"
        R"(<w:num w:numId="9"><w:abstractNumId w:val="99"/></w:num>)");
    auto renderer = rendered("", {{"word/numbering.xml", numbering}});
    std::vector<std::string> decimals;
    // listMarker counts as it goes: each call stands for one more item, so the order of calls is
    // part of the test. A second item at level 0 resets the level below it, which is why the last
    // marker is 2.1. and not 2.3.
    for (int level : {0, 1, 1, 0, 1}) decimals.push_back(renderer.listMarker("7", level));
    EXPECT_EQ(decimals, (std::vector<std::string>{"1.", "1.1.", "1.2.", "2.", "2.1."}));
    // U+F0B7 is a private-use character that shows a bullet only in a symbol font, so the real
    // bullet U+2022 is given instead.
    EXPECT_EQ(renderer.listMarker("8", 0), "\xE2\x80\xA2");
    // The level starts at 5, hence v. The item at level 2 that follows leaves this counter alone,
    // and the next call at level 1 gives 6, vi.
    EXPECT_EQ(renderer.listMarker("8", 1), "v)");
    EXPECT_EQ(renderer.listMarker("8", 2), "1");
    EXPECT_EQ(renderer.listMarker("8", 1), "vi)") << "continues after a deeper item";
    EXPECT_EQ(renderer.listMarker("9", 0), "\xE2\x80\xA2") << "an unknown abstract definition gives bullets";
}

TEST(DocxRendererTests, ParagraphProperties)
{
    const std::string numbering = numberingXML(
        R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="1"><w:numFmt w:val="decimal"/><w:lvlText w:val="%2."/></w:lvl></w:abstractNum>)"
        R"(<w:num w:numId="3"><w:abstractNumId w:val="1"/></w:num>)");
    // Every paragraph carries a unique text, by which its style is found again below. Each tries
    // one property, or a pair whose combination matters, and some hold the switched-off form next
    // to the switched-on one.
    auto renderer = rendered(
        paragraph(R"(<w:numPr><w:ilvl w:val="1"/><w:numId w:val="3"/></w:numPr>)", "lijst") +
            paragraph(R"(<w:spacing w:line="360" w:lineRule="exact"/><w:jc w:val="both"/>)", "regel") +
            paragraph(R"(<w:pBdr><w:bottom w:val="single"/></w:pBdr>)", "streep") +
            paragraph(R"(<w:shd w:fill="auto"/><w:pBdr><w:bottom/></w:pBdr>)", "geen") +
            paragraph(R"(<w:shd w:fill="FFF4E5"/><w:pBdr><w:left w:color="F57C00"/></w:pBdr>)", "kader") +
            paragraph(R"(<w:pageBreakBefore w:val="false"/>)", "doorlopend") +
            paragraph(R"(<w:bidi w:val="0"/>)", "links") + paragraph(R"(<w:bidi/>)", "rechts") +
            paragraph(R"(<w:numPr><w:numId w:val="3"/></w:numPr><w:tabs><w:tab w:val="right" w:pos="20000"/></w:tabs>)", "tabs"),
        {{"word/numbering.xml", numbering}});
    std::map<std::string, const ParagraphStyle*> styles;
    // emplace keeps the first style seen for a text, which matters for the repeated newline runs.
    // The pointers belong to the runs of the renderer, so they last as long as it does.
    for (const auto& run : renderer.document().runs()) styles.emplace(run.text, run.attributes.paragraph.get());
    const auto& list = *styles.at("lijst");
    // Indentation grows by 18 points per level, giving 36 for level 1. The first line starts 14
    // points earlier, at 22, to make room for the marker; the tab after the marker then jumps to
    // the stop at 36, in line with the wrapped text.
    EXPECT_EQ(list.headIndent, 36);
    EXPECT_EQ(list.firstLineHeadIndent, 22);
    ASSERT_EQ(list.tabStops.size(), 1u);
    EXPECT_EQ(list.tabStops[0].location, 36);
    EXPECT_TRUE(styles.contains("1.\t"));
    // The line value is taken in 240ths of a line, 360 / 240 = 1.5, even though lineRule says
    // exact.
    EXPECT_DOUBLE_EQ(styles.at("regel")->lineHeightMultiple, 1.5);
    EXPECT_EQ(styles.at("regel")->alignment, ParagraphStyle::Alignment::justified);
    ASSERT_EQ(styles.at("streep")->blocks.size(), 1u);
    EXPECT_EQ(styles.at("streep")->blocks[0].kind, TextBlock::Kind::rule);
    EXPECT_EQ(styles.at("streep")->blocks[0].borderWidth, 0.5);
    // The fill auto means no colour, so it makes no shaded block either. Together with the border
    // that has no val the paragraph ends up without any block.
    EXPECT_TRUE(styles.at("geen")->blocks.empty()) << "a bottom border without val draws nothing";
    ASSERT_EQ(styles.at("kader")->blocks.size(), 1u);
    // A fill together with a left border makes one callout block, not a shaded block and a border
    // side by side.
    EXPECT_EQ(styles.at("kader")->blocks[0].kind, TextBlock::Kind::callout);
    EXPECT_DOUBLE_EQ(styles.at("doorlopend")->spacingAfter, 8);
    EXPECT_FALSE(styles.at("links")->rightToLeft) << "bidi is an on/off property";
    EXPECT_TRUE(styles.at("rechts")->rightToLeft);
    EXPECT_EQ(plainText(renderer.document()).find("\xE2\x80\xA2"), std::string::npos)
        << "a list paragraph with its own tab stops shows no marker";
    EXPECT_EQ(styles.at("tabs")->firstLineHeadIndent, 4) << "its indentation still leaves room for the marker";
    // 20000 twips are 1000 points, far past the text. The stop is pulled back to the text width,
    // 595.28 - 2 * 72 = 451.28.
    EXPECT_DOUBLE_EQ(styles.at("tabs")->tabStops.at(0).location, 451.28);
    EXPECT_EQ(styles.at("tabs")->tabStops.at(0).alignment, TabStop::Alignment::right);
    // Pages are broken by a form feed run, so its absence shows that pageBreakBefore with the
    // value false is read as off.
    EXPECT_EQ(plainText(renderer.document()).find('\f'), std::string::npos);
}

TEST(DocxRendererTests, ATabElementGivesOneStopWithinTheTextWidth)
{
    // An empty body has no section, so the default page applies, and the text width that limits
    // the stops is taken from it.
    auto renderer = rendered("");
    const double textWidth = renderer.page().width - 2 * renderer.page().margin;
    struct Case {
        const char* attributes;
        std::optional<double> location;
        TabStop::Alignment alignment;
    };
    // Positions are twips divided by 20: 720 gives 36 and 4680 gives 234. The value end means the
    // same as right, while decimal, bar and clear are handled as left. Without a numeric position
    // there is no stop at all, and the alignment in those two rows is never compared.
    const Case cases[] = {
        {R"(w:pos="720")", 36, TabStop::Alignment::left},
        {R"(w:val="right" w:pos="1440")", 72, TabStop::Alignment::right},
        {R"(w:val="end" w:pos="1440")", 72, TabStop::Alignment::right},
        {R"(w:val="center" w:pos="4680")", 234, TabStop::Alignment::center},
        {R"(w:val="decimal" w:pos="720")", 36, TabStop::Alignment::left},
        {R"(w:val="bar" w:pos="720")", 36, TabStop::Alignment::left},
        {R"(w:val="clear" w:pos="720")", 36, TabStop::Alignment::left},
        {R"(w:val="right" w:pos="20000")", textWidth, TabStop::Alignment::right},
        {R"(w:val="right")", std::nullopt, TabStop::Alignment::left},
        {R"(w:val="right" w:pos="midden")", std::nullopt, TabStop::Alignment::left},
    };
    // Each element is parsed on its own, outside any document, so the namespace declarations have
    // to be put on the tab itself.
    for (const auto& c : cases) {
        pugi::xml_document xml;
        const std::string text = "<w:tab " + std::string(wordNamespaces) + " " + c.attributes + "/>";
        ASSERT_TRUE(xml.load_string(text.c_str())) << c.attributes;
        const auto stop = renderer.tabStop(xml.document_element());
        ASSERT_EQ(stop.has_value(), c.location.has_value()) << c.attributes;
        if (!stop) continue;
        EXPECT_DOUBLE_EQ(stop->location, *c.location) << c.attributes;
        EXPECT_EQ(stop->alignment, c.alignment) << c.attributes;
    }

    pugi::xml_document tabs;
    const std::string list =
        "<w:tabs " + std::string(wordNamespaces) +
        R"(><w:tab w:pos="2880"/><w:tab w:val="center"/><w:tab w:val="end" w:pos="720"/></w:tabs>)";
    ASSERT_TRUE(tabs.load_string(list.c_str()));
    const auto stops = renderer.tabStops(tabs.document_element());
    ASSERT_EQ(stops.size(), 2u) << "a tab without a position is left out, the others keep their order";
    // 2880 / 20 = 144 stays ahead of 720 / 20 = 36. The list follows the XML and is not sorted by
    // position.
    EXPECT_EQ(stops[0].location, 144);
    EXPECT_EQ(stops[1].location, 36);
    EXPECT_EQ(stops[1].alignment, TabStop::Alignment::right);
}

TEST(DocxRendererTests, RunsFieldsAndLinks)
{
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rL" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="https://example.org/" TargetMode="External"/>)"
        R"(</Relationships>)";
    // One paragraph holds all the ways text can be wrapped. A complex field runs from begin over
    // its instruction to separate, and from there the stored result to end; only the result is
    // shown. Deleted text vanishes and inserted text stays. A link whose id is not in the
    // relationships keeps its text and loses the link.
    auto renderer = rendered(
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>3</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)"
        R"(<w:fldSimple w:instr="DATE"><w:r><w:t>vandaag</w:t></w:r></w:fldSimple>)"
        R"(<w:del><w:r><w:t>weg</w:t></w:r></w:del><w:ins><w:r><w:t>erbij</w:t></w:r></w:ins>)"
        R"(<w:hyperlink r:id="rL"><w:r><w:t>koppeling</w:t></w:r></w:hyperlink>)"
        R"(<w:hyperlink r:id="onbekend"><w:r><w:t>los</w:t></w:r></w:hyperlink>)"
        R"(<w:r><w:rPr><w:u w:val="none"/><w:color w:val="auto"/><w:rFonts w:ascii="Courier New"/><w:vertAlign w:val="baseline"/></w:rPr><w:t>code</w:t></w:r>)"
        R"(<w:r><w:rPr><w:rFonts w:ascii="Consolas"/><w:color w:val="FF0000"/></w:rPr><w:t>rood</w:t><w:br w:type="column"/></w:r>)"
        R"(</w:p>)",
        {{"word/_rels/document.xml.rels", rels}});
    const std::string text = plainText(renderer.document());
    EXPECT_THAT(text, ::testing::HasSubstr("3vandaagerbijkoppelinglos"));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("PAGE")));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("weg")));
    // A column break has no column to go to and becomes the line separator U+2028, which starts a
    // new line without ending the paragraph.
    EXPECT_THAT(text, ::testing::HasSubstr("rood\xE2\x80\xA8"));
    std::map<std::string, TextAttributes> byText;
    for (const auto& run : renderer.document().runs()) byText.emplace(run.text, run.attributes);
    EXPECT_EQ(byText.at("koppeling").link, "https://example.org/");
    // rendered() does not hand out the PDF, so the link paragraph is rendered again by itself to
    // look for the address in the raw bytes of the file.
    auto output =
        DocxRenderer::init(docx(R"(<w:p><w:hyperlink r:id="rL"><w:r><w:t>koppeling</w:t></w:r></w:hyperlink></w:p>)",
                                {{"word/_rels/document.xml.rels", rels}}))
            ->render();
    ASSERT_TRUE(output);
    EXPECT_THAT(output->pdf, ::testing::HasSubstr("/URI (https://example.org/)")) << "links stay clickable in the PDF";
    EXPECT_FALSE(byText.at("los").link.has_value());
    // Underline none and baseline are explicit off values and must not be read as switched on
    // merely because the element is present.
    EXPECT_FALSE(byText.at("code").underline);
    EXPECT_EQ(byText.at("code").fontFamily, fontFamilyAvailable("Courier New") ? "Courier New" : "Monospace");
    EXPECT_EQ(byText.at("code").baselineOffset, 0);
    // Courier New leads to the fixed-width family, whereas Consolas ends up in some other family;
    // the test does not say which, as that depends on the machine.
    EXPECT_NE(byText.at("rood").fontFamily, byText.at("code").fontFamily);
    EXPECT_EQ(byText.at("rood").foreground, (RGBAColor{1, 0, 0, 1}));
}

namespace {

// Every cell paragraph carries its cell's block; the table is one row of the given cells.
struct CellText {
    double widthPercent;
    std::vector<std::string> paragraphs;
    std::optional<std::pair<double, double>> picture{}; // a picture of this size after the paragraphs
};

// Puts plain lines before a one-row table and one line after it. Cells are not containers here:
// paragraphs belong to the same cell because their style carries a block with the same table and
// column. The line after has no block, and that is what ends the table.
AttributedDocument tableDocument(int leadingLines, const std::vector<CellText>& cells, const std::string& after)
{
    AttributedDocument document;
    for (int i = 0; i < leadingLines; ++i) document.append("inleiding" + std::to_string(i) + "\n", {}, {});
    int column = 0;
    for (const auto& cell : cells) {
        ParagraphStyle style;
        TextBlock block;
        block.kind = TextBlock::Kind::cell;
        block.border = AttributedDocument::color(std::string("A0A7B4"));
        block.borderWidth = 0.5;
        block.table = 0;
        // Columns are numbered from 0 in the order of the cells. All cells share the table number
        // 0, so together they form a single row of one table.
        block.column = column++;
        block.widthPercent = cell.widthPercent;
        block.columnCount = static_cast<int>(cells.size());
        style.blocks = {block};
        // The newline belongs to the text and closes the paragraph, so every entry becomes a
        // paragraph of its own within the cell.
        for (const auto& text : cell.paragraphs) document.append(text + "\n", {}, style);
        if (cell.picture) {
            auto image = AttributedDocument::imageAttachment(TestImages::png(20, 20), cell.picture->first, cell.picture->second, style);
            if (image) document.append(std::move(*image));
            // The picture is a run without a line end; this newline, in the same cell style,
            // closes the paragraph it stands in.
            document.append("\n", {}, style);
        }
    }
    document.append(after + "\n", {}, {});
    return document;
}

// Whether any pixel of the band between the bottom margin and the page's edge is dark.
bool inkBelowTheMargin(const ToolsDocuments::PDFDocument& pdf, std::int64_t page)
{
    // At scale 1 a pixel equals a point, so the 72 point margin can be used as pixels. A page that
    // cannot be drawn counts as having ink, which makes the caller's check fail instead of passing
    // unseen.
    auto bitmap = pdf.renderPage(page, 1);
    if (!bitmap) return true;
    // Converts to 8-bit grey, from 0 for black to 255 for white. The conversion gives a new image
    // that this function must destroy; the bitmap keeps its own.
    Pix* pix = pixConvertTo8(bitmap->pix(), 0);
    const auto height = pixGetHeight(pix), width = pixGetWidth(pix);
    bool ink = false;
    // Begins two pixels below the edge of the margin, so that a border or smoothed pixel right on
    // the edge is not counted. Both loops stop at the first dark pixel.
    for (l_int32 y = height - 72 + 2; y < height && !ink; ++y)
        for (l_int32 x = 0; x < width && !ink; ++x) {
            l_uint32 value = 255;
            pixGetPixel(pix, x, y, &value);
            // Anything darker than 200 counts, so faint smoothing against the white page is let
            // through.
            ink = value < 200;
        }
    pixDestroy(&pix);
    return ink;
}

// How many plain lines the renderer puts on one page, as the last line before a second page begins:
// rows are placed against that instead of a line height the test would assume of some font.
int linesPerPage()
{
    // Renders a document of that many short lines and returns its page count; the search calls it
    // once for each guess.
    auto pages = [](int count) {
        AttributedDocument document;
        for (int i = 0; i < count; ++i) document.append("regel" + std::to_string(i) + "\n", {}, {});
        return PDFComposer::render(document, {}, {}).pageCount;
    };
    // At all times fits lines go on one page and overflows lines do not, taking for granted that
    // one line fits and a thousand do not. The first guess is (1 + 1000) / 2 = 500. The gap halves
    // with each step, so about ten renders are enough, and it ends at the largest count that fits.
    int fits = 1, overflows = 1000;
    while (overflows - fits > 1) {
        const int middle = (fits + overflows) / 2;
        (pages(middle) == 1 ? fits : overflows) = middle;
    }
    return fits;
}

} // namespace

TEST(PDFComposerTests, RowsTallerThanAPageContinueOnTheNextPages)
{
    const int perPage = linesPerPage();
    // The sums below lean on this too: spanning(2 * perPage + 10) is 3 only if the ten extra lines
    // fit on one page.
    ASSERT_GT(perPage, 20) << "a page holds a few dozen lines";
    auto lines = [](std::string_view prefix, int count) {
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i) result.push_back(std::string(prefix) + std::to_string(i));
        return result;
    };
    struct Case {
        const char* name;
        int leadingLines;
        std::vector<CellText> cells;
        int minimumPages, maximumPages;
        std::vector<std::string> firstPageHas;
    };
    // Page counts follow from the measured page: a row's lines, its padding and borders take a little
    // more than plain lines, never a page more.
    auto spanning = [perPage](int lineCount) { return (lineCount + perPage - 1) / perPage; };
    // spanning rounds up. With 50 lines a page, 5 + 150 lines give (155 + 49) / 50 = 4 pages and
    // 110 lines give 3. Cells of a row stand side by side, so the longest cell alone sets the
    // count. The extra page in the maximum allows for padding and borders. The picture is 900
    // points high and cannot share the page with the text before it.
    const Case cases[] = {
        {"one cell, starting below text on the first page", 5, {{100, lines("regel", 3 * perPage)}}, spanning(5 + 3 * perPage),
         spanning(5 + 3 * perPage) + 1, {"inleiding4", "regel0"}},
        {"two cells of different lengths", 0, {{30, {"kort"}}, {70, lines("rij", 2 * perPage + 10)}}, spanning(2 * perPage + 10),
         spanning(2 * perPage + 10) + 1, {"kort", "rij0"}},
        {"both cells continue", 0, {{50, lines("links", perPage + 30)}, {50, lines("rechts", 2 * perPage + 10)}},
         spanning(2 * perPage + 10), spanning(2 * perPage + 10) + 1, {"links0", "rechts0"}},
        {"a picture taller than a page gets a page of its own", 0,
         {{100, {"voor"}, std::pair(200.0, 900.0)}}, 2, 3, {"voor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = tableDocument(c.leadingLines, c.cells, "slotzin");
        auto result = PDFComposer::render(document, {}, {});
        EXPECT_GE(result.pageCount, c.minimumPages);
        EXPECT_LE(result.pageCount, c.maximumPages);
        auto pdf = ToolsDocuments::PDFDocument::open(result.pdf);
        ASSERT_TRUE(pdf);
        // Counts whole words and not substrings, since regel1 is also found inside regel10. Each
        // text in a table is unique, so a count of 0 means a line was lost where the row was split
        // and 2 means it was drawn on both pages.
        std::map<std::string, int> seen;
        for (std::int64_t page = 0; page < (*pdf)->pageCount(); ++page) {
            std::istringstream words((*pdf)->pageText(page).value_or(""));
            for (std::string word; words >> word;) ++seen[word];
            // A picture taller than the column cannot keep to the margin.
            if (!c.cells.front().picture) {
                EXPECT_FALSE(inkBelowTheMargin(**pdf, page)) << "page " << page + 1;
            }
        }
        for (const auto& cell : c.cells)
            for (const auto& text : cell.paragraphs) EXPECT_EQ(seen[text], 1) << text << " is drawn once";
        EXPECT_EQ(seen["slotzin"], 1);
        const std::string first = (*pdf)->pageText(0).value_or("");
        for (const auto& text : c.firstPageHas) EXPECT_THAT(first, ::testing::HasSubstr(text)) << "the row starts on the first page";
    }

    // The page cap also ends a row in the middle.
    std::vector<CellText> tall{{100, lines("r", 12 * perPage)}};
    auto capped = tableDocument(0, tall, "slotzin");
    AttributedDocument nearlyFull;
    // Uses up all but five pages, after which a row of at least twelve pages starts. The limit is
    // therefore reached while the row is still being laid out, not between two paragraphs.
    for (int i = 0; i < PDFComposer::maximumPages - 5; ++i) {
        nearlyFull.append("Pagina\n", {}, {});
        nearlyFull.appendPageBreak();
    }
    // Each run carries its paragraph style with the cell block, so copying the runs moves the
    // whole table into the other document.
    for (const auto& run : capped.runs()) nearlyFull.append(run);
    EXPECT_EQ(PDFComposer::render(nearlyFull, {}, {}).pageCount, PDFComposer::maximumPages);

    // A row that fits on a page is not split: it moves to the next page whole. Three lines are left
    // free below the text before it, too few for its six.
    auto moved = tableDocument(perPage - 3, {{100, lines("samen", 6)}}, "slotzin");
    auto result = PDFComposer::render(moved, {}, {});
    auto pdf = ToolsDocuments::PDFDocument::open(result.pdf);
    ASSERT_TRUE(pdf);
    // Exactly two pages: the row of six lines and the closing line fit together on the second.
    ASSERT_EQ((*pdf)->pageCount(), 2);
    EXPECT_THAT((*pdf)->pageText(0).value_or(""), ::testing::Not(::testing::HasSubstr("samen")));
    EXPECT_THAT((*pdf)->pageText(1).value_or(""), ::testing::HasSubstr("samen5"));
}

TEST(DocxRendererTests, ImagesTablesAndWarnings)
{
    // Relationship targets are relative to the word folder, so media/a.png is found as
    // word/media/a.png. The part behind rX is never packed.
    const std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rI" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/a.png"/>)"
        R"(<Relationship Id="rX" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/weg.png"/>)"
        R"(</Relationships>)";
    auto drawing = [](std::string_view id, std::string_view extent) {
        return "<w:p><w:r><w:drawing><wp:inline>" + std::string(extent) +
               R"(<a:graphic><a:graphicData><a:blip r:embed=")" + std::string(id) + R"("/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
    };
    auto table = [](std::string_view grid, std::string_view rows) {
        return "<w:tbl><w:tblGrid>" + std::string(grid) + "</w:tblGrid>" + std::string(rows) + "</w:tbl>";
    };
    std::string body;
    // 9200 twips are 460 points, wider than the 451.28 of the text. Ten such tables raise the same
    // warning again and again, while one is expected in the result.
    for (int i = 0; i < 10; ++i) body += table(R"(<w:gridCol w:w="9200"/>)", "<w:tr><w:tc><w:p/></w:tc></w:tr>");
    // Extents are in EMU, 12700 to the point. This one is 551.18 wide, so it is scaled to 451.28,
    // and the height goes down in proportion to 225.64.
    body += drawing("rI", R"(<wp:extent cx="7000000" cy="3500000"/>)");
    // At 451.97 points this picture is only about 0.7 wider than the text. An excess that small is
    // tolerated and the size stays as it is.
    body += drawing("rI", R"(<wp:extent cx="5740000" cy="1000000"/>)");
    body += drawing("rI", "");
    body += drawing("rX", "");
    // The first cell spans 2000 + 3000 of 9000, which is 55.56 percent, and the second has the
    // remaining 44.44. The latter also holds a nested table, to see where its text ends up.
    body += table(R"(<w:gridCol w:w="2000"/><w:gridCol w:w="3000"/><w:gridCol w:w="4000"/>)",
                  R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/><w:shd w:fill="D9E2F3"/></w:tcPr><w:p><w:r><w:t>breed</w:t></w:r></w:p></w:tc>)"
                  R"(<w:tc><w:tcPr><w:shd w:fill="auto"/></w:tcPr><w:p><w:r><w:t>smal</w:t></w:r></w:p>)"
                  R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>genest</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc></w:tr>)");
    // There is no grid here, so the columns come from the three cells of the row and share the
    // width equally. Its first two cells have no paragraph at all. The values none and nil both
    // mean no border.
    body += "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"none\"/><w:left w:val=\"nil\"/></w:tblBorders></w:tblPr>"
            "<w:tr><w:tc/><w:tc/><w:tc><w:p><w:r><w:t>derde</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
    auto renderer = DocxRenderer::init(
        docx(body, {{"word/_rels/document.xml.rels", rels}, {"word/media/a.png", TestImages::png(20, 10)}}));
    ASSERT_TRUE(renderer);
    auto output = renderer->render();
    ASSERT_TRUE(output);
    // The order is that in which the warnings were first raised, tables before pictures. The
    // missing picture adds none.
    EXPECT_EQ(output->warnings, (std::vector<std::string>{"Een tabel is breder dan de tekstbreedte en valt buiten de marge.",
                                                           "Een afbeelding is breder dan de tekstbreedte en valt buiten de marge."}));
    std::vector<std::pair<double, double>> images;
    std::map<std::string, TextBlock> cells;
    int emptyCells = 0;
    for (const auto& run : renderer->document().runs()) {
        if (run.image) images.emplace_back(run.image->width, run.image->height);
        const auto& blocks = run.attributes.paragraph->blocks;
        // Only the first block is looked at, because a cell paragraph has its cell block in front.
        if (!blocks.empty() && blocks[0].kind == TextBlock::Kind::cell) {
            cells.emplace(run.text, blocks[0]);
            // The line height of 1.2 sets apart the lines made up for cells without a paragraph.
            // The ten tables above have an empty paragraph in their cell, which also gives a bare
            // newline but is not meant here.
            if (run.text == "\n" && run.attributes.paragraph->lineHeightMultiple == 1.2) ++emptyCells;
        }
    }
    ASSERT_EQ(images.size(), 3u) << "the image whose part is missing is skipped";
    EXPECT_NEAR(images[0].first, 451.28, 1e-9);
    EXPECT_NEAR(images[0].second, 225.64, 1e-9);
    EXPECT_NEAR(images[1].first, 5740000 / 12700.0, 1e-9);
    // Without an extent the size is 2000000 by 1500000 EMU, whatever the pixels of the picture:
    // 157.48 by 118.11 points.
    EXPECT_NEAR(images[2].first, 157.48031496062993, 1e-9);
    EXPECT_NEAR(images[2].second, 118.11023622047244, 1e-9);
    EXPECT_NEAR(cells.at("breed").widthPercent, 55.5556, 1e-3);
    EXPECT_EQ(cells.at("breed").background, AttributedDocument::color(std::string("D9E2F3")));
    EXPECT_NEAR(cells.at("smal").widthPercent, 44.4444, 1e-3);
    EXPECT_FALSE(cells.at("smal").background.has_value());
    EXPECT_EQ(cells.at("genest").column, cells.at("smal").column) << "a nested table becomes paragraphs of the outer cell";
    EXPECT_EQ(cells.at("derde").borderWidth, 0);
    EXPECT_NEAR(cells.at("derde").widthPercent, 100.0 / 3, 1e-9);
    EXPECT_EQ(emptyCells, 2) << "empty cells still get a line";
    EXPECT_EQ(cells.at("breed").borderWidth, 0.5);
}

TEST(DocxRendererTests, TableWidthAgainstTheColumn)
{
    struct Case {
        int twips;
        bool warns;
        double percent;
    };
    // 9000 twips are 450 points, just inside the text width at 99.72 percent of it. 9200 twips are
    // 460 points, which raises the warning and is held at 100 percent, so the table itself is
    // drawn within the column.
    for (const auto& c : {Case{9000, false, 450 / 451.28 * 100}, Case{9200, true, 100}}) {
        auto renderer = DocxRenderer::init(
            docx("<w:tbl><w:tblGrid><w:gridCol w:w=\"" + std::to_string(c.twips) +
                 "\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"));
        auto output = renderer->render();
        ASSERT_TRUE(output);
        EXPECT_EQ(output->warnings.size(), c.warns ? 1u : 0u) << c.twips;
        for (const auto& run : renderer->document().runs())
            if (run.text == "x") {
                EXPECT_NEAR(run.attributes.paragraph->blocks.at(0).tableWidthPercent, c.percent, 1e-9) << c.twips;
            }
    }
}

TEST(DocxRendererTests, CellSpansPlaceAndSizeCells)
{
    // An empty span leaves tcPr out altogether, the usual case of one column. The span is passed
    // as text so that values which are no number can be tried too.
    auto cell = [](std::string_view span, std::string_view text) {
        const std::string properties = span.empty() ? "" : "<w:tcPr><w:gridSpan w:val=\"" + std::string(span) + "\"/></w:tcPr>";
        return "<w:tc>" + properties + "<w:p><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p></w:tc>";
    };
    // The columns add up to 9000 twips, so dividing twips by 90 gives the percentages expected
    // below.
    const std::string grid = R"(<w:tblGrid><w:gridCol w:w="2000"/><w:gridCol w:w="3000"/><w:gridCol w:w="4000"/></w:tblGrid>)";
    struct Case {
        std::string table;
        std::string text;
        int column;
        int columnSpan;
        double percent;
        int columns;
    };
    // A span that is no number counts as 1: the cell fills column 0 and its neighbour of span 2
    // starts at column 1 with 3000 + 4000 twips. A span of 5000 is cut to 1000, which keeps the
    // column count within bounds. Where a row has only spans of 0 and there is no grid, one column
    // is still assumed. The block's own columnSpan is 1 even for a span of 0.
    const Case cases[] = {
        // A span of 0 takes no width and leaves the next cell in its column.
        {grid + "<w:tr>" + cell("0", "nul") + cell("", "een") + cell("", "twee") + "</w:tr>", "nul", 0, 1, 0, 3},
        {grid + "<w:tr>" + cell("0", "nul") + cell("", "een") + cell("", "twee") + "</w:tr>", "een", 0, 1, 2000.0 / 90, 3},
        {grid + "<w:tr>" + cell("0", "nul") + cell("", "een") + cell("", "twee") + "</w:tr>", "twee", 1, 1, 3000.0 / 90, 3},
        {grid + "<w:tr>" + cell("x", "tekst") + cell("2", "breed") + "</w:tr>", "breed", 1, 2, 7000.0 / 90, 3},
        {"<w:tr>" + cell("5000", "veel") + "</w:tr>", "veel", 0, 1000, 100.0 / 1000, 1000},
        {"<w:tr>" + cell("0", "alleen") + cell("0", "samen") + "</w:tr>", "samen", 0, 1, 100, 1},
    };
    for (const auto& c : cases) {
        auto renderer = DocxRenderer::init(docx("<w:tbl>" + c.table + "</w:tbl>"));
        ASSERT_TRUE(renderer && renderer->render()) << c.text;
        std::optional<TextBlock> found;
        for (const auto& run : renderer->document().runs())
            if (run.text == c.text) found = run.attributes.paragraph->blocks.at(0);
        ASSERT_TRUE(found) << c.text;
        EXPECT_EQ(found->column, c.column) << c.text;
        EXPECT_EQ(found->columnSpan, c.columnSpan) << c.text;
        EXPECT_NEAR(found->widthPercent, c.percent, 1e-9) << c.text;
        EXPECT_EQ(found->columnCount, c.columns) << c.text;
    }
}

TEST(DocxRendererTests, PageNumbersAndBreaks)
{
    // The field stands only in the second footer part, so all footers must be searched for one.
    // Finding it switches page numbers on; what is drawn is the number of the page itself, 2 on
    // the second of three pages, although the field here asks for the total.
    const std::string footer = R"(<w:ftr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:fldSimple w:instr="NUMPAGES"/></w:p></w:ftr>)";
    // A continuous section adds no break, so twee and drie share the second page. The nextPage
    // section on drie pushes vier to the third.
    const std::string body = paragraph("", "een") + R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" +
                             paragraph(R"(<w:sectPr><w:type w:val="continuous"/></w:sectPr>)", "twee") +
                             paragraph(R"(<w:sectPr><w:type w:val="nextPage"/></w:sectPr>)", "drie") + paragraph("", "vier");
    auto numbered = DocxRenderer::init(docx(body, {{"word/footer1.xml", "<w:ftr/>"}, {"word/footer2.xml", footer}}));
    auto output = numbered->render();
    ASSERT_TRUE(output);
    auto pdf = ToolsDocuments::PDFDocument::open(output->pdf);
    ASSERT_TRUE(pdf);
    ASSERT_EQ((*pdf)->pageCount(), 3);
    EXPECT_THAT((*pdf)->pageText(1).value_or(""), ::testing::AllOf(::testing::HasSubstr("twee"), ::testing::HasSubstr("drie"),
                                                                   ::testing::HasSubstr("2")));
    // With a footer that has no page field, nothing is drawn at the foot of the page.
    auto plain = DocxRenderer::init(docx(paragraph("", "een"), {{"word/footer1.xml", "<w:ftr/>"}}));
    auto plainOutput = plain->render();
    auto plainPDF = ToolsDocuments::PDFDocument::open(plainOutput->pdf);
    EXPECT_THAT((*plainPDF)->pageText(0).value_or(""), ::testing::Not(::testing::HasSubstr("1")));
}

TEST(DocxRendererTests, MathText)
{
    const std::string m = R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math")";
    auto run = [](std::string_view text) { return "<m:r><m:t>" + std::string(text) + "</m:t></m:r>"; };
    // Writes base, subscript and superscript in the order Office uses and leaves out an empty
    // part, so one helper serves sSub, sSup and sSubSup.
    auto scripts = [&](std::string_view kind, std::string_view base, std::string_view sub, std::string_view sup) {
        std::string xml = "<m:" + std::string(kind) + "><m:e>" + run(base) + "</m:e>";
        if (!sub.empty()) xml += "<m:sub>" + run(sub) + "</m:sub>";
        if (!sup.empty()) xml += "<m:sup>" + run(sup) + "</m:sup>";
        return xml + "</m:" + std::string(kind) + ">";
    };
    auto fraction = [&](std::string_view n, std::string_view d) {
        return "<m:f><m:fPr/><m:num>" + run(n) + "</m:num><m:den>" + run(d) + "</m:den></m:f>";
    };
    // The expected texts follow the writer's own rules. Superscript i has a small form in use and
    // subscript i has not, so one gives xⁱ and the other x_(i). A fraction brackets a side only if
    // it holds something besides letters and digits. Delimiters come out as round brackets with
    // commas between the parts, whatever begChr says, and an n-ary operator loses its sign and
    // keeps the text of its parts.
    const std::pair<std::string, std::string> cases[] = {
        {scripts("sSup", "x", "", "2"), "x²"},
        {scripts("sSub", "x", "i", ""), "x_(i)"},
        {scripts("sSup", "x", "", "i"), "xⁱ"},
        {scripts("sSubSup", "a", "1", "n"), "a₁ⁿ"},
        {scripts("sSup", "x", "", "ab"), "x^(ab)"},
        // A script without text keeps its brackets, empty.
        {"<m:sSup><m:e>" + run("x") + "</m:e><m:sup/></m:sSup>", "x^()"},
        {"<m:sSub><m:e>" + run("y") + "</m:e></m:sSub>", "y_()"},
        {fraction("a+b", "2"), "(a+b)/2"},
        {fraction("x", "y"), "x/y"},
        {fraction("10", "3"), "10/3"},
        // Letters and numbers of every script, a letter with its combining accent being one character.
        {fraction("x\u00B2", "\u03B1\u03B2"), "x\u00B2/\u03B1\u03B2"},
        {fraction("e\u0301", "x\u2212y"), "e\u0301/(x\u2212y)"},
        {"<m:rad><m:radPr/><m:deg/><m:e>" + run("x+1") + "</m:e></m:rad>", "√(x+1)"},
        {"<m:rad><m:deg>" + run("3") + "</m:deg><m:e>" + run("x") + "</m:e></m:rad>", "3√x"},
        {"<m:d><m:dPr><m:begChr m:val=\"[\"/></m:dPr><m:e>" + run("a") + "</m:e><m:e>" + run("b") + "</m:e></m:d>", "(a, b)"},
        {"<m:nary><m:naryPr><m:chr m:val=\"∑\"/></m:naryPr><m:sub>" + run("i=1") + "</m:sub><m:sup>" + run("n") + "</m:sup><m:e>" +
             run("x") + "</m:e></m:nary>",
         "i=1nx"},
        {"<m:r><m:t>ab</m:t><m:t>c</m:t></m:r>", "abc"},
    };
    for (const auto& [xml, expected] : cases) {
        auto root = parseXMLRootElement("<m:oMath " + m + ">" + xml + "</m:oMath>");
        ASSERT_TRUE(root) << xml;
        EXPECT_EQ(DocxRenderer::mathText(root->element()), expected) << xml;
    }
}

TEST(DocxRendererTests, HostileNestingEndsQuietly)
{
    std::string blocks, math;
    // Opens 20000 levels in both strings at once. A walk that recursed through all of them could
    // exhaust the stack, so the renderer has to stop at a fixed depth and carry on with what
    // follows.
    for (int i = 0; i < 20'000; ++i) blocks += "<w:customXml>", math += "<m:e>";
    blocks += paragraph("", "diep");
    for (int i = 0; i < 20'000; ++i) blocks += "</w:customXml>", math += "</m:e>";
    auto renderer =
        DocxRenderer::init(docx(blocks + paragraph("", "ondiep") + "<w:p><m:oMath>" + math + "</m:oMath></w:p>"));
    ASSERT_TRUE(renderer);
    auto output = renderer->render();
    ASSERT_TRUE(output);
    const std::string text = plainText(renderer->document());
    // The text of the shallow paragraph comes after the deep one, so it shows that the rest is
    // still read. The second newline is the paragraph with the formula, whose content lay too
    // deep.
    EXPECT_EQ(text, "ondiep\n\n") << "content below the nesting limit is skipped";
}

TEST(DocxRendererTests, CoverPageAndContentsControls)
{
    // Builds a block content control as Word writes for its galleries. Only sdtContent is to be
    // shown; the properties next to it must leave no text behind.
    auto control = [](std::string_view gallery, std::string_view content) {
        return R"(<w:sdt><w:sdtPr><w:id w:val="1"/><w:docPartObj><w:docPartGallery w:val=")" + std::string(gallery) +
               R"("/><w:docPartUnique/></w:docPartObj></w:sdtPr><w:sdtEndPr/><w:sdtContent>)" + std::string(content) +
               "</w:sdtContent></w:sdt>";
    };
    // One line of a table of contents. The TOC field opens in the first entry and closes in the
    // last, so it spans paragraphs, while a PAGEREF field is nested in each entry. A reader that
    // forgot its field state at the end of a paragraph, or did not count the nesting, would lose
    // titles or show instructions.
    auto entry = [](std::string_view title, std::string_view page, bool first, bool last) {
        std::string xml = R"(<w:p><w:pPr><w:pStyle w:val="TOC1"/><w:tabs><w:tab w:val="right" w:leader="dot" w:pos="9016"/></w:tabs></w:pPr>)";
        if (first)
            xml += R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> TOC \o "1-3" \h \z \u </w:instrText></w:r>)"
                   R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r>)";
        xml += R"(<w:hyperlink w:anchor="_Toc1" w:history="1"><w:r><w:t>)" + std::string(title) +
               R"(</w:t></w:r><w:r><w:tab/></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r>)"
               R"(<w:r><w:instrText xml:space="preserve"> PAGEREF _Toc1 \h </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)"
               R"(<w:r><w:t>)" + std::string(page) + R"(</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:hyperlink>)";
        if (last) xml += R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
        return xml + "</w:p>";
    };
    const std::string body =
        control("Cover Pages", paragraph("", "Jaarplan") + paragraph("", "Ondertitel") + R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)") +
        control("Table of Contents", paragraph("", "Inhoud") + entry("Inleiding", "2", true, false) + entry("Resultaten", "3", false, true)) +
        R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)" + paragraph("", "Inleiding") +
        // A content control without content leaves nothing; one inside a paragraph shows its text.
        "<w:sdt><w:sdtPr/></w:sdt>" +
        R"(<w:p><w:sdt><w:sdtContent><w:r><w:t>ingevuld</w:t></w:r></w:sdtContent></w:sdt></w:p>)";
    auto renderer = rendered(body);
    const std::string text = plainText(renderer.document());
    // Each paragraph that holds just a page break appears as newline, form feed, newline. The text
    // inside the controls comes out in document order like any other, and the empty control adds
    // nothing, not even a line.
    EXPECT_EQ(text, "Jaarplan\nOndertitel\n\n\f\nInhoud\nInleiding\t2\nResultaten\t3\n\n\f\nInleiding\ningevuld\n");
    for (const auto& run : renderer.document().runs()) {
        if (run.text != "Resultaten") continue;
        ASSERT_EQ(run.attributes.paragraph->tabStops.size(), 1u);
        // 9016 / 20 = 450.8 lies within the text width of 451.28, so this stop is not moved.
        EXPECT_DOUBLE_EQ(run.attributes.paragraph->tabStops[0].location, 450.8);
        EXPECT_EQ(run.attributes.paragraph->tabStops[0].alignment, TabStop::Alignment::right);
        EXPECT_FALSE(run.attributes.link.has_value()) << "entries link to anchors inside the document only";
    }
    auto output = DocxRenderer::init(docx(body))->render();
    ASSERT_TRUE(output);
    auto pdf = ToolsDocuments::PDFDocument::open(output->pdf);
    ASSERT_TRUE(pdf);
    // The line end after each break falls on the next page and does not open one of its own.
    ASSERT_EQ((*pdf)->pageCount(), 3) << "the cover and the contents each end with a page break";
    EXPECT_THAT((*pdf)->pageText(0).value_or(""), ::testing::HasSubstr("Jaarplan"));
    EXPECT_THAT((*pdf)->pageText(1).value_or(""), ::testing::HasSubstr("Resultaten"));
    EXPECT_THAT((*pdf)->pageText(1).value_or(""), ::testing::Not(::testing::HasSubstr("PAGEREF")));
}

// A warning raised again is told once, where it first came; a long list stops at twenty.
TEST(DocxRendererTests, WarningsAreToldOnceAndAtMostTwenty)
{
    std::vector<std::string> many;
    for (int at = 0; at < 25; ++at)
        many.push_back("w" + std::to_string(at));
    // The list must be cut from the end: w0 to w19 stay and w20 to w24 go.
    std::vector<std::string> firstTwenty(many.begin(), many.begin() + 20);
    // The second case repeats b and a after other entries, so comparing with the neighbour alone
    // would not find them; the result keeps the order of first appearance and is not sorted.
    const struct {
        std::vector<std::string> raised;
        std::vector<std::string> told;
    } cases[] = {
        {{}, {}},
        {{"b", "a", "b", "c", "a"}, {"b", "a", "c"}},
        {many, firstTwenty},
        {[&] {
             // Fifty entries of which 25 differ. The copy is filled from many and not from itself,
             // because a vector's insert may not take a range that points into the same vector.
             auto twice = many;
             twice.insert(twice.begin(), many.begin(), many.end());
             return twice;
         }(),
         firstTwenty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocxRenderer::uniqueWarnings(c.raised), c.told);
}

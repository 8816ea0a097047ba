/*
 * Tests the PowerPoint writer from single functions up to a finished deck. Some tests call deck
 * methods on a bare slide and compare the shape XML they append; others render Markdown and read
 * back slide texts, positions and counts; the last ones build the zip package, parse its parts and
 * let LibreOffice and the ToolsDocuments reader open it. Positions go into the deck in inches and
 * come out in the XML at 914400 units per inch, so 0.65 inch is expected as 594360. The deck
 * carries its cursor, current slide, title and number from call to call, which is why the
 * running-text tests set them by hand.
 */
#include "ToolsOffice/PptxWriter.h"

#include "DesktopCore/Base64.h"
#include "support/TemporaryFolder.h"
#include "ToolsDocuments/OfficeReaders.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/TestImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

using namespace ToolsOffice;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using TestImages::dataURL;

// The style is used twice in this call, so it is passed on without a move: the order in which
// arguments are evaluated is not fixed, and lightTint could otherwise read a style already
// emptied.
PptxWriter writer(DocumentStyle style = {}) { return PptxWriter::init(style, PptxWriter::lightTint(style)); }

PptxWriter rendered(const std::string& markdown, DocumentStyle style = {})
{
    auto deck = writer(std::move(style));
    deck.render(markdown);
    return deck;
}

std::string shapesOf(const PptxWriter::Slide& slide)
{
    std::string all;
    for (const auto& shape : slide.shapes) all += shape;
    return all;
}

// The texts of the slide's runs, in order, joined with "|".
std::string textsOf(const PptxWriter::Slide& slide)
{
    // Works on the written XML, so escaped characters stay escaped in the result. On a content
    // slide the title comes first, then the slide number, then the body, as in "Start|1|Tekst.".
    static const std::regex text("<a:t>([^<]*)</a:t>");
    const std::string all = shapesOf(slide);
    std::string result;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), text); it != std::sregex_iterator(); ++it)
        result += (result.empty() ? "" : "|") + (*it)[1].str();
    return result;
}

ZipPackage packageOf(const PptxWriter& deck, std::string_view title = "Titel")
{
    auto bytes = deck.makePackage(title);
    EXPECT_TRUE(bytes);
    auto package = ZipPackage::init(bytes.value_or(""));
    EXPECT_TRUE(package) << package.error().message;
    return package.value_or(ZipPackage{});
}

// A part that is not in the package reads as an empty string. A check that some text is absent
// therefore also passes when the part itself is absent, so pair it with a check that finds
// something.
std::string part(const ZipPackage& package, const std::string& name) { return lookupPartText(name, package.entries()).value_or(""); }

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

// --- palette and state ---------------------------------------------------------------------------

TEST(PptxWriterTests, PaletteTakesValidStyleColoursAndFallsBackOtherwise)
{
    struct Case {
        std::optional<std::string> primary, accent, font;
        bool dark;
        std::string wantPrimary, wantAccent, wantFont, wantInk, wantBackground, wantOnPrimary;
    };
    // The second row shows the normalising: hex digits go to upper case, and spaces and tabs are
    // trimmed from the font name. In the third, "12345" fails for having five digits and a blank
    // font name counts as none. The last has a light yellow primary, which takes the dark 1F2937
    // for text on top of it although the dark style makes ink light.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, std::nullopt, false, "1976D2", "1976D2", "Arial", "1F2937", "FFFFFF", "FFFFFF"},
        {"c62828", "ffb300", " \tGeorgia ", false, "C62828", "FFB300", "Georgia", "1F2937", "FFFFFF", "FFFFFF"},
        // A leading "#" is not a valid colour here; the accent then follows the primary colour.
        {"#C62828", "12345", "  ", true, "1976D2", "1976D2", "Arial", "F8FAFC", "0F172A", "FFFFFF"},
        {"FFEB3B", std::nullopt, "Liberation Sans", true, "FFEB3B", "FFEB3B", "Liberation Sans", "F8FAFC", "0F172A", "1F2937"},
    };
    for (const auto& c : cases) {
        DocumentStyle style;
        style.primaryColor = c.primary;
        style.accentColor = c.accent;
        style.font = c.font;
        style.dark = c.dark;
        const auto deck = PptxWriter::init(style, std::nullopt);
        EXPECT_EQ(deck.primary, c.wantPrimary);
        EXPECT_EQ(deck.accent, c.wantAccent);
        EXPECT_EQ(deck.font, c.wantFont);
        EXPECT_EQ(deck.ink, c.wantInk);
        EXPECT_EQ(deck.background, c.wantBackground);
        EXPECT_EQ(deck.onPrimary, c.wantOnPrimary);
        EXPECT_EQ(deck.light, "E3F2FD");
        EXPECT_EQ(deck.y, 1.75);
    }
    DocumentStyle tinted;
    tinted.primaryColor = "000000";
    // D9 is 217 of 255, so even black gives a light tint.
    EXPECT_EQ(PptxWriter::lightTint(tinted), "D9D9D9");
    EXPECT_EQ(PptxWriter::init(tinted, std::string("d9d9d9")).light, "D9D9D9");
    EXPECT_EQ(solidFill("1565C0"), "<a:solidFill><a:srgbClr val=\"1565C0\"></a:srgbClr></a:solidFill>");
    EXPECT_EQ(solidFill("FFFFFF", 12, false), "<a:solidFill><a:srgbClr val=\"FFFFFF\"><a:alpha val=\"12000\"/></a:srgbClr></a:solidFill>");
}

// --- shapes --------------------------------------------------------------------------------------

TEST(PptxWriterTests, TextBoxesWriteUnitsInsetsAutofitAndLinks)
{
    auto deck = writer();
    PptxWriter::Slide slide;
    PptxWriter::TextOptions options;
    options.size = 16.15;
    options.color = "374151";
    options.margin = 0.1;
    options.shrink = true;
    // A negative offset is kept, since a shape may start off the slide, but a negative width is
    // clamped: -0.5 inch gives -457200 and a width of -2 gives 0.
    deck.addText({{SlideRun::plain("Kort")}}, options, slide, -0.5, 1, -2, 1);
    EXPECT_THAT(slide.shapes[0], HasSubstr("<p:cNvPr id=\"2\" name=\"Tekst 2\"/>"));
    EXPECT_THAT(slide.shapes[0], HasSubstr("<a:off x=\"-457200\" y=\"914400\"/><a:ext cx=\"0\" cy=\"914400\"/>"));
    EXPECT_THAT(slide.shapes[0], HasSubstr("lIns=\"91440\" tIns=\"91440\" rIns=\"91440\" bIns=\"91440\" anchor=\"t\""));
    // Text boxes round the size to hundredths of a point, so 16.15 gives 1615. Table text and line
    // spacing cut the fraction off: 16.15 x 100 falls just below 1615 in binary floating point and
    // gives 1614 there, as 1.15 gives 114999.
    EXPECT_THAT(slide.shapes[0], HasSubstr("sz=\"1615\""));

    options.margin = 0;
    // With shrink on, text that fits gets a bare normAutofit. A scale is written when the text is
    // measured as too large, as for the 300 letters in a 5 x 1 inch box at 30 points.
    options.size = 30;
    deck.addText({{SlideRun::plain("Kort")}}, options, slide, 0, 0, 5, 1);
    EXPECT_THAT(slide.shapes[1], HasSubstr("<a:normAutofit/></a:bodyPr>"));
    EXPECT_THAT(slide.shapes[1], HasSubstr("sz=\"3000\""));
    deck.addText({{SlideRun::plain(std::string(300, 'x'))}}, options, slide, 0, 0, 5, 1);
    EXPECT_THAT(slide.shapes[2], ContainsRegex("<a:normAutofit fontScale=\"[0-9]+\"/>"));
    options.shrink = false;
    SlideRun linked = SlideRun::plain("hier");
    linked.link = "https://example.org/?a=1&b=2";
    SlideRun unusable = SlideRun::plain("daar");
    unusable.link = "geen adres";
    // The second line has no text to show, yet stays a paragraph of its own so that the blank line
    // is kept; its end mark carries the font size and with it the height.
    deck.addText({{linked, SlideRun::plain(""), unusable}, {SlideRun::plain("")}}, options, slide, 0, 0, 5, 1);
    const std::string& box = slide.shapes[3];
    EXPECT_THAT(box, HasSubstr("<a:bodyPr wrap=\"square\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\" rtlCol=\"0\"></a:bodyPr>"));
    EXPECT_THAT(box, HasSubstr("u=\"sng\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"374151\"></a:srgbClr></a:solidFill>"
                               "<a:latin typeface=\"Arial\"/><a:cs typeface=\"Arial\"/><a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>hier</a:t>"));
    // An unusable link is still underlined but gets no relationship.
    EXPECT_THAT(box, HasSubstr("u=\"sng\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"374151\"></a:srgbClr></a:solidFill>"
                               "<a:latin typeface=\"Arial\"/><a:cs typeface=\"Arial\"/></a:rPr><a:t>daar</a:t>"));
    EXPECT_THAT(box, HasSubstr("<a:p><a:pPr algn=\"l\"></a:pPr><a:endParaRPr lang=\"nl-NL\" sz=\"3000\" dirty=\"0\"/></a:p>"));
    ASSERT_EQ(slide.relationships.size(), 1u);
    // The target is stored with its raw ampersand; escaping happens when the relationships part is
    // written. Ids start at rId2 because rId1 is the slide's layout.
    EXPECT_EQ(slide.relationships[0], (PptxWriter::Relationship{"rId2", "hyperlink", "https://example.org/?a=1&b=2", true}));
    // Only web and mail addresses become clickable: a model's link to a local file, a relative path or
    // a script is underlined text without a relationship.
    PptxWriter::Slide links;
    for (const char* target : {"HTTPS://example.org", "mailto:a@example.org", "http://x", "file:///etc/passwd", "../../run.sh",
                               "javascript:alert(1)", "smb://server/share", ""}) {
        SlideRun each = SlideRun::plain("link");
        each.link = target;
        deck.addText({{each}}, options, links, 0, 0, 5, 1);
    }
    // The scheme is compared without regard to case, and the address is passed on as it was typed.
    std::vector<std::string> targets;
    for (const auto& relationship : links.relationships) targets.push_back(relationship.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"HTTPS://example.org", "mailto:a@example.org", "http://x"}));
    // A text body must hold at least one paragraph to be valid, so no lines at all still gives an
    // empty one.
    deck.addText({}, options, slide, 0, 0, 1, 1);
    EXPECT_THAT(slide.shapes[4], HasSubstr("<a:lstStyle/><a:p><a:endParaRPr lang=\"nl-NL\" dirty=\"0\"/></a:p>"));
    // Shape ids start at 2, and the five boxes took 2 to 6.
    EXPECT_EQ(slide.nextID, 7);
    EXPECT_EQ(lineSpacingXML(1.15), "<a:lnSpc><a:spcPct val=\"114999\"/></a:lnSpc>");
}

TEST(PptxWriterTests, PicturesAndTablesGetMediaRelationshipsAndTruncatedSizes)
{
    auto deck = writer();
    PptxWriter::Slide first, second;
    auto image = OfficeImage::load(TestImages::png(40, 20), "grafiek & meer");
    ASSERT_TRUE(image);
    // The same picture added twice is stored twice. Names are numbered over the whole deck, while
    // relationship ids are counted per slide, so the second slide starts again at rId2.
    deck.addPicture(*image, first, 1, 1, 2, 1);
    deck.addPicture(*image, second, 1, 1, 2, 1);
    ASSERT_EQ(deck.media.size(), 2u);
    EXPECT_EQ(deck.media[0].name, "image1.png");
    EXPECT_EQ(deck.media[1].name, "image2.png");
    EXPECT_EQ(second.relationships[0], (PptxWriter::Relationship{"rId2", "image", "../media/image2.png", false}));
    EXPECT_THAT(first.shapes[0], HasSubstr("name=\"Afbeelding 2\" descr=\"grafiek &amp; meer\""));

    // A cell's own colour wins over the colour of its runs, so the red of the run must not appear
    // in the XML.
    PptxWriter::TableCell coloured;
    SlideRun red = SlideRun::plain("rood");
    red.color = "FF0000";
    coloured.lines = {{red}};
    coloured.color = "00FF00";
    // One row of 0.5 inch and columns of 1 and 2 inch: the frame takes the sums, 3 x 914400 =
    // 2743200 wide and 457200 high.
    deck.addTable({{coloured, PptxWriter::TableCell{}}}, {0.5}, {1, 2}, first, 0.65, 2, 16.15);
    const std::string& table = first.shapes[1];
    EXPECT_THAT(table, HasSubstr("sz=\"1614\""));
    EXPECT_THAT(table, HasSubstr("<a:srgbClr val=\"00FF00\">"));
    EXPECT_THAT(table, Not(HasSubstr("FF0000")));
    EXPECT_THAT(table, HasSubstr("<a:ext cx=\"2743200\" cy=\"457200\"/>"));
    // A cell without lines is one empty paragraph.
    EXPECT_THAT(table, HasSubstr("<a:p><a:pPr algn=\"l\"/><a:endParaRPr lang=\"nl-NL\" sz=\"1614\" dirty=\"0\"/></a:p>"));
}

// --- layout directives and deck assembly ----------------------------------------------------------

TEST(PptxWriterTests, LayoutDirectivesComeOffHeadingLinesOutsideFences)
{
    struct Case {
        std::string markdown, kept;
        std::vector<std::optional<std::string>> directives;
    };
    // The list has one entry for each heading outside a fence, empty where the heading has no
    // directive, because the deck looks directives up by heading index. The layout key is optional
    // and takes a colon or an equals sign; the value comes back in lower case. An unknown name
    // such as {grid} is ordinary text and stays in its heading.
    const std::vector<Case> cases{
        {"## Plan {Layout: Steps}\n```\n## Code {steps}\n```\n# Een {grid}\ntekst {steps}\n### Drie {layout=two_columns}  ",
         "## Plan\n```\n## Code {steps}\n```\n# Een {grid}\ntekst {steps}\n### Drie",
         {"steps", std::nullopt, "two_columns"}},
        // No-break spaces are white space too: around the directive and before a fence.
        {"## Plan\u00a0{steps}\u00a0\n\u00a0```\n## Code {steps}\n```", "## Plan\n\u00a0```\n## Code {steps}\n```",
         {"steps"}},
    };
    for (const auto& c : cases) {
        const auto extracted = extractLayoutDirectives(c.markdown);
        EXPECT_EQ(extracted.markdown, c.kept) << c.markdown;
        EXPECT_EQ(extracted.directives, c.directives) << c.markdown;
    }
}

TEST(PptxWriterTests, DeckAssemblyChoosesTheCoverTitleAndCutsSections)
{
    struct Case {
        std::string markdown;
        std::vector<std::string> titles; // of every slide: the cover's, then each content slide's
    };
    // An empty document still gives a cover and one content slide, titled Export. The first
    // heading goes to the cover; a level-1 heading gets a content slide as well only when text
    // follows it before the next heading, as the second and third rows show side by side.
    const std::vector<Case> cases{
        {"", {"Export", "Export|1"}},
        {"# Plan\n\n## Start\n\nTekst.", {"Plan", "Start|1|Tekst."}},
        {"# Plan\n\nTekst.", {"Plan", "Plan|1|Tekst."}},
        // The document title is the first heading, also for the blocks before it.
        {"Inleiding.\n\n## A\n\nTekst.", {"A", "A|1|Inleiding.", "A|2|Tekst."}},
        {"### Klein\n\nTekst.", {"Klein", "Klein|1|Tekst."}},
        {"### Klein\n\n## Groot", {"Klein", "Groot|1"}},
        // A level-3 heading inside a section starts its own slide within that section.
        {"# D\n\n## A\n\n### a1\n\nTekst.\n\n## B", {"D", "A|1", "a1|2|Tekst.", "B|3"}},
    };
    for (const auto& c : cases) {
        const auto deck = rendered(c.markdown);
        std::vector<std::string> titles;
        for (const auto& slide : deck.slides) titles.push_back(textsOf(*slide));
        EXPECT_EQ(titles, c.titles) << c.markdown;
    }
}

TEST(PptxWriterTests, DirectivesFollowTheirOwnHeadingLines)
{
    // The index advances at the level-3 heading too, so B gets the directive on its own line; the
    // statement joins the texts of its section, the level-3 heading's included.
    const auto deck = rendered("# D\n\n## A {statement}\n\nGroot idee.\n\n### a1 {bullets}\n\n## B {section}\n\nOndertitel.");
    ASSERT_EQ(deck.slides.size(), 3u);
    EXPECT_THAT(shapesOf(*deck.slides[1]), HasSubstr("anchor=\"ctr\""));
    // The {statement} section keeps to one slide: the level-3 heading does not cut it, as it would
    // in a section without a directive.
    EXPECT_EQ(textsOf(*deck.slides[1]), "A|1|Groot idee. a1");
    EXPECT_EQ(deck.slides[2]->background, deck.primary);
    EXPECT_EQ(textsOf(*deck.slides[2]), "B|Ondertitel.");
    // The section slide takes a number without showing it.
    EXPECT_EQ(deck.count, 2);
}

TEST(PptxWriterTests, RightToLeftTitlesMirrorTheCoverAndTheAccentBar)
{
    // Both titles are in Hebrew letters. In inches, the cover shapes start at x = -1.67, -1.27 and
    // 11.23: two hang over the left edge, and the bar at y 4.42 sits on the right.
    const auto deck = rendered("# \u05e9\u05dc\u05d5\u05dd\n\n## \u05e2\u05d5\u05d3\n\nTekst.");
    const std::string cover = shapesOf(*deck.slides[0]);
    EXPECT_THAT(cover, HasSubstr("<a:off x=\"-1527048\" y=\"-1737360\"/>"));
    EXPECT_THAT(cover, HasSubstr("<a:off x=\"-1161288\" y=\"4206240\"/>"));
    EXPECT_THAT(cover, HasSubstr("<a:off x=\"10268712\" y=\"4041648\"/>"));
    // Right alignment alone would still lay out punctuation and mixed text from left to right, so
    // the direction is set as well.
    EXPECT_THAT(cover, HasSubstr("algn=\"r\" rtl=\"1\""));
    const std::string content = shapesOf(*deck.slides[1]);
    // The bar under the title starts at 11.78 inch (10771632 / 914400), on the side where a
    // right-to-left title begins.
    EXPECT_THAT(content, HasSubstr("<a:off x=\"10771632\" y=\"1371600\"/>"));
    EXPECT_THAT(content, HasSubstr("<a:off x=\"594360\" y=\"6327648\"/><a:ext cx=\"11000232\" cy=\"0\"/>"));
}

TEST(PptxWriterTests, SameAccentAndPrimaryTurnsTheSecondEllipseWhiteAndTheBarLight)
{
    // No accent is given, so it follows the primary colour and the two are equal. The cover then
    // takes white at 8 percent opacity for the ellipse and the light tint for the bar.
    DocumentStyle style;
    style.primaryColor = "1565C0";
    const auto deck = rendered("# Titel", style);
    const std::string cover = shapesOf(*deck.slides[0]);
    EXPECT_THAT(cover, HasSubstr("<a:srgbClr val=\"FFFFFF\"><a:alpha val=\"8000\"/>"));
    EXPECT_THAT(cover, HasSubstr("prst=\"rect\"><a:avLst/></a:prstGeom>" + solidFill(deck.light)));
}

// --- sections -------------------------------------------------------------------------------------

TEST(PptxWriterTests, StepsBecomeCardsAndFallBackToBulletsOutsideTwoToSix)
{
    const auto deck = rendered("# D\n\n## Plan {steps}\n\n- een\n- twee\n- drie");
    const std::string slide = shapesOf(*deck.slides[1]);
    // Three cards share 12 inches with gaps of 0.3, so each is (12 - 2 x 0.3) / 3 = 3.8 inch wide.
    // They start at 0.65, 4.75 and 8.85 inch, all at y 2.3.
    for (const char* x : {"594360", "4343400", "8092440"}) EXPECT_THAT(slide, HasSubstr("<a:off x=\"" + std::string(x) + "\" y=\"2103120\"/>"));
    EXPECT_THAT(slide, HasSubstr("<a:ext cx=\"3474720\""));
    // The first 1 is the slide number, the second the number on the first card.
    EXPECT_EQ(textsOf(*deck.slides[1]), "Plan|1|1|een|2|twee|3|drie");
    EXPECT_EQ(deck.slide, nullptr);

    // One item is too few for cards and seven are too many; both lists are set as plain bullets,
    // without a rounded rectangle.
    for (const char* markdown : {"# D\n\n## Plan {steps}\n\n- een", "# D\n\n## Plan {steps}\n\n- 1\n- 2\n- 3\n- 4\n- 5\n- 6\n- 7"}) {
        const auto bullets = rendered(markdown);
        EXPECT_THAT(shapesOf(*bullets.slides[1]), Not(HasSubstr("roundRect"))) << markdown;
        EXPECT_THAT(textsOf(*bullets.slides[1]), HasSubstr("\u2022|")) << markdown;
    }
}

TEST(PptxWriterTests, ListsNumberAcrossInterruptionsAndIndentNestedItems)
{
    // Numbers come from the Markdown list itself: the first list starts at 3 and the one after the
    // bullets at 10. The second paragraph of item 4 has no marker and uses up no number, so the
    // next item is 5.
    const auto deck = rendered("# D\n\n## L\n\n3. drie\n4. vier\n\n   vervolg\n5. vijf\n\n- boven\n  - onder\n\n10. tien");
    EXPECT_EQ(textsOf(*deck.slides[1]), "L|1|3.|drie|4.|vier|vervolg|5.|vijf|\u2022|boven|\u2022|onder|10.|tien");
    const std::string slide = shapesOf(*deck.slides[1]);
    // The nested bullet's box sits 0.3 further in, and is 0.4 x 22 / 22 inch wide.
    EXPECT_THAT(slide, HasSubstr("<a:off x=\"914400\""));
    EXPECT_THAT(slide, HasSubstr("<a:ext cx=\"365760\""));
    // "10." takes the wider box: 0.55 inch.
    EXPECT_THAT(slide, HasSubstr("<a:ext cx=\"502920\""));
}

TEST(PptxWriterTests, ShortBulletListsAndColumnsUseLargerMetrics)
{
    std::vector<DocumentBlock> items = parseMarkdown("- een\n- twee");
    auto deck = writer();
    // Short means flat bullets of at most 90 characters: 90 passes and 91 fails, as do a nested
    // item and a plain paragraph. No blocks at all passes too, so true does not prove that there
    // is a bullet.
    EXPECT_TRUE(deck.isShortBulletList(items));
    EXPECT_TRUE(deck.isShortBulletList({}));
    auto nested = parseMarkdown("- een\n  - twee");
    EXPECT_FALSE(deck.isShortBulletList(nested));
    EXPECT_FALSE(deck.isShortBulletList(parseMarkdown("- " + std::string(91, 'x'))));
    EXPECT_TRUE(deck.isShortBulletList(parseMarkdown("- " + std::string(90, 'x'))));
    EXPECT_FALSE(deck.isShortBulletList(parseMarkdown("Alinea.")));

    // The call gives one answer for the whole set of columns. Five paragraphs in a column, a code
    // block or a picture are each enough to rule the larger text out.
    EXPECT_TRUE(deck.areShortColumns({parseMarkdown("a\n\nb"), parseMarkdown("c")}));
    EXPECT_FALSE(deck.areShortColumns({parseMarkdown("a\n\nb\n\nc\n\nd\n\ne")}));
    EXPECT_FALSE(deck.areShortColumns({parseMarkdown("```\ncode\n```")}));
    EXPECT_FALSE(deck.areShortColumns({parseMarkdown("![alleen](" + dataURL(TestImages::png(4, 4)) + ")")}));

    // Large metrics: the first bullet's box starts at 2.15 inch in 28-point text.
    const auto large = rendered("# D\n\n## Kort\n\n- een\n- twee");
    EXPECT_THAT(shapesOf(*large.slides[1]), HasSubstr("y=\"1965960\""));
    EXPECT_THAT(shapesOf(*large.slides[1]), HasSubstr("sz=\"2800\""));
    // bodySize is deck state, so it must be back at 22 after the section in larger text; otherwise
    // the next section would be set with the wrong metrics.
    EXPECT_EQ(large.bodySize, 22);
}

TEST(PptxWriterTests, TwoColumnsSplitAtLevelThreeHeadings)
{
    // Text before the first level-3 heading comes first, on the same slide. Each level-3 heading
    // then opens a column instead of the new slide it would start without {two_columns}.
    const auto deck = rendered("# D\n\n## Twee {two_columns}\n\nVooraf.\n\n### Links\n\nL.\n\n### Rechts\n\nR.");
    ASSERT_EQ(deck.slides.size(), 2u);
    EXPECT_EQ(textsOf(*deck.slides[1]), "Twee|1|Vooraf.|Links|L.|Rechts|R.");
    const std::string slide = shapesOf(*deck.slides[1]);
    // The right heading in bold accent at the right column's edge (6.95 inch).
    EXPECT_THAT(slide, HasSubstr("<a:off x=\"6355080\""));
    EXPECT_THAT(slide, HasSubstr("b=\"1\" dirty=\"0\">" + solidFill(deck.accent) + "<a:latin typeface=\"Arial\"/><a:cs typeface=\"Arial\"/></a:rPr><a:t>Rechts"));
}

TEST(PptxWriterTests, SectionsWithPicturesUseThePictureLayoutUnlessTheyHoldATable)
{
    const std::string image = "![grafiek](" + dataURL(TestImages::png(200, 100)) + ")";
    // Without a directive, a picture in the section is enough to choose the picture layout. The
    // 200 x 100 picture is twice as wide as it is tall, so at 5.6 inch wide it is 2.8 high.
    const auto picture = rendered("# D\n\n## Beeld\n\nUitleg.\n\n" + image);
    ASSERT_EQ(picture.slides.size(), 2u);
    // 5.6 inch wide, centred in the right-hand area.
    EXPECT_THAT(shapesOf(*picture.slides[1]), HasSubstr("<a:off x=\"6473952\" y=\"2628900\"/><a:ext cx=\"5120640\" cy=\"2560320\"/>"));
    EXPECT_EQ(picture.media.size(), 1u);

    // The picture is expected at y 2.45 inch: the body starts at 1.85, the line of text takes 0.4
    // and the gap after it 0.2.
    const auto withTable = rendered("# D\n\n## Beeld\n\nUitleg.\n\n" + image + "\n\n| a | b |\n|---|---|\n| 1 | 2 |");
    // Bullets: the picture is placed in its paragraph below the text, 11.9 inch wide at most; the
    // table then starts a new slide, the cursor being past 4.7.
    EXPECT_THAT(shapesOf(*withTable.slides[1]), HasSubstr("<a:off x=\"640080\" y=\"2240280\"/>"));
    EXPECT_THAT(shapesOf(*withTable.slides[2]), HasSubstr("<p:graphicFrame>"));
    EXPECT_EQ(withTable.media.size(), 1u);

    const auto onlyImage = rendered("# D\n\n## Beeld\n\n" + image);
    ASSERT_EQ(onlyImage.slides.size(), 2u);
    // 2000 x 1000 at y 1.85 and width 11.9 is limited by the height: 9.3 x 4.65.
    const auto wide = rendered("# D\n\n## Beeld\n\n![](" + dataURL(TestImages::png(2000, 1000)) + ")");
    // At the full 11.9 inch the picture would be 5.95 high and end at 7.8. Ending at 6.5 instead
    // leaves a height of 4.65, and so a width of 9.3.
    EXPECT_THAT(shapesOf(*wide.slides[1]), HasSubstr("<a:ext cx=\"8503920\" cy=\"4251960\"/>"));
}

// --- running text -----------------------------------------------------------------------------------

TEST(PptxWriterTests, RunningTextContinuesOnNewSlidesBelowTheBottomLimit)
{
    auto deck = writer();
    // currentTitle is set before beginContentSlide, since that call writes it on the new slide,
    // and it is written again on the slides that continue the text.
    deck.currentTitle = "Doorlopend";
    deck.beginContentSlide();
    // From 6.5 a line of 0.4 would end at 6.9, past the limit of 6.7, so the paragraph moves to a
    // new slide and starts at 1.85.
    deck.y = 6.5;
    deck.addParagraph({SlideRun::plain("een regel")}, false, "", std::nullopt, 0);
    EXPECT_EQ(deck.slides.size(), 2u);
    EXPECT_DOUBLE_EQ(deck.y, 1.85 + 0.4 + 0.2);

    // Six lines at y 5.0: four fit (1.7 / 0.4), two continue under the same title.
    deck.y = 5.0;
    std::string sixLines;
    for (int i = 0; i < 6; ++i) sixLines += std::string(i ? "\n" : "") + "regel" + std::to_string(i);
    deck.addParagraph({SlideRun::plain(sixLines)}, false, "\u2022", std::nullopt, 0);
    ASSERT_EQ(deck.slides.size(), 3u);
    EXPECT_EQ(textsOf(*deck.slides[1]), "Doorlopend|2|een regel|\u2022|regel0|regel1|regel2|regel3");
    // The marker goes with the first piece only, so the continuation reads as the same item.
    EXPECT_EQ(textsOf(*deck.slides[2]), "Doorlopend|3|regel4|regel5");

    // Only spaces: nothing placed, no slide opened.
    deck.slide.reset();
    deck.addParagraph({SlideRun::plain("  \n ")}, false, "", std::nullopt, 0);
    EXPECT_EQ(deck.slides.size(), 3u);
}

// --- tables -----------------------------------------------------------------------------------------

std::string tableMarkdown(std::size_t columns, std::size_t rows, const std::string& cell = "w")
{
    // Header cells are K0, K1 and so on, while the data cells are all alike. Zero rows gives a
    // header with its separator line, still a valid table.
    std::string markdown = "|";
    for (std::size_t c = 0; c < columns; ++c) markdown += " K" + std::to_string(c) + " |";
    markdown += "\n|";
    for (std::size_t c = 0; c < columns; ++c) markdown += "---|";
    for (std::size_t r = 0; r < rows; ++r) {
        markdown += "\n|";
        for (std::size_t c = 0; c < columns; ++c) markdown += " " + cell + " |";
    }
    return markdown;
}

TEST(PptxWriterTests, TablesContinueWithTheirHeaderAndSplitTallRows)
{
    struct Case {
        std::string name;
        std::string markdown;
        std::size_t slides;    // content slides
        std::size_t frames;    // table frames over all slides
        std::string mustHave;  // on the first content slide
    };
    // The font shrinks with the column count: 16 points for three and 12 for seven. Eleven columns
    // are too many for a frame, so the row becomes running text with the header as a label, "K0: "
    // before its cell. With twenty rows, (6.65 - 1.85) / 0.458 leaves room for ten a slide, the
    // header and nine more, so they split 9, 9 and 2.
    const std::vector<Case> cases{
        {"three columns", tableMarkdown(3, 2), 1, 1, "sz=\"1600\""},
        {"seven columns", tableMarkdown(7, 2), 1, 1, "sz=\"1200\""},
        // Nine one-line rows of 0.458 inch fit below the header from 1.85 to 6.65.
        {"twenty rows", tableMarkdown(3, 20), 3, 3, "<a:t>K0</a:t>"},
        {"header only", tableMarkdown(2, 0), 1, 1, "<a:t>K1</a:t>"},
        {"empty data row", "| a | b |\n|---|---|\n|  |  |\n| x | y |", 1, 1, "<a:t>x</a:t>"},
        {"eleven columns", tableMarkdown(11, 1), 3, 0, "<a:t>K0: </a:t></a:r><a:r><a:rPr lang=\"nl-NL\" sz=\"2200\" dirty=\"0\">"},
    };
    for (const auto& c : cases) {
        const auto deck = rendered("# D\n\n## T\n\n" + c.markdown);
        EXPECT_EQ(deck.slides.size(), c.slides + 1) << c.name;
        std::size_t frames = 0;
        for (const auto& slide : deck.slides)
            for (const auto& shape : slide->shapes) frames += shape.starts_with("<p:graphicFrame>");
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_THAT(shapesOf(*deck.slides[1]), HasSubstr(c.mustHave)) << c.name;
    }
    // Every continued table repeats the header row.
    const auto twenty = rendered("# D\n\n## T\n\n" + tableMarkdown(3, 20));
    for (std::size_t i = 1; i < twenty.slides.size(); ++i) EXPECT_THAT(shapesOf(*twenty.slides[i]), HasSubstr("<a:t>K2</a:t>")) << i;
    // The data row of empty cells is left out: header plus one striped row.
    const auto sparse = rendered("# D\n\n## T\n\n| a | b |\n|---|---|\n|  |  |\n| x | y |");
    const std::string table = shapesOf(*sparse.slides[1]);
    std::size_t rows = 0;
    for (std::size_t at = table.find("<a:tr "); at != std::string::npos; at = table.find("<a:tr ", at + 1)) ++rows;
    EXPECT_EQ(rows, 2u);

    // Header 16 / 72 x 1.25 + 0.18 inch high, rows of one line the same.
    EXPECT_THAT(shapesOf(*rendered("# D\n\n## T\n\n" + tableMarkdown(3, 1)).slides[1]), HasSubstr("<a:tr h=\"418592\">"));

    // A cell of 40 lines runs over several slides, every piece striped as the first data row.
    std::string tall;
    for (int i = 0; i < 600; ++i) tall += "regel ";
    // A row taller than a slide would not fit on a fresh slide either, so moving it is no help and
    // it has to be cut. The count is the cover plus at least two slides for this one row.
    const auto split = rendered("# D\n\n## T\n\n| a | b |\n|---|---|\n| " + tall + " | kort |");
    EXPECT_GE(split.slides.size(), 3u);
    for (std::size_t i = 1; i < split.slides.size(); ++i)
        EXPECT_THAT(shapesOf(*split.slides[i]), HasSubstr("<a:tcPr marL=\"91440\" marR=\"91440\" marT=\"73152\" marB=\"73152\">" +
                                                          cellBorder("lnL", solidFill(split.rule))))
            << i;
}

TEST(PptxWriterTests, HeaderCellsCoverTheirColumnsInTheHeaderStyle)
{
    auto deck = writer();
    // Colours that differ from the defaults, so the checks below fail if a cell takes a fixed
    // colour instead of the deck's.
    deck.primary = "123456";
    deck.onPrimary = "FEDCBA";
    const auto full =
        parseMarkdown("| Naam | \u05e9\u05dd | bedrag in euro |\n|---|---|---|\n| a | b | c |").front().rows;
    const auto short_ = parseMarkdown("| Naam |\n|---|\n| a |").front().rows;
    const std::vector<std::string> texts{"Naam", "\u05e9\u05dd", "bedrag in euro"};
    const std::vector<std::int64_t> wide{20, 20, 20};
    struct Case {
        std::string name;
        // first and end form a half-open range of columns, so 2 to 2 gives no cells. Texts and
        // capacities are indexed by the column in the whole table, not by the position in the
        // range.
        std::size_t first;
        std::size_t end;
        std::vector<std::vector<InlineTokens>> rows;
        std::vector<std::string> texts;
        std::vector<std::int64_t> capacities;
        bool rtl;
        std::vector<std::string> lines; // per cell, its lines joined by "/", each without its leading spaces
        std::vector<bool> rightToLeft;
    };
    // In the narrow case column 2 holds 6 characters: "bedrag" fills a line exactly and "in euro",
    // with 7, does not fit, so there are three lines. Without capacities the text stays on one
    // line. A short header row, or no rows, gives empty cells that still carry the header style.
    // Direction follows the cell's own text unless the whole table is right-to-left.
    const std::vector<Case> cases{
        {"all columns",
         0,
         3,
         full,
         texts,
         wide,
         false,
         {"Naam", "\u05e9\u05dd", "bedrag in euro"},
         {false, true, false}},
        {"the later columns", 1, 3, full, texts, wide, false, {"\u05e9\u05dd", "bedrag in euro"}, {true, false}},
        {"a narrow column wraps", 2, 3, full, texts, {20, 20, 6}, false, {"bedrag/in/euro"}, {false}},
        {"a right-to-left table",
         0,
         3,
         full,
         texts,
         wide,
         true,
         {"Naam", "\u05e9\u05dd", "bedrag in euro"},
         {true, true, true}},
        {"a shorter header row", 0, 3, short_, {"Naam"}, wide, false, {"Naam", "", ""}, {false, false, false}},
        {"no rows", 0, 2, {}, {}, wide, false, {"", ""}, {false, false}},
        {"no capacities", 0, 1, full, texts, {}, false, {"Naam"}, {false}},
        {"no columns", 2, 2, full, texts, wide, false, {}, {}},
    };
    for (const Case& c : cases) {
        const auto cells = tableHeaderCells(c.first, c.end, c.rows, c.texts, c.capacities, deck, c.rtl);
        ASSERT_EQ(cells.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            std::string lines;
            for (std::size_t l = 0; l < cells[i].lines.size(); ++l) {
                std::string line;
                for (const auto& run : cells[i].lines[l])
                    line += run.text;
                // A wrapped line may start with the space at which it was broken, which is left
                // out of the comparison.
                const auto start = line.find_first_not_of(' ');
                lines += (l > 0 ? "/" : "") + (start == std::string::npos ? std::string() : line.substr(start));
            }
            EXPECT_EQ(lines, c.lines[i]) << c.name << " " << i;
            EXPECT_EQ(cells[i].rtl, c.rightToLeft[i]) << c.name << " " << i;
            EXPECT_EQ(cells[i].fill, "123456") << c.name;
            EXPECT_TRUE(cells[i].bold) << c.name;
            EXPECT_EQ(cells[i].color, "FEDCBA") << c.name;
        }
    }
}

TEST(PptxWriterTests, TablesStartANewSlideLowOnThePageAndMirrorRightToLeft)
{
    auto deck = writer();
    deck.currentTitle = "T";
    deck.beginContentSlide();
    // 5.0 is past 4.7, the lowest point where a table may start, so it goes on a second slide. The
    // count of four shapes guards against a piece of the table left on the first.
    deck.y = 5.0;
    auto blocks = parseMarkdown(tableMarkdown(2, 1));
    deck.addTableBlock(blocks.front());
    EXPECT_EQ(deck.slides.size(), 2u);
    EXPECT_EQ(deck.slides[0]->shapes.size(), 4u);

    const auto rtl = rendered("# D\n\n## T\n\n| \u05d0 | \u05d1 |\n|---|---|\n| \u05d2 | \u05d3 |");
    const std::string slide = shapesOf(*rtl.slides[1]);
    // Other boxes on the slide have their own alignment, so only the text from the table's frame
    // on is searched. A right-to-left table writes its columns in reverse: the second header comes
    // first in the XML.
    const std::string table = slide.substr(slide.find("<p:graphicFrame>"));
    EXPECT_LT(table.find("\u05d1"), table.find("\u05d0"));
    EXPECT_THAT(table, Not(HasSubstr("algn=\"l\"")));
}

// --- package ------------------------------------------------------------------------------------------

TEST(PptxWriterTests, PackageHoldsItsPartsInOrderWithSlideIdsAndRelationships)
{
    auto empty = writer();
    const auto bare = packageOf(empty);
    EXPECT_EQ(bare.names().front(), "[Content_Types].xml");
    EXPECT_THAT(part(bare, "ppt/presentation.xml"), HasSubstr("<p:sldIdLst></p:sldIdLst>"));
    // Masters and layouts have content types ending in slideMaster+xml and slideLayout+xml, which
    // do not contain this text; a slide's own type would.
    EXPECT_THAT(part(bare, "[Content_Types].xml"), Not(HasSubstr("slide+xml")));
    // Twelve fixed parts, and six layouts that each bring a relationships part.
    EXPECT_EQ(bare.names().size(), 12u + 2 * 6);

    // {bullets} overrides the layout that the picture would bring. The link in the text comes
    // first and takes rId2, and the picture follows with rId3.
    auto deck = rendered("# D\n\n## A {bullets}\n\nZie [hier](https://example.org/?a=1&b=2).\n\n![grafiek](" + dataURL(TestImages::png(30, 20)) +
                         ")\n\n## B\n\nMeer.");
    const auto package = packageOf(deck, "Mijn & titel");
    ASSERT_EQ(deck.slides.size(), 3u);
    const std::string presentation = part(package, "ppt/presentation.xml");
    // Slide ids must be 256 or higher in this format, and their order in the list is the order of
    // the show.
    EXPECT_THAT(presentation, HasSubstr("<p:sldId id=\"256\" r:id=\"rId10\"/><p:sldId id=\"257\" r:id=\"rId11\"/><p:sldId id=\"258\" r:id=\"rId12\"/>"));
    EXPECT_THAT(part(package, "docProps/core.xml"), HasSubstr("<dc:title>Mijn &amp; titel</dc:title>"));
    EXPECT_EQ(part(package, "docProps/app.xml"), part(bare, "docProps/app.xml"));
    // Part numbers include the cover, so slide2.xml is the first content slide.
    const std::string relationships = part(package, "ppt/slides/_rels/slide2.xml.rels");
    EXPECT_THAT(relationships, HasSubstr("<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                         "slideLayout\" Target=\"../slideLayouts/slideLayout6.xml\"/>"));
    // A hyperlink leads out of the package and needs the External mode; without it the target
    // would be taken for a part inside the package.
    EXPECT_THAT(relationships, HasSubstr("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                                         "Target=\"https://example.org/?a=1&amp;b=2\" TargetMode=\"External\"/>"));
    EXPECT_THAT(relationships, HasSubstr("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                                         "Target=\"../media/image1.png\"/>"));
    EXPECT_EQ(package.names().back(), "ppt/media/image1.png");
    const std::vector<std::string> head{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                        "ppt/_rels/presentation.xml.rels", "ppt/presentation.xml", "ppt/presProps.xml",
                                        "ppt/viewProps.xml", "ppt/tableStyles.xml", "ppt/theme/theme1.xml",
                                        "ppt/slideMasters/slideMaster1.xml", "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                        "ppt/slideLayouts/slideLayout1.xml"};
    EXPECT_EQ(std::vector<std::string>(package.names().begin(), package.names().begin() + 13), head);
    // Every XML part parses.
    for (const auto& name : package.names()) {
        if (!name.starts_with("ppt/media/")) {
            EXPECT_TRUE(parseXMLRootElement(part(package, name))) << name;
        }
    }
}

TEST(PptxWriterTests, ThemeMasterAndLayoutsCarryTheDeckLook)
{
    // The font name comes from the style and may hold characters with a meaning in XML, so it is
    // escaped.
    const std::string theme = themeXML("A & B", "123456", "ABCDEF");
    EXPECT_THAT(theme, HasSubstr("<a:majorFont><a:latin typeface=\"A &amp; B\"/>"));
    EXPECT_THAT(theme, HasSubstr("<a:minorFont><a:latin typeface=\"A &amp; B\"/>"));
    EXPECT_THAT(theme, HasSubstr("<a:accent1><a:srgbClr val=\"123456\"/></a:accent1><a:accent2><a:srgbClr val=\"ABCDEF\"/>"));
    const std::string master = slideMasterXML();
    // The six layouts get consecutive ids from 2147483649, just above 2 to the power 31, the range
    // this format keeps for masters and layouts.
    EXPECT_THAT(master, HasSubstr("<p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"));
    EXPECT_THAT(master, HasSubstr("<p:sldLayoutId id=\"2147483654\" r:id=\"rId6\"/></p:sldLayoutIdLst>"));
    // The two body placeholders need different idx values to be told apart. The second starts at
    // 6.95 inch, the same edge as the right column of a two-column slide.
    const std::string two = slideLayoutXML(slideLayouts()[3]);
    EXPECT_THAT(two, HasSubstr("name=\"title 2\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"title\"/>"));
    EXPECT_THAT(two, HasSubstr("<p:ph type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"640080\" y=\"1691640\"/>"));
    EXPECT_THAT(two, HasSubstr("<p:ph type=\"body\" idx=\"2\"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"6355080\" y=\"1691640\"/>"));
    EXPECT_THAT(slideLayoutXML(slideLayouts()[0]), HasSubstr("<p:ph type=\"subTitle\" idx=\"1\"/>"));
    // The sixth layout has an empty shape tree. Content slides refer to it and bring their own
    // text boxes, so they inherit no placeholders.
    EXPECT_THAT(slideLayoutXML(slideLayouts()[5]), HasSubstr("</p:grpSpPr></p:spTree>"));
}

TEST(PptxWriterTests, OddDocumentsStillGiveAPackageThatParses)
{
    std::string nested;
    for (int level = 0; level < 12; ++level) nested += std::string(static_cast<std::size_t>(level) * 2, ' ') + "- niveau\n";
    // The rows hold content that is empty, broken or very long, such as a data row shorter than
    // its header, pictures whose data does not decode and directives without a title. The last has
    // bytes that are not valid UTF-8; they cannot reach the package as they are, because XML that
    // holds them does not parse.
    const std::vector<std::string> documents{
        "---\n\n---\n\n***",
        "| |\n|---|\n| |",
        "|a|b|c|d|e|f|g|h|i|j|k|l|\n|-|-|-|-|-|-|-|-|-|-|-|-|\n|1|",
        "![kapot](data:image/png;base64,@@@@) en ![leeg](data:image/png;base64,)",
        "## {steps}\n\n## {section}\n\n## Leeg {two_columns}\n\n## Beeld {picture}",
        nested,
        "# \u0627\u0644\u0639\u0631\u0628\u064a\u0629\n\n\u6f22\u5b57\u6f22\u5b57 \U0001F1F3\U0001F1F1 e\u0301 <&>\"'",
        "```\n" + std::string(5000, 'x') + "\n```",
        std::string(20000, 'W'),
        "# Kapot \xff\xfe\n\n- \xc3 half \xe2\x82\n\n| \xf0\x9f | b |\n|---|---|\n| \x80 | \xed\xa0\x80 |",
    };
    for (const auto& markdown : documents) {
        auto deck = rendered(markdown);
        // The cover and at least one content slide, even when there is nothing to place.
        EXPECT_GE(deck.slides.size(), 2u) << markdown.substr(0, 40);
        const auto package = packageOf(deck);
        for (const auto& name : package.names()) {
            if (!name.starts_with("ppt/media/")) {
                EXPECT_TRUE(parseXMLRootElement(part(package, name))) << name << " of " << markdown.substr(0, 40);
            }
        }
    }
}

// --- end to end -----------------------------------------------------------------------------------------

std::string sampleMarkdown()
{
    // The sections reach different layouts: bullets, a table, step cards, a picture and a
    // statement, which with the cover makes six slides. The first heading is long enough that the
    // cover has to shrink it.
    return "# Kwartaalplan voor het komende jaar met de doelen, de cijfers, de aanpak en een beeld van de groei\n\n## Doelen\n\n- Omzet **verhogen** met tien procent\n- Nieuwe klanten in *Gent*\n- Kosten bewaken\n\n"
           "## Cijfers\n\nDe cijfers per kwartaal:\n\n| Kwartaal | Omzet | Groei |\n|---|---|---|\n| Q1 | 120 | 4% |\n| Q2 | 135 | 6% |\n\n"
           "## Aanpak {steps}\n\n1. Analyseren\n2. Bouwen\n3. Meten\n\n"
           "## Beeld\n\nDe grafiek laat de groei zien.\n\n![Groeigrafiek](" +
           dataURL(TestImages::png(300, 200)) + ")\n\n## Slot {statement}\n\nSamen maken we het verschil.";
}

TEST(PptxWriterTests, LibreOfficeOpensTheDeckAndTheReaderGetsTheSameText)
{
    auto deck = rendered(sampleMarkdown());
    auto bytes = deck.makePackage("Kwartaalplan");
    // The cover title needs three lines at 44 points and is shrunk to fit its box.
    EXPECT_THAT(deck.slides[0]->shapes.back(), HasSubstr("<a:normAutofit fontScale=\"85000\"/>"));
    ASSERT_TRUE(bytes);
    // Cover, Doelen, Cijfers, Aanpak, Beeld, Slot.
    ASSERT_EQ(deck.slides.size(), 6u);

    // Reads the bytes back without any outside program, so it stands before the skip and also runs
    // where LibreOffice is not installed.
    auto archive = ToolsDocuments::ZipArchive::open(*bytes);
    ASSERT_TRUE(archive);
    auto extracted = ToolsDocuments::presentationText(*archive);
    ASSERT_TRUE(extracted) << extracted.error().description();
    for (const char* expected : {"Kwartaalplan voor het komende jaar", "Doelen", "verhogen", "Gent", "Kwartaal", "Q2", "135", "Analyseren", "Meten",
                                 "De grafiek laat de groei zien.", "Samen maken we het verschil."})
        EXPECT_THAT(extracted->text, HasSubstr(expected));

    const char* path = std::getenv("PATH");
    auto soffice = OfficeProcess::sofficePath(path ? std::optional<std::string>(path) : std::nullopt);
    if (!soffice || !captured("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null"))
        GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    TestSupport::TemporaryFolder folder("office-pptx");
    {
        // The inner block ends the stream's life, which writes out and closes the file before
        // LibreOffice opens it.
        std::ofstream out(folder / "Plan.pptx", std::ios::binary);
        out << *bytes;
    }
    // LibreOffice keeps its profile under HOME. A fresh folder keeps this run apart from the
    // user's own profile.
    TestSupport::TemporaryFolder home("office-home");
    DesktopAgent::ProcessEnvironment environment{{"PATH", path}, {"HOME", home.path().string()}, {"LANG", "C.UTF-8"}};
    auto pdf = OfficeProcess::convertToPDF(OfficeProcess::canonicalPath(*soffice), folder / "Plan.pptx", folder.path().string(), environment);
    ASSERT_TRUE(pdf) << pdf.error().message;
    const auto info = captured("pdfinfo '" + *pdf + "'");
    ASSERT_TRUE(info);
    EXPECT_THAT(*info, ContainsRegex("Pages: +6"));
    const auto text = captured("pdftotext -layout '" + *pdf + "' -");
    ASSERT_TRUE(text);
    for (const char* expected : {"Kwartaalplan", "Doelen", "verhogen", "Kwartaal", "Omzet", "Q2", "Analyseren", "Bouwen", "Meten",
                                 "De grafiek laat de groei zien.", "Samen maken we het verschil."})
        EXPECT_THAT(*text, HasSubstr(expected));
    const auto second = captured("pdftotext -f 2 -l 2 '" + *pdf + "' -");
    ASSERT_TRUE(second);
    EXPECT_THAT(*second, HasSubstr("Omzet verhogen"));

    // Slide by slide, the reader and the drawn page hold the same words.
    static const std::regex wordPattern("[A-Za-z0-9%]+");
    // A multiset ignores order, since the reader and pdftotext may go through a slide differently,
    // but still notices a word that is lost or doubled. The pattern leaves out bullets and
    // punctuation.
    auto wordsOf = [](const std::string& text) {
        std::multiset<std::string> result;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), wordPattern); it != std::sregex_iterator(); ++it) result.insert(it->str());
        return result;
    };
    // The reader lists pictures after the slides, by their descriptions.
    const auto trailer = extracted->text.find("Visuele en ingebedde inhoud");
    ASSERT_NE(trailer, std::string::npos);
    EXPECT_THAT(extracted->text.substr(trailer), HasSubstr("Groeigrafiek"));
    // Cuts at the line break before the trailer's line, so that anything in front of the heading
    // on that line goes too.
    const std::string slidesText = extracted->text.substr(0, extracted->text.rfind('\n', trailer));
    std::vector<std::string> readSlides;
    // The separator is five characters long, hence end + 5. For the last slide end is the text's
    // size, so begin passes it and the loop stops.
    for (std::size_t begin = 0, end = 0; begin < slidesText.size(); begin = end + 5) {
        end = slidesText.find("\n---\n", begin);
        if (end == std::string::npos) end = slidesText.size();
        const std::string slide = slidesText.substr(begin, end - begin);
        if (slide.find_first_not_of("-\n ") != std::string::npos) readSlides.push_back(slide);
    }
    ASSERT_EQ(readSlides.size(), 6u) << extracted->text;
    for (std::size_t i = 0; i < readSlides.size(); ++i) {
        const auto page = captured("pdftotext -f " + std::to_string(i + 1) + " -l " + std::to_string(i + 1) + " '" + *pdf + "' -");
        ASSERT_TRUE(page);
        EXPECT_EQ(wordsOf(readSlides[i]), wordsOf(*page)) << "slide " << i + 1;
    }

    // What was measured as fitting is drawn inside the box: every word of the shrunk cover title ends
    // above the bar below it (4.42 inch, 318 points down the 540-point page).
    const auto cover = captured("pdftotext -f 1 -l 1 -bbox '" + *pdf + "' -");
    ASSERT_TRUE(cover);
    static const std::regex word("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::size_t words = 0;
    for (auto it = std::sregex_iterator(cover->begin(), cover->end(), word); it != std::sregex_iterator(); ++it, ++words) {
        // The values are points from the top of the page, so a word must lie between 2.3 x 72 - 5
        // = 160.6 and 4.42 x 72 = 318.2.
        EXPECT_GT(std::stod((*it)[1].str()), 2.3 * 72 - 5) << (*it)[3];
        EXPECT_LT(std::stod((*it)[2].str()), 4.42 * 72) << (*it)[3];
    }
    // The title has 18 words. Without this count the test would also pass if no word had matched
    // the pattern.
    EXPECT_EQ(words, 18u);
}

} // namespace

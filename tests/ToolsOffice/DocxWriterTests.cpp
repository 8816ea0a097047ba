/*
 * Turns Markdown into Word packages with DocxWriter and checks the XML of the result, mostly by
 * looking for exact fragments of markup. Small helpers unpack the written bytes into a ZipPackage
 * and pull out one part as text; a shared Dutch sample document and a full style feed the larger
 * tests. Some tests call bodyXML, tocXML or numberingXML directly, without building a package.
 * Three others hand the finished file to a real consumer: the document reader, LibreOffice and
 * python-docx. The last two are skipped on computers where the programs they need are absent.
 */
#include "ToolsOffice/DocxWriter.h"

#include "DesktopCore/Base64.h"
#include "support/TemporaryFolder.h"
#include "ToolsOffice/TestImages.h"
#include "ToolsDocuments/OfficeReaders.h"
#include "ToolsOffice/BlockParser.h"
#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/OfficeXML.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <time.h>

using namespace ToolsOffice;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using TestImages::dataURL;

// Failures are recorded with EXPECT and the test goes on: missing bytes are read as an empty
// string and an unreadable package becomes an empty one, so later checks fail on absent parts
// instead of touching a missing value.
ZipPackage packageOf(const std::expected<std::string, ZipPackage::ZipError>& bytes)
{
    EXPECT_TRUE(bytes.has_value());
    auto package = ZipPackage::init(bytes.value_or(""));
    EXPECT_TRUE(package.has_value()) << package.error().message;
    return package.value_or(ZipPackage{});
}

// A part that is absent reads as empty text. That fails a HasSubstr check but satisfies
// Not(HasSubstr), so a negative check only means something next to a positive one on the same part
// or on the list of names.
std::string part(const ZipPackage& package, const std::string& name) { return lookupPartText(name, package.entries()).value_or(""); }

// Goes through DocxWriter::init instead of the constructor, like the styles test that passes a
// padded font name. The colour cases of BodyFormatting also take this path.
std::string documentOf(const std::string& markdown, DocumentStyle style = {})
{
    auto writer = DocxWriter::init(std::move(style));
    return part(packageOf(writer.write(markdown)), "word/document.xml");
}

// Runs a program and gives its standard output, or none when it failed.
std::optional<std::string> captured(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The pipe is read to its end before it is closed, and only then is the exit status known. A
    // command that succeeds without printing gives an empty string, not none, so callers can use
    // this as a yes-or-no probe for installed tools.
    if (::pclose(pipe) != 0) return std::nullopt;
    return output;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps the archive bytes unchanged. The stream closes when the function returns,
    // so the file is complete before another program opens it.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// One sample with most constructs the writer handles: headings, inline marks, a link with & in its
// address, nested lists, a table with characters that XML must escape, code with a blank line, a
// page break, a picture, formulas and a right-to-left line. IMAGE_URL is a marker that
// richDocument fills in.
const std::string richMarkdown = R"(# Jaarverslag 2025

Dit is de **inleiding** met *nadruk*, ~~oud~~ en `code`, een [koppeling](https://example.org/a?b=1&c=2) en $x^2 + \frac{a}{b}$.

## Resultaten

1. Eerste punt
2. Tweede punt
   - genest punt
3. Derde punt

| Kwartaal | Omzet | Opmerking |
|---|---:|---|
| Q1 | 100 | rustig |
| Q2 | 250 | groei & winst <sterk> |

> Een notitie in een citaat.

```python
print("hallo")

print("wereld")
```

---

<!-- DOCUMENT_BREAK -->

### Afbeelding

![Grafiek](IMAGE_URL)

$$
E = mc^2
$$

שלום עולם
)";

std::string richDocument()
{
    std::string markdown = richMarkdown;
    // The 9 is the length of IMAGE_URL. If the marker disappeared from the sample, find would
    // return npos and replace would throw std::out_of_range.
    markdown.replace(markdown.find("IMAGE_URL"), 9, dataURL(TestImages::png(1000, 400)));
    return markdown;
}

DocumentStyle fullStyle()
{
    DocumentStyle style;
    // Colours are six hex digits without a number sign; BodyFormatting shows that a value with one
    // is refused.
    style.primaryColor = "1F3A5F";
    style.accentColor = "F57C00";
    style.font = "Liberation Sans";
    // No logo is given, so the cover takes the placeholder path that
    // CoverLogoIsDrawnWithItsLongSideAt160 checks at its end.
    style.cover = DocumentStyle::Cover{"Jaarverslag", std::string("Over 2025"), {"School De Linde", "Groep 8"}, std::nullopt};
    style.toc = "Inhoudsopgave";
    return style;
}

} // namespace

TEST(DocxWriterTests, EmptyMarkdownGivesTheTenPartsInOrder)
{
    DocxWriter writer{DocumentStyle{}};
    const auto package = packageOf(writer.write(""));
    // The whole vector is compared, so a part that is added, dropped or moved fails here. The
    // relationships file comes last because there is no media to follow it.
    EXPECT_EQ(package.names(), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                                         "word/document.xml", "word/styles.xml", "word/numbering.xml", "word/settings.xml",
                                                         "word/footer1.xml", "word/_rels/document.xml.rels"}));
    // With no lists the numbering part is still written, holding an empty root element.
    EXPECT_THAT(part(package, "word/numbering.xml"), HasSubstr("<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"></w:numbering>"));
    EXPECT_THAT(part(package, "[Content_Types].xml"), Not(HasSubstr("image/png")));
    // The section properties follow the opening body tag at once, which shows that empty Markdown
    // gives no paragraph at all.
    EXPECT_THAT(part(package, "word/document.xml"), HasSubstr("<w:body><w:sectPr><w:footerReference"));
    // The field update request belongs to the table of contents: it is absent here and present in
    // the next test, whose style sets toc.
    EXPECT_THAT(part(package, "word/settings.xml"), Not(HasSubstr("updateFields")));
}

TEST(DocxWriterTests, EveryPartOfARichDocumentIsWellFormedXML)
{
    DocxWriter writer(fullStyle());
    const auto package = packageOf(writer.write(richDocument()));
    for (const auto& name : package.names()) {
        // Media parts hold PNG bytes, not XML, so they are left out of the parse.
        if (name.starts_with("word/media/")) continue;
        auto parsed = parseXMLRootElement(part(package, name));
        EXPECT_TRUE(parsed.has_value()) << name;
    }
    EXPECT_EQ(package.names().back(), "word/media/velmora-image-1.png");
    EXPECT_THAT(part(package, "[Content_Types].xml"), HasSubstr("<Default Extension=\"png\" ContentType=\"image/png\"/>"));
    EXPECT_THAT(part(package, "word/settings.xml"), HasSubstr("<w:updateFields w:val=\"true\"/>"));
    const auto relationships = readRelationships(package.entries(), "word/document.xml");
    // Four fixed relationships come first, then the link at index 4 and the picture at index 5.
    // The ASSERT stops the test before the indexing below could run past the end.
    ASSERT_EQ(relationships.size(), 6u);
    EXPECT_EQ(relationships[4].id, "rIdLink1");
    // The & must be escaped in the relationships part, or the parse above would fail; reading it
    // back has to give the plain address again.
    EXPECT_EQ(relationships[4].target, "https://example.org/a?b=1&c=2");
    EXPECT_EQ(relationships[5].id, "rIdImage1");
}

TEST(DocxWriterTests, ReadsBackThroughTheDocumentReaderWithTheSameText)
{
    DocxWriter writer{DocumentStyle{}};
    const std::string markdown = richDocument();
    auto bytes = writer.write(markdown);
    ASSERT_TRUE(bytes);
    auto archive = ToolsDocuments::ZipArchive::open(*bytes);
    ASSERT_TRUE(archive);
    auto text = ToolsDocuments::wordDocumentText(*archive);
    ASSERT_TRUE(text) << text.error().description();
    // The search resumes from the last match, so the blocks must turn up in the text in the order
    // they have in the Markdown, not merely somewhere.
    std::size_t position = 0;
    for (const auto& block : parseMarkdown(markdown)) {
        // Lists, tables and code are passed over here; three fixed strings after the loop check
        // the table and the code.
        if (block.kind != DocumentBlock::Kind::heading && block.kind != DocumentBlock::Kind::paragraph) continue;
        if (block.inline_.size() == 1 && block.inline_[0].kind != InlineToken::Kind::text) continue; // formulas and pictures
        // Emphasis and code are marked up by the reader, so compare a stretch of plain words.
        const std::string words = block.text.substr(0, std::min<std::size_t>(block.text.find_first_of("*`~[$"), 12));
        // The words stop at the first inline mark or after 12 bytes. "Dit is de **inleiding**" is
        // cut at position 10 and gives "Dit is de ". The Hebrew line is cut in the middle of a
        // two-byte letter, which a search by bytes still finds.
        const auto found = text->text.find(words, position);
        ASSERT_NE(found, std::string::npos) << words << "\n" << text->text;
        position = found;
    }
    EXPECT_THAT(text->text, HasSubstr("Q2"));
    EXPECT_THAT(text->text, HasSubstr("groei & winst <sterk>"));
    EXPECT_THAT(text->text, HasSubstr("print(\"wereld\")"));
}

TEST(DocxWriterTests, LibreOfficeConvertsItToPDFWithoutRepair)
{
    const char* path = std::getenv("PATH");
    auto soffice = OfficeProcess::sofficePath(path ? std::optional<std::string>(path) : std::nullopt);
    // Either tool missing skips the test instead of failing it. The probe prints nothing when it
    // succeeds, and captured still returns a value then.
    if (!soffice || !captured("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null"))
        GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    TestSupport::TemporaryFolder folder("office-pdf");
    DocxWriter writer(fullStyle());
    auto bytes = writer.write(richDocument());
    ASSERT_TRUE(bytes);
    writeFile(folder / "Rapport.docx", *bytes);
    // LibreOffice keeps its profile under HOME, so a temporary home keeps the user's own settings
    // and any running instance's profile out of the conversion.
    TestSupport::TemporaryFolder home("office-home");
    DesktopAgent::ProcessEnvironment environment{{"PATH", path}, {"HOME", home.path().string()}, {"LANG", "C.UTF-8"}};
    auto pdf = OfficeProcess::convertToPDF(OfficeProcess::canonicalPath(*soffice), folder / "Rapport.docx", folder.path().string(), environment);
    ASSERT_TRUE(pdf) << pdf.error().message;
    // The PDF takes the name of the source file and lands in the output folder that was passed in.
    EXPECT_EQ(*pdf, folder / "Rapport.pdf");
    const auto info = captured("pdfinfo '" + *pdf + "'");
    ASSERT_TRUE(info);
    // Cover, table of contents, body, and the body's second page after the page break.
    EXPECT_THAT(*info, ::testing::ContainsRegex("Pages: +4"));
    const auto text = captured("pdftotext -layout '" + *pdf + "' -");
    ASSERT_TRUE(text);
    // The strings come from the cover, the contents title, a list, the table, the code block and
    // the text after the page break. The one with & and < shows that escaped characters are
    // rendered as themselves.
    for (const char* expected : {"Jaarverslag", "Over 2025", "Inhoudsopgave", "Resultaten", "Eerste punt", "genest punt", "Kwartaal",
                                 "groei & winst <sterk>", "print(\"wereld\")", "Afbeelding"})
        EXPECT_THAT(*text, HasSubstr(expected));
}

TEST(DocxWriterTests, PythonDocxOpensEveryGeneratedFile)
{
    // Importing the module is the probe: Python exits with an error when it is absent, and
    // captured then gives none.
    if (!captured("/usr/bin/python3 -c 'import docx' 2>/dev/null")) GTEST_SKIP() << "python3-docx is not installed";
    TestSupport::TemporaryFolder folder("office-python");
    // An empty document, the rich one with default style, and the rich one with cover and contents
    // table. The index names the file and is reported on failure.
    const std::vector<std::pair<std::string, DocumentStyle>> cases{
        {"", DocumentStyle{}}, {richDocument(), DocumentStyle{}}, {richDocument(), fullStyle()}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        DocxWriter writer(cases[i].second);
        auto bytes = writer.write(cases[i].first);
        ASSERT_TRUE(bytes);
        const std::string file = folder / ("case" + std::to_string(i) + ".docx");
        writeFile(file, *bytes);
        auto output = captured("/usr/bin/python3 -c 'import docx,sys; d=docx.Document(sys.argv[1]); "
                               "print(len(d.paragraphs), len(d.tables))' '" + file + "' 2>&1");
        ASSERT_TRUE(output) << "python-docx could not open case " << i;
        // The script prints the paragraph count and then the table count, so a leading "0 " means
        // no paragraphs. Case 0 is exempt because empty Markdown gives a body without any.
        if (i > 0) {
            EXPECT_THAT(*output, ::testing::Not(::testing::StartsWith("0 ")));
        }
    }
}

// One row of the BodyFormatting table: each text in present must occur in the document part and
// each in absent must not. The style is a function so that rows can share one lambda and still get
// a fresh style.
struct BodyCase {
    const char* name;
    std::string markdown;
    std::function<DocumentStyle()> style;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(DocxWriterTests, BodyFormatting)
{
    auto plain = [] { return DocumentStyle{}; };
    auto large = [] {
        DocumentStyle style;
        style.largeText = true;
        return style;
    };
    // The refused colour falls back to 1565C0. The row also checks that 2E7D32 is absent, in upper
    // case, because that is the form in which accepted colours are written.
    auto hashColour = [] {
        DocumentStyle style;
        style.primaryColor = "#2e7d32";
        return style;
    };
    // Accepted colours come out in upper case. The note's fill follows the accent: FEEFE0 here,
    // against EEF4FA for a note in the default style.
    auto lowerColour = [] {
        DocumentStyle style;
        style.primaryColor = "2e7d32";
        style.accentColor = "f57c00";
        return style;
    };
    // Font sizes in w:sz count half points, so 18 is nine points and 22 is eleven. The plain row
    // also requires that 22 is absent, so no cell may keep the normal text size.
    const std::string sevenColumns = "|a|b|c|d|e|f|g|\n|-|-|-|-|-|-|-|\n|1|2|3|4|5|6|7|";
    const std::vector<BodyCase> cases{
        {"code lines", "```\nx\n\ny\n```", plain,
         {">x</w:t>", "<w:t xml:space=\"preserve\"> </w:t>", ">y</w:t>", "<w:p><w:pPr><w:spacing w:after=\"80\"/></w:pPr></w:p>"}, {}},
        {"level-3 heading with accent equal to primary", "### Drie", plain,
         {"<w:pStyle w:val=\"Heading3\"/>", "<w:color w:val=\"1F2937\"/><w:sz w:val=\"26\"/>"}, {}},
        {"note", "> Let op", plain, {"w:fill=\"EEF4FA\"", "<w:ind w:left=\"200\" w:right=\"200\"/>"}, {}},
        {"note in a list has no marker", "- > Let op", plain, {"w:fill=\"EEF4FA\""}, {"<w:numPr>"}},
        {"colour with number sign is refused", "## Twee", hashColour, {"<w:color w:val=\"1565C0\"/>"}, {"2E7D32"}},
        {"lower-case colours are accepted", "## Twee\n\n### Drie\n\n> n", lowerColour,
         {"<w:color w:val=\"2E7D32\"/>", "<w:color w:val=\"F57C00\"/>", "w:fill=\"FEEFE0\""}, {}},
        {"seven columns use nine points", sevenColumns, plain, {"<w:sz w:val=\"18\"/>"}, {"<w:sz w:val=\"22\"/>"}},
        {"seven columns with large text", sevenColumns, large, {"<w:sz w:val=\"22\"/>"}, {}},
        {"empty link target", "[tekst]()", plain, {">tekst</w:t>"}, {"w:hyperlink"}},
        {"relative picture", "![plan](img/a.png)", plain, {"<w:i/><w:iCs/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">plan"}, {"w:drawing"}},
        {"web picture", "![](https://example.org/p.png)", plain, {"<w:hyperlink r:id=\"rIdLink1\"", ">https://example.org/p.png</w:t>"}, {}},
        {"undecodable data picture", "![](data:image/png;base64,AAAA)", plain,
         {"<w:i/><w:iCs/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">data:image/png;base64,AAAA"}, {}},
        {"link inside emphasis is not italic", "*voor [link](https://a.nl) na*", plain,
         {"<w:color w:val=\"1565C0\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/></w:rPr><w:t xml:space=\"preserve\">link"}, {}},
        {"right-to-left paragraph", "שלום עולם", plain, {"<w:bidi/>"}, {}},
        {"formula", "$x^2$", plain, {"<m:oMath><m:sSup><m:e><m:r>"}, {}},
    };
    // Every row gets its own writer through documentOf, so link and picture numbers start at 1
    // again, as the row expecting rIdLink1 needs.
    for (const auto& testCase : cases) {
        const std::string document = documentOf(testCase.markdown, testCase.style());
        for (const auto& expected : testCase.present) EXPECT_THAT(document, HasSubstr(expected)) << testCase.name;
        for (const auto& unexpected : testCase.absent) EXPECT_THAT(document, Not(HasSubstr(unexpected))) << testCase.name;
    }
}

// The blocks are built by hand because Markdown headings only have levels 1 to 6. Level 0 must
// come out as Heading1 and level 9 as Heading6.
TEST(DocxWriterTests, HeadingLevelsOutsideOneToSixAreClamped)
{
    DocxWriter writer{DocumentStyle{}};
    DocumentBlock zero{DocumentBlock::Kind::heading, "Nul", {InlineToken::plain("Nul")}, 0, std::nullopt, false, {}};
    DocumentBlock nine{DocumentBlock::Kind::heading, "Negen", {InlineToken::plain("Negen")}, 9, std::nullopt, false, {}};
    const std::string low = writer.bodyXML({zero});
    EXPECT_THAT(low, HasSubstr("<w:pStyle w:val=\"Heading1\"/>"));
    EXPECT_THAT(low, HasSubstr("<w:sz w:val=\"48\"/>"));
    EXPECT_THAT(low, HasSubstr("<w:pBdr><w:bottom w:val=\"single\" w:sz=\"18\" w:space=\"6\""));
    const std::string high = writer.bodyXML({nine});
    EXPECT_THAT(high, HasSubstr("<w:pStyle w:val=\"Heading6\"/>"));
    EXPECT_THAT(high, HasSubstr("w:before=\"200\" w:after=\"120\""));
    EXPECT_TRUE(writer.bodyXML({}).empty());
}

TEST(DocxWriterTests, PicturesAreScaledIntoTheirBox)
{
    // Source width and height, then the expected size in pixels. 1000x400 is halved to a width of
    // 500, 300x640 is halved to a height of 320, and 100x50 stays as it is, since small pictures
    // are not enlarged.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int64_t, std::int64_t>> cases{
        {1000, 400, 500, 200}, {100, 50, 100, 50}, {300, 640, 150, 320}};
    for (const auto& [w, h, expectedW, expectedH] : cases) {
        // A fresh writer starts without stored pictures, so media() must hold exactly one and its
        // name ends in 1.
        DocxWriter writer{DocumentStyle{}};
        const std::string xml = writer.bodyXML(parseMarkdown("![p](" + dataURL(TestImages::png(w, h)) + ")"));
        // Word measures drawings in EMU, 914400 to the inch, which is 9525 per pixel at 96 pixels
        // to the inch: 500 pixels become 4762500.
        EXPECT_THAT(xml, HasSubstr("<wp:extent cx=\"" + std::to_string(expectedW * 9525) + "\" cy=\"" + std::to_string(expectedH * 9525) + "\"/>"))
            << w << "x" << h;
        ASSERT_EQ(writer.media().size(), 1u);
        EXPECT_EQ(writer.media()[0].name, "velmora-image-1.png");
    }
}

TEST(DocxWriterTests, CoverLogoIsDrawnWithItsLongSideAt160)
{
    // Unlike pictures in the text, a logo is also enlarged: 400x100 shrinks to 160x40, while
    // 50x100 grows to 80x160.
    for (const auto& [w, h, expectedW, expectedH] : std::vector<std::tuple<int, int, int, int>>{{400, 100, 160, 40}, {50, 100, 80, 160}}) {
        auto logo = OfficeImage::load(TestImages::png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)), "logo");
        ASSERT_TRUE(logo);
        DocumentStyle style;
        style.cover = DocumentStyle::Cover{"Titel", std::nullopt, {}, *logo};
        DocxWriter writer(style);
        const auto package = packageOf(writer.write("tekst"));
        const std::string document = part(package, "word/document.xml");
        EXPECT_THAT(document, HasSubstr("<wp:extent cx=\"" + std::to_string(expectedW * 9525) + "\" cy=\"" + std::to_string(expectedH * 9525) + "\"/>"));
        EXPECT_THAT(document, HasSubstr("r:embed=\"rIdImage1\""));
        EXPECT_THAT(document, HasSubstr("<w:pgMar w:top=\"1200\""));
    }
    // A cover without a logo draws a small table with the word Logo in its place.
    DocumentStyle placeholder;
    placeholder.cover = DocumentStyle::Cover{"Titel", std::nullopt, {}, std::nullopt};
    const std::string document = documentOf("tekst", placeholder);
    EXPECT_THAT(document, HasSubstr("<w:tblW w:w=\"2600\" w:type=\"dxa\"/>"));
    EXPECT_THAT(document, HasSubstr(">Logo</w:t>"));
}

TEST(DocxWriterTests, TableOfContentsEntriesEstimatePages)
{
    // The level-4 heading must not appear among the entries. The second argument of tocEntries is
    // the page on which the body begins.
    const auto blocks = parseMarkdown("# Een\n\n" + std::string(190, 'x') + "\n\n## Twee\n\n#### Vier\n\n" );
    EXPECT_EQ(tocEntries(blocks, 2), (std::vector<DocxWriter::TOCEntry>{{"Een", 1, 2}, {"Twee", 2, 2}}));
    // Levels count from the shallowest heading present, so ## becomes level 1 and ### level 2 when
    // there is no #.
    EXPECT_EQ(tocEntries(parseMarkdown("## A\n\n### B"), 2), (std::vector<DocxWriter::TOCEntry>{{"A", 1, 2}, {"B", 2, 2}}));
    // A document break moves what follows to the next page: A stays on 2 and B gets 3.
    EXPECT_EQ(tocEntries(parseMarkdown("# A\n\n<!-- DOCUMENT_BREAK -->\n\n# B"), 2), (std::vector<DocxWriter::TOCEntry>{{"A", 1, 2}, {"B", 1, 3}}));
    // Fifty short paragraphs are enough to push the estimate past one page, so the last heading
    // lands on 3 when counting starts at 2.
    std::string long_;
    for (int i = 0; i < 50; ++i) long_ += "Regel " + std::to_string(i) + "\n\n";
    EXPECT_EQ(tocEntries(parseMarkdown(long_ + "# Laat"), 2).at(0).page, 3);
    DocxWriter writer{DocumentStyle{}};
    // Without entries the table still holds a line telling the reader to update the field in Word.
    EXPECT_THAT(writer.tocXML({}), HasSubstr("Werk de inhoudsopgave bij in Word (rechtermuisknop, Veld bijwerken)."));
    EXPECT_THAT(writer.tocXML({{"Een", 1, 2}}), HasSubstr("<w:pStyle w:val=\"TOC1\"/><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"9026\"/>"));
}

TEST(DocxWriterTests, NumberingHasOneDefinitionPerList)
{
    DocxWriter writer{DocumentStyle{}};
    // The paragraph between them separates two lists. The first keeps its own start, 3, while its
    // nested level starts at 1; the second is a bullet list with its own definition.
    const std::string xml = writer.numberingXML(parseMarkdown("3. drie\n4. vier\n\nTussen\n\n- punt"));
    EXPECT_THAT(xml, HasSubstr("<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"hybridMultilevel\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"));
    EXPECT_THAT(xml, HasSubstr("<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%2.\"/>"));
    EXPECT_THAT(xml, HasSubstr("<w:abstractNum w:abstractNumId=\"2\"><w:multiLevelType w:val=\"hybridMultilevel\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/>"));
    // WordprocessingML wants all abstractNum elements before the first num, and this fragment
    // spans the point where one group ends and the other begins.
    EXPECT_THAT(xml, HasSubstr("</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num><w:num w:numId=\"2\">"));
}

TEST(DocxWriterTests, StylesAndCorePropertiesFollowTheStyle)
{
    DocumentStyle style;
    style.largeText = true;
    // The spaces and the tab around the name must be gone from the styles, as the Verdana check
    // below shows.
    style.font = "  Verdana\t";
    auto writer = DocxWriter::init(style);
    const std::string styles = writer.stylesXML();
    EXPECT_THAT(styles, HasSubstr("<w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/><w:lang w:val=\"nl-NL\"/>"));
    EXPECT_THAT(styles, HasSubstr("w:line=\"360\""));
    EXPECT_THAT(styles, HasSubstr("w:styleId=\"TOC1\""));
    EXPECT_THAT(styles, HasSubstr("<w:color w:val=\"1F2937\"/><w:sz w:val=\"22\"/>"));
    EXPECT_THAT(styles, HasSubstr("w:ascii=\"Verdana\""));
    const auto time = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours{5} + std::chrono::minutes{6} + std::chrono::seconds{7};
    const std::string core = corePropertiesXML(std::string(300, 'a') + "&", time);
    // The title is cut to 250 characters, so the & at position 301 falls away; the escaping of &
    // is checked separately with a short title.
    EXPECT_THAT(core, HasSubstr("<dc:title>" + std::string(250, 'a') + "</dc:title>"));
    EXPECT_THAT(core, HasSubstr(">2026-03-04T05:06:07Z</dcterms:created>"));
    EXPECT_THAT(corePropertiesXML("A & B", time), HasSubstr("<dc:title>A &amp; B</dc:title>"));

    // The stamp is UTC whatever the computer's time zone: Tokyo's clock is nine hours ahead.
    const char* previous = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned. After
    // that, previous only tells whether the variable was set.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "Asia/Tokyo", 1);
    ::tzset();
    // Formatting in local time would give 14:06:07 here instead of 05:06:07.
    const std::string tokyo = corePropertiesXML("Tijd", time);
    // An unset TZ and an empty one mean different things to the C library, so a variable that did
    // not exist is removed again, not set to an empty value.
    if (previous) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    EXPECT_THAT(tokyo, HasSubstr(">2026-03-04T05:06:07Z</dcterms:created>"));
    EXPECT_THAT(tokyo, HasSubstr(">2026-03-04T05:06:07Z</dcterms:modified>"));
}

/*
 * Runs the document readers end to end: Word, PowerPoint and OpenDocument packages to Markdown,
 * XLSX and legacy XLS workbooks to lines of JSON. Inputs are built in memory as ZIP packages or,
 * for XLS, as a compound file assembled byte by byte, then read, and the whole output text is
 * compared, including the Dutch error messages. Lower layers are also called directly: the block
 * renderer, the worksheet scan, sector chains and the text trims. Several tests change single
 * bytes of the legacy workbook at fixed offsets, so its layout and those offsets have to change
 * together.
 */
#include "ToolsDocuments/BIFFReader.h"
#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/MarkdownOutput.h"
#include "ToolsDocuments/OfficeReaders.h"
#include "ToolsDocuments/SpreadsheetReader.h"
#include "ToolsDocuments/TextTools.h"

#include "DocumentFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

using namespace ToolsDocuments;
using namespace DocumentFixtures;
namespace SR = ToolsDocuments::SpreadsheetReader;

namespace {

// A BIFF record is a two-byte type, a two-byte payload length and the payload, both numbers
// little-endian. The four header bytes count in all the stream offsets used further down.
std::string record(std::uint16_t type, const std::string& data)
{
    std::string out;
    putLE(out, type, 2);
    putLE(out, data.size(), 2);
    return out + data;
}
// Six bytes open each cell record: row, column and a format index, here 0. Row and column count
// from 0, so cellHeader(1, 0) is cell A2.
std::string cellHeader(int row, int column)
{
    std::string out;
    putLE(out, row, 2); putLE(out, column, 2); putLE(out, 0, 2);
    return out;
}
// A 16-bit character count, a flag byte 0 for one byte per character, then the text. Count and
// byte length agree only for single-byte text, so pass ASCII.
std::string shortString(const std::string& text)
{
    std::string out;
    putLE(out, text.size(), 2);
    out.push_back(0);
    return out + text;
}

// A BIFF8 workbook with one sheet holding every cell type, in a compound file of 512-byte sectors.
std::string legacyWorkbook()
{
    // Workbook globals and sheet both open with this BOF. Its first two bytes are the version,
    // 0x0600 for BIFF8, and with 16 bytes of payload the record takes 20 bytes in the stream.
    std::string bof;
    putLE(bof, 0x0600, 2); putLE(bof, 0x0005, 2); bof += std::string(12, '\0');
    // The shared string table opens with two counts, total and unique; the label cells below refer
    // to its strings by index, 0 for "Naam" and 1 for "Bedrag".
    std::string sst;
    putLE(sst, 2, 4); putLE(sst, 2, 4);
    sst += shortString("Naam") + shortString("Bedrag");
    // The sheet's entry holds the stream position of the sheet's own BOF, which depends on the
    // length of the globals. They are therefore built twice, first with 0 to measure them and then
    // with the real position; the field is four bytes wide either way, so the length stays the
    // same.
    auto globals = [&](std::uint32_t sheetPosition) {
        std::string sheetRecord;
        putLE(sheetRecord, sheetPosition, 4);
        // The explicit length matters: built from the bare literal, the string would end at the
        // first zero byte. The two bytes after it are the name's length, 5 for "Blad1", and its
        // flag for one byte per character, so a different name needs a different length here.
        sheetRecord += std::string("\0\0", 2);
        sheetRecord.push_back(5); sheetRecord.push_back(0);
        sheetRecord += "Blad1";
        return record(0x0809, bof) + record(0x0085, sheetRecord) + record(0x00FC, sst) + record(0x000A, "");
    };
    const std::string head = globals(0);
    std::string dimensions;
    // First row and one past the last, first column and one past the last, then a reserved field:
    // three rows by three columns, which the reader should report as the range 0,0 to 2,2.
    putLE(dimensions, 0, 4); putLE(dimensions, 3, 4); putLE(dimensions, 0, 2); putLE(dimensions, 3, 2); putLE(dimensions, 0, 2);
    std::string number = cellHeader(1, 1); putLE(number, 0x4045000000000000ull, 8); // 42
    std::string rk = cellHeader(2, 1); putLE(rk, 7, 4);                              // 6 >> 2 = 1, / 100
    std::string label0 = cellHeader(0, 0); putLE(label0, 0, 4);
    std::string label1 = cellHeader(0, 1); putLE(label1, 1, 4);
    // Booleans and errors share a record type: a value byte, then a flag that is 0 for a boolean
    // and 1 for an error. Value 1 with flag 0 reads as true; value 0x07 with flag 1 reads as
    // #DIV/0!.
    std::string logical = cellHeader(1, 2); logical.push_back(1); logical.push_back(0);
    std::string error = cellHeader(2, 2); error.push_back(0x07); error.push_back(1);
    std::string formula = cellHeader(1, 0);
    // A cached result ending in FF FF with a first byte 0 says that the formula gave a text,
    // stored in the string record that follows. That is why "Jan" comes directly after the formula
    // record below.
    formula += std::string("\0\0\0\0\0\0\xFF\xFF", 8); putLE(formula, 0, 6);
    // The records are not in row order: B2 and B3 come before A2. The reader has to place each
    // cell by the row and column in its header.
    std::string sheet = record(0x0809, bof) + record(0x0200, dimensions) + record(0x00FD, label0) + record(0x00FD, label1) +
                        record(0x0203, number) + record(0x027E, rk) + record(0x0205, logical) + record(0x0205, error) +
                        record(0x0006, formula) + record(0x0207, shortString("Jan")) + record(0x000A, "");
    std::string stream = globals(static_cast<std::uint32_t>(head.size())) + sheet;
    // Streams shorter than 4096 bytes belong in the mini stream, and this file has none. Padding
    // with zeros to exactly 4096, eight sectors of 512, keeps the workbook in regular sectors; the
    // zeros lie behind the sheet's EOF record.
    stream.resize(std::max<std::size_t>(stream.size(), 4096), '\0');
    const std::size_t streamSectors = (stream.size() + 511) / 512;
    stream.resize(streamSectors * 512, '\0');

    std::string header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += std::string(16, '\0');
    // Minor version, major version 3, byte order mark, sector shift 9 (2^9 = 512 bytes) and mini
    // sector shift 6 (64 bytes). The two shifts land at offsets 30 and 32, which other tests
    // overwrite.
    putLE(header, 0x3E, 2); putLE(header, 3, 2); putLE(header, 0xFFFE, 2); putLE(header, 9, 2); putLE(header, 6, 2);
    header += std::string(6, '\0');
    // No count of directory sectors, one FAT sector, the directory at sector 1, then the cutoff of
    // 4096 below which a stream is a mini stream. The next lines declare no mini FAT and no
    // further FAT list, each with the end-of-chain mark and a count of 0.
    putLE(header, 0, 4); putLE(header, 1, 4); putLE(header, 1, 4); putLE(header, 0, 4); putLE(header, 4096, 4);
    putLE(header, 0xFFFFFFFE, 4); putLE(header, 0, 4); putLE(header, 0xFFFFFFFE, 4); putLE(header, 0, 4);
    // The header's own list of FAT sectors has 109 places: the first names sector 0 and the others
    // are marked free. That fills the header to 76 + 109 * 4 = 512 bytes.
    putLE(header, 0, 4);
    for (int i = 1; i < 109; ++i) putLE(header, 0xFFFFFFFF, 4);
    std::string fat;
    // Sector 0 is marked as the FAT itself and sector 1 as the one-sector directory chain.
    putLE(fat, 0xFFFFFFFD, 4); putLE(fat, 0xFFFFFFFE, 4);
    // The stream begins at sector 2, so its sector i is file sector 2 + i and links to 3 + i. With
    // eight sectors the links run 2 to 3 and so on up to 9, which ends the chain. The 0xFF fill
    // afterwards marks the remaining entries free.
    for (std::size_t i = 0; i < streamSectors; ++i) putLE(fat, i + 1 < streamSectors ? 3 + i : 0xFFFFFFFE, 4);
    fat.resize(512, '\xFF');
    // An entry is 128 bytes: the name as UTF-16 padded to 64, its length in bytes with the
    // terminator, the type at offset 66, three links, 36 unused bytes, then start sector and size,
    // the size at offset 120. Widening ASCII with a zero byte is enough for these names. The links
    // stay empty, in the root as well, so the reader has to find "Workbook" without following
    // them.
    auto entry = [](const std::string& name, std::uint8_t type, std::uint32_t start, std::uint32_t size) {
        std::string out;
        for (char c : name) { out.push_back(c); out.push_back(0); }
        out.resize(64, '\0');
        putLE(out, (name.size() + 1) * 2, 2);
        out.push_back(static_cast<char>(type)); out.push_back(1);
        putLE(out, 0xFFFFFFFF, 4); putLE(out, 0xFFFFFFFF, 4); putLE(out, 0xFFFFFFFF, 4);
        out += std::string(36, '\0');
        putLE(out, start, 4); putLE(out, size, 4); putLE(out, 0, 4);
        return out;
    };
    // Type 5 is the root and type 2 a stream. The root's start is the end-of-chain mark because
    // there is no mini stream, and "Workbook" starts at sector 2.
    std::string directory = entry("Root Entry", 5, 0xFFFFFFFE, 0) + entry("Workbook", 2, 2, static_cast<std::uint32_t>(stream.size()));
    directory.resize(512, '\0');
    // This order must match the sector numbers above: the header, sector 0 with the FAT, sector 1
    // with the directory, and the stream from sector 2. The directory thus starts at byte 1024 and
    // the stream at byte 1536.
    return header + fat + directory + stream;
}

} // namespace

TEST(MarkdownOutput, RendersBlocksAsTheReadersHandThemOn)
{
    using B = MarkdownBlock;
    // The blocks probe the edges: heading level 0 becomes level 1, and a list index of 0 prints as
    // 1. The blank paragraph disappears without ending the list, so "twee" follows "een" directly,
    // indented four spaces per depth. In the table the all-blank last row goes, a pipe is escaped
    // and a CRLF inside a cell becomes a break tag.
    std::vector<B> blocks{{B::Heading{0, "Intro  tekst"}}, {B::ListItem{0, true, 0, "een"}}, {B::Paragraph{"  "}},
                          {B::ListItem{2, false, 0, "twee"}}, {B::Paragraph{"a\nb"}},
                          {B::Table{{{"Naam", "Waarde"}, {"a|b", "x\r\ny"}, {" ", ""}}}}, {B::Note{"let op"}}, {B::Rule{}}};
    EXPECT_EQ(renderMarkdown(blocks), "# Intro tekst {#intro-tekst}\n\n1. een\n        - twee\n\na\nb\n\n"
                                      "| Naam | Waarde |\n|  ---  |  ---  |\n| a\\|b | x<br>y |\n\n> **Note:** let op\n\n---");
    struct Case { const char* heading; const char* anchor; };
    // Anchors keep ASCII letters and digits in lower case. Other characters drop out and a run of
    // separators becomes one hyphen, so "1.2" gives "12", the accented letters of "Één" leave "n",
    // and a heading of punctuation alone has an empty anchor.
    for (const Case& c : {Case{"1.2 Inleiding & Doel", "12-inleiding-doel"}, Case{"Één – twee", "n-twee"}, Case{"!!!", ""}})
        EXPECT_EQ(headingAnchor(c.heading), c.anchor) << c.heading;
    struct Normalized { const char* text; const char* normalized; };
    // CRLF and a lone CR both count as line ends, spaces at the end of a line go, and any run of
    // blank lines, also lines holding only spaces or tabs, shrinks to one. The text as a whole is
    // trimmed last of all or first; the outcome for " \n a \n\n" is a bare "a".
    for (const Normalized& c : {Normalized{"a  \r\n\r\n\r\n\r\nb\r", "a\n\nb"}, Normalized{"a\n \n\t\n \nb", "a\n\nb"},
                                Normalized{"a\r\rb", "a\n\nb"}, Normalized{" \n a \n\n", "a"}})
        EXPECT_EQ(normalizeMarkdownText(c.text), c.normalized) << c.text;
    EXPECT_EQ(visualContentSection({}, {}), "");
}

TEST(WordDocument, HeadingsListsTablesAndPictures)
{
    // "Kop2" is a heading through its Dutch style name. The body also uses "Heading1", which these
    // styles do not define as a paragraph style, so there the identifier alone has to make the
    // heading.
    const std::string styles =
        "<w:styles xmlns:w=\"w\"><w:style w:type=\"paragraph\" w:styleId=\"Kop2\"><w:name w:val=\"Kop 2\"/></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Heading1Char\"><w:name w:val=\"heading 1\"/></w:style></w:styles>";
    // Level 0 is numbered in Roman numerals and level 1 has bullets. The output numbers level 0 in
    // decimals: the format decides between numbered and bulleted, not how the number looks.
    const std::string numbering =
        "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"upperRoman\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
    auto item = [](int level, const char* text) {
        return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>" +
               text + "</w:t></w:r></w:p>";
    };
    // The deleted text "oud" must stay out while the inserted " nieuw" stays in. The list goes a,
    // b, nested b1, c, so c has to continue at 3 after the nested item. A line break inside a
    // table cell becomes a space, since a Markdown row cannot span lines.
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Doel</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Kop2\"/></w:pPr><w:r><w:t>Sub</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>ab</w:t><w:tab/><w:t>c</w:t><w:delText>oud</w:delText></w:r><w:ins><w:r><w:t> nieuw</w:t></w:r></w:ins></w:p>" +
        item(0, "a") + item(0, "b") + item(1, "b1") + item(0, "c") +
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Naam</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Waarde</w:t></w:r></w:p></w:tc></w:tr>"
        "<w:tr><w:tc><w:p><w:r><w:t>x</w:t><w:br/><w:t>y</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:drawing><wp:docPr xmlns:wp=\"wp\" descr=\"Logo\"/><a:blip xmlns:a=\"a\" xmlns:r=\"r\" r:embed=\"rId5\"/></w:drawing></w:r></w:p>"
        "<w:sectPr/>";
    const std::string rels =
        "<Relationships><Relationship Id=\"rId5\" Target=\"media/image1.png\"/><Relationship Id=\"rId6\" Target=\"http://x\" TargetMode=\"External\"/></Relationships>";
    // The picture is found in two steps: the drawing's "rId5" leads through the relationships to
    // media/image1.png, whose file name becomes the heading in the visual section with the
    // drawing's description below it.
    auto archive = ZipArchive::open(wordPackage(body, {{"word/styles.xml", styles}, {"word/numbering.xml", numbering},
                                                       {"word/_rels/document.xml.rels", rels}, {"word/media/image1.png", "png"}}));
    ASSERT_TRUE(archive);
    const std::expected<OfficeTextExtraction, ReaderError> result = wordDocumentText(*archive);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->text,
              "# Doel {#doel}\n\n## Sub {#sub}\n\nab\tc nieuw\n\n1. a\n2. b\n    - b1\n3. c\n\n| Naam | Waarde |\n|  ---  |  ---  |\n| x y | 1 |\n\n"
              "## Visuele en ingebedde inhoud\n\n### Afbeelding: image1.png\n\nLogo");
    EXPECT_EQ(result->visualCount, 1);
    ASSERT_EQ(result->images.size(), 1u);
    // One visual gives exactly one notice, and nothing else in this document adds a warning.
    EXPECT_EQ(result->warnings, std::vector<std::string>{visualContentNotice});

    // A package that opens as a ZIP can still be no Word document. A missing main part and a main
    // part without a body both count as damage, each with its own cause in the message.
    auto missing = ZipArchive::open(buildZip({{"other.xml", "<a/>"}}));
    EXPECT_EQ(wordDocumentText(*missing).error().description(), "Het ZIP-pakket is beschadigd (word/document.xml ontbreekt).");
    auto noBody = ZipArchive::open(buildZip({{"word/document.xml", "<w:document xmlns:w=\"w\"/>"}}));
    EXPECT_EQ(wordDocumentText(*noBody).error().description(), "Het ZIP-pakket is beschadigd (geen documentinhoud).");
}

TEST(WordDocument, BodyWrappersRunsTextBoxesAndCells)
{
    auto run = [](const std::string& inner) { return "<w:r>" + inner + "</w:r>"; };
    auto para = [&](const std::string& inner) { return "<w:p>" + inner + "</w:p>"; };
    auto cell = [](const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; };
    // The box content is itself a run in a paragraph, so a text box nests body markup inside a
    // run. The reader has to keep that text out of the paragraph around it.
    auto box = [&](const std::string& text) {
        return "<w:txbxContent>" + para(run("<w:t>" + text + "</w:t>")) + "</w:txbxContent>";
    };
    struct Case {
        const char* name;
        std::string body;
        std::string text;
    };
    // Symbols are hexadecimal code points: D800 is a surrogate and no character, and "zz" is no
    // number, so both vanish, while leading zeros are harmless and 0000000041 gives "A". Text
    // boxes are gathered in a section at the end, each text once; if the body already has the same
    // text, the section is not written at all. In a cell, paragraphs and the rows of a nested
    // table are joined by break tags, and the nested cells by spaces.
    const std::vector<Case> cases{
        {"paragraph, table, paragraph; sectPr adds nothing",
         para(run("<w:t>a</w:t>")) + "<w:tbl><w:tr>" + cell(para(run("<w:t>b</w:t>"))) + "</w:tr></w:tbl>" + para(run("<w:t>c</w:t>")) + "<w:sectPr/>",
         "a\n\n| b |\n|  ---  |\n\nc"},
        {"content control with and without its content",
         "<w:sdt><w:sdtContent>" + para(run("<w:t>in</w:t>")) + "</w:sdtContent></w:sdt><w:sdt>" + para(run("<w:t>out</w:t>")) + "</w:sdt>", "in"},
        {"block choice over fallback",
         "<mc:AlternateContent><mc:Choice>" + para(run("<w:t>nieuw</w:t>")) + "</mc:Choice><mc:Fallback>" + para(run("<w:t>oud</w:t>")) +
             "</mc:Fallback></mc:AlternateContent><mc:AlternateContent><mc:Fallback>" + para(run("<w:t>alleen</w:t>")) +
             "</mc:Fallback></mc:AlternateContent>",
         "nieuw\n\nalleen"},
        {"run marks", para(run("<w:t>a</w:t><w:noBreakHyphen/><w:softHyphen/><w:t>b</w:t><w:br/><w:t>c</w:t>")), "a\u2011b\nc"},
        {"symbols", para(run("<w:sym w:char=\"F0B7\"/><w:sym w:char=\"D800\"/><w:sym w:char=\"zz\"/><w:sym w:char=\"0000000041\"/>")),
         "\uF0B7A"},
        {"tracked change, field and note reference",
         para("<w:del>" + run("<w:delText>oud</w:delText>") + "</w:del><w:ins>" + run("<w:t>nieuw</w:t>") + "</w:ins>" +
              run("<w:instrText>PAGE</w:instrText>") + run("<w:t>3</w:t>") + run("<w:footnoteReference w:id=\"1\"/>")),
         "nieuw3"},
        {"text box given once beside the body, its fallback copy dropped",
         para(run("<w:t>body</w:t>") + run("<mc:AlternateContent><mc:Choice>" + box("vak") + "</mc:Choice><mc:Fallback>" + box("vak") +
                                            "</mc:Fallback></mc:AlternateContent>")) + para(run(box("vak"))),
         "body\n\n## Tekst uit Word-tekstvakken\n\nvak"},
        {"text box already in the body", para(run("<w:t>vak</w:t>")) + para(run(box("vak"))), "vak"},
        {"cell paragraphs and a nested table",
         "<w:tbl><w:tr>" + cell(para(run("<w:t>a</w:t>")) + para(run("<w:t>b</w:t>")) + "<w:tbl><w:tr>" + cell(para(run("<w:t>1</w:t>"))) +
             cell(para(run("<w:t>2</w:t>"))) + "</w:tr><w:tr>" + cell(para(run("<w:t>3</w:t>"))) + cell(para(run("<w:t>4</w:t>"))) +
             "</w:tr></w:tbl>") + "</w:tr></w:tbl>",
         "| a<br>b<br>1 2<br>3 4 |\n|  ---  |"},
        {"only sectPr", "<w:sectPr/>", ""},
    };
    for (const auto& c : cases) {
        auto archive = ZipArchive::open(wordPackage(c.body));
        ASSERT_TRUE(archive) << c.name;
        auto result = wordDocumentText(*archive);
        ASSERT_TRUE(result) << c.name << ": " << result.error().description();
        EXPECT_EQ(result->text, c.text) << c.name;
        // Text boxes and alternate content count as text and not as visuals, so none of these
        // documents may carry the notice about visual content.
        EXPECT_EQ(result->visualCount, 0) << c.name;
        EXPECT_TRUE(result->warnings.empty()) << c.name;
    }
}

TEST(WordDocument, StylesOutlinesAndListCounters)
{
    auto style = [](const std::string& attributes, const std::string& inner) { return "<w:style " + attributes + ">" + inner + "</w:style>"; };
    // Outline level 0 means heading 1, and 9 means body text. "Zonder" has a heading's name but no
    // style type, so it makes no heading. "Lijst" gets its numbering from "Genummerd" through its
    // base style, whereas "Eigen", based on Heading1, does not become a heading.
    const std::string styles =
        "<w:styles xmlns:w=\"w\">" +
        style("w:type=\"paragraph\" w:styleId=\"Omtrek0\"", "<w:name w:val=\"iets\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>") +
        style("w:type=\"paragraph\" w:styleId=\"Omtrek9\"", "<w:name w:val=\"iets\"/><w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr>") +
        style("w:styleId=\"Zonder\"", "<w:name w:val=\"heading 2\"/>") +
        style("w:type=\"paragraph\" w:styleId=\"Genummerd\"", "<w:pPr><w:numPr><w:numId w:val=\"2\"/></w:numPr></w:pPr>") +
        style("w:type=\"paragraph\" w:styleId=\"Lijst\"", "<w:basedOn w:val=\"Genummerd\"/>") +
        style("w:type=\"paragraph\" w:styleId=\"Eigen\"", "<w:name w:val=\"eigen\"/><w:basedOn w:val=\"Heading1\"/>") + "</w:styles>";
    // The start value 5 is not followed: numbering begins at 1. Level 1 has no format and counts
    // as numbered. Lists 1 and 2 share one definition but keep their own counters, and list 3
    // overrides level 0 with bullets.
    const std::string numbering =
        "<w:numbering xmlns:w=\"w\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"5\"/><w:numFmt w:val=\"upperRoman\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"/></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:lvl><w:numFmt w:val=\"bullet\"/></w:lvl></w:lvlOverride></w:num>"
        "</w:numbering>";
    auto para = [](const std::string& properties, const std::string& text) {
        return "<w:p><w:pPr>" + properties + "</w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
    };
    auto styled = [&](const std::string& id, const std::string& text) { return para("<w:pStyle w:val=\"" + id + "\"/>", text); };
    auto item = [&](const std::string& numId, const std::string& level, const std::string& text) {
        return para("<w:numPr>" + (level.empty() ? std::string() : "<w:ilvl w:val=\"" + level + "\"/>") + "<w:numId w:val=\"" + numId +
                        "\"/></w:numPr>",
                    text);
    };
    // Outline level 7 would be heading 8 and is held at 6; "x" makes no heading. The numbered
    // "Kop" is written as a heading and takes no number, so c is 3. A missing level and "abc" both
    // mean level 0, so d is 4, and d1 starts again at 1 because level 0 items came in between.
    // List 2 counts on its own: "geërfd" is 1 and, past the bullet, "twee" is 2. A numId of 0
    // switches the inherited numbering off for "uit".
    const std::string body =
        styled("Omtrek0", "Nul") + styled("Omtrek9", "Negen") + styled("Zonder", "Geen") + styled("Eigen", "Eigen") +
        para("<w:outlineLvl w:val=\"7\"/>", "Zeven") + para("<w:outlineLvl w:val=\"x\"/>", "Letter") +
        item("1", "0", "a") + item("1", "0", "b") + item("1", "1", "b1") + item("1", "1", "b2") +
        para("<w:pStyle w:val=\"Heading1\"/><w:numPr><w:numId w:val=\"1\"/></w:numPr>", "Kop") + item("1", "", "c") +
        item("1", "abc", "d") + item("1", "1", "d1") + styled("Lijst", "geërfd") +
        para("<w:pStyle w:val=\"Lijst\"/><w:numPr><w:numId w:val=\"0\"/></w:numPr>", "uit") + item("3", "0", "bol") + item("2", "0", "twee");
    auto archive = ZipArchive::open(wordPackage(body, {{"word/styles.xml", styles}, {"word/numbering.xml", numbering}}));
    ASSERT_TRUE(archive);
    auto result = wordDocumentText(*archive);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->text, "# Nul {#nul}\n\nNegen\n\nGeen\n\nEigen\n\n###### Zeven {#zeven}\n\nLetter\n\n"
                            "1. a\n2. b\n    1. b1\n    2. b2\n\n# Kop {#kop}\n\n3. c\n4. d\n    1. d1\n1. geërfd\n\nuit\n\n- bol\n2. twee");

    // Without a numbering part every numbered paragraph is a decimal item counted from 1.
    auto plain = ZipArchive::open(wordPackage(item("7", "0", "x") + item("7", "0", "y")));
    EXPECT_EQ(wordDocumentText(*plain).value().text, "1. x\n2. y");
}

TEST(PresentationText, SlidesInListOrderWithNotesAndCharts)
{
    // The slide list names rId2 before rId1, so slide2.xml must come out first: the list decides
    // the order, not the part names.
    const std::string presentation =
        "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst><p:sldId r:id=\"rId2\"/><p:sldId r:id=\"rId1\"/></p:sldIdLst></p:presentation>";
    const std::string rels = "<Relationships><Relationship Id=\"rId1\" Target=\"slides/slide1.xml\"/><Relationship Id=\"rId2\" Target=\"slides/slide2.xml\"/></Relationships>";
    auto slide = [](const std::string& shapes) { return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree>" + shapes + "</p:spTree></p:cSld></p:sld>"; };
    const std::string title = "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>Plan 2025</a:t></a:r></a:p></p:txBody></p:sp>";
    // A numbered paragraph prints its place among the paragraphs of its shape. "Doelen" is the
    // first, so the steps become 2 and 3 in the expected text.
    const std::string body = "<p:sp><p:txBody><a:p><a:r><a:t>Doelen</a:t></a:r></a:p><a:p><a:pPr><a:buAutoNum/></a:pPr><a:r><a:t>Eerste stap</a:t></a:r></a:p>"
                             "<a:p><a:pPr><a:buAutoNum/></a:pPr><a:r><a:t>Tweede stap</a:t></a:r></a:p></p:txBody></p:sp>";
    const std::string number = "<p:sp><p:nvSpPr><p:nvPr><p:ph type=\"sldNum\"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>7</a:t></a:r></a:p></p:txBody></p:sp>";
    const std::string notes = "<p:notes xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type=\"body\"/></p:nvPr></p:nvSpPr>"
                              "<p:txBody><a:p><a:r><a:t>Spreek traag</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:notes>";
    const std::string chart =
        "<c:chartSpace xmlns:c=\"c\" xmlns:a=\"a\"><c:chart><c:title><c:tx><a:t>Omzet</a:t></c:tx></c:title><c:plotArea>"
        "<c:barChart><c:ser><c:tx><c:v>2023</c:v></c:tx><c:cat><c:pt idx=\"0\"><c:v>Q1</c:v></c:pt><c:pt idx=\"1\"><c:v>Q2</c:v></c:pt></c:cat>"
        "<c:val><c:pt idx=\"0\"><c:v>10</c:v></c:pt><c:pt idx=\"1\"><c:v>12.5</c:v></c:pt></c:val></c:ser></c:barChart>"
        "<c:catAx><c:title><a:t>Kwartaal</a:t></c:title></c:catAx></c:plotArea></c:chart></c:chartSpace>";
    // The chart is in the package but no slide refers to it. Charts are collected from the
    // ppt/charts folder and put in the section after the last slide, not at the slide that shows
    // them. The notes, by contrast, are reached through the relationships of slide 1 and follow
    // that slide.
    auto archive = ZipArchive::open(buildZip({{"ppt/presentation.xml", presentation}, {"ppt/_rels/presentation.xml.rels", rels},
                                              {"ppt/slides/slide1.xml", slide(title + body + number)}, {"ppt/slides/slide2.xml", slide(body)},
                                              {"ppt/slides/_rels/slide1.xml.rels", "<Relationships><Relationship Id=\"n\" Target=\"../notesSlides/notesSlide1.xml\"/></Relationships>"},
                                              {"ppt/notesSlides/notesSlide1.xml", notes}, {"ppt/charts/chart1.xml", chart}}));
    ASSERT_TRUE(archive);
    const std::expected<OfficeTextExtraction, ReaderError> result = presentationText(*archive);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_EQ(result->text, "---\n\nDoelen\n\n2. Eerste stap\n3. Tweede stap\n\n---\n\n# Plan 2025 {#plan-2025}\n\nDoelen\n\n2. Eerste stap\n3. Tweede stap\n\n"
                            "> **Note:** Spreek traag\n\n## Visuele en ingebedde inhoud\n\n### Grafiek: Omzet\n\n- X-as: Kwartaal\n\n"
                            "| Categorie | 2023 |\n| --- | --- |\n| Q1 | 10 |\n| Q2 | 12.5 |");
    // The chart counts as the one visual; there is no picture in this package.
    EXPECT_EQ(result->visualCount, 1);
}

TEST(PresentationText, ShapesTablesPicturesAndSlideOrder)
{
    auto slide = [](const std::string& shapes) { return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree>" + shapes + "</p:spTree></p:cSld></p:sld>"; };
    auto run = [](const std::string& text) { return "<a:r><a:t>" + text + "</a:t></a:r>"; };
    // Without a type the shape gets no placeholder element at all, which makes it an ordinary text
    // shape.
    auto shape = [](const std::string& type, const std::string& paragraphs) {
        const std::string placeholder = type.empty() ? std::string() : "<p:nvSpPr><p:nvPr><p:ph type=\"" + type + "\"/></p:nvPr></p:nvSpPr>";
        return "<p:sp>" + placeholder + "<p:txBody>" + paragraphs + "</p:txBody></p:sp>";
    };
    auto para = [&](const std::string& inner) { return "<a:p>" + inner + "</a:p>"; };
    auto cell = [&](const std::string& attributes, const std::string& paragraphs) {
        return "<a:tc" + attributes + "><a:txBody>" + paragraphs + "</a:txBody></a:tc>";
    };
    auto picture = [](const std::string& description) {
        return "<p:pic><p:nvPicPr><p:cNvPr descr=\"" + description + "\"/></p:nvPicPr><p:blipFill><a:blip xmlns:r=\"r\" r:embed=\"rImg\"/></p:blipFill></p:pic>";
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> slides; // path, XML
        std::string text;
        std::int64_t visualCount;
    };
    // Without a slide list the numbers in the part names decide, so slide2 precedes slide10. An
    // empty slide still gets its rule; one that does not parse gets none. Level 2 indents a
    // numbered paragraph by eight spaces, but a bulleted one comes out as plain text, and numbers
    // are places in the shape: 1, then 3 past the bullet. Cells marked as merged away are dropped
    // and a spanning cell is written once, so the row with gridSpan has two cells here. A picture
    // in a fallback counts although the fallback's text is not used.
    const std::vector<Case> cases{
        {"slides without a list in their number order; a broken slide adds nothing, not even its rule",
         {{"ppt/slides/slide10.xml", slide(shape("", para(run("tien"))))}, {"ppt/slides/slide2.xml", slide(shape("", para(run("twee"))))},
          {"ppt/slides/slide3.xml", "<p:sld"}, {"ppt/slides/slide1.xml", slide("")}},
         "---\n\n---\n\ntwee\n\n---\n\ntien", 0},
        {"footer placeholders skipped; a title over two paragraphs is one heading",
         {{"ppt/slides/slide1.xml", slide(shape("dt", para(run("1-1-2025"))) + shape("ftr", para(run("voet"))) +
                                          shape("ctrTitle", para(run("Kwartaal")) + para(run("overzicht"))))}},
         "---\n\n# Kwartaal overzicht {#kwartaal-overzicht}", 0},
        {"levels count only for numbered paragraphs",
         {{"ppt/slides/slide1.xml", slide(shape("body", para("<a:pPr lvl=\"2\"><a:buAutoNum/></a:pPr>" + run("diep")) +
                                                           para("<a:pPr lvl=\"2\"><a:buChar/></a:pPr>" + run("plat")) +
                                                           para("<a:pPr lvl=\"x\"><a:buAutoNum/></a:pPr>" + run("nul"))))}},
         "---\n\n        1. diep\n\nplat\n\n3. nul", 0},
        {"a break stays in a paragraph and becomes a space in a cell; merged-away cells leave the row",
         {{"ppt/slides/slide1.xml",
           slide(shape("", para(run("a") + "<a:br/>" + run("b"))) + "<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tr>" +
                 cell(" gridSpan=\"2\"", para(run("x") + "<a:br/>" + run("y"))) + cell(" hMerge=\"1\"", para(run("weg"))) +
                 cell("", para(run("z"))) + "</a:tr><a:tr>" + cell("", para(run("1"))) + cell("", para(run("2"))) +
                 cell(" vMerge=\"1\"", para(run("weg"))) + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>")}},
         "---\n\na\nb\n\n| x y | z |\n|  ---  |  ---  |\n| 1 | 2 |", 0},
        {"a group in place; only the choice of alternate content, though its fallback picture counts",
         {{"ppt/slides/slide1.xml",
           slide(shape("", para(run("voor"))) + "<p:grpSp><p:grpSpPr/>" + shape("", para(run("in groep"))) + "</p:grpSp>" +
                 "<mc:AlternateContent><mc:Choice>" + shape("", para(run("keuze"))) + "</mc:Choice><mc:Fallback>" + shape("", para(run("oud"))) +
                 picture("") + "</mc:Fallback></mc:AlternateContent>" + shape("", para(run("na"))))}},
         "---\n\nvoor\n\nin groep\n\nkeuze\n\nna", 1},
        {"a described picture in the visual section, an undescribed one only counted",
         {{"ppt/slides/slide1.xml", slide(picture("Logo") + picture(""))}},
         "---\n\n## Visuele en ingebedde inhoud\n\n### Afbeelding: image2.png\n\nLogo", 2},
    };
    for (const auto& c : cases) {
        // All slides named slide1 share this picture relationship. The image itself is not in the
        // package, so the name "image2.png" in the output comes from the relationship target, and
        // the count comes from the picture elements.
        std::vector<ZipEntrySpec> entries{{"ppt/presentation.xml", "<p:presentation xmlns:p=\"p\"/>"},
                                          {"ppt/slides/_rels/slide1.xml.rels",
                                           "<Relationships><Relationship Id=\"rImg\" Target=\"../media/image2.png\"/></Relationships>"}};
        for (const auto& [path, xml] : c.slides) entries.push_back({path, xml});
        auto archive = ZipArchive::open(buildZip(entries));
        ASSERT_TRUE(archive) << c.name;
        auto result = presentationText(*archive);
        ASSERT_TRUE(result) << c.name << ": " << result.error().description();
        EXPECT_EQ(result->text, c.text) << c.name;
        EXPECT_EQ(result->visualCount, c.visualCount) << c.name;
        // The notice about visual content appears exactly when something was counted.
        EXPECT_EQ(result->warnings.empty(), c.visualCount == 0) << c.name;
    }

    // Speaker notes come from the body placeholder and untyped placeholders only, after the slide's own blocks.
    auto notesShape = [&](const std::string& placeholder, const std::string& text) {
        return "<p:sp><p:nvSpPr><p:nvPr>" + placeholder + "</p:nvPr></p:nvSpPr><p:txBody>" + para(run(text)) + "</p:txBody></p:sp>";
    };
    // The thumbnail and slide number placeholders drop out, and so does "los", whose shape has no
    // placeholder element; "ook" has one without a type and stays. The body's text is trimmed
    // before the two are joined with a line end.
    const std::string notes = "<p:notes xmlns:p=\"p\" xmlns:a=\"a\"><p:cSld><p:spTree>" + notesShape("<p:ph type=\"sldImg\"/>", "beeld") +
                              notesShape("<p:ph type=\"body\"/>", "  eerst  ") + notesShape("<p:ph type=\"sldNum\"/>", "9") +
                              notesShape("", "los") + notesShape("<p:ph/>", "ook") + "</p:spTree></p:cSld></p:notes>";
    auto withNotes = ZipArchive::open(buildZip({{"ppt/presentation.xml", "<p:presentation/>"},
                                                {"ppt/slides/slide1.xml", slide(shape("", para(run("dia"))))},
                                                {"ppt/slides/_rels/slide1.xml.rels",
                                                 "<Relationships><Relationship Id=\"n\" Target=\"../notesSlides/notesSlide1.xml\"/></Relationships>"},
                                                {"ppt/notesSlides/notesSlide1.xml", notes}}));
    EXPECT_EQ(presentationText(*withNotes).value().text, "---\n\ndia\n\n> **Note:** eerst\nook");

    // An image file no slide uses still counts and is handed on; a damaged slide part fails the read.
    auto unused = ZipArchive::open(buildZip({{"ppt/presentation.xml", "<p:presentation/>"}, {"ppt/media/image1.png", "png"}}));
    auto withMedia = presentationText(*unused);
    ASSERT_TRUE(withMedia);
    EXPECT_EQ(withMedia->visualCount, 1);
    EXPECT_EQ(withMedia->images.size(), 1u);
    EXPECT_EQ(withMedia->warnings, std::vector<std::string>{visualContentNotice});
    // The slide's stored checksum is made wrong on purpose. XML that does not parse drops just its
    // slide, as in the cases above, but a part whose bytes cannot be trusted fails the whole read
    // with its path in the message.
    auto damaged = ZipArchive::open(buildZip({{"ppt/presentation.xml", "<p:presentation/>"}, {"ppt/slides/slide1.xml", "<p:sld/>", false, -1, 99}}));
    EXPECT_EQ(presentationText(*damaged).error().description(), "Het ZIP-pakket is beschadigd (controlesom van ppt/slides/slide1.xml).");
    auto none = ZipArchive::open(buildZip({{"ppt/slides/slide1.xml", "<p:sld/>"}}));
    EXPECT_EQ(presentationText(*none).error().description(), "Het ZIP-pakket is beschadigd (ppt/presentation.xml ontbreekt).");
}

TEST(OpenDocumentText, TextListsTablesAndRepeatCaps)
{
    // Heading level 8 is held at 6, the footnote is left out of its paragraph, and the inner list
    // has no numbering style of its own and so gets bullets under a numbered item. The last row
    // asks for a million copies of 16,000 empty cells and must add nothing to the output or to the
    // work of building it.
    const std::string content =
        "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\" xmlns:table=\"tb\"><office:body><office:text>"
        "<text:h text:outline-level=\"8\">Kop</text:h><text:p>Prijs:<text:s text:c=\"3\"/>10<text:note><text:p>voetnoot</text:p></text:note></text:p>"
        "<text:list text:style-name=\"Numbering 123\"><text:list-item><text:p>een</text:p></text:list-item><text:list-item><text:p>twee</text:p>"
        "<text:list><text:list-item><text:p>dieper</text:p></text:list-item></text:list></text:list-item></text:list>"
        "<table:table><table:table-row table:number-rows-repeated=\"5000\"><table:table-cell><text:p>r</text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row></table:table>"
        "</office:text></office:body></office:document-content>";
    auto archive = ZipArchive::open(buildZip({{"content.xml", content}, {"Pictures/a.png", "x"}, {"Thumbnails/t.png", "y"}}));
    auto result = openDocumentText(*archive);
    ASSERT_TRUE(result) << result.error().description();
    EXPECT_TRUE(result->text.starts_with("###### Kop {#kop}\n\nPrijs:   10\n\n1. een\n2. twee\n    - dieper\n\n| r |\n|  ---  |\n| r |"));
    // Ten lines before the table's body, then 999 more copies of the repeated row (capped at 1,000).
    EXPECT_EQ(std::count(result->text.begin(), result->text.end(), '\n'), 9 + 999);
    // The file in Pictures counts as a visual; the package thumbnail does not.
    EXPECT_EQ(result->visualCount, 1);
}

TEST(OpenDocumentText, BlocksInlineTextListsAndPages)
{
    // An empty kind puts the inner XML straight into the body element; otherwise the kind names
    // the body's own element, which selects the text, spreadsheet or presentation walk.
    auto content = [](const std::string& kind, const std::string& inner) {
        return "<office:document-content xmlns:office=\"o\" xmlns:text=\"t\" xmlns:table=\"tb\" xmlns:draw=\"d\" xmlns:presentation=\"p\">"
               "<office:body>" + (kind.empty() ? inner : "<office:" + kind + ">" + inner + "</office:" + kind + ">") +
               "</office:body></office:document-content>";
    };
    auto p = [](const std::string& inner) { return "<text:p>" + inner + "</text:p>"; };
    auto list = [&](const std::string& style, const std::string& items) {
        return "<text:list" + (style.empty() ? std::string() : " text:style-name=\"" + style + "\"") + ">" + items + "</text:list>";
    };
    auto item = [&](const std::string& inner) { return "<text:list-item>" + inner + "</text:list-item>"; };
    // The repeat is text and not a number, so that leaving it out differs from writing "0", which
    // a test below needs.
    auto row = [](const std::string& cells, const std::string& repeat = {}) {
        return "<table:table-row" + (repeat.empty() ? std::string() : " table:number-rows-repeated=\"" + repeat + "\"") + ">" + cells + "</table:table-row>";
    };
    auto cell = [&](const std::string& text) { return "<table:table-cell>" + p(text) + "</table:table-cell>"; };
    struct Case {
        const char* name;
        std::string xml;
        std::string text;
    };
    // One space element gives 1,000 spaces at most, so 5,000 are cut. An empty list item prints
    // nothing but uses its number, hence 1 and 3; the list header follows the items as 4. The
    // style name decides the kind: "Numbering 123" and "lnum" number their items, "L1" and a
    // nested list without a style have bullets. A cell with a column repeat is written out twice
    // and a covered cell stays as an empty column, so the columns below keep their places. A sheet
    // without rows still leaves its rule, and a drawing gives no text at all.
    const std::vector<Case> cases{
        {"heading levels, missing level, spaces capped, notes and comments dropped",
         content("text", "<text:h text:outline-level=\"2\">Twee</text:h><text:h>Een</text:h>" +
                             p("a<text:s text:c=\"5000\"/>b<text:annotation>" + p("opmerking") + "</text:annotation><text:tab/>c<text:line-break/>d")),
         "## Twee {#twee}\n\n# Een {#een}\n\na" + std::string(1000, ' ') + "b\tc\nd"},
        {"a table of contents gives its entries, not its title; sections in place",
         content("text", "<text:table-of-content><text:table-of-content-source><text:index-title-template>Inhoud</text:index-title-template>"
                         "</text:table-of-content-source><text:index-body><text:index-title>" + p("Inhoud") + "</text:index-title>" +
                         p("Hoofdstuk 1") + "</text:index-body></text:table-of-content><text:section>" + p("In sectie") + "</text:section>"),
         "Hoofdstuk 1\n\nIn sectie"},
        {"list kinds, an empty item keeps its number, headers after items, a nested list of its own kind",
         content("text", list("L1", item(p("bol"))) + list("Numbering 123", "<text:list-header>" + p("kop") + "</text:list-header>" +
                                                                     item(p("een")) + item(p("")) + item(p("drie") + list("", item(p("sub"))))) +
                             list("lnum", item(p("x")))),
         "- bol\n1. een\n3. drie\n    - sub\n4. kop\n1. x"},
        {"merged cells stay aligned; trailing cells blank only of spaces and tabs are dropped",
         content("text", "<table:table>" + row("<table:table-cell table:number-columns-repeated=\"2\">" + p("a") + "</table:table-cell>" + cell("b")) +
                             row(cell("c") + "<table:covered-table-cell/>" + cell("d") + cell(" \t")) + "</table:table>"),
         "| a | a | b |\n|  ---  |  ---  |  ---  |\n| c |  | d |"},
        {"three sheets, three rules and no names",
         content("spreadsheet", "<table:table table:name=\"S1\">" + row(cell("1")) + "</table:table><table:table table:name=\"S2\">" +
                                    row(cell("2")) + "</table:table><table:table table:name=\"S3\"/>"),
         "---\n\n| 1 |\n|  ---  |\n\n---\n\n| 2 |\n|  ---  |\n\n---"},
        {"a page: title, outline list, no page number, notes after",
         content("presentation",
                 "<draw:page><draw:frame presentation:class=\"title\"><draw:text-box>" + p("Agenda") + "</draw:text-box></draw:frame>"
                 "<draw:frame presentation:class=\"outline\"><draw:text-box>" + list("L2", item(p("punt"))) + "</draw:text-box></draw:frame>"
                 "<draw:frame presentation:class=\"page-number\"><draw:text-box>" + p("4") + "</draw:text-box></draw:frame>"
                 "<presentation:notes><draw:frame><draw:text-box>" + p("Zeg   iets") + "</draw:text-box></draw:frame></presentation:notes></draw:page>"),
         "---\n\n# Agenda {#agenda}\n\n- punt\n\n> **Note:** Zeg iets"},
        {"a drawing body", content("drawing", "<draw:page/>"), ""},
    };
    for (const auto& c : cases) {
        auto archive = ZipArchive::open(buildZip({{"content.xml", c.xml}}));
        ASSERT_TRUE(archive) << c.name;
        auto result = openDocumentText(*archive);
        ASSERT_TRUE(result) << c.name << ": " << result.error().description();
        EXPECT_EQ(result->text, c.text) << c.name;
        EXPECT_TRUE(result->warnings.empty() && result->images.empty()) << c.name;
    }

    // The table holds 100,000 rows at most; an empty row takes its one place even with a repeat of 0.
    std::string rows;
    // 99 rows of 1,000 copies and 999 more make 99,999. The empty row takes place 100,000, so "c"
    // no longer fits. The empty row itself is not printed, which leaves "| b |" as the last line:
    // 99,999 rows and the separator are 100,000 lines, with 99,999 line ends between them.
    for (int i = 0; i < 99; ++i) rows += row(cell("a"), "1000");
    rows += row(cell("b"), "999") + row(cell(""), "0") + row(cell("c"));
    auto capped = openDocumentText(*ZipArchive::open(buildZip({{"content.xml", content("text", "<table:table>" + rows + "</table:table>")}})));
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->text.ends_with("| b |")) << capped->text.substr(capped->text.size() - 20);
    EXPECT_EQ(std::count(capped->text.begin(), capped->text.end(), '\n'), 99'999);
}

// One line per block, so a walk's appended blocks compare as text.
std::string describeBlocks(const std::vector<MarkdownBlock>& blocks)
{
    std::string out;
    // A table shows its number of rows and not its cells, and whatever the tests above the last
    // branch do not match is printed as a note. A new kind of block would need its own branch here
    // to be told apart.
    for (const auto& block : blocks) {
        if (const auto* heading = std::get_if<MarkdownBlock::Heading>(&block.value))
            out += "heading " + std::to_string(heading->level) + " " + heading->text;
        else if (const auto* paragraph = std::get_if<MarkdownBlock::Paragraph>(&block.value))
            out += "paragraph " + paragraph->text;
        else if (const auto* item = std::get_if<MarkdownBlock::ListItem>(&block.value))
            out += "item depth " + std::to_string(item->depth) + (item->ordered ? " ordered " : " bullet ") +
                   std::to_string(item->index) + " " + item->text;
        else if (const auto* table = std::get_if<MarkdownBlock::Table>(&block.value))
            out += "table of " + std::to_string(table->rows.size()) + " rows";
        else if (std::holds_alternative<MarkdownBlock::Rule>(block.value))
            out += "rule";
        else
            out += "note";
        out += "\n";
    }
    return out;
}

TEST(OpenDocumentText, EachWalkAppendsToWhatTheCallerHolds)
{
    // The wrapper declares the prefixes that the snippets use. A snippet that does not parse is
    // reported with a non-fatal check, since a fatal one needs a function without a return value,
    // and the walk then runs on an empty document. The caller holds the document by shared pointer
    // because nodes are mere handles into it: keep the pointer as long as any node is in use.
    const auto element = [](const std::string& xml) {
        auto document = parseXML("<office:wrap xmlns:office=\"o\" xmlns:text=\"t\" xmlns:table=\"tb\" xmlns:draw=\"d\" "
                                 "xmlns:presentation=\"p\">" +
                                 xml + "</office:wrap>");
        EXPECT_TRUE(document) << xml;
        return document ? std::shared_ptr<pugi::xml_document>(std::move(*document))
                        : std::make_shared<pugi::xml_document>();
    };
    const auto first = [](const std::shared_ptr<pugi::xml_document>& document) {
        return rootElement(*document).first_child();
    };

    // Inline text: written after what the buffer already holds, from a text node or an element.
    auto span =
        element("<text:span>a<text:s text:c=\"2\"/>b<text:note><text:p>1</text:p></text:note><!--c--></text:span>");
    // Starting from "x", the whole span adds "a  b" and its first text node adds "a" once more,
    // giving "xa  ba". The footnote and the comment add nothing.
    std::string buffer = "x";
    appendOpenDocumentInline(first(span), buffer);
    appendOpenDocumentInline(first(span).first_child(), buffer);
    EXPECT_EQ(buffer, "xa  ba");
    EXPECT_EQ(openDocumentInlineText(first(span)), "a  b");

    // Each walk starts with a rule already in the list. It has to come out first and unchanged,
    // which shows that the walks append and do not clear or replace.
    const std::vector<MarkdownBlock> before{{MarkdownBlock::Rule{}}};
    struct Case {
        const char* name;
        std::string xml;
        std::function<void(pugi::xml_node, std::vector<MarkdownBlock>&)> walk;
        std::string blocks;
    };
    // Items carry index 0 for the first one; the renderer turns that into 1. The list walk starts
    // at the depth it is given and goes one deeper per nested list, so a start at 2 gives 2 and 3.
    // A heading in a list item is plain item text, and an outline level that is no number gives
    // heading 1.
    const std::vector<Case> cases{
        {"a list at the depth it is given, its nested list one deeper",
         "<text:list text:style-name=\"Numbering 1\"><text:list-item><text:p>een</text:p><text:list><text:list-item>"
         "<text:h>sub</text:h></text:list-item></text:list></text:list-item></text:list>",
         [](pugi::xml_node list, std::vector<MarkdownBlock>& blocks) { openDocumentListBlocks(list, 2, blocks); },
         "rule\nitem depth 2 ordered 0 een\nitem depth 3 bullet 0 sub\n"},
        {"a body's lists at the walk's list depth, sections in place",
         "<office:text><text:section><text:p>p</text:p><text:list><text:list-item><text:p>i</text:p></text:list-item>"
         "</text:list></text:section><text:h text:outline-level=\"x\">h</text:h></office:text>",
         [](pugi::xml_node body, std::vector<MarkdownBlock>& blocks) { openDocumentBlocks(body, 1, blocks); },
         "rule\nparagraph p\nitem depth 1 bullet 0 i\nheading 1 h\n"},
        {"a group's title frame and shape; the page number is left out",
         "<draw:g><draw:frame presentation:class=\"title\"><draw:text-box><text:p>Agenda</text:p><text:p>2025</text:p>"
         "</draw:text-box></draw:frame><draw:frame presentation:class=\"page-number\"><draw:text-box><text:p>4</text:p>"
         "</draw:text-box></draw:frame><draw:rect><text:p>vak</text:p></draw:rect></draw:g>",
         [](pugi::xml_node shape, std::vector<MarkdownBlock>& blocks) { presentationPageShape(shape, blocks); },
         "rule\nheading 1 Agenda 2025\nparagraph vak\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto document = element(testCase.xml);
        auto blocks = before;
        testCase.walk(first(document), blocks);
        EXPECT_EQ(describeBlocks(blocks), testCase.blocks);
    }

    // Rows already held count toward the table's 100,000, and row groups are read through.
    auto table =
        element("<table:table><table:table-row-group><table:table-row table:number-rows-repeated=\"5\">"
                "<table:table-cell><text:p>r</text:p></table:table-cell></table:table-row></table:table-row-group>"
                "</table:table>");
    std::vector<std::vector<std::string>> rows{{"kop"}};
    openDocumentTableRows(first(table), rows);
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"kop"}, {"r"}, {"r"}, {"r"}, {"r"}, {"r"}}));
    // With 99,998 rows held, two of the five copies fit and the rest are cut, so the total stops
    // at exactly 100,000.
    rows.assign(99'998, {"oud"});
    openDocumentTableRows(first(table), rows);
    EXPECT_EQ(rows.size(), 100'000u);
    EXPECT_EQ(rows.back(), std::vector<std::string>{"r"});
}

TEST(Workbooks, XLSXCellsBecomeJSONLines)
{
    // The second sheet has no name and its rId9 is not among the relationships. It is still
    // listed, named "Blad2" after its position, and stays empty instead of failing the workbook.
    const std::string workbook = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Blad1\" r:id=\"rId1\"/><sheet r:id=\"rId9\"/></sheets></workbook>";
    const std::string rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    // Index 1 is split over two runs that join to "Hello", and index 2 is an empty text. The cells
    // below also ask for index 3, which does not exist.
    const std::string shared = "<sst><si><t>Naam</t></si><si><r><t>Hel</t></r><r><t>lo</t></r></si><si><t></t></si></sst>";
    // Row 1 supplies the headers and the other rows the values. Row 3 holds an empty text and an
    // error and is left out. In row 4 "12,5" is no number and gives no cell, "yes" is a boolean
    // that is not true and gives false, and the shared string index past the end gives no text.
    const std::string sheet =
        "<worksheet><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c t=\"n\"><v>2024</v></c><c t=\"n\"><v>2023</v></c><c t=\"b\"><v>TRUE</v></c></row>"
        "<row><c t=\"s\"><v>1</v></c><c><v> 12.5 </v></c><c><v>1e21</v></c><c t=\"e\"><v>#SPILL!</v></c></row>"
        "<row><c t=\"s\"><v>2</v></c><c t=\"e\"><v>#DIV/0!</v></c></row>"
        "<row><c t=\"str\"><v>tab\there \"q\"</v></c><c><v>12,5</v></c><c t=\"b\"><v>yes</v></c><c t=\"s\"><v>3</v></c></row>"
        "</sheetData></worksheet>";
    auto archive = ZipArchive::open(buildZip({{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                              {"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", sheet}}));
    auto sheets = SR::readXLSX(*archive);
    ASSERT_TRUE(sheets) << sheets.error().description();
    ASSERT_EQ(sheets->size(), 2u);
    EXPECT_EQ((*sheets)[1].name, "Blad2");
    EXPECT_EQ((*sheets)[0].range, (SR::CellRange{0, 0, 3, 3}));
    // Keys that look like whole numbers come first in ascending order, as in a JavaScript object,
    // so "2023" precedes "2024" and both precede "Naam" although the sheet has them the other way
    // round. Errors and missing cells become empty strings, so each row has all the headers.
    EXPECT_EQ(SR::workbookText(*sheets),
              "{\"sheet\":\"Blad1\",\"headers\":[\"2023\",\"2024\",\"Naam\",\"TRUE\"],\"rows\":["
              "{\"2023\":1e+21,\"2024\":12.5,\"Naam\":\"Hello\",\"TRUE\":\"\"},"
              "{\"2023\":false,\"2024\":\"\",\"Naam\":\"tab\\there \\\"q\\\"\",\"TRUE\":\"\"}]}");
    // Bytes that are neither a ZIP package nor a compound file are refused by name of the problem,
    // not read as text.
    EXPECT_EQ(SR::readWorkbook("plain text").error().description(), "Deze Excel-werkmap kan niet worden geopend: onbekend bestandsformaat.");
}

TEST(Workbooks, TheSheetRangeComesFromTheDeclaredDimensionAndTheStoredCells)
{
    struct Case {
        const char* what;
        const char* dimension; // none: no dimension element
        // A short word that picks one of the cell sets built in the loop below; an empty one
        // leaves the sheet without cells.
        const char* cells;
        std::optional<SR::CellRange> range;
    };
    const auto cell = [](const char* ref) { return std::string("<c r=\"") + ref + "\"><v>1</v></c>"; };
    // All three cells sit in one row element without a number, yet H40 lands in row 40: a cell's
    // own reference outranks the row it is written in.
    const std::string a1AndFar = cell("A1") + cell("C2") + cell("H40");
    // A range is first row, first column, last row, last column, counted from 0, so H40 gives 39
    // and 7. A declared single cell A1 is not believed and the stored cells decide. Any wider
    // declaration is kept as it stands, whether cells lie outside it, such as F9 beside B2:D4, or
    // it reaches beyond them, such as A1:J50.
    const Case cases[] = {
        {"no dimension", nullptr, "", std::nullopt},
        {"no dimension, cells", nullptr, "far", SR::CellRange{0, 0, 39, 7}},
        {"A1 that writers leave on a full sheet keeps every cell", "A1", "far", SR::CellRange{0, 0, 39, 7}},
        {"A1 over a sheet starting at B2", "A1", "b2", SR::CellRange{1, 1, 3, 3}},
        {"declared smaller than the cells stays", "B2:D4", "b2toF9", SR::CellRange{1, 1, 3, 3}},
        {"declared larger than the cells stays", "A1:J50", "far", SR::CellRange{0, 0, 49, 9}},
    };
    for (const Case& c : cases) {
        std::string cells;
        if (std::string_view(c.cells) == "far") cells = "<row>" + a1AndFar + "</row>";
        if (std::string_view(c.cells) == "b2") cells = "<row r=\"2\">" + cell("B2") + "</row><row r=\"4\">" + cell("D4") + "</row>";
        if (std::string_view(c.cells) == "b2toF9") cells = "<row r=\"2\">" + cell("B2") + "</row><row r=\"9\">" + cell("F9") + "</row>";
        const std::string dimension = c.dimension ? std::string("<dimension ref=\"") + c.dimension + "\"/>" : "";
        SR::Sheet sheet;
        ASSERT_TRUE(SR::readSheetXML("<worksheet>" + dimension + "<sheetData>" + cells + "</sheetData></worksheet>", {}, sheet)) << c.what;
        EXPECT_EQ(sheet.range, c.range) << c.what;
    }
}

TEST(Workbooks, NumbersAreWrittenAsECMAScriptDoes)
{
    struct Case { double value; const char* text; };
    // The notation changes at fixed bounds: from 1e21 upward and below 1e-6 it uses an exponent
    // without padding zeros, and in between it writes all the digits. Negative zero loses its
    // sign. The long values check that the shortest digits that read back to the same double are
    // used.
    for (const Case& c : {Case{0.1, "0.1"}, Case{100, "100"}, Case{1e20, "100000000000000000000"}, Case{1e21, "1e+21"},
                          Case{1e-7, "1e-7"}, Case{1e-6, "0.000001"}, Case{-0.0, "0"}, Case{-2.5, "-2.5"}, Case{1.5e-7, "1.5e-7"},
                          Case{0.0001, "0.0001"}, Case{1.5e-5, "0.000015"}, Case{123456.789, "123456.789"}, Case{-1.25, "-1.25"},
                          Case{4503599627370495.5, "4503599627370495.5"}, Case{9007199254740994.0, "9007199254740994"},
                          Case{123456789012345680000.0, "123456789012345680000"}, Case{2.1095211383423862e21, "2.1095211383423862e+21"}})
        EXPECT_EQ(JSValue::numberText(c.value), c.text) << c.text;
    // Tab, line end and quote have short escapes, other control characters get four hexadecimal
    // digits, and the slash and non-ASCII letters stay as they are.
    EXPECT_EQ(jsonStringLiteral("a\t\n\"\x01/é"), "\"a\\t\\n\\\"\\u0001/é\"");
}

TEST(Workbooks, ObjectTextKeepsTheMembersInTheirGivenOrder)
{
    using Members = std::vector<JSValue::Member>;
    struct Case {
        Members members;
        const char* text;
    };
    const std::vector<Case> cases{
        {{}, "{}"},
        // An index-like key written last stays last: only orderMembers moves it.
        {{{"b", JSValue{true}}, {"a", JSValue{JSValue::Null{}}}, {"1", JSValue{2.5}}}, R"({"b":true,"a":null,"1":2.5})"},
        {{{"rows", JSValue{std::vector<JSValue>{JSValue{Members{{"x", JSValue{std::string("\"")}}}}}}}}, R"({"rows":[{"x":"\""}]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(JSValue::objectText(c.members), c.text) << c.text;
}

TEST(Workbooks, HeaderNamesAreMadeUniqueAndReferencesParsed)
{
    SR::Sheet sheet;
    // The headers are A, A, A_1, A. The second A becomes A_1, so the real A_1 has to give way and
    // becomes A_1_1, and the last A, finding A_1 taken, becomes A_2. Columns are handled from left
    // to right, so an earlier made-up name outranks a later real one.
    for (int c = 0; c < 4; ++c) sheet.setCell(0, c, SR::Cell::string(c == 2 ? "A_1" : "A"));
    sheet.setCell(1, 0, SR::Cell::number(1));
    sheet.range = sheet.occupiedRange();
    auto rows = SR::headerRows(sheet);
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& member : rows[0]) keys.push_back(member.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "A_1", "A_1_1", "A_2"}));
    // Counted from 0, row 1,048,576 and column 16,384 are one past the last of the grid. Both
    // calls are ignored, so the occupied range does not grow.
    sheet.setCell(1'048'576, 0, SR::Cell::number(1));
    sheet.setCell(0, 16'384, SR::Cell::number(1));
    EXPECT_EQ(sheet.occupiedRange(), (SR::CellRange{0, 0, 1, 3}));
    // Dollar signs are skipped. AB is 1 * 26 + 2 = 28, which is column 27 counted from 0, and row
    // 12 is row 11.
    EXPECT_EQ(SR::parseCellReference("$AB$12"), (std::pair<std::int64_t, std::int64_t>{11, 27}));
    for (const char* bad : {"A", "1", "A0", "1A", "A 1", "A1B"}) EXPECT_FALSE(SR::parseCellReference(bad)) << bad;
    // The corners may come in any order; the result runs from the smallest to the largest row and
    // column.
    EXPECT_EQ(SR::parseRange("D4:B2"), (SR::CellRange{1, 1, 3, 3}));
    EXPECT_FALSE(SR::parseRange(":"));
}

TEST(Workbooks, AChunkIsOneLineOfItsBufferedRowsAndEmptiesTheBuffer)
{
    std::vector<std::string> lines{"{\"sheet\":\"Eerder\"}"};
    std::vector<std::vector<JSValue::Member>> rows{{{"a", JSValue{1.0}}}, {{"a", JSValue{std::string("x")}}}};
    // Stands for the length gathered so far. It is not zero, so the check below can show that the
    // call resets it together with the rows.
    std::int64_t size = 17;
    SR::emitChunk(lines, "Blad \"1\"", {"a"}, rows, size);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "{\"sheet\":\"Eerder\"}") << "earlier lines stay as they are";
    EXPECT_EQ(lines[1], "{\"sheet\":\"Blad \\\"1\\\"\",\"headers\":[\"a\"],\"rows\":[{\"a\":1},{\"a\":\"x\"}]}");
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(size, 0);
    // The repeated header names of the sheet's own rows are the ones its text carries.
    SR::Sheet sheet;
    sheet.name = "Blad1";
    // Two equal headers: the second has to appear as "A_1" both in the header list and as the key
    // in the row, or a consumer could not match the two.
    for (int c = 0; c < 2; ++c) sheet.setCell(0, c, SR::Cell::string("A"));
    sheet.setCell(1, 1, SR::Cell::number(2));
    sheet.range = sheet.occupiedRange();
    EXPECT_EQ(SR::workbookText({sheet}), "{\"sheet\":\"Blad1\",\"headers\":[\"A\",\"A_1\"],\"rows\":[{\"A\":\"\",\"A_1\":2}]}");
}

TEST(Workbooks, RowsAndCellsWithoutReferencesFollowTheOnesBefore)
{
    const auto cell = [](const std::string& ref, const std::string& value) {
        return "<c" + (ref.empty() ? std::string() : " r=\"" + ref + "\"") + "><v>" + value + "</v></c>";
    };
    // Rows 5, then two without a number; a cell after C5 lands in D, one after B9 in the third row's own index 6, column C.
    // A comment sends the part through the tree too.
    const std::string rows = "<row r=\"5\">" + cell("", "1") + cell("C5", "2") + cell("", "3") + "</row><row>" + cell("", "4") + "</row><row>" +
                             cell("B9", "5") + cell("", "6") + "</row>";
    for (const std::string& extra : {std::string(), std::string("<!-- tree -->")}) {
        SR::Sheet sheet;
        ASSERT_TRUE(SR::readSheetXML("<worksheet>" + extra + "<sheetData>" + rows + "</sheetData></worksheet>", {}, sheet));
        // Row, column and value of each cell, counted from 0: the cell after C5 is at 4,3 and the
        // one after B9 at 6,2. A cell without a reference thus takes its row from the row element
        // and its column from the cell before it.
        for (const auto& [row, column, value] : {std::tuple{4, 0, 1}, {4, 2, 2}, {4, 3, 3}, {5, 0, 4}, {8, 1, 5}, {6, 2, 6}})
        {
            const SR::Cell* stored = sheet.cell(row, column);
            ASSERT_TRUE(stored) << row << "," << column << extra;
            EXPECT_EQ(*stored, SR::Cell::number(value)) << row << "," << column << extra;
        }
        EXPECT_FALSE(sheet.cell(8, 2)) << "a cell without reference takes its row element's index, not its neighbour's row" << extra;
    }

    // Row element 200,000 and all after it are ignored, whatever their numbers.
    std::string many;
    // Room for all the row elements up front; each "<row/>" is shorter than the 30 bytes reserved
    // for it.
    many.reserve(200'001 * 30);
    for (int i = 0; i < 200'000; ++i) many += "<row/>";
    many += "<row r=\"1\">" + cell("A1", "7") + "</row>";
    SR::Sheet capped;
    ASSERT_TRUE(SR::readSheetXML("<worksheet><sheetData>" + many + "</sheetData></worksheet>", {}, capped));
    EXPECT_FALSE(capped.cell(0, 0));
    // Nothing was stored and no dimension was declared, so there is no range at all, as opposed to
    // a range of one cell.
    EXPECT_EQ(capped.range, std::nullopt);

    EXPECT_EQ(SR::parseCellReference("$a$1"), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    // Upper-casing comes first: the sharp s reads as SS; a letter that stays beyond A-Z, or a digit of another script, is no reference.
    EXPECT_EQ(SR::parseCellReference("\xC3\x9F" "1"), SR::parseCellReference("SS1"));
    EXPECT_FALSE(SR::parseCellReference("\xC3\xA9" "1"));
    EXPECT_FALSE(SR::parseCellReference("A\xD9\xA1"));
    // An end that is missing or cannot be parsed falls back to the start, giving a range of one
    // cell. A missing start, as in ":" above, gives no range.
    EXPECT_EQ(SR::parseRange("B2:"), (SR::CellRange{1, 1, 1, 1}));
    EXPECT_EQ(SR::parseRange("B2:x"), (SR::CellRange{1, 1, 1, 1}));
}

TEST(Workbooks, LongSheetsAreSpreadOverLinesMeasuredInUTF16CodeUnits)
{
    SR::Sheet sheet;
    sheet.name = "Blad1";
    sheet.setCell(0, 0, SR::Cell::string("tekst"));
    sheet.setCell(0, 1, SR::Cell::string("n"));
    // The text is 180 bytes but 90 code units. Measured in bytes, the lines would be closed well
    // before the limit of 6,000 units, and the lower bound of 5,800 below would catch it.
    const std::string accented = [] {
        std::string text;
        for (int i = 0; i < 90; ++i) text += "\xC3\xA9"; // é: two bytes, one code unit
        return text;
    }();
    for (int row = 1; row <= 1000; ++row) {
        sheet.setCell(row, 0, SR::Cell::string(accented));
        sheet.setCell(row, 1, SR::Cell::number(row));
    }
    // This row alone is longer than a line may be. Rows are not split, so it gets a line of its
    // own that exceeds the limit.
    sheet.setCell(1001, 0, SR::Cell::string(std::string(10'000, 'x')));
    sheet.range = sheet.occupiedRange();
    const std::string text = SR::workbookText({sheet});
    const auto lines = TextTools::split(text, '\n');
    ASSERT_GT(lines.size(), 2u);
    std::size_t rows = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        EXPECT_TRUE(line.starts_with("{\"sheet\":\"Blad1\",\"headers\":[\"tekst\",\"n\"],\"rows\":[{")) << i;
        EXPECT_TRUE(line.ends_with("}]}")) << i;
        const std::int64_t units = TextTools::utf16Length(line);
        if (i + 1 < lines.size()) {
            EXPECT_LE(units, 6000) << i;
            // The line before the last is exempt from the lower bound: the long row that comes
            // next does not fit on it, so it is closed however full it happens to be.
            if (i + 2 < lines.size()) {
                EXPECT_GT(units, 5800) << "a line is filled by code units, not bytes: " << i;
            }
        } else {
            EXPECT_GT(units, 10'000) << "the long row stands alone";
        }
        // Each row object starts with its first key, so counting that key counts the rows. The
        // total of 1001 shows that no row is lost or doubled where one line ends and the next
        // begins.
        for (std::size_t at = line.find("{\"tekst\":"); at != std::string::npos; at = line.find("{\"tekst\":", at + 1)) ++rows;
    }
    EXPECT_EQ(rows, 1001u);

    // Only headers: the row itself, keyed by column; no cells at all: nothing.
    SR::Sheet headersOnly;
    headersOnly.name = "K";
    // With a single row there is nothing to be a header for, so that row becomes the data under
    // made-up names. The names go by column position: the empty column B is skipped and the third
    // column is still "col_3". The sheets without cells before and after it add no line, not even
    // an empty one.
    headersOnly.setCell(0, 0, SR::Cell::string("a"));
    headersOnly.setCell(0, 2, SR::Cell::number(3));
    headersOnly.range = headersOnly.occupiedRange();
    SR::Sheet empty;
    empty.name = "Leeg";
    EXPECT_EQ(SR::workbookText({empty, headersOnly, empty}), "{\"sheet\":\"K\",\"headers\":[\"col_1\",\"col_3\"],\"rows\":[{\"col_1\":\"a\",\"col_3\":3}]}");
    EXPECT_EQ(SR::workbookText({empty}), "");

    // A row holding only an error, or only empty texts, is left out; an error names its header.
    SR::Sheet errors;
    errors.name = "E";
    // The header row holds an error, whose text becomes the key. Of the three rows after it, the
    // error and the empty text leave their rows without content and so out of the output, while
    // the boolean keeps its row.
    errors.setCell(0, 0, SR::Cell::error(0x07));
    errors.setCell(1, 0, SR::Cell::error(0x2A));
    errors.setCell(2, 0, SR::Cell::string(""));
    errors.setCell(3, 0, SR::Cell::boolean(true));
    errors.range = errors.occupiedRange();
    EXPECT_EQ(SR::workbookText({errors}), "{\"sheet\":\"E\",\"headers\":[\"#DIV/0!\"],\"rows\":[{\"#DIV/0!\":true}]}");
}

TEST(Workbooks, SheetsStoreCellsWithinTheGridOnly)
{
    SR::Sheet sheet;
    EXPECT_EQ(sheet.occupiedRange(), std::nullopt);
    struct Case { std::int64_t row, column; bool stored; };
    // The last row and column of the grid are accepted and the first ones beyond are not, nor are
    // negative positions. A refused cell is dropped without an error, so a caller that needs to
    // know has to look the cell up.
    for (const Case& c : {Case{1'048'575, 16'383, true}, Case{1'048'576, 0, false}, Case{0, 16'384, false}, Case{-1, 0, false}, Case{0, -1, false}}) {
        sheet.setCell(c.row, c.column, SR::Cell::number(1));
        EXPECT_EQ(sheet.cell(c.row, c.column) != nullptr, c.stored) << c.row << "," << c.column;
    }
    SR::Sheet small;
    small.setCell(1, 1, SR::Cell::string("B2"));
    small.setCell(0, 3, SR::Cell::string("D1"));
    // Storing at a taken position replaces the cell, its type included.
    small.setCell(0, 3, SR::Cell::boolean(false));
    EXPECT_EQ(*small.cell(0, 3), SR::Cell::boolean(false));
    // Each side of the range is sought on its own: the first row comes from D1 and the first
    // column from B2, although A1 itself is empty.
    EXPECT_EQ(small.occupiedRange(), (SR::CellRange{0, 1, 1, 3}));
    // Row to column to cell; cells refused outside the grid leave no row behind.
    using Cells = std::map<std::int64_t, std::map<std::int64_t, SR::Cell>>;
    EXPECT_EQ(small.cells, (Cells{{0, {{3, SR::Cell::boolean(false)}}}, {1, {{1, SR::Cell::string("B2")}}}}));
    EXPECT_EQ(sheet.cells, (Cells{{1'048'575, {{16'383, SR::Cell::number(1)}}}}));
    EXPECT_EQ(SR::errorCode("#DIV/0!"), 0x07);
    EXPECT_EQ(SR::errorCode("#SPILL!"), 0x2A);
    EXPECT_EQ(SR::errorCode("#GETTING_DATA"), 0x2B);
    // Number cells compare as doubles do: a NaN differs from itself, and the two zeros are equal.
    // A test that expects a NaN cell can therefore not use plain equality.
    EXPECT_NE(SR::Cell::number(std::nan("")), SR::Cell::number(std::nan("")));
    EXPECT_EQ(SR::Cell::number(0.0), SR::Cell::number(-0.0));
}

// Plain worksheet markup is read in one pass; a comment anywhere sends the same part through the
// tree instead. Both must give the same cells and range, whatever the layout of the markup.
TEST(Workbooks, PlainMarkupReadsAsTheTreeReadsIt)
{
    const std::vector<std::string> shared = {"Naam", "Prijs"};
    struct Case {
        const char* name;
        std::string sheetData;
    };
    // The cases hold layouts on which a single-pass scan and the tree could come to differ:
    // self-closing cells, single quotes, spaces inside tags, prefixed names, a second value or a
    // second sheetData, rows inside a foreign element, a repeated reference and entities outside
    // the cells. The shared list has two strings, so index 7 points past its end.
    const std::vector<Case> cases = {
        {"references, types and shared strings",
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\" s=\"3\"><v>1</v></c></row>"
         "<row r=\"2\"><c r=\"A2\" t=\"str\"><v>x y</v></c><c r=\"B2\"><v> 2.5 </v></c><c r=\"C2\" t=\"b\"><v>1</v></c>"
         "<c r=\"D2\" t=\"e\"><v>#NULL!</v></c><c r=\"E2\" t=\"s\"><v>7</v></c></row></sheetData>"},
        {"no references: running rows and columns",
         "<sheetData><row><c><v>1</v></c><c/><c><v></v></c><c><v>3</v></c></row><row r=\"5\"><c><v>4</v></c></row>"
         "<row><c r=\"C9\"><v>5</v></c><c><v>6</v></c></row></sheetData>"},
        {"inline strings: a text, runs, and both",
         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a </t></is></c>"
         "<c r=\"B1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>b</t><t>skipped</t></r><r><t>c</t></r></is></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><r><t>run</t></r><t>first</t></is><is><t>second</t></is></c>"
         "<c r=\"D1\" t=\"inlineStr\"><v>9</v></c></row></sheetData>"},
        {"prefixes, quotes and spacing",
         "<x:sheetData xmlns:x=\"m\"><x:row x:r='1' ><x:c x:r=\"A1\"\n t=\"n\"><x:v>7</x:v ></x:c><x:c r=\"B1\"/></x:row>"
         "</x:sheetData >"},
        {"first value, first sheetData and elements elsewhere",
         "<sheetData><row r=\"1\"><c r=\"A1\"><f>A2</f><v>1</v><v>2</v><extLst><v>3</v></extLst></c></row>"
         "<other><row r=\"3\"><c r=\"A3\"><v>8</v></c></row></other></sheetData><sheetData><row r=\"4\"><c><v>4</v></c></row></sheetData>"},
        {"cells as writers write them, and nearly so",
         "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v></v></c><c r=\"C1\" t=\"s\"><v>1</v></c >"
         "<c r=\"D1\"><v>3</v><f>D2</f></c><c r=\"E1\"><v>4</v></c><c r=\"E1\"><v>5</v></c></row></sheetData>"},
        {"references outside what is read",
         "<sheetData><row r=\"1\" note=\"a &amp; b\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
         "<headerFooter><oddHeader>&amp;C&amp;&quot;Arial&quot;</oddHeader></headerFooter>"},
    };
    // Returns the range and the text together, as two readings could agree on the text and still
    // differ in the range.
    const auto read = [&](const std::string& xml) {
        SR::Sheet sheet;
        sheet.name = "Blad1";
        EXPECT_TRUE(SR::readSheetXML(xml, shared, sheet));
        return std::pair{sheet.range, SR::workbookText({sheet})};
    };
    for (const auto& test : cases) {
        // Each layout is read with and without a declared range, since that decides whether the
        // range comes from the file or from the stored cells.
        for (const std::string dimension : {"", "<dimension ref=\"A1:F12\"/>"}) {
            const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"m\">";
            const auto plain = read(head + dimension + test.sheetData + "</worksheet>\n");
            // The comment is the single difference between the two inputs, and it is enough to
            // rule out the one-pass reading.
            const auto tree = read(head + "<!-- -->" + dimension + test.sheetData + "</worksheet>\n");
            EXPECT_EQ(plain, tree) << test.name;
            // Two readings that both found nothing would also be equal, so the text must hold
            // something too.
            EXPECT_FALSE(plain.second.empty()) << test.name;
        }
    }
    // One case in full: the inline strings take the first text, else the runs' first texts.
    EXPECT_EQ(read("<worksheet>" + cases[2].sheetData + "</worksheet>").second,
              "{\"sheet\":\"Blad1\",\"headers\":[\"col_1\",\"col_2\",\"col_3\"],\"rows\":["
              "{\"col_1\":\" a \",\"col_2\":\"bc\",\"col_3\":\"first\"}]}");
    // Malformed plain markup fails as the tree fails.
    SR::Sheet broken;
    // The cell is still open when the row closes. Position 40 is the byte offset of the name in
    // "</row>": the markup before that tag takes 38 bytes and "</" two more. The message has to be
    // the same one the tree gives, since callers show it.
    const auto failed = SR::readSheetXML("<worksheet><sheetData><row><c><v>1</v></row></sheetData></worksheet>", shared, broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "XML-fout: Start-end tags mismatch (positie 40)");
}

// The shared strings part is read in one pass too; a comment sends it through the tree. Each
// case's strings are the headers of a sheet that refers to the first four.
TEST(Workbooks, PlainSharedStringsReadAsTheTreeReadsThem)
{
    struct Case {
        const char* name;
        std::string items;
    };
    // An item's own text wins over its runs, whether it comes before or after them. Without one,
    // the first text of each run is joined, so "Hel" and "lo" give "Hello" and "skipped" is
    // dropped. Phonetic runs do not count. Items inside another element are not numbered; counting
    // them would shift all the later indexes.
    const std::vector<Case> cases = {
        {"texts, references and spacing",
         "<si><t xml:space=\"preserve\"> a &amp; b </t></si><si><t>&lt;&gt;&quot;&apos;</t></si><si><t/></si><si><t>é 漢 😀</t></si>"},
        {"runs, the item's own text after and before them, and phonetic runs",
         "<si><r><rPr><b/></rPr><t>Hel</t></r><r><t>lo</t><t>skipped</t></r></si><si><r><t>run</t></r><t>own</t></si>"
         "<si><t>first</t><r><t>run</t></r></si><si><t>base</t><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></si>"},
        {"prefixes and empty items",
         "<x:si xmlns:x=\"m\"><x:t>pre</x:t></x:si><si/><si><r/></si><si><r><t></t></r></si>"},
        {"items as writers write them, and nearly so",
         "<si><t>plain</t></si><si><t xml:space=\"preserve\">kept &amp; </t></si><si><t >spaced</t></si><si><t>x</t ></si>"},
        {"items elsewhere are not items",
         "<other><si><t>nested</t></si></other><si><t>a</t></si><si><t>b</t></si><si><t>c</t></si><si><t>d</t></si>"},
    };
    const std::string workbook = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Blad1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    std::string sheet = "<worksheet><sheetData><row r=\"1\">";
    for (int i = 0; i < 4; ++i) sheet += "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
    // The second row is needed: a sheet of one row would have its columns named "col_1" and so on,
    // and the strings under test would not appear as headers.
    sheet += "</row><row r=\"2\"><c><v>1</v></c></row></sheetData></worksheet>";
    const auto read = [&](const std::string& shared) {
        auto archive = ZipArchive::open(buildZip({{"xl/workbook.xml", workbook}, {"xl/_rels/workbook.xml.rels", rels},
                                                  {"xl/sharedStrings.xml", shared}, {"xl/worksheets/sheet1.xml", sheet}}));
        auto sheets = SR::readXLSX(*archive);
        // A failed read gives its message as the result, so a difference between the two ways of
        // failing shows up in the comparison as well.
        return sheets ? SR::workbookText(*sheets) : sheets.error().description();
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"m\" count=\"4\">";
    for (const auto& test : cases) {
        const auto plain = read(head + test.items + "</sst>");
        // The same items once more, now with a comment in front, which sends them through the
        // tree; the plain result must match to the letter.
        EXPECT_EQ(plain, read(head + "<!-- -->" + test.items + "</sst>")) << test.name;
        EXPECT_FALSE(plain.empty()) << test.name;
    }
    EXPECT_EQ(read(head + cases[1].items + "</sst>"),
              "{\"sheet\":\"Blad1\",\"headers\":[\"Hello\",\"own\",\"first\",\"base\"],\"rows\":["
              "{\"Hello\":1,\"own\":\"\",\"first\":\"\",\"base\":\"\"}]}");
    // A reference the scan does not decode, and markup inside a text, leave it to the tree.
    EXPECT_EQ(read("<sst><si><t>&#65;&#x42;</t></si><si><t>a<b>c</b></t></si><si><t>x</t></si><si><t>y</t></si></sst>"),
              "{\"sheet\":\"Blad1\",\"headers\":[\"AB\",\"ac\",\"x\",\"y\"],\"rows\":[{\"AB\":1,\"ac\":\"\",\"x\":\"\",\"y\":\"\"}]}");
    // A part that is not well-formed has no strings, so no header is found.
    EXPECT_EQ(read("<sst><si><t>a</si></sst>"), read(""));
}

// Plain decimals are read without the library's parser; the results must be the same doubles.
TEST(Workbooks, CellNumbersReadAsTheirDecimalText)
{
    struct Case {
        const char* text;
        double value;
    };
    // The values with up to 17 digits and the one with 15 decimals test the rounding: each must
    // equal the literal exactly, with no tolerance. Leading zeros, spaces around the number, a
    // bare leading or trailing point, a plus sign and exponents are all accepted.
    const Case cases[] = {
        {"1.25", 1.25}, {"0.1", 0.1}, {"0.3", 0.3}, {"1.7", 1.7}, {"-0.5", -0.5}, {"007", 7}, {" 2.5 ", 2.5}, {"44229", 44229},
        {"123456789012345", 123456789012345.0}, {"12345678901234.5", 12345678901234.5},
        {"1234567890123456.7", 1234567890123456.7}, {"0.000000000000001", 1e-15},
        {".5", 0.5}, {"1.", 1}, {"1e3", 1000}, {"+1", 1}, {"-1.5E-7", -1.5e-7},
    };
    for (const Case& c : cases) {
        SR::Sheet sheet;
        ASSERT_TRUE(SR::readSheetXML(std::string("<worksheet><sheetData><row><c><v>") + c.text + "</v></c></row></sheetData></worksheet>", {}, sheet));
        const SR::Cell* cell = sheet.cell(0, 0);
        ASSERT_TRUE(cell) << c.text;
        EXPECT_EQ(*cell, SR::Cell::number(c.value)) << c.text;
    }
    // Text that is not a number in full leaves the cell out without failing the sheet; there is no
    // partial reading such as 12 from "12,5".
    for (const char* bad : {"1.2.3", "-", "1-2", "12,5", "1e", "abc"}) {
        SR::Sheet sheet;
        ASSERT_TRUE(SR::readSheetXML(std::string("<worksheet><sheetData><row><c><v>") + bad + "</v></c></row></sheetData></worksheet>", {}, sheet));
        EXPECT_FALSE(sheet.cell(0, 0)) << bad;
    }
}

TEST(Workbooks, LegacyXLSCellsKeepTheirTypes)
{
    auto sheets = SR::readWorkbook(legacyWorkbook());
    // The stream is walked from the globals to the sheet position, and each cell record becomes a
    // typed cell. "Jan" at 1,0 comes from the string record behind the formula, and 0.01 at 2,1
    // from the compact number form.
    ASSERT_TRUE(sheets) << sheets.error().description();
    ASSERT_EQ(sheets->size(), 1u);
    const SR::Sheet& sheet = sheets->front();
    EXPECT_EQ(sheet.name, "Blad1");
    EXPECT_EQ(*sheet.cell(0, 0), SR::Cell::string("Naam"));
    EXPECT_EQ(*sheet.cell(1, 0), SR::Cell::string("Jan"));
    EXPECT_EQ(*sheet.cell(1, 1), SR::Cell::number(42));
    EXPECT_EQ(*sheet.cell(2, 1), SR::Cell::number(0.01));
    EXPECT_EQ(*sheet.cell(1, 2), SR::Cell::boolean(true));
    EXPECT_EQ(*sheet.cell(2, 2), SR::Cell::error(0x07));
    EXPECT_EQ(sheet.range, (SR::CellRange{0, 0, 2, 2}));
    // The two low bits are flags and the rest is the number: 6 is binary 110, an integer with
    // value 1, and 7 sets the lowest bit too, which divides by 100 and gives 0.01.
    EXPECT_EQ(BIFFReader::rkValue(6), 1);
    EXPECT_EQ(BIFFReader::rkValue(7), 0.01);

    std::string damaged = legacyWorkbook();
    // The header now announces sectors of 1024 bytes in a file laid out in sectors of 512. The
    // read has to end in the general message about damage.
    damaged[30] = 10; // sector shift 10
    auto damagedRead = SR::readWorkbook(damaged);
    ASSERT_FALSE(damagedRead);
    EXPECT_EQ(damagedRead.error().description(), "Dit oude Office-bestand is beschadigd of geen geldig Excel-bestand.");
    std::string looped = legacyWorkbook();
    // The directory's sector points back at itself: the chain has no size to stop it, so only the step bound ends it.
    looped[512 + 4 * 1] = 1;
    // The entry held the four bytes of the end-of-chain mark, so the three high bytes are cleared
    // as well; together with the line before, the entry reads 1.
    looped[512 + 4 * 1 + 1] = looped[512 + 4 * 1 + 2] = looped[512 + 4 * 1 + 3] = 0;
    auto loopedRead = SR::readWorkbook(looped);
    ASSERT_FALSE(loopedRead);
    EXPECT_EQ(loopedRead.error().description(), "Dit oude Office-bestand is beschadigd of geen geldig Excel-bestand.");
}

TEST(CompoundFile, StreamsAreFoundByNameAndDamageIsRefused)
{
    const std::string file = legacyWorkbook();
    // A file shorter than one header is not taken for a compound file, even when it starts with
    // the right signature.
    EXPECT_FALSE(CompoundFile::looksLikeCompoundFile(file.substr(0, 511)));
    EXPECT_TRUE(CompoundFile::looksLikeCompoundFile(file.substr(0, 512)));
    constexpr std::size_t workbookEntry = 1024 + 128; // header, one FAT sector, then the directory
    auto opened = CompoundFile::open(file);
    ASSERT_TRUE(opened);
    // The stored name is "Workbook", so the lookup ignores case.
    auto found = opened->stream("WORKBOOK");
    // The result has two layers: the outer one fails on damage and the inner one is empty when
    // there is no such stream. Both have to be checked before the content is used.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->size(), 4096u);

    struct Case {
        const char* name;
        std::size_t at;
        char value;
        bool opens;
        bool streamFound; // when it opens: whether "Workbook" is a readable stream
    };
    // The offsets follow the layout of the test file: 30 and 32 are the two sector shifts in the
    // header, 1024 + 66 is the type of the root entry, and the workbook's own entry has its type
    // at 66 and its size at 120. Type 1 is a storage, which has a name but no content to read, so
    // the file opens and the stream is not found.
    const std::vector<Case> cases{
        {"mini sector shift 7", 32, 7, false, false},
        {"sector shift 12 puts the FAT outside the file", 30, 12, false, false},
        {"first entry no root", 1024 + 66, 1, false, false},
        {"a storage of that name", workbookEntry + 66, 1, true, false},
        // 4095 bytes are below the cutoff and live in the mini stream, which this file has not.
        {"stream below the cutoff", workbookEntry + 120, '\xFF', true, false},
    };
    for (const auto& c : cases) {
        std::string changed = file;
        changed[c.at] = c.value;
        // The size 4096 is stored as the bytes 00 10. Turning them into FF 0F gives 0x0FFF, which
        // is 4095 and one below the cutoff; it takes both bytes, or the size would be 0x10FF.
        if (c.at == workbookEntry + 120) changed[c.at + 1] = 0x0F;
        auto changedFile = CompoundFile::open(changed);
        ASSERT_EQ(changedFile.has_value(), c.opens) << c.name;
        if (!c.opens) {
            EXPECT_EQ(changedFile.error().message, CompoundFile::damage().message) << c.name;
            continue;
        }
        auto stream = changedFile->stream("Workbook");
        // Damage and an absent stream count alike here; the table says only whether a readable
        // stream came back.
        EXPECT_EQ(stream.has_value() && stream->has_value(), c.streamFound) << c.name;
    }
}

TEST(CompoundFile, ChainsFollowTheirTableWithinBounds)
{
    // Two full sectors of 64 bytes and a last one of 20, so 148 bytes in all. The first table
    // links 0 to 1 to 2 and ends there; the second sends 1 back to 0.
    const std::string bytes = std::string(64, 'a') + std::string(64, 'b') + std::string(20, 'c');
    const std::vector<std::uint32_t> mini{1, 2, 0xFFFFFFFE};
    const std::vector<std::uint32_t> looped{1, 0};
    struct Case {
        const char* name;
        // A reference, so both tables have to outlive the list of cases.
        const std::vector<std::uint32_t>& table;
        std::uint32_t first;
        std::optional<std::int64_t> wanted;
        int base;
        std::optional<std::string> expected;
    };
    // A wanted size of 70 takes sector 0 and six bytes of sector 1. Starting at 1 there are just
    // 64 + 20 = 84 bytes, too few for 148, and that is damage and not a short result. With base 1
    // the sectors lie one place further on, as they do behind a file header, so sector 2 would
    // start at 192, past the end. An end-of-chain start with size 0 is a valid empty stream.
    const std::vector<Case> cases{
        {"mini sectors with a short last one", mini, 0, 148, 0, bytes},
        {"wanted size stops early", mini, 0, 70, 0, bytes.substr(0, 70)},
        {"chain shorter than its stream", mini, 1, 148, 0, std::nullopt},
        {"regular sector past the end", mini, 1, std::nullopt, 1, std::nullopt},
        {"a loop ends as damage", looped, 0, std::nullopt, 0, std::nullopt},
        {"empty chain of size 0", mini, 0xFFFFFFFE, 0, 0, std::string()},
        {"sector beyond the table", mini, 3, std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto chain = CompoundFile::readChain(bytes, c.table, c.first, 64, c.wanted, c.base);
        if (c.expected) EXPECT_EQ(chain.value_or("<damage>"), *c.expected) << c.name;
        else EXPECT_FALSE(chain) << c.name;
    }
}

TEST(Workbooks, LegacyXLSRefusalsNameTheirCause)
{
    constexpr std::size_t stream = 1536;                // after the header, the FAT and the directory
    // The BOF record takes 20 bytes. The sheet's record has 4 bytes of header and 13 of payload:
    // position, two state bytes, length, flag and the five letters of "Blad1". The sum is where
    // the type of the shared string record starts, and a change to the name or the BOF moves it.
    constexpr std::size_t sst = stream + 20 + 4 + 13;   // BOF, then the BOUNDSHEET of "Blad1"
    struct Case {
        const char* name;
        std::size_t at;
        char value;
        const char* message;
    };
    // The version 0x0600 is stored low byte first, so a 5 in its second byte makes it 0x0500.
    // Replacing the type of the string record with 0x2F makes it the record that marks an
    // encrypted workbook; it comes after a sheet has been listed, so the reader has to notice it
    // there too. Each cause has its own message, since the user can act on it.
    const std::vector<Case> cases{
        {"BIFF5", stream + 5, 0x05, "Deze Excel-werkmap is ouder dan Excel 97 en kan niet lokaal worden gelezen. Sla hem op als XLSX."},
        {"no BOF first", stream, 0x0A, "Deze Excel-werkmap is ouder dan Excel 97 en kan niet lokaal worden gelezen. Sla hem op als XLSX."},
        {"FILEPASS after a listed sheet", sst, 0x2F, "Deze Excel-werkmap is met een wachtwoord beveiligd en kan niet worden gelezen."},
        {"no Workbook stream", 1024 + 128 + 66, 1, "Dit oude Office-bestand bevat geen Excel-werkmap."},
    };
    for (const auto& c : cases) {
        std::string changed = legacyWorkbook();
        if (c.at == stream) changed[c.at + 1] = 0; // the first record becomes an EOF
        if (c.at == sst) changed[c.at + 1] = 0;
        changed[c.at] = c.value;
        auto read = SR::readWorkbook(changed);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().description(), c.message) << c.name;
    }
}

// The trims every extracted text passes through: white space goes at both ends only, by scalar, and
// an ill-formed byte inside becomes U+FFFD whichever end the text ends in.
TEST(TextTools, TrimsWhiteSpaceScalarsAtBothEndsOnly)
{
    struct Case {
        std::string text;
        std::string trimmed;
        std::string spacesTabsTrimmed;
        bool hasText;
    };
    // Trimming spaces and tabs also takes the no-break space and the ideographic space, but not
    // line ends or the line separator U+2028, so those shield what lies behind them: "  a b  \n"
    // keeps its last spaces. A stray 0xFF and a cut-off sequence such as 0xC3 before a space each
    // become one U+FFFD. That character is no white space, so a text of one bad byte does count as
    // text.
    const std::vector<Case> cases{
        {"", "", "", false},
        {" \t\n\r ", "", "\n\r", false},
        {"\xC2\xA0\xE3\x80\x80", "", "", false},
        {"  a b  \n", "a b", "a b  \n", true},
        {"\na\n\n", "a", "\na\n\n", true},
        {"Zo\xC3\xAB \n", "Zo\xC3\xAB", "Zo\xC3\xAB \n", true},
        {"a\xC2\xA0", "a", "a", true},
        {"a \xE3\x80\x80 ", "a", "a", true},
        {"\xE3\x80\x80x\xE2\x80\xA8", "x", "x\xE2\x80\xA8", true},
        {" a\xFF" "b ", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b", true},
        {"a\xC3 ", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD", true},
        {"\xFF", "\xEF\xBF\xBD", "\xEF\xBF\xBD", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextTools::trimWhitespace(c.text), c.trimmed) << c.text;
        EXPECT_EQ(TextTools::trimSpacesTabs(c.text), c.spacesTabsTrimmed) << c.text;
        EXPECT_EQ(TextTools::hasNonWhitespaceScalar(c.text), c.hasText) << c.text;
        // The quick test and the full count have to agree, ill-formed input included, because
        // either may be used to decide whether a text is empty.
        EXPECT_EQ(TextTools::hasNonWhitespaceScalar(c.text), TextTools::countNonWhitespaceScalars(c.text) > 0) << c.text;
    }
}

/*
 * Builds small spreadsheet packages in memory, has SheetRenderer turn them into PDF, and checks
 * the text, page counts, warnings, chart notes and error messages that come back. Book holds the
 * XML fragments and zips them with generated relationships, and the helpers for cells and rows
 * write those fragments. Rendering tests pass a Book to render, which reopens the PDF so that its
 * pages can be read as text. The style and font tests skip the PDF and call the parsing functions
 * directly. Expected texts are Dutch, so wording and number notation are part of what is checked.
 */
#include "ToolsOffice/SheetRenderer.h"

#include "ToolsDocuments/PDFPages.h"
#include "ToolsOffice/ZipPackage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ToolsOffice;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Starts with a space because it is pasted straight after a tag name, as in "<worksheet" + mainNs.
// The r prefix has to be declared here for the r:id attributes on sheet and drawing elements to
// resolve.
const std::string mainNs = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
const std::string relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Takes triples of id, type and target. The type is just the last word, such as "worksheet" or
// "chart", since relType is put in front of it. Targets are relative to the folder of the part
// that owns the relationships, so a drawing reaches its chart through "../charts/chart1.xml".
std::string rels(const std::vector<std::array<std::string, 3>>& list)
{
    std::string xml = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : list)
        xml += "<Relationship Id=\"" + id + "\" Type=\"" + relType + type + "\" Target=\"" + target + "\"/>";
    return xml + "</Relationships>";
}

// A workbook of worksheets given as the inner XML of their root; optional styles and extra parts.
struct Book {
    std::vector<std::string> sheets;
    std::optional<std::string> styles;
    // Pairs of full package path and content, written after the generated parts.
    std::vector<std::pair<std::string, std::string>> extra;
    bool dropFirstSheetPart = false;

    std::string bytes() const
    {
        ZipPackage package;
        std::string list;
        std::vector<std::array<std::string, 3>> relations;
        // Position decides all the names: index 0 becomes Blad1 with relationship rId1 and part
        // xl/worksheets/sheet1.xml. Expected warnings and errors quote these names, so a change in
        // the numbering breaks them.
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            list += "<sheet name=\"Blad" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            relations.push_back({"rId" + n, "worksheet", "worksheets/sheet" + n + ".xml"});
            // Skips after the sheet has been listed and related, so the workbook points at a part
            // that is absent from the package. Moving this up would merely give a workbook with
            // one sheet fewer.
            if (i == 0 && dropFirstSheetPart) continue;
            package.setEntry("xl/worksheets/sheet" + n + ".xml", "<worksheet" + mainNs + ">" + sheets[i] + "</worksheet>");
        }
        package.setEntry("xl/workbook.xml", "<workbook" + mainNs + "><sheets>" + list + "</sheets></workbook>");
        package.setEntry("xl/_rels/workbook.xml.rels", rels(relations));
        if (styles) package.setEntry("xl/styles.xml", "<styleSheet" + mainNs + ">" + *styles + "</styleSheet>");
        for (const auto& [name, text] : extra) package.setEntry(name, text);
        return package.archive().value_or("");
    }
};

// Nothing is escaped: inner must already be valid XML, and attributes must begin with a space,
// like " s=\"1\"", because it follows the closing quote of the reference.
std::string cell(const std::string& reference, const std::string& inner, const std::string& attributes = "")
{
    return "<c r=\"" + reference + "\"" + attributes + ">" + inner + "</c>";
}
std::string number(const std::string& reference, double value, const std::string& attributes = "")
{
    std::ostringstream text;
    // Default stream formatting keeps six significant digits and may switch to an exponent: 1234.5
    // stays as it is, while 0.00005 is stored as 5e-05.
    text << value;
    return cell(reference, "<v>" + text.str() + "</v>", attributes);
}
std::string inlineText(const std::string& reference, const std::string& text)
{
    return cell(reference, "<is><t>" + text + "</t></is>", " t=\"inlineStr\"");
}
// All cells land in row 1, so references passed in should end in 1. Fixtures that need other rows
// write their own sheetData.
std::string rows(const std::string& cells) { return "<sheetData><row r=\"1\">" + cells + "</row></sheetData>"; }

struct Rendered {
    SheetRenderer::Output output;
    std::unique_ptr<ToolsDocuments::PDFDocument> pdf;
    // Gives an empty string when no PDF was opened or the page has no readable text, so a text
    // expectation fails instead of crashing. Pages count from 0.
    std::string text(int page) const { return pdf ? pdf->pageText(page).value_or("") : ""; }
};

Rendered render(const Book& book)
{
    auto output = SheetRenderer::render(book.bytes());
    // Failures here are recorded without stopping, since ASSERT macros need a void function. The
    // caller then gets a Rendered with a null pdf and must check it before using it directly.
    EXPECT_TRUE(output);
    if (!output) return {};
    auto pdf = ToolsDocuments::PDFDocument::open(output->pdf);
    EXPECT_TRUE(pdf);
    return {*output, pdf ? std::move(*pdf) : nullptr};
}

std::string manyRows(int count, int columns = 1)
{
    std::string xml = "<sheetData>";
    for (int r = 1; r <= count; ++r) {
        xml += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= columns; ++c) {
            std::string letters;
            // Converts a column number to letters, last letter first, in a base 26 without a zero,
            // hence the n - 1. For c = 40, 39 % 26 = 13 gives N and n becomes 39 / 26 = 1, which
            // puts A in front: AN.
            for (int n = c; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
            xml += number(letters + std::to_string(r), r);
        }
        xml += "</row>";
    }
    return xml + "</sheetData>";
}

} // namespace

TEST(SheetRendererTests, StylesReadFormatsFontsFillsAndAlignment)
{
    using Style = SheetRenderer::CellStyle;
    auto styles = [](const std::optional<std::string>& sheet) {
        Book book;
        book.styles = sheet;
        return SheetRenderer::readStyles(ZipPackage::init(book.bytes()).value().entries());
    };
    // A missing or unparsable styles part falls back to a single default style, whereas a readable
    // part without cellXfs gives an empty list.
    EXPECT_EQ(styles(std::nullopt), std::vector<Style>{Style{}});
    EXPECT_EQ(styles("<fonts/>"), std::vector<Style>{});
    EXPECT_EQ(SheetRenderer::readStyles({{"xl/styles.xml", "<broken"}}), std::vector<Style>{Style{}});

    // Ids in an xf for fonts and fills are positions in their lists, counted from 0. The lists mix
    // usable entries with ones that must be ignored: a numFmt with id "x", the colour "abc", theme
    // colours, a gray125 pattern, and positions -1, 9 and 7 that lie outside them.
    const std::string sheet =
        R"(<numFmts><numFmt numFmtId="4" formatCode="0.0"/><numFmt numFmtId="170"/><numFmt numFmtId="x" formatCode="0"/></numFmts>)"
        R"(<fonts><font><sz val="10.5"/><b/></font><font><b val="0"/><i val="true"/><color rgb="FF00B050"/></font><font><color rgb="abc"/><color theme="1"/></font></fonts>)"
        R"(<fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"><fgColor rgb="FF000000"/></patternFill></fill>)"
        R"(<fill><patternFill patternType="solid"><fgColor rgb="ffd9e1f2"/></patternFill></fill><fill><patternFill patternType="solid"><fgColor theme="4"/></patternFill></fill></fills>)"
        R"(<cellXfs>)"
        R"(<xf numFmtId="14"/><xf numFmtId="22"/><xf numFmtId="165"/><xf numFmtId="4"/><xf numFmtId="170"/><xf numFmtId="3"/>)"
        R"(<xf fontId="0"/><xf fontId="1"/><xf fontId="2"/><xf fontId="-1"/><xf fontId="9"/>)"
        R"(<xf fillId="1"/><xf fillId="2"/><xf fillId="3"/><xf fillId="7"/>)"
        R"(<xf><alignment horizontal="center"/></xf><xf><alignment vertical="top"/></xf>)"
        R"(</cellXfs>)";
    // Starts from a default Style and changes just the named fields, so comparing whole styles
    // also proves that the other fields kept their defaults.
    auto with = [](auto change) {
        Style style;
        change(style);
        return style;
    };
    // One entry per xf, in the same order, because a cell's s attribute is an index into this
    // list. Adding an xf above means adding its result at the same position here.
    const std::vector<Style> expected{
        with([](Style& s) { s.numberFormat = "dd-mm-yyyy"; }),
        with([](Style& s) { s.numberFormat = "dd-mm-yyyy"; }),
        Style{},
        with([](Style& s) { s.numberFormat = "0.0"; }), // the workbook's own code replaces the built-in one
        Style{},                                         // a format without a code is General
        with([](Style& s) { s.numberFormat = "#,##0"; }),
        with([](Style& s) { s.bold = true, s.size = 10.5; }),
        with([](Style& s) { s.italic = true, s.color = "00B050"; }),
        Style{},
        Style{},
        Style{},
        Style{},
        with([](Style& s) { s.fill = "D9E1F2"; }),
        Style{},
        Style{},
        with([](Style& s) { s.align = "center"; }),
        Style{},
    };
    EXPECT_EQ(styles(sheet), expected);
}

TEST(SheetRendererTests, CellsShowFormattedValuesAndComputedFormulas)
{
    Book book;
    book.styles = R"(<numFmts><numFmt numFmtId="164" formatCode="#,##0.00"/></numFmts><cellXfs><xf/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs>)";
    // A1 uses the workbook's own format and B1 the built-in date format 14, under which serial
    // 45292 shows as 01-01-2024. D1 has a formula without a stored value, so 2469 must be
    // calculated from 1234.5 * 2. E1 calls an unknown function and shows its formula text. F1
    // points at style 99, which does not exist, and is drawn as a plain number.
    book.sheets = {"<cols><col min=\"2\" max=\"2\" width=\"12\"/></cols>" + rows(number("A1", 1234.5, " s=\"1\"") + number("B1", 45292, " s=\"2\"") + cell("C1", "<v>1</v>", " t=\"b\"") +
                        cell("D1", "<f>A1*2</f>") + cell("E1", "<f>NIETBESTAAND(1)</f>") + number("F1", 2.5, " s=\"99\"") +
                        number("G1", 0.00005))};
    const auto rendered = render(book);
    const std::string text = rendered.text(0);
    for (const char* expected : {"Blad1", "1.234,50", "01-01-2024", "WAAR", "2469", "=NIETBESTAAND(1)", "2,5", "5e-5"})
        EXPECT_THAT(text, HasSubstr(expected));
    // Counts E1 alone: D1 could be computed and so adds nothing to the warning.
    EXPECT_EQ(rendered.output.warnings,
              std::vector<std::string>{"1 formule heeft nog geen berekende waarde (grijs getoond); Excel rekent ze uit bij openen."});
}

TEST(SheetRendererTests, PagesAndWarningsFollowTheDrawnExtent)
{
    const std::string drawingRels = rels({{"rId1", "chart", "../charts/chart1.xml"}});
    const auto chartPart = [](const std::string& series) {
        return R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Omzet</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:barDir val="col"/>)" +
               series + "</c:barChart></c:plotArea></c:chart></c:chartSpace>";
    };
    // Two series with two points and one point. The expected note says "2 reeksen, 2 punten", so
    // the points are those of the longest series, not the total of three.
    const std::string chart = chartPart(
        R"(<c:ser><c:tx><c:v>Jan</c:v></c:tx><c:val><c:numLit><c:pt idx="0"><c:v>3</c:v></c:pt><c:pt idx="1"><c:v>5</c:v></c:pt></c:numLit></c:val></c:ser><c:ser><c:val><c:numLit><c:pt idx="0"><c:v>1</c:v></c:pt></c:numLit></c:val></c:ser>)");
    // Keeps the series name but has no values, so the chart is still recognised and described,
    // with 0 points.
    const std::string chartWithoutData = chartPart(R"(<c:ser><c:tx><c:v>Jan</c:v></c:tx></c:ser>)");
    const std::string notAChart = R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"/>)";
    auto drawing = [](const std::string& anchor) {
        return R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
               anchor + "</xdr:wsDr>";
    };
    // Anchor positions count from 0: column 34 is AI and row 2 is the third row. The anchor states
    // no size, so the expected extent up to AQ18 depends on the size the renderer assumes for it.
    const std::string oneCellAnchor =
        R"(<xdr:oneCellAnchor><xdr:from><xdr:col>34</xdr:col><xdr:row>2</xdr:row></xdr:from><xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:oneCellAnchor>)";
    struct Case {
        const char* name;
        Book book;
        int pages;
        std::vector<std::string> warnings;
        std::string firstPageText = "";
        std::vector<std::string> chartNotes = {};
    };
    Book empty;
    Book emptySheet;
    // An empty cell without a style and widths for columns A to C do not count as content, so the
    // sheet is reported as empty.
    emptySheet.sheets = {rows(cell("A1", "")) + "<cols><col min=\"1\" max=\"3\" width=\"20\"/></cols>"};
    Book beyond;
    // AO is column 41, one past AN, the last column that is drawn.
    beyond.sheets = {rows(inlineText("AO1", "ver"))};
    Book exactly;
    // The corner of the drawn area. The 299 rows above it are absent from the XML but still take
    // up height: 300 rows at 84 a page is 3.6, so four pages.
    exactly.sheets = {"<sheetData><row r=\"300\">" + number("AN300", 1) + "</row></sheetData>"};
    Book oneMore;
    // Row 301 is cut off, so the page count stays at four and a warning appears instead.
    oneMore.sheets = {"<sheetData><row r=\"301\">" + number("AN301", 1) + "</row></sheetData>"};
    Book narrow;
    // Two cells in the same column are too wide, yet one warning is expected, since it is given
    // per column.
    narrow.sheets = {"<cols><col min=\"2\" max=\"2\" width=\"2\"/></cols><sheetData><row r=\"1\">" + number("B1", 123456789) +
                     "</row><row r=\"2\">" + number("B2", 987654321) + "</row></sheetData>"};
    Book long100;
    // At full size 100 rows are 1,500 points high, against roughly 516 points of rows on a page
    // (84 * 15 * 0.41), hence three pages.
    long100.sheets = {manyRows(100)};
    Book wide;
    // Has the same 100 rows, but fitting 40 wide columns across the page shrinks the row height
    // too, so they now fit on one page.
    wide.sheets = {"<cols><col min=\"1\" max=\"40\" width=\"20\"/></cols>" + manyRows(100, 40)};
    Book filled;
    filled.styles = R"(<fills><fill/><fill><patternFill patternType="solid"><fgColor rgb="FFFF0000"/></patternFill></fill></fills><cellXfs><xf/><xf fillId="1"/></cellXfs>)";
    filled.sheets = {rows(cell("C1", "", " s=\"1\""))};
    Book hidden;
    hidden.sheets = {"<cols><col min=\"1\" max=\"1\" hidden=\"1\" width=\"30\"/></cols>" + rows(inlineText("A1", "verborgen") + inlineText("B1", "zichtbaar"))};
    Book charted;
    charted.sheets = {rows(number("A1", 1)) + "<drawing r:id=\"rId1\"/>"};
    // The chart is found by following relationships from sheet to drawing to chart. Keep the chart
    // part last, because the variants below replace it through extra.back().
    charted.extra = {{"xl/worksheets/_rels/sheet1.xml.rels", rels({{"rId1", "drawing", "../drawings/drawing1.xml"}})},
                     {"xl/drawings/drawing1.xml", drawing(oneCellAnchor)},
                     {"xl/drawings/_rels/drawing1.xml.rels", drawingRels},
                     {"xl/charts/chart1.xml", chart}};
    Book chartedWithoutData = charted;
    chartedWithoutData.extra.back().second = chartWithoutData;
    Book chartedWithNoPlot = charted;
    chartedWithNoPlot.extra.back().second = notAChart;
    Book twoSheets;
    twoSheets.sheets = {rows(inlineText("A1", "een")), rows(inlineText("A1", "twee"))};

    const std::vector<Case> cases{
        {"no sheets: one blank page", empty, 1, {}},
        {"an empty sheet", emptySheet, 1, {}, "Blad1 (leeg)"},
        {"a value beyond AN", beyond, 1, {"Blad Blad1: alleen A1:AN1 is getekend (het blad loopt tot AO1)."}, "Blad1"},
        // 40 default columns are 1,920 points wide: drawn at 0.41, 84 rows of 15 points a page.
        {"exactly AN300", exactly, 4, {}},
        {"one row more", oneMore, 4, {"Blad Blad1: alleen A1:AN300 is getekend (het blad loopt tot AN301)."}},
        {"numbers too wide", narrow, 1, {"Blad Blad1: kolom B is te smal voor de getallen; Excel toont dan ####."}, "#"},
        {"100 rows of 15 points", long100, 3, {}},
        {"a wide sheet is shrunk to fit", wide, 1, {}},
        {"a filled empty cell counts", filled, 1, {}},
        {"hidden columns take no space", hidden, 1, {}, "zichtbaar"},
        {"a chart widens the extent and is described",
         charted,
         1,
         {"Blad Blad1: alleen A1:AN18 is getekend (het blad loopt tot AQ18)."},
         "",
         {"Blad1: staafdiagram \"Omzet\" (2 reeksen, 2 punten)"}},
        {"a chart without values is named in a warning",
         chartedWithoutData,
         1,
         {"Blad Blad1: de staafdiagram \"Omzet\" heeft geen gegevens (controleer de celverwijzingen).",
          "Blad Blad1: alleen A1:AN18 is getekend (het blad loopt tot AQ18)."},
         "",
         {"Blad1: staafdiagram \"Omzet\" (1 reeks, 0 punten)"}},
        {"a part that is no chart is skipped", chartedWithNoPlot, 1, {}},
        {"one page per sheet", twoSheets, 2, {}, "een"},
    };
    // Warnings are compared as whole lists, so their order counts too: a chart without data is
    // reported before the cut-off extent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rendered = render(c.book);
        ASSERT_TRUE(rendered.pdf);
        EXPECT_EQ(rendered.pdf->pageCount(), c.pages);
        // A landscape A4 page in points: 297 by 210 mm is 841.89 by 595.28.
        const auto size = rendered.pdf->pageSize(0).value_or(std::pair{0.0, 0.0});
        EXPECT_NEAR(size.first, 841.89, 0.01);
        EXPECT_NEAR(size.second, 595.28, 0.01);
        EXPECT_EQ(rendered.output.warnings, c.warnings);
        EXPECT_EQ(rendered.output.chartNotes, c.chartNotes);
        EXPECT_THAT(rendered.text(0), HasSubstr(c.firstPageText));
    }
    EXPECT_THAT(render(hidden).text(0), Not(HasSubstr("verborgen")));
    EXPECT_THAT(render(narrow).text(0), Not(HasSubstr("123456789")));
}

TEST(SheetRendererTests, UnreadableWorkbooksFailWithTheirMessages)
{
    Book missing;
    missing.sheets = {rows("")};
    missing.dropFirstSheetPart = true;
    ZipPackage noWorkbook;
    noWorkbook.setEntry("xl/other.xml", "<x/>");
    Book broken;
    // The unclosed row is followed by the closing worksheet tag that bytes() adds, which makes the
    // part malformed.
    broken.sheets = {"<sheetData><row>"};
    Book nested;
    // The 2,000 nested cells are all properly closed, so it is the depth that must be refused
    // here, not the syntax.
    nested.sheets = {"<sheetData>" + [] {
        std::string cells;
        for (int i = 0; i < 2000; ++i) cells += "<c>";
        for (int i = 0; i < 2000; ++i) cells += "</c>";
        return cells;
    }() + "</sheetData>"};
    const std::vector<std::pair<std::string, std::string>> cases{
        {"geen zip", "Geen geldig ZIP-bestand."},
        {noWorkbook.archive().value(), "Ongeldige Excel-structuur."},
        {missing.bytes(), "Werkblad xl/worksheets/sheet1.xml ontbreekt."},
        {broken.bytes(), "Ongeldige XML in het document."},
        // Nesting no real sheet has would make every cell lookup walk thousands of ancestors.
        {nested.bytes(), "Ongeldige XML in het document."},
    };
    for (const auto& [bytes, message] : cases) {
        auto output = SheetRenderer::render(bytes);
        ASSERT_FALSE(output) << message;
        // The error is a variant of failure types. The generic lambda works as long as each
        // alternative has a message that compares with a string.
        EXPECT_EQ(std::visit([](const auto& failure) { return failure.message; }, output.error()), message);
    }
}

TEST(SheetRendererTests, FontFlagsAndColoursOfSingleElements)
{
    struct Case {
        std::string element;
        bool flag;
        std::optional<std::string> color;
    };
    // A flag is on unless val is exactly "0" or "false": "off" and "False" both leave it on.
    // Colours keep their last six digits in upper case, so FF1F2937 becomes 1F2937, while five
    // digits or a theme reference give no colour.
    const Case cases[] = {
        {R"(<b/>)", true, std::nullopt},
        {R"(<b val="0" rgb="FF1F2937"/>)", false, "1F2937"},
        {R"(<b val="false" rgb="a1b2c3"/>)", false, "A1B2C3"},
        {R"(<b val="1" rgb="12345"/>)", true, std::nullopt},
        {R"(<b val="off" theme="1"/>)", true, std::nullopt},
        {R"(<b val="False" rgb="00FFFF00FF"/>)", true, "FF00FF"},
    };
    for (const auto& c : cases) {
        // The parsed root needs a name of its own because pugixml nodes are handles into a
        // document and do not keep it alive.
        const auto root = parseXMLRootElement(c.element).value();
        EXPECT_EQ(SheetRenderer::fontFlag(root.element()), c.flag) << c.element;
        EXPECT_EQ(SheetRenderer::rgbColor(root.element()), c.color) << c.element;
    }
    // An absent colour element arrives as a null node and must give no colour, so callers can pass
    // the result of a lookup straight in.
    EXPECT_EQ(SheetRenderer::rgbColor(pugi::xml_node()), std::nullopt);
}

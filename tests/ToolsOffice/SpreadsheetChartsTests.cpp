/*
 * Checks how charts get into a workbook, from single pieces of XML to files that other programs
 * open. The first tests call the building blocks directly: chart XML, value caches, reading cells,
 * numbering parts and adding relationships. Later tests build a workbook in memory, call addCharts
 * and inspect both the Dutch report lines and the parts in the package. The last two write files
 * and let openpyxl and LibreOffice read them, and are skipped where those tools are absent.
 * Expected positions and row counts follow from the sample sheets defined here, so changing those
 * sheets shifts many expectations.
 */
#include "ToolsOffice/SpreadsheetCharts.h"

#include "ToolsOffice/ChartCells.h"
#include "ToolsOffice/WorkbookEditor.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace ToolsOffice;
using namespace ToolsOffice::SpreadsheetCharts;

namespace {

// These short helpers let a sheet be written as rows of cells that resemble the sheet itself.
InputCell number(double x) { return InputCell::value(CellValue::number(x)); }
// The cell stays text even when it looks like a number. The samples rely on this: "3,5" has to be
// turned into 3.5 by the chart code, not by the writer.
InputCell text(std::string t) { return InputCell::value(CellValue::text(std::move(t))); }
InputCell boolean(bool b) { return InputCell::value(CellValue::boolean(b)); }
// Holds a place in a row, so that the cells after it keep their column. In the sample header it
// leaves D1 without a value and puts "Notitie" in E1.
InputCell empty() { return InputCell::value(CellValue::null()); }
// The formula is given without a leading equals sign, as in "B2/4".
InputCell formula(std::string f) { return InputCell::formula(std::move(f)); }

// Returns a copy of a part's text, or an empty string when the package has no such part. A search
// in a missing part then simply finds nothing and the expectation fails with a readable message.
std::string part(const ZipPackage& package, const std::string& name)
{
    const auto found = package.entries().find(name);
    return found == package.entries().end() ? std::string() : found->second;
}

// Counts matches that may overlap, because the search resumes one character after the previous
// hit: "aa" occurs twice in "aaa".
std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Months with revenue and costs in A1:C6, a gap in A7, and more rows after it.
std::vector<InputSheet> revenueSheets()
{
    // Row 7 is an empty list, so "jul" stands in row 8 behind a gap and automatic charts end at
    // row 6. "Kosten " keeps its trailing space, D has no header, and E has a header but no values
    // below it. The second sheet has an apostrophe in its name, which must be doubled in
    // references, and the text "2024" as a column header.
    return {{"Blad1",
             {{text("Maand"), text("Omzet"), text("Kosten "), empty(), text("Notitie")},
              {text("jan"), number(1200), number(800)},
              {text("feb"), text("3,5"), number(820.5)},
              {text("mrt"), text(" 7 "), formula("C3+10")},
              {text("apr"), text("1.234,5"), boolean(true)},
              {text("mei"), formula("B2/4"), text("abc")},
              {},
              {text("jul"), number(5), number(6)}}},
            {"Jan's", {{text("A&B"), text("2024")}, {text("x"), number(1)}, {text("y"), number(2)}}}};
}

// Writes the sheets to bytes and opens those again, so the tests work on parts as they stand in a
// real file. It uses EXPECT because ASSERT returns without a value, which a function with a result
// does not allow.
WorkbookPackage openWorkbook(const std::vector<InputSheet>& sheets)
{
    const auto bytes = createWorkbook(sheets, "1565C0");
    EXPECT_TRUE(bytes);
    // If writing failed, an empty string is passed on, so the failure is recorded by the
    // expectations instead of by reading a missing result.
    auto package = ZipPackage::init(bytes ? *bytes : std::string());
    EXPECT_TRUE(package);
    auto workbook = WorkbookPackage::open(package ? std::move(*package) : ZipPackage{});
    EXPECT_TRUE(workbook);
    return std::move(*workbook);
}

// Builds a series with fixed references to three rows of Blad1. The names and values are passed
// separately and need not match those references, which lets a test supply nine points without a
// sheet behind them.
Series series(std::string name, std::vector<std::string> categories, std::vector<std::optional<double>> values)
{
    return {std::move(name), "'Blad1'!$B$1", "'Blad1'!$A$2:$A$4", "'Blad1'!$B$2:$B$4", std::move(categories), std::move(values)};
}

} // namespace

TEST(SpreadsheetChartsTests, ChartPartsFollowTheirType)
{
    // The two series bring the awkward values: a gap in the first, a fraction and a negative
    // number in the second.
    const Series one = series("Omzet", {"jan", "feb", "mrt"}, {1, std::nullopt, 3});
    const Series two = series("Kosten", {"jan", "feb", "mrt"}, {4, 2.5, -1});
    // Lists fragments that must and must not occur in the XML for a given type, title and set of
    // series.
    struct Case {
        std::string type;
        std::optional<std::string> title;
        std::vector<Series> series;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // No title and an empty title both suppress the title. Columns, bars and lines show a legend
    // at the bottom once there are two series, whereas a pie has one at the right even for a
    // single series. For bars the axes trade places: categories at the left, values at the bottom.
    // The unknown type "area" falls back to columns.
    const std::vector<Case> cases{
        {"column", std::nullopt, {one},
         {"<c:autoTitleDeleted val=\"1\"/>", "<c:barDir val=\"col\"/>", "<c:axId val=\"10\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"b\"/>"},
         {"<c:title>", "<c:legend>", "<c:marker>"}},
        {"column", "", {one, two},
         {"<c:autoTitleDeleted val=\"1\"/>", "<c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>",
          "<c:spPr><a:solidFill><a:srgbClr val=\"F57C00\"/></a:solidFill></c:spPr><c:invertIfNegative val=\"0\"/>"},
         {"<c:title>"}},
        {"bar", "Per maand", {one},
         {"<c:barDir val=\"bar\"/>", "<a:t>Per maand</a:t>", "<c:autoTitleDeleted val=\"0\"/>",
          "<c:catAx><c:axId val=\"10\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"l\"/>",
          "<c:valAx><c:axId val=\"100\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"b\"/>"},
         {"<c:legend>"}},
        {"line", std::nullopt, {one, two},
         {"<c:lineChart><c:grouping val=\"standard\"/>", "<c:marker><c:symbol val=\"circle\"/><c:size val=\"6\"/>", "<c:smooth val=\"0\"/></c:ser>",
          "<a:ln w=\"28575\" cap=\"rnd\"><a:solidFill><a:srgbClr val=\"1565C0\"/></a:solidFill><a:round/></a:ln>"},
         {"<c:invertIfNegative", "<c:barDir"}},
        {"pie", "Aandeel", {one},
         {"<c:pieChart><c:varyColors val=\"1\"/>", "<c:legend><c:legendPos val=\"r\"/>", "<c:showPercent val=\"1\"/>",
          "<c:dPt><c:idx val=\"2\"/><c:bubble3D val=\"0\"/><c:spPr><a:solidFill><a:srgbClr val=\"2E7D32\"/></a:solidFill><a:ln><a:solidFill><a:srgbClr val=\"FFFFFF\"/>"},
         {"<c:catAx>", "<c:valAx>", "<c:invertIfNegative"}},
        {"area", std::nullopt, {one}, {"<c:barChart><c:barDir val=\"col\"/>"}, {"areaChart"}},
    };
    for (const Case& c : cases) {
        const std::string xml = chartXML(c.type, c.title, c.series);
        EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<c:chartSpace xmlns:c=")) << c.type;
        // The parts are written without white space between elements; a space here would mean that
        // pieces were joined carelessly.
        EXPECT_EQ(xml.find("> <"), std::string::npos);
        for (const std::string& piece : c.present) EXPECT_NE(xml.find(piece), std::string::npos) << c.type << ": " << piece;
        for (const std::string& piece : c.absent) EXPECT_EQ(xml.find(piece), std::string::npos) << c.type << ": " << piece;
        // Searching for fragments cannot reveal an unclosed or wrongly nested element, so the
        // whole text is parsed too.
        EXPECT_TRUE(parseXMLRootElement(xml)) << c.type;
    }
}

TEST(SpreadsheetChartsTests, CachesCountEveryPointAndEscapeNumerically)
{
    // The gap counts in ptCount but gets no point of its own: three values give a count of 3 with
    // points 0 and 2. Later points thus keep their index, and the gap is not drawn as zero.
    EXPECT_EQ(numberCacheXML({1, std::nullopt, 3}),
              "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numCache>");
    // Whole numbers are written without a decimal part, so 4 becomes "4" and not "4.0".
    EXPECT_EQ(numberCacheXML({4, 2.5}).find("<c:v>4</c:v></c:pt><c:pt idx=\"1\"><c:v>2.5</c:v>") != std::string::npos, true);
    // Unlike a missing number, an empty text still gets a point, with an empty value.
    EXPECT_EQ(stringCacheXML({"A&B", ""}), "<c:strCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>A&#38;B</c:v></c:pt><c:pt idx=\"1\"><c:v></c:v></c:pt></c:strCache>");
    // Markup characters and double quotes become numeric references, while apostrophes stay, so
    // sheet references remain readable. Text that already looks escaped is escaped again: "&amp;"
    // turns into "&#38;amp;". The control character is dropped, as XML 1.0 does not allow it. The
    // literal is split after \x01 because the b would otherwise be read as another hexadecimal
    // digit.
    const std::vector<std::pair<std::string, std::string>> escapes{
        {"A&B", "A&#38;B"}, {"<b>\"x\"</b>", "&#60;b&#62;&#34;x&#34;&#60;/b&#62;"}, {"'Jan''s'!$A$2:$A$6", "'Jan''s'!$A$2:$A$6"},
        {"&amp;", "&#38;amp;"}, {std::string("a\x01" "b"), "ab"}, {"ëën", "ëën"}};
    for (const auto& [input, expected] : escapes) EXPECT_EQ(numericXMLEscaped(input), expected) << input;
    // The ninth series is coloured like the first; so is the ninth slice.
    std::vector<Series> nine(9, series("s", {"a"}, {1}));
    // The index and order are zero-based, so the ninth series carries 8.
    const std::string bars = chartXML("bar", std::nullopt, nine);
    EXPECT_NE(bars.find("<c:idx val=\"8\"/><c:order val=\"8\"/>"), std::string::npos);
    // With eight colours in rotation, the first colour comes back at index 8. Two hits among nine
    // series show that it is used for indexes 0 and 8 and nowhere else.
    EXPECT_EQ(occurrences(bars, "<a:srgbClr val=\"1565C0\"/>"), 2U);
    // A pie colours its points and not its series, so this needs one series of nine values.
    const std::string pie = chartXML("pie", std::nullopt, {series("s", std::vector<std::string>(9, "k"), std::vector<std::optional<double>>(9, 1.0))});
    EXPECT_NE(pie.find("<c:dPt><c:idx val=\"8\"/><c:bubble3D val=\"0\"/><c:spPr><a:solidFill><a:srgbClr val=\"1565C0\"/>"), std::string::npos);
}

TEST(SpreadsheetChartsTests, ChartValuesTakeFormulaResultsAndReadNumbersFromText)
{
    // A stored cell has a value and no formula. A computed cell has a formula and a null value,
    // which forces chartCellValue to work out the result.
    const auto stored = [](CellValue v) { return FormulaCell{std::move(v), std::nullopt}; };
    const auto computed = [](std::string f) { return FormulaCell{CellValue::null(), std::move(f)}; };
    // A10 holds 1 although its formula would give 6 from A2, so the outcome shows which of the two
    // counts. A11 refers to itself and therefore has no result. The texts in A12 to A15 test a
    // sign with surrounding white space, a second comma, a number too large for a double and the
    // word "inf".
    const SheetCells cells{
        {"A1", stored(CellValue::text("Omzet"))},
        {"A2", stored(CellValue::number(3))},
        {"A3", stored(CellValue::text("3,5"))},
        {"A4", stored(CellValue::text(" 7 "))},
        {"A5", stored(CellValue::text("1.234,5"))},
        {"A6", stored(CellValue::text("abc"))},
        {"A7", stored(CellValue::text(""))},
        {"A8", stored(CellValue::boolean(true))},
        {"A9", computed("A2*2")},
        {"A10", FormulaCell{CellValue::number(1), "A2*2"}},
        {"A11", computed("A11+1")},
        {"A12", stored(CellValue::text(" -2,5\t"))},
        {"A13", stored(CellValue::text("1,5,5"))},
        {"A14", stored(CellValue::text("1e400"))},
        {"A15", stored(CellValue::text("inf"))},
        {"B9", computed("'Blad 2'!A1&\"!\"")},
    };
    // The snapshot covers both sheets, since B9 reads a cell from "Blad 2".
    const CellSnapshot snapshot =
        CellSnapshot::of({{"Blad1", cells}, {"Blad 2", {{"A1", stored(CellValue::text("elders"))}}}});

    struct ValueCase {
        std::string name;
        std::string sheet;
        std::int64_t column;
        std::int64_t row;
        CellValue expected;
    };
    // Columns and rows count from 1, so column 1 and row 9 mean A9. A stored result wins over the
    // formula, and the formula is evaluated when the stored value is null. A circular formula, a
    // cell that does not exist and an unknown sheet give null and no error.
    const std::vector<ValueCase> values{
        {"stored text", "Blad1", 1, 1, CellValue::text("Omzet")},
        {"empty stored value of a formula", "Blad1", 1, 9, CellValue::number(6)},
        {"formula across sheets", "Blad1", 2, 9, CellValue::text("elders!")},
        {"stored value of a formula", "Blad1", 1, 10, CellValue::number(1)},
        {"formula without a result", "Blad1", 1, 11, CellValue::null()},
        {"cell outside the snapshot", "Blad1", 26, 99, CellValue::null()},
        {"unknown sheet", "Blad3", 1, 1, CellValue::null()},
    };
    for (const ValueCase& c : values)
        EXPECT_EQ(chartCellValue(snapshot, c.sheet, c.column, c.row), c.expected) << c.name;

    using Numbers = std::vector<std::optional<double>>;
    // A short name keeps the expected rows below readable.
    const auto none = std::nullopt;
    struct NumbersCase {
        std::string name;
        std::string sheet;
        std::int64_t column;
        std::int64_t headerRow;
        std::int64_t dataRows;
        Numbers expected;
    };
    // The result has one entry per data row, also for rows without a number, so values stay lined
    // up with their categories. Header row 1 with 15 rows covers A2 to A16, and header row 8 with
    // two rows covers A9 and A10, giving 6 and 1. A comma is read as the decimal sign, but
    // "1.234,5" with both separators is not taken as a number, and neither is a boolean.
    const std::vector<NumbersCase> numbers{
        {"every kind of cell",
         "Blad1",
         1,
         1,
         15,
         {3, 3.5, 7, none, none, none, none, 6, 1, none, -2.5, none, none, none, none}},
        {"rows below a later header", "Blad1", 1, 8, 2, {6, 1}},
        {"past the last cell", "Blad1", 1, 14, 3, {none, none, none}},
        {"no data rows", "Blad1", 1, 1, 0, {}},
        {"unknown sheet", "Blad3", 1, 1, 2, {none, none}},
    };
    for (const NumbersCase& c : numbers)
        EXPECT_EQ(numericValues(snapshot, c.sheet, c.column, c.headerRow, c.dataRows), c.expected) << c.name;
}

TEST(SpreadsheetChartsTests, WiringNumbersPartsAndRelationships)
{
    // The package skips chart2 and has a chartX, to show that neither a hole nor a name without
    // digits affects the numbering.
    ZipPackage package;
    for (const std::string name : {"xl/charts/chart1.xml", "xl/charts/chart3.xml", "xl/charts/chartX.xml", "xl/drawings/drawing2.xml"})
        package.setEntry(name, "x");
    // Returns the highest number in use, so new parts can be numbered after it; the hole at 2 is
    // not reported.
    EXPECT_EQ(highestPartNumber("^xl/charts/chart(\\d+)\\.xml$", package), 3);
    EXPECT_EQ(highestPartNumber("^xl/drawings/drawing(\\d+)\\.xml$", package), 2);
    EXPECT_EQ(highestPartNumber("^xl/media/image(\\d+)\\.png$", package), 0);
    // A pattern that is not a valid regular expression gives 0, the same as no match, and does not
    // throw.
    EXPECT_EQ(highestPartNumber("(unclosed", package), 0);

    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    struct Case {
        std::optional<std::string> existing;
        std::string identifier;
        std::string ending;
    };
    // The three starting points are no relationships part, a filled one and one with a
    // self-closing root. With rId1 and rId3 taken the new identifier is rId4, as numbering goes on
    // after the highest and does not fill holes. The self-closing root has to be opened up before
    // a child fits in it.
    const std::vector<Case> cases{
        {std::nullopt, "rId1", "Target=\"../drawings/drawing1.xml\"/></Relationships>"},
        {declaration + "<Relationships xmlns=\"r\"><Relationship Id=\"rId1\" Target=\"a\"/><Relationship Id=\"rId3\" Target=\"b\"/></Relationships>", "rId4",
         "Target=\"b\"/><Relationship Id=\"rId4\""},
        {declaration + "<Relationships xmlns=\"r\"/>", "rId1", "<Relationships xmlns=\"r\"><Relationship Id=\"rId1\""},
    };
    for (const Case& c : cases) {
        ZipPackage relationships;
        if (c.existing) relationships.setEntry("xl/worksheets/_rels/sheet1.xml.rels", *c.existing);
        // The target is passed as a path within the package but stored relative to the folder of
        // the source part: from xl/worksheets, xl/drawings/drawing1.xml becomes
        // ../drawings/drawing1.xml.
        EXPECT_EQ(addRelationship(relationships, "xl/worksheets/sheet1.xml", "drawing", "xl/drawings/drawing1.xml"), c.identifier);
        const std::string text = part(relationships, "xl/worksheets/_rels/sheet1.xml.rels");
        EXPECT_NE(text.find(c.ending), std::string::npos) << text;
        EXPECT_TRUE(parseXMLRootElement(text)) << text;
    }

    ZipPackage types;
    addContentTypeOverride(types, "xl/charts/chart1.xml", "t"); // no content types: nothing happens
    EXPECT_TRUE(types.entries().empty());
    types.setEntry("[Content_Types].xml", "<Types></Types>");
    // The same override is added twice and must appear once, because a package may declare a
    // part's content type a single time. The stored part name gains a leading slash.
    addContentTypeOverride(types, "xl/charts/chart1.xml", "t");
    addContentTypeOverride(types, "xl/charts/chart1.xml", "t");
    EXPECT_EQ(part(types, "[Content_Types].xml"), "<Types><Override PartName=\"/xl/charts/chart1.xml\" ContentType=\"t\"/></Types>");

    // Returns what the first group captured for every match. The middle "a" matches without a
    // digit, so its group took no part and it yields nothing.
    EXPECT_EQ(captureGroupMatches("a(\\d)?", "a1 a a2"), (std::vector<std::string>{"1", "2"}));
    // Here the group does take part with an empty text, at both letters and at the end, so three
    // empty strings come back.
    EXPECT_EQ(captureGroupMatches("(x*)", "ab"), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(captureGroupMatches("(", "((").empty());
}

// The first chart creates the drawing, a second one in the same call reuses it and stacks below.
TEST(SpreadsheetChartsTests, ChartsAnchorInOneDrawingPerSheet)
{
    WorkbookPackage workbook = openWorkbook(revenueSheets());
    // The requests differ in how they name their data: a range, column names mixed with a letter
    // on a sheet written in lower case, and a range with a position of its own.
    const auto lines = addCharts(workbook, {{"column", std::nullopt, std::nullopt, "A1:C6", {}, {}, std::nullopt},
                                            {"line", "blad1", "Trend", std::nullopt, "Maand", std::vector<std::string>{"omzet", "C"}, std::nullopt},
                                            {"pie", std::nullopt, std::nullopt, "A1:C6", {}, {}, "e5"}});
    ASSERT_TRUE(lines) << lines.error().message;
    ASSERT_EQ(lines->size(), 3U);
    // The sheet uses columns A to E, so the chart starts at G, leaving F free, in row 2.
    EXPECT_EQ((*lines)[0], "staafdiagram op Blad1 bij G2: Omzet, Kosten  over 5 rijen ($A$2:$A$6)");
    // A chart is 15 rows high and the next one starts 16 rows further down: the first at row 2,
    // the second at row 18.
    EXPECT_EQ((*lines)[1], "lijndiagram \"Trend\" op Blad1 bij G18: Omzet, Kosten  over 5 rijen ($A$2:$A$6)");
    // A pie shows a single series, so from A1:C6 only Omzet is used.
    EXPECT_EQ((*lines)[2], "cirkeldiagram op Blad1 bij E5: Omzet over 5 rijen ($A$2:$A$6)");
    const ZipPackage& package = workbook.package();
    for (const std::string name : {"xl/charts/chart1.xml", "xl/charts/chart2.xml", "xl/charts/chart3.xml", "xl/drawings/drawing1.xml"})
        EXPECT_TRUE(package.entries().contains(name)) << name;
    EXPECT_FALSE(package.entries().contains("xl/drawings/drawing2.xml"));
    const std::string types = part(package, "[Content_Types].xml");
    // Every chart part has its own content type entry, while the shared drawing below is declared
    // once for the three of them.
    EXPECT_EQ(occurrences(types, "drawingml.chart+xml"), 3U);
    EXPECT_EQ(occurrences(types, "PartName=\"/xl/drawings/drawing1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\""), 1U);
    const std::string sheet = part(package, "xl/worksheets/sheet1.xml");
    // The worksheet already binds the r prefix. A second declaration would repeat an attribute and
    // make the XML malformed.
    EXPECT_EQ(occurrences(sheet, "xmlns:r="), 1U);
    EXPECT_NE(sheet.find("<drawing r:id=\"rId1\"/></worksheet>"), std::string::npos);
    EXPECT_NE(part(package, "xl/worksheets/_rels/sheet1.xml.rels").find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" Target=\"../drawings/drawing1.xml\""),
              std::string::npos);
    const std::string drawingRelationships = part(package, "xl/drawings/_rels/drawing1.xml.rels");
    EXPECT_NE(drawingRelationships.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\" Target=\"../charts/chart3.xml\""),
              std::string::npos);
    const std::string drawing = part(package, "xl/drawings/drawing1.xml");
    // Anchors count from zero: column 6 and row 1 are cell G2. Adding 8 columns and 15 rows gives
    // the end at column 14 and row 16.
    EXPECT_NE(drawing.find("<xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>14</xdr:col>"
                           "<xdr:colOff>0</xdr:colOff><xdr:row>16</xdr:row>"),
              std::string::npos);
    EXPECT_NE(drawing.find("<xdr:row>17</xdr:row>"), std::string::npos);
    // The requested "e5" is column 4 and row 4 when counted from zero, and its end at 12 and 19
    // shows the same chart size.
    EXPECT_NE(drawing.find("<xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row>"), std::string::npos);
    EXPECT_NE(drawing.find("<xdr:to><xdr:col>12</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>19</xdr:row>"), std::string::npos);
    // Object identifiers start at 2 while the names count from 1, so the two differ by one
    // throughout.
    for (const std::string piece : {"<xdr:cNvPr id=\"2\" name=\"Grafiek 1\"/>", "<xdr:cNvPr id=\"3\" name=\"Grafiek 2\"/>", "<xdr:cNvPr id=\"4\" name=\"Grafiek 3\"/>"})
        EXPECT_NE(drawing.find(piece), std::string::npos) << piece;
    EXPECT_TRUE(parseXMLRootElement(drawing));
    // The series read the cells: text numbers with a decimal comma count, the formula's computed result too.
    const std::string chart = part(package, "xl/charts/chart1.xml");
    // Row by row: 1200 is a number, "3,5" and " 7 " are read from text, "1.234,5" leaves out point
    // 3, and B2/4 gives 300. The count stays 5.
    EXPECT_NE(chart.find("<c:f>'Blad1'!$B$2:$B$6</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"5\"/><c:pt idx=\"0\"><c:v>1200</c:v></c:pt>"
                         "<c:pt idx=\"1\"><c:v>3.5</c:v></c:pt><c:pt idx=\"2\"><c:v>7</c:v></c:pt><c:pt idx=\"4\"><c:v>300</c:v></c:pt></c:numCache>"),
              std::string::npos)
        << chart;
    // C4 is C3+10, so 820.5 becomes 830.5. The boolean and "abc" after it add no points, which
    // makes this the last one.
    EXPECT_NE(chart.find("<c:pt idx=\"2\"><c:v>830.5</c:v></c:pt></c:numCache>"), std::string::npos) << chart;
    // The header goes into the chart as it stands in the cell, including its trailing space.
    EXPECT_NE(chart.find("<c:f>'Blad1'!$C$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Kosten </c:v>"), std::string::npos);
}

// Runs requests through addCharts and compares the complete report line or the complete refusal,
// so any change to the wording of a message shows up here.
TEST(SpreadsheetChartsTests, RequestsAreCheckedBeforeAnythingIsWritten)
{
    // Many refusals end with this sentence, but those about an invalid range or cell reference do
    // not.
    const std::string none = " Er is geen bestand opgeslagen.";
    struct Case {
        ChartInput request;
        std::string message; // empty: accepted
        std::string line = {};
    };
    auto ranged = [](std::string range) { return ChartInput{"column", std::nullopt, std::nullopt, std::move(range), {}, {}, std::nullopt}; };
    // The list of value columns is present even when it is empty; an empty list leads to the same
    // automatic choice as giving no columns.
    auto columns = [](std::optional<std::string> category, std::vector<std::string> values) {
        return ChartInput{"column", std::nullopt, std::nullopt, std::nullopt, std::move(category), std::optional(std::move(values)), std::nullopt};
    };
    // A range is cut down to the used cells: A1:Z100 becomes A1:E8 with 7 data rows, and D, which
    // has no header, is named by its letter. The first column of a range supplies the categories,
    // so E1:F8 has no value column left once F falls outside the sheet. Reversed corners as in
    // C6:A1 are not swapped. Columns chosen without a range stop at the gap in row 7.
    const std::vector<Case> cases{
        {ranged("$A$1:$C$6"), "", "staafdiagram op Blad1 bij G2: Omzet, Kosten  over 5 rijen ($A$2:$A$6)"},
        {ranged("a1::c6"), "", "staafdiagram op Blad1 bij G2: Omzet, Kosten  over 5 rijen ($A$2:$A$6)"},
        {ranged("A1:Z100"), "", "staafdiagram op Blad1 bij G2: Omzet, Kosten , D, Notitie over 7 rijen ($A$2:$A$8)"},
        {ranged("A1"), "Ongeldig gegevensbereik \"A1\"; gebruik bijvoorbeeld A1:C6."},
        {ranged("A1:B2:C3"), "Ongeldig gegevensbereik \"A1:B2:C3\"; gebruik bijvoorbeeld A1:C6."},
        {ranged(":"), "Ongeldig gegevensbereik \":\"; gebruik bijvoorbeeld A1:C6."},
        {ranged("A1:XX"), "Ongeldige celverwijzing: XX"},
        {ranged("C6:A1"), "Geef de kolommen met getallen (valueColumns) of een gegevensbereik (dataRange)." + none},
        {ranged("E1:F8"), "Geef de kolommen met getallen (valueColumns) of een gegevensbereik (dataRange)." + none},
        {ranged("A1:C1"), "De grafiek heeft geen gegevensrijen onder de kopregel." + none},
        {ranged("D1:E6"), "De kolommen E bevatten geen getallen." + none},
        {columns(std::nullopt, {}), "", "staafdiagram op Blad1 bij G2: Omzet, Kosten  over 5 rijen ($A$2:$A$6)"},
        {columns("a", {"kosten"}), "", "staafdiagram op Blad1 bij G2: Kosten  over 5 rijen ($A$2:$A$6)"},
        {columns(std::nullopt, {"Z"}), "Kolom \"Z\" bestaat niet op Blad1 (kolommen: Maand, Omzet, Kosten , Notitie)." + none},
        {columns("Datum", {}), "Kolom \"Datum\" bestaat niet op Blad1 (kolommen: Maand, Omzet, Kosten , Notitie)." + none},
        {columns(std::nullopt, {"Notitie"}), "De kolommen E bevatten geen getallen." + none},
        {ChartInput{"bar", "Jan's", "Ja & nee", std::nullopt, {}, {}, std::nullopt}, "",
         "liggend staafdiagram \"Ja & nee\" op Jan's bij D2: 2024 over 2 rijen ($A$2:$A$3)"},
        {ChartInput{"line", "Onbekend", std::nullopt, std::nullopt, {}, {}, std::nullopt}, "Werkblad \"Onbekend\" bestaat niet (er zijn: Blad1, Jan's). Er is geen bestand opgeslagen."},
        {ChartInput{"line", std::nullopt, std::nullopt, "A1:B2", {}, {}, "A0"}, "Ongeldige celverwijzing: A0"},
    };
    for (const Case& c : cases) {
        // Each request gets a new workbook, because a chart accepted earlier would move the next
        // one down from row 2.
        WorkbookPackage workbook = openWorkbook(revenueSheets());
        const auto lines = addCharts(workbook, {c.request});
        if (c.message.empty()) {
            ASSERT_TRUE(lines) << c.line << ": " << lines.error().message;
            EXPECT_EQ(lines->front(), c.line);
        } else {
            ASSERT_FALSE(lines) << c.message;
            EXPECT_EQ(lines.error().message, c.message);
        }
    }
    // A single data row, and a header that is a number.
    WorkbookPackage single = openWorkbook({{"Blad1", {{text("k"), number(2024)}, {text("x"), number(1)}}}});
    // One row is reported as "rij" instead of "rijen", and a numeric header appears as 2024
    // without decimals. The fallback holds one empty string, so front() has an element even when
    // the call fails.
    EXPECT_EQ(addCharts(single, {ranged("A1:B2")}).value_or(std::vector<std::string>{""}).front(), "staafdiagram op Blad1 bij D2: 2024 over 1 rij ($A$2:$A$2)");
    // An empty sheet has no column A.
    WorkbookPackage blank = openWorkbook({{"Leeg", {}}});
    // Without a category the first column is looked up as "A", and the list of columns in the
    // message is empty.
    EXPECT_EQ(addCharts(blank, {columns(std::nullopt, {})}).error().message, "Kolom \"A\" bestaat niet op Leeg (kolommen: )." + none);

    WorkbookPackage workbook = openWorkbook(revenueSheets());
    // The whole archive is compared before and after, which shows that neither the empty call nor
    // the refused one changed a byte.
    const std::string before = workbook.package().archive().value_or("");
    EXPECT_TRUE(addCharts(workbook, {})->empty());
    EXPECT_EQ(addCharts(workbook, std::vector<ChartInput>(11, ranged("A1:C6"))).error().message, "Hooguit 10 grafieken per keer.");
    EXPECT_EQ(workbook.package().archive().value_or(""), before);
    // Ten is the largest number accepted in one call, and eleven was refused just above.
    EXPECT_EQ(addCharts(workbook, std::vector<ChartInput>(10, ranged("A1:C6")))->size(), 10U);
}

// A sheet whose last cell lies far away: automatic columns cost its cells, and a chart of more
// points or series than a chart can show is refused rather than built.
TEST(SpreadsheetChartsTests, FarCellsNeitherHangNorMakeHugeCharts)
{
    WorkbookPackage workbook = openWorkbook(revenueSheets());
    std::string sheet = part(workbook.package(), "xl/worksheets/sheet1.xml");
    // Adds a value in the last cell a worksheet can have, column 16384 and row 1048576. The 12
    // characters replaced are the closing tag, which is put back after the new row.
    sheet.replace(sheet.find("</sheetData>"), 12, "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData>");
    workbook.setPart("xl/worksheets/sheet1.xml", sheet);
    // Needed after setPart, so that addCharts works from the changed text and not from a document
    // parsed earlier.
    workbook.forgetDocuments();
    const auto automatic = addCharts(workbook, {{"column", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt}});
    ASSERT_TRUE(automatic) << automatic.error().message;
    // Placed as far right as the chart's eight columns still fit.
    EXPECT_EQ(automatic->front(), "staafdiagram op Blad1 bij XEV2: Omzet, Kosten , XFD over 5 rijen ($A$2:$A$6)");
    // A requested position is moved as well when the chart would run off the sheet: row 1048576
    // less 15 is 1048561.
    const auto edge = addCharts(workbook, {{"column", std::nullopt, std::nullopt, "A1:C6", {}, {}, "XFD1048576"}});
    ASSERT_TRUE(edge);
    EXPECT_NE(edge->front().find(" bij XEV1048561: "), std::string::npos) << edge->front();
    const std::string refused = "Een grafiek toont hooguit 255 reeksen, 32.000 punten per reeks en 256.000 punten in totaal; kies een kleiner gegevensbereik. "
                                "Er is geen bestand opgeslagen.";
    // Each range breaks one limit. A1:B32002 has 32,001 points in a series, A1:IW3 has 256 series
    // next to the category column, and A1:IV1005 has 255 series of 1,004 points, 256,020 in total.
    // The far cell keeps these ranges from being cut down to the small table.
    for (const std::string range : {"A1:B32002", "A1:IW3", "A1:IV1005"}) {
        const auto lines = addCharts(workbook, {{"column", std::nullopt, std::nullopt, range, {}, {}, std::nullopt}});
        ASSERT_FALSE(lines) << range;
        EXPECT_EQ(lines.error().message, refused) << range;
    }
    // 255 series of 1,000 points make 255,000, which is within all three limits.
    EXPECT_TRUE(addCharts(workbook, {{"column", std::nullopt, std::nullopt, "A1:IV1001", {}, {}, "A1"}}));
}

TEST(SpreadsheetChartsTests, HeadersAreFoundByNameBeforeLetters)
{
    // Case is ignored by the Unicode rules and every space is trimmed (here a no-break space), but
    // not a line break.
    const std::vector<std::string> headers{"Maand", "Omzet ", "", "B", "\u00C9\u00E9n\u00A0"};
    // A matching header comes first: "B" is the name of column 4 and does not mean the second
    // column. Otherwise one to three letters count as a column, even beyond the headers or the
    // sheet, as with "XFE" at 16385. An empty name finds the empty header in column 3.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"omzet", 2}, {" MAAND\t", 1}, {"B", 4}, {"c", 3}, {"aa", 27}, {"XFE", 16385}, {"ABCD", std::nullopt}, {"Kosten", std::nullopt}, {"", 3}, {"1", std::nullopt},
        {"\u00E9\u00E9n", 5}, {"\u00C9\u00C9N", 5}, {"Maand\n", std::nullopt}};
    for (const auto& [name, expected] : cases) EXPECT_EQ(headerColumnNumber(headers, name), expected) << name;

    // A column is required within the sheet's columns; the refusal lists the non-empty headers.
    EXPECT_EQ(SpreadsheetCharts::requireColumn("omzet", headers, 5, "Blad1"), 2);
    // "Z" is a valid column letter, but its number 26 exceeds the 5 columns passed in, so it is
    // refused just like a name that matches nothing.
    for (const std::string name : {"Z", "Kosten"}) {
        const auto refused = SpreadsheetCharts::requireColumn(name, headers, 5, "Blad1");
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message, "Kolom \"" + name + "\" bestaat niet op Blad1 (kolommen: Maand, Omzet , B, \u00C9\u00E9n\u00A0). Er is geen bestand opgeslagen.");
    }
}

// Worksheets that already have drawings or later elements keep their order and their drawing.
TEST(SpreadsheetChartsTests, DrawingsJoinForeignWorksheets)
{
    struct Case {
        std::string tail; // what stands before </worksheet>
        std::string expected;
    };
    // The worksheet schema fixes the order of the elements, and the drawing belongs before
    // legacyDrawing, tableParts and extLst. Appending it at the end would give a file that does
    // not follow the schema.
    const std::vector<Case> cases{
        {"<tableParts count=\"0\"/>", "<drawing r:id=\"rId1\"/><tableParts count=\"0\"/>"},
        {"<legacyDrawing r:id=\"rIdX\"/><tableParts count=\"0\"/>", "<drawing r:id=\"rId1\"/><legacyDrawing"},
        {"<extLst></extLst>", "<drawing r:id=\"rId1\"/><extLst>"},
    };
    for (const Case& c : cases) {
        WorkbookPackage workbook = openWorkbook(revenueSheets());
        std::string sheet = part(workbook.package(), "xl/worksheets/sheet1.xml");
        // The 12 characters replaced are the closing tag of the worksheet, which returns after the
        // added elements.
        sheet.replace(sheet.find("</worksheet>"), 12, c.tail + "</worksheet>");
        // Without its own binding of the r prefix the worksheet gains one for the drawing element.
        const std::string binding = " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
        sheet.erase(sheet.find(binding), binding.size());
        workbook.setPart("xl/worksheets/sheet1.xml", sheet);
        workbook.forgetDocuments();
        ASSERT_TRUE(addCharts(workbook, {{"column", std::nullopt, std::nullopt, "A1:C6", {}, {}, std::nullopt}}));
        const std::string written = part(workbook.package(), "xl/worksheets/sheet1.xml");
        EXPECT_NE(written.find(c.expected), std::string::npos) << c.tail;
        // The new binding stands on the root element, so it also covers the r:id in the
        // legacyDrawing that was there before.
        EXPECT_NE(written.find("<worksheet xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" xmlns="), std::string::npos);
        EXPECT_TRUE(parseXMLRootElement(written));
    }
    // A drawing with objects 2 and 5 and one anchor already: the next object is 6, placed below it.
    WorkbookPackage workbook = openWorkbook(revenueSheets());
    // A copy of the package, used for reading the original sheet while the workbook's own parts
    // are replaced below.
    ZipPackage package = workbook.package();
    std::string sheet = part(package, "xl/worksheets/sheet1.xml");
    sheet.replace(sheet.find("</worksheet>"), 12, "<drawing r:id=\"rId7\"/></worksheet>");
    workbook.setPart("xl/worksheets/sheet1.xml", sheet);
    // The drawing is found by following the sheet's rId7 to drawing4, so its number has no link
    // with that of the sheet.
    workbook.setPart("xl/worksheets/_rels/sheet1.xml.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId7\" Type=\"t\" Target=\"../drawings/drawing4.xml\"/></Relationships>");
    // The anchor has no position of its own. The identifiers 2 and 5 leave a hole, and the next
    // one must still come after the highest.
    workbook.setPart("xl/drawings/drawing4.xml", "<xdr:wsDr xmlns:xdr=\"x\"><xdr:twoCellAnchor><xdr:cNvPr id=\"2\"/><xdr:cNvPr id=\"5\" name=\"p\"/></xdr:twoCellAnchor></xdr:wsDr>");
    workbook.forgetDocuments();
    const auto lines = addCharts(workbook, {{"column", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<std::string>{"B"}, std::nullopt}});
    ASSERT_TRUE(lines) << lines.error().message;
    // One anchor in the drawing counts as one chart above, so the row is 2 plus 16, although that
    // anchor names no rows.
    EXPECT_EQ(lines->front(), "staafdiagram op Blad1 bij G18: Omzet over 5 rijen ($A$2:$A$6)");
    const std::string drawing = part(workbook.package(), "xl/drawings/drawing4.xml");
    EXPECT_NE(drawing.find("<xdr:cNvPr id=\"6\" name=\"Grafiek 1\"/>"), std::string::npos) << drawing;
    // A new drawing would have been numbered 5, after drawing4. Its absence shows that the
    // existing drawing was reused.
    EXPECT_FALSE(workbook.package().entries().contains("xl/drawings/drawing5.xml"));
    EXPECT_NE(part(workbook.package(), "xl/drawings/_rels/drawing4.xml.rels").find("Target=\"../charts/chart1.xml\""), std::string::npos);

    // A worksheet that does not parse fails the call with the document error.
    WorkbookPackage broken = openWorkbook(revenueSheets());
    // The chart is requested on Blad1, yet damage in the second sheet fails the call: the other
    // worksheets have to parse too.
    broken.setPart("xl/worksheets/sheet2.xml", part(broken.package(), "xl/worksheets/sheet2.xml") + "<x>");
    broken.forgetDocuments();
    EXPECT_FALSE(addCharts(broken, {{"column", "Blad1", std::nullopt, "A1:C6", {}, {}, std::nullopt}}));
}

TEST(SpreadsheetChartsTests, WriterAndEditorReportChartsAfterFormats)
{
    // The format is passed after the chart but its line comes first in the report, and chart lines
    // gain the prefix "Grafiek: ".
    const auto written = createWorkbook(revenueSheets(), "1565C0", {{"column", std::nullopt, "Omzet", "A1:C6", {}, {}, std::nullopt}},
                                        {{"Blad1", "B2:C6", "0.00", true, {}, {}, {}, {}, {}}}, {});
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_EQ(written->lines.size(), 2U);
    EXPECT_TRUE(written->lines[0].starts_with("Opmaak: ")) << written->lines[0];
    EXPECT_EQ(written->lines[1], "Grafiek: staafdiagram \"Omzet\" op Blad1 bij G2: Omzet, Kosten  over 5 rijen ($A$2:$A$6)");

    // Charts alone are enough for an edit; a second edit numbers its parts after the first.
    const auto edited = editWorkbook(written->bytes, {}, {{"pie", "Jan's", std::nullopt, std::nullopt, {}, {}, std::nullopt}}, {}, {});
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(edited->lines, (std::vector<std::string>{"Grafiek: cirkeldiagram op Jan's bij D2: 2024 over 2 rijen ($A$2:$A$3)"}));
    const auto package = ZipPackage::init(edited->bytes);
    ASSERT_TRUE(package);
    EXPECT_TRUE(package->entries().contains("xl/charts/chart2.xml"));
    EXPECT_TRUE(package->entries().contains("xl/drawings/drawing2.xml"));
    // Within a quoted sheet name an apostrophe is doubled, so Jan's becomes 'Jan''s' in the
    // formula.
    EXPECT_NE(part(*package, "xl/charts/chart2.xml").find("<c:f>'Jan''s'!$B$1</c:f>"), std::string::npos);
    // With no cells, charts or formats there is nothing to do, and the edit is refused.
    EXPECT_EQ(editWorkbook(written->bytes, {}, {}, {}, {}).error().message, "Geef 1 tot 2000 celwijzigingen, of grafieken of opmaak.");
}

namespace {

// The process number in the name keeps test runs at the same time out of each other's files. The
// caller removes the folder.
std::filesystem::path scratchFolder(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// Reads the file unchanged in binary mode, which the pixel data needs. A file that cannot be
// opened gives an empty string.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Pixels of a binary PPM (P6, 8 bits) within a small distance of the colour.
std::size_t pixelsNear(const std::string& ppm, std::uint32_t rgb)
{
    std::istringstream in(ppm);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one white space byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like white space.
    in.get();
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return 0;
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    std::size_t count = 0;
    // Three bytes make a pixel; the bound on i + 2 leaves out an incomplete one at the end.
    for (std::size_t i = start; i + 2 < ppm.size(); i += 3) {
        const int r = static_cast<unsigned char>(ppm[i]), g = static_cast<unsigned char>(ppm[i + 1]), b = static_cast<unsigned char>(ppm[i + 2]);
        // The differences of the three channels are added up. For 1565C0, which is 21, 101, 192, a
        // pixel of 30, 110, 200 differs by 26 and counts. The margin admits slight changes from
        // rendering, and the unsigned char casts above keep bytes over 127 from turning negative.
        if (std::abs(r - static_cast<int>(rgb >> 16 & 0xFF)) + std::abs(g - static_cast<int>(rgb >> 8 & 0xFF)) + std::abs(b - static_cast<int>(rgb & 0xFF)) < 40)
            ++count;
    }
    return count;
}

// Revenue runs from 100 to 350 in steps of 40 at most six times, and costs are formulas, so the
// charts must hold computed results and not just stored numbers.
std::vector<InputSheet> chartedSheets()
{
    std::vector<std::vector<InputCell>> rows{{text("Maand"), text("Omzet"), text("Kosten")}};
    const char* months[] = {"jan", "feb", "mrt", "apr", "mei", "jun"};
    // The header takes row 1, so month i stands in row i + 2 and its formula refers to that same
    // row.
    for (int i = 0; i < 6; ++i) rows.push_back({text(months[i]), number(100 + 40 * i), formula("B" + std::to_string(i + 2) + "*0.6")});
    return {{"Resultaat", rows}};
}

// The positions form a grid of two by two. With a width of 8 columns and a height of 15 rows, a
// chart at E2 ends before N and before row 18. Half of the charts take a range and the others name
// their columns.
const std::vector<ChartInput> fourCharts{
    {"column", std::nullopt, "Omzet en kosten", "A1:C7", {}, {}, "E2"},
    {"bar", std::nullopt, "Liggend", std::nullopt, std::nullopt, std::vector<std::string>{"Omzet"}, "N2"},
    {"line", std::nullopt, "Verloop", std::nullopt, std::nullopt, std::vector<std::string>{"Omzet", "Kosten"}, "E18"},
    {"pie", std::nullopt, "Aandeel", "A1:B7", {}, {}, "N18"},
};

} // namespace

// openpyxl (Debian's python3-openpyxl) finds every chart with its kind, title and series references.
TEST(SpreadsheetChartsTests, OpenpyxlReadsTheChartsBack)
{
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
    const auto written = createWorkbook(chartedSheets(), "1565C0", fourCharts, {}, {});
    ASSERT_TRUE(written) << written.error().message;
    // Setting B2 to 500 makes the formula in C2 give 300, and the chart added in the same call has
    // to show that new result.
    const auto edited = editWorkbook(written->bytes, {{std::nullopt, "B2", CellValue::number(500), std::nullopt}},
                                     {{"column", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::vector<std::string>{"Kosten"}, std::nullopt}}, {}, {});
    ASSERT_TRUE(edited) << edited.error().message;
    const auto folder = scratchFolder("charts-openpyxl");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Python opens it.
    std::ofstream(folder / "book.xlsx", std::ios::binary) << edited->bytes;
    // Prints one line per chart with tabs between kind, title, position, references and the cached
    // points of the first series. The position is raised by one because openpyxl also counts
    // anchors from zero.
    std::ofstream(folder / "read.py") << "import openpyxl,sys\n"
                                         "wb=openpyxl.load_workbook(sys.argv[1])\n"
                                         "ws=wb['Resultaat']\n"
                                         "for c in ws._charts:\n"
                                         "  t=''.join(r.t for p in c.title.tx.rich.p for r in (p.r or [])) if c.title else '-'\n"
                                         "  a=c.anchor._from\n"
                                         "  refs=';'.join('%s|%s|%s' % (s.tx.strRef.f, s.cat.strRef.f, s.val.numRef.f) for s in c.series)\n"
                                         "  pts=','.join('%g' % p.v for p in c.series[0].val.numRef.numCache.pt)\n"
                                         "  print('%s\\t%s\\t%s%d\\t%s\\t%s' % (c.tagname, t, openpyxl.utils.get_column_letter(a.col+1), a.row+1, refs, pts))\n"
                                         "print('B2\\t%s' % ws['B2'].value)\n";
    // Error output goes into the same file, so a Python traceback appears in the failure message.
    const std::string command = "/usr/bin/python3 '" + (folder / "read.py").string() + "' '" + (folder / "book.xlsx").string() + "' > '" +
                                (folder / "charts.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string charts = readText(folder / "charts.txt");
    // The output has been read by now, and cleaning up before the assertion keeps a failed run
    // from leaving the folder behind.
    std::filesystem::remove_all(folder);
    ASSERT_EQ(status, 0) << charts;
    // The added chart has no position and lands at E66: column D stays free beside the table, and
    // four charts are already there, so the row is 2 plus 4 times 16.
    for (const std::string line : {
             "barChart\tOmzet en kosten\tE2\t'Resultaat'!$B$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$B$2:$B$7;'Resultaat'!$C$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$C$2:$C$7\t100,140,180,220,260,300",
             "barChart\tLiggend\tN2\t'Resultaat'!$B$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$B$2:$B$7\t100,140,180,220,260,300",
             "lineChart\tVerloop\tE18\t'Resultaat'!$B$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$B$2:$B$7;'Resultaat'!$C$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$C$2:$C$7\t100,140,180,220,260,300",
             "pieChart\tAandeel\tN18\t'Resultaat'!$B$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$B$2:$B$7\t100,140,180,220,260,300",
             // The edit's chart reads the changed cell and its recomputed formula.
             "barChart\t-\tE66\t'Resultaat'!$C$1|'Resultaat'!$A$2:$A$7|'Resultaat'!$C$2:$C$7\t300,84,108,132,156,180", "B2\t500"})
        EXPECT_NE(charts.find(line + "\n"), std::string::npos) << line << "\n" << charts;
}

// LibreOffice opens the workbook and draws the charts: the series colours appear on the page.
TEST(SpreadsheetChartsTests, LibreOfficeDrawsTheCharts)
{
    if (std::system("command -v soffice > /dev/null 2>&1 && command -v pdftoppm > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice (soffice) or pdftoppm is not installed";
    const auto withCharts = createWorkbook(chartedSheets(), "1565C0", fourCharts, {}, {});
    // The same cells without charts serve as a control for the colour counts.
    const auto without = createWorkbook(chartedSheets(), "1565C0", {}, {}, {});
    ASSERT_TRUE(withCharts && without);
    const auto folder = scratchFolder("charts-libreoffice");
    std::ofstream(folder / "charts.xlsx", std::ios::binary) << withCharts->bytes;
    std::ofstream(folder / "plain.xlsx", std::ios::binary) << without->bytes;
    // The steps are joined with &&, so the status covers the conversion and both rasterisations,
    // and timeout ends an office process that hangs. At 40 dots per inch the pages stay small but
    // the coloured areas remain countable.
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' timeout 150 soffice -env:UserInstallation=file://" +
                                folder.string() + "/profile --headless --convert-to pdf charts.xlsx plain.xlsx > log.txt 2>&1 && pdftoppm -r 40 charts.pdf charts && pdftoppm -r 40 plain.pdf plain";
    const int status = std::system(command.c_str());
    std::string chartsPages, plainPages;
    // The folder is listed in no particular order, which does not matter because the counts are
    // sums over the pages.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".ppm")) continue;
        (name.starts_with("charts") ? chartsPages : plainPages) += readText(entry.path()) + '\n';
    }
    // Has to come before the folder is removed, since the PDF lies inside it.
    if (const char* keep = std::getenv("KORVANE_KEEP_CHART_PDF")) std::filesystem::copy_file(folder / "charts.pdf", keep, std::filesystem::copy_options::overwrite_existing);
    const std::string log = readText(folder / "log.txt");
    std::filesystem::remove_all(folder);
    ASSERT_EQ(status, 0) << log;
    // Page by page the counts add up; a PPM header per page costs nothing against the thresholds.
    std::size_t blue = 0, orange = 0, green = 0;
    // The line feed added after each file guarantees the separator searched for here. Pages are
    // counted one at a time because pixelsNear reads a single header and then steps by three
    // bytes; a later header would shift the colours of what follows.
    for (std::size_t start = 0; start < chartsPages.size();) {
        const auto next = chartsPages.find("\nP6\n", start + 1);
        const std::string page = chartsPages.substr(start, next == std::string::npos ? std::string::npos : next + 1 - start);
        blue += pixelsNear(page, 0x1565C0);
        orange += pixelsNear(page, 0xF57C00);
        green += pixelsNear(page, 0x2E7D32);
        start = next == std::string::npos ? chartsPages.size() : next + 1;
    }
    // The minimums ask for clearly visible areas and not for exact sizes, which depend on how the
    // charts are drawn.
    EXPECT_GT(blue, 400U);
    EXPECT_GT(orange, 200U);
    EXPECT_GT(green, 20U); // the pie's third slice
    // Orange is the colour of the second series and the second slice. That it is nearly absent
    // without charts shows that the counts above come from the charts and not from the table.
    EXPECT_LT(pixelsNear(plainPages, 0xF57C00), 5U);
}

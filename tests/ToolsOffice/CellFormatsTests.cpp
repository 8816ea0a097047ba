/*
 * Checks how cell formats and sheet layouts are read from text and written into the XML of a
 * workbook. Most tests build a workbook from the small table below, then search the worksheet and
 * style parts for exact pieces of XML, so attribute order and spacing count. The layout test first
 * rewrites the worksheet XML by hand to reach cases that a new workbook does not have. The last
 * test lets openpyxl read a created and edited file, as a check independent of the XML text.
 */
#include "ToolsOffice/CellFormats.h"

#include "ToolsOffice/SheetLayout.h"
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

namespace {

std::string invalidRange(const std::string& range) { return "Ongeldig bereik \"" + range + "\"; gebruik bijvoorbeeld B2:D20. Er is geen bestand opgeslagen."; }

// Fills A1:B6: a heading and five rows, with the amounts 1.5 to 7.5 in B2:B6. The ranges and row
// numbers in the tests below depend on this size.
std::vector<InputSheet> table()
{
    std::vector<std::vector<InputCell>> rows{{InputCell::value(CellValue::text("Naam")), InputCell::value(CellValue::text("Bedrag"))}};
    for (int i = 1; i <= 5; ++i) rows.push_back({InputCell::value(CellValue::text("r" + std::to_string(i))), InputCell::value(CellValue::number(i * 1.5))});
    return {{"Blad1", rows}};
}

// Gives empty text when the package cannot be read or lacks the part, so a search for expected XML
// fails without a crash. A check that something is absent would pass on that empty text.
std::string part(const std::string& bytes, const std::string& name)
{
    auto package = ZipPackage::init(bytes);
    return package && package->entries().contains(name) ? package->entries().at(name) : std::string();
}

} // namespace

TEST(CellFormatsTests, RangesColoursAndNumberFormatsReadAsRequested)
{
    // The four numbers are first row, first column, last row and last column, so b2:d20 gives 2,
    // 2, 20, 4. Corners may come in either order. A range of whole columns runs to the last row
    // passed in, here 57. A1:J10000 is exactly 100,000 cells, the largest size allowed; one more
    // row is refused below.
    const std::vector<std::pair<std::string, FormatRange>> ranges{
        {"b2:d20", {2, 2, 20, 4}}, {"$B$2:$D$20", {2, 2, 20, 4}}, {"D20:B2", {2, 2, 20, 4}}, {" B2\t", {2, 2, 2, 2}},
        {"A:C", {1, 1, 57, 3}}, {"c:a", {1, 1, 57, 3}}, {"A1:J10000", {1, 1, 10000, 10}},
    };
    for (const auto& [text, expected] : ranges) {
        const auto range = parseFormatRange(text, 57);
        ASSERT_TRUE(range) << text;
        EXPECT_EQ(*range, expected) << text;
    }
    EXPECT_EQ(*parseFormatRange("A:C", 0), (FormatRange{1, 1, 1, 3})); // an empty sheet: row 1
    for (const std::string bad : {"B2:", "B2:C3:D4", "", "2B", "B2-C3", "AAAA1"}) EXPECT_EQ(parseFormatRange(bad, 5).error().message, invalidRange(bad)) << bad;
    EXPECT_EQ(parseFormatRange("A1:J10001", 5).error().message, "Een bereik mag hooguit 100.000 cellen hebben.");
    // A0 has the form of a cell reference, so it passes the shape check and fails on its row with
    // a different message.
    EXPECT_EQ(parseFormatRange("A0", 5).error().message, "Ongeldige celverwijzing: A0");

    // The result is always eight capitals: FF for full opacity and then the colour. Input that
    // already has eight digits is refused.
    for (const std::string colour : {"#1565c0", "1565c0", " 1565C0 "}) EXPECT_EQ(*parseFormatColor(colour), "FF1565C0");
    for (const std::string bad : {"1565C0FF", "##1565C0", "12345G", ""})
        EXPECT_EQ(parseFormatColor(bad).error().message, "Ongeldige kleur \"" + bad + "\"; gebruik een hexcode zoals 1565C0. Er is geen bestand opgeslagen.");

    EXPECT_EQ(resolveNumberFormat("Euro"), "\"€\" #,##0.00");
    EXPECT_EQ(resolveNumberFormat("0.000"), "0.000");
    auto styles = parseXMLRootElement("<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts/></styleSheet>");
    ASSERT_TRUE(styles);
    // 0.00% is a built-in format with the fixed id 10, so it needs no entry in the styles. Custom
    // ids start at 164. percent1 takes that one, 0.000 takes 165, and asking for 0.0% gives 164
    // again because the entry is reused. The calls build on the same element, so their order
    // matters.
    EXPECT_EQ(numberFormatId("0.00%", styles->element()), 10);
    EXPECT_EQ(numberFormatId(resolveNumberFormat("percent1"), styles->element()), 164);
    EXPECT_EQ(numberFormatId("0.000", styles->element()), 165);
    EXPECT_EQ(numberFormatId("0.0%", styles->element()), 164);
    // The schema fixes the order of the children of styleSheet: numFmts must come before fonts, so
    // it cannot simply be appended.
    EXPECT_EQ(std::string(styles->element().first_child().name()), "numFmts");
}

TEST(CellFormatsTests, CellsSharingAFormatShareTheNewOne)
{
    // The formats are applied in turn, and an empty field leaves that property alone. B2 first
    // gets the full format and then loses just its bold, keeping colour, fill and euro format. The
    // sheet name blad1 matches Blad1 regardless of case.
    const auto written = createWorkbook(table(), "1565C0",
                                        {FormatInput{std::nullopt, "B2:B6", "euro", true, std::nullopt, "#ff0000", "FFFF00", "right", true},
                                         FormatInput{"blad1", "B2", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                         FormatInput{std::nullopt, "D9", std::nullopt, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                                        {SheetLayoutInput{std::nullopt, std::vector<std::pair<std::string, double>>{{"b", 20}, {"C", 12.5}}, "b3"}});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(written->lines, (std::vector<std::string>{"Opmaak: Blad1!B2:B6; Blad1!B2; Blad1!D9; Blad1: kolombreedtes, vastgezet bij B3"}));
    const std::string sheet = part(written->bytes, "xl/worksheets/sheet1.xml");
    const std::string styles = part(written->bytes, "xl/styles.xml");
    // B3 to B6 share one new format; B2 got a second one built on it; D9 was created with its row.
    for (int row = 3; row <= 6; ++row) EXPECT_NE(sheet.find("<c r=\"B" + std::to_string(row) + "\" s=\"2\">"), std::string::npos) << row;
    EXPECT_NE(sheet.find("<c r=\"B2\" s=\"3\">"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<row r=\"9\"><c r=\"D9\" s=\"4\"/></row>"), std::string::npos) << sheet;
    EXPECT_NE(styles.find("<numFmt numFmtId=\"164\" formatCode=\"&quot;€&quot; #,##0.00\"/>"), std::string::npos) << styles;
    // The colour goes before the first child that is not one of the leading font flags.
    EXPECT_NE(styles.find("<font><b/><color rgb=\"FFFF0000\"/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>"
                          "<font><color rgb=\"FFFF0000\"/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/><scheme val=\"minor\"/></font>"),
              std::string::npos) << styles;
    EXPECT_NE(styles.find("<xf numFmtId=\"164\" fontId=\"2\" fillId=\"3\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyFill=\"1\" "
                          "applyAlignment=\"1\"><alignment horizontal=\"right\" wrapText=\"1\"/></xf>"),
              std::string::npos) << styles;
    // Indexes count from 0, so fillId 3 above is the fourth and last fill. The second format of B2
    // reuses it.
    EXPECT_NE(styles.find("<fills count=\"4\">"), std::string::npos);
    EXPECT_NE(sheet.find("<col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\"/><col min=\"3\" max=\"3\" width=\"12.5\" customWidth=\"1\"/>"), std::string::npos) << sheet;
    // Freezing at b3 keeps one column to the left and two rows above in place, hence xSplit 1 and
    // ySplit 2.
    EXPECT_NE(sheet.find("<sheetView workbookViewId=\"0\"><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/></sheetView>"),
              std::string::npos) << sheet;
}

TEST(CellFormatsTests, LayoutsSplitColumnRecordsAndFreezePanes)
{
    ZipPackage package = *ZipPackage::init(*createWorkbook(table(), "1565C0"));
    std::string sheet = package.entries().at("xl/worksheets/sheet1.xml");
    const auto colsStart = sheet.find("<cols>");
    // One record now covers columns 1 to 5, and another has no max. The 7 is the length of the
    // closing cols tag, as 13 is for sheetViews below.
    sheet.replace(colsStart, sheet.find("</cols>") + 7 - colsStart, "<cols><col min=\"1\" max=\"5\" width=\"9\" style=\"3\"/><col min=\"7\"/></cols>");
    const auto views = sheet.find("<sheetViews>");
    sheet.erase(views, sheet.find("</sheetViews>") + 13 - views);
    package.setEntry("xl/worksheets/sheet1.xml", sheet);
    auto workbook = WorkbookPackage::open(std::move(package));
    ASSERT_TRUE(workbook);
    // Column C is given twice and the later width, 21, wins. With the sheetViews element erased,
    // freezing has to create it in the right place.
    const auto line = applySheetLayout(*workbook, {std::nullopt, std::vector<std::pair<std::string, double>>{{"C", 20}, {"c", 21}}, "A2"});
    ASSERT_TRUE(line && *line);
    EXPECT_EQ(**line, "Blad1: kolombreedtes, vastgezet bij A2");
    const std::string xml = serializedPart(**workbook->document("xl/worksheets/sheet1.xml"));
    EXPECT_NE(xml.find("<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView>"
                       "</sheetViews><sheetFormatPr"),
              std::string::npos) << xml;
    // Setting column 3 splits the record 1 to 5 into 1 to 2, 3, and 4 to 5. The pieces keep style
    // 3, and the outer ones keep width 9.
    EXPECT_NE(xml.find("<cols><col min=\"1\" max=\"2\" width=\"9\" style=\"3\"/><col min=\"3\" max=\"3\" width=\"21\" customWidth=\"1\"/>"
                       "<col min=\"4\" max=\"5\" width=\"9\" style=\"3\"/><col min=\"7\"/></cols>"),
              std::string::npos) << xml;
    // A width must be above 0 and at most 255; 255 itself is accepted below.
    for (const auto& [letters, width] : std::vector<std::pair<std::string, double>>{{"A", 0}, {"A", -1}, {"A", 255.5}, {"AAAA", 10}, {"A1", 10}})
        EXPECT_EQ(applySheetLayout(*workbook, {std::nullopt, std::vector<std::pair<std::string, double>>{{letters, width}}, std::nullopt}).error().message,
                  "Ongeldige kolombreedte " + letters + ": " + formatCellNumber(width) + ". Er is geen bestand opgeslagen.");
    EXPECT_TRUE(applySheetLayout(*workbook, {std::nullopt, std::vector<std::pair<std::string, double>>{{"A", 255}}, "B1"}));
    EXPECT_NE(serializedPart(**workbook->document("xl/worksheets/sheet1.xml")).find("<pane xSplit=\"1\" topLeftCell=\"B1\" activePane=\"topRight\" state=\"frozen\"/>"),
              std::string::npos);
    EXPECT_EQ(**applySheetLayout(*workbook, {std::nullopt, std::vector<std::pair<std::string, double>>{}, std::nullopt}), "Blad1: kolombreedtes");
    // Nothing lies above or left of A1, so freezing there removes the pane that the B1 call set.
    EXPECT_TRUE(applySheetLayout(*workbook, {std::nullopt, std::nullopt, "A1"}));
    EXPECT_EQ(serializedPart(**workbook->document("xl/worksheets/sheet1.xml")).find("<pane"), std::string::npos);
}

// openpyxl reads the formats and the layout we wrote, also after an edit of the file.
TEST(CellFormatsTests, OpenpyxlReadsFormatsAndLayout)
{
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
    const auto created = createWorkbook(table(), "1565C0", {FormatInput{std::nullopt, "B2:B6", "percent1", true, true, "C62828", "E3F2FD", "center", true}},
                                        {SheetLayoutInput{std::nullopt, std::vector<std::pair<std::string, double>>{{"A", 30}}, "C4"}});
    ASSERT_TRUE(created);
    const auto edited = editWorkbook(created->bytes, {CellChange{std::nullopt, "B7", CellValue::number(4), std::nullopt}}, {},
                                     {FormatInput{std::nullopt, "A7", "euro", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}, {});
    ASSERT_TRUE(edited) << edited.error().message;
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("cell-formats-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Python opens it.
    std::ofstream(folder / "book.xlsx", std::ios::binary) << edited->bytes;
    const std::string script =
        "import openpyxl,sys\n"
        "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
        "c=ws['B3']\n"
        "print(c.number_format, c.font.b, c.font.i, c.font.color.rgb, c.fill.fgColor.rgb, c.alignment.horizontal, c.alignment.wrap_text)\n"
        "print(ws.column_dimensions['A'].width, ws.freeze_panes, ws['A7'].number_format, ws['B7'].value, ws['B7'].font.b)\n";
    std::ofstream(folder / "read.py") << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (folder / "read.py").string() + "' '" + (folder / "book.xlsx").string() + "' > '" +
                           (folder / "out.txt").string() + "'")
                              .c_str()),
              0);
    std::ifstream in(folder / "out.txt");
    std::stringstream out;
    out << in.rdbuf();
    std::filesystem::remove_all(folder);
    // B7 is new: it takes the bold percent format of B6, the cell above.
    EXPECT_EQ(out.str(), "0.0% True True FFC62828 FFE3F2FD center True\n30.0 C4 \"€\" #,##0.00 4 True\n");
}

/*
 * Checks the making of a workbook from rows of input cells, from reading a sheet out of JSON to
 * the finished archive, and also the package layer that edits an existing workbook. Small helpers
 * build input cells, and unpacked and part take the result apart again so that literal XML can be
 * compared. One sales workbook serves both the package test and the openpyxl test, so its numbers
 * are checked in the raw XML and through another reader. The LibreOffice test sends a list of
 * formulas through both engines and compares the values. Tests that need an outside program skip
 * themselves when it is absent.
 */
#include "ToolsOffice/WorkbookWriter.h"

#include "ToolsOffice/FormulaEvaluator.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/ZipPackage.h"

#include "DesktopCore/JSONValue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace ToolsOffice;

namespace {

InputCell number(double x) { return InputCell::value(CellValue::number(x)); }
InputCell text(std::string t) { return InputCell::value(CellValue::text(std::move(t))); }
InputCell boolean(bool b) { return InputCell::value(CellValue::boolean(b)); }
// A null value marks a gap: it takes up a column but gets no element in the sheet.
InputCell empty() { return InputCell::value(CellValue::null()); }
InputCell formula(std::string f) { return InputCell::formula(std::move(f)); }

// An archive that cannot be read is reported and replaced by an empty one, so the remaining checks
// fail on missing text instead of crashing.
ZipPackage unpacked(const std::string& bytes)
{
    auto package = ZipPackage::init(bytes);
    EXPECT_TRUE(package);
    return package ? std::move(*package) : ZipPackage{};
}

// A missing part reads as an empty text.
std::string part(const ZipPackage& package, const std::string& name)
{
    const auto found = package.entries().find(name);
    return found == package.entries().end() ? std::string() : found->second;
}

// A workbook of two sheets whose formulas reach across them, with texts, booleans and gaps.
std::vector<InputSheet> salesWorkbook()
{
    // The sheets depend on each other: B5 is 1200.5 + 980 - 45.25 = 2135.25, Kosten!B2 takes a
    // quarter of that, 533.8125, and C5 subtracts B5 from it again, -1601.4375. Evaluation
    // therefore has to move between sheets cell by cell, not sheet by sheet. Two formulas have no
    // result on purpose: D2 calls TEXTJOIN, which the engine does not support, and Kosten!B3
    // refers to itself.
    return {
        {"Omzet",
         {{text("Maand"), text("Bedrag"), text("Aandeel"), text("Label")},
          {text("jan"), number(1200.5), formula("B2/SUM(B$2:B$4)"), formula("A2&\" - \"&TEXTJOIN(1)")},
          {text("feb"), number(980), formula("ROUND(B3/SUM(B2:B4);3)"), formula("IF(B3>1000,\"hoog\",\"laag\")")},
          {text("mrt"), number(-45.25), formula("B4/3"), boolean(true)},
          {text("Totaal"), formula("SUM(B2:B4)"), formula("Kosten!B2-B5"), empty(), text("ëën \"quote\" <tag> & 😀")}}},
        {"Kosten", {{text("Post"), text("Bedrag")}, {text("Huur"), formula("'Omzet'!B5*0.25")}, {text("Cyclus"), formula("B3+1")}}},
    };
}

} // namespace

// A sheet of a tool call is read when it has a text name and a row list; otherwise it is reported by
// its index and left out. Rows that are no list are reported and skipped.
TEST(WorkbookWriterTests, AnInputSheetIsReadFromItsNameAndRows)
{
    struct Case {
        const char* json;
        bool read;
        std::size_t rows;
        std::size_t problems;
    };
    // "Half" shows the difference between the two levels: one bad row costs that row and adds a
    // problem, but the sheet is still read. Without a text name or a row list the sheet itself is
    // dropped. An empty row list is fine.
    const Case cases[] = {
        {R"({"name":"Cijfers","rows":[["Vak","Cijfer"],["Rekenen",7.5]]})", true, 2, 0},
        {R"({"name":"Leeg","rows":[]})", true, 0, 0},
        {R"({"name":"Half","rows":[["a"],"geen rij"]})", true, 1, 1},
        {R"({"rows":[["a"]]})", false, 0, 1},
        {R"({"name":3,"rows":[["a"]]})", false, 0, 1},
        {R"({"name":"Zonder rijen"})", false, 0, 1},
        {R"(["geen","blad"])", false, 0, 1},
    };
    for (const auto& c : cases) {
        const auto json = DesktopCore::JSONValue::parse(std::string_view(c.json));
        ASSERT_TRUE(json) << c.json;
        std::vector<std::string> problems;
        // The 2 is the position of the sheet in the call, and comes back in the messages as
        // "sheets[2]:".
        const auto sheet = ToolsOffice::InputSheet::parse(2, *json, problems);
        ASSERT_EQ(sheet.has_value(), c.read) << c.json;
        if (sheet) {
            EXPECT_EQ(sheet->rows.size(), c.rows) << c.json;
        }
        ASSERT_EQ(problems.size(), c.problems) << c.json;
        if (!c.read) {
            // Searching backwards from position 0 can match at the very start alone, so this tests
            // for a prefix.
            EXPECT_EQ(problems.front().rfind("sheets[2]:", 0), 0u) << problems.front();
        }
    }
}

TEST(WorkbookWriterTests, RefusesWhatTheLimitsExclude)
{
    // The 21 sheets also share one name, yet the message is about their number, so the count is
    // checked first. Of two clashing names, the second is reported, spelled as it was given. The
    // remaining cases lie just past a limit: 32 characters, 201 columns, 10,001 rows.
    const std::vector<std::pair<std::vector<InputSheet>, std::string>> cases{
        {{}, "Geef 1 tot 20 werkbladen."},
        {std::vector<InputSheet>(21, InputSheet{"x", {}}), "Geef 1 tot 20 werkbladen."},
        {{{"Data", {}}, {"data", {}}}, "Ongeldige of dubbele werkbladnaam: data"},
        // Case in every script, and a precomposed accent against the letter with its combining one.
        {{{"Caf\u00E9", {}}, {"CAFE\u0301", {}}}, "Ongeldige of dubbele werkbladnaam: CAFE\u0301"},
        {{{"Q1/Q2", {}}}, "Ongeldige of dubbele werkbladnaam: Q1/Q2"},
        {{{std::string(32, 'a'), {}}}, "Ongeldige of dubbele werkbladnaam: " + std::string(32, 'a')},
        {{{"", {}}}, "Ongeldige of dubbele werkbladnaam: "},
        {{{"Wide", {std::vector<InputCell>(201, number(1))}}}, "Een werkblad mag hooguit 10.000 rijen en 200 kolommen hebben."},
        {{{"Long", std::vector<std::vector<InputCell>>(10001)}}, "Een werkblad mag hooguit 10.000 rijen en 200 kolommen hebben."},
    };
    for (const auto& [sheets, message] : cases) {
        const auto result = createWorkbook(sheets, "1565C0");
        ASSERT_FALSE(result) << message;
        EXPECT_EQ(result.error().message, message);
    }
    // The other side of the limits: exactly 20 sheets and a name of exactly 31 characters are
    // accepted.
    std::vector<InputSheet> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back({"Blad " + std::to_string(i), {}});
    EXPECT_TRUE(createWorkbook(twenty, "1565C0"));
    EXPECT_TRUE(createWorkbook({{std::string(31, 'a'), {}}}, "1565C0"));
}

TEST(WorkbookWriterTests, WorksheetsFollowTheirTemplate)
{
    // Without rows there is no header to freeze, and the dimension still has to name a cell, A1.
    EXPECT_NE(worksheetXML({}).find("<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"),
              std::string::npos);
    // Rows without cells do count as rows, so the header is frozen, but no column exists to give a
    // width to.
    const std::string emptyRows = worksheetXML({{}, {}});
    EXPECT_NE(emptyRows.find("state=\"frozen\""), std::string::npos);
    EXPECT_NE(emptyRows.find("<sheetData><row r=\"1\"/><row r=\"2\"/></sheetData>"), std::string::npos);
    EXPECT_EQ(emptyRows.find("<cols>"), std::string::npos);

    // Row 1 is the header and is shorter than row 2, and the gaps sit in the middle and at the end
    // of rows. Each check below picks out one of these effects.
    const std::string xml = worksheetXML({{text("Naam"), number(3), formula("SUM(A1;A2)")},
                                          {text(std::string(70, 'x')), empty(), formula("IF(A1=\"a;b\";1;2)"), number(std::nan(""))},
                                          {number(1), boolean(false), empty(), number(2)}});
    // The widest row sets the last column: D comes from row 2, although the header stops at C.
    EXPECT_NE(xml.find("<dimension ref=\"A1:D3\"/>"), std::string::npos);
    // Widths are kept between 8 and 60: the 70 characters in column A are cut to 60, and the short
    // contents of B still get 8.
    EXPECT_NE(xml.find("<col min=\"1\" max=\"1\" width=\"60\" customWidth=\"1\"/><col min=\"2\" max=\"2\" width=\"8\" customWidth=\"1\"/>"
                       "<col min=\"3\" max=\"3\" width=\"10\" customWidth=\"1\"/><col min=\"4\" max=\"4\" width=\"8\" customWidth=\"1\"/>"),
              std::string::npos);
    // Header cells carry style 1 whatever they contain, including numbers and formulas. The
    // formula has no value element yet, because worksheetXML writes the input without calculating
    // it.
    EXPECT_NE(xml.find("<c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Naam</t></is></c><c r=\"B1\" s=\"1\"><v>3</v></c>"
                       "<c r=\"C1\" s=\"1\"><f>SUM(A1,A2)</f></c>"),
              std::string::npos);
    // Semicolons that separate arguments become the commas the file format requires, but the one
    // inside the quoted "a;b" is part of a text and stays.
    EXPECT_NE(xml.find("<f>IF(A1=&quot;a;b&quot;,1,2)</f>"), std::string::npos);
    // CONCAT came after the original set of functions, and the file format stores such names with
    // an _xlfn. prefix. The prefix is added for a whole name followed by a bracket, in any case
    // and with a space between. It is not added inside a quoted text, to a longer name such as
    // CONCATENATE or MYCONCAT, to a name that has it already, or to CONCAT without a bracket.
    const std::vector<std::pair<std::string, std::string>> prefixed{
        {"CONCAT(A1,\"x\")", "_xlfn.CONCAT(A1,\"x\")"}, {"concat (1)&CONCATENATE(2)", "_xlfn.concat (1)&CONCATENATE(2)"},
        {"\"CONCAT(\"&_xlfn.CONCAT(1)", "\"CONCAT(\"&_xlfn.CONCAT(1)"}, {"MYCONCAT(1)+CONCAT", "MYCONCAT(1)+CONCAT"},
    };
    for (const auto& [input, expected] : prefixed) EXPECT_EQ(prefixFutureFunctions(input), expected);
    // Empty cells and NaN leave no element; the next cells keep their letters.
    EXPECT_EQ(xml.find("r=\"B2\""), std::string::npos);
    EXPECT_EQ(xml.find("r=\"D2\""), std::string::npos);
    // D3 follows B3 directly: the gap at C3 is skipped without moving the next cell to another
    // column.
    EXPECT_NE(xml.find("<c r=\"B3\" t=\"b\"><v>0</v></c><c r=\"D3\"><v>2</v></c>"), std::string::npos);
}

TEST(WorkbookWriterTests, PackageCarriesCachedResultsAndRecalculatesOnLoad)
{
    const auto bytes = createWorkbook(salesWorkbook(), "1565C0");
    ASSERT_TRUE(bytes) << bytes.error().message;
    const ZipPackage package = unpacked(*bytes);
    // The archive writes the content types first, then the parts in the order they were stored.
    EXPECT_EQ(package.names(), (std::vector<std::string>{"[Content_Types].xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "_rels/.rels",
                                                         "docProps/core.xml", "docProps/app.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                                         "xl/styles.xml"}));
    const std::string workbook = part(package, "xl/workbook.xml");
    // The flag makes a spreadsheet program recalculate when it opens the file, so the stored
    // results serve readers that do not calculate. The schema wants calcPr after the sheets.
    EXPECT_NE(workbook.find("</sheets><calcPr fullCalcOnLoad=\"1\"/></workbook>"), std::string::npos) << workbook;
    const std::string sheet = part(package, "xl/worksheets/sheet1.xml");
    // 2135.25 has a fraction, so the cell gets style 2 as well as its stored result.
    EXPECT_NE(sheet.find("<c r=\"B5\" s=\"2\"><f>SUM(B2:B4)</f><v>2135.25</v></c>"), std::string::npos) << sheet;
    // A formula whose result is text needs t="str"; without it the value would be read as a
    // number. 980 is not above 1000, hence "laag". Quotes stand plain here, whereas the text from
    // worksheetXML has them escaped.
    EXPECT_NE(sheet.find("<c r=\"D3\" t=\"str\"><f>IF(B3&gt;1000,\"hoog\",\"laag\")</f><v>laag</v></c>"), std::string::npos);
    // An unsupported function leaves the formula without a cached value.
    EXPECT_NE(sheet.find("<c r=\"D2\"><f>A2&amp;\" - \"&amp;TEXTJOIN(1)</f></c>"), std::string::npos);
    // Fractional results get the short number format; whole ones and header cells keep theirs.
    EXPECT_NE(sheet.find("<c r=\"C4\" s=\"2\"><f>B4/3</f>"), std::string::npos);
    const std::string styles = part(package, "xl/styles.xml");
    // Ids below 164 are reserved for built-in number formats, so 164 is the first one free for a
    // custom format.
    EXPECT_NE(styles.find("<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.##\"/></numFmts>"), std::string::npos);
    // The cells refer to these formats by position: 0 is the default, 1 the header and 2 the short
    // number format, so their order must not change.
    EXPECT_NE(styles.find("<cellXfs count=\"3\">"), std::string::npos);
    // The colour is stored with its opacity in front, so the six digits passed in are preceded by
    // FF.
    EXPECT_NE(styles.find("<fgColor rgb=\"FF1565C0\"/>"), std::string::npos);
    const std::string costs = part(package, "xl/worksheets/sheet2.xml");
    // The reference to the other sheet is resolved before the value is stored: 2135.25 * 0.25 =
    // 533.8125.
    EXPECT_NE(costs.find("<c r=\"B2\" s=\"2\"><f>'Omzet'!B5*0.25</f><v>533.8125</v></c>"), std::string::npos) << costs;
    // A formula that refers to itself has no result, so the cell is written without a value, just
    // as for an unsupported function.
    EXPECT_NE(costs.find("<c r=\"B3\"><f>B3+1</f></c>"), std::string::npos);

    // Without fractional results the styles part stays exactly the template.
    const auto whole = createWorkbook({{"Blad1", {{text("a")}, {formula("2*3")}}}}, "1565C0");
    ASSERT_TRUE(whole);
    EXPECT_EQ(part(unpacked(*whole), "xl/styles.xml").find("numFmts"), std::string::npos);
}

TEST(WorkbookWriterTests, PackageEditsKeepOrderAndSharedFormulas)
{
    // The XML is written by hand to hold forms the writer itself does not make: a lower case
    // reference, a shared formula, a spans attribute, a shared string index of -1, and gaps
    // between cells and rows.
    const std::string sheet =
        "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"5\" spans=\"1:5\"><c r=\"A5\" s=\"3\"><v>1</v></c><c r=\"E5\" s=\"4\"><v>2</v></c></row>"
        "<row r=\"6\"><c r=\"b6\"><v>7</v></c><c r=\"C6\"><f t=\"shared\" ref=\"C6:C7\" si=\"0\">A5+E5</f><v>0</v></c>"
        "<c r=\"D6\" t=\"s\"><v>-1</v></c><c r=\"E6\" t=\"b\"><v>true</v></c><c r=\"F6\"><v>12abc</v></c><c r=\"G6\"><v>1e3</v></c></row>"
        "<row r=\"9\"/></sheetData></worksheet>";
    // The calculation chain is present both as a part and as a relationship, so that its removal
    // can be checked in both places. The extLst after the sheets is there to show where calcPr is
    // inserted.
    ZipPackage package;
    package.setEntry("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                                        "<sheet name=\"Blad1\" r:id=\"rId1\"/></sheets><extLst/></workbook>");
    package.setEntry("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                   "<Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                                   "<Relationship Id=\"rId9\" Type=\"x/calcChain\" Target=\"calcChain.xml\"/></Relationships>");
    package.setEntry("xl/worksheets/sheet1.xml", sheet);
    package.setEntry("xl/calcChain.xml", "<calcChain/>");
    auto workbook = WorkbookPackage::open(std::move(package));
    ASSERT_TRUE(workbook);
    EXPECT_EQ(workbook->sheet("BLAD1")->part, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(workbook->sheet("Nope").error().message, "Werkblad \"Nope\" bestaat niet (er zijn: Blad1). Er is geen bestand opgeslagen.");
    const auto sheets = workbook->readSheets();
    ASSERT_TRUE(sheets);
    const SheetCells& cells = sheets->front().second;
    // The file says "b6"; cells are filed under the upper case reference.
    EXPECT_EQ(cells.at("B6").value, CellValue::number(7));
    // An index outside the shared strings gives an empty text, not an error.
    EXPECT_EQ(cells.at("D6").value, CellValue::text(""));
    EXPECT_EQ(cells.at("E6").value, CellValue::boolean(false));
    // The whole text must be a number: "12abc" is not cut to 12 but stays a text, while the
    // exponent in 1e3 is accepted.
    EXPECT_EQ(cells.at("F6").value, CellValue::text("12abc"));
    EXPECT_EQ(cells.at("G6").value, CellValue::number(1000));

    // The pointer leads to the document that the workbook itself holds, so edits made through it
    // are what is written out below.
    pugi::xml_document* document = *workbook->document("xl/worksheets/sheet1.xml");
    auto c5 = findOrCreateCell(*document, "C5", true);
    ASSERT_TRUE(c5);
    // The new cell lies between A5 with style 3 and E5 with style 4, and takes the style of its
    // left neighbour.
    EXPECT_STREQ(c5->attribute("s").value(), "3");
    // Dollar signs and case do not matter, so the existing first cell of row 6 is found instead of
    // a second B6 being added.
    EXPECT_EQ(*findOrCreateCell(*document, "$b$6", true), document->child("worksheet").child("sheetData").find_child_by_attribute("row", "r", "6").child("c"));
    // Row 7 does not exist yet; it has to be created between rows 6 and 9, because rows must stay
    // in ascending order.
    ASSERT_TRUE(findOrCreateCell(*document, "A7", true));
    EXPECT_FALSE(findOrCreateCell(*document, "A0", true));
    writeCellValue(*c5, CellValue::text("nieuw"), std::nullopt);
    // Order matters from here on: the edited part is marked, then the formulas are recalculated,
    // then the calculation settings are finished, and after that the package is read.
    workbook->markChanged("xl/worksheets/sheet1.xml");
    ASSERT_TRUE(workbook->recalculate());
    ASSERT_TRUE(workbook->finalizeCalculation());
    const std::string written = part(workbook->package(), "xl/worksheets/sheet1.xml");
    // C5 stands between A5 and E5, as cells in a row must ascend. The spans attribute of row 5 is
    // gone, since it is an optional hint about the columns a row uses.
    EXPECT_NE(written.find("<row r=\"5\"><c r=\"A5\" s=\"3\"><v>1</v></c><c r=\"C5\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">nieuw</t></is></c>"
                           "<c r=\"E5\" s=\"4\"><v>2</v></c></row>"),
              std::string::npos) << written;
    // A5 + E5 is 1 + 2, so the stored 0 is replaced by 3. The shared formula's attributes survive,
    // because other cells may depend on them.
    EXPECT_NE(written.find("<c r=\"C6\"><f t=\"shared\" ref=\"C6:C7\" si=\"0\">A5+E5</f><v>3</v></c>"), std::string::npos) << written;
    EXPECT_NE(written.find("</row><row r=\"7\"><c r=\"A7\"/></row><row r=\"9\"/>"), std::string::npos) << written;
    EXPECT_FALSE(workbook->package().entries().contains("xl/calcChain.xml"));
    // A relationship left behind would point to a part that is no longer in the archive.
    EXPECT_EQ(part(workbook->package(), "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
    EXPECT_NE(part(workbook->package(), "xl/workbook.xml").find("</sheets><calcPr fullCalcOnLoad=\"1\"/><extLst/>"), std::string::npos);
}

namespace {

// The process id in the name keeps simultaneous runs apart. The caller removes the folder.
std::filesystem::path scratchFolder(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

// A file that does not exist reads as an empty text, so callers check the content instead of an
// error.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

} // namespace

// openpyxl (Debian's python3-openpyxl) reads back every cell, formula and cached value we wrote.
TEST(WorkbookWriterTests, OpenpyxlReadsTheSameCells)
{
    // The same interpreter path is tested here and used below, so another python3 on the PATH
    // cannot make the check pass and the run fail.
    if (std::system("/usr/bin/python3 -c 'import openpyxl' > /dev/null 2>&1") != 0) GTEST_SKIP() << "python3-openpyxl is not installed";
    const auto bytes = createWorkbook(salesWorkbook(), "1565C0");
    ASSERT_TRUE(bytes);
    const auto folder = scratchFolder("workbook-openpyxl");
    std::ofstream(folder / "book.xlsx", std::ios::binary) << *bytes;
    // The file is loaded twice because openpyxl gives either formulas or stored values per load;
    // lines start with "cell" or "cached" to tell them apart. Booleans are tested before numbers,
    // as a Python bool is also an int. Numbers are written as floats, so a value has one spelling
    // whether it was read as an int or not.
    const std::string script =
        "import openpyxl,sys\n"
        "out=open(sys.argv[2],'w',encoding='utf-8')\n"
        "for data_only in (False, True):\n"
        "  wb=openpyxl.load_workbook(sys.argv[1], data_only=data_only)\n"
        "  for ws in wb.worksheets:\n"
        "    for row in ws.iter_rows():\n"
        "      for c in row:\n"
        "        if c.value is None: continue\n"
        "        v=c.value\n"
        "        kind='b' if isinstance(v,bool) else 'n' if isinstance(v,(int,float)) else 's'\n"
        "        if kind=='n': v=repr(float(v))\n"
        "        out.write('%s\\t%s!%s\\t%s\\t%s\\n' % ('cached' if data_only else 'cell', ws.title, c.coordinate, kind, str(v).replace('\\n','\\\\n')))\n"
        "  if not data_only:\n"
        "    ws=wb['Omzet']\n"
        "    out.write('frozen\\t%s\\n' % ws.freeze_panes)\n"
        "    out.write('bold\\t%s\\t%s\\n' % (ws['A1'].font.b, ws['A1'].fill.fgColor.rgb))\n"
        "    out.write('format\\t%s\\n' % ws['C4'].number_format)\n";
    std::ofstream(folder / "read.py") << script;
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + (folder / "read.py").string() + "' '" + (folder / "book.xlsx").string() + "' '" +
                           (folder / "cells.txt").string() + "'")
                              .c_str()),
              0);
    const std::string cells = readText(folder / "cells.txt");
    std::filesystem::remove_all(folder);
    // Each expected line is searched with its line end, so 0.459 does not match a longer number
    // that starts with the same digits. That value is 980 / 2135.25 = 0.45896, rounded to three
    // decimals.
    for (const std::string line : {"cell\tOmzet!A1\ts\tMaand", "cell\tOmzet!B2\tn\t1200.5", "cell\tOmzet!C3\ts\t=ROUND(B3/SUM(B2:B4),3)",
                                   "cell\tOmzet!D4\tb\tTrue", "cell\tOmzet!E5\ts\tëën \"quote\" <tag> & 😀", "cell\tKosten!B2\ts\t='Omzet'!B5*0.25",
                                   "cached\tOmzet!B5\tn\t2135.25", "cached\tOmzet!C3\tn\t0.459", "cached\tOmzet!D3\ts\tlaag",
                                   "cached\tKosten!B2\tn\t533.8125", "cached\tOmzet!C5\tn\t-1601.4375", "frozen\tA2", "bold\tTrue\tFF1565C0", "format\t0.##"})
        EXPECT_NE(cells.find(line + "\n"), std::string::npos) << line << "\n" << cells;
    // Cells whose formula the engine cannot compute carry no cached value.
    EXPECT_EQ(cells.find("cached\tOmzet!D2"), std::string::npos);
    EXPECT_EQ(cells.find("cached\tKosten!B3"), std::string::npos);
}

// LibreOffice opens the file without repair and, recalculating on load, arrives at the values our
// engine stored for every formula it computes.
TEST(WorkbookWriterTests, LibreOfficeRecalculatesToTheStoredValues)
{
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    std::vector<std::vector<InputCell>> rows{{text("Formule"), text("Waarde")}};
    const std::vector<std::string> formulas{
        "SUM(D1:D6)", "AVERAGE(D1:D6)", "MIN(D1:D6)", "MAX(D1:D6)", "MEDIAN(D1:D6)", "COUNT(D1:D6)", "COUNTA(D1:D6)",
        "COUNTIF(D1:D6,\">2\")", "SUMIF(D1:D6,\">2\",D1:D6)", "ROUND(D2/7,3)", "ROUNDUP(D2/7,1)", "ROUNDDOWN(-D2/7,2)", "ABS(D5)",
        "SQRT(D4)", "IF(D2>3,\"groot\",\"klein\")", "AND(D1>0,D2>0)", "OR(D1>5,D2>5)", "NOT(D1>5)", "CONCAT(\"a\",D1,\"b\")",
        "CONCATENATE(\"x\",D3)", "2^3^2", "-2^2", "1+2*3-4/8", "50%", "(D1+D2)*D3", "\"a\"&\"b\"", "D1=1", "D1<>1", "SUM(D1:D6)/COUNT(D1:D6)",
    };
    const std::vector<double> data{1, 4.5, 3, 16, -7.25, 10};
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        std::vector<InputCell> row{text(formulas[i]), formula(formulas[i])};
        // There are more formulas than data values, so the first rows alone get column D; the
        // empty cell keeps column C free between formula and data.
        if (i < data.size()) row.insert(row.end(), {empty(), number(data[i])});
        rows.push_back(row);
    }
    // Row 1 holds headers, so the data column's first value sits in row 2; shift the references down.
    for (auto& row : rows)
        if (row.size() > 1 && row[1].isFormula()) {
            // Column B alone is rewritten, while column A keeps the formula as listed, as a label.
            // Both engines read their formulas from these same rows, so the comparison is always
            // between identical formulas.
            std::string& f = std::get<std::string>(row[1].content);
            for (auto at = f.find("D1:D6"); at != std::string::npos; at = f.find("D1:D6")) f.replace(at, 5, "D2:D7");
            for (int k = 6; k >= 1; --k)
                for (auto at = f.find("D" + std::to_string(k)); at != std::string::npos; at = f.find("D" + std::to_string(k), at + 2))
                    if (at + 2 >= f.size() || !std::isdigit(static_cast<unsigned char>(f[at + 2]))) f.replace(at, 2, "D" + std::to_string(k + 1));
        }
    const std::vector<InputSheet> sheets{{"Formules", rows}};
    const auto bytes = createWorkbook(sheets, "1565C0");
    ASSERT_TRUE(bytes);
    const auto folder = scratchFolder("workbook-libreoffice");
    std::ofstream(folder / "book.xlsx", std::ios::binary) << *bytes;
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' timeout 120 soffice -env:UserInstallation=file://" + folder.string() +
                                "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false' book.xlsx > log.txt 2>&1";
    // LibreOffice's own output goes to the log file, which becomes the message when the conversion
    // fails.
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(folder / "log.txt");
    const std::string csv = readText(folder / "book.csv");
    std::filesystem::remove_all(folder);
    ASSERT_FALSE(csv.empty());

    // Our engine's values for the same cells.
    SheetCells cells;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            // One letter is enough for the column, as the rows here have at most four cells.
            const std::string name = std::string(1, static_cast<char>('A' + k)) + std::to_string(r + 1);
            // A formula goes in with a null value, so what comes out was calculated by the engine
            // and not copied from the input.
            if (rows[r][k].isFormula()) cells[name] = FormulaCell{CellValue::null(), std::get<std::string>(rows[r][k].content)};
            else cells[name] = FormulaCell{std::get<CellValue>(rows[r][k].content), std::nullopt};
        }
    const auto results = FormulaEvaluator::evaluateAll({{"Formules", cells}});
    std::istringstream lines(csv);
    std::string line;
    int row = 0;
    int compared = 0;
    // Lines can be counted as rows because none of these cells contains a line break. The first is
    // the header and has nothing to compare.
    while (std::getline(lines, line)) {
        ++row;
        if (row == 1) continue;
        // Second field, unquoting a quoted text.
        std::vector<std::string> fields;
        std::string field;
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') {
                // Inside quotes a doubled quote stands for one. The labels in column A need this:
                // COUNTIF(D1:D6,">2") contains both quotes and a comma, and a plain split at
                // commas would put the wrong text in the second field.
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') field += line[++i];
                else quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.push_back(field);
                field.clear();
            } else if (c != '\r') {
                field += c;
            }
        }
        // The last field has no comma after it, so it is added once the line ends.
        fields.push_back(field);
        ASSERT_GE(fields.size(), 2u) << line;
        // Results are keyed by sheet name and cell, as in "Formules!B2".
        const auto ours = results.find("Formules!B" + std::to_string(row));
        ASSERT_NE(ours, results.end()) << line;
        const CellValue& value = ours->second;
        // The CSV shows numbers with fewer digits than a double holds, so they are compared within
        // a small margin. Booleans appear in the export as TRUE and FALSE.
        if (value.isNumber()) EXPECT_NEAR(std::strtod(fields[1].c_str(), nullptr), value.asNumber(), 1e-9) << line;
        else if (value.isBoolean()) EXPECT_EQ(fields[1], value.asBoolean() ? "TRUE" : "FALSE") << line;
        else EXPECT_EQ(fields[1], textForm(value)) << line;
        ++compared;
    }
    // Guards against an export that stops early: without this count, missing rows would pass
    // unnoticed.
    EXPECT_EQ(compared, static_cast<int>(formulas.size()));
}

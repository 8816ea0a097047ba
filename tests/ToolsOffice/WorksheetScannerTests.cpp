/*
 * Runs the same worksheet text through WorksheetScanner and through a pugixml document, turns both
 * results into lists of Seen and requires the lists to be equal, so the document path is the
 * reference and the expected cells are not spelled out by hand. Text that the scanner declines has
 * to come back from scanned as nullopt, not as a partial list. The last test works one level
 * higher: it rewrites the sheet inside a workbook archive and requires QueryTable::load to give
 * the same header and rows for each variant.
 */
#include "ToolsOffice/WorksheetScanner.h"

#include "ToolsOffice/SheetFileReaders.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

using namespace ToolsOffice;

namespace {

// Common form for a cell from either reader, so that two lists can be compared with one ==. The
// texts are owned copies, which lets a Seen outlive the callback that delivered the cell. An
// absent attribute and an empty one both end up as an empty string here.
struct Seen {
    std::string reference;
    std::string type;
    std::string style;
    CellValue value;
    std::optional<std::string> formula;
    bool hasValue = false;
    friend bool operator==(const Seen&, const Seen&) = default;
};

// gtest finds this through the type's namespace and uses it to print both lists when a comparison
// fails. The kind is printed as a number behind the text, because a number 1 and a text "1" could
// otherwise look alike in the message. A cell without a formula shows f=-.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << seen.reference << " t=" << seen.type << " s=" << seen.style << " value=" << textForm(seen.value) << "/" << static_cast<int>(seen.value.kind())
               << " f=" << seen.formula.value_or("-") << " v=" << seen.hasValue;
}

// Both readers resolve t="s" cells against this table, so index 1 means "Oost" and valid indexes
// stop at 1.
const std::vector<std::string> strings{"Noord", "Oost"};

// Since the callback keeps returning true, a false from scan means that the scanner itself gave
// up. Any cells gathered up to then are dropped, so a caller cannot mistake part of a sheet for
// the whole. An empty vector is a different answer: a complete scan that met no cells.
std::optional<std::vector<Seen>> scanned(const std::string& xml)
{
    std::vector<Seen> cells;
    WorksheetScanner scanner(xml, strings);
    const bool complete = scanner.scan([&cells](ScannedCell& cell) {
        cells.push_back({std::string(cell.reference), std::string(cell.type), std::string(cell.style), cell.content.value, cell.content.formula, cell.hasValue});
        return true;
    });
    if (!complete) return std::nullopt;
    return cells;
}

// What the document reader makes of the same text.
std::vector<Seen> parsed(const std::string& xml)
{
    pugi::xml_document document;
    // The default options already turn \r\n and a lone \r into \n and expand entities, so
    // "een\r\ntwee\rdrie" is read as three lines separated by \n. parse_ws_pcdata is added because
    // pugixml otherwise drops text nodes that hold nothing but white space.
    const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration) & ~pugi::parse_doctype;
    EXPECT_TRUE(document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8)) << xml;
    std::vector<Seen> cells;
    const std::string spreadsheet(spreadsheetNamespace);
    // Cells are matched by namespace as well as by local name, so a c element bound to another
    // namespace stays out of the reference list.
    for (const pugi::xml_node cell : descendants(document.document_element(), "c", spreadsheet)) {
        // hasValue below records whether a v element exists, not whether it holds text: <v></v>
        // counts as present, while <c r="A1"/> has none.
        const FormulaCell content = readCellValue(cell, strings);
        cells.push_back({cell.attribute("r").value(), cell.attribute("t").value(), cell.attribute("s").value(), content.value, content.formula,
                         static_cast<bool>(firstChild(cell, "v", spreadsheet))});
    }
    return cells;
}

// Wraps cell markup in a single row of a minimal sheet, so a case has to spell out just the part
// it is about. The markup goes in unescaped and unchecked, which the declined cases rely on to
// produce broken XML.
std::string sheet(const std::string& cells, const std::string& root = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">",
                  const std::string& end = "</worksheet>")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + root + "<sheetData><row r=\"1\">" + cells + "</row></sheetData>" + end;
}

} // namespace

// The one-pass reader sees every cell exactly as the document reader does.
TEST(WorksheetScannerTests, CellsReadAsTheDocumentReaderReadsThem)
{
    // The odd inputs matter as much as the regular ones. In the shared strings case, 1 picks the
    // second string, while 9, x and -1 match no entry. The test does not say what such a cell
    // becomes, just that both readers make the same of it.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"numbers", "<c r=\"A1\"><v>1.5</v></c><c r=\"B1\" s=\"3\"><v>-2e3</v></c><c r=\"C1\"><v> 7 </v></c><c r=\"D1\"><v>abc</v></c>"},
        {"shared strings", "<c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>9</v></c><c r=\"C1\" t=\"s\"><v>x</v></c><c r=\"D1\" t=\"s\"><v>-1</v></c>"},
        {"booleans, errors, formula texts", "<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>true</v></c><c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c>"
                                            "<c r=\"D1\" t=\"str\"><f>A1&amp;\"x\"</f><v></v></c><c r=\"E1\"><v></v></c>"},
        {"inline strings", "<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>vet</t></r><r><t xml:space=\"preserve\"> en </t></r><rPh><t>ruby</t></rPh></is></c>"
                           "<c r=\"B1\" t=\"inlineStr\"/><c r=\"C1\" t=\"inlineStr\"><is><t/></is></c>"},
        {"formulas", "<c r=\"A1\"><f>SUM(B1:C1)</f><v>3</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B4\" si=\"0\">C1*2</f><v>4</v></c>"
                     "<c r=\"C1\"><f t=\"shared\" si=\"0\"/><v>5</v></c><c r=\"D1\"><f>1/0</f></c><c r=\"E1\"><f></f><v>2</v></c>"},
        {"empty and odd cells", "<c r=\"A1\"/><c r=\"B1\" s=\"2\"></c><c><v>1</v></c><c r=\"zz9\" t=\"n\"><v>2</v></c><c r='C1'  s = '4' ><v>3</v><v>4</v></c>"},
        {"entities and line ends", "<c r=\"A1\" t=\"str\"><v>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos; &#233; &#x1F600;</v></c>"
                                   "<c r=\"B1\" t=\"inlineStr\"><is><t>een\r\ntwee\rdrie</t></is></c><c r=\"C&#49;\"><v>1</v></c>"},
        {"comments and instructions", "<!-- a --><c r=\"A1\"><?pi x?><v>1</v><!-- b --></c>"},
    };
    for (const auto& [name, cells] : cases) {
        const std::string xml = sheet(cells);
        const auto fast = scanned(xml);
        ASSERT_TRUE(fast) << name;
        EXPECT_EQ(*fast, parsed(xml)) << name;
        // Two empty lists would also be equal, so this makes sure that the comparison covered at
        // least one cell.
        EXPECT_FALSE(fast->empty()) << name;
    }
    // A prefixed worksheet namespace, and a second prefix bound to another namespace on the root.
    const std::string fixed = "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:o=\"urn:other\"><x:sheetData>"
                              "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c><o:c r=\"B1\"><o:v>2</o:v></o:c><c r=\"C1\"><v>3</v></c></x:row></x:sheetData></x:worksheet>";
    // Of the three cells, x:c alone is in the spreadsheet namespace. o:c belongs to urn:other, and
    // the bare c has no namespace at all because the root declares no default one. That is why the
    // size must be 1.
    const auto fast = scanned(fixed);
    ASSERT_TRUE(fast);
    EXPECT_EQ(*fast, parsed(fixed));
    EXPECT_EQ(fast->size(), 1U);
}

TEST(WorksheetScannerTests, LeavesOtherXMLToTheDocumentReader)
{
    // Being declined does not mean being invalid: CDATA is well-formed XML, yet it stands here
    // beside unclosed and mismatched tags. The truncated case is cut at 120 characters, which
    // falls inside the root tag, as the declaration and its line break take 56 and the root tag
    // another 77. The NUL case passes a length of 23, 22 for the cell and one for the NUL, because
    // a string built from the bare literal would end before it.
    const std::vector<std::pair<std::string, std::string>> declined{
        {"document type", "<!DOCTYPE worksheet []>" + sheet("<c r=\"A1\"><v>1</v></c>")},
        {"CDATA", sheet("<c r=\"A1\" t=\"str\"><v><![CDATA[<b>]]></v></c>")},
        {"namespace below the root", sheet("<c r=\"A1\"><v>1</v></c><o:c xmlns:o=\"urn:other\" r=\"B1\"><o:v>2</o:v></o:c>")},
        {"markup inside a value", sheet("<c r=\"A1\"><v>1<!--x-->2</v></c>")},
        {"unknown entity", sheet("<c r=\"A1\" t=\"str\"><v>&nbsp;</v></c>")},
        {"reference to nothing", sheet("<c r=\"A1\" t=\"str\"><v>&#0;</v></c>")},
        {"unclosed cell", sheet("<c r=\"A1\"><v>1</v>")},
        {"mismatched end", sheet("<c r=\"A1\"><v>1</v></d>")},
        {"truncated", sheet("<c r=\"A1\"><v>1</v></c>").substr(0, 120)},
        {"attribute without quotes", sheet("<c r=A1><v>1</v></c>")},
        {"less-than in an attribute", sheet("<c r=\"A<1\"><v>1</v></c>")},
        {"two roots", sheet("<c r=\"A1\"><v>1</v></c>") + "<worksheet/>"},
        {"nested cells", sheet("<c r=\"A1\"><c r=\"B1\"/></c>")},
        {"name starting with a digit", sheet("<c r=\"A1\"><1v>1</1v></c>")},
        {"attributes without space between", sheet("<c r=\"A1\"s=\"1\"><v>1</v></c>")},
        {"text outside the root", "x" + sheet("<c r=\"A1\"><v>1</v></c>")},
        {"a late declaration", sheet("<?xml version=\"1.0\"?><c r=\"A1\"><v>1</v></c>")},
        {"a prefix declared twice", "<worksheet xmlns=\"urn:a\" xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>"},
        {"a NUL byte", sheet(std::string("<c r=\"A1\"><v>1</v></c>\0", 23))},
        {"a surrogate reference", sheet("<c r=\"A1\" t=\"str\"><v>&#xD800;</v></c>")},
    };
    for (const auto& [name, xml] : declined) EXPECT_FALSE(scanned(xml)) << name;
    // The visitor can stop the scan.
    const std::string two = sheet("<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>");
    WorksheetScanner scanner(two, strings);
    int visited = 0;
    // The visitor answers 1 < 1, so false, at the first cell, and the second must not be
    // delivered. scan returns false here just as it does for declined text, so a caller that stops
    // early has to remember that itself.
    EXPECT_FALSE(scanner.scan([&visited](ScannedCell&) { return ++visited < 1; }));
    EXPECT_EQ(visited, 1);
}

// Whichever way a sheet is read, the query table is the same: sheets the one-pass reader declines
// and formulas without a stored result go through the document and the formula engine.
TEST(WorksheetScannerTests, QueryTablesDoNotDependOnTheReader)
{
    // The formula in B3 doubles the 4 in B2, which gives the 8 that the variants below must
    // reproduce, with or without a stored result.
    const auto bytes = createWorkbook({{"Data",
                                        {{InputCell::value(CellValue::text("Regio")), InputCell::value(CellValue::text("Bedrag"))},
                                         {InputCell::value(CellValue::text("Noord")), InputCell::value(CellValue::number(4))},
                                         {InputCell::value(CellValue::text("Zuid")), InputCell::formula("B2*2")}}}},
                                      "1565C0");
    ASSERT_TRUE(bytes);
    auto package = ZipPackage::init(*bytes);
    ASSERT_TRUE(package);
    const std::string original = package->entries().at("xl/worksheets/sheet1.xml");
    // Each variant starts from a fresh copy of the package and the original sheet text, so changes
    // do not add up and the other parts stay the same. If archiving fails, the result is an empty
    // string.
    auto variant = [&](auto&& change) {
        ZipPackage copy = *package;
        std::string text = original;
        change(text);
        copy.setEntry("xl/worksheets/sheet1.xml", text);
        return copy.archive().value_or("");
    };
    const auto expected = QueryTable::load(*bytes, ".xlsx", std::nullopt);
    ASSERT_TRUE(expected);
    // The first of the three rows becomes the header, which leaves two, and rows[1][1] is
    // therefore the formula cell.
    ASSERT_EQ(expected->rows.size(), 2U);
    EXPECT_EQ(expected->rows[1][1], CellValue::number(8));
    const std::vector<std::pair<std::string, std::string>> variants{
        {"document type", variant([](std::string& text) { text.insert(text.find("<worksheet"), "<!DOCTYPE worksheet>"); })},
        {"no stored result", variant([](std::string& text) {
             const auto at = text.find("<v>8</v>");
             // A failed ASSERT returns from this lambda alone, not from the test. It still keeps
             // erase from being called with npos, which would throw.
             ASSERT_NE(at, std::string::npos) << text;
             // The 8 is the length of the element <v>8</v>, not the value in it. The formula stays
             // in the cell, so its result has to be calculated.
             text.erase(at, 8);
         })},
        {"cells out of order", variant([](std::string& text) {
             const auto second = text.find("<row r=\"2\"");
             const auto third = text.find("<row r=\"3\"");
             const auto end = text.find("</sheetData>");
             // Row 3 is the last row, so its text runs up to the end of sheetData. The rows swap
             // places but keep their r attributes, so a reader that went by position instead of
             // reference would return Zuid before Noord.
             const std::string row2 = text.substr(second, third - second), row3 = text.substr(third, end - third);
             text.replace(second, end - second, row3 + row2);
         })},
    };
    for (const auto& [name, file] : variants) {
        const auto table = QueryTable::load(file, ".xlsx", std::nullopt);
        ASSERT_TRUE(table) << name << ": " << table.error().message;
        EXPECT_EQ(table->header, expected->header) << name;
        EXPECT_EQ(table->rows, expected->rows) << name;
    }
}

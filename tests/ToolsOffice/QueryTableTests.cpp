/*
 * Pins down how sheet data becomes a table that can be queried. Readers for delimited text,
 * workbooks and OpenDocument sheets each yield a sheet name and a sparse grid, keyed by zero-based
 * row and then column, and buildQueryTable turns such a grid into a header and rows. The tests
 * build their input in memory, as literal grids, byte strings or zip packages, so they share no
 * state and can run in any order. Expected error messages are compared word for word, so rewording
 * one in the code means changing it here too.
 */
#include "ToolsOffice/QueryTable.h"

#include "ToolsOffice/SheetFileReaders.h"
#include "ToolsOffice/WorkbookWriter.h"
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ToolsOffice;

namespace {

CellValue text(std::string t) { return CellValue::text(std::move(t)); }
CellValue number(double x) { return CellValue::number(x); }

} // namespace

TEST(QueryTableTests, NumbersInTextFollowTheSheetConventions)
{
    // A single dot before exactly three digits groups thousands, so "1.234" is 1234, unless the
    // part before it starts with a zero: "0.234" and "01.234" stay decimals. A lone comma is
    // decimal even before three digits. With both signs present the last one is decimal, and a
    // percent sign divides by 100. The no-break space literal is split in two because a hex escape
    // would otherwise swallow the zeros after it.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"1.234", 1234}, {"0.234", 0.234}, {"1.5", 1.5}, {"1,234", 1.234}, {"1.234,5", 1234.5}, {"1,234.5", 1234.5},
        {"12,5%", 0.125}, {"1 000", 1000}, {"1'000", 1000}, {"1\xC2\xA0" "000", 1000}, {" -7 ", -7}, {"1.234.567", 1234567},
        {"€ 5", std::nullopt}, {"+5", std::nullopt}, {"1e3", std::nullopt}, {".5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
        {"01.234", 1.234},
    };
    for (const auto& [input, expected] : cases) {
        const auto result = queryNumber(text(input));
        // Stops the test on a mismatch, so the dereference below is reached only when both sides
        // hold a value.
        ASSERT_EQ(result.has_value(), expected.has_value()) << input;
        if (expected) {
            EXPECT_DOUBLE_EQ(*result, *expected) << input;
        }
    }
    // Infinity counts as no number, and a boolean is not read as 1 or 0.
    EXPECT_EQ(queryNumber(number(HUGE_VAL)), std::nullopt);
    EXPECT_EQ(queryNumber(CellValue::boolean(true)), std::nullopt);
    EXPECT_EQ(*queryNumber(number(2.5)), 2.5);
}

TEST(QueryTableTests, TablesFindTheirHeaderRowAndColumns)
{
    // A title, a blank row, then the names and the data, in columns C to E.
    SheetGrid cells{
        {0, {{2, text("Omzet per regio")}}},
        {1, {{2, text("   ")}}},
        {2, {{2, text("Regio")}, {3, text("Bedrag")}, {4, text("")}}},
        {3, {{2, text("Noord")}, {3, text("1.234,5")}, {4, number(3)}}},
        {5, {{2, text("Zuid")}, {3, number(99)}, {600, number(1)}}},
    };
    // The title row has one filled cell and the next only spaces, so row 2 becomes the header.
    const auto table = buildQueryTable({"Blad1", {"Blad1", "Blad2"}, cells});
    ASSERT_TRUE(table);
    // The blank third name falls back to its column letter: index 4 is E.
    EXPECT_EQ(table->header, (std::vector<std::string>{"Regio", "Bedrag", "E"}));
    // Counted from one, so grid column 2 gives 3.
    EXPECT_EQ(table->firstColumn, 3);
    // The gap at grid row 4 yields no empty row; rows 3 and 5 become neighbours.
    ASSERT_EQ(table->rows.size(), 2u);
    // The row is as wide as the header: the missing cell in column E is filled with null, and the
    // stray value in column 600 is dropped.
    EXPECT_EQ(table->rows[1], (std::vector<CellValue>{text("Zuid"), number(99), CellValue::null()}));

    // Numbers only: the first row is the header, named by the numbers' texts.
    const auto numbers = buildQueryTable({"Blad1", {"Blad1"}, {{0, {{0, number(1)}, {1, number(2.5)}}}, {1, {{0, number(3)}}}}});
    EXPECT_EQ(numbers->header, (std::vector<std::string>{"1", "2.5"}));
    EXPECT_EQ(numbers->rows.size(), 1u);
    // An empty grid is a table without columns, not an error.
    EXPECT_TRUE(buildQueryTable({"Blad1", {"Blad1"}, {}})->header.empty());

    // Exactly 100000 filled rows, the header row included, still load; the row added at index
    // 100000 is number 100001 and tips it over.
    SheetGrid many;
    for (std::int64_t row = 0; row < 100000; ++row) many[row][0] = number(1);
    EXPECT_TRUE(buildQueryTable({"Blad1", {"Blad1"}, many}));
    many[100000][0] = number(1);
    EXPECT_EQ(buildQueryTable({"Blad1", {"Blad1"}, many}).error().message, "Het werkblad heeft meer dan 100000 gevulde rijen; filter of splits het eerst.");
}

TEST(QueryTableTests, DelimitedFilesReadAsTheirDialect)
{
    // The comma stands inside quotes and does not count.
    EXPECT_EQ(detectDelimiter("a;b;\"c,d\""), ';');
    // One of each is a tie, which the comma wins; it is also the answer when no delimiter occurs.
    EXPECT_EQ(detectDelimiter("a,b;c"), ',');
    EXPECT_EQ(detectDelimiter("abc"), ',');
    EXPECT_EQ(detectDelimiter("a\tb\tc|d"), '\t');

    // Packs the edge cases into one input: a byte order mark that must not end up in the first
    // name, doubled quotes, a line break inside quotes, a blank line, text after a closing quote,
    // invalid UTF-8 and a quote that never closes.
    const auto csv = readDelimitedSheet("\xEF\xBB\xBFnaam;bedrag\r\n\"de \"\"Boer\"\"\";\"1,5\r\nregel\"\r\n\"\";\n\n\"ab\"c;x\xFF\n\xE2\x82y\n\"open", false);
    EXPECT_EQ(csv.sheetName, "Sheet1");
    const SheetGrid expected{
        {0, {{0, text("naam")}, {1, text("bedrag")}}},
        {1, {{0, text("de \"Boer\"")}, {1, text("1,5\r\nregel")}}},
        {2, {{0, text("")}}},
        {4, {{0, text("abc")}, {1, text("x\xEF\xBF\xBD")}}},
        // A sequence cut short is one replacement character, not one per byte.
        {5, {{0, text("\xEF\xBF\xBDy")}}},
    };
    // Comparing whole grids also proves what is absent. A quoted empty field is kept as empty text
    // while an unquoted one leaves no cell, the blank line uses up index 3 without a row, and the
    // unclosed last field adds nothing.
    EXPECT_EQ(csv.cells, expected);
    // With the flag set, tabs separate and the comma stays inside its cell.
    const auto tsv = readDelimitedSheet("a,b\tc\n", true);
    EXPECT_EQ(tsv.cells.at(0).at(0), text("a,b"));
    EXPECT_EQ(tsv.cells.at(0).at(1), text("c"));
}

TEST(QueryTableTests, DateSerialsBecomeCalendarDates)
{
    // Serial 60 is the 29 February 1900 that spreadsheets count but the calendar lacks, so it
    // shares the 28th with 59. Up to there days count from 1899-12-31, and from 61 on from
    // 1899-12-30: 61 days later is 1 March. A time fraction is cut off, and values that fit no
    // date come back as number text.
    const std::vector<std::pair<double, std::string>> cases{
        {1, "1900-01-01"}, {59, "1900-02-28"}, {60, "1900-02-28"}, {61, "1900-03-01"}, {45292, "2024-01-01"}, {45292.75, "2024-01-01"},
        {0, "1899-12-31"}, {-1, "1899-12-30"}, {std::nan(""), "NaN"}, {1e300, "1e+300"},
        {2958465, "9999-12-31"}, {2958466, "10000-01-01"},
    };
    for (const auto& [serial, date] : cases) EXPECT_EQ(serialDateText(serial), date) << serial;
}

TEST(QueryTableTests, WorkbookSheetsReadCachedComputedAndDateValues)
{
    auto cell = [](CellValue v) { return InputCell::value(std::move(v)); };
    // The writer stores a cached 20 for the formula, since B2 holds 10; the edits below rely on
    // that.
    auto written = createWorkbook({{"Omzet", {{cell(text("Datum")), cell(text("Bedrag"))}, {cell(number(45292)), cell(number(10))}, {cell(number(45293)), InputCell::formula("B2*2")}}},
                                   {"Leeg", {}}},
                                  "1565C0");
    ASSERT_TRUE(written);
    ZipPackage package = *ZipPackage::init(*written);
    // A date style for A2, and a formula whose cached value is gone.
    std::string styles = package.entries().at("xl/styles.xml");
    // These edits need the writer's exact spelling: if a find misses, replace or insert throws
    // std::out_of_range. The lengths 19, 10 and 9 cover the searched text exactly.
    styles.replace(styles.find("<cellXfs count=\"2\">"), 19, "<cellXfs count=\"3\">");
    // Styles are numbered from zero, so the appended third one is the s="2" given to A2.
    styles.insert(styles.find("</cellXfs>"), "<xf numFmtId=\"14\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
    package.setEntry("xl/styles.xml", styles);
    std::string sheet = package.entries().at("xl/worksheets/sheet1.xml");
    sheet.replace(sheet.find("<c r=\"A2\">"), 10, "<c r=\"A2\" s=\"2\">");
    sheet.replace(sheet.find("<v>20</v>"), 9, "");
    package.setEntry("xl/worksheets/sheet1.xml", sheet);
    const std::string bytes = *package.archive();

    const auto reading = readWorkbookSheet(bytes, std::nullopt);
    ASSERT_TRUE(reading) << reading.error().message;
    EXPECT_EQ(reading->sheetNames, (std::vector<std::string>{"Omzet", "Leeg"}));
    // Only A2 got the date style; A3 next to it stays a plain serial.
    EXPECT_EQ(reading->cells.at(1).at(0), text("2024-01-01"));
    EXPECT_EQ(reading->cells.at(2).at(0), number(45293));
    // Its cached value was removed, so this 20 must have been computed from B2*2.
    EXPECT_EQ(reading->cells.at(2).at(1), number(20));
    // Lookup ignores case and outer spaces, yet the error below quotes the name as it was asked
    // for.
    EXPECT_EQ(readWorkbookSheet(bytes, " leeg ")->sheetName, "Leeg");
    EXPECT_EQ(readWorkbookSheet(bytes, " Nope").error().message, "Werkblad \" Nope\" bestaat niet (er zijn: Omzet, Leeg).");
    const auto table = QueryTable::load(bytes, ".xlsx", std::nullopt);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->header, (std::vector<std::string>{"Datum", "Bedrag"}));
    // The extension decides, not the content: the same bytes loaded as .xlsx just above.
    EXPECT_EQ(QueryTable::load(bytes, ".xls", std::nullopt).error().message,
              "Een oud .xls-bestand kan de app niet zelf lezen; sla het in Excel of Numbers op als .xlsx en vraag het opnieuw.");

    EXPECT_TRUE(isDateNumberFormat(14, {}));
    EXPECT_FALSE(isDateNumberFormat(2, {}));
    EXPECT_TRUE(isDateNumberFormat(164, {{164, "h:mm"}}));
    // Letters in a bracketed currency part or in quoted text, such as the d in "dagen", do not
    // make a format a date.
    EXPECT_FALSE(isDateNumberFormat(165, {{165, "[$€-413] #,##0.00"}}));
    EXPECT_FALSE(isDateNumberFormat(166, {{166, "0.00\" dagen\""}}));
}

TEST(QueryTableTests, BlanksAndSheetNamesFollowUnicodeRules)
{
    // A row of no-break spaces is as empty as a row of spaces, and header names lose them.
    const auto table = buildQueryTable({"Blad1", {"Blad1"},
                                        {{0, {{0, text("\u00A0Naam\u00A0")}, {1, text("Bedrag")}}},
                                         {1, {{0, text("\u00A0")}, {1, text("\u2007\u00A0")}}},
                                         {2, {{0, text("a")}, {1, number(1)}}}}});
    ASSERT_TRUE(table);
    EXPECT_EQ(table->header, (std::vector<std::string>{"Naam", "Bedrag"}));
    EXPECT_EQ(table->rows.size(), 1u);

    auto cell = [](CellValue v) { return InputCell::value(std::move(v)); };
    const auto bytes = createWorkbook({{"\u00C4rger", {{cell(text("x"))}}}, {" Rand", {{cell(text("y"))}}}}, "1565C0");
    ASSERT_TRUE(bytes);
    // Case folding reaches beyond ASCII, but accents still count: "Arger" does not match below.
    EXPECT_EQ(readWorkbookSheet(*bytes, " \u00E4RGER ")->sheetName, "\u00C4rger");
    // A name with a leading space is reachable: both sides are trimmed.
    EXPECT_EQ(readWorkbookSheet(*bytes, "rand")->sheetName, " Rand");
    // The double space is right: one from the separator, one from the sheet's own name.
    EXPECT_EQ(readWorkbookSheet(*bytes, "Arger").error().message, "Werkblad \"Arger\" bestaat niet (er zijn: \u00C4rger,  Rand).");
}

TEST(QueryTableTests, OpenDocumentSheetsExpandRepeatsWithinTheirCaps)
{
    // The middle row asks for 1048000 repeats of 16384 empty cells, so expanding it literally
    // would be ruinous. The last row fills columns 0 to 2 with one repeated percentage, then a
    // date in 3 and a boolean in 4.
    const std::string content =
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
        "<office:body><office:spreadsheet><table:table table:name=\"Blad1\">"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Naam</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Deel</text:p><text:p>twee <text:span>regels</text:span></text:p></table:table-cell></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"percentage\" office:value=\"0.15\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-05T10:00:00\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/></table:table-row>"
        "</table:table><table:table table:name=\"Blad2\"/></office:spreadsheet></office:body></office:document-content>";
    ZipPackage package;
    package.setEntry("content.xml", content);
    const auto reading = readOpenDocumentSheet(*package.archive(), std::nullopt);
    ASSERT_TRUE(reading) << reading.error().message;
    EXPECT_EQ(reading->sheetNames, (std::vector<std::string>{"Blad1", "Blad2"}));
    // Paragraphs join with a line break, and text inside a span is kept.
    EXPECT_EQ(reading->cells.at(0).at(1), text("Deel\ntwee regels"));
    // The empty repeated row moves the row index by its capped count and adds no cells.
    const std::int64_t row = 1 + 100000;
    ASSERT_TRUE(reading->cells.contains(row));
    // Just the header and the last row hold cells.
    EXPECT_EQ(reading->cells.size(), 2u);
    EXPECT_EQ(reading->cells.at(row).at(2), number(0.15));
    EXPECT_EQ(reading->cells.at(row).at(3), text("2024-03-05"));
    EXPECT_EQ(reading->cells.at(row).at(4), CellValue::boolean(true));
    // Attributes are found by namespace, not by the prefix the file happens to write.
    ZipPackage prefixed;
    prefixed.setEntry("content.xml",
                      "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                      "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><o:body><o:spreadsheet><t:table t:name=\"Cijfers\">"
                      "<t:table-row t:number-rows-repeated=\"2\"><t:table-cell t:number-columns-repeated=\"2\" o:value-type=\"float\" o:value=\"7.5\"/>"
                      "</t:table-row></t:table></o:spreadsheet></o:body></o:document-content>");
    const auto other = readOpenDocumentSheet(*prefixed.archive(), "cijfers");
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(other->sheetNames, (std::vector<std::string>{"Cijfers"}));
    // Unlike the empty row earlier, a repeated row with values is copied out in full, here to two
    // rows of two cells.
    EXPECT_EQ(other->cells.size(), 2u);
    EXPECT_EQ(other->cells.at(1).at(1), number(7.5));
    // A count of zero repeats nothing and moves nothing; one below zero never moves the index back.
    ZipPackage zero;
    zero.setEntry("content.xml",
                  "<o:document-content xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                  "xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><o:body><o:spreadsheet><t:table t:name=\"S\">"
                  "<t:table-row><t:table-cell t:number-columns-repeated=\"0\" o:value-type=\"float\" o:value=\"1\"/>"
                  "<t:table-cell o:value-type=\"float\" o:value=\"2\"/></t:table-row>"
                  "<t:table-row t:number-rows-repeated=\"0\"><t:table-cell o:value-type=\"float\" o:value=\"3\"/></t:table-row>"
                  "<t:table-row t:number-rows-repeated=\"-5\"><t:table-cell o:value-type=\"float\" o:value=\"4\"/></t:table-row>"
                  "<t:table-row><t:table-cell o:value-type=\"float\" o:value=\"5\"/></t:table-row>"
                  "</t:table></o:spreadsheet></o:body></o:document-content>");
    const auto zeros = readOpenDocumentSheet(*zero.archive(), std::nullopt);
    ASSERT_TRUE(zeros) << zeros.error().message;
    EXPECT_EQ(zeros->cells.size(), 2u);
    // The cell holding 1 vanishes, so 2 moves into column 0; likewise the rows holding 3 and 4
    // vanish and 5 lands in row 1.
    EXPECT_EQ(zeros->cells.at(0).size(), 1u);
    EXPECT_EQ(zeros->cells.at(0).at(0), number(2)) << "a cell repeated zero times takes no column";
    EXPECT_EQ(zeros->cells.at(1).at(0), number(5)) << "rows repeated zero or fewer times take no row";
    ZipPackage empty;
    // A readable archive without content.xml gives an error result.
    empty.setEntry("mimetype", "x");
    EXPECT_EQ(readOpenDocumentSheet(*empty.archive(), std::nullopt).error().message, "Ongeldig OpenDocument-rekenblad.");
}

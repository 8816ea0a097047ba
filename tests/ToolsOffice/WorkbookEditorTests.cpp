/*
 * Builds a small workbook in memory, applies cell changes to its bytes and looks for literal XML
 * fragments in the sheet parts of the result. The bytes go from baseWorkbook through editCells to
 * sheetXML, which unpacks them again. Refused changes are compared by their full Dutch message.
 * The last test has LibreOffice open an edited file, so the stored results are also held against
 * another calculation engine, and it is skipped where that program is not installed.
 */
#include "ToolsOffice/WorkbookEditor.h"

#include "ToolsOffice/WorkbookWriter.h"
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace ToolsOffice;

namespace {

// Cell changes alone, the written file's bytes.
std::expected<std::string, ToolsOfficeError> editCells(std::string_view bytes, const std::vector<CellChange>& changes)
{
    // The three empty arguments leave out the other kinds of change, so a failure here comes from
    // the cells alone.
    auto written = editWorkbook(bytes, changes, {}, {}, {});
    if (!written) return std::unexpected(written.error());
    return std::move(written->bytes);
}

// B4 is the one formula, SUM(B2:B3), which gives 30 until a test changes its inputs. The second
// sheet has no rows. If the workbook cannot be made, the result is an empty string and the calling
// test fails on that.
std::string baseWorkbook()
{
    auto bytes = createWorkbook({{"Omzet",
                                  {{InputCell::value(CellValue::text("Naam")), InputCell::value(CellValue::text("Bedrag"))},
                                   {InputCell::value(CellValue::text("a")), InputCell::value(CellValue::number(10))},
                                   {InputCell::value(CellValue::text("b")), InputCell::value(CellValue::number(20))},
                                   {InputCell::value(CellValue::text("Totaal")), InputCell::formula("SUM(B2:B3)")}}},
                                 {"Notities", {}}},
                                "1565C0");
    return bytes ? *bytes : std::string();
}

// An unreadable archive or a missing part gives an empty text, in which no expected fragment is
// found.
std::string sheetXML(const std::string& bytes, const std::string& part = "xl/worksheets/sheet1.xml")
{
    auto package = ZipPackage::init(bytes);
    if (!package) return {};
    const auto found = package->entries().find(part);
    return found == package->entries().end() ? std::string() : found->second;
}

// The arguments are ordered by how often the tests give them, while CellChange starts with the
// sheet. Without a sheet the change lands on the first one; without a value and a formula it
// clears the cell.
CellChange change(std::string cell, std::optional<CellValue> value, std::optional<std::string> formula = std::nullopt, std::optional<std::string> sheet = std::nullopt)
{
    return CellChange{std::move(sheet), std::move(cell), std::move(value), std::move(formula)};
}

} // namespace

TEST(WorkbookEditorTests, ChecksDescribeSheetsAndRefuseBrokenFiles)
{
    const std::string bytes = baseWorkbook();
    EXPECT_EQ(*checkWorkbook(bytes), "Excel-structuur gecontroleerd: 2 werkbladen: Omzet (A1:B4); Notities (leeg).");
    // 50 MB is 50 * 1024 * 1024 = 52,428,800 bytes, and this is one more. The bytes are no archive
    // either, so the size is judged before the content.
    EXPECT_EQ(checkWorkbook(std::string(52'428'801, 'x')).error().message, "Werkmap is groter dan 50 MB.");
    // A readable archive that has no workbook inside gets a different message from one that is too
    // large.
    ZipPackage notAWorkbook;
    notAWorkbook.setEntry("[Content_Types].xml", "<Types/>");
    EXPECT_EQ(checkWorkbook(*notAWorkbook.archive()).error().message, "Ongeldige Excel-structuur.");
    EXPECT_FALSE(checkWorkbook("not a zip file"));
}

TEST(WorkbookEditorTests, SheetNamesMatchWithoutRegardToCaseInEveryScript)
{
    const auto bytes = createWorkbook({{"\u00DCberblick", {{InputCell::value(CellValue::text("Naam"))}}}}, "1565C0");
    ASSERT_TRUE(bytes);
    const auto edited = editCells(*bytes, {change("A2", CellValue::number(5), std::nullopt, "\u00FCBERBLICK")});
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_NE(sheetXML(*edited).find("<c r=\"A2\"><v>5</v></c>"), std::string::npos) << sheetXML(*edited);
    EXPECT_EQ(editCells(*bytes, {change("A2", CellValue::number(5), std::nullopt, "Uberblick")}).error().message,
              "Werkblad \"Uberblick\" bestaat niet (er zijn: \u00DCberblick). Er is geen bestand opgeslagen.");
}

TEST(WorkbookEditorTests, ChangesWriteValuesFormulasAndRecomputedResults)
{
    const std::string bytes = baseWorkbook();
    EXPECT_EQ(editCells(bytes, {}).error().message, "Geef 1 tot 2000 celwijzigingen, of grafieken of opmaak.");
    EXPECT_EQ(editCells(bytes, std::vector<CellChange>(2001, change("A1", CellValue::number(1)))).error().message,
              "Geef 1 tot 2000 celwijzigingen, of grafieken of opmaak.");
    // The limit counts changes, not cells: 2000 changes to the same cell are accepted, and one
    // more is not.
    EXPECT_TRUE(editCells(bytes, std::vector<CellChange>(2000, change("A1", CellValue::number(1)))));
    // Rows start at 1, so A0 is no cell.
    EXPECT_EQ(editCells(bytes, {change("A0", CellValue::number(1))}).error().message, "Ongeldige celverwijzing: A0");
    EXPECT_EQ(editCells(bytes, {change("A1", CellValue::number(1), std::nullopt, "Nope")}).error().message,
              "Werkblad \"Nope\" bestaat niet (er zijn: Omzet, Notities). Er is geen bestand opgeslagen.");

    // The batch mixes forms that must end up normalised. "$c$2" becomes C2, a text starting with
    // "=" becomes a formula, but a lone "=" stays a text. In C4 the formula wins over the value 9,
    // and its semicolon becomes a comma. D5 is changed twice and the last change counts.
    const auto edited = editCells(bytes, {
                                                change("B2", CellValue::number(15)),
                                                change("$c$2", CellValue::text("=B2*2")),
                                                change("C3", CellValue::text("=")),
                                                change("C4", CellValue::number(9), "=SUM(C2;B4)"),
                                                change("A3", std::nullopt),
                                                change("D5", CellValue::text("een tekst van zeven en twintig")),
                                                change("D5", CellValue::text("zeven!!")),
                                                change("A1", CellValue::boolean(true), std::nullopt, "NOTITIES"),
                                            });
    ASSERT_TRUE(edited) << edited.error().message;
    const std::string xml = sheetXML(*edited);
    // The results follow from each other: B2 = 15 makes C2 = 30 and B4 = 15 + 20 = 35, so C4 = 65.
    // This needs a recalculation after the whole batch, including B4, which was not changed
    // itself. The cleared A3 keeps its empty element. Column D is 9 wide for the seven characters
    // of "zeven!!", so the longer text it replaced leaves no trace.
    for (const std::string expected : {
             "<c r=\"B2\"><v>15</v></c><c r=\"C2\"><f>B2*2</f><v>30</v></c>",
             "<c r=\"C3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">=</t></is></c>",
             "<c r=\"A3\"/>",
             "<c r=\"B4\"><f>SUM(B2:B3)</f><v>35</v></c><c r=\"C4\"><f>SUM(C2,B4)</f><v>65</v></c>",
             "<row r=\"5\"><c r=\"D5\" t=\"inlineStr\"><is><t xml:space=\"preserve\">zeven!!</t></is></c></row>",
             // Columns A and B were described by the writer; C and D get widths from their longest texts.
             "<col min=\"3\" max=\"3\" width=\"8\" customWidth=\"1\"/><col min=\"4\" max=\"4\" width=\"9\" customWidth=\"1\"/></cols>",
         })
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    EXPECT_NE(sheetXML(*edited, "xl/worksheets/sheet2.xml").find("<c r=\"A1\" t=\"b\"><v>1</v></c>"), std::string::npos);
    // The reported ranges grow with the edits: D5 is now the last cell of the first sheet, and the
    // sheet that was empty reports A1.
    EXPECT_EQ(*checkWorkbook(*edited), "Excel-structuur gecontroleerd: 2 werkbladen: Omzet (A1:D5); Notities (A1:A1).");

    // An "=" carrying an accent is one user-perceived character, so it stays a text.
    const auto accented = editCells(bytes, {change("C3", CellValue::text("=\u0301"))});
    ASSERT_TRUE(accented) << accented.error().message;
    EXPECT_NE(sheetXML(*accented).find("<c r=\"C3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">=\u0301</t></is></c>"), std::string::npos);
}

TEST(WorkbookEditorTests, SharedFormulaHeadsAreRefused)
{
    ZipPackage package = *ZipPackage::init(baseWorkbook());
    std::string xml = package.entries().at("xl/worksheets/sheet1.xml");
    const std::string original = "<f>SUM(B2:B3)</f>";
    // This makes B4 the head of a shared formula that covers B4:C4. In such a group the head holds
    // the formula text and the other cells refer to it by the si number, so overwriting the head
    // would take their formula away.
    xml.replace(xml.find(original), original.size(), "<f t=\"shared\" ref=\"B4:C4\" si=\"0\">SUM(B2:B3)</f>");
    package.setEntry("xl/worksheets/sheet1.xml", xml);
    const std::string bytes = *package.archive();
    // The message repeats the reference as it was given, in lower case.
    EXPECT_EQ(editCells(bytes, {change("b4", CellValue::number(1))}).error().message,
              "Cel b4 bevat een gedeelde formule voor meer cellen; pas die cellen elk apart aan. Er is geen bestand opgeslagen.");
}

// The edited file opens in LibreOffice, which recalculates it to the values the engine stored.
TEST(WorkbookEditorTests, LibreOfficeOpensTheEditedFile)
{
    if (std::system("command -v soffice > /dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    // The formula is passed without a leading "=". B4 is recalculated to 35, so C2 is 35 / 15.
    const auto edited = editCells(baseWorkbook(), {change("B2", CellValue::number(15)), change("C2", std::nullopt, "B4/B2")});
    ASSERT_TRUE(edited);
    // The process id keeps test runs that overlap in separate folders.
    const auto folder = std::filesystem::temp_directory_path() / ("workbook-edit-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // LibreOffice opens it.
    std::ofstream(folder / "book.xlsx", std::ios::binary) << *edited;
    // HOME and the profile both point into the scratch folder, which keeps the run away from the
    // user's own LibreOffice settings and from an instance already open. The timeout ends a
    // conversion that hangs.
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' timeout 120 soffice -env:UserInstallation=file://" +
                                folder.string() + "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false' book.xlsx > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream csv(folder / "book.csv");
    std::stringstream text;
    text << csv.rdbuf();
    std::filesystem::remove_all(folder);
    // The export shows 15 significant digits, while the file itself stores enough digits to
    // restore the exact double; the next check covers that longer form. Column C is used in one
    // row, which gives the other rows a trailing comma.
    EXPECT_EQ(text.str(), "Naam,Bedrag,\na,15,2.33333333333333\nb,20,\nTotaal,35,\n");
    EXPECT_NE(sheetXML(*edited).find("<f>B4/B2</f><v>2.3333333333333335</v>"), std::string::npos);
}

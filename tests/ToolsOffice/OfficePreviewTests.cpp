/*
 * Checks how office files on disk become preview data: PDF bytes for drawn pages, and
 * PreviewWorkbook values holding sheets of cell texts. Most tests write small files into a
 * temporary folder and pass their paths to OfficePreview, which answers in two layers: the outer
 * result fails when a file cannot be read or converted, the inner optional is empty when the
 * extension has no such preview. Trimming and column naming are tested on values in memory, and so
 * are the equality and hashing of the preview records.
 */
#include "ToolsOffice/OfficePreview.h"

#include "ToolsDocuments/PDFPages.h"
#include "ToolsOffice/DocxWriter.h"
#include "ToolsOffice/WorkbookWriter.h"
#include "ToolsOffice/ZipPackage.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

using namespace ToolsOffice;

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next call sees all its bytes. Binary mode keeps ZIP data and line ends unchanged.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string workbookOf(const std::vector<InputSheet>& sheets) { return createWorkbook(sheets, "1F4E79").value_or(""); }

} // namespace

TEST(OfficePreviewTests, ExtensionsDecideWhichPreviewApplies)
{
    TestSupport::TemporaryFolder folder("preview");
    writeFile(folder / "a.txt", "tekst");
    writeFile(folder / "a.pdf", "%PDF-1.4");
    // The upper-case extensions check that matching ignores case: the sets further down hold only
    // "docx" and "xlsx".
    writeFile(folder / "Verslag.DOCX", DocxWriter(DocumentStyle{}).write("# Verslag\n\nTekst.").value_or(""));
    writeFile(folder / "Cijfers.XLSX", workbookOf({{"Blad1", {{InputCell::value(CellValue::number(3))}}}}));
    struct Case {
        const char* file;
        bool pdf, table;
    };
    // A file that is already a PDF gets no converted PDF either, and of these four only the
    // spreadsheet has both previews.
    for (const auto& c : std::vector<Case>{{"a.txt", false, false}, {"a.pdf", false, false}, {"Verslag.DOCX", true, false},
                                           {"Cijfers.XLSX", true, true}}) {
        SCOPED_TRACE(c.file);
        auto pdf = OfficePreview::pdfData(folder / c.file);
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->has_value(), c.pdf);
        if (*pdf) {
            // Parsing the bytes again shows that they form a PDF that opens; what is drawn on its
            // pages is not checked.
            EXPECT_TRUE(ToolsDocuments::PDFDocument::open(**pdf).has_value());
        }
        auto table = OfficePreview::workbook(folder / c.file);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->has_value(), c.table);
    }
    // The sets the inspector's previews choose by: drawn pages, and sheets of cell texts.
    EXPECT_EQ(OfficePreview::pdfExtensions(), (std::set<std::string>{"docx", "pptx", "xlsx", "xlsm"}));
    // The two sets share only xlsx and xlsm: delimited text has a table but no drawn pages,
    // documents and slides the reverse.
    EXPECT_EQ(OfficePreview::workbookExtensions(), (std::set<std::string>{"xlsx", "xlsm", "csv", "tsv"}));
    // A file that cannot be read fails with the system's reason, not a fixed text.
    std::filesystem::create_directory(folder / "map.xlsx");
    // Both names have an extension that is previewed, so the failure comes from reading. The
    // expected text is built from the errno value, which keeps the test independent of how the
    // platform words it.
    const std::vector<std::pair<std::string, int>> unreadable{{"weg.xlsx", ENOENT}, {"map.xlsx", EISDIR}};
    for (const auto& [file, number] : unreadable) {
        SCOPED_TRACE(file);
        const std::string reason = std::error_code(number, std::system_category()).message();
        auto pdf = OfficePreview::pdfData(folder / file);
        ASSERT_FALSE(pdf);
        EXPECT_EQ(pdf.error().message, reason);
        auto table = OfficePreview::workbook(folder / file);
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().message, reason);
    }
    auto missing = OfficePreview::pdfData(folder / "weg.pptx");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, std::error_code(ENOENT, std::system_category()).message());
    // This file can be read but is no archive, so here the error is a fixed text and not a system
    // reason.
    writeFile(folder / "kapot.pptx", "geen zip");
    auto broken = OfficePreview::pdfData(folder / "kapot.pptx");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message, "Geen geldig ZIP-bestand.");
}

TEST(OfficePreviewTests, RecordsAreEqualAndHashAlikeExactlyWhenEveryFieldIs)
{
    // The base record for the variants below: two rows of two cells with the last one blank, so a
    // text, a row or a cell boundary can change on its own.
    const PreviewSheet sheet{"Blad1", {{"a", "b"}, {"c", ""}}, false};
    const PreviewWorkbook workbook{{sheet}, 0};
    const std::hash<PreviewSheet> sheetHash;
    const std::hash<PreviewWorkbook> workbookHash;
    // Hashing a copy shows that the hash depends on the contents and not on the object's address.
    EXPECT_EQ(sheetHash(sheet), sheetHash(PreviewSheet(sheet)));
    EXPECT_EQ(workbookHash(workbook), workbookHash(PreviewWorkbook(workbook)));
    // Each variant changes one thing: the name, a text, the number of rows, a cell boundary, the
    // truncated flag. The fourth turns "a", "b" into "ab", so a hash that merely ran the texts
    // together would give it the value of the original.
    const PreviewSheet otherSheets[] = {
        {"Blad2", sheet.rows, false}, {"Blad1", {{"a", "b"}, {"c", "d"}}, false}, {"Blad1", {{"a", "b"}}, false},
        {"Blad1", {{"ab"}, {"c", ""}}, false}, {"Blad1", sheet.rows, true},
    };
    for (const auto& other : otherSheets) {
        EXPECT_NE(other, sheet);
        // Different hashes are more than std::hash promises, since collisions are allowed. The
        // check holds for these fixed values, and another hash function could in principle fail it
        // by chance.
        EXPECT_NE(sheetHash(other), sheetHash(sheet)) << other.name;
    }
    const PreviewWorkbook otherWorkbooks[] = {{{sheet}, 1}, {{sheet, sheet}, 0}, {{}, 0}};
    for (const auto& other : otherWorkbooks) {
        EXPECT_NE(other, workbook);
        EXPECT_NE(workbookHash(other), workbookHash(workbook)) << other.sheets.size();
    }
}

TEST(OfficePreviewTests, SheetsKeepTextsWithinTheirBounds)
{
    // Builds a sparse grid in which only the listed cells exist. Rows and columns count from 0, so
    // {3, 2} is cell C4.
    auto grid = [](std::initializer_list<std::tuple<std::int64_t, std::int64_t, CellValue>> cells) {
        SheetGrid result;
        for (const auto& [row, column, value] : cells) result[row][column] = value;
        return result;
    };
    struct Case {
        const char* name;
        SheetGrid cells;
        std::size_t rows, columns;
        bool truncated;
        // An empty list skips the comparison of the first row, as for the sheet without rows and
        // the one of 100 columns.
        std::vector<std::string> firstRow;
    };
    // A sheet runs to the last row and column with visible text. In the second case "x" at row 1,
    // column 5 makes it 2 by 6: the blank text in column 6 does not widen it, and the first row is
    // filled up with an empty text. Spaces around visible text stay, as in " a ". At most 1,000
    // rows and 100 columns are kept, so text at row 1500 leaves 1,000 blank rows and sets the
    // truncated flag.
    const std::vector<Case> cases{
        {"blank texts only", grid({{0, 0, CellValue::text(" \t\n")}, {3, 2, CellValue::null()}}), 0, 0, false, {}},
        {"values as plain texts",
         grid({{0, 0, CellValue::number(3)}, {0, 1, CellValue::number(2.5)}, {0, 2, CellValue::number(0.0000001)},
               {0, 3, CellValue::boolean(true)}, {0, 4, CellValue::text(" a ")}, {0, 6, CellValue::text("  ")}, {1, 5, CellValue::text("x")}}),
         2, 6, false, {"3", "2.5", "1e-7", "true", " a ", ""}},
        {"deep rows are cut", grid({{1500, 0, CellValue::text("laag")}}), 1000, 1, true, {""}},
        {"wide columns are cut", grid({{0, 0, CellValue::text("a")}, {0, 2, CellValue::text("c")}, {0, 150, CellValue::text("ver")}}), 1, 100,
         true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sheet = OfficePreview::sheet("Blad", c.cells);
        EXPECT_EQ(sheet.name, "Blad");
        ASSERT_EQ(sheet.rows.size(), c.rows);
        for (const auto& row : sheet.rows) EXPECT_EQ(row.size(), c.columns);
        EXPECT_EQ(sheet.truncated, c.truncated);
        if (!c.firstRow.empty()) {
            EXPECT_EQ(sheet.rows[0], c.firstRow);
        }
    }
    // Names have no zero digit: A to Z take 0 to 25, so 26 is AA, and the 26 × 26 = 676 names of
    // two letters end at 25 + 676 = 701, ZZ.
    for (const auto& [index, name] : std::vector<std::pair<std::int64_t, std::string>>{{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}})
        EXPECT_EQ(OfficePreview::columnName(index), name);
}

TEST(OfficePreviewTests, WorkbooksAndDelimitedTextBecomeSheets)
{
    TestSupport::TemporaryFolder folder("preview");
    writeFile(folder / "een.csv", "a");
    writeFile(folder / "twee.tsv", "x\ty\n1\t2\n");
    {
        // 51 sheets, more than the writer makes: each holds its own number in A1.
        const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
        ZipPackage package;
        std::string list, rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
        // The r:id in the sheet list must equal the Id of a relationship, here rId1 to rId51,
        // because that link leads from a sheet's name to its XML part.
        for (int i = 1; i <= 51; ++i) {
            const std::string n = std::to_string(i);
            list += "<sheet name=\"Blad" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
            package.setEntry("xl/worksheets/sheet" + n + ".xml", "<worksheet" + ns + "><sheetData><row r=\"1\"><c r=\"A1\"><v>" + n + "</v></c></row></sheetData></worksheet>");
        }
        package.setEntry("xl/workbook.xml", "<workbook" + ns + "><sheets>" + list + "</sheets></workbook>");
        package.setEntry("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
        writeFile(folder / "veel.xlsx", package.archive().value());
    }

    // Delimited text becomes a single sheet without a name.
    auto csv = OfficePreview::workbook(folder / "een.csv");
    ASSERT_TRUE(csv && *csv);
    EXPECT_EQ(**csv, (PreviewWorkbook{{PreviewSheet{"", {{"a"}}, false}}, 0}));
    auto tsv = OfficePreview::workbook(folder / "twee.tsv");
    ASSERT_TRUE(tsv && *tsv);
    // The line end after the last row does not add an empty third row.
    EXPECT_EQ((*tsv)->sheets[0].rows, (std::vector<std::vector<std::string>>{{"x", "y"}, {"1", "2"}}));
    auto many = OfficePreview::workbook(folder / "veel.xlsx");
    ASSERT_TRUE(many) << many.error().message;
    ASSERT_TRUE(*many);
    // Of 51 sheets the first 50 are kept in order and 51 − 50 = 1 is counted as omitted; index 49
    // is therefore Blad50.
    ASSERT_EQ((*many)->sheets.size(), 50u);
    EXPECT_EQ((*many)->omittedSheets, 1);
    EXPECT_EQ((*many)->sheets[49].name, "Blad50");
    EXPECT_EQ((*many)->sheets[49].rows, (std::vector<std::vector<std::string>>{{"50"}}));
}

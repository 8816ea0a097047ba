// The built-in sheet renderer against LibreOffice Calc as an independent reference: a workbook from
// the project's own writer and one Calc itself wrote must give the same pages with the same cell
// texts. Pixels are not compared: the page set-up differs by design (landscape A4, 15-point rows,
// 28-point margins and gridlines here; the file's paper, Calc's own row height and margins and no
// gridlines there), so the same grid lands elsewhere on the page.
#include "ToolsOffice/SheetRenderer.h"

#include "RenderingComparison.h"
#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/WorkbookWriter.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ToolsOffice;
using namespace RenderingComparison;

namespace {

std::string writtenWorkbook()
{
    InputSheet sheet{"Omzet", {}};
    sheet.rows.push_back({InputCell::value(CellValue::text("Regio")), InputCell::value(CellValue::text("Kwartaal")),
                          InputCell::value(CellValue::text("Omzet")), InputCell::value(CellValue::text("Kosten")),
                          InputCell::value(CellValue::text("Winst"))});
    const char* regions[] = {"Noord", "Oost", "Zuid", "West"};
    for (int row = 0; row < 24; ++row) {
        const std::string line = std::to_string(row + 2);
        sheet.rows.push_back({InputCell::value(CellValue::text(regions[row % 4])),
                              InputCell::value(CellValue::text("Q" + std::to_string(row / 6 + 1))),
                              InputCell::value(CellValue::number(1000 + row * 37)), InputCell::value(CellValue::number(400 + row * 11)),
                              InputCell::formula("C" + line + "-D" + line)});
    }
    sheet.rows.push_back({InputCell::value(CellValue::text("Totaal")), InputCell::value(CellValue::null()),
                          InputCell::formula("SUM(C2:C25)"), InputCell::formula("SUM(D2:D25)"), InputCell::formula("SUM(E2:E25)")});
    auto bytes = createWorkbook({sheet}, "1F4E79");
    return bytes ? *bytes : std::string();
}

std::vector<std::string> withoutWord(std::vector<std::string> words, const std::string& word)
{
    if (auto found = std::ranges::find(words, word); found != words.end()) words.erase(found);
    return words;
}

} // namespace

TEST(SheetRenderingComparisonTests, PagesAndCellTextsAgreeWithLibreOffice)
{
    TestSupport::TemporaryFolder home("office-home");
    auto libreOffice = reference(home);
    if (!libreOffice) GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
    TestSupport::TemporaryFolder folder("sheet-compare");

    std::vector<std::pair<std::string, std::string>> corpus; // name, XLSX bytes
    const std::string own = writtenWorkbook();
    ASSERT_FALSE(own.empty());
    corpus.emplace_back("omzet", own);
    {
        // A CSV that Calc itself turns into a workbook: its own styles, shared strings and widths.
        std::string csv = "Product,Aantal,Prijs\n";
        for (int row = 1; row <= 20; ++row) csv += "Artikel " + std::to_string(row) + "," + std::to_string(row * 3) + "," +
                                                   std::to_string(10 + row) + "\n";
        writeFile(folder / "lijst.csv", csv);
        const std::string profile = "file://" + (home.path() / "profile").string();
        auto converted = captured("cd '" + folder.path().string() + "' && HOME='" + home.path().string() + "' '" +
                                  libreOffice->soffice + "' -env:UserInstallation=" + profile +
                                  " --headless --convert-to 'xlsx:Calc MS Excel 2007 XML' lijst.csv >/dev/null 2>&1");
        ASSERT_TRUE(converted) << "Calc did not convert the CSV";
        corpus.emplace_back("lijst", readFile(folder / "lijst.xlsx"));
        ASSERT_FALSE(corpus.back().second.empty());
    }

    for (const auto& [name, bytes] : corpus) {
        SCOPED_TRACE(name);
        const std::string xlsxPath = folder / (name + ".xlsx");
        // Calc gets the same one-page-wide landscape set-up the render tool gives it.
        writeFile(xlsxPath, OfficeProcess::prepareWorkbookForPDF(bytes));
        auto output = SheetRenderer::render(bytes);
        ASSERT_TRUE(output);
        const std::string ours = folder / (name + "-eigen.pdf");
        writeFile(ours, output->pdf);
        auto theirs = OfficeProcess::convertToPDF(libreOffice->soffice, xlsxPath, folder.path().string(), libreOffice->environment);
        ASSERT_TRUE(theirs) << theirs.error().message;
        for (const auto& warning : output->warnings) std::printf("%s warning: %s\n", name.c_str(), warning.c_str());

        const int count = pages(ours);
        ASSERT_EQ(count, pages(*theirs));
        const std::string sheetName = name == "omzet" ? "Omzet" : "lijst";
        for (int page = 1; page <= count; ++page) {
            // Ours heads the page with the sheet name; on the workbook Calc wrote itself it prints its
            // default page header (the sheet name) and footer ("Page 1").
            const auto mine = withoutWord(pageWords(ours, page), sheetName);
            auto reference = pageWords(*theirs, page);
            if (name == "lijst") reference = withoutWord(reference, sheetName);
            if (name == "lijst") reference = withoutWord(withoutWord(reference, "Page"), std::to_string(page));
            const auto words = differentWords(mine, reference);
            EXPECT_EQ(words.onlyOurs, words.onlyReference) << "words on page " << page << " that only one renderer shows";
        }
    }
}

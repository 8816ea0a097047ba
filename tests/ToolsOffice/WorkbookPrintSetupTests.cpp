/*
 * Checks how a workbook's sheet XML is patched before conversion to PDF, so that a sheet without
 * its own page set-up prints one page wide. Each case wraps one sheet in a minimal archive, runs
 * prepareWorkbookForPDF and compares the whole sheet text, which also shows that the rest of the
 * XML is left untouched.
 */
#include "ToolsOffice/OfficeProcess.h"
#include "ToolsOffice/ZipPackage.h"

#include <gtest/gtest.h>

using namespace ToolsOffice;

namespace {

// There is no xl/workbook.xml in this archive, so the patch has to find sheets by their part
// names. The .rels entry lies under the same folder and must not be taken for a sheet.
std::string workbook(const std::string& sheet)
{
    ZipPackage package;
    package.setEntry("[Content_Types].xml", "<Types/>");
    package.setEntry("xl/worksheets/sheet1.xml", sheet);
    package.setEntry("xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>");
    return *package.archive();
}

std::string sheetOf(const std::string& bytes)
{
    return *lookupPartText("xl/worksheets/sheet1.xml", ZipPackage::init(bytes)->entries());
}

// A height of 0 means as many pages down as the rows need; the width alone is fixed, to one page.
const std::string setup = R"(<pageSetup orientation="landscape" fitToWidth="1" fitToHeight="0"/>)";
// In the file format the fitToWidth and fitToHeight values are used when this flag is set, which
// is why both fragments are inserted.
const std::string fit = R"(<pageSetUpPr fitToPage="1"/>)";

} // namespace

TEST(WorkbookPrintSetup, SheetsWithoutAPageSetUpPrintOnePageWide)
{
    struct Case {
        std::string sheet;
        std::string patched;
    };
    // The schema fixes the order of a worksheet's children, so the place of each insertion matters
    // as much as its text. A pageSetUpPr that is already there is left as it is, even when a
    // pageSetup is added.
    const std::vector<Case> cases{
        // Before the first element that follows a page set-up, with the properties asked for.
        {R"(<worksheet a="1"><sheetData/><headerFooter/><drawing r:id="x"/></worksheet>)",
         R"(<worksheet a="1"><sheetPr>)" + fit + R"(</sheetPr><sheetData/>)" + setup + R"(<headerFooter/><drawing r:id="x"/></worksheet>)"},
        // A prefixed element counts; without any, before the root's closing tag.
        {R"(<x:worksheet><x:sheetData/><x:tableParts count="1"/></x:worksheet>)",
         R"(<x:worksheet><x:sheetData/>)" + setup + R"(<x:tableParts count="1"/></x:worksheet>)"},
        // A prefix in another script is a prefix all the same.
        {R"(<ş:worksheet><ş:sheetData/><ş:drawing r:id="x"/></ş:worksheet>)",
         R"(<ş:worksheet><ş:sheetData/>)" + setup + R"(<ş:drawing r:id="x"/></ş:worksheet>)"},
        {R"(<worksheet><sheetPr codeName="Blad1"/><sheetData/></worksheet>)",
         R"(<worksheet><sheetPr codeName="Blad1">)" + fit + R"(</sheetPr><sheetData/>)" + setup + "</worksheet>"},
        {R"(<worksheet><sheetPr><tabColor rgb="FF0000"/></sheetPr><sheetData/></worksheet>)",
         R"(<worksheet><sheetPr><tabColor rgb="FF0000"/>)" + fit + R"(</sheetPr><sheetData/>)" + setup + "</worksheet>"},
        {R"(<worksheet><sheetPr><pageSetUpPr autoPageBreaks="0"/></sheetPr><sheetData/></worksheet>)",
         R"(<worksheet><sheetPr><pageSetUpPr autoPageBreaks="0"/></sheetPr><sheetData/>)" + setup + "</worksheet>"},
        // A sheet with its own page set-up, or without any closing tag, stays as it is.
        {R"(<worksheet><sheetData/><pageSetup orientation="portrait"/></worksheet>)",
         R"(<worksheet><sheetData/><pageSetup orientation="portrait"/></worksheet>)"},
        {R"(<worksheet/>)", R"(<worksheet/>)"},
    };
    for (const Case& c : cases) EXPECT_EQ(sheetOf(OfficeProcess::prepareWorkbookForPDF(workbook(c.sheet))), c.patched) << c.sheet;

    // Writing the archive again keeps the entries and their order, and adds none.
    const std::string patched = OfficeProcess::prepareWorkbookForPDF(workbook("<worksheet><sheetData/></worksheet>"));
    EXPECT_EQ(ZipPackage::init(patched)->names(),
              (std::vector<std::string>{"[Content_Types].xml", "xl/worksheets/sheet1.xml",
                                        "xl/worksheets/_rels/sheet1.xml.rels"}));
    // Bytes that are no archive come back unchanged instead of raising an error.
    EXPECT_EQ(OfficeProcess::prepareWorkbookForPDF("geen zip"), "geen zip");
}

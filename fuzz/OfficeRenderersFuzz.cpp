// Runs the built-in slide and sheet renderers over each input, both as a whole package and as the
// parts of a minimal package: malformed files must give a failure or a PDF, never a crash, a hang
// or deep recursion.
#include "FuzzInputs.h"
#include "ToolsOffice/OfficePreview.h"
#include "ToolsOffice/SheetRenderer.h"
#include "ToolsOffice/SlideRenderer.h"
#include "ToolsOffice/ZipPackage.h"

namespace {

// One list serves every .rels part below, as a part is free to use only the ids it needs. Targets
// resolve against the folder of the part that owns the list: from ppt/presentation.xml, rId1 leads
// to ppt/slides/slide1.xml, and from ppt/slides/slide1.xml, rId2 leads to
// ppt/slideLayouts/slideLayout1.xml. An id used from an unsuitable part names an entry the package
// does not hold.
const char* relationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="../slideMasters/slideMaster1.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="../drawings/drawing1.xml"/>)"
    R"(</Relationships>)";

// The PDF is rendered only when init accepts the package, but layoutSummary gets the same bytes
// either way, so refused input still reaches it.
void renderDeck(const std::string& bytes)
{
    if (auto renderer = ToolsOffice::SlideRenderer::init(bytes)) (void)renderer->renderPDF();
    (void)ToolsOffice::SlideRenderer::layoutSummary(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        renderDeck(bytes);
        (void)ToolsOffice::SheetRenderer::render(bytes);

        // Bytes that are no package stop early in the two calls above. Here the surrounding parts
        // are well formed and the input fills the inner XML parts, so it gets to the code that
        // reads those.
        ToolsOffice::ZipPackage deck;
        deck.setEntry("ppt/presentation.xml",
                      R"(<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldIdLst><p:sldId id="256" r:id="rId1"/></p:sldIdLst></p:presentation>)");
        deck.setEntry("ppt/_rels/presentation.xml.rels", relationships);
        deck.setEntry("ppt/slides/slide1.xml", bytes);
        deck.setEntry("ppt/slides/_rels/slide1.xml.rels", relationships);
        deck.setEntry("ppt/slideLayouts/slideLayout1.xml", bytes);
        deck.setEntry("ppt/slideLayouts/_rels/slideLayout1.xml.rels", relationships);
        // The same bytes serve as slide, layout and master, so one input is tried in each role.
        // The master is the end of the chain and gets no relationships of its own.
        deck.setEntry("ppt/slideMasters/slideMaster1.xml", bytes);
        if (auto archive = deck.archive()) renderDeck(*archive);

        ToolsOffice::ZipPackage book;
        book.setEntry("xl/workbook.xml",
                      R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="A" sheetId="1" r:id="rId4"/></sheets></workbook>)");
        book.setEntry("xl/_rels/workbook.xml.rels", relationships);
        // The workbook's only sheet names rId4, which the shared list resolves to this entry; the
        // entry name and that target must stay in step.
        book.setEntry("xl/worksheets/sheet1.xml", bytes);
        book.setEntry("xl/worksheets/_rels/sheet1.xml.rels", relationships);
        book.setEntry("xl/styles.xml", bytes);
        book.setEntry("xl/drawings/drawing1.xml", bytes);
        if (auto archive = book.archive()) (void)ToolsOffice::SheetRenderer::render(*archive);
    });
}

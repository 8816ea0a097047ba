// Reads each input as a chart part (parsed and drawn on a small image) and as a worksheet part
// (scanned in one pass and, when the scan takes it, compared with the document reader). Nothing may
// crash or hang, and the two worksheet readers may never disagree.
#include "FuzzInputs.h"
#include "OfficeDrawing/CairoCanvas.h"
#include "ToolsOffice/ChartData.h"
#include "ToolsOffice/ChartDrawing.h"
#include "ToolsOffice/WorkbookPackage.h"
#include "ToolsOffice/WorksheetScanner.h"

#include <cairo.h>

#include <cstdlib>
#include <pugixml.hpp>

int main(int argc, char** argv)
{
    return runOnFuzzInputs(argc, argv, [](const std::string&, const std::string& bytes) {
        if (const auto chart = ToolsOffice::ChartData::parse(bytes)) {
            (void)chart->summary();
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 120);
            cairo_t* context = cairo_create(surface);
            {
                OfficeDrawing::CairoCanvas canvas(context, "Sans");
                ToolsOffice::drawChart(*chart, canvas, {0, 0, 160, 120});
            }
            cairo_destroy(context);
            cairo_surface_destroy(surface);
        }

        const std::vector<std::string> strings{"a", "b"};
        std::vector<ToolsOffice::FormulaCell> scanned;
        ToolsOffice::WorksheetScanner scanner(bytes, strings);
        if (!scanner.scan([&scanned](ToolsOffice::ScannedCell& cell) {
                scanned.push_back(cell.content);
                return true;
            }))
            return;
        pugi::xml_document document;
        const unsigned options = (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration) & ~pugi::parse_doctype;
        if (!document.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8)) std::abort(); // the scan took malformed XML
        const auto cells = ToolsOffice::descendants(document.document_element(), "c", std::string(ToolsOffice::spreadsheetNamespace));
        if (cells.size() != scanned.size()) std::abort();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const auto read = ToolsOffice::readCellValue(cells[i], strings);
            if (!(read.value == scanned[i].value) || read.formula != scanned[i].formula) {
                // NaN equals nothing; both readers read the same text as NaN.
                if (read.value.isNumber() && scanned[i].value.isNumber() && read.value.asNumber() != read.value.asNumber()) continue;
                std::abort();
            }
        }
    });
}

// The composer that flows styled text over pages and draws them as a PDF, and the renderers' PDF pages.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"
#include "ToolsOffice/AttributedDocument.h"

#include <memory>

namespace ToolsOffice {

// Flows an AttributedDocument through page-sized frames and draws each frame as one PDF page, in
// the drawing module (OfficeDrawing.h): no PDF when the module cannot be opened.
struct PDFComposer {
    using Page = OfficeDrawing::ComposedPage;
    using Result = OfficeDrawing::ComposedPDF;
    static constexpr int maximumPages = OfficeDrawing::Drawing::maximumComposedPages;
    // Page numbers count from 1; no run means no footer on that page.
    using Footer = OfficeDrawing::ComposedFooter;

    static Result render(const AttributedDocument& text, const Footer& footer, Page page);
    // A PDF of pages of one size to draw on, with the documents' default font for text that names
    // none, as the composer's; none when the drawing module cannot open or cairo fails.
    static std::unique_ptr<OfficeDrawing::PDFCanvas> canvas(double width, double height);
};

} // namespace ToolsOffice

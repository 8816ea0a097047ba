// The composer that flows styled text over pages and draws them as a PDF.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"
#include "ToolsOffice/AttributedDocument.h"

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
};

} // namespace ToolsOffice

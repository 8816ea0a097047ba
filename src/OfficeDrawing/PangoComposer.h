// Styled text flowed by pango through page-sized frames and drawn by cairo as PDF pages.

#pragma once

#include "OfficeDrawing/OfficeDrawing.h"

#include <string>
#include <vector>

namespace OfficeDrawing {

// Drawing::compose: paragraphs, forced page breaks, tables row by row (a row taller than a page goes
// on line by line), inline pictures, links and the footer.
ComposedPDF composePDF(const std::vector<TextRun>& runs, const ComposedFooter& footer, ComposedPage page,
                       const std::string& defaultFamily);

} // namespace OfficeDrawing

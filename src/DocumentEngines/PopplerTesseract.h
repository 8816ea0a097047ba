// The module's side of the document engines: what its entry point hands out. Only the module includes it.

#pragma once

#include "DocumentEngines/DocumentEngines.h"

namespace DocumentEngines {

std::expected<std::unique_ptr<PDFSource>, PDFOpenError> openPopplerPDF(const std::string& bytes);
// The PDF with every page's crop box set to its media box (inherited boxes resolved), so poppler, which
// draws the crop box, draws the whole media box; the bytes unchanged when qpdf cannot rewrite them.
std::string withCropBoxesAtMediaBoxes(const std::string& bytes);
std::vector<std::string> tesseractLanguages();
std::expected<std::vector<TextPiece>, RecognitionFailure> tesseractLines(Pix* image, const std::string& languages,
                                                                         const std::function<bool()>& cancelled);

} // namespace DocumentEngines

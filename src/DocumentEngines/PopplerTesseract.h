// The module's side of the document engines: what its entry point hands out. Only the module includes it.

#pragma once

#include "DocumentEngines/DocumentEngines.h"

namespace DocumentEngines {

std::expected<std::unique_ptr<PDFSource>, PDFOpenError> openPopplerPDF(const std::string& bytes);
std::vector<std::string> tesseractLanguages();
std::expected<std::vector<TextPiece>, RecognitionFailure> tesseractLines(Pix* image, const std::string& languages,
                                                                         const std::function<bool()>& cancelled);

} // namespace DocumentEngines

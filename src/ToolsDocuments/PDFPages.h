// A PDF opened from bytes: its pages' text, geometry, content counts, classification and rendering.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"
#include "ToolsDocuments/TextRecognition.h"

#include "DocumentEngines/DocumentEngines.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToolsDocuments {

// Images drawn and paths painted by one page's content, forms followed three levels down, at most 200 per page.
using ContentCounter = DocumentEngines::ContentCounter;

PDFPageKind classifyPDFPage(std::int64_t characters, std::int64_t images, std::int64_t paths);
// True when every kind is empty, and for no kinds at all.
bool allPagesEmpty(const std::vector<PDFPageKind>& kinds);
// (scale, too large): the smaller of 5000 / longest side and 300/72, to two decimals.
std::optional<double> pdfRenderScale(double width, double height);

// A PDF opened from bytes: page text and geometry (poppler), content counts (qpdf) and rendering,
// through the document engines' module.
class PDFDocument {
public:
    enum class OpenError { invalid, locked };
    // `area`: which box of each page `pageSize` measures and `renderPage` draws.
    static std::expected<std::unique_ptr<PDFDocument>, OpenError> open(const std::string& bytes,
                                                                       DocumentEngines::PDFPageArea area = DocumentEngines::PDFPageArea::cropBox);
    ~PDFDocument();

    std::int64_t pageCount() const;
    // None when the page cannot be loaded.
    std::optional<std::string> pageText(std::int64_t index) const;
    ContentCounter pageContent(std::int64_t index) const;
    // The page's box size in points (crop or media box, as opened) with width and height swapped for quarter turns.
    std::optional<std::pair<double, double>> pageSize(std::int64_t index) const;
    std::shared_ptr<Bitmap> renderPage(std::int64_t index, double scale) const;

private:
    PDFDocument() = default;
    std::unique_ptr<DocumentEngines::PDFSource> source_;
};

} // namespace ToolsDocuments

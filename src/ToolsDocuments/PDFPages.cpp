// Opening a PDF, reading its pages' text, size and content, and classifying and rendering them.

#include "ToolsDocuments/PDFPages.h"

#include "DesktopCore/Log.h"

#include <algorithm>
#include <cmath>

namespace ToolsDocuments {

// Puts a PDF engine behind a small document object and adds the rules for handling its pages. A
// document comes from open, which hands it sole ownership of the engine's source, and the page
// methods forward to that source. Classification, the all-empty test and the render scale work on
// plain numbers, so a caller fetches text, counts and size first and passes them in.
PDFPageKind classifyPDFPage(std::int64_t t, std::int64_t images, std::int64_t paths)
{
    if (t >= 200) return PDFPageKind::text;
    if (t >= 25) return images > 0 ? PDFPageKind::mixed : PDFPageKind::text;
    // Under 25 characters, one image or 150 paths is enough for a scan; 149 paths without an image
    // still count as empty.
    return images <= 0 && paths < 150 ? PDFPageKind::empty : PDFPageKind::scan;
}

bool allPagesEmpty(const std::vector<PDFPageKind>& kinds)
{
    return std::ranges::all_of(kinds, [](PDFPageKind kind) { return kind == PDFPageKind::empty; });
}

std::optional<double> pdfRenderScale(double width, double height)
{
    // PDF points are 1/72 inch, so this is 300 dpi, about 4.17.
    const double full = 300.0 / 72.0;
    const double longest = std::max(width, height);
    if (!std::isfinite(longest) || longest <= 0) return full;
    double c = 5000.0 / longest;
    // A side of 842 points would allow 5.94 and is held at 4.17; 2,000 points give 2.5; beyond
    // 10,000 the scale drops under 0.5 and there is no result.
    if (c >= full) c = full;
    else if (c < 0.5) return std::nullopt;
    return std::round(c * 100) / 100;
}

PDFDocument::~PDFDocument() = default;

std::expected<std::unique_ptr<PDFDocument>, PDFDocument::OpenError> PDFDocument::open(const std::string& bytes, DocumentEngines::PDFPageArea area)
{
    // Without the engines' module no PDF can be read: for the reader that is an unreadable file.
    auto engines = DocumentEngines::engines();
    if (!engines) {
        DesktopCore::Logger("ToolsDocuments", "PDF").error("{}", engines.error());
        return std::unexpected(OpenError::invalid);
    }
    auto source = (*engines)->openPDF(bytes, area);
    if (!source) return std::unexpected(source.error() == DocumentEngines::PDFOpenError::locked ? OpenError::locked : OpenError::invalid);
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<PDFDocument> pdf(new PDFDocument());
    pdf->source_ = std::move(*source);
    return pdf;
}

std::int64_t PDFDocument::pageCount() const { return source_->pageCount(); }

std::optional<std::string> PDFDocument::pageText(std::int64_t index) const { return source_->pageText(index); }

ContentCounter PDFDocument::pageContent(std::int64_t index) const { return source_->pageContent(index); }

std::optional<std::pair<double, double>> PDFDocument::pageSize(std::int64_t index) const { return source_->pageSize(index); }

std::shared_ptr<Bitmap> PDFDocument::renderPage(std::int64_t index, double scale) const
{
    const auto page = source_->renderPage(index, scale);
    if (!page) return nullptr;
    return bitmapFromARGB32(page->data.data(), page->width, page->height, page->bytesPerRow);
}

} // namespace ToolsDocuments

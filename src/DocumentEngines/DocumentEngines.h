// The interface to poppler, qpdf and Tesseract, which live in a module opened on the first PDF or OCR.

#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Pix;

namespace DocumentEngines {

// poppler, qpdf and Tesseract, with the libraries they link, cost every start of the programs a
// tenth of a window's start time in the loader; they stay in the module below, which the first
// PDF read or text recognition opens. Leptonica's images (Pix), made by the image codecs' module, cross
// the boundary as they are: this module links leptonica too.

// A content stream with the resources its names resolve in; only the module, which reads it, defines it.
struct ContentStream;

// Images drawn and paths painted by one page's content, forms followed three levels down, at most 200 per page.
struct ContentCounter {
    std::int64_t images = 0;
    std::int64_t paths = 0;
    // Forms the stream being scanned draws, scanned after it; the counter holds them until then.
    std::vector<std::shared_ptr<ContentStream>> forms;
    std::int64_t scannedForms = 0;
};

// One page rendered, 32-bit ARGB rows.
struct RenderedPage {
    std::vector<unsigned char> data;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
};

// A PDF opened by poppler (text, geometry, rendering) and qpdf (content counts); see
// ToolsDocuments::PDFDocument for the rules. Safe for concurrent use.
class PDFSource {
public:
    virtual ~PDFSource() = default;
    virtual std::int64_t pageCount() const = 0;
    virtual std::optional<std::string> pageText(std::int64_t index) const = 0;
    virtual ContentCounter pageContent(std::int64_t index) const = 0;
    virtual std::optional<std::pair<double, double>> pageSize(std::int64_t index) const = 0;
    virtual std::optional<RenderedPage> renderPage(std::int64_t index, double scale) const = 0;
};

enum class PDFOpenError { invalid, locked };

// Which box of each page is measured and drawn: the crop box, as a viewer shows the page, or the whole
// media box (the page's crop boxes then set to their media boxes before poppler reads the file).
enum class PDFPageArea { cropBox, mediaBox };

// One recognised fragment: its text, its confidence (0 to 1) and its box in image fractions, the
// origin at the top left.
struct TextPiece {
    std::string text;
    double confidence = 0;
    double x = 0, y = 0, width = 0, height = 0;
};

enum class RecognitionFailure { notStarted, failed, cancelled };

class Engines {
public:
    virtual ~Engines() = default;
    virtual std::expected<std::unique_ptr<PDFSource>, PDFOpenError> openPDF(const std::string& bytes, PDFPageArea area) const = 0;
    // The languages whose recognition data is installed; none when Tesseract cannot tell.
    virtual std::vector<std::string> installedLanguages() const = 0;
    // Tesseract's lines of `image` in `languages` ("nld+eng"); `cancelled` is asked while it works.
    virtual std::expected<std::vector<TextPiece>, RecognitionFailure> recognise(Pix* image, const std::string& languages,
                                                                                const std::function<bool()>& cancelled) const = 0;
};

// The module's engines, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Engines*, std::string> engines();

} // namespace DocumentEngines

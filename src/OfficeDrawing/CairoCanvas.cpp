// The cairo canvas's PDF surface, pictures and end.

#include "OfficeDrawing/CairoCanvas.h"

#include "OfficeDrawing/CairoImage.h"

#include <cairo-pdf.h>

#include <utility>

namespace OfficeDrawing {

// Holds the parts of the canvas that manage resources: the PDF stream, pictures and the end of the
// document. A PDF canvas writes through appendToString into a heap string, and finish completes
// the surface and moves that string out. A canvas on a caller's context has neither surface nor
// bytes, so it destroys no cairo object and its finish returns none.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<CairoCanvas> CairoCanvas::pdf(double width, double height, std::string defaultFamily)
{
    // On the heap because cairo keeps the raw pointer: moving the unique_ptr into the canvas
    // leaves the string's address unchanged.
    auto bytes = std::make_unique<std::string>();
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendToString, bytes.get(), width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<CairoCanvas>(new CairoCanvas(surface, std::move(bytes), std::move(defaultFamily)));
}

CairoCanvas::CairoCanvas(cairo_surface_t* surface, std::unique_ptr<std::string> bytes, std::string defaultFamily)
    : surface_(surface), bytes_(std::move(bytes)), cr_(cairo_create(surface)), owned_(true), text_(cr_, std::move(defaultFamily))
{
}

CairoCanvas::CairoCanvas(cairo_t* cr, std::string defaultFamily) : cr_(cr), owned_(false), text_(cr_, std::move(defaultFamily)) {}

CairoCanvas::~CairoCanvas()
{
    if (!owned_) return;
    cairo_destroy(cr_);
    // A surface that was not finished writes its remaining bytes here; bytes_ still exists, as
    // members are destroyed after this body.
    cairo_surface_destroy(surface_);
}

bool CairoCanvas::drawImage(const std::string& bytes, double x, double y, double width, double height)
{
    const auto image = decodeCairoImage(bytes);
    if (!image) return false;
    paintImage(cr_, image.get(), x, y, width, height);
    return true;
}

std::optional<std::string> CairoCanvas::finish()
{
    if (!owned_ || !bytes_) return std::nullopt;
    cairo_surface_finish(surface_);
    const bool failed = cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS;
    // Emptied on failure as well, so a second call returns none.
    auto bytes = std::move(bytes_);
    if (failed) return std::nullopt;
    return std::move(*bytes);
}

} // namespace OfficeDrawing

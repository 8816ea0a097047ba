// Decoding picture bytes into cairo surfaces and painting them.

#include "OfficeDrawing/CairoImage.h"

#include <leptonica/allheaders.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace OfficeDrawing {

// Turns encoded picture bytes into cairo surfaces and paints them. Leptonica decodes to 32-bit
// pixels, which are copied into the surface in cairo's channel order with colour multiplied by
// alpha; JPEG input also keeps its encoded bytes on the surface. paintImage then scales such a
// surface into a rectangle.
CairoSurface decodeCairoImage(const std::string& data)
{
    PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(data.data()), data.size());
    if (!pix) return nullptr;
    // Read from the decoded picture before conversion, where four samples per pixel mean an alpha
    // channel.
    const bool alpha = pixGetSpp(pix) == 4;
    PIX* rgba = pixConvertTo32(pix);
    pixDestroy(&pix);
    if (!rgba) return nullptr;
    const int width = static_cast<int>(pixGetWidth(rgba)), height = static_cast<int>(pixGetHeight(rgba));
    CairoSurface surface(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        pixDestroy(&rgba);
        return nullptr;
    }
    cairo_surface_flush(surface.get());
    unsigned char* target = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    const l_uint32* source = pixGetData(rgba);
    const int words = static_cast<int>(pixGetWpl(rgba));
    for (int y = 0; y < height; ++y) {
        // cairo's stride counts bytes, while Leptonica's row length counts 32-bit words.
        auto* row = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const l_uint32 p = source[static_cast<std::ptrdiff_t>(y) * words + x];
            std::uint32_t r = (p >> 24) & 0xFF, g = (p >> 16) & 0xFF, b = (p >> 8) & 0xFF, a = alpha ? p & 0xFF : 0xFF;
            // Red 200 at alpha 128 becomes 200 * 128 / 255 = 100, rounded down.
            if (a != 0xFF) r = r * a / 255, g = g * a / 255, b = b * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    pixDestroy(&rgba);
    // Tells cairo that the pixels were changed directly, so it does not use an older cached copy.
    cairo_surface_mark_dirty(surface.get());
    if (data.size() > 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xD8) {
        // A copy, since the surface may outlive the caller's string; cairo frees it through
        // std::free. Without memory for it the pixels alone still draw.
        auto* copy = static_cast<unsigned char*>(std::malloc(data.size()));
        if (copy) {
            std::memcpy(copy, data.data(), data.size());
            cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG, copy, data.size(), std::free, copy);
        }
    }
    return surface;
}

void paintImage(cairo_t* cr, cairo_surface_t* image, double x, double y, double width, double height)
{
    const double pixelsWide = cairo_image_surface_get_width(image), pixelsHigh = cairo_image_surface_get_height(image);
    // A zero scale would put the context into an error state, so an empty size draws nothing.
    if (pixelsWide <= 0 || pixelsHigh <= 0 || width <= 0 || height <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, width / pixelsWide, height / pixelsHigh);
    cairo_set_source_surface(cr, image, 0, 0);
    // The filter belongs to the source pattern, so it is set after the picture has become the
    // source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace OfficeDrawing

// Picture bytes as cairo image surfaces, and painting them into a rectangle.

#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace OfficeDrawing {

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;

// Encoded picture bytes as a cairo image surface (premultiplied alpha), or null when they do not
// decode. JPEG bytes are attached as they are, so a PDF embeds them without re-compressing.
CairoSurface decodeCairoImage(const std::string& data);

// Paints the whole picture stretched into the rectangle.
void paintImage(cairo_t* cr, cairo_surface_t* image, double x, double y, double width, double height);

} // namespace OfficeDrawing

// A picture ready for a document: PNG or JPEG, upright, of bounded size.

#pragma once

#include "ToolsOffice/OfficeXML.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Leptonica's decoded picture, made by the image codecs' module.
struct Pix;

namespace ToolsOffice {

// A picture ready for a document: always PNG or JPEG, upright, its long side at most 2,400 pixels.
struct OfficeImage {
    std::string data;
    std::string fileExtension; // "png" or "jpg"
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string description;

    static constexpr std::int64_t maxPixels = 60'000'000;
    static constexpr std::int64_t maxSide = 2'400;

    // Refuses everything but PNG, JPEG, WebP, GIF and TIFF, and images above 60,000,000 pixels
    // (measured from the header, before any pixel is decoded).
    static std::expected<OfficeImage, ToolsOfficeError> load(std::string_view bytes, std::string description);

    // Above 4,000,000 bytes the picture is re-encoded as JPEG (quality 85) at its own size; on any
    // problem, and at or below that size, it comes back unchanged.
    static OfficeImage compacted(OfficeImage image);

    // PNG, or JPEG at `quality` (0 to 1) with any transparency put on white; none when the encoder fails.
    static std::optional<std::string> encode(Pix* image, bool jpeg, double quality);
    // A new 8-bit RGB picture without alpha, the image drawn over opaque white (the caller releases
    // it); none when it cannot be made.
    static Pix* flattenedOnWhite(Pix* image);

    // Pages first..last (1-based) of a PDF as "page-<n>.png" in `folder`, 1,000 pixels wide (never
    // enlarged more than twice); the written paths and the PDF's page count.
    struct RenderedPages {
        std::vector<std::string> files;
        std::int64_t pageCount = 0;
    };
    static std::expected<RenderedPages, ToolsOfficeError> renderPDFPages(const std::string& pdf, const std::string& folder,
                                                                          std::int64_t first, std::int64_t last);
};

} // namespace ToolsOffice

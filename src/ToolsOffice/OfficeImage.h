#pragma once

#include "ToolsOffice/OfficeXML.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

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
};

} // namespace ToolsOffice

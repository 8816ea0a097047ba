// The names, page text lines and page images of a rendered document.

#pragma once

#include "DesktopCore/JSONValue.h"
#include "ToolsOffice/OfficeImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// A safe, stable folder and file name for a rendered source; a changed name carries a digest.
std::string renderOutputName(std::string_view source);
// "Pagina <n>: <text>" folded to one line and cut to 400 characters.
std::string renderPageTextLine(std::int64_t page, const std::optional<std::string>& text);
// The page text lines of pages first..last of the PDF file; none when it cannot be opened.
std::vector<std::string> renderPageTexts(const std::string& pdfPath, std::int64_t first, std::int64_t last);
// A page image as an image content block with an inline JPEG, transparency flattened on white by
// `flatten`; a picture that cannot be flattened gives no block.
std::optional<DesktopCore::JSONValue> renderImageBlock(const std::string& imagePath,
                                                       Pix* (*flatten)(Pix*) = &OfficeImage::flattenedOnWhite);

} // namespace ToolsOffice

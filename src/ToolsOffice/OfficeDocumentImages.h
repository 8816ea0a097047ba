// // Pictures placed in Word documents and slides.

#pragma once

#include "ToolsOffice/OfficeImage.h"
#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/ZipPackage.h"

#include <pugixml.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice::OfficeDocumentImages {

// Stores the picture as a new media part with its content type and a relationship from the source
// part; gives the relationship id.
std::expected<std::string, ToolsOfficeError> addImagePart(ZipPackage& package, const std::string& sourcePart,
                                                          const std::string& mediaFolder, const OfficeImage& image);
std::expected<void, ToolsOfficeError> ensureImageContentType(ZipPackage& package, std::string_view extension);
// One more than the largest numeric "id" of the named elements; 1 without any.
std::int64_t nextDrawingID(pugi::xml_node root, std::string_view localName, std::string_view uri);

// A centred paragraph with the inline picture after the first paragraph holding `afterText`, or at
// the end of the body: a share of the text width by size name, never taller than half the page.
std::expected<void, ToolsOfficeError> insertDocumentImage(ZipPackage& package, const OfficeImage& image,
                                                          const std::optional<std::string>& afterText, std::string_view size);

// The part of the slide at position `number` of the presentation's slide list.
std::expected<std::string, ToolsOfficeError> resolveSlidePart(const ZipPackage& package, std::int64_t number);
// The picture fitted into the right-hand column of the slide, centred in its height; text boxes that
// reach into it are narrowed and, when they need more lines, made taller with the boxes below moved.
std::expected<void, ToolsOfficeError> insertSlideImage(ZipPackage& package, const OfficeImage& image, std::int64_t number);

} // namespace ToolsOffice::OfficeDocumentImages

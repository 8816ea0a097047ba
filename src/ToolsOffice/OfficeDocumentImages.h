// Pictures placed in Word documents and slides, and the slide shapes they are placed among.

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

// A slide shape with a position and size, its text and largest font size.
struct TextBox {
    pugi::xml_node shape;
    pugi::xml_node offset;
    pugi::xml_node extent;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::string text;
    double fontSize = 18;
};
std::optional<TextBox> makeTextBox(pugi::xml_node shape);
// Every shape of the tree, in groups too, that has a position and size.
std::vector<TextBox> textBoxes(pugi::xml_node shapeTree);
// By top, boxes of equal top in document order.
std::vector<TextBox> sortTextBoxesByTop(std::vector<TextBox> boxes);
std::int64_t estimatedLineCount(std::string_view text, double width, double fontSize);
// Paragraphs of a body box the presentation writer made merged into one, so their text reflows.
std::int64_t mergeGeneratedParagraphs(pugi::xml_node shape);
void reflowTextBoxes(pugi::xml_node shapeTree, double textLimit, double bandTop, double bandBottom, double lowestTop);

} // namespace ToolsOffice::OfficeDocumentImages

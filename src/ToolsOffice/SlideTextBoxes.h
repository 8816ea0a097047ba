// The text boxes of a slide: their place, size, text and font size, read and reflowed around a picture.

#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice::OfficeDocumentImages {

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

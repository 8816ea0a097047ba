// Reading a slide's text boxes and reflowing them around a picture placed beside them.

#include "ToolsOffice/SlideTextBoxes.h"

#include "ToolsOffice/OfficeXML.h"
#include "ToolsOffice/SlideNamespaces.h"
#include "ToolsOffice/SlideShapeNumbers.h"
#include "ToolsOffice/SlideText.h"

#include <re2/re2.h>

#include <algorithm>

namespace ToolsOffice::OfficeDocumentImages {

namespace {

using SlideShapeNumbers::numberAttribute;
using SlideShapeNumbers::roundHalfAway;
using SlideShapeNumbers::setNumberAttribute;

} // namespace

// Gives nothing for a shape without its own offset and extent, as with a placeholder that takes
// its place from the layout. The returned nodes are handles into the document, so writing through
// them changes the slide.
std::optional<TextBox> makeTextBox(pugi::xml_node shape)
{
    const auto transforms = descendants(shape, "xfrm", drawingNamespace);
    if (transforms.empty()) return std::nullopt;
    const auto offset = firstChild(transforms.front(), "off", drawingNamespace);
    const auto extent = firstChild(transforms.front(), "ext", drawingNamespace);
    if (!offset || !extent) return std::nullopt;
    TextBox box{shape, offset, extent, numberAttribute(offset, "x"), numberAttribute(offset, "y"), numberAttribute(extent, "cx"),
                numberAttribute(extent, "cy"), {}, 18};
    for (auto t : descendants(shape, "t", drawingNamespace)) box.text += t.text().get();
    double largest = 0;
    // The sizes are in hundredths of a point, so a largest value of 2400 gives 24. If no run
    // states a size, the 18 set above stays.
    for (auto properties : descendants(shape, "rPr", drawingNamespace)) largest = std::max(largest, numberAttribute(properties, "sz"));
    if (largest > 0) box.fontSize = largest / 100;
    return box;
}

// Estimates by taking a character as half the font size wide. A width of 4,572,000 EMU is 360
// points; at 18 points that is 40 characters a line, so 90 characters round up to 3 lines. The
// minimum of 8 keeps the divisor above zero in a very narrow box, and empty text counts as one
// line.
std::int64_t estimatedLineCount(std::string_view text, double width, double fontSize)
{
    const auto perLine = std::max<std::int64_t>(8, static_cast<std::int64_t>((width / 914'400 * 72) / (fontSize * 0.5)));
    const auto characters = static_cast<std::int64_t>(graphemeClusters(text).size());
    return std::max<std::int64_t>(1, (characters + perLine - 1) / perLine);
}

// Returns the number of paragraphs before merging, at least 1, which the caller uses as a lower
// bound for the old line count. A box with another name is left as it is.
std::int64_t mergeGeneratedParagraphs(pugi::xml_node shape)
{
    const auto names = descendants(shape, "cNvPr", presentationNamespace);
    const std::string name = names.empty() ? std::string() : names.front().attribute("name").value();
    const auto paragraphs = descendants(shape, "p", drawingNamespace);
    const auto count = static_cast<std::int64_t>(paragraphs.size());
    if (name != "Velmora paragraph" || paragraphs.size() <= 1) return std::max<std::int64_t>(count, 1);
    auto first = paragraphs.front();
    const auto end = firstChild(first, "endParaRPr", drawingNamespace);
    // The schema wants endParaRPr last in a paragraph, so moved runs go before it.
    auto place = [&](pugi::xml_node node) {
        if (end && end.parent() == first) first.insert_move_before(node, end);
        else first.append_move(node);
    };
    for (std::size_t i = 1; i < paragraphs.size(); ++i) {
        auto paragraph = paragraphs[i];
        // Collected first, because moving a run while walking its siblings would upset the walk.
        std::vector<pugi::xml_node> runs;
        for (auto child : childElements(paragraph))
            if (elementLocalName(child) == "r") runs.push_back(child);
        if (!runs.empty()) {
            // The separating space is a copy of the run that follows, so it has that run's
            // formatting; its text is then replaced.
            auto separator = end && end.parent() == first ? first.insert_copy_before(runs.front(), end) : first.append_copy(runs.front());
            const auto texts = descendants(separator, "t", drawingNamespace);
            if (!texts.empty()) {
                pugi::xml_node text = texts.front();
                while (auto child = text.first_child()) text.remove_child(child);
                text.append_child(pugi::node_pcdata).set_value(" ");
            }
        }
        for (auto run : runs) place(run);
        // Removed only after its runs have moved out; what is left, such as its own properties,
        // goes with it.
        paragraph.parent().remove_child(paragraph);
    }
    return count;
}

std::vector<TextBox> textBoxes(pugi::xml_node shapeTree)
{
    std::vector<TextBox> boxes;
    for (auto shape : descendants(shapeTree, "sp", presentationNamespace))
        if (auto box = makeTextBox(shape)) boxes.push_back(std::move(*box));
    return boxes;
}

std::vector<TextBox> sortTextBoxesByTop(std::vector<TextBox> boxes)
{
    std::ranges::stable_sort(boxes, {}, &TextBox::y);
    return boxes;
}

// Walks down the slide and narrows the boxes that cross both the band and textLimit. A narrowed
// box may need more lines; its growth is added to shift, which moves the boxes after it down. That
// is why the boxes must be sorted by top first.
void reflowTextBoxes(pugi::xml_node shapeTree, double textLimit, double bandTop, double bandBottom, double lowestTop)
{
    std::vector<TextBox> boxes = sortTextBoxesByTop(textBoxes(shapeTree));
    double shift = 0;
    // Decimal digits of every script, as the pattern's "\d" means; RE2's is ASCII only.
    static const RE2 digits(R"(^\p{Nd}+$)");
    for (auto& box : boxes) {
        // Tested on the position as read, before any shift, so boxes low on the slide stay in
        // place however much the text above grows.
        if (box.y >= lowestTop) continue;
        double top = box.y;
        if (shift != 0) {
            top = box.y + shift;
            setNumberAttribute(box.offset, "y", top);
        }
        // Uses the shifted top, so a box pushed down into the band counts too. One that merely
        // touches textLimit or a band edge does not collide.
        const bool collides = top < bandBottom && bandTop < top + box.height && box.x < textLimit && textLimit < box.x + box.width;
        if (!collides) continue;
        std::string trimmedText = box.text;
        trimmedText.erase(0, trimmedText.find_first_not_of(" \t") == std::string::npos ? trimmedText.size() : trimmedText.find_first_not_of(" \t"));
        while (!trimmedText.empty() && (trimmedText.back() == ' ' || trimmedText.back() == '\t')) trimmedText.pop_back();
        // A box with just a number, such as a slide number, keeps its width, though a shift has
        // already been applied to it.
        if (RE2::FullMatch(trimmedText, digits)) continue;
        // At least 1,828,800 EMU, or 2 inches, even if that reaches past textLimit.
        const double newWidth = std::max(textLimit - box.x, 1'828'800.0);
        const auto paragraphs = mergeGeneratedParagraphs(box.shape);
        const auto oldLines = std::max(paragraphs, estimatedLineCount(box.text, box.width, box.fontSize));
        const auto newLines = estimatedLineCount(box.text, newWidth, box.fontSize);
        setNumberAttribute(box.extent, "cx", newWidth);
        if (oldLines < newLines) {
            // Height grows in proportion to the lines: from 4 to 6 lines, 2,000,000 becomes
            // 3,000,000. A box that needs no more lines keeps its height.
            const auto newHeight = static_cast<double>(roundHalfAway(static_cast<double>(newLines) * box.height / static_cast<double>(oldLines)));
            setNumberAttribute(box.extent, "cy", newHeight);
            shift += newHeight - box.height;
        }
    }
}

} // namespace ToolsOffice::OfficeDocumentImages

// The office tools' way into the drawing module, with the default font resolved on this side.

#include "ToolsOffice/PDFComposer.h"

namespace ToolsOffice {

namespace {

std::string defaultFamily() { return AttributedDocument::font(std::nullopt, false, false, false, 11).family; }

} // namespace

PDFComposer::Result PDFComposer::render(const AttributedDocument& text, const Footer& footer, Page page)
{
    const auto drawing = OfficeDrawing::drawing();
    if (!drawing) return {};
    return (*drawing)->compose(text.runs(), footer, page, defaultFamily());
}

std::unique_ptr<OfficeDrawing::PDFCanvas> PDFComposer::canvas(double width, double height)
{
    const auto drawing = OfficeDrawing::drawing();
    return drawing ? (*drawing)->pdf(width, height, defaultFamily()) : nullptr;
}

} // namespace ToolsOffice

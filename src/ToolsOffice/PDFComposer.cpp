// The composer's way into the drawing module, with the default font resolved on this side.

#include "ToolsOffice/PDFComposer.h"

namespace ToolsOffice {

PDFComposer::Result PDFComposer::render(const AttributedDocument& text, const Footer& footer, Page page)
{
    const auto drawing = OfficeDrawing::drawing();
    if (!drawing) return {};
    return (*drawing)->compose(text.runs(), footer, page, AttributedDocument::resolvedFamily(std::nullopt, false));
}

} // namespace ToolsOffice

// The composer that flows styled text over pages and draws them as a PDF.

#pragma once

#include "ToolsOffice/AttributedDocument.h"

#include <functional>
#include <optional>
#include <string>

namespace ToolsOffice {

// Flows an AttributedDocument through page-sized frames and draws each frame as one PDF page.
struct PDFComposer {
    struct Page {
        double width = 595.28;
        double height = 841.89;
        double margin = 72;
    };
    struct Result {
        std::string pdf; // empty when no PDF surface could be made
        int pageCount = 0;
    };
    static constexpr int maximumPages = 2000;
    // Page numbers count from 1; no run means no footer on that page.
    using Footer = std::function<std::optional<AttributedDocument::Run>(int)>;

    static Result render(const AttributedDocument& text, const Footer& footer, Page page);
};

} // namespace ToolsOffice

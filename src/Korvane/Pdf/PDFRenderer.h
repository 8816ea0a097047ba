// What turns one HTML text into an A4 PDF, and why it can fail.

#pragma once

#include "DesktopCore/Bytes.h"

#include <expected>
#include <functional>
#include <string>

namespace Korvane {

// Why an HTML text could not be made into a PDF: the web engine's own failure, described.
struct PDFRenderError {
    std::string message;
};

// Turns one HTML text into the bytes of an A4 PDF with the network closed and scripts off, so the
// page can neither fetch nor run anything. One render per object; main thread.
class PDFRenderer {
public:
    using Result = std::expected<DesktopCore::Bytes, PDFRenderError>;
    using Completion = std::function<void(Result)>;

    virtual ~PDFRenderer() = default;

    // `done` runs once, later, on the main thread; the renderer may be deleted from it.
    virtual void render(std::string html, Completion done) = 0;
};

} // namespace Korvane

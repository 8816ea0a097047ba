// The application's services lent to tools: the browser panel, GitHub, the trash and PDFs.

#pragma once

#include "DesktopCore/Bytes.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>

namespace DesktopAgent {

// The application's services lent to tools. Tools call it from their own threads and block until
// it answers; the application's implementation moves each call to the UI thread. A missing browser
// panel is no failure: the page operations then answer {"open": false}.
class AgentHost {
public:
    using PageResult = std::expected<DesktopCore::JSONValue, std::string>;

    virtual ~AgentHost() = default;

    // Shows a page of this computer in the browser panel and waits until it has settled.
    virtual PageResult openInBrowser(const std::string& url, const DesktopCore::CancellationToken& token) = 0;
    // The panel's page: its state only, or its text, lists and (on request) a screenshot.
    virtual PageResult viewBrowserPage(bool infoOnly, bool includeScreenshot, const std::optional<std::string>& expectedOrigin,
                                const DesktopCore::CancellationToken& token) = 0;
    // Runs the steps (click, type, press, wait, scroll) on the panel's page of this computer.
    virtual PageResult useBrowserPage(const DesktopCore::JSONValue::Array& actions, bool includeScreenshot,
                               const std::optional<std::string>& expectedOrigin,
                               const DesktopCore::CancellationToken& token) = 0;

    using PDFResult = std::expected<DesktopCore::Bytes, std::string>;
    // Prints an HTML document to the bytes of an A4 PDF; a host that cannot print says so, and the
    // caller lays the PDF out itself.
    virtual PDFResult renderPDF(const std::string& html, const DesktopCore::CancellationToken& token)
    {
        (void)html;
        (void)token;
        return std::unexpected(std::string("This host does not print HTML."));
    }
};

} // namespace DesktopAgent

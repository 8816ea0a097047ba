// The application's services lent to tools: the trash, the browser panel, GitHub and PDFs.

#pragma once

#include "DesktopCore/Bytes.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The connected GitHub account. The token never goes into a result, a log or a message.
struct GitHubAccount {
    std::string token;
    std::string login;
    std::optional<std::int64_t> id;

    // A token of 1 to 511 characters and a login of 1 to 39 ASCII letters, digits or hyphens.
    bool isUsable() const;

    // GitHub's mail domain that takes no mail, in the addresses of the account's saved versions.
    static constexpr std::string_view noreplyDomain = "users.noreply.github.com";
    // "<id>+<login>@" or "<login>@" followed by the no-reply domain.
    static std::string noreplyEmail(const GitHubAccount& account);

    friend bool operator==(const GitHubAccount&, const GitHubAccount&) = default;
};

// The application's services lent to tools. Tools call it from their own threads and block until
// it answers; the application's implementation moves each call to the UI thread. A missing browser
// panel is no failure: the page operations then answer {"open": false}.
class AgentHost {
public:
    using PageResult = std::expected<DesktopCore::JSONValue, std::string>;

    virtual ~AgentHost() = default;

    using TrashResult = std::expected<void, std::string>;
    // Moves the item at the path to the user's trash; the platform's failure is passed on.
    virtual TrashResult moveToTrash(const std::string& path, const DesktopCore::CancellationToken& token)
    {
        (void)path;
        (void)token;
        return std::unexpected(std::string("This host has no trash."));
    }

    // Shows a page of this computer in the browser panel and waits until it has settled.
    virtual PageResult openInBrowser(const std::string& url, const DesktopCore::CancellationToken& token) = 0;
    // The panel's page: its state only, or its text, lists and (on request) a screenshot.
    virtual PageResult viewBrowserPage(bool infoOnly, bool includeScreenshot, const std::optional<std::string>& expectedOrigin,
                                const DesktopCore::CancellationToken& token) = 0;
    // Runs the steps (click, type, press, wait, scroll) on the panel's page of this computer.
    virtual PageResult useBrowserPage(const DesktopCore::JSONValue::Array& actions, bool includeScreenshot,
                               const std::optional<std::string>& expectedOrigin,
                               const DesktopCore::CancellationToken& token) = 0;

    // The window's connected GitHub account; none when no client identifier is configured or
    // nobody has signed in. Never fails.
    virtual std::optional<GitHubAccount> gitHubAccount() const { return std::nullopt; }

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

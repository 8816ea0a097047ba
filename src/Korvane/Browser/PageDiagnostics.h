// The browser panel page's recent console messages and failed loads, and the checks of its addresses.

#pragma once

#include "DesktopCore/JSONValue.h"

#include <optional>
#include <string>

namespace Korvane {

// The recent console errors and warnings of the browser panel's page and its failed resource
// loads, as the agent's page results carry them. Each list keeps at most 30 records, counts a
// repeat on the earlier record instead of adding it, and cuts every text from the page before it
// is kept, so a page that logs in a loop cannot make them grow.
class PageDiagnostics {
public:
    static constexpr std::size_t recordLimit = 30;

    // One page event {"kind", ...}: "resource" becomes a resource error, any other kind a console
    // message. False (and nothing changes) when the event is not an object with a string "kind".
    bool record(const DesktopCore::JSONValue& event);

    // Adds the record to the list, or counts it on the first one with the same value under key.
    static void appendRecord(DesktopCore::JSONValue::Array& list, DesktopCore::JSONValue record, std::string_view key);

    const DesktopCore::JSONValue::Array& consoleMessages() const { return consoleMessages_; }
    const DesktopCore::JSONValue::Array& resourceErrors() const { return resourceErrors_; }
    void setConsoleMessages(DesktopCore::JSONValue::Array list) { consoleMessages_ = std::move(list); }
    void setResourceErrors(DesktopCore::JSONValue::Array list) { resourceErrors_ = std::move(list); }
    void clear();

private:
    DesktopCore::JSONValue::Array consoleMessages_;
    DesktopCore::JSONValue::Array resourceErrors_;
};

// Addresses of the browser panel.
namespace BrowserAddress {

// An http or https address (scheme as written, no case folding) whose host is localhost,
// 127.0.0.1 or ::1.
bool isLocalAddress(std::optional<std::string_view> address);

// Scheme, "://", host and the port when the address names one.
std::optional<std::string> pageOrigin(std::optional<std::string_view> address);

} // namespace BrowserAddress

} // namespace Korvane

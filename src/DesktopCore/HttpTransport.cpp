// How the HTTP transport's module is opened, once, by the first request or address reading.

#include "DesktopCore/HttpTransport.h"

#include "DesktopCore/Log.h"
#include "ModuleLoader/ModuleLoader.h"

namespace DesktopCore {

// Opens the transport module on first use and shares the one result with all callers; CurlURL
// forwards to an address object made by that transport.
std::expected<const HttpTransport*, std::string> httpTransport()
{
    // A failed opening is kept as well, so later calls return the same error without another
    // attempt or log entry.
    static const auto opened = [] {
        auto transport = ModuleLoader::entry<HttpTransport>("korvane-http-transport.so", "korvaneHttpTransport",
                                                            KORVANE_HTTP_TRANSPORT_BUILD_FILE);
        if (!transport) Logger("DesktopCore", "HttpClient").error("no HTTP transport: {}", transport.error());
        return transport;
    }();
    return opened;
}

CurlURL::CurlURL()
{
    // On failure url_ stays null, which set() and get() test.
    if (const auto transport = httpTransport()) url_ = (*transport)->url();
}

bool CurlURL::set(Part part, const char* value, unsigned flags)
{
    return url_ && url_->set(part, value, flags);
}

std::optional<std::string> CurlURL::get(Part part) const
{
    return url_ ? url_->get(part) : std::nullopt;
}

} // namespace DesktopCore

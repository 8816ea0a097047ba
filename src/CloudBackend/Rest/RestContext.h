// What the REST client's services share: settings, clock, HTTP client, App Check and the polling thread.

#pragma once

// What the services of one RestBackend share. Private to the REST client.

#include "CloudBackend/AppCheck.h"
#include "CloudBackend/BackendError.h"
#include "DesktopCore/HttpClient.h"
#include "CloudBackend/Rest/PollingScheduler.h"
#include "CloudBackend/Rest/RestSettings.h"
#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend {

class RestContext {
public:
    explicit RestContext(RestSettings settings);

    const RestSettings& settings() const { return settings_; }
    DesktopCore::Clock& clock() const { return *settings_.clock; }
    const std::shared_ptr<DesktopCore::Clock>& sharedClock() const { return settings_.clock; }
    DesktopCore::HttpClient& http() { return http_; }
    const std::shared_ptr<AppCheck>& appCheck() const { return appCheck_; }
    // The one thread every snapshot listener of the backend polls on.
    PollingScheduler& polling() { return polling_; }

    // A request with the settings' time-out and reply limit.
    DesktopCore::HttpRequest request(std::string method, std::string url) const;
    // Sends; transport failures become errors of `service`. Any HTTP status is a reply.
    std::expected<DesktopCore::HttpResponse, BackendError> send(Service service, const DesktopCore::HttpRequest& request,
                                                   const DesktopCore::CancellationToken& token);
    // Sends `body` as JSON (none: no body) and reads a JSON reply; an error status gives the error
    // the reply's body describes, an unreadable reply an internal error.
    std::expected<DesktopCore::JSONValue, BackendError> exchangeJSON(Service service, DesktopCore::HttpRequest request,
                                                                    const std::optional<DesktopCore::JSONValue>& body,
                                                                    const DesktopCore::CancellationToken& token);

private:
    RestSettings settings_;
    DesktopCore::HttpClient http_;
    std::shared_ptr<AppCheck> appCheck_;
    PollingScheduler polling_;
};

// A transport failure as the service's error: cancelled, resourceExhausted for an oversized reply,
// and a connection failure (unavailable, or deadlineExceeded for a time-out) for the rest.
BackendError transportError(Service service, const DesktopCore::HttpError& error);
// A reply that does not have the protocol's shape: internal, naming what was wrong.
BackendError malformedReply(Service service, std::string_view detail);
// A decoded reply: the wire decoders refuse input with invalidArgument, which for a reply means the
// backend answered out of protocol, not that the caller asked wrongly.
template <typename T>
std::expected<T, BackendError> readReply(Service service, std::expected<T, BackendError> decoded)
{
    if (!decoded) return std::unexpected(malformedReply(service, decoded.error().message));
    return decoded;
}
// A path segment percent-encoded but for the unreserved characters and "(" ")", which a path may
// hold as they are: the default database reads "(default)" as the protocol documents spell it.
std::string encodePathSegment(std::string_view segment);
// Each segment of a slash-separated path encoded so, the slashes kept.
std::string encodePathSegments(std::string_view path);

} // namespace CloudBackend

// How the REST client builds requests, sends them and reads their JSON replies.

#include "CloudBackend/Rest/RestContext.h"

#include "CloudBackend/Wire/ErrorWire.h"
#include "DesktopCore/PercentEncoding.h"

#include <fmt/format.h>

#include <utility>

namespace CloudBackend {

namespace {

RestSettings withClock(RestSettings settings)
{
    if (!settings.clock) settings.clock = DesktopCore::SystemClock::shared();
    return settings;
}

} // namespace

RestContext::RestContext(RestSettings settings) : settings_(withClock(std::move(settings))), polling_(settings_.clock)
{
    appCheck_ = std::make_shared<DebugAppCheck>(settings_.appCheckDebugToken);
}

DesktopCore::HttpRequest RestContext::request(std::string method, std::string url) const
{
    DesktopCore::HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.timeout = settings_.requestTimeout;
    request.maxResponseBytes = settings_.maxResponseBytes;
    return request;
}

std::expected<DesktopCore::HttpResponse, BackendError> RestContext::send(Service service, const DesktopCore::HttpRequest& request,
                                                            const DesktopCore::CancellationToken& token)
{
    auto response = http_.send(request, token);
    if (!response) return std::unexpected(transportError(service, response.error()));
    return std::move(*response);
}

std::expected<DesktopCore::JSONValue, BackendError> RestContext::exchangeJSON(Service service, DesktopCore::HttpRequest request,
                                                                             const std::optional<DesktopCore::JSONValue>& body,
                                                                             const DesktopCore::CancellationToken& token)
{
    if (body) {
        auto text = body->write();
        if (!text) return std::unexpected(BackendError(service, StatusCode::invalidArgument, text.error().message));
        request.body = std::move(*text);
        request.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    }
    request.headers.push_back({"Accept", "application/json"});
    const auto response = send(service, request, token);
    if (!response) return std::unexpected(response.error());
    if (!response->isSuccess()) return std::unexpected(RestWire::decodeError(service, response->status, response->body));
    auto json = DesktopCore::JSONValue::parse(response->body);
    if (!json) return std::unexpected(malformedReply(service, json.error().message));
    return std::move(*json);
}

BackendError transportError(Service service, const DesktopCore::HttpError& error)
{
    switch (error.failure) {
    case DesktopCore::HttpFailure::cancelled:
    case DesktopCore::HttpFailure::stopped:
        return BackendError(service, StatusCode::cancelled, "the request was cancelled");
    case DesktopCore::HttpFailure::tooLarge:
        return BackendError(service, StatusCode::resourceExhausted, error.message);
    case DesktopCore::HttpFailure::invalidRequest:
        return BackendError(service, StatusCode::invalidArgument, error.message);
    case DesktopCore::HttpFailure::timedOut:
        return BackendError::connectionFailed(service, ConnectionFailure::timedOut, error.message);
    case DesktopCore::HttpFailure::noRoute:
        return BackendError::connectionFailed(service, ConnectionFailure::noRoute, error.message);
    case DesktopCore::HttpFailure::refused:
        return BackendError::connectionFailed(service, ConnectionFailure::refused, error.message);
    case DesktopCore::HttpFailure::tls:
        return BackendError::connectionFailed(service, ConnectionFailure::tls, error.message);
    case DesktopCore::HttpFailure::redirect:
    case DesktopCore::HttpFailure::other:
        return BackendError::connectionFailed(service, ConnectionFailure::other, error.message);
    }
    return BackendError::connectionFailed(service, ConnectionFailure::other, error.message);
}

BackendError malformedReply(Service service, std::string_view detail)
{
    return BackendError(service, StatusCode::internal, fmt::format("the backend's reply is malformed: {}", detail));
}

std::string encodePathSegment(std::string_view segment)
{
    return DesktopCore::percentEncode(segment, "()");
}

std::string encodePathSegments(std::string_view path)
{
    std::string encoded;
    encoded.reserve(path.size());
    while (true) {
        const auto slash = path.find('/');
        encoded += encodePathSegment(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        encoded += '/';
        path.remove_prefix(slash + 1);
    }
    return encoded;
}

} // namespace CloudBackend

// How callable functions are called and streamed over the callable protocol, and their failures read.

#include "CloudBackend/Rest/RestFunctions.h"

#include "DesktopCore/EventStreamParser.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/PercentEncoding.h"

#include <limits>
#include <utility>

namespace CloudBackend {

namespace {

using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

BackendError functionsError(StatusCode code, std::string message)
{
    return BackendError(Service::functions, code, std::move(message));
}

// A time-out after the request went out is the function running too long: deadlineExceeded, as the
// backend itself would end it, not a failure to reach the backend.
BackendError callFailure(const DesktopCore::HttpError& error)
{
    if (error.failure == DesktopCore::HttpFailure::cancelled) return functionsError(StatusCode::cancelled, "the call was cancelled");
    if (error.failure == DesktopCore::HttpFailure::timedOut && error.requestSent)
        return functionsError(StatusCode::deadlineExceeded, "the call timed out");
    return transportError(Service::functions, error);
}

std::expected<AnyValue, BackendError> readCallableReply(int status, std::string_view body)
{
    if (status < 200 || status >= 300) return std::unexpected(RestWire::decodeError(Service::functions, status, body));
    // A result is read straight into its value; anything else the long way, for its failure.
    if (auto result = RestWire::readCallableResult(body)) return std::move(*result);
    const auto json = JSONValue::parse(body);
    if (!json) return std::unexpected(malformedReply(Service::functions, json.error().message));
    return RestWire::decodeCallableResponse(*json);
}

void replaceAll(std::string& text, std::string_view placeholder, std::string_view value)
{
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

} // namespace

RestFunctions::RestFunctions(std::shared_ptr<RestContext> context, std::shared_ptr<RestAuth> auth, std::string region)
    : context_(std::move(context)), auth_(std::move(auth)), region_(std::move(region))
{
}

std::string RestFunctions::url(std::string_view name) const
{
    std::string address = context_->settings().functionsURLPattern;
    replaceAll(address, "{project}", DesktopCore::percentEncode(context_->settings().projectID));
    replaceAll(address, "{region}", DesktopCore::percentEncode(region_));
    replaceAll(address, "{name}", DesktopCore::percentEncode(name));
    return address;
}

std::expected<DesktopCore::HttpRequest, BackendError> RestFunctions::makeRequest(std::string_view name, const AnyValue& payload,
                                                                    std::chrono::milliseconds timeout,
                                                                    const DesktopCore::CancellationToken& token)
{
    auto request = context_->request("POST", url(name));
    request.timeout = timeout;
    const auto body = TRY(RestWire::encodeCallableRequest(payload));
    auto text = body.write();
    if (!text) return std::unexpected(functionsError(StatusCode::invalidArgument, text.error().message));
    request.body = std::move(*text);
    request.headers.push_back({"Content-Type", "application/json"});
    if (const auto authorization = TRY(auth_->authorization(token))) request.headers.push_back(*authorization);
    const auto appCheck = TRY(context_->appCheck()->token());
    if (appCheck) request.headers.push_back({"X-Firebase-AppCheck", appCheck->token});
    return request;
}

std::expected<AnyValue, BackendError> RestFunctions::call(std::string_view name, const AnyValue& payload,
                                                          std::chrono::milliseconds timeout,
                                                          const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(functionsError(StatusCode::cancelled, "the call was cancelled"));
    auto request = TRY(makeRequest(name, payload, timeout, token));
    request.headers.push_back({"Accept", "application/json"});
    const auto response = context_->http().send(request, token);
    if (!response) return std::unexpected(callFailure(response.error()));
    return readCallableReply(response->status, response->body);
}

std::expected<AnyValue, BackendError> RestFunctions::stream(std::string_view name, const AnyValue& payload,
                                                            std::chrono::milliseconds timeout,
                                                            const StreamMessageHandler& onMessage,
                                                            const DesktopCore::CancellationToken& token)
{
    return streamWithResults(name, payload, timeout, onMessage, {}, token);
}

std::expected<AnyValue, BackendError> RestFunctions::streamWithResults(std::string_view name, const AnyValue& payload,
                                                                       std::chrono::milliseconds timeout,
                                                                       const StreamMessageHandler& onMessage,
                                                                       const StreamResultHandler& onResult,
                                                                       const DesktopCore::CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(functionsError(StatusCode::cancelled, "the call was cancelled"));
    auto request = TRY(makeRequest(name, payload, timeout, token));
    request.headers.push_back({"Accept", "text/event-stream"});
    // Events are handled one by one and not kept: only each event's size is limited.
    request.maxResponseBytes = std::numeric_limits<std::int64_t>::max();
    const auto maxPlainReply = static_cast<std::size_t>(context_->settings().maxResponseBytes);

    DesktopCore::EventStreamParser parser(static_cast<std::size_t>(context_->settings().maxResponseBytes));
    std::optional<std::expected<AnyValue, BackendError>> outcome;
    // A later result replaces an earlier one; only an error ends the stream early.
    std::optional<AnyValue> result;
    bool sawEvent = false;
    // A function that does not stream answers with a plain reply instead.
    std::string plainReply;
    const auto onEvent = [&](const DesktopCore::ServerSentEvent& event) {
        sawEvent = true;
        const auto json = JSONValue::parse(event.data);
        if (!json) {
            outcome = std::unexpected(malformedReply(Service::functions, "a stream event is not JSON"));
            return false;
        }
        auto decoded = RestWire::decodeStreamEvent(*json);
        if (!decoded) {
            outcome = std::unexpected(malformedReply(Service::functions, decoded.error().message));
            return false;
        }
        switch (decoded->kind) {
        case RestWire::StreamEvent::Kind::message:
            if (onMessage) onMessage(decoded->value);
            return true;
        case RestWire::StreamEvent::Kind::result:
            if (onResult) onResult(decoded->value);
            result = std::move(decoded->value);
            return true;
        case RestWire::StreamEvent::Kind::error:
            outcome = std::unexpected(std::move(decoded->error));
            return false;
        }
        return false;
    };
    const auto response = context_->http().send(request, [&](std::string_view chunk) {
        if (!sawEvent) {
            if (plainReply.size() + chunk.size() > maxPlainReply) {
                outcome = std::unexpected(functionsError(StatusCode::resourceExhausted, "the reply is too large"));
                return false;
            }
            plainReply.append(chunk);
        }
        const auto status = parser.feed(chunk, onEvent);
        if (status == DesktopCore::EventStreamParser::Status::tooLarge && !outcome)
            outcome = std::unexpected(functionsError(StatusCode::resourceExhausted, "a stream event is too large"));
        return status == DesktopCore::EventStreamParser::Status::more && !token.isCancelled();
    }, token);

    if (token.isCancelled()) return std::unexpected(functionsError(StatusCode::cancelled, "the call was cancelled"));
    if (outcome) return std::move(*outcome);
    if (!response) return std::unexpected(callFailure(response.error()));
    if (!response->isSuccess()) return readCallableReply(response->status, response->body);
    if (!sawEvent) return readCallableReply(response->status, plainReply);
    if (result) return std::move(*result);
    return std::unexpected(streamWithoutResult());
}

} // namespace CloudBackend

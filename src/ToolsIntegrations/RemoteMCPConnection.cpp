// How the client of a remote tool server sends its messages over streamable HTTP.

#include "ToolsIntegrations/RemoteMCPConnection.h"

#include "ToolsIntegrations/MCPToolListing.h"

#include "ToolsIntegrations/SSEParser.h"
#include "ToolsIntegrations/WithTimeout.h"

#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ToolsIntegrations {

namespace {

// One cap used twice in post(): for how much of a refused answer the HTTP client reads, and for
// how much of it goes into the error.
constexpr std::size_t errorBodyBytes = 2000;

std::chrono::milliseconds limitOf(double seconds)
{
    return std::chrono::milliseconds(std::max<std::int64_t>(1, static_cast<std::int64_t>(std::max(seconds, 0.0) * 1000)));
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    // The cast to unsigned char is required: std::tolower has undefined behaviour for negative
    // values, which bytes above 0x7F have where char is signed.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

OrderedJSON emptyObject()
{
    return OrderedJSON::object({});
}

// Matches names without regard to case, as HTTP header names require, and returns the first match.
// A header that is present but empty gives an empty string, not nullopt.
std::optional<std::string> headerValue(const std::vector<DesktopCore::HttpHeader>& headers, std::string_view name)
{
    for (const auto& header : headers) {
        if (lowered(header.name) == lowered(name)) return header.value;
    }
    return std::nullopt;
}

// Later settings replace earlier ones of the same name.
void setHeader(std::vector<DesktopCore::HttpHeader>& headers, const std::string& name, const std::string& value)
{
    // Erasing before appending leaves one entry per name, even where the configured headers spell
    // it with different capitals.
    std::erase_if(headers, [&](const DesktopCore::HttpHeader& header) { return lowered(header.name) == lowered(name); });
    headers.push_back({name, value});
}

} // namespace

// A null client is replaced by one of its own, so http_ is set from here on and can be shared with
// the legacy transport.
RemoteMCPConnection::RemoteMCPConnection(std::string url, std::vector<DesktopCore::HttpHeader> headers,
                                         std::shared_ptr<DesktopCore::HttpClient> http)
    : url_(std::move(url)), headers_(std::move(headers)),
      http_(http ? std::move(http) : std::make_shared<DesktopCore::HttpClient>())
{
}

// Destruction does not call close(), so an owner who wants the server's session ended has to call
// that first.
RemoteMCPConnection::~RemoteMCPConnection() = default;

std::optional<std::string> RemoteMCPConnection::sessionID() const
{
    std::lock_guard guard(lock_);
    return sessionID_;
}

bool RemoteMCPConnection::usesLegacyTransport() const
{
    // True once connect() has fallen back and the legacy stream is connected; until then legacy_
    // stays null.
    std::lock_guard guard(lock_);
    return legacy_ != nullptr;
}

bool RemoteMCPConnection::isResponse(const OrderedJSON& message, std::int64_t id)
{
    // Requests and notifications from the server carry "method" and may reuse a number that is
    // also one of our ids, so they are ruled out before the id is looked at.
    if (!message.objectValue() || message["method"]) return false;
    const OrderedJSON* answerID = message["id"];
    if (!answerID) return false;
    if (const double* number = answerID->numberValue()) {
        // JSON numbers arrive as doubles, so 7.0 matches id 7 and 7.5 matches nothing. The range
        // is tested before the cast because converting an out-of-range double to an integer is
        // undefined; the upper bound is exclusive since 2^63 itself does not fit.
        return std::isfinite(*number) && std::trunc(*number) == *number && *number >= -9223372036854775808.0
            && *number < 9223372036854775808.0 && static_cast<std::int64_t>(*number) == id;
    }
    const std::string* text = answerID->stringValue();
    return text && *text == std::to_string(id);
}

RemoteMCPConnection::Result<OrderedJSON> RemoteMCPConnection::rpcResult(const OrderedJSON& answer)
{
    if (!answer.objectValue()) return emptyObject();
    // Only an object counts as an error, so an answer with "error": null next to a "result" still
    // succeeds. An answer with neither yields an empty object.
    if (const OrderedJSON* error = answer["error"]; error && error->objectValue()) {
        const OrderedJSON* message = (*error)["message"];
        MCPClientError failure(message && message->stringValue() ? *message->stringValue() : "MCP error");
        if (const OrderedJSON* code = (*error)["code"]; code && code->numberValue()) {
            // The code is cut to a whole number, so -32601.0 becomes -32601.
            const double value = std::trunc(*code->numberValue());
            // A code beyond 64 bits has no faithful value: the message still tells the failure.
            if (std::isfinite(value) && value >= -9223372036854775808.0 && value < 9223372036854775808.0)
                failure.code = static_cast<std::int64_t>(value);
        }
        return std::unexpected(std::move(failure));
    }
    if (const OrderedJSON* result = answer["result"]) return *result;
    return emptyObject();
}

RemoteMCPConnection::Result<OrderedJSON> RemoteMCPConnection::connect(double timeoutSeconds,
                                                                      const DesktopCore::CancellationToken& token)
{
    // The first attempt uses streamable HTTP, because legacy_ is still null and request() picks
    // its transport from that field.
    auto result = initialize(timeoutSeconds, token);
    if (result) return result;
    const auto& refused = result.error().httpError;
    // Only an HTTP refusal with one of these statuses leads to the legacy transport. Timeouts,
    // cancellation, JSON-RPC errors and other statuses go back to the caller as they are.
    if (!refused || (refused->status != 400 && refused->status != 404 && refused->status != 405)) return result;

    auto legacy = std::make_shared<LegacySSE>(url_, headers_, http_);
    // The transport is connected before it is published in legacy_, so a concurrent request cannot
    // pick up a stream that is not ready. If connecting fails, legacy_ stays null and this error
    // replaces the first refusal.
    if (auto connected = legacy->connect(timeoutSeconds, token); !connected) return std::unexpected(connected.error());
    {
        std::lock_guard guard(lock_);
        legacy_ = legacy;
    }
    // The handshake is repeated from the start, now over the legacy stream, since request() and
    // notify() find legacy_ set.
    return initialize(timeoutSeconds, token);
}

RemoteMCPConnection::Result<OrderedJSON> RemoteMCPConnection::initialize(double timeoutSeconds,
                                                                         const DesktopCore::CancellationToken& token)
{
    const OrderedJSON params = OrderedJSON::object({
        {"protocolVersion", protocolVersion},
        {"capabilities", emptyObject()},
        {"clientInfo", OrderedJSON::object({{"name", "velmora-desktop"}, {"version", "1.0.0"}})},
    });
    auto result = request("initialize", params, false, timeoutSeconds, token);
    if (!result) return result;
    // The version is stored before the notification below is sent, so that POST and those after it
    // carry it as MCP-Protocol-Version.
    if (const OrderedJSON* version = (*result)["protocolVersion"]; version && version->stringValue()) {
        std::lock_guard guard(lock_);
        negotiatedVersion_ = *version->stringValue();
    }
    // The handshake counts as done only once this notification is delivered; if it fails, the
    // whole handshake fails even though the server answered "initialize".
    if (auto notified = notify("notifications/initialized", token); !notified) return std::unexpected(notified.error());
    return result;
}

RemoteMCPConnection::Result<OrderedJSON> RemoteMCPConnection::request(const std::string& method,
                                                                      const OrderedJSON& params, bool retried,
                                                                      double timeoutSeconds,
                                                                      const DesktopCore::CancellationToken& token)
{
    std::int64_t id = 0;
    std::shared_ptr<LegacySSE> legacy;
    {
        // The id and the transport are read under one lock, which is released before any network
        // work. post() and initialize() take the same non-recursive mutex, so holding it across
        // them would deadlock and would also stall other callers.
        std::lock_guard guard(lock_);
        id = nextID_++;
        legacy = legacy_;
    }
    const OrderedJSON message = OrderedJSON::object(
        {{"jsonrpc", "2.0"}, {"id", OrderedJSON(id)}, {"method", OrderedJSON(method)}, {"params", params}});
    if (legacy) {
        auto answer = legacy->send(message, id, timeoutSeconds, token);
        if (!answer) return std::unexpected(answer.error());
        return rpcResult(*answer);
    }
    auto answer = post(message, id, false, timeoutSeconds, token);
    if (!answer) {
        bool lostSession = false;
        // A 404 means a forgotten session only if a session id was held; otherwise it is an
        // ordinary failure. "initialize" is excluded because the renewal below calls it and would
        // recurse, and `retried` limits the repeat to one.
        if (answer.error().httpError && answer.error().httpError->status == 404 && method != "initialize" && !retried) {
            std::lock_guard guard(lock_);
            lostSession = sessionID_.has_value();
            sessionID_.reset();
        }
        if (!lostSession) return std::unexpected(answer.error());
        // For example, request 5 gets a 404, the new handshake takes id 6 and the repeated request
        // goes out as id 7. The old session id is cleared first so that the handshake does not
        // send it again.
        if (auto renewed = initialize(timeoutSeconds, token); !renewed) return std::unexpected(renewed.error());
        return request(method, params, true, timeoutSeconds, token);
    }
    return rpcResult(answer->value_or(OrderedJSON()));
}

RemoteMCPConnection::Result<void> RemoteMCPConnection::notify(const std::string& method,
                                                              const DesktopCore::CancellationToken& token)
{
    // Without an "id" the message asks for no answer, which is why post() below is given 0 as a
    // placeholder.
    const OrderedJSON message = OrderedJSON::object({{"jsonrpc", "2.0"}, {"method", OrderedJSON(method)}});
    std::shared_ptr<LegacySSE> legacy;
    {
        std::lock_guard guard(lock_);
        legacy = legacy_;
    }
    if (legacy) return legacy->post(message, token);
    // Notifications have their own limit of 60 seconds, whatever timeout the caller gave the
    // handshake.
    auto posted = post(message, 0, true, 60, token);
    if (!posted) return std::unexpected(posted.error());
    return {};
}

RemoteMCPConnection::Result<std::optional<OrderedJSON>>
RemoteMCPConnection::post(const OrderedJSON& message, std::int64_t id, bool isNotification, double timeoutSeconds,
                          const DesktopCore::CancellationToken& token)
{
    DesktopCore::HttpRequest request;
    request.method = "POST";
    request.url = url_;
    request.headers = headers_;
    // The protocol's own headers are set after the configured ones and replace them, so a
    // configured Accept or Mcp-Session-Id cannot override what this client needs.
    setHeader(request.headers, "Content-Type", "application/json");
    setHeader(request.headers, "Accept", "application/json, text/event-stream");
    {
        std::lock_guard guard(lock_);
        if (sessionID_) setHeader(request.headers, "Mcp-Session-Id", *sessionID_);
        if (negotiatedVersion_) setHeader(request.headers, "MCP-Protocol-Version", *negotiatedVersion_);
    }
    request.body = message.serialized();
    // The client's limit covers the whole exchange; the waits below bound each step on its own.
    request.timeout = limitOf(timeoutSeconds) * 2;
    request.maxResponseBytes = answerLimit;
    request.errorBodyBytes = errorBodyBytes;

    // Two separate limits: one for the answer's head, then a fresh one for reading its body, so a
    // server that answers at once and then stalls fails after the reading step's limit.
    DesktopCore::CancellationToken limited = token.child();
    // The watch gets the child token, not the caller's. This lets the error handling below tell a
    // stop by the caller (token.isCancelled()) from an elapsed limit (expired).
    std::optional<TimeLimitWatch> headWait(std::in_place, timeoutSeconds, limited);
    std::optional<TimeLimitWatch> readWait;
    bool expired = false;
    // Saves whether the limit ran out before destroying the watch, as the watch holds that answer.
    // A second call on the same watch does nothing, so it can be released both at the head and
    // after the exchange.
    const auto release = [&](std::optional<TimeLimitWatch>& wait) {
        if (!wait) return;
        expired = expired || wait->expired();
        wait.reset();
    };

    bool eventStream = false;
    bool accepted = false;
    const auto noteSession = [&](const std::vector<DesktopCore::HttpHeader>& headers) {
        // A head without the id, or with an empty one, leaves the stored session untouched, so
        // servers need not repeat it in each answer.
        if (auto session = headerValue(headers, "Mcp-Session-Id"); session && !session->empty()) {
            std::lock_guard guard(lock_);
            sessionID_ = *session;
        }
    };
    // The body callback below depends on this running first: eventStream decides how chunks are
    // handled, and accepted later tells a deliberately stopped notification from a real failure.
    request.onHead = [&](int status, const std::vector<DesktopCore::HttpHeader>& headers) {
        release(headWait);
        noteSession(headers);
        eventStream = lowered(headerValue(headers, "Content-Type").value_or("")).find("text/event-stream")
            != std::string::npos;
        accepted = status >= 200 && status < 300;
        // A refused answer's start is read within the request's own limit; a notification's body not at all.
        if (!expired && accepted && !isNotification) readWait.emplace(timeoutSeconds, limited);
    };

    std::optional<OrderedJSON> answer;
    std::string body;
    std::optional<std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>> sent;
    const auto exchange = [&](const SSEParser::ByteSink& stream) {
        sent = http_->send(
            request,
            [&](std::string_view chunk) {
                if (isNotification) return false; // accepted: what follows is not needed
                // A plain JSON body bypasses the event parser and is collected whole, to be parsed
                // once the exchange has ended.
                if (!eventStream) {
                    body.append(chunk);
                    return true;
                }
                return stream(chunk);
            },
            limited);
        return *sent && (*sent)->isSuccess();
    };
    // Events that are not valid JSON or do not answer this id, such as progress notifications, are
    // skipped and reading goes on. Once the answer is found, returning false ends the stream
    // early.
    const SSEParser::End streamEnd = SSEParser::events(exchange, [&](SSEParser::Event event) {
        auto parsed = OrderedJSON::parse(event.data);
        if (parsed && isResponse(*parsed, id)) answer = std::move(*parsed);
        return !answer; // the answer is in: the rest of the stream is not needed
    });
    const bool eventTooLarge = streamEnd == SSEParser::End::overLimit;
    // Relies on SSEParser::events having run `exchange`, which is what fills `sent`.
    auto& response = *sent;
    release(headWait);
    release(readWait);

    if (!response) {
        // This test has to come first: stopping the stream after the answer makes the transfer end
        // as a failure, and an answer already received counts even if a limit ran out or the
        // caller cancelled meanwhile.
        if (answer) return answer;
        if (isNotification && accepted && response.error().failure == DesktopCore::HttpFailure::stopped)
            return std::optional<OrderedJSON>();
        // The order of these tests decides the message. Cancellation and time limits show up in
        // the response as mere transport failures, so they are checked before the general
        // conversion at the end.
        if (token.isCancelled()) return std::unexpected(MCPClientError::cancellation());
        if (expired) return std::unexpected(MCPClientError("Request timed out"));
        if (eventTooLarge || response.error().failure == DesktopCore::HttpFailure::tooLarge)
            return std::unexpected(MCPClientError("The MCP server's answer exceeded the safety limit"));
        return std::unexpected(LegacySSE::clientError(response.error()));
    }
    noteSession(response->headers);
    if (!response->isSuccess()) {
        // Cutting at a fixed byte count can split a multi-byte character, hence the UTF-8 repair.
        return std::unexpected(MCPClientError(HTTPStatusError{
            response->status, DesktopCore::repairedUTF8(std::string_view(response->body).substr(0, errorBodyBytes))}));
    }
    if (isNotification) return std::optional<OrderedJSON>();
    if (eventStream) {
        if (answer) return answer;
        return std::unexpected(MCPClientError("The MCP server closed the stream without an answer"));
    }
    auto value = OrderedJSON::parse(body);
    if (!value) return std::unexpected(MCPClientError(value.error()));
    // The body may be a batch. For id 7, an array holding a notification and then {"id": 7,
    // "result": {}} yields the second element; the others are dropped.
    if (const auto* elements = value->arrayValue()) {
        for (const auto& element : *elements) {
            if (isResponse(element, id)) return std::optional(element);
        }
    } else if (isResponse(*value, id)) {
        return std::optional(*value);
    }
    return std::unexpected(MCPClientError("Unexpected answer from the MCP server"));
}

RemoteMCPConnection::Result<std::vector<MCPToolInfo>>
RemoteMCPConnection::listTools(double timeoutSeconds, const DesktopCore::CancellationToken& token)
{
    // The time limit applies to each page's request separately, so a listing of several pages can
    // take longer than timeoutSeconds in total.
    return listToolPages([&](const OrderedJSON& params) { return request("tools/list", params, false, timeoutSeconds, token); },
                         maximumToolPages);
}

RemoteMCPConnection::Result<OrderedJSON> RemoteMCPConnection::callTool(const std::string& name,
                                                                       const DesktopCore::JSONValue& arguments,
                                                                       double timeoutSeconds,
                                                                       const DesktopCore::CancellationToken& token)
{
    // Null arguments are sent as {}, so "arguments" is an object for tools called without any.
    const OrderedJSON converted = arguments.isNull() ? emptyObject() : OrderedJSON::fromJSONValue(arguments);
    // Passing false for `retried` allows one renewal: if the server answers 404 for a lost
    // session, the call is sent again in the new one.
    return request("tools/call", OrderedJSON::object({{"name", OrderedJSON(name)}, {"arguments", converted}}), false,
                   timeoutSeconds, token);
}

void RemoteMCPConnection::close()
{
    std::optional<std::string> session;
    std::shared_ptr<LegacySSE> legacy;
    {
        // Only the copies are made under the lock; the network calls that follow run without it,
        // so other threads are not held up.
        std::lock_guard guard(lock_);
        session = sessionID_;
        legacy = legacy_;
    }
    if (legacy) {
        legacy->close();
        return;
    }
    // A server that never gave a session id has nothing to end, so no request is sent.
    if (!session) return;
    DesktopCore::HttpRequest request;
    request.method = "DELETE";
    request.url = url_;
    request.headers = headers_;
    setHeader(request.headers, "Mcp-Session-Id", *session);
    // The call blocks until the DELETE finishes, hence the short limit. Its outcome is dropped,
    // since the caller could do nothing about a failure.
    request.timeout = std::chrono::seconds(5);
    (void)http_->send(request);
}

} // namespace ToolsIntegrations

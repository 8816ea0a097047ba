// The application's HTTP client: its requests, replies and failures.

#pragma once

#include "DesktopCore/CancellationToken.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopCore {

struct HttpHeader {
    std::string name;
    std::string value;

    friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// Reports bytes moved so far and the total when known (0 otherwise). Called on the sending thread.
using HttpProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

struct HttpRequest {
    std::string method = "GET";
    // http or https only.
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;
    // Streams the request body from this file instead of `body`.
    std::optional<std::filesystem::path> bodyFile;
    // Streams a body of `bodySize` bytes from this reader instead of `body`: it fills at most the
    // buffer's size and returns the count, 0 only at the end, none to abort the request.
    std::function<std::optional<std::size_t>(char* buffer, std::size_t size)> bodyReader;
    std::int64_t bodySize = 0;
    // The whole exchange, reply body included; zero: no limit.
    std::chrono::milliseconds timeout = std::chrono::seconds(70);
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(15);
    // Fails the request (timedOut) when no byte moves for this long, either way; zero: never.
    std::chrono::milliseconds stallTimeout = std::chrono::milliseconds::zero();
    // A reply body (decoded) larger than this fails the request with tooLarge.
    std::int64_t maxResponseBytes = 64 * 1024 * 1024;
    // A reply that is not 2xx keeps only this many bytes of its body: reading stops there and the
    // reply comes back with what arrived. Zero: the whole body, within maxResponseBytes.
    std::size_t errorBodyBytes = 0;
    // Certificate authorities to trust instead of the system's (a PEM file); for private
    // deployments and local test servers. Certificates are always verified.
    std::optional<std::filesystem::path> certificateAuthorities;
    // Connects to this numeric address instead of resolving the URL's host, on a new connection that
    // is not kept; the host still names the server for TLS. For callers that checked where a name leads.
    std::optional<std::string> connectAddress;
    // A redirect comes back as a reply (its "Location" header readable) instead of an error; it is
    // still never followed.
    bool returnRedirects = false;
    HttpProgressHandler uploadProgress;
    HttpProgressHandler downloadProgress;
    // Told the status and headers once, before the first body byte, so a streamed body can be read
    // by its content type and a consumer that stops early still knows them.
    std::function<void(int status, const std::vector<HttpHeader>& headers)> onHead;
    // Called each time the transfer is about to wait for the network, once what had arrived went
    // to the body sink: a reader that gathers the body's pieces hands them on here, so it holds
    // nothing back while it waits and passes a fast body on in a few large batches.
    std::function<void()> beforeWait;
};

struct HttpResponse {
    int status = 0;
    // In arrival order, names as sent.
    std::vector<HttpHeader> headers;
    // The whole body; for a streamed request only the body of a reply that is not 2xx.
    std::string body;

    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

enum class HttpFailure {
    // The cancellation token fired.
    cancelled,
    // The body consumer asked to stop.
    stopped,
    timedOut,
    // The host name did not resolve or the network is unreachable.
    noRoute,
    refused,
    tls,
    // The reply body exceeded maxResponseBytes.
    tooLarge,
    // The server answered with a redirect, which is never followed.
    redirect,
    // The request itself was unusable: malformed address, another scheme, unreadable body file.
    invalidRequest,
    // The connection broke or the reply was not HTTP.
    other,
};

struct HttpError {
    HttpFailure failure = HttpFailure::other;
    // Names no header value or body: those may hold secrets.
    std::string message;
    // Whether the request reached the server: a time-out after that means the server was slow, not
    // unreachable.
    bool requestSent = false;
    // The status of a refused redirect; 0 otherwise.
    int status = 0;
};

// Receives a 2xx reply's body as it arrives; false stops the transfer (HttpFailure::stopped).
using HttpBodySink = std::function<bool(std::string_view chunk)>;

// A blocking HTTP client over libcurl (in the module of HttpTransport.h, opened by the first request).
// Thread-safe: each request takes a connection handle from a pool, so concurrent requests run in
// parallel and sequential ones reuse kept-alive connections.
// Redirects are refused, not followed. Cancellation through the token interrupts a request within
// milliseconds, also while it waits for a silent server.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The status, headers and whole body of the reply. A non-2xx status is a reply, not an error.
    std::expected<HttpResponse, HttpError> send(const HttpRequest& request,
                                                const CancellationToken& token = {});
    // As send(), but a 2xx body goes to `sink` chunk by chunk instead of into the response.
    std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const HttpBodySink& sink,
                                                const CancellationToken& token = {});

    // Closes the kept-alive connections no request is using; later requests open new ones.
    void closeIdleConnections();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

// The text of a failure kind ("timed out", ...).
std::string_view httpFailureName(HttpFailure failure);

} // namespace DesktopCore

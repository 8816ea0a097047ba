// How HTTP requests are sent, each on a kept-alive connection of the transport's module, and replies read.

#include "DesktopCore/HttpClient.h"

#include "DesktopCore/HttpTransport.h"

#include <algorithm>
#include <mutex>

namespace DesktopCore {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

} // namespace

struct HttpClient::Pool {
    // More idle handles than this are closed: that many parallel requests is already unusual.
    static constexpr std::size_t maxIdle = 8;
    std::mutex mutex;
    std::vector<std::unique_ptr<HttpTransport::Connection>> idle;

    std::unique_ptr<HttpTransport::Connection> acquire(const HttpTransport& transport)
    {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto connection = std::move(idle.back());
                idle.pop_back();
                return connection;
            }
        }
        return transport.connection();
    }

    void release(std::unique_ptr<HttpTransport::Connection> connection)
    {
        std::lock_guard lock(mutex);
        if (idle.size() < maxIdle) idle.push_back(std::move(connection));
    }
};

// The transport's module opens with the first request, not here: the programs make their clients at
// start, before their first screen sends anything.
HttpClient::HttpClient() : pool_(std::make_unique<Pool>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::closeIdleConnections()
{
    std::vector<std::unique_ptr<HttpTransport::Connection>> closing;
    {
        std::lock_guard lock(pool_->mutex);
        closing.swap(pool_->idle);
    }
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                        const CancellationToken& token)
{
    return send(request, HttpBodySink(), token);
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request, const HttpBodySink& sink,
                                                        const CancellationToken& token)
{
    if (token.isCancelled()) return std::unexpected(HttpError{HttpFailure::cancelled, "the request was cancelled"});
    const auto transport = httpTransport();
    if (!transport) return std::unexpected(HttpError{HttpFailure::other, transport.error()});

    auto connection = pool_->acquire(**transport);
    std::expected<HttpResponse, HttpError> result;
    {
        // Ends the connection's wait at once, so cancelling never waits for the server.
        auto registration = token.onCancel([&connection] { connection->wake(); });
        result = connection->send(request, sink ? &sink : nullptr, [&token] { return token.isCancelled(); });
    }
    pool_->release(std::move(connection));
    return result;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const
{
    for (const auto& header : headers)
        if (equalsIgnoringCase(header.name, name)) return header.value;
    return std::nullopt;
}

std::string_view httpFailureName(HttpFailure failure)
{
    switch (failure) {
    case HttpFailure::cancelled: return "cancelled";
    case HttpFailure::stopped: return "stopped";
    case HttpFailure::timedOut: return "timed out";
    case HttpFailure::noRoute: return "no route";
    case HttpFailure::refused: return "refused";
    case HttpFailure::tls: return "TLS failure";
    case HttpFailure::tooLarge: return "reply too large";
    case HttpFailure::redirect: return "redirect refused";
    case HttpFailure::invalidRequest: return "invalid request";
    case HttpFailure::other: return "transport failure";
    }
    return "transport failure";
}

} // namespace DesktopCore

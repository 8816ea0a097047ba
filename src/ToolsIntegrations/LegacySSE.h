// The older event-stream transport of remote tool servers.

#pragma once

#include "ToolsIntegrations/MCPClientError.h"
#include "ToolsIntegrations/OrderedJSON.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/HttpClient.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <list>
#include <string>
#include <thread>
#include <vector>

namespace ToolsIntegrations {

// The older transport of remote tool servers: one long-lived event stream (GET) on which the
// server first announces the address to POST messages to, and then answers every request. Waiting
// requests are matched to answers by id. No reconnection: once the stream ends it stays failed.
class LegacySSE {
public:
    template <class T> using Result = std::expected<T, MCPClientError>;

    LegacySSE(std::string url, std::vector<DesktopCore::HttpHeader> headers, std::shared_ptr<DesktopCore::HttpClient> http);
    // Stops the stream and the posts still running, and joins their threads.
    ~LegacySSE();
    LegacySSE(const LegacySSE&) = delete;
    LegacySSE& operator=(const LegacySSE&) = delete;

    // Opens the stream and waits for an announced address of the same origin.
    Result<void> connect(double timeoutSeconds, const DesktopCore::CancellationToken& token = {});
    // POSTs a request message carrying `id` and waits for its answer message on the stream.
    Result<OrderedJSON> send(const OrderedJSON& message, std::int64_t id, double timeoutSeconds,
                             const DesktopCore::CancellationToken& token = {});
    // POSTs one message to the announced address, within 60 seconds or the given shorter limit.
    Result<void> post(const OrderedJSON& message, const DesktopCore::CancellationToken& token = {},
                      std::optional<std::chrono::milliseconds> limit = std::nullopt);
    // Fails every waiting request; the first failure is kept for all later ones.
    void failAll(const MCPClientError& error);
    // Stops the stream and fails what waits with "The MCP connection was closed".
    void close();

    // Whether two addresses share scheme, host and effective port.
    static bool sameOrigin(const std::string& a, const std::string& b);
    // `reference` resolved against `base` by the standard rules, or none when it is no address.
    static std::optional<std::string> resolve(const std::string& base, const std::string& reference);
    // An HTTP client failure as the connections report it: a time-out is "Request timed out", a
    // cancel is a cancellation.
    static MCPClientError clientError(const DesktopCore::HttpError& error);
    // An answer's id: a whole number, or decimal text with an optional sign.
    static std::optional<std::int64_t> answerID(const OrderedJSON& message);

private:
    struct Waiter {
        bool done = false;
        Result<OrderedJSON> outcome = OrderedJSON();
    };

    // A request's POST, on a thread of its own so that an answer coming over the stream first is
    // handed over at once; a poster still running when its answer came is let go, and joined once done.
    struct Poster {
        DesktopCore::CancellationToken token;
        bool finished = false;
        std::thread thread;
    };

    // Waits within the limit for the first announced address once the stream has opened.
    Result<void> waitForEndpoint(double timeoutSeconds, const DesktopCore::CancellationToken& token);
    // Abandons a waiting request whose caller stopped waiting or ran out of time.
    Result<OrderedJSON> cancel(std::int64_t id, const std::shared_ptr<Waiter>& waiter, const std::shared_ptr<Poster>& poster);
    void readEvents();
    void deliver(const OrderedJSON& message);

    std::string url_;
    std::vector<DesktopCore::HttpHeader> headers_;
    std::shared_ptr<DesktopCore::HttpClient> http_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<std::string> endpoint_;
    std::map<std::int64_t, std::shared_ptr<Waiter>> pending_;
    std::optional<MCPClientError> failure_;
    std::optional<MCPClientError> streamFailure_; // why the stream could not be opened
    bool streamEnded_ = false;
    std::optional<std::chrono::steady_clock::time_point> streamOpened_; // when the stream's head came

    // The POSTs of the requests sent, pruned of finished ones as new ones start.
    std::list<std::shared_ptr<Poster>> posts_;

    DesktopCore::CancellationToken readerToken_;
    std::thread reader_;
};

} // namespace ToolsIntegrations

// How the older event-stream transport of remote tool servers connects, sends and matches answers.

#include "ToolsIntegrations/LegacySSE.h"

#include "ToolsIntegrations/SSEParser.h"
#include "ToolsIntegrations/WithTimeout.h"

#include "DesktopCore/HttpTransport.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>

namespace ToolsIntegrations {

namespace {

using Clock = std::chrono::steady_clock;

// Keeps one GET stream open on a reader thread and sends each request as a POST on a thread of its
// own, pairing the two by message id. connect must succeed first, because it waits for the
// announced endpoint that post sends to. send registers a waiter in pending_, and deliver, failAll
// or a failed POST completes it and wakes the sender. The endpoint, the waiters, the posters and
// the stream's flags are guarded by lock_, and changed_ is notified after the changes a thread may
// be waiting for. The first failure passed to failAll is final: later sends return it at once.
constexpr std::size_t errorBodyBytes = 2000;

struct URLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;
};

using DesktopCore::CurlURL;

// Lower-cases the part so that scheme and host compare without regard to case. The cast to
// unsigned char is needed because tolower is undefined for negative values, which a byte above 127
// can be.
std::optional<std::string> part(const CurlURL& url, CurlURL::Part which)
{
    auto value = url.get(which);
    if (!value) return std::nullopt;
    for (auto& c : *value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value;
}

// The explicit port, else the scheme's default (schemes already in lower case).
std::optional<std::string> effectivePort(const URLParts& address)
{
    if (address.port) return address.port;
    if (address.scheme == "https") return "443";
    if (address.scheme == "http") return "80";
    return std::nullopt;
}

std::optional<URLParts> parts(const std::string& address)
{
    CurlURL url;
    if (!url.set(CurlURL::Part::url, address)) return std::nullopt;
    URLParts result{part(url, CurlURL::Part::scheme), part(url, CurlURL::Part::host), part(url, CurlURL::Part::port)};
    result.port = effectivePort(result);
    return result;
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The transport's own field replaces a configured one of the same name rather than being sent beside it.
void setHeader(std::vector<DesktopCore::HttpHeader>& headers, std::string name, std::string value)
{
    // Erases before adding, and the comparison ignores case, so a configured "accept" also gives
    // way to "Accept". The name is moved only after the erase has finished reading it.
    std::erase_if(headers, [&](const DesktopCore::HttpHeader& header) { return sameName(header.name, name); });
    headers.push_back({std::move(name), std::move(value)});
}

// Trims the ends only: " /messages\t" becomes "/messages", and text of nothing but blanks becomes
// empty.
std::string trimmedSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

} // namespace

LegacySSE::LegacySSE(std::string url, std::vector<DesktopCore::HttpHeader> headers,
                     std::shared_ptr<DesktopCore::HttpClient> http)
    : url_(std::move(url)), headers_(std::move(headers)), http_(std::move(http))
{
}

// Cancels the reader before joining it, since the stream may otherwise stay open for long. No call
// on this object may still be running on another thread, as it would go on using members that are
// being destroyed.
LegacySSE::~LegacySSE()
{
    readerToken_.cancel();
    if (reader_.joinable()) reader_.join();
    std::list<std::shared_ptr<Poster>> posters;
    {
        // Takes the list out under the lock and joins without it: a poster's thread needs lock_ to
        // finish, so joining while holding it would deadlock.
        std::lock_guard guard(lock_);
        posters.swap(posts_);
    }
    // All posts are cancelled before the first join, so they wind down together instead of one
    // after another.
    for (const auto& poster : posters) poster->token.cancel();
    for (const auto& poster : posters)
        if (poster->thread.joinable()) poster->thread.join();
}

MCPClientError LegacySSE::clientError(const DesktopCore::HttpError& error)
{
    if (error.failure == DesktopCore::HttpFailure::cancelled) return MCPClientError::cancellation();
    if (error.failure == DesktopCore::HttpFailure::timedOut) return MCPClientError("Request timed out");
    return MCPClientError("The MCP server could not be reached: " + std::string(DesktopCore::httpFailureName(error.failure))
                          + (error.message.empty() ? "" : " (" + error.message + ")"));
}

// An address that cannot be parsed matches nothing, not even itself. The path and query play no
// part in the comparison.
bool LegacySSE::sameOrigin(const std::string& a, const std::string& b)
{
    const auto first = parts(a);
    const auto second = parts(b);
    if (!first || !second) return false;
    return first->scheme == second->scheme && first->host == second->host && first->port == second->port;
}

std::optional<std::string> LegacySSE::resolve(const std::string& base, const std::string& reference)
{
    CurlURL url;
    if (!url.set(CurlURL::Part::url, base) || !url.set(CurlURL::Part::url, reference)) return std::nullopt;
    return url.get(CurlURL::Part::url);
}

std::optional<std::int64_t> LegacySSE::answerID(const OrderedJSON& message)
{
    const OrderedJSON* id = message["id"];
    if (!id) return std::nullopt;
    if (const double* number = id->numberValue()) {
        // A numeric id of 7.0 is taken as 7, while 7.5 is no id.
        if (!std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
        // The bounds are -2^63, which fits, and 2^63, which does not. Casting a double outside
        // that range to a 64-bit integer is undefined, so the test must come before the cast.
        if (*number < -9223372036854775808.0 || *number >= 9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(*number);
    }
    const std::string* text = id->stringValue();
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    const bool negative = digits.front() == '-';
    // from_chars accepts a minus but no plus, so the sign is taken off here and only a minus is
    // put back: "+7" gives 7 and "-7" gives -7. A lone sign leaves no digits and is refused on the
    // next line.
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits alone do not mean the value fits: "9223372036854775808" is one above the maximum and
    // yields no id.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// Starts the reader thread and waits in two steps, each with the full limit, so a limit of 10
// seconds can take up to about 20 in total. After a failed connect the reader stays joinable, so a
// second call on the same object is refused.
LegacySSE::Result<void> LegacySSE::connect(double timeoutSeconds, const DesktopCore::CancellationToken& token)
{
    if (reader_.joinable()) return std::unexpected(MCPClientError("The MCP event stream is already open"));
    reader_ = std::thread([this] { readEvents(); });
    // The stream's head first, then its address, each within a limit of its own.
    auto opened = withTimeout(timeoutSeconds, token, [this](const DesktopCore::CancellationToken& limited) -> Result<void> {
        // The callback takes lock_, so a cancel cannot slip in unnoticed between the check below
        // and the wait. It is registered before this thread takes the lock, and the guard,
        // declared later, is released before the registration goes.
        auto registration = limited.onCancel([this] {
            std::lock_guard guard(lock_);
            changed_.notify_all();
        });
        std::unique_lock guard(lock_);
        while (!streamOpened_) {
            // The recorded cause is looked at before streamEnded_, so a refused or unreachable
            // server is reported as such and not as a missing endpoint.
            if (streamFailure_) return std::unexpected(*streamFailure_);
            if (streamEnded_) return std::unexpected(MCPClientError("The MCP server did not announce its message endpoint"));
            if (limited.isCancelled()) return std::unexpected(MCPClientError::cancellation());
            changed_.wait(guard);
        }
        return {};
    });
    if (!opened) return opened;
    return waitForEndpoint(timeoutSeconds, token);
}

LegacySSE::Result<void> LegacySSE::waitForEndpoint(double timeoutSeconds, const DesktopCore::CancellationToken& token)
{
    return withTimeout(timeoutSeconds, token, [this](const DesktopCore::CancellationToken& limited) -> Result<void> {
        auto registration = limited.onCancel([this] {
            std::lock_guard guard(lock_);
            changed_.notify_all();
        });
        std::unique_lock guard(lock_);
        while (!endpoint_) {
            // Looked at only while there is no endpoint: a stream that announced its address and
            // then ended still lets this wait succeed, and the failure shows in the next send.
            if (streamEnded_) return std::unexpected(MCPClientError("The MCP server did not announce its message endpoint"));
            if (limited.isCancelled()) return std::unexpected(MCPClientError::cancellation());
            changed_.wait(guard);
        }
        return {};
    });
}

// Runs on the reader thread for the whole life of the stream. It records the head, the endpoint
// and the answers as they arrive, then works out why the stream ended and passes that on to
// whoever is still waiting.
void LegacySSE::readEvents()
{
    DesktopCore::HttpRequest request;
    request.method = "GET";
    request.url = url_;
    request.headers = headers_;
    setHeader(request.headers, "Accept", "text/event-stream");
    // The stream lives as long as the connection; only silence ends it.
    request.timeout = std::chrono::milliseconds::zero();
    request.stallTimeout = std::chrono::seconds(600);
    request.maxResponseBytes = std::numeric_limits<std::int64_t>::max(); // each event is bounded instead
    // A refused stream fails connecting at its head and the exchange stops there: a slow or endless
    // error body would otherwise be read whole into memory and turn the refusal into a time-out.
    std::optional<MCPClientError> refused;
    DesktopCore::CancellationToken streamToken = readerToken_.child();
    request.onHead = [this, &refused, &streamToken](int status, const std::vector<DesktopCore::HttpHeader>&) {
        if (status < 200 || status > 299) {
            if (refused) return;
            refused = MCPClientError(HTTPStatusError{status, ""});
            {
                std::lock_guard guard(lock_);
                streamFailure_ = refused;
                changed_.notify_all();
            }
            // Cancels the child token and not readerToken_. The refusal is stored before this, so
            // the cancellation error that send may then return does not hide the HTTP status.
            streamToken.cancel();
            return;
        }
        std::lock_guard guard(lock_);
        streamOpened_ = Clock::now();
        changed_.notify_all();
    };

    std::optional<std::expected<DesktopCore::HttpResponse, DesktopCore::HttpError>> sent;
    const auto stream = [&](const SSEParser::ByteSink& sink) {
        sent = http_->send(request, sink, streamToken);
        return *sent && (*sent)->isSuccess();
    };
    const SSEParser::End streamEnd = SSEParser::events(stream, [&](SSEParser::Event event) {
        if (event.name == "endpoint") {
            const auto address = resolve(url_, trimmedSpacesAndTabs(event.data));
            if (!address || !sameOrigin(*address, url_)) return true; // never post to another origin
            std::lock_guard guard(lock_);
            // The first accepted address stays; later endpoint events do not move the posts
            // elsewhere.
            if (!endpoint_) endpoint_ = *address;
            changed_.notify_all();
            return true;
        }
        // Data that is not valid JSON is skipped, and the stream goes on.
        if (auto message = OrderedJSON::parse(event.data)) deliver(*message);
        return true;
    });
    const bool tooLarge = streamEnd == SSEParser::End::overLimit;
    const auto& response = *sent;

    std::optional<MCPClientError> ended;
    if (refused) {
        ended = refused;
    } else if (!response) {
        // When the parser stopped on an oversized event, that reason is reported instead of the
        // transport error that came with it.
        ended = tooLarge ? MCPClientError("The MCP server sent an event over the size limit")
                         : clientError(response.error());
        // Without a head the GET itself failed, and connecting fails with its cause; a stream
        // that broke after its head simply ended without an address.
        std::lock_guard guard(lock_);
        if (!streamOpened_) streamFailure_ = ended;
    } else if (!response->isSuccess()) {
        ended = MCPClientError(HTTPStatusError{response->status, ""});
        std::lock_guard guard(lock_);
        streamFailure_ = ended;
    } else {
        ended = MCPClientError("The MCP server closed the event stream");
    }
    // A stream that never opened had nobody to fail: connecting reports its cause, and the
    // transport keeps no failure of its own.
    bool opened = false;
    {
        std::lock_guard guard(lock_);
        opened = streamOpened_.has_value();
    }
    // Without an opened stream failure_ stays unset, and connect takes its error from
    // streamFailure_ instead.
    if (opened) failAll(*ended);
    std::lock_guard guard(lock_);
    // Set last, so a thread that sees the end also finds streamFailure_ and failure_ already
    // filled in.
    streamEnded_ = true;
    changed_.notify_all();
}

// Hands an answer to its waiter and drops the rest: messages that are not objects, messages with a
// method (the server's own requests and notifications) and those without a usable id. Removing the
// entry means a second answer with the same id finds nobody.
void LegacySSE::deliver(const OrderedJSON& message)
{
    if (!message.objectValue() || message["method"]) return;
    const auto id = answerID(message);
    if (!id) return;
    std::lock_guard guard(lock_);
    const auto found = pending_.find(*id);
    if (found == pending_.end()) return; // nobody waits for it
    found->second->outcome = message;
    found->second->done = true;
    pending_.erase(found);
    changed_.notify_all();
}

// Completes all waiters with the error and empties pending_, so a late answer cannot overwrite an
// outcome.
void LegacySSE::failAll(const MCPClientError& error)
{
    std::lock_guard guard(lock_);
    if (!failure_) failure_ = error;
    for (auto& [id, waiter] : pending_) {
        waiter->outcome = std::unexpected(error);
        waiter->done = true;
    }
    pending_.clear();
    changed_.notify_all();
}

void LegacySSE::close()
{
    // Failed first, so the kept failure is the close and not the stream's cancellation.
    failAll(MCPClientError("The MCP connection was closed"));
    // Only asks the reader to stop; the destructor joins it. The error the cancelled stream
    // reports afterwards no longer replaces the one kept above.
    readerToken_.cancel();
}

// The caller's id must be the one inside the message, since the answer is looked up by it: for id
// 7 the waiter sits under 7 until deliver sees an answer with 7 or "7". The limit in milliseconds
// is at least 1, because zero means no limit to the HTTP request, as in readEvents; 0.5 seconds
// gives 500.
LegacySSE::Result<OrderedJSON> LegacySSE::send(const OrderedJSON& message, std::int64_t id, double timeoutSeconds,
                                               const DesktopCore::CancellationToken& token)
{
    // The POST's own wait is bounded by the same limit; reaching it stops the POST with the wait.
    const std::chrono::milliseconds postLimit(
        std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(std::max(timeoutSeconds, 0.0), 1e9) * 1000)));
    return withTimeout(timeoutSeconds, token, [&](const DesktopCore::CancellationToken& limited) -> Result<OrderedJSON> {
        auto waiter = std::make_shared<Waiter>();
        auto poster = std::make_shared<Poster>();
        std::list<std::shared_ptr<Poster>> done;
        {
            std::lock_guard guard(lock_);
            if (failure_) return std::unexpected(*failure_);
            if (limited.isCancelled()) return std::unexpected(MCPClientError::cancellation());
            // Registered before the POST starts, because the answer can come over the stream
            // before the POST itself returns.
            pending_.emplace(id, waiter);
            for (auto it = posts_.begin(); it != posts_.end();) {
                const auto next = std::next(it);
                if ((*it)->finished) done.splice(done.end(), posts_, it);
                it = next;
            }
            posts_.push_back(poster);
            // Started with lock_ held: the thread needs the lock to set finished, so nobody can
            // see a finished poster whose thread member is not yet assigned.
            poster->thread = std::thread([this, message, id, postLimit, waiter, poster] {
                auto posted = post(message, poster->token, postLimit);
                std::lock_guard guard(lock_);
                poster->finished = true;
                if (posted) return; // the answer comes over the stream
                const auto found = pending_.find(id);
                // The entry may already be answered, abandoned or failed, or the id may belong to
                // another waiter by now; the failed POST then changes nothing.
                if (found == pending_.end() || found->second != waiter) return;
                pending_.erase(found);
                waiter->outcome = std::unexpected(posted.error());
                waiter->done = true;
                changed_.notify_all();
            });
        }
        // These threads have already left their last locked section, so each join only waits for
        // the thread to return, and lock_ stays free meanwhile.
        for (const auto& finished : done) finished->thread.join();

        auto registration = limited.onCancel([this] {
            std::lock_guard guard(lock_);
            changed_.notify_all();
        });
        std::unique_lock guard(lock_);
        while (!waiter->done) {
            if (limited.isCancelled()) {
                // cancel takes lock_ itself, and a std::mutex cannot be locked twice by one
                // thread.
                guard.unlock();
                return cancel(id, waiter, poster);
            }
            changed_.wait(guard);
        }
        // Moving is fine here: whoever set done also took the waiter out of pending_, so nothing
        // writes the outcome again.
        return std::move(waiter->outcome);
    });
}

LegacySSE::Result<OrderedJSON> LegacySSE::cancel(std::int64_t id, const std::shared_ptr<Waiter>& waiter,
                                                 const std::shared_ptr<Poster>& poster)
{
    // Nothing is sent about the abandoned request; its POST is stopped.
    {
        std::lock_guard guard(lock_);
        // Comparing the waiter as well as the id keeps another request under the same id from
        // being removed. An answer that arrives after this is dropped by deliver.
        if (const auto found = pending_.find(id); found != pending_.end() && found->second == waiter) pending_.erase(found);
    }
    poster->token.cancel();
    return std::unexpected(MCPClientError::cancellation());
}

// Success means only that the server accepted the message; whatever it answers comes through
// deliver.
LegacySSE::Result<void> LegacySSE::post(const OrderedJSON& message, const DesktopCore::CancellationToken& token,
                                        std::optional<std::chrono::milliseconds> limit)
{
    std::optional<std::string> endpoint;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock, so the lock is not held during the network call and the reader
        // can go on delivering.
        endpoint = endpoint_;
    }
    if (!endpoint) return std::unexpected(MCPClientError("No MCP message endpoint"));
    DesktopCore::HttpRequest request;
    request.method = "POST";
    request.url = *endpoint;
    request.headers = headers_;
    setHeader(request.headers, "Content-Type", "application/json");
    request.body = message.serialized();
    // The shorter limit wins: 5 seconds stays 5, while 90 seconds or no limit gives 60.
    request.timeout = std::min<std::chrono::milliseconds>(std::chrono::seconds(60), limit.value_or(std::chrono::seconds(60)));
    // The answer comes over the stream: an accepted post's body, however long, is read and dropped;
    // a refusal keeps the start of its body for the error.
    request.maxResponseBytes = std::numeric_limits<std::int64_t>::max();
    request.errorBodyBytes = errorBodyBytes;
    auto response = http_->send(request, [](std::string_view) { return true; }, token);
    if (!response) return std::unexpected(clientError(response.error()));
    if (!response->isSuccess()) {
        // Cut first and repaired afterwards, because a cut at 2000 bytes can split a multi-byte
        // character and leave invalid UTF-8 at the end.
        return std::unexpected(MCPClientError(HTTPStatusError{response->status, DesktopCore::repairedUTF8(response->body.substr(0, errorBodyBytes))}));
    }
    return {};
}

} // namespace ToolsIntegrations

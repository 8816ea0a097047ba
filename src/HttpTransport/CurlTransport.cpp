// The HTTP transport's module: libcurl's transfers and URL parser, and the module's entry point.

#include "DesktopCore/HttpTransport.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <new>

namespace {

using namespace DesktopCore;

// The hosts reached without a proxy: the environment's list plus loopback, so a proxy configured
// for the internet never sees the traffic of a local server.
const std::string& noProxyHosts()
{
    static const std::string hosts = [] {
        std::string list = "localhost,127.0.0.1,::1";
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            if (const char* value = std::getenv(name); value && *value) {
                list += ',';
                list += value;
                break;
            }
        }
        return list;
    }();
    return hosts;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Only ASCII letters are folded, whatever the locale, which suits header names. Texts of
    // different length compare unequal.
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Gives a view into the caller's text, so it is valid only as long as that text is.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // Line ends are cut from the back only. A header block's closing "\r\n" thus becomes empty,
    // which is how onHeader recognises it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Frees the whole list from its head, so a unique_ptr must own the head and no other node.
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Everything the libcurl callbacks of one request need; they run on the sending thread.
struct Transfer {
    // References into the arguments of send(): a Transfer must not outlive that call.
    const HttpRequest& request;
    const HttpBodySink* sink;
    const std::function<bool()>& isCancelled;
    CURL* easy;
    HttpResponse response;
    std::int64_t received = 0;
    // Unset until the reply's head has been told to request.onHead; afterwards, whether the body
    // goes to the sink (true) or into response.body (false). onHeader normally settles it, onWrite
    // does if no header block did.
    std::optional<bool> bodyToSink;
    bool tooLarge = false;
    bool stopped = false;
    // The error body reached request.errorBodyBytes; the reply stands with what arrived.
    bool errorBodyFull = false;
    FileHandle bodyFile;
    // Last counts reported to the progress callbacks. Starting at -1 makes a first upload count of
    // 0 differ, so it can be reported.
    std::int64_t lastUpload = -1;
    std::int64_t lastDownload = -1;
    // When a byte last moved either way, and the counts then; the stall limit is measured from it.
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    curl_off_t movedUp = 0;
    curl_off_t movedDown = 0;
    bool stalled = false;

    void noteMove() { lastMove = std::chrono::steady_clock::now(); }
};

// libcurl hands over one complete header line at a time, not zero-terminated. Returning anything
// but the full length would make libcurl fail the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.noteMove();
    const size_t length = size * count;
    const std::string_view line(data, length);
    // A new status line starts a new header block (after "100 Continue" or a proxy's reply).
    if (line.starts_with("HTTP/")) {
        transfer.response.headers.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        // The blank line ends a block: a final answer's head is told now, not with its first body
        // byte, so a reader can tell a server that answered from one that is still silent.
        long status = 0;
        // A block with a status below 200, such as 100, is only interim and is passed over. Once
        // bodyToSink is set, a later blank line, as after trailers, does not tell the head again.
        if (trimmed(line).empty() && !transfer.bodyToSink
            && curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200) {
            transfer.bodyToSink = transfer.sink && status < 300;
            if (transfer.request.onHead) transfer.request.onHead(static_cast<int>(status), transfer.response.headers);
        }
        return length;
    }
    transfer.response.headers.push_back(
        {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
    return length;
}

// Receives body bytes after libcurl has undone any content encoding, so the limits below count
// decoded bytes. Each return of 0 ends the transfer with CURLE_WRITE_ERROR; the flag set just
// before it tells send() and failureFor() which reason it was.
size_t onWrite(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (!transfer.bodyToSink) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        transfer.bodyToSink = transfer.sink && status >= 200 && status < 300;
        if (transfer.request.onHead) transfer.request.onHead(static_cast<int>(status), transfer.response.headers);
    }
    transfer.noteMove();
    long replyStatus = 0;
    if (const auto limit = transfer.request.errorBodyBytes;
        limit > 0 && !*transfer.bodyToSink
        && curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &replyStatus) == CURLE_OK
        && (replyStatus < 200 || replyStatus >= 300)) {
        auto& body = transfer.response.body;
        // Appends only what still fits. With a limit of 100 and 90 bytes held, a piece of 30 adds
        // 10; the body is then full and the transfer is ended early. The inner min keeps the
        // unsigned subtraction from wrapping.
        body.append(data, std::min(length, limit - std::min(limit, body.size())));
        if (body.size() < limit) return length;
        transfer.errorBodyFull = true;
        return 0;
    }
    // Counted before delivery, so the piece that crosses the limit reaches neither the sink nor
    // the response body. This catches replies that declare no length, which
    // CURLOPT_MAXFILESIZE_LARGE cannot refuse up front.
    transfer.received += static_cast<std::int64_t>(length);
    if (transfer.received > transfer.request.maxResponseBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    if (*transfer.bodyToSink) {
        if (!(*transfer.sink)(std::string_view(data, length))) {
            transfer.stopped = true;
            return 0;
        }
        // Time the reader spends on the body is not the server's silence.
        transfer.noteMove();
    } else {
        transfer.response.body.append(data, length);
    }
    return length;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.request.bodyReader) {
        // A reader that gives no value, or claims more than the buffer holds, aborts the transfer.
        // A count of 0 tells libcurl that the body has ended.
        const auto given = transfer.request.bodyReader(buffer, size * count);
        return given && *given <= size * count ? *given : CURL_READFUNC_ABORT;
    }
    // fread gives 0 both at the end of the file and on an error; without the ferror check a failed
    // read would pass for the end of the body.
    const size_t read = std::fread(buffer, 1, size * count, transfer.bodyFile.get());
    if (read == 0 && std::ferror(transfer.bodyFile.get())) return CURL_READFUNC_ABORT;
    return read;
}

// Called by libcurl throughout the transfer, also while nothing moves, so the counts are compared
// before a move is noted. Uploaded bytes are noticed only here, since onHeader and onWrite see
// just the reply. A result other than 0 aborts the transfer.
int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.isCancelled()) return 1;
    if (uploaded != transfer.movedUp || downloaded != transfer.movedDown) {
        transfer.movedUp = uploaded;
        transfer.movedDown = downloaded;
        transfer.noteMove();
    }
    // Reports changed counts only. For a body of 5000 bytes the first report may be 0 of 5000;
    // with both figures 0 there is nothing to send and no report. Downloads are reported from the
    // first byte on.
    if (transfer.request.uploadProgress && uploaded != transfer.lastUpload && (uploaded > 0 || uploadTotal > 0)) {
        transfer.lastUpload = uploaded;
        transfer.request.uploadProgress(uploaded, uploadTotal);
    }
    if (transfer.request.downloadProgress && downloaded != transfer.lastDownload && downloaded > 0) {
        transfer.lastDownload = downloaded;
        transfer.request.downloadProgress(downloaded, downloadTotal);
    }
    return 0;
}

// Turns libcurl's code and the flags of the transfer into one failure. The flags are read before
// the code, because several causes share a code: too large a reply and a sink that stopped both
// end as CURLE_WRITE_ERROR. `detail`, libcurl's own message, is preferred to the fixed texts.
HttpError failureFor(CURLcode code, const Transfer& transfer, bool cancelled, std::string_view detail)
{
    auto message = [&](std::string_view fallback) {
        return std::string(detail.empty() ? fallback : detail);
    };
    // Asked again here because an abort from onProgress ends the transfer inside libcurl, leaving
    // `cancelled` false.
    if (cancelled || transfer.isCancelled()) return {HttpFailure::cancelled, "the request was cancelled"};
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return {HttpFailure::tooLarge,
                fmt::format("the reply is larger than {} bytes", transfer.request.maxResponseBytes)};
    if (transfer.stopped) return {HttpFailure::stopped, "the reader stopped the transfer"};
    if (transfer.stalled)
        return {HttpFailure::timedOut, fmt::format("no data moved for {} ms", transfer.request.stallTimeout.count())};
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {HttpFailure::timedOut, message("the request timed out")};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {HttpFailure::noRoute, message("the host name did not resolve")};
    case CURLE_COULDNT_CONNECT: {
        // libcurl has one code for every failed connect; the system's errno separates a network
        // that cannot be reached from a host that did not accept.
        long osError = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_OS_ERRNO, &osError);
        if (osError == ENETUNREACH || osError == EHOSTUNREACH || osError == ENETDOWN)
            return {HttpFailure::noRoute, message("the network is unreachable")};
        return {HttpFailure::refused, message("the connection was refused")};
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return {HttpFailure::tls, message("the secure connection failed")};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_READ_ERROR:
        return {HttpFailure::invalidRequest, message("the request is malformed")};
    default:
        return {HttpFailure::other, message(curl_easy_strerror(code))};
    }
}

class CurlConnection final : public HttpTransport::Connection {
public:
    // The easy handle describes one request; the multi handle drives it and keeps open connections
    // between sends. Driving through a multi handle is what lets wake() interrupt a wait.
    CurlConnection() : easy_(curl_easy_init()), multi_(curl_multi_init())
    {
        assert(easy_ && multi_ && "libcurl could not allocate a handle");
    }
    ~CurlConnection() override
    {
        // The easy handle goes first: libcurl wants the easy handles gone before their multi
        // handle is cleaned up.
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
    }
    CurlConnection(const CurlConnection&) = delete;
    CurlConnection& operator=(const CurlConnection&) = delete;

    std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const HttpBodySink* sink,
                                                const std::function<bool()>& isCancelled) override;
    // Wakes the poll of send() at once, so cancelling never waits for the server.
    void wake() override { curl_multi_wakeup(multi_); }

private:
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
};

// Runs one request to its end on the calling thread. Both handles are reused by every send, so a
// connection serves one send at a time; wake() alone may come from another thread meanwhile.
std::expected<HttpResponse, HttpError> CurlConnection::send(const HttpRequest& request, const HttpBodySink* sink,
                                                            const std::function<bool()>& isCancelled)
{
    CURL* easy = easy_;
    CURLM* multi = multi_;
    // Drops the options of the previous request, but not the live connections, which the next
    // request may reuse.
    curl_easy_reset(easy);

    // Filled by position, so the order of Transfer's fields matters; those after lastDownload take
    // their defaults.
    Transfer transfer{request, sink, isCancelled, easy, {}, 0, {}, false, false, false, nullptr, -1, -1};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // A file takes precedence over a reader, and a reader over the in-memory body. An unreadable
    // file is refused here, before anything goes out.
    std::int64_t bodySize = static_cast<std::int64_t>(request.body.size());
    if (request.bodyFile) {
        std::error_code error;
        const auto size = std::filesystem::file_size(*request.bodyFile, error);
        transfer.bodyFile.reset(error ? nullptr : std::fopen(request.bodyFile->c_str(), "rb"));
        if (!transfer.bodyFile) {
            return std::unexpected(HttpError{HttpFailure::invalidRequest, "the file to send cannot be read"});
        }
        bodySize = static_cast<std::int64_t>(size);
    } else if (request.bodyReader) {
        bodySize = request.bodySize;
    }

    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed: a 3xx status comes back to the end of this method, which decides
    // on it.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Setting this option replaces libcurl's own reading of the no_proxy variables, which is why
    // noProxyHosts() merges them in.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxyHosts().c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    // A proxy's answer to CONNECT is not the server's head.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxResponseBytes));
    if (request.certificateAuthorities)
        curl_easy_setopt(easy, CURLOPT_CAINFO, request.certificateAuthorities->c_str());
    // A streamed body must reach the reader as sent; compression could hold events back.
    if (!sink) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    // POST, PUT and PATCH count as having a body even when it is empty, so they are sent with a
    // length of 0. A DELETE has one only if the request supplies it.
    const bool hasBody = request.bodyFile || request.bodyReader || !request.body.empty() || request.method == "POST"
                         || request.method == "PUT" || request.method == "PATCH";
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (hasBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bodySize));
        if (transfer.bodyFile || request.bodyReader) {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        } else {
            // libcurl keeps the pointer and does not copy, so request.body must stay unchanged
            // until the transfer ends. The size set above lets the body hold zero bytes.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
        // CURLOPT_POST arranges the sending of the body; this changes only the method's name on
        // the wire.
        if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    std::unique_ptr<curl_slist, SlistFree> headers;
    auto appendHeader = [&](const std::string& line) {
        // Appending to a list that is not empty returns the same head. The unique_ptr must
        // therefore let go before it is reset, or it would free the list it is about to hold.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        assert(list && "libcurl could not allocate a header");
        (void)headers.release();
        headers.reset(list);
    };
    for (const auto& header : request.headers) {
        // A line break would let a value inject a header of its own.
        if (header.name.find_first_of("\r\n:") != std::string::npos
            || header.value.find_first_of("\r\n") != std::string::npos) {
            return std::unexpected(HttpError{HttpFailure::invalidRequest,
                                             fmt::format("the header {} holds a line break", header.name)});
        }
        // libcurl reads "Name:" as an order to leave the header out; "Name;" is its form for
        // sending one with an empty value.
        appendHeader(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
    }
    // No "Expect: 100-continue" round trip before a large body.
    appendHeader("Expect:");
    // libcurl would label a body without a type as a form, which it is not.
    const bool hasContentType = std::ranges::any_of(
        request.headers, [](const HttpHeader& header) { return equalsIgnoringCase(header.name, "Content-Type"); });
    if (!hasContentType) appendHeader("Content-Type:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    std::unique_ptr<curl_slist, SlistFree> connectTo;
    if (request.connectAddress) {
        const bool version6 = request.connectAddress->find(':') != std::string::npos;
        const std::string entry = "::" + (version6 ? "[" + *request.connectAddress + "]" : *request.connectAddress) + ":";
        connectTo.reset(curl_slist_append(nullptr, entry.c_str()));
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo.get());
        // A connection kept from before might lead to another address, so none is reused, and this
        // one is not left for later requests.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }

    curl_multi_add_handle(multi, easy);
    // libcurl's own low-speed check averages over whole seconds and ends several seconds late; the
    // stall is measured here instead, from the last byte that moved.
    const auto stallLimit = request.stallTimeout;
    // The stall clock starts here, so the preparation above does not count against the server.
    transfer.noteMove();
    bool cancelled = false;
    CURLcode result = CURLE_OK;
    int running = 1;
    while (true) {
        CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            // A failure of the multi handle itself has no CURLcode; this one falls to failureFor's
            // default case.
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int queued = 0;
            // The transfer's own result comes only through this queue; curl_multi_perform reports
            // just the state of the multi handle.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
            break;
        }
        if (isCancelled()) {
            cancelled = true;
            break;
        }
        auto wait = std::chrono::milliseconds(1000);
        if (stallLimit.count() > 0) {
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - transfer.lastMove);
            if (idle >= stallLimit) {
                transfer.stalled = true;
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Wakes just after the limit would be passed: with a limit of 30000 ms and 29600 ms
            // idle, the wait is 401 ms instead of 1000. Without a limit, a round waits at most a
            // second.
            wait = std::min(wait, stallLimit - idle + std::chrono::milliseconds(1));
        }
        if (request.beforeWait) request.beforeWait();
        // Returns early on socket activity, on libcurl's own timers or on wake(); the loop then
        // performs again and asks isCancelled.
        code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        if (code != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    // Also ends a transfer left unfinished by a break above. It must come before the options are
    // cleared and the locals they point to go away.
    curl_multi_remove_handle(multi, easy);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // The handle goes back to the pool; nothing may point into this frame then.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, nullptr);
    const std::string detail(errorBuffer);

    // An error body cut at its limit ends as CURLE_WRITE_ERROR on purpose and still counts as a
    // reply; any other code fails even then.
    if (cancelled || (result != CURLE_OK && !(transfer.errorBodyFull && result == CURLE_WRITE_ERROR))) {
        auto error = failureFor(result, transfer, cancelled, detail);
        // Tells the caller whether any of the request went out: a host name that did not resolve
        // leaves 0, so requestSent is false.
        long sentBytes = 0;
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sentBytes);
        error.requestSent = sentBytes > 0;
        return std::unexpected(std::move(error));
    }

    transfer.response.status = static_cast<int>(status);
    // Covers every status from 300 to 399. Statuses of 400 and above are not errors here: they
    // return as a response with their body.
    if (status >= 300 && status < 400 && !request.returnRedirects)
        return std::unexpected(
            HttpError{HttpFailure::redirect, fmt::format("refused a redirect (HTTP {})", status), true, static_cast<int>(status)});
    return std::move(transfer.response);
}


class LibcurlURL final : public HttpTransport::URL {
public:
    // curl_url gives null when memory runs out; set() and get() then report failure instead of
    // using it.
    LibcurlURL() : url_(curl_url()) {}
    ~LibcurlURL() override { curl_url_cleanup(url_); }
    LibcurlURL(const LibcurlURL&) = delete;
    LibcurlURL& operator=(const LibcurlURL&) = delete;

    bool set(Part part, const char* value, unsigned flags) override
    {
        unsigned curlFlags = 0;
        if (flags & pathAsIs) curlFlags |= CURLU_PATH_AS_IS;
        if (flags & nonSupportScheme) curlFlags |= CURLU_NON_SUPPORT_SCHEME;
        return url_ && curl_url_set(url_, curlPart(part), value, curlFlags) == CURLUE_OK;
    }

    std::optional<std::string> get(Part part) const override
    {
        char* text = nullptr;
        // None for a part the URL does not hold as well as for a failure. The text belongs to
        // libcurl, so it is copied and then given back through curl_free.
        if (!url_ || curl_url_get(url_, curlPart(part), &text, 0) != CURLUE_OK || !text) return std::nullopt;
        std::string value(text);
        curl_free(text);
        return value;
    }

private:
    static CURLUPart curlPart(Part part)
    {
        switch (part) {
        case Part::url: return CURLUPART_URL;
        case Part::scheme: return CURLUPART_SCHEME;
        case Part::user: return CURLUPART_USER;
        case Part::password: return CURLUPART_PASSWORD;
        case Part::host: return CURLUPART_HOST;
        case Part::port: return CURLUPART_PORT;
        case Part::path: return CURLUPART_PATH;
        }
        // Reached only by a value outside the enumeration, since every named part returns above.
        return CURLUPART_URL;
    }

    CURLU* url_;
};

class CurlTransport final : public HttpTransport {
public:
    // Once, before the first handle: the module opens once per process.
    CurlTransport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    // Each connection owns its handles and the transport keeps no state, so separate connections
    // share nothing through it.
    std::unique_ptr<Connection> connection() const override { return std::make_unique<CurlConnection>(); }
    std::unique_ptr<URL> url() const override { return std::make_unique<LibcurlURL>(); }
};

} // namespace

// C linkage keeps the symbol's name unmangled, and default visibility exports it, so it can be
// looked up by name in the opened module.
extern "C" __attribute__((visibility("default"))) void* korvaneHttpTransport()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(CurlTransport) static unsigned char storage[sizeof(CurlTransport)];
    static auto* const transport = new (storage) CurlTransport;
    // Converted to the interface before it becomes void*: such a pointer may only be cast back to
    // the type it was made from.
    return static_cast<HttpTransport*>(transport);
}

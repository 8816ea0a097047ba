// How the built-in static web server serves a folder's files safely and reloads pages on change.

#include "ToolsCommands/StaticServer.h"

#include "ToolsCommands/Signal.h"

#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <expected>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace ToolsCommands {

namespace {

// Serves one folder over HTTP on a loopback port, with a thread for each connection and one
// request on each. The listener, the connection threads and the optional inotify watcher share a
// State, whose mutex guards the connection sets and closing flags. A request goes from serve to
// handleRequest, which decides on a Response, and then to writeResponse or streamReloads. The
// watcher turns bursts of file changes into reload events. Closing has two stages: shutdown ends
// watcher and listener, then release cuts remaining connections and waits for their threads.
constexpr std::size_t chunkSize = 262144;
// Counted again from each change that matters: saves at 0, 100 and 200 ms lead to one reload at
// about 350 ms.
constexpr auto reloadDelay = std::chrono::milliseconds(150);

// Owns one descriptor and closes it once. Copying is forbidden because two owners would close the
// same number twice; a Response shares it through a shared_ptr instead.
struct FileHandle {
    int fd = -1;
    explicit FileHandle(int descriptor) : fd(descriptor) {}
    ~FileHandle()
    {
        if (fd >= 0) ::close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

std::optional<std::string> realPath(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// Splits on slashes and drops empty parts, so "/a//b/" gives "a" and "b". The views point into the
// argument, which has to outlive them.
std::vector<std::string_view> pieces(std::string_view path)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) result.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string withSlash(const std::string& root) { return root.ends_with('/') ? root : root + "/"; }

// Equal to the root, or below it with no hidden component.
bool isInsideRoot(const std::string& root, const std::string& path)
{
    if (path == root) return true;
    // The slash keeps /site2 from passing as a child of /site. Both paths must already be
    // resolved, since this compares text only.
    const auto prefix = withSlash(root);
    if (!path.starts_with(prefix)) return false;
    return std::ranges::none_of(pieces(std::string_view(path).substr(prefix.size())),
                                [](std::string_view piece) { return piece.starts_with('.'); });
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Why a resolved file was not opened: the system refused to open or read it, or it no longer
// lies where it was resolved (a link swapped in after the resolution).
enum class OpenFailure { unreadable, moved };

// Opens the resolved file and checks, on the open descriptor, that it still lies inside the root.
std::expected<std::shared_ptr<FileHandle>, OpenFailure> openInside(const std::string& root, const std::string& file)
{
    // O_NOFOLLOW refuses a link in the last component, which a resolved path should not have; that
    // shows as ELOOP and is reported as moved. O_NONBLOCK keeps the open from hanging if a pipe
    // has taken the file's place.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(errno == ELOOP ? OpenFailure::moved : OpenFailure::unreadable);
    // Wrapped before the checks, so each early return below closes the descriptor.
    auto handle = std::make_shared<FileHandle>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(OpenFailure::unreadable);
    if (!S_ISREG(info.st_mode)) return std::unexpected(OpenFailure::moved);
    char target[PATH_MAX];
    const auto proc = "/proc/self/fd/" + std::to_string(fd);
    const auto length = ::readlink(proc.c_str(), target, sizeof target - 1);
    // O_NOFOLLOW says nothing about the folders above the file. The path that the kernel reports
    // for the open descriptor does, so a swapped parent folder is noticed here.
    if (length <= 0 || !isInsideRoot(root, std::string(target, static_cast<std::size_t>(length))))
        return std::unexpected(OpenFailure::moved);
    return handle;
}

// Reads from offset 0 to the end of the file. A read error gives none and not the part read so
// far, so a page is never sent cut short as if it were complete.
std::optional<std::string> readWhole(int fd)
{
    std::string text;
    std::array<char, 65536> buffer{};
    off_t offset = 0;
    for (;;) {
        const auto count = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(count));
        offset += count;
    }
}

std::string lowered(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The script opens an event stream to the live-reload path and reloads the page on each "reload"
// event, the event name that broadcastReload sends.
const std::string& reloadScript()
{
    static const std::string script = std::string("<script>(()=>{const s=new EventSource(\"") +
                                      std::string(StaticServer::liveReloadPath) +
                                      "\");s.addEventListener('reload',()=>location.reload());})();</script>";
    return script;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Every answer of a file, a redirect or a refusal of a path starts its headers with these.
const Headers commonHeaders{{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};

void addCommonHeaders(Headers& headers) { headers.insert(headers.end(), commonHeaders.begin(), commonHeaders.end()); }

// A status not in the table reads "OK".
const std::map<int, std::string_view> reasonPhrases{
    {200, "OK"},        {301, "Moved Permanently"},  {403, "Forbidden"},
    {404, "Not Found"}, {405, "Method Not Allowed"}, {500, "Internal Server Error"},
};

std::string_view reasonPhrase(int status)
{
    const auto found = reasonPhrases.find(status);
    return found == reasonPhrases.end() ? std::string_view("OK") : found->second;
}

// Repeats until every byte is handed over, as send may take only part. MSG_NOSIGNAL turns a closed
// peer into an error instead of a SIGPIPE that would end the process. A send that runs into the
// socket's time-out also gives false.
bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto count = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

std::string_view trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// One answer. The writer adds Content-Length when the handler gave none, then Connection: close.
struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    std::shared_ptr<FileHandle> file; // streamed after the body
    bool reloadStream = false;        // the connection becomes a live-reload stream instead
};

// Content types by lower-case file extension; any other extension, or none, is
// "application/octet-stream".
const std::map<std::string, std::string_view, std::less<>> mimeTypes{
    {"html", "text/html; charset=utf-8"},   {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},     {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"}, {"json", "application/json; charset=utf-8"},
    {"map", "application/json; charset=utf-8"}, {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"}, {"csv", "text/csv; charset=utf-8"},
    {"xml", "application/xml; charset=utf-8"}, {"svg", "image/svg+xml"},
    {"png", "image/png"},                   {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},                 {"gif", "image/gif"},
    {"webp", "image/webp"},                 {"avif", "image/avif"},
    {"ico", "image/x-icon"},                {"bmp", "image/bmp"},
    {"woff", "font/woff"},                  {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},                    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},                  {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},                   {"m4a", "audio/mp4"},
    {"mp4", "video/mp4"},                   {"webm", "video/webm"},
    {"pdf", "application/pdf"},             {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
};

constexpr std::string_view reloadStreamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: "
                                              "no-store\r\nConnection: keep-alive\r\n\r\n: connected\n\n";
constexpr std::string_view reloadEvent = "event: reload\ndata: {}\n\n";
constexpr std::size_t readSize = 65536;
constexpr std::size_t headLimit = 65537; // this many bytes without the blank line end the connection

} // namespace

// Held by shared_ptr, because detached connection threads and the detached shutdown thread may
// still use it after the call that started them has returned.
struct StaticServer::State {
    // The resolved path with no links in it; the containment checks compare against this text.
    std::string root;
    bool liveReload = false;
    Log log;
    Limits limits;
    // Set before the listener thread starts and not written afterwards, so it is read without the
    // lock.
    int port = 0;
    int listenFd = -1;
    int wakeFd = -1; // readable once the server closes
    std::thread listener;
    std::thread watcher;

    // Guards closing, gone, connections, reloadClients and running. It is not held while files are
    // read or answers are sent, apart from the non-blocking sends of a broadcast.
    std::mutex lock;
    // Two kinds of waiter share this: streams waiting to be dropped and release waiting for
    // running to reach 0. Hence notify_all, with each waiter testing its own condition.
    std::condition_variable changed;
    bool closing = false;
    Signal closedSignal; // fired once the shutdown has finished
    bool gone = false;           // the server object went away: open connections are cut
    std::set<int> connections;   // every open connection
    std::set<int> reloadClients; // the live-reload streams among them
    int running = 0;             // connection threads that have not ended
    std::once_flag closeOnce;

    void acceptConnections(const std::shared_ptr<State>& self);
    void serve(int fd);
    Response handleRequest(std::string_view head);
    void writeResponse(int fd, const Response& response);
    void streamReloads(int fd);
    void watch();
    void broadcastReload();
    void shutdown();
    void release();
};

std::string_view StaticServer::contentType(std::string_view fileName)
{    const auto name = fileName.substr(fileName.rfind('/') == std::string_view::npos ? 0 : fileName.rfind('/') + 1);
    // The folder part is already cut off, so a dot in /v1.2/README does not count. Logo.PNG gives
    // "png" after lowering, and a name without a dot has no extension.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const auto found = mimeTypes.find(lowered(std::string(name.substr(dot + 1))));
    return found == mimeTypes.end() ? std::string_view("application/octet-stream") : found->second;
}

// Turns a request path into the resolved path of a regular file under root, or none. The root must
// itself be a resolved path, or the comparison with the real path fails for every file.
std::optional<std::string> StaticServer::resolvePath(const std::string& root, std::string_view path)
{
    // Query and fragment are cut before decoding, so an encoded question mark stays part of the
    // name: "/a%3Fb.html?x=1" looks for the file "a?b.html".
    path = path.substr(0, path.find('?'));
    path = path.substr(0, path.find('#'));
    const auto decoded = DesktopCore::percentDecode(path);
    if (!decoded) return std::nullopt;
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) return std::nullopt;
    std::string joined = root;
    for (const auto piece : pieces(*decoded)) {
        // Covers hidden names as well as "." and "..", and since decoding came first it also
        // catches "%2e%2e".
        if (piece.starts_with('.')) return std::nullopt;
        joined = withSlash(joined) + std::string(piece);
    }
    if (joined != root && !joined.starts_with(withSlash(root))) return std::nullopt;
    auto real = realPath(joined);
    // Checked again after links are resolved: a visible link that points outside the root or into
    // a hidden folder is refused here.
    if (!real || !isInsideRoot(root, *real)) return std::nullopt;
    if (isDirectory(*real)) {
        // index.html can itself be a link, so it goes through the same resolution and containment
        // test as the folder did. A folder without one gives none; no listing is made.
        real = realPath(withSlash(*real) + "index.html");
        if (!real || !isInsideRoot(root, *real) || isDirectory(*real)) return std::nullopt;
    }
    struct stat info {};
    // Leaves only regular files, so pipes, sockets and devices in the folder are not served.
    if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return real;
}

// Used both to decide which folders to watch and to filter events. "app/node_modules/x.js" and
// ".git/index" are ignored; the empty path, meaning the root itself, is not.
bool StaticServer::isIgnoredChange(std::string_view relativePath)
{
    return std::ranges::any_of(pieces(relativePath), [](std::string_view piece) {
        return piece.starts_with('.') || piece == "node_modules";
    });
}

std::string StaticServer::injectReloadScript(std::string page)
{
    const auto folded = lowered(page);
    // Lowering works byte by byte and keeps the length, so a position in the folded copy is valid
    // in the original page. The last closing tag is used, since the text may also occur earlier,
    // for instance inside a script. A page without one gets the script at its end.
    const auto at = folded.rfind("</body>");
    if (at == std::string::npos) return page + reloadScript();
    page.insert(at, reloadScript());
    return page;
}

// Runs on the listener thread until the wake descriptor becomes readable, which is a requested
// close, or the listener fails. Each connection thread gets its own copy of self to keep the State
// alive.
void StaticServer::State::acceptConnections(const std::shared_ptr<State>& self)
{
    for (;;) {
        std::array<pollfd, 2> waits{pollfd{listenFd, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
        const int ready = ::poll(waits.data(), waits.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Tested before the listening socket, so no new connection is accepted once the server is
        // closing.
        if (waits[1].revents != 0) return;
        if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (!(waits[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for a moment: the listener itself is fine.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            break;
        }
        {
            const std::lock_guard guard(lock);
            // The closing flag and the limit are tested under the same lock that registers the
            // connection, so the count cannot change in between. A connection that is refused here
            // is closed without an answer.
            if (!closing && static_cast<int>(connections.size()) < limits.maximumConnections) {
                const auto sendLimit = std::chrono::duration_cast<std::chrono::microseconds>(limits.sendTimeout).count();
                // Splits the limit into whole seconds and the remaining microseconds: 1500 ms
                // becomes 1 and 500000. It keeps a client that stops reading from holding its
                // thread in send for good.
                const timeval sendTimeout{static_cast<time_t>(sendLimit / 1000000), static_cast<suseconds_t>(sendLimit % 1000000)};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
                connections.insert(fd);
                // Counted before the thread starts and under the lock, so release cannot see 0
                // while a thread is about to begin.
                ++running;
                std::thread([self, fd] { self->serve(fd); }).detach();
                continue;
            }
        }
        ::close(fd);
    }
    // A listener that failed shuts the whole server down.
    std::thread([self] { self->shutdown(); }).detach();
}

// Handles one connection from its first byte to its close. A client that sends no complete head,
// through a time-out, a disconnect or too much data, is closed without an answer.
void StaticServer::State::serve(int fd)
{
    std::string buffer;
    std::vector<char> chunk(readSize);
    std::optional<std::string> head;
    // The whole head within the time-out, however slowly it trickles in.
    const auto deadline = std::chrono::steady_clock::now() + limits.headTimeout;
    for (;;) {
        // Rounded up, so 0.4 ms left still waits 1 ms instead of counting as expired. The deadline
        // is fixed before the loop, so new bytes do not extend it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX))) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const auto count = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (count < 0 && errno == EINTR) continue;
        if (count > 0) buffer.append(chunk.data(), static_cast<std::size_t>(count));
        // The blank line is looked for before the size: a head that ends in the read crossing the
        // limit is still served. One request a connection; what follows the head is ignored.
        if (const auto end = buffer.find("\r\n\r\n"); end != std::string::npos) {
            head = DesktopCore::repairedUTF8(std::string_view(buffer).substr(0, end));
            break;
        }
        // A first read of 65536 bytes without a blank line is still one byte below the limit and
        // earns another read; any byte more without the blank line ends the loop.
        if (count <= 0 || buffer.size() >= headLimit) break;
    }
    if (head) {
        const auto response = handleRequest(*head);
        if (response.reloadStream) streamReloads(fd);
        else writeResponse(fd, response);
    }
    // Removing the descriptor from the sets and closing it happen under one lock. Otherwise
    // shutdown or release could act on a number that the system has already given to another
    // connection.
    const std::lock_guard guard(lock);
    connections.erase(fd);
    reloadClients.erase(fd);
    ::close(fd);
    --running;
    changed.notify_all();
}

// Decides the answer without touching the socket. The order is host, method, live-reload path,
// file, folder redirect and then content, and the first test that applies ends it.
Response StaticServer::State::handleRequest(std::string_view head)
{
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= head.size();) {
        const auto end = std::min(head.find("\r\n", start), head.size());
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    std::vector<std::string_view> words;
    for (std::size_t start = 0; !lines.empty() && start <= lines.front().size();) {
        const auto end = std::min(lines.front().find(' ', start), lines.front().size());
        // Empty words are skipped, so several spaces between method and target do no harm. A
        // request line without a target is read as a request for "/".
        if (end > start) words.push_back(lines.front().substr(start, end - start));
        start = end + 1;
    }
    const std::string method = words.empty() ? std::string() : std::string(words[0]);
    const std::string target = words.size() < 2 ? std::string("/") : std::string(words[1]);
    std::string host;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const auto colon = lines[index].find(':');
        if (colon == std::string_view::npos) continue;
        if (lowered(std::string(trimmedBlanks(lines[index].substr(0, colon)))) == "host")
            host = lowered(std::string(trimmedBlanks(lines[index].substr(colon + 1))));
    }

    Response response;
    const std::string portText = ":" + std::to_string(port);
    if (host != "127.0.0.1" + portText && host != "localhost" + portText) {
        response.status = 403;
        return response;
    }
    if (method != "GET" && method != "HEAD") {
        response.status = 405;
        response.headers.emplace_back("Allow", "GET, HEAD");
        return response;
    }
    const bool withBody = method == "GET";
    const std::string path = target.substr(0, target.find('?'));
    // Comes before the file lookup, so a file at this path is not reachable while live reload is
    // on. With it off, the path is looked up like any other.
    if (liveReload && path == liveReloadPath) {
        response.reloadStream = true;
        return response;
    }
    const auto file = resolvePath(root, path);
    const auto notFound = [&] {
        if (log) log("404 " + path);
        response.status = 404;
        addCommonHeaders(response.headers);
        response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        response.body = "Not found";
        return response;
    };
    if (!file) return notFound();
    // Without the final slash a browser resolves relative links one level too high: for /quiz,
    // "style.css" would become /style.css instead of /quiz/style.css. A path that names index.html
    // itself is left alone.
    if (!path.ends_with('/') && file->ends_with("/index.html") && !lowered(path).ends_with("/index.html")) {
        response.status = 301;
        addCommonHeaders(response.headers);
        response.headers.emplace_back("Location", path + "/");
        return response;
    }
    const std::string type(contentType(*file));
    addCommonHeaders(response.headers);
    // A file that is opened is checked again on its descriptor: one that a link swapped in after
    // the resolution has put outside the folder is not served at all, as if it did not exist.
    if (liveReload && type.starts_with("text/html")) {
        const auto opened = openInside(root, *file);
        if (!opened && opened.error() == OpenFailure::moved) return notFound();
        const auto page = opened ? readWhole((*opened)->fd) : std::nullopt;
        if (!page) {
            response.status = 500;
            return response;
        }
        const auto injected = injectReloadScript(DesktopCore::repairedUTF8(*page));
        response.headers.emplace_back("Content-Type", type);
        // The size after injection, since the file's own size would cut the page short in the
        // browser. The page is built for HEAD as well, so that HEAD and GET announce the same
        // length.
        response.headers.emplace_back("Content-Length", std::to_string(injected.size()));
        if (withBody) response.body = injected;
        return response;
    }
    // HEAD needs only the size; a file that cannot be opened still gets its head, without a body.
    std::shared_ptr<FileHandle> handle;
    if (withBody) {
        auto opened = openInside(root, *file);
        if (!opened && opened.error() == OpenFailure::moved) return notFound();
        if (opened) handle = std::move(*opened);
    }
    struct stat info {};
    // With an open descriptor the size comes from that descriptor, so it belongs to the file that
    // will be streamed even if the path now names another one.
    const bool sized = handle ? ::fstat(handle->fd, &info) == 0 : ::stat(file->c_str(), &info) == 0;
    response.headers.emplace_back("Content-Type", type);
    response.headers.emplace_back("Content-Length", std::to_string(sized ? static_cast<std::uint64_t>(info.st_size) : 0));
    response.file = std::move(handle);
    return response;
}

void StaticServer::State::writeResponse(int fd, const Response& response)
{
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reasonPhrase(response.status)) + "\r\n";
    Headers headers = response.headers;
    if (std::ranges::none_of(headers, [](const auto& header) { return header.first == "Content-Length"; }))
        headers.emplace_back("Content-Length", std::to_string(response.body.size()));
    headers.emplace_back("Connection", "close");
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    // Head and body go out together. A file follows only when that succeeded.
    if (!sendAll(fd, head + response.body) || !response.file) return;
    std::vector<char> buffer(chunkSize);
    for (off_t offset = 0;;) {
        {
            // Looked at before every chunk, so a long download stops soon after release sets the
            // flag; the lock is given up again before the read and the send.
            const std::lock_guard guard(lock);
            if (gone) return;
        }
        const auto count = ::pread(response.file->fd, buffer.data(), buffer.size(), offset);
        if (count < 0 && errno == EINTR) continue;
        // A file that shrank or fails to read ends the connection; the head announced its size.
        if (count <= 0) return;
        if (!sendAll(fd, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) return;
        offset += count;
    }
}

// Keeps one connection thread busy for as long as the page stays open, and the stream counts
// towards maximumConnections. The return leads back to serve, which removes and closes the
// descriptor.
void StaticServer::State::streamReloads(int fd)
{
    {
        const std::lock_guard guard(lock);
        // Shutdown sets closing under this lock and later empties the set, so a stream that passes
        // this test is in the set in time to be cut.
        if (closing) return;
        reloadClients.insert(fd);
    }
    if (!sendAll(fd, reloadStreamHead)) return;
    // One read: the end of the stream or an error ends it; anything the page sends is ignored.
    char ignored[1024];
    ssize_t count = 0;
    do {
        count = ::recv(fd, ignored, sizeof ignored, 0);
    } while (count < 0 && errno == EINTR);
    if (count <= 0) return;
    // The stream stays until an event cannot be sent or the server closes.
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return !reloadClients.contains(fd); });
}

void StaticServer::State::broadcastReload()
{
    const std::lock_guard guard(lock);
    for (auto client = reloadClients.begin(); client != reloadClients.end();) {
        // MSG_DONTWAIT keeps a page that does not read from blocking the others while the lock is
        // held. An event sent only in part would corrupt the stream, so that client is dropped
        // too; the descriptor is left for its own thread to close.
        const auto sent = ::send(*client, reloadEvent.data(), reloadEvent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == static_cast<ssize_t>(reloadEvent.size())) ++client;
        else client = reloadClients.erase(client);
    }
    changed.notify_all();
}

// Runs on the watcher thread. inotify watches single folders and not trees, so a map links each
// watch to its folder and grows as folders appear.
void StaticServer::State::watch()
{
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) return; // Pages still get the script; no reload ever comes.
    constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    std::map<int, std::string> folders; // watch -> folder relative to the root ("" for the root)
    // Watches a folder and then everything below it. The watch is placed before the listing, so a
    // subfolder created in between is either listed or reported as an event.
    const std::function<void(const std::string&)> add = [&](const std::string& relative) {
        if (isIgnoredChange(relative)) return;
        const std::string absolute = relative.empty() ? root : withSlash(root) + relative;
        const int watchId = ::inotify_add_watch(notify, absolute.c_str(), mask);
        if (watchId < 0) return;
        // Adding a folder that is already watched returns the same number, so after a rename
        // inside the tree this line replaces the old relative path with the new one.
        folders[watchId] = relative;
        DIR* directory = ::opendir(absolute.c_str());
        if (!directory) return;
        while (const auto* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            // Links are not entries of type DT_DIR, so the walk does not follow them and cannot
            // run in a circle through one.
            if (name.starts_with('.') || entry->d_type != DT_DIR) continue;
            add(relative.empty() ? name : relative + "/" + name);
        }
        ::closedir(directory);
    };
    add("");

    bool pending = false;
    auto due = std::chrono::steady_clock::now();
    alignas(inotify_event) std::array<char, 16384> buffer{};
    for (;;) {
        // Without a pending reload the poll sleeps until something happens; with one it wakes no
        // later than the moment the reload is due.
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        std::array<pollfd, 2> waits{pollfd{notify, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
        const int ready = ::poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        // After an interrupted poll the result fields are still zero, so the loop passes both
        // tests and only looks at the pending reload.
        if (waits[1].revents != 0) break;
        if (waits[0].revents & POLLIN) {
            const auto count = ::read(notify, buffer.data(), buffer.size());
            for (std::ptrdiff_t offset = 0; count > 0 && offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                // Records differ in length because the name is padded, so the step is the header
                // plus len. It is taken before the tests below, whose continue would otherwise
                // loop on the same record.
                offset += static_cast<std::ptrdiff_t>(sizeof(inotify_event) + event->len);
                const auto folder = folders.find(event->wd);
                if (folder == folders.end()) continue;
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                const std::string relative =
                    folder->second.empty() ? name : (name.empty() ? folder->second : folder->second + "/" + name);
                // A new or moved-in folder needs its own watches, since the parent's watch does
                // not report changes inside it. The map iterator stays valid when add inserts
                // entries.
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) add(relative);
                // The kernel has dropped this watch, for example because the folder was deleted.
                // The relative path is a copy, so it can still be used after the erase.
                if (event->mask & IN_IGNORED) folders.erase(folder);
                if (isIgnoredChange(relative)) continue;
                // A burst of changes gives one reload, shortly after the last one.
                pending = true;
                due = std::chrono::steady_clock::now() + reloadDelay;
            }
        }
        if (pending && std::chrono::steady_clock::now() >= due) {
            pending = false;
            broadcastReload();
        }
    }
    ::close(notify);
}

// The first stage of closing, run once however many callers there are; a second caller waits in
// call_once until the first has finished. It must not run on the listener thread, which it joins.
void StaticServer::State::shutdown()
{
    std::call_once(closeOnce, [this] {
        {
            const std::lock_guard guard(lock);
            closing = true;
        }
        // Wakes the listener and the watcher; the watcher drops a reload it had pending.
        const std::uint64_t one = 1;
        // Nobody reads the counter back, so the descriptor stays readable and this one write wakes
        // both polling threads, in whatever order they look.
        if (wakeFd >= 0) [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        // Joined before the streams are cleared, so no broadcast can run after this point.
        if (watcher.joinable()) watcher.join();
        {
            const std::lock_guard guard(lock);
            for (const int client : reloadClients) ::shutdown(client, SHUT_RDWR);
            reloadClients.clear();
        }
        changed.notify_all();
        if (listener.joinable() && listener.get_id() != std::this_thread::get_id()) listener.join();
        // Closed only after the listener has ended, since that thread polls this descriptor.
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        closedSignal.fire();
    });
}

// The second stage, to be called after shutdown has finished: no listener is left to add
// connections, so running can only fall.
void StaticServer::State::release()
{
    // Requests still being read or answered are cut, and their threads end before the owner's
    // log goes away.
    std::unique_lock guard(lock);
    gone = true;
    // Cuts the sockets without closing them. Blocked reads and sends return, and each thread then
    // closes its own descriptor in serve.
    for (const int fd : connections) ::shutdown(fd, SHUT_RDWR);
    changed.wait(guard, [&] { return running == 0; });
    guard.unlock();
    // No thread polls this descriptor any more, as both that did were joined in shutdown.
    if (wakeFd >= 0) ::close(wakeFd);
    wakeFd = -1;
}

// Everything that can fail with a system error is done before a thread is started. The address is
// known on return, and requests can be made at once.
std::expected<std::unique_ptr<StaticServer>, ToolFailureMessage> StaticServer::start(const std::string& root, bool liveReload,
                                                                                   Log log, Limits limits)
{
    const auto real = realPath(root);
    if (!real || !isDirectory(*real)) return std::unexpected(ToolFailureMessage{"The folder to serve does not exist."});
    auto state = std::make_shared<State>();
    state->root = *real;
    state->liveReload = liveReload;
    state->log = std::move(log);
    state->limits = limits;

    // The system's own reason goes back to the caller, as the listener's error would.
    const auto notStarted = [&state](int error) {
        // The error number arrives by value, because the calls made here may change errno. With no
        // threads started yet, both stages skip the joins and only close what was opened.
        state->shutdown();
        state->release();
        return std::unexpected(ToolFailureMessage{std::system_category().message(error)});
    };
    state->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listenFd < 0) return notStarted(errno);
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) return notStarted(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(state->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(state->listenFd, SOMAXCONN) != 0 ||
        ::getsockname(state->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return notStarted(errno);
    state->port = ntohs(address.sin_port);
    // Listening from here on: a connection made before the thread runs waits in the backlog.
    state->listener = std::thread([state] { state->acceptConnections(state); });
    // A raw pointer is enough here because shutdown joins the watcher, and the destructor waits
    // for that shutdown before it lets go of the State.
    if (liveReload) state->watcher = std::thread([raw = state.get()] { raw->watch(); });
    return std::unique_ptr<StaticServer>(new StaticServer(std::move(state)));
}

StaticServer::StaticServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The order matters: close starts the shutdown, wait lasts until watcher and listener have ended,
// and only then does release cut the remaining connections and wait for their threads.
StaticServer::~StaticServer()
{
    close();
    wait();
    state_->release();
}

std::string StaticServer::url() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/"; }
int StaticServer::port() const { return state_->port; }

void StaticServer::close()
{
    // The shutdown joins the listener thread, which may be the one asking.
    std::thread([state = state_] { state->shutdown(); }).detach();
}

// Returns once the shutdown has finished, also when a failed listener caused it. Answers may still
// be on their way at that point; the destructor ends those.
void StaticServer::wait() { state_->closedSignal.wait(); }

} // namespace ToolsCommands

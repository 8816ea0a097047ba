#include "ToolsCommands/StaticServer.h"

#include "DesktopCore/PercentEncoding.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolsCommands {

namespace {

constexpr std::size_t chunkSize = 262144;
constexpr auto reloadDelay = std::chrono::milliseconds(150);
constexpr std::size_t workerThreads = 16;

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

// Opens the resolved file and checks, on the open descriptor, that it still lies inside the root:
// a link swapped in after the path was resolved is refused.
std::shared_ptr<FileHandle> openInside(const std::string& root, const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    auto handle = std::make_shared<FileHandle>(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
    char target[PATH_MAX];
    const auto proc = "/proc/self/fd/" + std::to_string(fd);
    const auto length = ::readlink(proc.c_str(), target, sizeof target - 1);
    if (length <= 0) return nullptr;
    if (!isInsideRoot(root, std::string(target, static_cast<std::size_t>(length)))) return nullptr;
    return handle;
}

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

const std::string& reloadScript()
{
    static const std::string script = std::string("<script>(()=>{const s=new EventSource(\"") +
                                      std::string(StaticServer::liveReloadPath) +
                                      "\");s.addEventListener('reload',()=>location.reload());})();</script>";
    return script;
}

void addCommonHeaders(httplib::Response& response)
{
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
}

} // namespace

struct StaticServer::State {
    std::string root;
    bool liveReload = false;
    Log log;
    httplib::Server server;
    int port = 0;
    std::thread listener;
    std::thread watcher;
    int wakeFd = -1;

    std::mutex lock;
    std::condition_variable changed;
    bool closing = false;
    bool closed = false;
    std::uint64_t reloads = 0;
    std::once_flag closeOnce;

    void handle(const httplib::Request& request, httplib::Response& response);
    void serveReloadStream(httplib::Response& response);
    void watch();
    void broadcastReload();
    void shutdown();
};

std::string_view StaticServer::contentType(std::string_view fileName)
{
    static const std::map<std::string, std::string_view, std::less<>> types{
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
    const auto name = fileName.substr(fileName.rfind('/') == std::string_view::npos ? 0 : fileName.rfind('/') + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const auto found = types.find(lowered(std::string(name.substr(dot + 1))));
    return found == types.end() ? std::string_view("application/octet-stream") : found->second;
}

std::optional<std::string> StaticServer::resolvePath(const std::string& root, std::string_view path)
{
    path = path.substr(0, path.find('?'));
    path = path.substr(0, path.find('#'));
    const auto decoded = DesktopCore::percentDecode(path);
    if (!decoded) return std::nullopt;
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) return std::nullopt;
    std::string joined = root;
    for (const auto piece : pieces(*decoded)) {
        if (piece.starts_with('.')) return std::nullopt;
        joined = withSlash(joined) + std::string(piece);
    }
    if (joined != root && !joined.starts_with(withSlash(root))) return std::nullopt;
    auto real = realPath(joined);
    if (!real || !isInsideRoot(root, *real)) return std::nullopt;
    if (isDirectory(*real)) {
        real = realPath(withSlash(*real) + "index.html");
        if (!real || !isInsideRoot(root, *real) || isDirectory(*real)) return std::nullopt;
    }
    struct stat info {};
    if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return real;
}

bool StaticServer::isIgnoredChange(std::string_view relativePath)
{
    return std::ranges::any_of(pieces(relativePath), [](std::string_view piece) {
        return piece.starts_with('.') || piece == "node_modules";
    });
}

std::string StaticServer::injectReloadScript(std::string page)
{
    const auto folded = lowered(page);
    const auto at = folded.rfind("</body>");
    if (at == std::string::npos) return page + reloadScript();
    page.insert(at, reloadScript());
    return page;
}

// Only requests the HTTP library could parse get here: a request line with a method it does not
// know (also one in lower case) or a head beyond its line limits is answered 400 by the library
// itself, before the host or the method is looked at. Browsers never send either.
void StaticServer::State::handle(const httplib::Request& request, httplib::Response& response)
{
    const std::string host = lowered(request.get_header_value("Host"));
    const std::string portText = ":" + std::to_string(port);
    if (host != "127.0.0.1" + portText && host != "localhost" + portText) {
        response.status = 403;
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.set_header("Allow", "GET, HEAD");
        return;
    }
    const std::string target = request.target.empty() ? std::string("/") : request.target;
    const std::string path = target.substr(0, target.find('?'));
    if (liveReload && path == liveReloadPath) {
        serveReloadStream(response);
        return;
    }
    const auto file = resolvePath(root, path);
    std::shared_ptr<FileHandle> handle = file ? openInside(root, *file) : nullptr;
    if (!handle) {
        if (log) log("404 " + path);
        response.status = 404;
        addCommonHeaders(response);
        response.set_content("Not found", "text/plain; charset=utf-8");
        return;
    }
    if (!path.ends_with('/') && file->ends_with("/index.html") && !lowered(path).ends_with("/index.html")) {
        response.status = 301;
        addCommonHeaders(response);
        response.set_header("Location", path + "/");
        return;
    }
    const std::string type(contentType(*file));
    if (liveReload && type.starts_with("text/html")) {
        const auto page = readWhole(handle->fd);
        if (!page) {
            response.status = 500;
            addCommonHeaders(response);
            return;
        }
        response.status = 200;
        addCommonHeaders(response);
        response.set_content(injectReloadScript(*page), type);
        return;
    }
    struct stat info {};
    const auto size = ::fstat(handle->fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    response.status = 200;
    addCommonHeaders(response);
    response.set_content_provider(size, type, [handle](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min(length, chunkSize));
        const auto count = ::pread(handle->fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        // A file that shrank or fails to read ends the connection; the head announced its size.
        if (count <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(count));
    });
}

void StaticServer::State::serveReloadStream(httplib::Response& response)
{
    std::uint64_t seen = 0;
    {
        const std::lock_guard guard(lock);
        seen = reloads;
    }
    response.status = 200;
    response.set_header("Cache-Control", "no-store");
    response.set_chunked_content_provider(
        "text/event-stream", [this, seen, greeted = false](std::size_t, httplib::DataSink& sink) mutable {
            if (!greeted) {
                greeted = true;
                static constexpr std::string_view hello = ": connected\n\n";
                return sink.write(hello.data(), hello.size());
            }
            std::unique_lock guard(lock);
            // Wakes now and then to notice a page that went away.
            changed.wait_for(guard, std::chrono::milliseconds(500), [&] { return closing || reloads != seen; });
            if (closing) return false;
            if (reloads == seen) {
                guard.unlock();
                return sink.is_writable();
            }
            seen = reloads;
            guard.unlock();
            static constexpr std::string_view event = "event: reload\ndata: {}\n\n";
            return sink.write(event.data(), event.size());
        });
}

void StaticServer::State::broadcastReload()
{
    {
        const std::lock_guard guard(lock);
        ++reloads;
    }
    changed.notify_all();
}

void StaticServer::State::watch()
{
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0) return; // Pages still get the script; no reload ever comes.
    constexpr std::uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
    std::map<int, std::string> folders; // watch -> folder relative to the root ("" for the root)
    const std::function<void(const std::string&)> add = [&](const std::string& relative) {
        if (isIgnoredChange(relative)) return;
        const std::string absolute = relative.empty() ? root : withSlash(root) + relative;
        const int watchId = ::inotify_add_watch(notify, absolute.c_str(), mask);
        if (watchId < 0) return;
        folders[watchId] = relative;
        DIR* directory = ::opendir(absolute.c_str());
        if (!directory) return;
        while (const auto* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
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
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        std::array<pollfd, 2> waits{pollfd{notify, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
        const int ready = ::poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        if (waits[1].revents != 0) break;
        if (waits[0].revents & POLLIN) {
            const auto count = ::read(notify, buffer.data(), buffer.size());
            for (std::ptrdiff_t offset = 0; count > 0 && offset < count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
                offset += static_cast<std::ptrdiff_t>(sizeof(inotify_event) + event->len);
                const auto folder = folders.find(event->wd);
                if (folder == folders.end()) continue;
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                const std::string relative =
                    folder->second.empty() ? name : (name.empty() ? folder->second : folder->second + "/" + name);
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) add(relative);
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

void StaticServer::State::shutdown()
{
    std::call_once(closeOnce, [this] {
        {
            const std::lock_guard guard(lock);
            closing = true;
        }
        changed.notify_all();
        const std::uint64_t one = 1;
        if (wakeFd >= 0) [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
        server.stop();
        if (listener.joinable()) listener.join();
        if (watcher.joinable()) watcher.join();
        if (wakeFd >= 0) ::close(wakeFd);
        wakeFd = -1;
        {
            const std::lock_guard guard(lock);
            closed = true;
        }
        changed.notify_all();
    });
}

std::expected<std::unique_ptr<StaticServer>, DesktopAgent::ToolFailure> StaticServer::start(const std::string& root,
                                                                                          bool liveReload, Log log)
{
    const auto real = realPath(root);
    if (!real || !isDirectory(*real)) return std::unexpected(DesktopAgent::ToolFailure{"The folder to serve does not exist."});
    auto state = std::make_shared<State>();
    state->root = *real;
    state->liveReload = liveReload;
    state->log = std::move(log);
    state->server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    // One request per connection, and the answer says so.
    state->server.set_keep_alive_max_count(1);
    State* raw = state.get();
    state->server.set_pre_routing_handler([raw](const httplib::Request& request, httplib::Response& response) {
        raw->handle(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0) return std::unexpected(DesktopAgent::ToolFailure{"The web server could not start."});
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->listener = std::thread([raw, weak = std::weak_ptr<State>(state)] {
        raw->server.listen_after_bind();
        // A listener that failed shuts the whole server down; after a close this does nothing more.
        if (auto alive = weak.lock()) std::thread([alive = std::move(alive)] { alive->shutdown(); }).detach();
    });
    // Born running: a stop asked for before the listener runs would be lost, and the listener
    // would then never end.
    for (int i = 0; i < 5000 && !state->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!state->server.is_running()) {
        state->shutdown();
        return std::unexpected(DesktopAgent::ToolFailure{"The web server could not start."});
    }
    if (liveReload && state->wakeFd >= 0) state->watcher = std::thread([raw] { raw->watch(); });
    return std::unique_ptr<StaticServer>(new StaticServer(std::move(state)));
}

StaticServer::StaticServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

StaticServer::~StaticServer()
{
    close();
    wait();
}

std::string StaticServer::url() const { return "http://127.0.0.1:" + std::to_string(state_->port) + "/"; }
int StaticServer::port() const { return state_->port; }
const std::string& StaticServer::root() const { return state_->root; }

void StaticServer::close()
{
    // The shutdown joins the listener thread, which must never wait on itself.
    std::thread([state = state_] { state->shutdown(); }).detach();
}

void StaticServer::wait()
{
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [&] { return state_->closed; });
}

} // namespace ToolsCommands

// The local backend's HTTP server: its routes, reading requests and authenticating them, and its lifetime.

#include "CloudBackend/Server/BackendServer.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/DocumentRules.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Wire/CallableWire.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/ErrorWire.h"
#include "CloudBackend/Wire/IdentityWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/ResourceNameWire.h"
#include "CloudBackend/Wire/StorageWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/PercentEncoding.h"
#include "DesktopCore/SystemRandom.h"

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <exception>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#include "BackendServerState.h"

namespace CloudBackend {

using DesktopCore::AnyValue;

using DesktopCore::Bytes;

using DesktopCore::CancellationToken;

using DesktopCore::JSONValue;

using DesktopCore::Timestamp;

namespace {

int httpStatusOf(const Failure& failure)
{
    if (failure.httpStatus != 0) return failure.httpStatus;
    // The identity protocol answers every refusal of a credential with 400 and the reason.
    if (failure.error.service == Service::auth && failure.error.authReason != AuthReason::none) return 400;
    return httpStatusFor(failure.error.code);
}

void sendFailure(httplib::Response& response, const Failure& failure)
{
    auto reply = Reply::json(RestWire::encodeError(failure.error), httpStatusOf(failure));
    send(response, std::move(reply));
}

// The path split at slashes, without empty pieces at either end.
std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> segments;
    while (!path.empty()) {
        const auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// The ID token of the Authorization header. The official storage clients send it under the
// scheme "Firebase", everything else under "Bearer".
std::string bearerToken(const httplib::Request& request)
{
    const auto header = request.get_header_value("Authorization");
    for (const std::string_view scheme : {"Bearer ", "Firebase "}) {
        if (header.size() <= scheme.size()) continue;
        // The scheme is case-insensitive.
        const bool matches = std::equal(scheme.begin(), scheme.end(), header.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
        if (matches) return header.substr(scheme.size());
    }
    return {};
}

// Shuts down the connections the server accepted on 127.0.0.1:`port`. The HTTP library lets an
// idle keep-alive connection hold its worker until the keep-alive time-out, also after stop(), and
// offers no way to reach those sockets. They are the connected sockets whose local address is the
// one the server listened on (no other socket could bind it while the server listened, and an
// outgoing connection never gets a bound port as its own); sockets of the process on other
// addresses with the same port, and the server's clients, are left alone. shutdown() wakes the
// worker, which closes the socket.
void shutDownAcceptedConnections(int port)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int descriptor = -1;
        const auto name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), descriptor).ec != std::errc{}) continue;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.ss_family != AF_INET) continue;
        const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
        if (ntohs(inet.sin_port) != port || ntohl(inet.sin_addr.s_addr) != INADDR_LOOPBACK) continue;
        int listening = 0;
        socklen_t optionLength = sizeof listening;
        if (getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) != 0 || listening) continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        ::shutdown(descriptor, SHUT_RDWR);
    }
}

// What a handler threw, for the log.
std::string describeException(const std::exception_ptr& exception)
{
    try {
        if (exception) std::rethrow_exception(exception);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
    }
    return "an exception of unknown type";
}

} // namespace

void BackendServer::State::install()
{
    server.new_task_queue = [threads = options.threads] { return new httplib::ThreadPool(threads); };
    // Clients send many small requests on one connection: keep it open (the library's default
    // closes it after five), and send small replies at once instead of waiting on Nagle.
    server.set_keep_alive_max_count(100'000);
    server.set_tcp_nodelay(true);
    // Bodies are limited per endpoint by readBody(); the HTTP layer's own cap lies beyond every
    // endpoint's, so a chunked body past an endpoint's limit is still drained and refused as such.
    server.set_payload_max_length(std::max(options.maxUploadBytes, options.maxRequestBytes) + 1024 * 1024);
    // Routing is done by handle(): one catch-all per method keeps it in one place, in the order the
    // protocols need, instead of a list of regular expressions.
    const auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& content) {
        BodyReader reader{&content};
        handle(request, response, reader);
    };
    const auto withoutBody = [this](const httplib::Request& request, httplib::Response& response) {
        BodyReader reader;
        handle(request, response, reader);
    };
    server.Get("/.*", withoutBody);
    server.Delete("/.*", withoutBody);
    server.Post("/.*", withBody);
    server.Patch("/.*", withBody);
    server.Put("/.*", withBody);
    // Refusals the HTTP layer makes itself (413 past the payload limit, 400 for a malformed
    // request) get the protocol's error body too.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty() || response.is_chunked_content_provider_ || response.content_length_ > 0)
                return httplib::Server::HandlerResponse::Unhandled;
            StatusCode code = statusForHTTP(response.status);
            std::string message = fmt::format("HTTP {}", response.status);
            if (response.status == 413) {
                code = StatusCode::invalidArgument;
                message = "the request body is too large";
            } else if (response.status == 404) {
                message = "no such endpoint";
            }
            if (code == StatusCode::ok) code = StatusCode::unknown;
            const auto body = RestWire::encodeError(BackendError(Service::firestore, code, message)).jsonString();
            response.set_content(body, jsonType);
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr exception) {
            // The path only: query strings carry API keys and download tokens.
            serverLog().error("{} {} failed: {}", request.method, request.path, describeException(exception));
            sendFailure(response, Failure(BackendError(Service::firestore, StatusCode::internal, "the server failed")));
            // The body may still be unread: the connection cannot carry another request.
            response.set_header("Connection", "close");
        });
    if (options.requestLog) {
        server.set_logger(
            [log = options.requestLog](const httplib::Request& request, const httplib::Response& response) {
                // The path only: query strings carry API keys and download tokens.
                log(fmt::format("{} {} -> {}", request.method, request.path, response.status));
            });
    }
}

void BackendServer::State::handle(const httplib::Request& request, httplib::Response& response, BodyReader& reader)
{
    auto result = route(request, reader);
    if (result)
        send(response, std::move(*result));
    else
        sendFailure(response, result.error());
    if (reader.content && !reader.consumed) response.set_header("Connection", "close");
}

Result BackendServer::State::route(const httplib::Request& request, BodyReader& reader)
{
    std::string_view path = request.path;
    if (const auto found = options.pages.find(path); found != options.pages.end()) return page(found->second, request, reader);
    // The emulator-style addresses carry the service's host name as the first segment.
    std::string_view rest = path;
    stripPrefix(rest, "/identitytoolkit.googleapis.com");
    if (stripPrefix(rest, "/v1/accounts:")) return identity(rest, request, reader);
    rest = path;
    stripPrefix(rest, "/securetoken.googleapis.com");
    if (rest == "/v1/token") return refreshToken(request, reader);
    rest = path;
    stripPrefix(rest, "/firestore.googleapis.com");
    if (stripPrefix(rest, "/v1/projects/")) return documents(rest, request, reader);
    rest = path;
    stripPrefix(rest, "/firebasestorage.googleapis.com");
    if (stripPrefix(rest, "/v0/b/")) return storage(rest, request, reader);

    const auto segments = splitPath(path.substr(path.empty() ? 0 : 1));
    if (segments.size() == 3 && !segments[0].empty()) {
        if (segments[0] != project)
            return std::unexpected(
                notFound(Service::functions, fmt::format("project {} is not served here", segments[0])));
        return function(segments[1], segments[2], request, reader);
    }
    return std::unexpected(notFound(Service::firestore, "no such endpoint"));
}

Result BackendServer::State::page(const WebPage& page, const httplib::Request& request, BodyReader& reader)
{
    WebPageRequest asked;
    asked.method = request.method;
    for (const auto& [name, value] : request.params) asked.query.emplace(name, value);
    if (reader.content) asked.body = TRY(readBody(request, reader, options.maxRequestBytes, Service::functions));
    auto answer = page(asked);
    Reply reply;
    reply.status = answer.status;
    reply.body = std::move(answer.body);
    reply.contentType = std::move(answer.contentType);
    reply.headers.emplace_back("Cache-Control", "no-store");
    if (answer.location) reply.headers.emplace_back("Location", std::move(*answer.location));
    return reply;
}

std::expected<std::string, Failure> BackendServer::State::readBody(const httplib::Request& request, BodyReader& reader,
                                                                   std::size_t limit, Service service)
{
    const auto tooLarge = [&] {
        return std::unexpected(Failure(
            BackendError(service, StatusCode::invalidArgument, fmt::format("the request body exceeds {} bytes", limit)),
            413));
    };
    if (!reader.content) {
        if (request.body.size() > limit) return tooLarge();
        return request.body;
    }
    // A declared length past the limit is refused before reading; the reply closes the connection,
    // as the unread body cannot be skipped.
    if (const auto declared = request.get_header_value<std::uint64_t>("Content-Length"); declared > limit)
        return tooLarge();
    std::string body;
    bool overflow = false;
    // Past the limit the rest is read and dropped, so the connection stays in step for the reply.
    reader.consumed = true;
    const bool complete = (*reader.content)([&](const char* data, std::size_t length) {
        if (overflow) return true;
        if (body.size() + length > limit) {
            overflow = true;
            std::string().swap(body);
            return true;
        }
        body.append(data, length);
        return true;
    });
    if (overflow) return tooLarge();
    if (!complete) return std::unexpected(Failure(invalidRequest(service, "the request body could not be read")));
    return body;
}

std::expected<JSONValue, Failure> BackendServer::State::readJSON(const httplib::Request& request, BodyReader& reader,
                                                                 Service service)
{
    const auto body = TRY(readBody(request, reader, options.maxRequestBytes, service));
    auto json = JSONValue::parse(body);
    if (!json)
        return std::unexpected(
            Failure(invalidRequest(service, fmt::format("the body is not JSON: {}", json.error().message))));
    if (!json->objectValue()) return std::unexpected(Failure(invalidRequest(service, "the body is not a JSON object")));
    return std::move(*json);
}

std::expected<IDToken, Failure> BackendServer::State::authenticate(const httplib::Request& request, Service service)
{
    const auto token = bearerToken(request);
    if (token.empty())
        return std::unexpected(
            Failure(BackendError(service, StatusCode::unauthenticated, "the request has no ID token")));
    auto verified = backend->identity().verifyIDToken(token);
    if (!verified) {
        // The identity reason stays out: this is the service's refusal, not a sign-in's.
        return std::unexpected(Failure(BackendError(service, StatusCode::unauthenticated, verified.error().message)));
    }
    return std::move(*verified);
}

std::expected<std::unique_ptr<BackendServer>, BackendError> BackendServer::start(std::shared_ptr<LocalBackend> backend,
                                                                                 BackendServerOptions options)
{
    assert(backend && "the server needs an engine");
    auto state = std::make_unique<State>();
    state->project = backend->options().projectID;
    state->bucket = backend->options().storageBucket;
    state->backend = std::move(backend);
    state->options = std::move(options);
    if (state->options.threads == 0) state->options.threads = 1;
    if (!DesktopCore::fillRandom({state->tokenKey.data(), state->tokenKey.size()}))
        return std::unexpected(
            BackendError(Service::storage, StatusCode::internal, "no random bytes for download tokens"));
    state->install();

    constexpr const char* host = "127.0.0.1";
    if (state->options.port == 0) {
        state->port = state->server.bind_to_any_port(host);
    } else if (state->server.bind_to_port(host, state->options.port)) {
        state->port = state->options.port;
    }
    if (state->port <= 0)
        return std::unexpected(
            BackendError::connectionFailed(Service::firestore, ConnectionFailure::other,
                                           fmt::format("cannot listen on {}:{}", host, state->options.port)));
    auto listenReturned = std::make_shared<std::atomic<bool>>(false);
    state->listener = std::thread([server = &state->server, listenReturned] {
        server->listen_after_bind();
        listenReturned->store(true);
    });
    // stop() only takes effect once the server runs, so start() returns only then.
    while (!state->server.is_running() && !listenReturned->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!state->server.is_running()) {
        state->listener.join();
        return std::unexpected(BackendError::connectionFailed(Service::firestore, ConnectionFailure::other,
                                                              fmt::format("cannot serve on {}:{}", host, state->port)));
    }
    auto server = std::unique_ptr<BackendServer>(new BackendServer(std::move(state)));
    // Functions that hand out an object's address hand out this server's link; undone in the destructor.
    server->state_->backend->setServedDownloadURL(
        [served = server.get()](std::string_view objectPath) { return served->downloadURL(objectPath); });
    return server;
}

BackendServer::BackendServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

BackendServer::~BackendServer()
{
    stop();
    state_->backend->setServedDownloadURL(nullptr);
}

void BackendServer::stop()
{
    std::call_once(state_->stopOnce, [this] {
        state_->stopping.cancel();
        state_->server.stop();
        shutDownAcceptedConnections(state_->port);
        if (state_->listener.joinable()) state_->listener.join();
    });
}

int BackendServer::port() const
{
    return state_->port;
}

std::string BackendServer::address() const
{
    return fmt::format("http://127.0.0.1:{}", state_->port);
}

std::string BackendServer::functionsBase() const
{
    return address();
}

std::string BackendServer::downloadURL(std::string_view objectPath) const
{
    return fmt::format("{}/v0/b/{}/o/{}?alt=media&token={}", address(), DesktopCore::percentEncode(state_->bucket),
                       DesktopCore::percentEncode(objectPath), state_->downloadToken(objectPath));
}

} // namespace CloudBackend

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

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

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

namespace CloudBackend {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;
using DesktopCore::Timestamp;

namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";


// A request's failure: the backend error, and the HTTP status when the error's code does not
// give it (413 for oversized bodies).
struct Failure {
    BackendError error;
    int httpStatus = 0;

    Failure(BackendError backendError, int status = 0) : error(std::move(backendError)), httpStatus(status) {}
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = jsonType;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set for a streamed reply: called once on the worker thread, writes everything, then done().
    std::function<bool(std::size_t, httplib::DataSink&)> stream;

    static Reply json(const JSONValue& value, int status = 200)
    {
        Reply reply;
        reply.status = status;
        if (auto text = value.write()) {
            reply.body = std::move(*text);
        } else {
            // Text that is not UTF-8 or a non-finite number somewhere in stored data.
            reply.status = 500;
            reply.body =
                R"({"error":{"code":500,"message":"the reply cannot be written as JSON","status":"INTERNAL"}})";
        }
        return reply;
    }
};

using Result = std::expected<Reply, Failure>;

// A request's body as the handlers read it: through the library's reader when there is one, and
// whether it was read (a refusal before reading closes the connection, the body still in it).
struct BodyReader {
    const httplib::ContentReader* content = nullptr;
    bool consumed = false;
};

BackendError invalidRequest(Service service, std::string message)
{
    return BackendError(service, StatusCode::invalidArgument, std::move(message));
}

BackendError notFound(Service service, std::string message)
{
    return BackendError(service, StatusCode::notFound, std::move(message));
}

// A person's account document ("accounts/<uid>" in the default database) and everything under it
// are theirs alone; the collection itself is nobody's to list.
std::expected<void, BackendError> accountAccess(std::string_view database, std::string_view path, std::string_view uid)
{
    constexpr std::string_view root = "accounts";
    if (database != defaultDatabaseName || !path.starts_with(root)) return {};
    auto rest = path.substr(root.size());
    if (!rest.empty() && rest.front() != '/') return {};
    if (!rest.empty()) rest.remove_prefix(1);
    const auto owner = rest.substr(0, rest.find('/'));
    if (!owner.empty() && owner == uid) return {};
    return std::unexpected(
        BackendError(Service::firestore, StatusCode::permissionDenied, "Missing or insufficient permissions."));
}

int httpStatusOf(const Failure& failure)
{
    if (failure.httpStatus != 0) return failure.httpStatus;
    // The identity protocol answers every refusal of a credential with 400 and the reason.
    if (failure.error.service == Service::auth && failure.error.authReason != AuthReason::none) return 400;
    return httpStatusFor(failure.error.code);
}

void send(httplib::Response& response, Reply reply)
{
    response.status = reply.status;
    for (auto& [name, value] : reply.headers)
        response.set_header(name, value);
    if (reply.stream) {
        response.set_chunked_content_provider(reply.contentType, std::move(reply.stream));
        return;
    }
    response.set_content(std::move(reply.body), reply.contentType);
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

bool stripPrefix(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool isValidDatabaseName(std::string_view name)
{
    return name == defaultDatabaseName || isValidPathSegmentID(name);
}

BackendError denied()
{
    return BackendError(Service::firestore, StatusCode::permissionDenied, "Missing or insufficient permissions.");
}

const AnyValue* field(const DocumentData& data, std::string_view name, std::string_view inner = {})
{
    const auto found = data.find(std::string(name));
    if (found == data.end()) return nullptr;
    if (inner.empty()) return &found->second;
    const auto* map = found->second.mapValue();
    if (!map) return nullptr;
    const auto nested = map->find(std::string(inner));
    return nested == map->end() ? nullptr : &nested->second;
}

// Who a file record names as its owner: "ownerUid", else the CMS creator; none for shared media.
std::optional<std::string> recordOwner(const DocumentData& data)
{
    for (const auto* value : {field(data, "ownerUid"), field(data, "_fl_meta_", "createdBy")})
        if (value && value->stringValue()) return *value->stringValue();
    return std::nullopt;
}

// A user's folder: any folder but the tenants' own, which hang under "folders/root".
bool isUserFolder(const DocumentData& data)
{
    const auto* parent = field(data, "parentId");
    const auto* reference = parent ? parent->referenceValue() : nullptr;
    return !reference || reference->path != "folders/root";
}

// The file records ("bestanden") and the users' folders ("folders/<uid>") of the default
// database are their owners' alone: another owner's are neither read nor written, and a write
// cannot hand a record or folder to someone else. `written` is the data a write stores, if any.
std::expected<void, BackendError> ownerAccess(Firestore& firestore, std::string_view database, std::string_view path,
                                              std::string_view uid, const DocumentData* written = nullptr)
{
    if (database != defaultDatabaseName) return {};
    const bool files = path.starts_with("bestanden/");
    const bool folders = path.starts_with("folders/");
    if (!files && !folders) return {};
    const auto id = path.substr(path.find('/') + 1);
    if (id.find('/') != std::string_view::npos) return {};
    const auto stored = firestore.getDocument(std::string(path), Source::server, std::nullopt);
    if (!stored) return std::unexpected(stored.error());
    if (files) {
        if (stored->exists())
            if (const auto owner = recordOwner(stored->data()); owner && *owner != uid) return std::unexpected(denied());
        if (written)
            for (const auto* value : {field(*written, "ownerUid"), field(*written, "_fl_meta_", "createdBy")})
                if (value && value->stringValue() && *value->stringValue() != uid) return std::unexpected(denied());
        return {};
    }
    if (id == uid) return {};
    if (stored->exists() && isUserFolder(stored->data())) return std::unexpected(denied());
    if (written && isUserFolder(*written)) return std::unexpected(denied());
    return {};
}

// A query of the file records must ask for the caller's own; the folders are read one by one.
std::expected<void, BackendError> ownerQuery(std::string_view database, const QuerySpec& query, std::string_view uid)
{
    if (database != defaultDatabaseName) return {};
    if (query.collectionPath == "folders") return std::unexpected(denied());
    if (query.collectionPath != "bestanden") return {};
    for (const auto& filter : query.filters) {
        const auto& segments = filter.field.segments();
        const bool ownerField = (segments.size() == 1 && segments[0] == "ownerUid") ||
                                (segments.size() == 2 && segments[0] == "_fl_meta_" && segments[1] == "createdBy");
        if (ownerField && filter.op == FilterOperator::equal && filter.value.stringValue() && *filter.value.stringValue() == uid)
            return {};
    }
    return std::unexpected(denied());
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

std::optional<std::string> optionalString(const JSONValue& json, std::string_view key)
{
    const auto* value = json[key];
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

RestWire::TokenReply tokenReply(const TokenGrant& grant)
{
    RestWire::TokenReply reply;
    reply.idToken = grant.idToken;
    reply.refreshToken = grant.refreshToken;
    reply.expiresIn = std::chrono::duration_cast<std::chrono::seconds>(grant.expiresAt - grant.issuedAt);
    reply.localID = grant.user.uid;
    reply.email = grant.user.email;
    return reply;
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

// --- Upload protocols ---

// What an upload's resource (the JSON of a multipart upload's first part or of a resumable
// upload's start) asks for. Members the engine cannot keep are refused rather than dropped.
struct UploadResource {
    std::optional<std::string> name;
    std::optional<std::string> contentType;
    std::optional<std::string> md5Hash;
};

std::expected<UploadResource, BackendError> readUploadResource(std::string_view text)
{
    UploadResource resource;
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return resource;
    const auto json = JSONValue::parse(text);
    if (!json || !json->objectValue())
        return std::unexpected(invalidRequest(Service::storage, "the object's metadata is not a JSON object"));
    for (const auto& [key, value] : *json->objectValue()) {
        if (value.isNull()) continue;
        std::optional<std::string>* target = key == "name"          ? &resource.name
                                             : key == "contentType" ? &resource.contentType
                                             : key == "md5Hash"     ? &resource.md5Hash
                                                                    : nullptr;
        // Read-only members a client may echo.
        if (!target && (key == "bucket" || key == "size" || key == "generation" || key == "metageneration")) continue;
        if (!target)
            return std::unexpected(
                invalidRequest(Service::storage, fmt::format("metadata {} is not supported", key.substr(0, 64))));
        if (!value.stringValue())
            return std::unexpected(invalidRequest(Service::storage, fmt::format("{}: expected a string", key)));
        *target = *value.stringValue();
    }
    return resource;
}

// The parameter of a header value ("multipart/related; boundary=abc" → "abc" for "boundary").
std::string headerParameter(std::string_view value, std::string_view name)
{
    std::size_t at = value.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = value.substr(at + 1);
        const auto next = rest.find(';');
        std::string_view piece = rest.substr(0, next);
        while (!piece.empty() && piece.front() == ' ')
            piece.remove_prefix(1);
        const auto equals = piece.find('=');
        if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
            std::string_view found = piece.substr(equals + 1);
            while (!found.empty() && found.back() == ' ')
                found.remove_suffix(1);
            if (found.size() >= 2 && found.front() == '"' && found.back() == '"') found = found.substr(1, found.size() - 2);
            return std::string(found);
        }
        at = next == std::string_view::npos ? next : at + 1 + next;
    }
    return {};
}

struct BodyPart {
    std::string contentType;
    std::string_view content;
};

// The parts of a multipart/related body (RFC 2046: parts between "--boundary" lines, ended by
// "--boundary--").
std::expected<std::vector<BodyPart>, BackendError> splitMultipart(std::string_view body, std::string_view boundary)
{
    const auto malformed = [](std::string why) {
        return std::unexpected(invalidRequest(Service::storage, "the multipart body is malformed: " + why));
    };
    if (boundary.empty() || boundary.size() > 200) return malformed("no boundary");
    const std::string delimiter = "--" + std::string(boundary);
    if (!body.starts_with(delimiter)) return malformed("it does not start with the boundary");
    std::vector<BodyPart> parts;
    std::size_t at = delimiter.size();
    while (true) {
        if (body.substr(at, 2) == "--") return parts;
        if (body.substr(at, 2) != "\r\n") return malformed("a boundary is not followed by a line break");
        at += 2;
        const auto headersEnd = body.find("\r\n\r\n", at);
        // A part without headers starts with the blank line at once.
        const bool noHeaders = body.substr(at, 2) == "\r\n";
        if (!noHeaders && headersEnd == std::string_view::npos) return malformed("a part has no end of headers");
        const auto contentStart = noHeaders ? at + 2 : headersEnd + 4;
        BodyPart part;
        for (std::string_view headers = noHeaders ? std::string_view() : body.substr(at, headersEnd - at);
             !headers.empty();) {
            const auto lineEnd = headers.find("\r\n");
            const auto line = headers.substr(0, lineEnd);
            headers = lineEnd == std::string_view::npos ? std::string_view() : headers.substr(lineEnd + 2);
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) return malformed("a part header has no colon");
            std::string name(line.substr(0, colon));
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            if (name == "content-type") part.contentType = std::string(value);
        }
        const auto next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string_view::npos) return malformed("a part is not closed by the boundary");
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(part);
        at = next + 2 + delimiter.size();
    }
}

// The base64 MD5 digest the storage protocol names contents by.
std::string md5Base64(std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
    return DesktopCore::base64Encode(std::span<const std::uint8_t>(digest.data(), length));
}

std::string uidOf(const IDToken& token)
{
    const auto found = token.claims.find("sub");
    return found != token.claims.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

// Resumable uploads in progress are few: past this many, starting one drops the oldest.
constexpr std::size_t maxOpenUploads = 8;

const DesktopCore::Logger& serverLog()
{
    static const DesktopCore::Logger logger("CloudBackend", "Server");
    return logger;
}

// A failed call of a signed-in caller goes into the tenant's system logbook ("logboeken"), where the
// application's Logbook reads the caller's own entries, as the platform's functions log theirs. A
// cancelled call is no failure, and a logbook that cannot be written only loses the entry.
void logFailedCall(LocalBackend& engine, const std::string& function, const CallContext& context, const BackendError& error)
{
    if (!context.uid || error.code == StatusCode::cancelled) return;
    const auto tenant = signedInTenant(engine, context);
    if (!tenant) return;
    const auto database = engine.firestore(*tenant == "default" ? std::string(defaultDatabaseName) : *tenant);
    if (!database) return;
    const AnyValue::Map meta{{"env", AnyValue("production")},
                             {"locale", AnyValue(*tenant)},
                             {"schema", AnyValue("logboeken")},
                             {"createdBy", AnyValue(*context.uid)},
                             {"createdDate", AnyValue(Timestamp::fromTimePoint(engine.clock().wallNow()))}};
    const AnyValue::Map entry{{"bericht", AnyValue(error.message.substr(0, 2000))},
                              {"functieNaam", AnyValue(function)},
                              {"error", AnyValue(std::string(statusName(error.code)))},
                              {"_fl_meta_", AnyValue(meta)}};
    if (!database->collection("logboeken").add(entry)) serverLog().notice("the failure of {} was not logged", function);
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

constexpr std::array<std::string_view, 6> documentMethods = {"commit",   "beginTransaction", "rollback",
                                                             "batchGet", "runQuery",         "runAggregationQuery"};

} // namespace

struct BackendServer::State {
    std::shared_ptr<LocalBackend> backend;
    BackendServerOptions options;
    std::string project;
    std::string bucket;
    httplib::Server server;
    std::thread listener;
    int port = 0;
    // Cancelled by stop(): running calls end at once.
    CancellationToken stopping;
    // Keys the download tokens of objects.
    std::array<std::uint8_t, 32> tokenKey{};
    std::once_flag stopOnce;

    void install();
    void handle(const httplib::Request& request, httplib::Response& response, BodyReader& reader);
    Result route(const httplib::Request& request, BodyReader& reader);

    std::expected<std::string, Failure> readBody(const httplib::Request& request, BodyReader& reader, std::size_t limit,
                                                 Service service);
    std::expected<JSONValue, Failure> readJSON(const httplib::Request& request, BodyReader& reader, Service service);
    std::expected<IDToken, Failure> authenticate(const httplib::Request& request, Service service);
    DesktopCore::Timestamp now() const { return Timestamp::fromTimePoint(backend->clock().wallNow()); }

    Result identity(std::string_view method, const httplib::Request& request, BodyReader& reader);
    Result refreshToken(const httplib::Request& request, BodyReader& reader);
    Result documents(std::string_view rest, const httplib::Request& request, BodyReader& reader);
    Result documentMethod(std::string_view method, const std::string& database, const std::string& path, const IDToken& caller,
                          const httplib::Request& request, BodyReader& reader);
    Result storage(std::string_view rest, const httplib::Request& request, BodyReader& reader);
    Result function(std::string_view region, std::string_view name, const httplib::Request& request,
                    BodyReader& reader);
    Result page(const WebPage& page, const httplib::Request& request, BodyReader& reader);

    std::string downloadToken(std::string_view objectPath) const;

    // A resumable upload between its start and its finalize: the bytes so far, in memory.
    struct UploadSession {
        std::string objectPath;
        std::string contentType;
        std::optional<std::uint64_t> declaredSize;
        std::optional<std::string> md5Hash;
        std::string uid;
        std::string received;
        std::uint64_t started = 0;
    };
    std::mutex uploadsMutex;
    std::map<std::string, UploadSession> uploads;
    std::uint64_t uploadsStarted = 0;

    Result storeUpload(const std::string& objectPath, std::string_view data, std::string contentType,
                       const std::optional<std::string>& md5Hash, const CancellationToken& token);
    Result multipartUpload(const httplib::Request& request, BodyReader& reader, const CancellationToken& token);
    Result startResumableUpload(const httplib::Request& request, BodyReader& reader);
    Result continueResumableUpload(const httplib::Request& request, BodyReader& reader, const CancellationToken& token);
};

// --- Plumbing ---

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

// --- Identity ---

Result BackendServer::State::identity(std::string_view method, const httplib::Request& request, BodyReader& reader)
{
    if (request.method != "POST") return std::unexpected(notFound(Service::auth, "no such endpoint"));
    if (options.apiKey && request.get_param_value("key") != *options.apiKey)
        return std::unexpected(invalidRequest(Service::auth, "API key not valid. Please pass a valid API key."));
    const auto body = TRY(readJSON(request, reader, Service::auth));
    std::optional<std::string> tenant = optionalString(body, "tenantId");
    if (tenant && tenant->empty()) tenant.reset();
    auto& identity = backend->identity();

    if (method == "signInWithPassword") {
        const auto email = optionalString(body, "email").value_or("");
        const auto password = optionalString(body, "password");
        if (!password || password->empty()) return std::unexpected(invalidRequest(Service::auth, "MISSING_PASSWORD"));
        const auto grant = TRY(identity.signInWithPassword(tenant, email, *password));
        return Reply::json(RestWire::encodeSignInReply(tokenReply(grant), grant.user.displayName));
    }
    if (method == "signInWithCustomToken") {
        const auto token = optionalString(body, "token");
        if (!token || token->empty()) return std::unexpected(invalidRequest(Service::auth, "MISSING_CUSTOM_TOKEN"));
        const auto grant = TRY(identity.signInWithCustomToken(tenant, *token));
        return Reply::json(RestWire::encodeSignInReply(tokenReply(grant), grant.user.displayName));
    }
    const auto idToken = optionalString(body, "idToken");
    if (method == "lookup") {
        if (!idToken) return std::unexpected(invalidRequest(Service::auth, "MISSING_ID_TOKEN"));
        const auto record = TRY(identity.lookup(*idToken));
        return Reply::json(RestWire::encodeLookupReply(record.user, record.disabled, record.customClaims));
    }
    if (method == "update") {
        if (!idToken) return std::unexpected(invalidRequest(Service::auth, "MISSING_ID_TOKEN"));
        for (const auto& [key, value] : *body.objectValue()) {
            (void)value;
            if (key != "idToken" && key != "deleteProvider" && key != "returnSecureToken" && key != "tenantId")
                return std::unexpected(
                    invalidRequest(Service::auth, fmt::format("updating {} is not supported", key.substr(0, 64))));
        }
        auto record = TRY(identity.lookup(*idToken));
        if (const auto* providers = body["deleteProvider"]) {
            if (!providers->arrayValue())
                return std::unexpected(invalidRequest(Service::auth, "deleteProvider: expected an array"));
            for (const auto& provider : *providers->arrayValue()) {
                if (!provider.stringValue())
                    return std::unexpected(invalidRequest(Service::auth, "deleteProvider: expected provider names"));
                record = TRY(identity.unlinkProvider(*idToken, *provider.stringValue()));
            }
        }
        auto reply = RestWire::encodeUserInfo(record.user, record.disabled, record.customClaims);
        reply.objectValue()->insertOrAssign("kind", "identitytoolkit#SetAccountInfoResponse");
        return Reply::json(reply);
    }
    return std::unexpected(notFound(Service::auth, "no such endpoint"));
}

Result BackendServer::State::refreshToken(const httplib::Request& request, BodyReader& reader)
{
    if (request.method != "POST") return std::unexpected(notFound(Service::auth, "no such endpoint"));
    if (options.apiKey && request.get_param_value("key") != *options.apiKey)
        return std::unexpected(invalidRequest(Service::auth, "API key not valid. Please pass a valid API key."));
    const auto body = TRY(readBody(request, reader, options.maxRequestBytes, Service::auth));
    std::optional<std::string> grantType;
    std::optional<std::string> token;
    if (request.get_header_value("Content-Type").starts_with("application/json")) {
        auto json = JSONValue::parse(body);
        if (!json || !json->objectValue())
            return std::unexpected(invalidRequest(Service::auth, "the body is not a JSON object"));
        grantType = optionalString(*json, "grant_type");
        token = optionalString(*json, "refresh_token");
    } else {
        const auto pairs = DesktopCore::parseFormBody(body);
        if (!pairs) return std::unexpected(invalidRequest(Service::auth, "the body is not a form"));
        for (const auto& [key, value] : *pairs) {
            if (key == "grant_type") grantType = value;
            if (key == "refresh_token") token = value;
        }
    }
    if (grantType != "refresh_token") return std::unexpected(invalidRequest(Service::auth, "INVALID_GRANT_TYPE"));
    if (!token || token->empty()) return std::unexpected(invalidRequest(Service::auth, "MISSING_REFRESH_TOKEN"));
    const auto grant = TRY(backend->identity().refresh(*token));
    return Reply::json(RestWire::encodeRefreshReply(tokenReply(grant), project));
}

// --- Documents ---

Result BackendServer::State::documents(std::string_view rest, const httplib::Request& request, BodyReader& reader)
{
    // {project}/databases/{database}/documents[/{path}][:{method}]
    const auto projectEnd = rest.find('/');
    const auto requestProject = rest.substr(0, projectEnd);
    rest = projectEnd == std::string_view::npos ? std::string_view() : rest.substr(projectEnd + 1);
    if (!stripPrefix(rest, "databases/")) return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    const auto databaseEnd = rest.find('/');
    const std::string database(rest.substr(0, databaseEnd));
    rest = databaseEnd == std::string_view::npos ? std::string_view() : rest.substr(databaseEnd);
    if (!stripPrefix(rest, "/documents")) return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    if (requestProject != project)
        return std::unexpected(
            notFound(Service::firestore, fmt::format("project {} is not served here", requestProject)));
    if (!isValidDatabaseName(database))
        return std::unexpected(
            invalidRequest(Service::firestore, fmt::format("\"{}\" is not a database name", database.substr(0, 200))));

    // A method follows the last segment after a colon; identifiers may hold colons too, so only
    // the protocol's method names count.
    std::string_view method;
    const auto colon = rest.rfind(':');
    if (colon != std::string_view::npos && rest.find('/', colon) == std::string_view::npos) {
        const auto candidate = rest.substr(colon + 1);
        for (const auto name : documentMethods)
            if (candidate == name) method = name;
        if (!method.empty()) rest = rest.substr(0, colon);
    }
    if (!rest.empty() && !stripPrefix(rest, "/"))
        return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    const std::string path(rest);

    const auto caller = TRY(authenticate(request, Service::firestore));
    const auto uid = uidOf(caller);
    if (!method.empty()) return documentMethod(method, database, path, caller, request, reader);
    Write removal;
    removal.operation = Write::Operation::remove;
    removal.path = path;
    const bool administered = (request.method == "GET" && administersAccount(*backend, database, path, caller.claims)) ||
                              (request.method == "DELETE" && administersAccount(*backend, database, path, caller.claims, &removal));
    // A teacher reads the anonymous accounts of his login-code lesson groups, nothing more.
    if ((request.method != "GET" || !teachesAnonymousAccount(*backend, database, path, caller.claims)) && !administered)
        TRY(accountAccess(database, path, uid));

    auto firestore = backend->firestore(database);
    if (database == defaultDatabaseName && (path == "bestanden" || path == "folders")) return std::unexpected(denied());
    if (request.method == "GET" || request.method == "DELETE") TRY(ownerAccess(*firestore, database, path, uid));
    const bool isDocument = !path.empty() && validateDocumentPath(path).has_value();
    const auto precondition = [&]() -> std::expected<std::optional<bool>, BackendError> {
        if (!request.has_param("currentDocument.exists")) return std::optional<bool>();
        const auto text = request.get_param_value("currentDocument.exists");
        if (text != "true" && text != "false")
            return std::unexpected(
                invalidRequest(Service::firestore, "currentDocument.exists: expected true or false"));
        return std::optional<bool>(text == "true");
    };

    if (request.method == "GET") {
        if (isDocument) {
            std::optional<std::string> transaction;
            if (request.has_param("transaction"))
                transaction = TRY(RestWire::decodeTransactionID(request.get_param_value("transaction")));
            const auto snapshot = TRY(firestore->getDocument(path, Source::server, transaction));
            if (!snapshot.exists())
                return std::unexpected(
                    notFound(Service::firestore, fmt::format("Document \"{}\" not found.",
                                                             RestWire::documentName(project, database, path))));
            return Reply::json(RestWire::encodeDocument(snapshot, project, database));
        }
        // Listing a collection: every document, in name order, in one page.
        if (auto valid = validateCollectionPath(path); !valid) return std::unexpected(valid.error());
        QuerySpec query;
        query.collectionPath = path;
        const auto result = TRY(firestore->runQuery(query, Source::server));
        JSONValue::Array documents;
        for (const auto& document : result.documents)
            documents.push_back(RestWire::encodeDocument(document, project, database));
        if (documents.empty()) return Reply::json(JSONValue::object({}));
        return Reply::json(JSONValue::object({{"documents", JSONValue(std::move(documents))}}));
    }
    if (request.method == "DELETE") {
        if (auto valid = validateDocumentPath(path); !valid) return std::unexpected(valid.error());
        Write write = makeDeleteWrite(path);
        write.exists = TRY(precondition());
        TRY(tenantDocumentAccess(*backend, database, write, caller.claims));
        TRY(firestore->commit({write}, std::nullopt));
        return Reply::json(JSONValue::object({}));
    }
    if (request.method == "PATCH" || request.method == "POST") {
        std::string documentPath = path;
        if (request.method == "POST") {
            // Creating a document in a collection, under the given or a fresh identifier.
            if (auto valid = validateCollectionPath(path); !valid) return std::unexpected(valid.error());
            const auto id = request.has_param("documentId") ? request.get_param_value("documentId") : autoID();
            documentPath = fmt::format("{}/{}", path, id);
        }
        if (auto valid = validateDocumentPath(documentPath); !valid) return std::unexpected(valid.error());
        auto body = TRY(readJSON(request, reader, Service::firestore));
        const auto name = RestWire::documentName(project, database, documentPath);
        if (const auto* given = body["name"]; given && (!given->stringValue() || *given->stringValue() != name))
            return std::unexpected(invalidRequest(Service::firestore, "name: does not match the address"));
        body.objectValue()->insertOrAssign("name", name);
        const auto document = TRY(RestWire::decodeDocumentRequest(body, project, database));
        TRY(ownerAccess(*firestore, database, documentPath, uid, &document.data()));
        Write write;
        write.path = documentPath;
        write.fields = document.data();
        if (request.method == "POST") {
            write.exists = false;
        } else {
            write.exists = TRY(precondition());
            if (request.has_param("updateMask.fieldPaths")) {
                write.mask.emplace();
                const auto count = request.get_param_value_count("updateMask.fieldPaths");
                for (std::size_t index = 0; index < count; ++index) {
                    auto field = FieldPath::parseCanonical(request.get_param_value("updateMask.fieldPaths", index));
                    if (!field)
                        return std::unexpected(invalidRequest(
                            Service::firestore, fmt::format("updateMask.fieldPaths: {}", field.error().message)));
                    write.mask->push_back(std::move(*field));
                }
            }
        }
        TRY(employeeLocationAccess(*backend, database, write, caller.claims));
        TRY(tenantDocumentAccess(*backend, database, write, caller.claims));
        TRY(firestore->commit({write}, std::nullopt));
        const auto written = TRY(firestore->getDocument(documentPath, Source::server, std::nullopt));
        if (!written.exists())
            return std::unexpected(notFound(Service::firestore, "the document was removed meanwhile"));
        return Reply::json(RestWire::encodeDocument(written, project, database));
    }
    return std::unexpected(notFound(Service::firestore, "no such endpoint"));
}

Result BackendServer::State::documentMethod(std::string_view method, const std::string& database,
                                            const std::string& path, const IDToken& caller, const httplib::Request& request,
                                            BodyReader& reader)
{
    const auto uid = uidOf(caller);
    if (request.method != "POST") return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    const bool isQuery = method == "runQuery" || method == "runAggregationQuery";
    if (!isQuery && !path.empty()) return std::unexpected(notFound(Service::firestore, "no such endpoint"));
    if (isQuery && !path.empty()) {
        if (auto valid = validateDocumentPath(path); !valid)
            return std::unexpected(
                invalidRequest(Service::firestore, fmt::format("parent: {}", valid.error().message)));
    }
    const auto body = TRY(readJSON(request, reader, Service::firestore));
    auto firestore = backend->firestore(database);

    if (method == "commit") {
        const auto commit = TRY(RestWire::decodeCommitRequest(body, project, database));
        for (const auto& write : commit.writes) {
            if (!administersAccount(*backend, database, write.path, caller.claims, &write))
                TRY(accountAccess(database, write.path, uid));
            TRY(employeeLocationAccess(*backend, database, write, caller.claims));
            TRY(tenantDocumentAccess(*backend, database, write, caller.claims));
            TRY(ownerAccess(*firestore, database, write.path, uid, write.operation == Write::Operation::update ? &write.fields : nullptr));
        }
        const auto commitTime = TRY(firestore->commit(commit.writes, commit.transaction));
        return Reply::json(RestWire::encodeCommitResponse(commitTime, commit.writes));
    }
    if (method == "beginTransaction") {
        const auto transaction = TRY(firestore->beginTransaction());
        return Reply::json(RestWire::encodeTransactionBody(RestWire::encodeTransactionID(transaction)));
    }
    if (method == "rollback") {
        const auto* wire = body["transaction"];
        if (!wire || !wire->stringValue())
            return std::unexpected(invalidRequest(Service::firestore, "transaction: missing"));
        const auto transaction = TRY(RestWire::decodeTransactionID(*wire->stringValue()));
        firestore->rollback(transaction);
        return Reply::json(JSONValue::object({}));
    }
    if (method == "batchGet") {
        const auto batch = TRY(RestWire::decodeBatchGetRequest(body, project, database));
        for (const auto& documentPath : batch.paths) {
            if (!administersAccount(*backend, database, documentPath, caller.claims))
                TRY(accountAccess(database, documentPath, uid));
            TRY(ownerAccess(*firestore, database, documentPath, uid));
        }
        std::vector<DocumentSnapshot> documents;
        documents.reserve(batch.paths.size());
        for (const auto& documentPath : batch.paths)
            documents.push_back(TRY(firestore->getDocument(documentPath, Source::server, batch.transaction)));
        return Reply::json(RestWire::encodeBatchGetResponse(documents, now(), project, database));
    }
    if (method == "runQuery") {
        // Reads inside a transaction are not tracked for queries: the engine validates document
        // reads only.
        const auto query = TRY(RestWire::decodeRunQueryRequest(body, path, project));
        // A teacher finds his pupils' accounts by e-mail, nothing more.
        if (!findsTaughtPupilAccount(*backend, database, query.query, caller.claims) &&
            !administersAccountQuery(*backend, database, query.query, caller.claims))
            TRY(accountAccess(database, query.query.collectionPath, uid));
        TRY(ownerQuery(database, query.query, uid));
        const auto result = TRY(firestore->runQuery(query.query, Source::server));
        return Reply::json(RestWire::encodeRunQueryResponse(result.documents, now(), project, database));
    }
    const auto aggregation = TRY(RestWire::decodeAggregationRequest(body, path, project));
    if (!administersAccountQuery(*backend, database, aggregation.query, caller.claims))
        TRY(accountAccess(database, aggregation.query.collectionPath, uid));
    TRY(ownerQuery(database, aggregation.query, uid));
    const auto results = TRY(firestore->runAggregation(aggregation.query, aggregation.aggregations));
    return Reply::json(RestWire::encodeAggregationResponse(results, now(), project));
}

// --- Storage ---

std::string BackendServer::State::downloadToken(std::string_view objectPath) const
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    const auto message = fmt::format("{}\n{}", bucket, objectPath);
    HMAC(EVP_sha256(), tokenKey.data(), static_cast<int>(tokenKey.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &length);
    return DesktopCore::hexString(std::span(mac.data(), std::min<std::size_t>(length, 16)));
}

Result BackendServer::State::storage(std::string_view rest, const httplib::Request& request, BodyReader& reader)
{
    // {bucket}/o[/{object}]
    const auto slash = rest.find('/');
    const auto requestBucket = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!stripPrefix(rest, "/o")) return std::unexpected(notFound(Service::storage, "no such endpoint"));
    if (requestBucket != bucket)
        return std::unexpected(notFound(Service::storage, fmt::format("bucket {} is not served here", requestBucket)));
    auto storage = backend->storage();
    const auto token = stopping.child();

    if (rest.empty()) {
        if (request.method != "POST") return std::unexpected(notFound(Service::storage, "no such endpoint"));
        TRY(authenticate(request, Service::storage));
        if (request.has_param("upload_id")) return continueResumableUpload(request, reader, token);
        // The upload protocol is named by a header (the official clients) or a parameter.
        auto protocol = request.get_header_value("X-Goog-Upload-Protocol");
        if (protocol.empty()) protocol = request.get_param_value("uploadType");
        if (protocol == "resumable") return startResumableUpload(request, reader);
        if (protocol == "multipart") return multipartUpload(request, reader, token);
        if (!protocol.empty() && protocol != "media" && protocol != "raw")
            return std::unexpected(invalidRequest(
                Service::storage, fmt::format("upload protocol {} is not supported", protocol.substr(0, 64))));
        if (!request.has_param("name")) return std::unexpected(invalidRequest(Service::storage, "name: missing"));
        const auto objectPath = request.get_param_value("name");
        if (auto valid = validateObjectPath(objectPath); !valid) return std::unexpected(valid.error());
        const auto body = TRY(readBody(request, reader, options.maxUploadBytes, Service::storage));
        auto contentType = request.get_header_value("Content-Type");
        if (contentType.empty()) contentType = "application/octet-stream";
        const auto metadata = TRY(storage->upload(objectPath, DesktopCore::bytesOf(body), contentType, {}, token));
        return Reply::json(RestWire::encodeStorageMetadata(metadata, bucket, {downloadToken(objectPath)}));
    }
    if (!stripPrefix(rest, "/") || rest.empty()) return std::unexpected(notFound(Service::storage, "no such endpoint"));
    const std::string objectPath(rest);
    if (auto valid = validateObjectPath(objectPath); !valid) return std::unexpected(valid.error());

    if (request.method == "GET") {
        const bool media = request.get_param_value("alt") == "media";
        const auto given = request.get_param_value("token");
        const auto expected = downloadToken(objectPath);
        const bool tokenMatches = media && given.size() == expected.size() &&
                                  CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
        if (!tokenMatches) TRY(authenticate(request, Service::storage));
        const auto metadata = TRY(storage->metadata(objectPath, token));
        if (!media) return Reply::json(RestWire::encodeStorageMetadata(metadata, bucket, {expected}));
        const auto contents =
            TRY(storage->download(objectPath, static_cast<std::int64_t>(options.maxUploadBytes), token));
        Reply reply;
        reply.body.assign(contents.begin(), contents.end());
        reply.contentType = metadata.contentType.empty() ? "application/octet-stream" : metadata.contentType;
        return reply;
    }
    if (request.method == "DELETE") {
        TRY(authenticate(request, Service::storage));
        TRY(storage->remove(objectPath, token));
        Reply reply;
        reply.status = 204;
        return reply;
    }
    return std::unexpected(notFound(Service::storage, "no such endpoint"));
}

Result BackendServer::State::storeUpload(const std::string& objectPath, std::string_view data, std::string contentType,
                                         const std::optional<std::string>& md5Hash, const CancellationToken& token)
{
    if (md5Hash && *md5Hash != md5Base64(data))
        return std::unexpected(invalidRequest(Service::storage, "md5Hash does not match the contents"));
    if (contentType.empty()) contentType = "application/octet-stream";
    const auto metadata =
        TRY(backend->storage()->upload(objectPath, DesktopCore::bytesOf(data), contentType, {}, token));
    return Reply::json(RestWire::encodeStorageMetadata(metadata, bucket, {downloadToken(objectPath)}));
}

// One request: the object's metadata as JSON, then its contents, as two parts of a
// multipart/related body.
Result BackendServer::State::multipartUpload(const httplib::Request& request, BodyReader& reader,
                                             const CancellationToken& token)
{
    const auto contentType = request.get_header_value("Content-Type");
    if (!contentType.starts_with("multipart/related"))
        return std::unexpected(invalidRequest(Service::storage, "a multipart upload needs a multipart/related body"));
    // The envelope around the contents is small: the metadata part is limited like any request.
    const auto body = TRY(readBody(request, reader, options.maxUploadBytes + options.maxRequestBytes, Service::storage));
    const auto parts = TRY(splitMultipart(body, headerParameter(contentType, "boundary")));
    if (parts.size() != 2)
        return std::unexpected(invalidRequest(
            Service::storage, fmt::format("a multipart upload has two parts, metadata and contents, not {}", parts.size())));
    if (parts[0].content.size() > options.maxRequestBytes)
        return std::unexpected(Failure(invalidRequest(Service::storage, "the object's metadata is too large"), 413));
    if (parts[1].content.size() > options.maxUploadBytes)
        return std::unexpected(Failure(
            invalidRequest(Service::storage, fmt::format("the object exceeds {} bytes", options.maxUploadBytes)), 413));
    const auto resource = TRY(readUploadResource(parts[0].content));
    const auto named = request.get_param_value("name");
    if (resource.name && !named.empty() && *resource.name != named)
        return std::unexpected(invalidRequest(Service::storage, "name: the metadata names another object"));
    const std::string objectPath = resource.name ? *resource.name : named;
    if (objectPath.empty()) return std::unexpected(invalidRequest(Service::storage, "name: missing"));
    if (auto valid = validateObjectPath(objectPath); !valid) return std::unexpected(valid.error());
    return storeUpload(objectPath, parts[1].content, resource.contentType.value_or(parts[1].contentType),
                       resource.md5Hash, token);
}

// Starts a resumable upload: nothing is stored yet; the reply's X-Goog-Upload-URL is where the
// contents go, in one or more requests.
Result BackendServer::State::startResumableUpload(const httplib::Request& request, BodyReader& reader)
{
    if (request.get_header_value("X-Goog-Upload-Command") != "start")
        return std::unexpected(
            invalidRequest(Service::storage, "a resumable upload starts with X-Goog-Upload-Command: start"));
    const auto idToken = TRY(authenticate(request, Service::storage));
    const auto body = TRY(readBody(request, reader, options.maxRequestBytes, Service::storage));
    const auto resource = TRY(readUploadResource(body));
    const auto named = request.get_param_value("name");
    if (resource.name && !named.empty() && *resource.name != named)
        return std::unexpected(invalidRequest(Service::storage, "name: the metadata names another object"));
    UploadSession session;
    session.objectPath = resource.name ? *resource.name : named;
    if (session.objectPath.empty()) return std::unexpected(invalidRequest(Service::storage, "name: missing"));
    if (auto valid = validateObjectPath(session.objectPath); !valid) return std::unexpected(valid.error());
    if (request.has_header("X-Goog-Upload-Header-Content-Length")) {
        const auto text = request.get_header_value("X-Goog-Upload-Header-Content-Length");
        std::uint64_t size = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (error != std::errc{} || end != text.data() + text.size())
            return std::unexpected(
                invalidRequest(Service::storage, "X-Goog-Upload-Header-Content-Length: expected a byte count"));
        if (size > options.maxUploadBytes)
            return std::unexpected(Failure(
                invalidRequest(Service::storage, fmt::format("the object exceeds {} bytes", options.maxUploadBytes)),
                413));
        session.declaredSize = size;
    }
    session.contentType = resource.contentType.value_or(request.get_header_value("X-Goog-Upload-Header-Content-Type"));
    session.md5Hash = resource.md5Hash;
    session.uid = uidOf(idToken);

    std::array<std::uint8_t, 16> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        return std::unexpected(BackendError(Service::storage, StatusCode::internal, "no random bytes for the upload"));
    const auto id = DesktopCore::hexString(random);
    const auto objectPath = session.objectPath;
    {
        std::lock_guard lock(uploadsMutex);
        if (uploads.size() >= maxOpenUploads) {
            const auto oldest = std::min_element(uploads.begin(), uploads.end(), [](const auto& a, const auto& b) {
                return a.second.started < b.second.started;
            });
            uploads.erase(oldest);
        }
        session.started = ++uploadsStarted;
        uploads.emplace(id, std::move(session));
    }
    Reply reply;
    reply.contentType = "text/plain";
    reply.headers = {{"X-Goog-Upload-Status", "active"},
                     {"X-Goog-Upload-Chunk-Granularity", "262144"},
                     {"X-Goog-Upload-URL", fmt::format("http://127.0.0.1:{}/v0/b/{}/o?name={}&upload_id={}&upload_protocol=resumable",
                                                       port, DesktopCore::percentEncode(bucket),
                                                       DesktopCore::percentEncode(objectPath), id)}};
    return reply;
}

// A request to an upload address: "upload" appends the body at X-Goog-Upload-Offset, "finalize"
// stores the object, "query" tells how much arrived, "cancel" drops the upload.
Result BackendServer::State::continueResumableUpload(const httplib::Request& request, BodyReader& reader,
                                                     const CancellationToken& token)
{
    const auto idToken = TRY(authenticate(request, Service::storage));
    const auto id = request.get_param_value("upload_id");
    std::set<std::string> commands;
    const auto commandHeader = request.get_header_value("X-Goog-Upload-Command");
    for (std::string_view rest = commandHeader; !rest.empty();) {
        const auto comma = rest.find(',');
        std::string_view command = rest.substr(0, comma);
        while (!command.empty() && command.front() == ' ')
            command.remove_prefix(1);
        while (!command.empty() && command.back() == ' ')
            command.remove_suffix(1);
        if (command != "upload" && command != "finalize" && command != "query" && command != "cancel")
            return std::unexpected(invalidRequest(
                Service::storage, fmt::format("X-Goog-Upload-Command {} is not supported", command.substr(0, 32))));
        commands.emplace(command);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    if (commands.empty())
        return std::unexpected(invalidRequest(Service::storage, "an upload request needs X-Goog-Upload-Command"));
    const bool upload = commands.contains("upload");
    std::string chunk;
    if (upload) chunk = TRY(readBody(request, reader, options.maxUploadBytes, Service::storage));

    const auto progress = [](const UploadSession& session, std::string_view status) {
        Reply reply;
        reply.contentType = "text/plain";
        reply.headers = {{"X-Goog-Upload-Status", std::string(status)},
                         {"X-Goog-Upload-Size-Received", std::to_string(session.received.size())}};
        return reply;
    };
    UploadSession finished;
    {
        std::lock_guard lock(uploadsMutex);
        const auto found = uploads.find(id);
        if (found == uploads.end() || found->second.uid != uidOf(idToken))
            return std::unexpected(notFound(Service::storage, "no such upload"));
        auto& session = found->second;
        if (commands.contains("cancel")) {
            uploads.erase(found);
            Reply reply;
            reply.contentType = "text/plain";
            reply.headers = {{"X-Goog-Upload-Status", "cancelled"}};
            return reply;
        }
        if (commands.contains("query")) return progress(session, "active");
        if (upload) {
            const auto text = request.get_header_value("X-Goog-Upload-Offset");
            std::uint64_t offset = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), offset);
            if (text.empty() || error != std::errc{} || end != text.data() + text.size())
                return std::unexpected(invalidRequest(Service::storage, "X-Goog-Upload-Offset: expected a byte offset"));
            if (offset != session.received.size())
                return std::unexpected(invalidRequest(
                    Service::storage,
                    fmt::format("X-Goog-Upload-Offset {} is not the {} bytes received", offset, session.received.size())));
            const auto total = session.received.size() + chunk.size();
            if (total > options.maxUploadBytes || (session.declaredSize && total > *session.declaredSize)) {
                uploads.erase(found);
                return std::unexpected(Failure(
                    invalidRequest(Service::storage, "the upload exceeds its declared or allowed size"), 413));
            }
            session.received += chunk;
        }
        if (!commands.contains("finalize")) return progress(session, "active");
        if (session.declaredSize && session.received.size() != *session.declaredSize)
            return std::unexpected(invalidRequest(
                Service::storage, fmt::format("the upload has {} of its {} bytes", session.received.size(),
                                              *session.declaredSize)));
        finished = std::move(session);
        uploads.erase(found);
    }
    auto stored = TRY(storeUpload(finished.objectPath, finished.received, finished.contentType, finished.md5Hash, token));
    stored.headers = {{"X-Goog-Upload-Status", "final"}};
    return stored;
}

// --- Functions ---

Result BackendServer::State::function(std::string_view region, std::string_view name, const httplib::Request& request,
                                      BodyReader& reader)
{
    (void)region;
    auto& registry = backend->functionRegistry();
    if (!isValidPathSegmentID(name) || !registry.contains(name))
        return std::unexpected(notFound(Service::functions, fmt::format("no function named {}", name.substr(0, 128))));
    if (request.method != "POST" && request.method != "GET")
        return std::unexpected(notFound(Service::functions, "no such endpoint"));

    CallContext context;
    if (request.has_header("Authorization")) {
        // A token that is sent must be valid, also for a public function.
        const auto idToken = TRY(authenticate(request, Service::functions));
        context.claims = idToken.claims;
        if (const auto found = idToken.claims.find("sub"); found != idToken.claims.end() && found->second.stringValue())
            context.uid = *found->second.stringValue();
    } else if (!registry.isPublic(name)) {
        return std::unexpected(
            BackendError(Service::functions, StatusCode::unauthenticated, "the function needs a signed-in caller"));
    }
    if (request.has_header("X-Firebase-AppCheck"))
        context.appCheckToken = request.get_header_value("X-Firebase-AppCheck");

    AnyValue payload;
    const bool plainHTTP = request.method == "GET";
    if (plainHTTP) {
        // A plain HTTP function: the query parameters are its payload, its result the whole body.
        AnyValue::Map parameters;
        for (const auto& [key, value] : request.params)
            parameters.insert_or_assign(key, AnyValue(value));
        payload = AnyValue(std::move(parameters));
    } else {
        const auto body = TRY(readJSON(request, reader, Service::functions));
        payload = TRY(RestWire::decodeCallableRequest(body));
    }
    const std::string functionName(name);
    const auto token = stopping.child();

    if (!plainHTTP && request.get_header_value("Accept").find("text/event-stream") != std::string::npos) {
        Reply reply;
        reply.contentType = "text/event-stream";
        reply.stream = [this, functionName, payload, context, token](std::size_t, httplib::DataSink& sink) mutable {
            bool gone = false;
            const auto write = [&](const JSONValue& event) {
                if (gone) return;
                const auto text = fmt::format("data: {}\n\n", event.jsonString());
                if (!sink.write(text.data(), text.size())) {
                    // The client went away: the function is cancelled and its outcome dropped.
                    serverLog().notice("the client of streaming call {} went away", functionName);
                    gone = true;
                    token.cancel();
                }
            };
            const auto onMessage = [&](const AnyValue& message) {
                auto event = RestWire::encodeStreamMessage(message);
                write(event ? *event : RestWire::encodeError(event.error()));
            };
            auto result = backend->functionRegistry().invoke(functionName, payload, context, options.callableTimeout,
                                                             onMessage, token);
            if (result) {
                auto event = RestWire::encodeCallableResult(*result);
                if (!event) {
                    auto error = event.error();
                    error.service = Service::functions;
                    error.code = StatusCode::internal;
                    write(RestWire::encodeError(error));
                } else {
                    write(*event);
                }
            } else {
                logFailedCall(*backend, functionName, context, result.error());
                write(RestWire::encodeError(result.error()));
            }
            if (gone) return false;
            sink.done();
            return true;
        };
        return reply;
    }

    // A callable's handler may write its reply's text itself.
    const auto written = plainHTTP ? nullptr : std::make_shared<std::string>();
    context.resultText = written;
    auto result = registry.invoke(functionName, payload, context, options.callableTimeout, {}, token);
    if (!result) {
        logFailedCall(*backend, functionName, context, result.error());
        auto error = std::move(result).error();
        error.service = Service::functions;
        return std::unexpected(std::move(error));
    }
    if (plainHTTP) {
        // A plain HTTP function may send the browser on: its result is then {"httpRedirect": address}.
        const auto* map = result->mapValue();
        const AnyValue* target = map && map->size() == 1 ? (*result)["httpRedirect"] : nullptr;
        if (target && target->stringValue()) {
            Reply reply;
            reply.status = 302;
            reply.contentType = "text/plain";
            reply.headers = {{"Location", *target->stringValue()}, {"Cache-Control", "no-store"}};
            return reply;
        }
    }
    if (written && !written->empty()) {
        Reply reply;
        reply.body = std::move(*written);
        return reply;
    }
    if (!plainHTTP) {
        // Written straight from the result: a page of thousands of records is not built twice.
        if (auto text = RestWire::writeCallableResult(*result)) {
            Reply reply;
            reply.body = std::move(*text);
            return reply;
        }
    }
    // Also the way to the exact failure of a result that cannot be written.
    auto encoded = plainHTTP ? RestWire::encodeCallableValue(*result) : RestWire::encodeCallableResult(*result);
    if (!encoded) {
        auto error = std::move(encoded).error();
        error.code = StatusCode::internal;
        return std::unexpected(std::move(error));
    }
    return Reply::json(*encoded);
}

// --- Lifetime ---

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
    if (RAND_bytes(state->tokenKey.data(), static_cast<int>(state->tokenKey.size())) != 1)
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

std::string BackendServer::identityBase() const
{
    return address() + "/identitytoolkit.googleapis.com";
}

std::string BackendServer::secureTokenBase() const
{
    return address() + "/securetoken.googleapis.com";
}

std::string BackendServer::firestoreBase() const
{
    return address();
}

std::string BackendServer::functionsBase() const
{
    return address();
}

std::string BackendServer::storageBase() const
{
    return address();
}

std::string BackendServer::downloadURL(std::string_view objectPath) const
{
    return fmt::format("{}/v0/b/{}/o/{}?alt=media&token={}", storageBase(), DesktopCore::percentEncode(state_->bucket),
                       DesktopCore::percentEncode(objectPath), state_->downloadToken(objectPath));
}

LocalBackend& BackendServer::backend() const
{
    return *state_->backend;
}

LocalFunctionRegistry& BackendServer::functions() const
{
    return state_->backend->functionRegistry();
}

} // namespace CloudBackend

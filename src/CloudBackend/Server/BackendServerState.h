// The server's state and the request and reply types its handler files share (private to the server).

#pragma once

#include "CloudBackend/Server/BackendServer.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/DocumentRules.h"
#include "CloudBackend/Server/GroupFunctions.h"
#include "CloudBackend/Server/KeepAliveServer.h"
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

// Named, not anonymous: the state's member functions take and return them across the handler files.
namespace BackendServerWire {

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

} // namespace BackendServerWire

using namespace BackendServerWire;

namespace {

inline BackendError invalidRequest(Service service, std::string message)
{
    return BackendError(service, StatusCode::invalidArgument, std::move(message));
}

inline BackendError notFound(Service service, std::string message)
{
    return BackendError(service, StatusCode::notFound, std::move(message));
}

inline void send(httplib::Response& response, Reply reply)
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

inline bool stripPrefix(std::string_view& text, std::string_view prefix)
{
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

inline std::string uidOf(const IDToken& token)
{
    const auto found = token.claims.find("sub");
    return found != token.claims.end() && found->second.stringValue() ? *found->second.stringValue() : std::string();
}

inline const DesktopCore::Logger& serverLog()
{
    static const DesktopCore::Logger logger("CloudBackend", "Server");
    return logger;
}

} // namespace

struct BackendServer::State {
    std::shared_ptr<LocalBackend> backend;
    BackendServerOptions options;
    std::string project;
    std::string bucket;
    KeepAliveServer server;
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

} // namespace CloudBackend

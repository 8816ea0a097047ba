// The local backend's HTTP server and its options.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "CloudBackend/Server/WebPage.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace CloudBackend {

struct BackendServerOptions {
    // 0: a free port the system picks.
    int port = 0;
    // JSON request bodies (documents, queries, sign-in, callable payloads).
    std::size_t maxRequestBytes = 10 * 1024 * 1024;
    // Storage uploads; also the largest object a download hands out.
    std::size_t maxUploadBytes = 256 * 1024 * 1024;
    // The longest a callable runs on the server; the client's own time-out usually ends it first.
    std::chrono::milliseconds callableTimeout = std::chrono::seconds(540);
    // The key identity requests must carry in "?key="; none: any key (or none) is accepted.
    std::optional<std::string> apiKey;
    // Worker threads. Each open connection holds one while it is kept alive (up to five seconds
    // idle), each streaming call while it runs.
    std::size_t threads = 64;
    // Receives "METHOD /path -> status" per request, without query strings (they carry keys and
    // download tokens). None: quiet.
    std::function<void(std::string_view line)> requestLog;
    // Pages for a browser, by path: answered before the protocols are routed.
    WebPages pages;
};

// A loopback HTTP server (127.0.0.1 only) that serves a LocalBackend over the backend's public
// protocols, so the REST client can be run against it:
//   identity   POST [/identitytoolkit.googleapis.com]/v1/accounts:{signInWithPassword,
//              signInWithCustomToken,lookup,update}, POST [/securetoken.googleapis.com]/v1/token
//   documents  [/firestore.googleapis.com]/v1/projects/{p}/databases/{d}/documents/{path}
//              GET, PATCH, DELETE, POST (create in a collection), and the methods :commit,
//              :beginTransaction, :rollback, :batchGet, :runQuery, :runAggregationQuery
//   functions  POST /{project}/{region}/{name} (callable; "Accept: text/event-stream" streams),
//              GET /{project}/{region}/{name}?k=v for plain HTTP functions (query as payload; a
//              result {"httpRedirect": address} answers 302 to it)
//   storage    [/firebasestorage.googleapis.com]/v0/b/{bucket}/o?name= POST (media upload),
//              /v0/b/{bucket}/o/{object} GET (metadata; "?alt=media" contents) and DELETE
// Every document, storage and callable request needs "Authorization: Bearer <ID token>", except
// callables registered as public and downloads carrying the object's download token. Two rules
// guard documents: a person's account document is theirs alone, and an employee's main location
// is set only by that employee, within their own locations (DocumentRules.h). Malformed requests get 400 INVALID_ARGUMENT with a message;
// bodies beyond the limits 413.
class BackendServer {
public:
    // Binds 127.0.0.1:port and starts serving on worker threads.
    static std::expected<std::unique_ptr<BackendServer>, BackendError> start(std::shared_ptr<LocalBackend> backend,
                                                                             BackendServerOptions options = {});
    // Stops: cancels running calls, waits for the workers.
    ~BackendServer();
    BackendServer(const BackendServer&) = delete;
    BackendServer& operator=(const BackendServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>"
    std::string address() const;
    // The base address callables are reached under: address(), then {project}/{region}/{name}.
    std::string functionsBase() const;
    // The link an object's contents download from without signing in, as a client's download URL.
    std::string downloadURL(std::string_view objectPath) const;

    // Stops serving; idempotent.
    void stop();

    struct State;

private:
    explicit BackendServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace CloudBackend

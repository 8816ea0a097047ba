// The local backend server's route for callable functions and the logbook of their failures.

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
#include "BackendServerState.h"

namespace CloudBackend {

using DesktopCore::AnyValue;

using DesktopCore::Bytes;

using DesktopCore::CancellationToken;

using DesktopCore::JSONValue;

using DesktopCore::Timestamp;

namespace {

// A failed call of a signed-in caller goes into the tenant's system logbook ("logboeken"), where the
// application's Logbook reads the caller's own entries, as the platform's functions log theirs. A
// cancelled call is no failure, and a logbook that cannot be written only loses the entry.
void logFailedCall(LocalBackend& engine, const std::string& function, const CallContext& context, const BackendError& error)
{
    // A call without a uid has nobody to own the entry, and createdBy below dereferences the uid,
    // so this test has to come first.
    if (!context.uid || error.code == StatusCode::cancelled) return;
    const auto tenant = signedInTenant(engine, context);
    if (!tenant) return;
    // The tenant's id doubles as its database name, except for "default", which stands for
    // defaultDatabaseName; a tenant "north" opens the database "north".
    const auto database = engine.firestore(*tenant == "default" ? std::string(defaultDatabaseName) : *tenant);
    if (!database) return;
    // The date comes from the engine's clock, not the system's, so entries agree in time with the
    // rest of the backend.
    const AnyValue::Map meta{{"env", AnyValue("production")},
                             {"locale", AnyValue(*tenant)},
                             {"schema", AnyValue("logboeken")},
                             {"createdBy", AnyValue(*context.uid)},
                             {"createdDate", AnyValue(Timestamp::fromTimePoint(engine.clock().wallNow()))}};
    // At most the first 2000 bytes of the message are kept: one of 5000 is cut, one of 300 is
    // stored whole.
    const AnyValue::Map entry{{"bericht", AnyValue(error.message.substr(0, 2000))},
                              {"functieNaam", AnyValue(function)},
                              {"error", AnyValue(std::string(statusName(error.code)))},
                              {"_fl_meta_", AnyValue(meta)}};
    if (!database->collection("logboeken").add(entry)) serverLog().notice("the failure of {} was not logged", function);
}

} // namespace

// Checks run from cheap to costly: name, HTTP method, caller, then the body, so a call refused
// early leaves its body unread. The region is ignored; the name alone picks the function. After
// the payload is built, the call either streams its messages or runs to its end and gives one
// reply.
Result BackendServer::State::function(std::string_view region, std::string_view name, const httplib::Request& request,
                                      BodyReader& reader)
{
    (void)region;
    auto& registry = backend->functionRegistry();
    // The name is cut to 128 bytes in the message, so an overlong path is not echoed whole.
    if (!isValidPathSegmentID(name) || !registry.contains(name))
        return std::unexpected(notFound(Service::functions, fmt::format("no function named {}", name.substr(0, 128))));
    if (request.method != "POST" && request.method != "GET")
        return std::unexpected(notFound(Service::functions, "no such endpoint"));

    CallContext context;
    if (request.has_header("Authorization")) {
        // A token that is sent must be valid, also for a public function.
        const auto idToken = TRY(authenticate(request, Service::functions));
        context.claims = idToken.claims;
        // A "sub" claim that is absent or not a string leaves uid empty while the claims still
        // reach the function; logFailedCall then writes no entry for the call.
        if (const auto found = idToken.claims.find("sub"); found != idToken.claims.end() && found->second.stringValue())
            context.uid = *found->second.stringValue();
    } else if (!registry.isPublic(name)) {
        return std::unexpected(
            BackendError(Service::functions, StatusCode::unauthenticated, "the function needs a signed-in caller"));
    }
    // Handed to the function as it was sent.
    if (request.has_header("X-Firebase-AppCheck"))
        context.appCheckToken = request.get_header_value("X-Firebase-AppCheck");

    AnyValue payload;
    // The HTTP method decides three things below: where the payload comes from, whether the call
    // may stream, and which form the result takes.
    const bool plainHTTP = request.method == "GET";
    if (plainHTTP) {
        // A plain HTTP function: the query parameters are its payload, its result the whole body.
        AnyValue::Map parameters;
        // Values stay text, so page=2 arrives as the string "2". A repeated parameter keeps its
        // last value: a=1&a=2 gives "2".
        for (const auto& [key, value] : request.params)
            parameters.insert_or_assign(key, AnyValue(value));
        payload = AnyValue(std::move(parameters));
    } else {
        // The body must be read here and not in the stream callback, which runs after this method
        // has returned.
        const auto body = TRY(readJSON(request, reader, Service::functions));
        payload = TRY(RestWire::decodeCallableRequest(body));
    }
    // The name is only a view; the stream callback needs a string of its own because it outlives
    // this call.
    const std::string functionName(name);
    // A token of its own for the call: stop() reaches it through stopping, while cancelling it for
    // one lost client leaves the other calls running.
    const auto token = stopping.child();

    if (!plainHTTP && request.get_header_value("Accept").find("text/event-stream") != std::string::npos) {
        Reply reply;
        reply.contentType = "text/event-stream";
        // Everything the callback needs is captured by value, apart from the state itself. The
        // reply's status has gone out by the time it runs, so a failure can reach the client only
        // as an event.
        reply.stream = [this, functionName, payload, context, token](std::size_t, httplib::DataSink& sink) mutable {
            bool gone = false;
            const auto write = [&](const JSONValue& event) {
                if (gone) return;
                // One server-sent event: a "data: " line closed by a blank line, without which the
                // client would keep waiting for the event's end.
                const auto text = fmt::format("data: {}\n\n", event.jsonString());
                if (!sink.write(text.data(), text.size())) {
                    // The client went away: the function is cancelled and its outcome dropped.
                    serverLog().notice("the client of streaming call {} went away", functionName);
                    gone = true;
                    token.cancel();
                }
            };
            const auto onMessage = [&](const AnyValue& message) {
                // A message that cannot be encoded is replaced by an error event, and the function
                // goes on running.
                auto event = RestWire::encodeStreamMessage(message);
                write(event ? *event : RestWire::encodeError(event.error()));
            };
            auto result = backend->functionRegistry().invoke(functionName, payload, context, options.callableTimeout,
                                                             onMessage, token);
            if (result) {
                auto event = RestWire::encodeCallableResult(*result);
                if (!event) {
                    // The function did its work but its result has no wire form, so the client
                    // sees an internal failure whatever code the encoder gave. The logbook gets no
                    // entry, as only a failed invoke is logged.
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
            // False tells the library to give up the connection; done() would write the end of the
            // chunked body to a client that has left.
            if (gone) return false;
            sink.done();
            return true;
        };
        return reply;
    }

    // A callable's handler may write its reply's text itself.
    const auto written = plainHTTP ? nullptr : std::make_shared<std::string>();
    // Set after the streaming branch has copied the context, so a streamed call does not get this
    // text buffer. A GET passes null.
    context.resultText = written;
    auto result = registry.invoke(functionName, payload, context, options.callableTimeout, {}, token);
    if (!result) {
        logFailedCall(*backend, functionName, context, result.error());
        // The error is moved out of the result, so logging has to come before this. The service is
        // overwritten because a failure inside the function may name another one; code and message
        // stay.
        auto error = std::move(result).error();
        error.service = Service::functions;
        return std::unexpected(std::move(error));
    }
    if (plainHTTP) {
        // A plain HTTP function may send the browser on: its result is then {"httpRedirect": address}.
        const auto* map = result->mapValue();
        // The redirect must be the map's sole member: with a second member beside it, the map is
        // sent as an ordinary result.
        const AnyValue* target = map && map->size() == 1 ? (*result)["httpRedirect"] : nullptr;
        if (target && target->stringValue()) {
            Reply reply;
            reply.status = 302;
            reply.contentType = "text/plain";
            reply.headers = {{"Location", *target->stringValue()}, {"Cache-Control", "no-store"}};
            return reply;
        }
    }
    // Text from the handler wins over the returned value and goes out unchanged under the JSON
    // content type, so it has to be the complete reply body. Empty text counts as not written.
    if (written && !written->empty()) {
        Reply reply;
        reply.body = std::move(*written);
        return reply;
    }
    // If writing fails, control falls through to the encoder below, which yields the error to
    // report.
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
    // The request was fine and the function ran, so an encoding failure is reported as internal.
    if (!encoded) {
        auto error = std::move(encoded).error();
        error.code = StatusCode::internal;
        return std::unexpected(std::move(error));
    }
    return Reply::json(*encoded);
}

} // namespace CloudBackend

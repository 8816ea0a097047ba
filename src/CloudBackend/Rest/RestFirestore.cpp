// The document database over REST: reads, queries, commits, transactions and polling listeners.

#include "CloudBackend/Rest/RestFirestore.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Wire/CommitWire.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/QueryWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/PercentEncoding.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace CloudBackend {

namespace {

using DesktopCore::JSONValue;

BackendError noCache()
{
    return BackendError(Service::firestore, StatusCode::unavailable,
                        "no local cache: every read is answered by the document database");
}

// Failures a later poll may not meet again; the listener keeps polling through them.
bool isTransient(const BackendError& error)
{
    return error.isConnectionFailure() || error.code == StatusCode::unavailable
           || error.code == StatusCode::deadlineExceeded || error.code == StatusCode::resourceExhausted
           || error.code == StatusCode::aborted;
}

// What a poll does with a failed read: go on through a transient one, else report it and stop.
const DesktopCore::Logger& restLog()
{
    static const DesktopCore::Logger logger("CloudBackend", "Rest");
    return logger;
}

bool reportFailure(const BackendError& error, ListenerGate& gate, const DesktopCore::CancellationToken& stop,
                   const std::function<void(const BackendError&)>& onError)
{
    if (stop.isCancelled()) return false;
    if (isTransient(error)) {
        restLog().notice("a listener's poll failed, trying again at the next: {}", error.description());
        return true;
    }
    if (onError)
        gate.deliver([&] { onError(error); });
    else
        restLog().error("a listener without an error callback ends: {}", error.description());
    return false;
}

} // namespace

RestFirestore::RestFirestore(std::shared_ptr<RestContext> context, std::shared_ptr<RestAuth> auth, std::string database)
    : context_(std::move(context)), auth_(std::move(auth)), database_(std::move(database))
{
}

std::string RestFirestore::documentsURL() const
{
    const auto& settings = context_->settings();
    return fmt::format("{}/v1/projects/{}/databases/{}/documents", settings.firestoreBase,
                       encodePathSegment(settings.projectID), encodePathSegment(database_));
}

std::expected<JSONValue, BackendError> RestFirestore::call(std::string method, std::string url,
                                                           const std::optional<JSONValue>& body,
                                                           const DesktopCore::CancellationToken& token)
{
    auto request = context_->request(std::move(method), std::move(url));
    if (const auto authorization = TRY(auth_->authorization(token))) request.headers.push_back(*authorization);
    if (const auto appCheck = context_->appCheck()->token(); appCheck && *appCheck)
        request.headers.push_back({"X-Firebase-AppCheck", (*appCheck)->token});
    return context_->exchangeJSON(Service::firestore, std::move(request), body, token);
}

std::expected<DocumentSnapshot, BackendError> RestFirestore::fetchDocument(const std::string& path,
                                                                           const std::optional<std::string>& transaction,
                                                                           const DesktopCore::CancellationToken& token)
{
    TRY(validateDocumentPath(path));
    auto url = documentsURL();
    url += '/';
    url += encodePathSegments(path);
    if (transaction) url += "?transaction=" + DesktopCore::percentEncode(*transaction);
    auto json = call("GET", std::move(url), std::nullopt, token);
    if (!json) {
        if (json.error().code == StatusCode::notFound) return DocumentSnapshot::missing(path);
        return std::unexpected(json.error());
    }
    auto snapshot = TRY(readReply(Service::firestore,
                                  RestWire::decodeDocument(*json, context_->settings().projectID, database_)));
    if (snapshot.path != path)
        return std::unexpected(malformedReply(Service::firestore, fmt::format("asked for {}, got {}", path, snapshot.path)));
    return snapshot;
}

std::expected<std::vector<DocumentSnapshot>, BackendError> RestFirestore::fetchQuery(const QuerySpec& query,
                                                                                     const DesktopCore::CancellationToken& token)
{
    // Refused here as the backend would: the rewrite below would make some invalid queries valid.
    TRY(validateQuery(query, database_));
    // The protocol has no limit-to-last: ask for the first ones of the reversed order, then turn
    // them round.
    const auto request = TRY(RestWire::encodeRunQueryRequest(query.limitToLast ? reversedForLimitToLast(query) : query,
                                                             context_->settings().projectID, database_));
    auto url = documentsURL();
    if (!request.parentPath.empty()) {
        url += '/';
        url += encodePathSegments(request.parentPath);
    }
    const auto json = TRY(call("POST", url + ":runQuery", request.body, token));
    auto documents = TRY(readReply(Service::firestore, RestWire::decodeRunQueryResponse(
                                                           json, context_->settings().projectID, database_)));
    if (query.limitToLast) std::ranges::reverse(documents);
    return documents;
}

std::expected<DocumentSnapshot, BackendError> RestFirestore::getDocument(const std::string& path, Source source,
                                                                         const std::optional<std::string>& transaction)
{
    if (source == Source::cache) return std::unexpected(noCache());
    return fetchDocument(path, transaction, {});
}

std::expected<QuerySnapshot, BackendError> RestFirestore::runQuery(const QuerySpec& query, Source source)
{
    if (source == Source::cache) return std::unexpected(noCache());
    QuerySnapshot snapshot;
    snapshot.documents = TRY(fetchQuery(query, {}));
    return snapshot;
}

std::expected<DocumentData, BackendError> RestFirestore::runAggregation(const QuerySpec& query,
                                                                        const std::vector<Aggregation>& aggregations)
{
    TRY(validateQuery(query, database_));
    // Counts and sums do not depend on the order, only on which documents the limit keeps.
    const auto request = TRY(RestWire::encodeAggregationRequest(query.limitToLast ? reversedForLimitToLast(query) : query,
                                                                aggregations, context_->settings().projectID,
                                                                database_));
    auto url = documentsURL();
    if (!request.parentPath.empty()) {
        url += '/';
        url += encodePathSegments(request.parentPath);
    }
    const auto json = TRY(call("POST", url + ":runAggregationQuery", request.body, {}));
    return readReply(Service::firestore, RestWire::decodeAggregationResponse(json, context_->settings().projectID));
}

std::expected<std::string, BackendError> RestFirestore::beginTransaction()
{
    const auto json = TRY(call("POST", documentsURL() + ":beginTransaction", JSONValue(JSONValue::Object()), {}));
    return readReply(Service::firestore, RestWire::transactionWireID(json));
}

std::expected<DesktopCore::Timestamp, BackendError> RestFirestore::commit(const std::vector<Write>& writes,
                                                                          const std::optional<std::string>& transaction)
{
    for (const auto& write : writes) TRY(validateDocumentPath(write.path));
    const auto body = RestWire::encodeCommitRequest({writes, transaction}, context_->settings().projectID, database_);
    const auto json = TRY(call("POST", documentsURL() + ":commit", body, {}));
    return readReply(Service::firestore, RestWire::decodeCommitResponse(json));
}

void RestFirestore::rollback(const std::string& transaction)
{
    // Best effort: the backend also ends an abandoned transaction by itself.
    if (auto done = call("POST", documentsURL() + ":rollback", RestWire::encodeTransactionBody(transaction), {}); !done)
        restLog().notice("a transaction's rollback failed, the backend ends it by itself: {}",
                         done.error().description());
}

ListenerRegistration RestFirestore::listenDocument(const std::string& path,
                                                   std::function<void(const DocumentSnapshot&)> onNext,
                                                   std::function<void(const BackendError&)> onError)
{
    auto self = std::static_pointer_cast<RestFirestore>(shared_from_this());
    auto previous = std::make_shared<std::optional<DocumentSnapshot>>();
    return context_->polling().add(
        context_->settings().pollInterval,
        [self, path, previous, onNext = std::move(onNext),
         onError = std::move(onError)](ListenerGate& gate, const DesktopCore::CancellationToken& stop) {
            auto snapshot = self->fetchDocument(path, std::nullopt, stop);
            if (!snapshot) return reportFailure(snapshot.error(), gate, stop, onError);
            const auto& last = *previous;
            if (last && last->exists() == snapshot->exists() && last->updateTime == snapshot->updateTime
                && last->createTime == snapshot->createTime)
                return true;
            *previous = *snapshot;
            return gate.deliver([&] { onNext(*snapshot); });
        });
}

ListenerRegistration RestFirestore::listenQuery(const QuerySpec& query, std::function<void(const QuerySnapshot&)> onNext,
                                                std::function<void(const BackendError&)> onError)
{
    auto self = std::static_pointer_cast<RestFirestore>(shared_from_this());
    auto previous = std::make_shared<std::optional<std::vector<DocumentSnapshot>>>();
    return context_->polling().add(context_->settings().pollInterval,
                                   [self, query, previous, onNext = std::move(onNext), onError = std::move(onError)](
                                       ListenerGate& gate, const DesktopCore::CancellationToken& stop) {
                                       auto documents = self->fetchQuery(query, stop);
                                       if (!documents) return reportFailure(documents.error(), gate, stop, onError);
                                       QuerySnapshot snapshot;
                                       snapshot.changes =
                                           diffResults(previous->value_or(std::vector<DocumentSnapshot>()), *documents);
                                       if (*previous && snapshot.changes.empty()) return true;
                                       snapshot.documents = std::move(*documents);
                                       *previous = snapshot.documents;
                                       return gate.deliver([&] { onNext(snapshot); });
                                   });
}

} // namespace CloudBackend

#pragma once

// The JSON shapes of the backend's public HTTPS protocols, shared by the REST client and the local
// server so both sides read and write exactly the same wire form:
//   - the document database (values, documents, structured queries, aggregations, commits,
//     transactions, batchGet),
//   - errors ({"error": {"code", "message", "status"}}),
//   - the callable protocol ({"data"}, {"result"}, {"error"}, stream events),
//   - the identity protocol (sign-in grants, refreshed tokens, user records),
//   - the storage protocol (object metadata).
// Every decoder takes outside input: it refuses what it cannot read with invalidArgument and a
// message naming the place ("writes[2].update.fields.a: ..."), never asserts.

#include "CloudBackend/Auth.h"
#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "CloudBackend/Storage.h"
#include "DesktopCore/AnyValue.h"
#include "DesktopCore/JSONValue.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

// --- Small pieces ---

// RFC 3339 in UTC with 0, 3, 6 or 9 fractional digits ("2024-01-01T00:00:00.123456Z").
std::string formatTimestamp(DesktopCore::Timestamp moment);
// RFC 3339 with "Z" or a "+hh:mm" offset and 0 to 9 fractional digits, years 0001 to 9999.
std::optional<DesktopCore::Timestamp> parseTimestamp(std::string_view text);

// Standard base64 with padding (the JSON form of bytes).
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Standard or URL-safe alphabet, padding optional; none for anything else.
std::optional<DesktopCore::Bytes> base64Decode(std::string_view text);

// Percent-encodes every byte outside [A-Za-z0-9-._~] (so "/" becomes "%2F": storage object names
// in a path, query parameters).
std::string percentEncode(std::string_view text);
// "%2F" → "/"; with `plusIsSpace` also "+" → " " (form bodies). None for a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);
// "a=1&b=x%20y" → pairs in order (form bodies: plus is space). None for a malformed escape.
std::optional<std::vector<std::pair<std::string, std::string>>> parseFormBody(std::string_view body);

// --- Resource names ---

// "projects/{project}/databases/{database}/documents[/{path}]": `path` is empty for the root of
// the documents (a runQuery parent); the names of documents and collections otherwise.
struct ResourceName {
    std::string project;
    std::string database;
    std::string path;

    friend bool operator==(const ResourceName&, const ResourceName&) = default;
};

std::string databaseRoot(std::string_view project, std::string_view database); // ".../documents"
std::string documentName(std::string_view project, std::string_view database, std::string_view path);
// Checks the shape and the path's segments (databasePathSegments); invalidArgument otherwise.
std::expected<ResourceName, BackendError> parseResourceName(std::string_view name);
// As above, and the name must lie in `project` and `database` and be a document path.
std::expected<std::string, BackendError> documentPathFromName(std::string_view name, std::string_view project,
                                                              std::string_view database);

// --- Document values ---

// {"nullValue": null}, {"booleanValue": true}, {"integerValue": "42"}, {"doubleValue": 1.5}
// ("NaN", "Infinity", "-Infinity", and "-0" for negative zero, which the JSON number form would
// lose), {"timestampValue": "...Z"}, {"stringValue": "..."}, {"bytesValue": "base64"},
// {"referenceValue": "projects/p/databases/d/documents/a/b"}, {"arrayValue": {"values": [...]}},
// {"mapValue": {"fields": {...}}}. References name `project`.
JSONValue encodeValue(const AnyValue& value, std::string_view project);
// Refuses unknown value types (geoPointValue included: it has no AnyValue form), a member count
// other than one, malformed members and references into another project. integerValue and
// doubleValue also accept the other JSON spelling (number or string) as the protocol allows.
std::expected<AnyValue, BackendError> decodeValue(const JSONValue& json, std::string_view project);
// A document's "fields" object.
JSONValue encodeFields(const DocumentData& fields, std::string_view project);
std::expected<DocumentData, BackendError> decodeFields(const JSONValue& json, std::string_view project);

// {"name", "fields", "createTime", "updateTime"}. Only for an existing document.
JSONValue encodeDocument(const DocumentSnapshot& document, std::string_view project, std::string_view database);
// The name must lie in `project` and `database`; times are optional (a PATCH body has none).
std::expected<DocumentSnapshot, BackendError> decodeDocument(const JSONValue& json, std::string_view project,
                                                             std::string_view database);

// --- Queries and aggregations ---

// The parts of a runQuery / runAggregationQuery call: the URL's parent (".../documents" plus the
// parent document's path for a subcollection) and the body.
struct QueryRequest {
    // The parent document's path relative to the database root; empty for a top-level collection.
    std::string parentPath;
    JSONValue body;
};

// {"from": [{"collectionId"}], "where": {...}, "orderBy": [...], "startAt", "endAt", "limit"}.
// Equality and inequality with null or NaN become unaryFilter IS_NULL / IS_NAN / IS_NOT_NULL /
// IS_NOT_NAN; several filters a compositeFilter AND. limitToLast has no wire form: the caller
// sends reversedForLimitToLast(query) and reverses the result (invalidArgument otherwise).
std::expected<JSONValue, BackendError> encodeStructuredQuery(const QuerySpec& query, std::string_view project,
                                                             std::string_view database);
// `parentPath` comes from the URL. Refuses what QuerySpec cannot hold (allDescendants, OR filters,
// offset, select projections, several collections).
std::expected<QuerySpec, BackendError> decodeStructuredQuery(const JSONValue& json, std::string_view parentPath,
                                                             std::string_view project);

// {"structuredQuery": {...}} (and "transaction" when given) for POST {parent}:runQuery.
std::expected<QueryRequest, BackendError> encodeRunQueryRequest(const QuerySpec& query, std::string_view project,
                                                                std::string_view database,
                                                                const std::optional<std::string>& transaction = {});
struct RunQueryRequest {
    QuerySpec query;
    // The engine's identifier.
    std::optional<std::string> transaction;
};
std::expected<RunQueryRequest, BackendError> decodeRunQueryRequest(const JSONValue& body, std::string_view parentPath,
                                                                   std::string_view project);
// A JSON array with one {"document", "readTime"} entry per result, or a lone {"readTime"} entry
// when there is none (as the protocol answers).
JSONValue encodeRunQueryResponse(const std::vector<DocumentSnapshot>& documents, DesktopCore::Timestamp readTime,
                                 std::string_view project, std::string_view database);
// The documents in order; entries without a document are skipped.
std::expected<std::vector<DocumentSnapshot>, BackendError>
decodeRunQueryResponse(const JSONValue& json, std::string_view project, std::string_view database);

// {"structuredAggregationQuery": {"structuredQuery", "aggregations": [{"alias", "count": {}} |
// {"alias", "sum": {"field": {"fieldPath"}}} | {"alias", "avg": {...}}]}}.
std::expected<QueryRequest, BackendError> encodeAggregationRequest(const QuerySpec& query,
                                                                   const std::vector<Aggregation>& aggregations,
                                                                   std::string_view project, std::string_view database);
struct AggregationRequest {
    QuerySpec query;
    std::vector<Aggregation> aggregations;
};
std::expected<AggregationRequest, BackendError>
decodeAggregationRequest(const JSONValue& body, std::string_view parentPath, std::string_view project);
// [{"result": {"aggregateFields": {alias: value}}, "readTime"}].
JSONValue encodeAggregationResponse(const DocumentData& results, DesktopCore::Timestamp readTime,
                                    std::string_view project);
std::expected<DocumentData, BackendError> decodeAggregationResponse(const JSONValue& json, std::string_view project);

// --- Writes, commits, transactions ---

// {"update": {"name", "fields"}, "updateMask": {"fieldPaths"}, "updateTransforms": [{"fieldPath",
// "setToServerValue": "REQUEST_TIME"}], "currentDocument": {"exists"}} or {"delete": name, ...}.
JSONValue encodeWrite(const Write& write, std::string_view project, std::string_view database);
// Refuses transforms other than REQUEST_TIME, an updateTime precondition and the legacy
// "transform" write.
std::expected<Write, BackendError> decodeWrite(const JSONValue& json, std::string_view project,
                                               std::string_view database);

// Transaction identifiers are bytes on the wire (base64 in JSON). The client keeps the wire text
// as its opaque identifier; the server turns it back into the engine's.
std::string encodeTransactionID(std::string_view engineID);
// The engine's identifier from the wire text (a JSON member or the "transaction" URL parameter).
std::expected<std::string, BackendError> decodeTransactionID(std::string_view wireID);

// Transactions in encode* arguments are wire text; decode* results give the engine's identifier.
struct CommitRequest {
    std::vector<Write> writes;
    std::optional<std::string> transaction;
};
JSONValue encodeCommitRequest(const CommitRequest& request, std::string_view project, std::string_view database);
// The transaction comes back as the engine's identifier.
std::expected<CommitRequest, BackendError> decodeCommitRequest(const JSONValue& body, std::string_view project,
                                                               std::string_view database);
// {"writeResults": [{"updateTime"}...], "commitTime"}.
JSONValue encodeCommitResponse(DesktopCore::Timestamp commitTime, std::size_t writeCount);
std::expected<DesktopCore::Timestamp, BackendError> decodeCommitResponse(const JSONValue& json);

// {"transaction": wireID}: the reply of :beginTransaction and the body of :rollback.
JSONValue encodeTransactionBody(std::string_view wireID);
// The wire text of the "transaction" member (what the client keeps).
std::expected<std::string, BackendError> transactionWireID(const JSONValue& body);

// {"documents": [names], "transaction"?} for :batchGet.
JSONValue encodeBatchGetRequest(const std::vector<std::string>& paths, std::string_view project,
                                std::string_view database, const std::optional<std::string>& transaction = {});
struct BatchGetRequest {
    std::vector<std::string> paths;
    // The engine's identifier.
    std::optional<std::string> transaction;
};
std::expected<BatchGetRequest, BackendError> decodeBatchGetRequest(const JSONValue& body, std::string_view project,
                                                                   std::string_view database);
// [{"found": document, "readTime"} | {"missing": name, "readTime"}], one per requested path.
JSONValue encodeBatchGetResponse(const std::vector<DocumentSnapshot>& documents, DesktopCore::Timestamp readTime,
                                 std::string_view project, std::string_view database);
std::expected<std::vector<DocumentSnapshot>, BackendError>
decodeBatchGetResponse(const JSONValue& json, std::string_view project, std::string_view database);

// --- Errors ---

// The server's error body: {"error": {"code": <HTTP status>, "message", "status": "NOT_FOUND"}};
// for the identity service the message is the reason's name ("INVALID_PASSWORD"), and for callable
// functions the body is {"error": {"status", "message", "details"?}}.
JSONValue encodeError(const BackendError& error);
// The error a client reads from a failed reply: the body's status name, or the HTTP status when the
// body names none or cannot be read; the identity reason from the message; callable details.
BackendError decodeError(Service service, int httpStatus, std::string_view body);

// --- Callable functions ---

// AnyValue ↔ callable JSON: integers are plain numbers within ±(2^53 - 1) and otherwise
// {"@type": "type.googleapis.com/google.protobuf.Int64Value", "value": "<digits>"}; maps and arrays
// member by member. Values without a callable form go through JSONValue::fromAny (a timestamp
// becomes milliseconds since 1970, bytes and references their description). Non-finite doubles
// have no JSON form and are refused (invalidArgument).
std::expected<JSONValue, BackendError> encodeCallableValue(const AnyValue& value);
// Whole numbers within ±2^53 become integers, other numbers doubles; the Int64Value (and
// UInt64Value within int64) wrapper becomes an integer.
std::expected<AnyValue, BackendError> decodeCallableValue(const JSONValue& json);

// {"data": payload}
std::expected<JSONValue, BackendError> encodeCallableRequest(const AnyValue& payload);
// A body without "data" is refused; "data": null is the null payload.
std::expected<AnyValue, BackendError> decodeCallableRequest(const JSONValue& body);
// {"result": value}
std::expected<JSONValue, BackendError> encodeCallableResult(const AnyValue& result);
// The result, or the function's error from {"error": {...}} (service functions).
std::expected<AnyValue, BackendError> decodeCallableResponse(const JSONValue& body);

// One server-sent event of a streaming call: the JSON after "data: ".
struct StreamEvent {
    enum class Kind { message, result, error };
    Kind kind = Kind::message;
    AnyValue value;
    BackendError error;
};
// {"message": v} / {"result": v} / {"error": {...}}.
std::expected<JSONValue, BackendError> encodeStreamMessage(const AnyValue& message);
std::expected<StreamEvent, BackendError> decodeStreamEvent(const JSONValue& json);

// --- Identity ---

// The reply of accounts:signInWithPassword and accounts:signInWithCustomToken, and the refreshed
// tokens of the token endpoint (whose spelling differs: id_token, refresh_token, expires_in,
// user_id).
struct TokenReply {
    std::string idToken;
    std::string refreshToken;
    std::chrono::seconds expiresIn{0};
    std::string localID;
    std::string email;
};
// {"kind", "localId", "email", "displayName", "idToken", "refreshToken", "expiresIn": "3600",
// "registered": true}.
JSONValue encodeSignInReply(const TokenReply& reply, std::string_view displayName = {});
// {"access_token", "expires_in", "token_type": "Bearer", "refresh_token", "id_token", "user_id",
// "project_id"}.
JSONValue encodeRefreshReply(const TokenReply& reply, std::string_view project);
std::expected<TokenReply, BackendError> decodeSignInReply(const JSONValue& json);
std::expected<TokenReply, BackendError> decodeRefreshReply(const JSONValue& json);

// A user of accounts:lookup / accounts:update: {"localId", "email", "displayName", "photoUrl",
// "disabled", "providerUserInfo": [{"providerId"}], "customAttributes": "<JSON text>", "tenantId"}.
JSONValue encodeUserInfo(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims);
// A user without a provider and without an e-mail address is anonymous.
std::expected<User, BackendError> decodeUserInfo(const JSONValue& json);
// {"kind", "users": [user]}; decode takes the first user (notFound when there is none).
JSONValue encodeLookupReply(const User& user, bool disabled, const DesktopCore::AnyValue::Map& customClaims);
std::expected<User, BackendError> decodeLookupReply(const JSONValue& json);

// --- Storage ---

// {"name", "bucket", "generation", "contentType", "size": "123", "timeCreated", "updated",
// "md5Hash"?, "downloadTokens": "t1,t2", "metadata": {"sha256": hex}}.
JSONValue encodeStorageMetadata(const StorageMetadata& metadata, std::string_view bucket,
                                const std::vector<std::string>& downloadTokens);
struct StorageObject {
    StorageMetadata metadata;
    std::vector<std::string> downloadTokens;
};
std::expected<StorageObject, BackendError> decodeStorageMetadata(const JSONValue& json);

} // namespace CloudBackend::RestWire

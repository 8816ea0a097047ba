// The wire form of the document database's queries and aggregations.

#pragma once

// Structured queries, :runQuery and :runAggregationQuery of the document database.

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Firestore.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CloudBackend::RestWire {

using DesktopCore::JSONValue;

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

// {"structuredQuery": {...}} (and "transaction", wire text, when given) for POST {parent}:runQuery.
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

} // namespace CloudBackend::RestWire

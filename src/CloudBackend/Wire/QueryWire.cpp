// How structured queries and aggregations of the document database are written and read.

#include "CloudBackend/Wire/QueryWire.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Wire/DocumentWire.h"
#include "CloudBackend/Wire/TransactionWire.h"
#include "CloudBackend/Wire/ValueWire.h"
#include "CloudBackend/Wire/WireSupport.h"
#include "DesktopCore/Expected.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace CloudBackend::RestWire {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Member = JSONValue::Member;

namespace {

// --- Field paths and filters ---

JSONValue fieldReference(const FieldPath& field)
{
    return JSONValue::object({{"fieldPath", field.canonicalString()}});
}

std::expected<FieldPath, BackendError> decodeFieldReference(const JSONValue* json, std::string_view what)
{
    if (!json) return std::unexpected(invalid(fmt::format("{}: missing field", what)));
    auto text = requireString(*json, "fieldPath");
    if (!text) return std::unexpected(within(what, text.error()));
    auto path = FieldPath::parseCanonical(*text);
    if (!path) return std::unexpected(invalid(fmt::format("{}: {}", what, path.error().message)));
    return *path;
}

struct OperatorName {
    FilterOperator op;
    std::string_view name;
};

constexpr std::array<OperatorName, 10> operatorNames = {{
    {FilterOperator::lessThan, "LESS_THAN"},
    {FilterOperator::lessThanOrEqual, "LESS_THAN_OR_EQUAL"},
    {FilterOperator::greaterThan, "GREATER_THAN"},
    {FilterOperator::greaterThanOrEqual, "GREATER_THAN_OR_EQUAL"},
    {FilterOperator::equal, "EQUAL"},
    {FilterOperator::notEqual, "NOT_EQUAL"},
    {FilterOperator::arrayContains, "ARRAY_CONTAINS"},
    {FilterOperator::arrayContainsAny, "ARRAY_CONTAINS_ANY"},
    {FilterOperator::in, "IN"},
    {FilterOperator::notIn, "NOT_IN"},
}};

std::string_view operatorName(FilterOperator op)
{
    for (const auto& entry : operatorNames)
        if (entry.op == op) return entry.name;
    return "OPERATOR_UNSPECIFIED";
}

std::optional<FilterOperator> operatorFromName(std::string_view name)
{
    for (const auto& entry : operatorNames)
        if (entry.name == name) return entry.op;
    return std::nullopt;
}

bool isNaN(const AnyValue& value)
{
    const auto number = value.doubleValue();
    return number && std::isnan(*number);
}

JSONValue encodeFilter(const Filter& filter, std::string_view project)
{
    if (filter.op == FilterOperator::equal || filter.op == FilterOperator::notEqual) {
        const bool equal = filter.op == FilterOperator::equal;
        std::string_view unary;
        if (filter.value.isNull()) unary = equal ? "IS_NULL" : "IS_NOT_NULL";
        if (isNaN(filter.value)) unary = equal ? "IS_NAN" : "IS_NOT_NAN";
        if (!unary.empty())
            return JSONValue::object(
                {{"unaryFilter", JSONValue::object({{"op", unary}, {"field", fieldReference(filter.field)}})}});
    }
    return JSONValue::object({{"fieldFilter", JSONValue::object({{"field", fieldReference(filter.field)},
                                                                 {"op", operatorName(filter.op)},
                                                                 {"value", encodeValue(filter.value, project)}})}});
}

std::expected<void, BackendError> decodeFilter(const JSONValue& json, std::string_view project,
                                               std::vector<Filter>& out, int depth)
{
    if (depth > 32) return std::unexpected(invalid("filters nested too deeply"));
    if (!json.objectValue() || json.objectValue()->size() != 1)
        return std::unexpected(invalid("expected one of fieldFilter, unaryFilter, compositeFilter"));
    if (const auto* composite = json["compositeFilter"]) {
        auto op = requireString(*composite, "op");
        if (!op) return std::unexpected(within("compositeFilter", op.error()));
        if (*op != "AND")
            return std::unexpected(invalid(fmt::format("compositeFilter: operator {} is not supported", *op)));
        const auto* filters = (*composite)["filters"];
        if (!filters || !filters->arrayValue())
            return std::unexpected(invalid("compositeFilter.filters: expected an array"));
        for (std::size_t index = 0; index < filters->arrayValue()->size(); ++index) {
            auto done = decodeFilter((*filters->arrayValue())[index], project, out, depth + 1);
            if (!done) return std::unexpected(within(fmt::format("compositeFilter.filters[{}]", index), done.error()));
        }
        return {};
    }
    if (const auto* unary = json["unaryFilter"]) {
        auto op = requireString(*unary, "op");
        if (!op) return std::unexpected(within("unaryFilter", op.error()));
        auto field = decodeFieldReference((*unary)["field"], "unaryFilter.field");
        if (!field) return std::unexpected(field.error());
        Filter filter{*field, FilterOperator::equal, AnyValue()};
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (*op == "IS_NULL")
            filter = {*field, FilterOperator::equal, AnyValue()};
        else if (*op == "IS_NOT_NULL")
            filter = {*field, FilterOperator::notEqual, AnyValue()};
        else if (*op == "IS_NAN")
            filter = {*field, FilterOperator::equal, AnyValue(nan)};
        else if (*op == "IS_NOT_NAN")
            filter = {*field, FilterOperator::notEqual, AnyValue(nan)};
        else
            return std::unexpected(invalid(fmt::format("unaryFilter: unknown operator {}", *op)));
        out.push_back(std::move(filter));
        return {};
    }
    if (const auto* fieldFilter = json["fieldFilter"]) {
        auto field = decodeFieldReference((*fieldFilter)["field"], "fieldFilter.field");
        if (!field) return std::unexpected(field.error());
        auto opName = requireString(*fieldFilter, "op");
        if (!opName) return std::unexpected(within("fieldFilter", opName.error()));
        const auto op = operatorFromName(*opName);
        if (!op) return std::unexpected(invalid(fmt::format("fieldFilter: unknown operator {}", *opName)));
        const auto* value = (*fieldFilter)["value"];
        if (!value) return std::unexpected(invalid("fieldFilter.value: missing"));
        auto decoded = decodeValue(*value, project);
        if (!decoded) return std::unexpected(within("fieldFilter.value", decoded.error()));
        out.push_back(Filter{*field, *op, std::move(*decoded)});
        return {};
    }
    return std::unexpected(invalid("expected one of fieldFilter, unaryFilter, compositeFilter"));
}

JSONValue encodeCursor(const Cursor& cursor, bool isStart, std::string_view project)
{
    JSONValue::Array values;
    values.reserve(cursor.values.size());
    for (const auto& value : cursor.values)
        values.push_back(encodeValue(value, project));
    // "before" places the position before the values: inclusive for a start, exclusive for an end.
    const bool before = isStart ? cursor.inclusive : !cursor.inclusive;
    return JSONValue::object({{"values", JSONValue(std::move(values))}, {"before", before}});
}

std::expected<Cursor, BackendError> decodeCursor(const JSONValue& json, bool isStart, std::string_view project)
{
    if (!json.objectValue()) return std::unexpected(invalid("expected an object"));
    Cursor cursor;
    if (const auto* values = json["values"]) {
        if (!values->arrayValue()) return std::unexpected(invalid("values: expected an array"));
        for (std::size_t index = 0; index < values->arrayValue()->size(); ++index) {
            auto value = decodeValue((*values->arrayValue())[index], project);
            if (!value) return std::unexpected(within(fmt::format("values[{}]", index), value.error()));
            cursor.values.push_back(std::move(*value));
        }
    }
    bool before = false;
    if (const auto* flag = json["before"]) {
        if (!flag->boolValue()) return std::unexpected(invalid("before: expected a Boolean"));
        before = *flag->boolValue();
    }
    cursor.inclusive = isStart ? before : !before;
    return cursor;
}

std::string collectionParent(std::string_view collectionPath)
{
    const auto slash = collectionPath.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(collectionPath.substr(0, slash));
}

std::string_view collectionID(std::string_view collectionPath)
{
    const auto slash = collectionPath.rfind('/');
    return slash == std::string_view::npos ? collectionPath : collectionPath.substr(slash + 1);
}

std::expected<QueryRequest, BackendError> queryRequest(const QuerySpec& query, std::string_view project,
                                                       std::string_view database)
{
    auto structured = encodeStructuredQuery(query, project, database);
    if (!structured) return std::unexpected(structured.error());
    return QueryRequest{collectionParent(query.collectionPath), std::move(*structured)};
}

std::expected<QuerySpec, BackendError> structuredQueryMember(const JSONValue& body, std::string_view key,
                                                             std::string_view parentPath, std::string_view project)
{
    const auto* structured = body[key];
    if (!structured) return std::unexpected(invalid(fmt::format("{}: missing", key)));
    auto query = decodeStructuredQuery(*structured, parentPath, project);
    if (!query) return std::unexpected(within(key, query.error()));
    return query;
}

} // namespace

std::expected<JSONValue, BackendError> encodeStructuredQuery(const QuerySpec& query, std::string_view project,
                                                             std::string_view database)
{
    (void)database;
    if (query.limitToLast)
        return std::unexpected(invalid("limitToLast has no wire form: send the reversed query and reverse the result"));
    if (auto valid = validateCollectionPath(query.collectionPath); !valid) return std::unexpected(valid.error());
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("from",
                         JSONValue::array({JSONValue::object({{"collectionId", collectionID(query.collectionPath)}})}));
    if (query.filters.size() == 1) {
        members.emplace_back("where", encodeFilter(query.filters.front(), project));
    } else if (!query.filters.empty()) {
        JSONValue::Array filters;
        for (const auto& filter : query.filters)
            filters.push_back(encodeFilter(filter, project));
        members.emplace_back(
            "where",
            JSONValue::object(
                {{"compositeFilter", JSONValue::object({{"op", "AND"}, {"filters", JSONValue(std::move(filters))}})}}));
    }
    if (!query.orderBy.empty()) {
        JSONValue::Array orderings;
        for (const auto& ordering : query.orderBy)
            orderings.push_back(JSONValue::object({{"field", fieldReference(ordering.field)},
                                                   {"direction", ordering.descending ? "DESCENDING" : "ASCENDING"}}));
        members.emplace_back("orderBy", JSONValue(std::move(orderings)));
    }
    if (query.start) members.emplace_back("startAt", encodeCursor(*query.start, true, project));
    if (query.end) members.emplace_back("endAt", encodeCursor(*query.end, false, project));
    if (query.limit) {
        if (*query.limit < 0 || *query.limit > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(invalid(fmt::format("limit {} is out of range", *query.limit)));
        members.emplace_back("limit", *query.limit);
    }
    return makeObject(std::move(members));
}

std::expected<QuerySpec, BackendError> decodeStructuredQuery(const JSONValue& json, std::string_view parentPath,
                                                             std::string_view project)
{
    const auto* object = json.objectValue();
    if (!object) return std::unexpected(invalid("expected an object"));
    for (const auto& [key, value] : *object) {
        (void)value;
        if (key != "from" && key != "where" && key != "orderBy" && key != "startAt" && key != "endAt" &&
            key != "limit" && key != "offset" && key != "select")
            return std::unexpected(invalid(fmt::format("unknown member \"{}\"", key.substr(0, 64))));
    }
    QuerySpec query;
    const auto* from = json["from"];
    if (!from || !from->arrayValue() || from->arrayValue()->size() != 1)
        return std::unexpected(invalid("from: expected exactly one collection"));
    const auto& selector = from->arrayValue()->front();
    auto id = requireString(selector, "collectionId");
    if (!id) return std::unexpected(within("from[0]", id.error()));
    if (const auto* all = selector["allDescendants"]; all && all->boolValue().value_or(false))
        return std::unexpected(invalid("from[0].allDescendants: collection-group queries are not supported"));
    query.collectionPath = parentPath.empty() ? *id : fmt::format("{}/{}", parentPath, *id);
    if (auto valid = validateCollectionPath(query.collectionPath); !valid)
        return std::unexpected(invalid(fmt::format("from[0]: {}", valid.error().message)));

    if (const auto* where = json["where"]) {
        auto done = decodeFilter(*where, project, query.filters, 0);
        if (!done) return std::unexpected(within("where", done.error()));
    }
    if (const auto* orderBy = json["orderBy"]) {
        if (!orderBy->arrayValue()) return std::unexpected(invalid("orderBy: expected an array"));
        for (std::size_t index = 0; index < orderBy->arrayValue()->size(); ++index) {
            const auto& entry = (*orderBy->arrayValue())[index];
            const auto place = fmt::format("orderBy[{}]", index);
            auto field = decodeFieldReference(entry["field"], place);
            if (!field) return std::unexpected(field.error());
            Ordering ordering{*field, false};
            if (const auto* direction = entry["direction"]) {
                const auto* text = direction->stringValue();
                if (text && *text == "DESCENDING")
                    ordering.descending = true;
                else if (!text || (*text != "ASCENDING" && *text != "DIRECTION_UNSPECIFIED"))
                    return std::unexpected(
                        invalid(fmt::format("{}.direction: expected ASCENDING or DESCENDING", place)));
            }
            query.orderBy.push_back(std::move(ordering));
        }
    }
    for (const auto& [key, isStart] : {std::pair{"startAt", true}, std::pair{"endAt", false}}) {
        const auto* cursor = json[key];
        if (!cursor) continue;
        auto decoded = decodeCursor(*cursor, isStart, project);
        if (!decoded) return std::unexpected(within(key, decoded.error()));
        (isStart ? query.start : query.end) = std::move(*decoded);
    }
    if (const auto* limit = json["limit"]) {
        // Int32Value: a plain number, or {"value": n} from writers that spell the wrapper out.
        const auto* number = limit->objectValue() ? (*limit)["value"] : limit;
        const auto count = number ? jsonInteger(*number) : std::nullopt;
        if (!count || *count < 0 || *count > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(invalid("limit: expected a non-negative 32-bit integer"));
        query.limit = *count;
    }
    if (const auto* offset = json["offset"]) {
        if (jsonInteger(*offset).value_or(-1) != 0) return std::unexpected(invalid("offset: not supported"));
    }
    if (json["select"]) return std::unexpected(invalid("select: projections are not supported"));
    return query;
}

std::expected<QueryRequest, BackendError> encodeRunQueryRequest(const QuerySpec& query, std::string_view project,
                                                                std::string_view database,
                                                                const std::optional<std::string>& transaction)
{
    auto request = TRY(queryRequest(query, project, database));
    std::vector<Member> members;
    members.reserve(8);
    members.emplace_back("structuredQuery", std::move(request.body));
    if (transaction) members.emplace_back("transaction", *transaction);
    request.body = makeObject(std::move(members));
    return request;
}

std::expected<RunQueryRequest, BackendError> decodeRunQueryRequest(const JSONValue& body, std::string_view parentPath,
                                                                   std::string_view project)
{
    if (!body.objectValue()) return std::unexpected(invalid("expected an object"));
    RunQueryRequest request;
    request.query = TRY(structuredQueryMember(body, "structuredQuery", parentPath, project));
    request.transaction = TRY(decodeRequestTransaction(body));
    return request;
}

JSONValue encodeRunQueryResponse(const std::vector<DocumentSnapshot>& documents, Timestamp readTime,
                                 std::string_view project, std::string_view database)
{
    const auto time = formatTimestamp(readTime);
    JSONValue::Array entries;
    entries.reserve(std::max<std::size_t>(documents.size(), 1));
    for (const auto& document : documents)
        entries.push_back(
            JSONValue::object({{"document", encodeDocument(document, project, database)}, {"readTime", time}}));
    if (entries.empty()) entries.push_back(JSONValue::object({{"readTime", time}}));
    return JSONValue(std::move(entries));
}

std::expected<std::vector<DocumentSnapshot>, BackendError>
decodeRunQueryResponse(const JSONValue& json, std::string_view project, std::string_view database)
{
    if (!json.arrayValue()) return std::unexpected(invalid("runQuery reply: expected an array"));
    std::vector<DocumentSnapshot> documents;
    documents.reserve(json.arrayValue()->size());
    for (std::size_t index = 0; index < json.arrayValue()->size(); ++index) {
        const auto* document = (*json.arrayValue())[index]["document"];
        if (!document) continue;
        auto decoded = decodeDocument(*document, project, database);
        if (!decoded) return std::unexpected(within(fmt::format("[{}].document", index), decoded.error()));
        documents.push_back(std::move(*decoded));
    }
    return documents;
}

std::expected<QueryRequest, BackendError> encodeAggregationRequest(const QuerySpec& query,
                                                                   const std::vector<Aggregation>& aggregations,
                                                                   std::string_view project, std::string_view database)
{
    auto request = TRY(queryRequest(query, project, database));
    JSONValue::Array entries;
    for (const auto& aggregation : aggregations) {
        if (aggregation.alias.empty()) return std::unexpected(invalid("an aggregation needs an alias"));
        if (aggregation.kind == Aggregation::Kind::count) {
            entries.push_back(JSONValue::object({{"alias", aggregation.alias}, {"count", JSONValue::object({})}}));
            continue;
        }
        if (!aggregation.field)
            return std::unexpected(invalid(fmt::format("aggregation {} needs a field", aggregation.alias)));
        const auto* kind = aggregation.kind == Aggregation::Kind::sum ? "sum" : "avg";
        entries.push_back(
            JSONValue::object({{"alias", aggregation.alias},
                               {kind, JSONValue::object({{"field", fieldReference(*aggregation.field)}})}}));
    }
    request.body = JSONValue::object(
        {{"structuredAggregationQuery", JSONValue::object({{"structuredQuery", std::move(request.body)},
                                                           {"aggregations", JSONValue(std::move(entries))}})}});
    return request;
}

std::expected<AggregationRequest, BackendError>
decodeAggregationRequest(const JSONValue& body, std::string_view parentPath, std::string_view project)
{
    const auto* aggregationQuery = body["structuredAggregationQuery"];
    if (!aggregationQuery || !aggregationQuery->objectValue())
        return std::unexpected(invalid("structuredAggregationQuery: expected an object"));
    AggregationRequest request;
    auto query = structuredQueryMember(*aggregationQuery, "structuredQuery", parentPath, project);
    if (!query) return std::unexpected(within("structuredAggregationQuery", query.error()));
    request.query = std::move(*query);
    const auto* entries = (*aggregationQuery)["aggregations"];
    if (!entries || !entries->arrayValue() || entries->arrayValue()->empty())
        return std::unexpected(invalid("structuredAggregationQuery.aggregations: expected a non-empty array"));
    for (std::size_t index = 0; index < entries->arrayValue()->size(); ++index) {
        const auto& entry = (*entries->arrayValue())[index];
        const auto place = fmt::format("structuredAggregationQuery.aggregations[{}]", index);
        if (!entry.objectValue()) return std::unexpected(invalid(fmt::format("{}: expected an object", place)));
        Aggregation aggregation;
        if (const auto* alias = entry["alias"]) {
            if (!alias->stringValue() || alias->stringValue()->empty())
                return std::unexpected(invalid(fmt::format("{}.alias: expected a non-empty string", place)));
            aggregation.alias = *alias->stringValue();
        } else {
            aggregation.alias = fmt::format("field_{}", index + 1);
        }
        if (entry["count"]) {
            if (const auto* upTo = (*entry["count"])["upTo"]; upTo)
                return std::unexpected(invalid(fmt::format("{}.count.upTo: not supported", place)));
            aggregation.kind = Aggregation::Kind::count;
        } else if (const auto* operand = entry["sum"] ? entry["sum"] : entry["avg"]) {
            aggregation.kind = entry["sum"] ? Aggregation::Kind::sum : Aggregation::Kind::average;
            auto field = decodeFieldReference((*operand)["field"], place);
            if (!field) return std::unexpected(field.error());
            aggregation.field = std::move(*field);
        } else {
            return std::unexpected(invalid(fmt::format("{}: expected count, sum or avg", place)));
        }
        for (const auto& earlier : request.aggregations)
            if (earlier.alias == aggregation.alias)
                return std::unexpected(invalid(fmt::format("{}: alias {} is used twice", place, aggregation.alias)));
        request.aggregations.push_back(std::move(aggregation));
    }
    return request;
}

JSONValue encodeAggregationResponse(const DocumentData& results, Timestamp readTime, std::string_view project)
{
    return JSONValue::array(
        {JSONValue::object({{"result", JSONValue::object({{"aggregateFields", encodeFields(results, project)}})},
                            {"readTime", formatTimestamp(readTime)}})});
}

std::expected<DocumentData, BackendError> decodeAggregationResponse(const JSONValue& json, std::string_view project)
{
    if (!json.arrayValue()) return std::unexpected(invalid("runAggregationQuery reply: expected an array"));
    for (const auto& entry : *json.arrayValue()) {
        const auto* result = entry["result"];
        if (!result) continue;
        const auto* fields = (*result)["aggregateFields"];
        if (!fields) return DocumentData();
        auto decoded = decodeFields(*fields, project);
        if (!decoded) return std::unexpected(within("result.aggregateFields", decoded.error()));
        return decoded;
    }
    return std::unexpected(invalid("runAggregationQuery reply: no result"));
}

} // namespace CloudBackend::RestWire

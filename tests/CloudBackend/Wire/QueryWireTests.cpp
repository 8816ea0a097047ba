/*
 * Checks how queries and aggregations become Firestore's structured query JSON and how they are
 * read back. Encoding splits a collection path in two: its last segment goes into the body and the
 * rest becomes a parent path that travels beside it, so decoding needs both. One test pins the
 * exact text and others compare decoded queries with the originals. Requests that a QuerySpec
 * cannot represent must be refused, because ignoring a part would return the wrong documents. The
 * last test covers the replies that carry result documents.
 */
#include "CloudBackend/Wire/QueryWire.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/Wire/WireTestValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace WireTestValues;

// Builds a query that uses filters, ordering, both cursors and a limit together, shared by the
// exact-text test and the round trip.
QuerySpec fullQuery()
{
    QuerySpec query;
    query.collectionPath = "users/alice/sessions";
    query.filters = {{field("a.b"), FilterOperator::equal, AnyValue(1)},
                     {field("tags"), FilterOperator::arrayContains, AnyValue("x")},
                     {field("n"), FilterOperator::in, AnyValue::array({1, 2})}};
    // The flag means descending. Cursor values match these entries by position, so the start
    // cursor below reads as n = 5 and then document s1; the end cursor gives just the first of the
    // two.
    query.orderBy = {{field("n"), true}, {FieldPath::documentID(), false}};
    // The flag says whether the cursor's own position is included, which is not the wire's
    // "before". An exclusive start and an inclusive end both lie after their values, so false here
    // and true on the next line both encode as "before":false.
    query.start = Cursor{{AnyValue(5), reference("users/alice/sessions/s1")}, false};
    query.end = Cursor{{AnyValue(1)}, true};
    query.limit = 10;
    return query;
}

TEST(QueryWire, StructuredQueryHasThePublishedShape)
{
    const auto wire = encodeStructuredQuery(fullQuery(), project, database);
    ASSERT_TRUE(wire) << wire.error().message;
    // Three filters are joined under one compositeFilter with AND. The document ID is written as
    // the field "__name__", and "from" holds just "sessions", without the path above it.
    EXPECT_EQ(
        text(*wire),
        R"({"endAt":{"before":false,"values":[{"integerValue":"1"}]},)"
        R"("from":[{"collectionId":"sessions"}],"limit":10,)"
        R"("orderBy":[{"direction":"DESCENDING","field":{"fieldPath":"n"}},{"direction":"ASCENDING","field":{"fieldPath":"__name__"}}],)"
        R"("startAt":{"before":false,"values":[{"integerValue":"5"},)"
        R"({"referenceValue":"projects/demo/databases/(default)/documents/users/alice/sessions/s1"}]},)"
        R"("where":{"compositeFilter":{"filters":[)"
        R"({"fieldFilter":{"field":{"fieldPath":"a.b"},"op":"EQUAL","value":{"integerValue":"1"}}},)"
        R"({"fieldFilter":{"field":{"fieldPath":"tags"},"op":"ARRAY_CONTAINS","value":{"stringValue":"x"}}},)"
        R"({"fieldFilter":{"field":{"fieldPath":"n"},"op":"IN","value":{"arrayValue":{"values":[{"integerValue":"1"},{"integerValue":"2"}]}}}}],"op":"AND"}}})");
    const auto request = encodeRunQueryRequest(fullQuery(), project, database);
    ASSERT_TRUE(request);
    // "users/alice/sessions" is split into this parent and the collection ID in the body.
    EXPECT_EQ(request->parentPath, "users/alice");
}

TEST(QueryWire, QueriesRoundTrip)
{
    std::vector<QuerySpec> cases;
    QuerySpec plain;
    plain.collectionPath = "users";
    cases.push_back(plain);
    cases.push_back(fullQuery());
    // These are the operators that fullQuery does not use, so together the cases exercise ten of
    // them.
    for (const auto op : {FilterOperator::lessThan, FilterOperator::lessThanOrEqual, FilterOperator::greaterThan,
                          FilterOperator::greaterThanOrEqual, FilterOperator::notEqual,
                          FilterOperator::arrayContainsAny, FilterOperator::notIn}) {
        QuerySpec query = plain;
        // These two compare against a list, so their operand is an array, here of mixed types. The
        // rest take a single value.
        const bool takesArray = op == FilterOperator::arrayContainsAny || op == FilterOperator::notIn;
        query.filters = {{field("score"), op, takesArray ? AnyValue::array({1, "a"}) : AnyValue(2.5)}};
        cases.push_back(query);
    }
    QuerySpec byName = plain;
    byName.filters = {
        {FieldPath::documentID(), FilterOperator::in, AnyValue::array({reference("users/a"), reference("users/b")})}};
    // The reverse of the cursors in fullQuery: an inclusive start and an exclusive end, both of
    // which lie before their values. Together the two queries cover both settings at both ends.
    byName.start = Cursor{{reference("users/a")}, true};
    byName.end = Cursor{{reference("users/z")}, false};
    cases.push_back(byName);
    // Comparisons with null change form on the wire, as the next test shows, but must come back as
    // ordinary equal and notEqual filters with a null value.
    QuerySpec nulls = plain;
    nulls.filters = {{field("gone"), FilterOperator::equal, AnyValue()},
                     {field("kept"), FilterOperator::notEqual, AnyValue()}};
    cases.push_back(nulls);
    QuerySpec quoted = plain;
    // Two segments, one with a dot and one with a backtick. Without quoting, the dot would split
    // "odd.key" and the path would read back as three segments.
    quoted.orderBy = {{FieldPath({"odd.key", "with`tick"}), false}};
    cases.push_back(quoted);

    for (const auto& query : cases) {
        const auto request = encodeRunQueryRequest(query, project, database);
        ASSERT_TRUE(request) << request.error().message;
        // The parent path is passed in separately because the body does not contain it; without it
        // a nested collection could not be restored.
        const auto decoded = decodeRunQueryRequest(parsedJSON(text(request->body)), request->parentPath, project);
        ASSERT_TRUE(decoded) << text(request->body) << ": " << decoded.error().message;
        EXPECT_EQ(decoded->query, query) << text(request->body);
    }
}

TEST(QueryWire, NullAndNaNComparisonsUseUnaryFilters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The unary form has no operand: the operator's name implies the value. The decoder therefore
    // has to recreate null or NaN from the name, and restore equal or notEqual.
    const std::vector<std::tuple<FilterOperator, AnyValue, std::string>> cases = {
        {FilterOperator::equal, AnyValue(), "IS_NULL"},
        {FilterOperator::notEqual, AnyValue(), "IS_NOT_NULL"},
        {FilterOperator::equal, AnyValue(nan), "IS_NAN"},
        {FilterOperator::notEqual, AnyValue(nan), "IS_NOT_NAN"},
    };
    for (const auto& [op, value, name] : cases) {
        QuerySpec query;
        query.collectionPath = "c";
        query.filters = {{field("x"), op, value}};
        const auto wire = encodeStructuredQuery(query, project, database);
        ASSERT_TRUE(wire);
        // A lone filter stands directly under "where", with no compositeFilter around it.
        EXPECT_EQ(text(*(*wire)["where"]), R"({"unaryFilter":{"field":{"fieldPath":"x"},"op":")" + name + R"("}})");
        const auto decoded = decodeStructuredQuery(*wire, "", project);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->filters.size(), 1u);
        EXPECT_EQ(decoded->filters[0].op, op);
        // NaN is not equal to itself under ordinary floating-point comparison, so the values are
        // compared with sameValue.
        EXPECT_TRUE(sameValue(decoded->filters[0].value, value)) << name;
    }
}

TEST(QueryWire, RefusesWhatAQuerySpecCannotHold)
{
    // The cases fall into three groups: features a QuerySpec has no place for (allDescendants,
    // offset, select, findNearest, OR), a "from" that does not name exactly one plain collection,
    // and malformed parts such as a negative limit or an unknown operator. Fragments such as
    // orderBy[0].direction also check that the error leads to the exact spot.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"from":[{"collectionId":"c","allDescendants":true}]})", "allDescendants"},
        {R"({"from":[{"collectionId":"a"},{"collectionId":"b"}]})", "from"},
        {R"({"from":[]})", "from"},
        {R"({})", "from"},
        {R"({"from":[{"collectionId":"c"}],"offset":5})", "offset"},
        {R"({"from":[{"collectionId":"c"}],"select":{"fields":[]}})", "select"},
        {R"({"from":[{"collectionId":"c"}],"limit":-1})", "limit"},
        {R"({"from":[{"collectionId":"c"}],"limit":"ten"})", "limit"},
        {R"({"from":[{"collectionId":"c"}],"findNearest":{}})", "findNearest"},
        {R"({"from":[{"collectionId":"c"}],"where":{"compositeFilter":{"op":"OR","filters":[]}}})", "OR"},
        {R"({"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"a"},"op":"LIKE","value":{"nullValue":null}}}})",
         "where.fieldFilter: unknown operator LIKE"},
        {R"({"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"a"},"op":"EQUAL"}}})",
         "value"},
        {R"({"from":[{"collectionId":"c"}],"where":{"fieldFilter":{"field":{"fieldPath":"a..b"},"op":"EQUAL","value":{"nullValue":null}}}})",
         "fieldFilter.field"},
        {R"({"from":[{"collectionId":"c"}],"where":{"unaryFilter":{"field":{"fieldPath":"a"},"op":"IS_EMPTY"}}})",
         "IS_EMPTY"},
        {R"({"from":[{"collectionId":"c"}],"orderBy":[{"field":{"fieldPath":"a"},"direction":"UP"}]})",
         "orderBy[0].direction"},
        {R"({"from":[{"collectionId":"c"}],"startAt":{"values":[{"bogus":1}]}})", "startAt.values[0]"},
        {R"({"from":[{"collectionId":"a/b"}]})", "from[0]"},
    };
    for (const auto& [wire, fragment] : cases) {
        const auto decoded = decodeStructuredQuery(parsedJSON(wire), "", project);
        ASSERT_FALSE(decoded) << wire;
        // Each refusal is reported as the caller's mistake, whichever part of the query caused it.
        EXPECT_EQ(decoded.error().code, StatusCode::invalidArgument);
        EXPECT_NE(decoded.error().message.find(fragment), std::string::npos)
            << wire << " → " << decoded.error().message;
    }
    // limitToLast cannot be sent as it stands, so encoding refuses it until the query has been
    // reversed. The last three documents by ascending a are the first three by descending a, in
    // opposite order.
    QuerySpec last;
    last.collectionPath = "c";
    last.orderBy = {{field("a"), false}};
    last.limit = 3;
    last.limitToLast = true;
    EXPECT_FALSE(encodeStructuredQuery(last, project, database));
    EXPECT_TRUE(encodeStructuredQuery(reversedForLimitToLast(last), project, database));
}

TEST(QueryWire, AggregationsRoundTrip)
{
    QuerySpec query;
    query.collectionPath = "orders";
    query.filters = {{field("paid"), FilterOperator::equal, AnyValue(true)}};
    // A count has no field, while sum and average need one. The alias is the key under which each
    // result comes back.
    const std::vector<Aggregation> aggregations = {
        {Aggregation::Kind::count, std::nullopt, "n"},
        {Aggregation::Kind::sum, field("total"), "sum_total"},
        {Aggregation::Kind::average, field("total"), "avg_total"},
    };
    const auto request = encodeAggregationRequest(query, aggregations, project, database);
    ASSERT_TRUE(request) << request.error().message;
    // The aggregations sit next to the inner query inside structuredAggregationQuery. Their order
    // is kept, so each can be checked by index.
    const auto* entries = (*(*request->body["structuredAggregationQuery"])["aggregations"]).arrayValue();
    ASSERT_TRUE(entries);
    EXPECT_EQ(text((*entries)[0]), R"({"alias":"n","count":{}})");
    EXPECT_EQ(text((*entries)[1]), R"({"alias":"sum_total","sum":{"field":{"fieldPath":"total"}}})");
    EXPECT_EQ(text((*entries)[2]), R"({"alias":"avg_total","avg":{"field":{"fieldPath":"total"}}})");
    const auto decoded = decodeAggregationRequest(parsedJSON(text(request->body)), request->parentPath, project);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->query, query);
    EXPECT_EQ(decoded->aggregations, aggregations);

    // An integer, a double and a null. Firestore gives null as the average when there are no
    // numbers to average, and the key has to survive with that null and not be dropped.
    const DocumentData results{{"n", 3}, {"sum_total", 10.5}, {"avg_total", AnyValue()}};
    const auto reply = encodeAggregationResponse(results, Timestamp{1, 0}, project);
    const auto back = decodeAggregationResponse(parsedJSON(text(reply)), project);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, results);

    // Aliases default as the protocol says; a duplicate is refused.
    const auto defaulted = decodeAggregationRequest(
        parsedJSON(
            R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"c"}]},"aggregations":[{"count":{}}]}})"),
        "", project);
    ASSERT_TRUE(defaulted);
    // Default aliases are numbered from one, so the first unnamed aggregation is field_1.
    EXPECT_EQ(defaulted->aggregations[0].alias, "field_1");
    // Results are keyed by alias, so two aggregations called "a" would leave room for just one of
    // the values.
    EXPECT_FALSE(decodeAggregationRequest(
        parsedJSON(R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"c"}]},)"
                   R"("aggregations":[{"alias":"a","count":{}},{"alias":"a","count":{}}]}})"),
        "", project));
}

TEST(QueryWire, RunQueryRepliesSkipEntriesWithoutDocuments)
{
    DocumentSnapshot a = DocumentSnapshot::missing("c/a");
    a.fields = DocumentData{{"x", 1}};
    DocumentSnapshot b = DocumentSnapshot::missing("c/b");
    // An empty map still makes this an existing document. The decoder must keep it and skip just
    // the entries that have no document member.
    b.fields = DocumentData{};
    const auto reply = encodeRunQueryResponse({a, b}, Timestamp{5, 0}, project, database);
    const auto documents = decodeRunQueryResponse(parsedJSON(text(reply)), project, database);
    ASSERT_TRUE(documents);
    EXPECT_EQ(*documents, (std::vector<DocumentSnapshot>{a, b}));
    // An empty result is one entry with only the read time.
    const auto empty = encodeRunQueryResponse({}, Timestamp{5, 0}, project, database);
    EXPECT_EQ(text(empty), R"([{"readTime":"1970-01-01T00:00:05Z"}])");
    // The entry with the read time is not a result, so it must decode to an empty list and not to
    // one blank document.
    EXPECT_TRUE(decodeRunQueryResponse(empty, project, database)->empty());
    // The reply has to be an array; a single object is refused even though it has a document
    // member.
    EXPECT_FALSE(decodeRunQueryResponse(parsedJSON(R"({"document":{}})"), project, database));
}

} // namespace
} // namespace CloudBackend

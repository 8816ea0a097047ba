/*
 * Checks the pure query functions on small in-memory documents: completing the orderings,
 * validating a query, evaluating it, aggregating and comparing two results. Two builders, one for
 * documents and one for queries, supply the input, and a wrapper turns the pointer-based evaluator
 * into one that works on values. No backend, thread or clock is involved, so each expectation
 * follows from the literals in its test. Expected lists are compared in order, which makes the
 * value order across types part of what is checked.
 */
#include "CloudBackend/QueryEvaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CloudBackend {
namespace {

using DesktopCore::AnyValue;
using DesktopCore::Timestamp;
using Map = AnyValue::Map;

// The evaluator works on pointers. This wrapper points at the caller's documents and copies the
// ones that come back, so a test can keep and compare results as values while its input stays as
// it was.
std::vector<DocumentSnapshot> evaluateQuery(const std::vector<DocumentSnapshot>& documents, const QuerySpec& query,
                                            std::string_view database)
{
    std::vector<const DocumentSnapshot*> pointed;
    for (const auto& document : documents) pointed.push_back(&document);
    std::vector<DocumentSnapshot> result;
    for (const auto* document : CloudBackend::evaluateQueryInPlace(pointed, query, database)) result.push_back(*document);
    return result;
}

constexpr std::string_view database = "(default)";

// The update time defaults to 1, so two documents built without one share it. The comparison tests
// rely on that: only a different third argument makes a document look rewritten.
DocumentSnapshot document(std::string path, Map fields, std::int64_t updated = 1)
{
    DocumentSnapshot snapshot;
    snapshot.path = std::move(path);
    snapshot.fields = std::move(fields);
    snapshot.updateTime = Timestamp{updated, 0};
    return snapshot;
}

// The collection is fixed to "c", so test documents need paths such as "c/one", and a reference to
// "d/x" or "other/x" counts as foreign.
QuerySpec query(std::vector<Filter> filters = {}, std::vector<Ordering> orderings = {})
{
    QuerySpec spec;
    spec.collectionPath = "c";
    spec.filters = std::move(filters);
    spec.orderBy = std::move(orderings);
    return spec;
}

TEST(QueryEvaluation, ImplicitOrderingsFollowFiltersAndTheLastDirection)
{
    const auto a = FieldPath({"a"});
    const auto b = FieldPath({"b"});
    const auto name = FieldPath::documentID();
    using Orderings = std::vector<Ordering>;
    // Without filters or orderings the document ID alone decides, ascending.
    EXPECT_EQ(normalizedOrderings(query()), (Orderings{{name, false}}));
    // The appended document ID takes the direction of the last explicit ordering, here descending.
    EXPECT_EQ(normalizedOrderings(query({}, {{a, true}})), (Orderings{{a, true}, {name, true}}));
    // The filters name b before a, yet a is ordered first: the fields of inequality filters are
    // added in field order, not in filter order. notEqual counts as an inequality here.
    EXPECT_EQ(normalizedOrderings(query({{b, FilterOperator::greaterThan, 1}, {a, FilterOperator::notEqual, 1}})),
              (Orderings{{a, false}, {b, false}, {name, false}}));
    // An equality filter adds no ordering, so a does not appear.
    EXPECT_EQ(normalizedOrderings(query({{a, FilterOperator::equal, 1}}, {{b, true}})), (Orderings{{b, true}, {name, true}}));
    // The range field a is already ordered explicitly and is not added again; the document ID
    // follows a, the last ordering, and so is descending.
    EXPECT_EQ(normalizedOrderings(query({{a, FilterOperator::lessThan, 1}}, {{b, false}, {a, true}})),
              (Orderings{{b, false}, {a, true}, {name, true}}));
}

TEST(QueryEvaluation, ValidationNamesTheProblem)
{
    // One more than the ten values that not-in accepts.
    AnyValue::Array eleven(11, AnyValue(1));
    auto withLimit = query();
    withLimit.limit = 0;
    auto lastWithoutOrder = query();
    lastWithoutOrder.limit = 1;
    lastWithoutOrder.limitToLast = true;
    auto longCursor = query({}, {{FieldPath({"a"}), false}});
    // Ordering by a gives two orderings once the document ID is appended, so three cursor values
    // are one too many. The second is a valid reference, which leaves the length as the only
    // problem.
    longCursor.start = Cursor{{1, AnyValue(DesktopCore::DocumentReference{"(default)", "c/x"}), 3}, false};
    auto foreignCursor = query({}, {{FieldPath({"a"}), false}});
    // The length fits this time. The second value belongs to the implicit document ID ordering and
    // must name a document of "c", which "other/x" is not.
    foreignCursor.start = Cursor{{1, AnyValue(DesktopCore::DocumentReference{"(default)", "other/x"})}, false};
    auto badCollection = query();
    // Two segments name a document, not a collection.
    badCollection.collectionPath = "c/d";

    const std::vector<std::pair<std::string, QuerySpec>> invalid = {
        {"not-in over ten", query({{FieldPath({"a"}), FilterOperator::notIn, eleven}})},
        {"in with a non-array", query({{FieldPath({"a"}), FilterOperator::in, 1}})},
        {"range with NaN", query({{FieldPath({"a"}), FilterOperator::greaterThan, std::nan("")}})},
        {"document ID with a plain value", query({{FieldPath::documentID(), FilterOperator::equal, 1}})},
        {"document ID of another collection",
         query({{FieldPath::documentID(), FilterOperator::equal, DesktopCore::DocumentReference{"(default)", "d/x"}}})},
        {"document ID of another database",
         query({{FieldPath::documentID(), FilterOperator::equal, DesktopCore::DocumentReference{"other", "c/x"}}})},
        {"array-contains on the document ID",
         query({{FieldPath::documentID(), FilterOperator::arrayContains, DesktopCore::DocumentReference{"(default)", "c/x"}}})},
        {"zero limit", withLimit},
        {"limitToLast without orderBy", lastWithoutOrder},
        {"cursor longer than the orderings", longCursor},
        {"cursor naming another collection", foreignCursor},
        {"document path as collection", badCollection},
    };
    for (const auto& [name, spec] : invalid) {
        const auto result = validateQuery(spec, database);
        // Fatal, because the next line reads the error, which exists only when validation failed.
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().code, StatusCode::invalidArgument) << name;
    }
    // A list holding only null is valid, although null in a not-in list makes it match nothing, as
    // the next test shows.
    EXPECT_TRUE(validateQuery(query({{FieldPath({"a"}), FilterOperator::notIn, AnyValue::array({AnyValue()})}}), database));
}

TEST(QueryEvaluation, NotInWithNullAndRangesAcrossTypes)
{
    // The documents hold null, a number, a string, NaN and no field at all. They are not listed in
    // value order, so the expected lists also prove the sorting.
    const std::vector<DocumentSnapshot> documents = {
        document("c/null", {{"a", AnyValue()}}), document("c/one", {{"a", 1}}), document("c/text", {{"a", "1"}}),
        document("c/nan", {{"a", std::nan("")}}), document("c/none", {})};
    const auto ids = [&](const QuerySpec& spec) {
        std::vector<std::string> result;
        for (const auto& d : evaluateQuery(documents, spec, database)) result.emplace_back(d.id());
        return result;
    };
    using Ids = std::vector<std::string>;
    const auto a = FieldPath({"a"});
    // A null in the list empties the result, even for values that differ from each entry.
    EXPECT_EQ(ids(query({{a, FilterOperator::notIn, AnyValue::array({AnyValue(), 2})}})), Ids{});
    // Without null in the list, the null document matches too, but the one lacking the field still
    // does not. The result comes in value order: null, NaN, numbers, strings.
    EXPECT_EQ(ids(query({{a, FilterOperator::notIn, AnyValue::array({2})}})), (Ids{"null", "nan", "one", "text"}));
    EXPECT_EQ(ids(query({{a, FilterOperator::lessThan, 5}})), (Ids{"one"})) << "NaN is not below 5";
    // Unlike the C++ operator, the equality filter treats NaN as equal to NaN.
    EXPECT_EQ(ids(query({{a, FilterOperator::equal, std::nan("")}})), (Ids{"nan"}));
    // A range only reaches values of its operand's type. The empty string is the lowest string, so
    // "1" matches while the number 1 does not.
    EXPECT_EQ(ids(query({{a, FilterOperator::greaterThanOrEqual, ""}})), (Ids{"text"}));
    EXPECT_EQ(ids(query({}, {{a, false}})), (Ids{"null", "nan", "one", "text"})) << "a missing field drops out";
}

TEST(QueryEvaluation, LimitToLastReversesIntoAForwardQuery)
{
    auto spec = query({}, {{FieldPath({"n"}), false}});
    spec.limit = 2;
    spec.limitToLast = true;
    // The start cursor leaves out 2 itself and the end cursor leaves out 5, so of the values 1 to
    // 6 only 3 and 4 remain.
    spec.start = Cursor{{2}, true};
    spec.end = Cursor{{5}, false};
    std::vector<DocumentSnapshot> documents;
    for (int n = 1; n <= 6; ++n) documents.push_back(document("c/d" + std::to_string(n), {{"n", n}}));

    const auto direct = evaluateQuery(documents, spec, database);
    ASSERT_EQ(direct.size(), 2u);
    // The result stays in the query's own ascending order although the limit counts from the end.
    EXPECT_EQ(direct[0].id(), "d3");
    EXPECT_EQ(direct[1].id(), "d4");

    // The reversed query drops limitToLast and turns the ordering to descending. Running it
    // forward and reversing its answer must give the same documents as the direct evaluation.
    const auto reversed = reversedForLimitToLast(spec);
    EXPECT_FALSE(reversed.limitToLast);
    EXPECT_TRUE(reversed.orderBy[0].descending);
    auto forward = evaluateQuery(documents, reversed, database);
    std::reverse(forward.begin(), forward.end());
    EXPECT_EQ(forward, direct);
}

TEST(QueryEvaluation, SumsStayIntegralUntilTheyCannot)
{
    // The largest 64-bit integer plus 1 is 2 to the power 63, one more than the type can hold.
    const std::vector<DocumentSnapshot> big = {document("c/a", {{"n", std::numeric_limits<std::int64_t>::max()}}),
                                               document("c/b", {{"n", 1}})};
    // The last member of each aggregation is the key its value has in the result.
    const std::vector<Aggregation> aggregations = {{Aggregation::Kind::sum, FieldPath({"n"}), "s"},
                                                   {Aggregation::Kind::average, FieldPath({"n"}), "avg"},
                                                   {Aggregation::Kind::count, std::nullopt, "c"},
                                                   {Aggregation::Kind::average, FieldPath({"missing"}), "none"}};
    const auto result = evaluateAggregations(big, aggregations);
    ASSERT_TRUE(result.at("s").doubleValue()) << "an overflowing integer sum becomes a double";
    EXPECT_DOUBLE_EQ(*result.at("s").doubleValue(), 9223372036854775808.0);
    EXPECT_EQ(result.at("c"), AnyValue(2));
    // An average with no numbers to work on is null, not zero.
    EXPECT_TRUE(result.at("none").isNull());
    ASSERT_TRUE(result.at("avg").doubleValue());

    // The text value is skipped by sum and average but its document is counted: the sum is 2 + 3 =
    // 5, the average 5 / 2 = 2.5 and the count 3.
    const std::vector<DocumentSnapshot> small = {document("c/a", {{"n", 2}}), document("c/b", {{"n", 3}}),
                                                 document("c/c", {{"n", "x"}})};
    const auto plain = evaluateAggregations(small, aggregations);
    EXPECT_EQ(plain.at("s"), AnyValue(5));
    EXPECT_EQ(plain.at("avg"), AnyValue(2.5));
    EXPECT_EQ(plain.at("c"), AnyValue(3));
}

TEST(QueryEvaluation, DiffReportsRemovalsThenAdditionsAndModifications)
{
    const std::vector<DocumentSnapshot> before = {document("c/a", {{"n", 1}}), document("c/b", {{"n", 2}}),
                                                  document("c/c", {{"n", 3}})};
    // c is unchanged and only moves from the third place to the first, a has new contents and a
    // later update time, b is gone and d is new.
    const std::vector<DocumentSnapshot> after = {document("c/c", {{"n", 3}}), document("c/a", {{"n", 9}}, 2),
                                                 document("c/d", {{"n", 4}})};
    const auto changes = diffResults(before, after);
    // Three changes, not four: c moved but its contents did not change, so it is not reported.
    ASSERT_EQ(changes.size(), 3u);
    // The removal comes first, with its index in the old result. The others follow in the order of
    // the new result, a at 1 and then d at 2.
    EXPECT_EQ(changes[0].type, DocumentChangeType::removed);
    EXPECT_EQ(changes[0].document.id(), "b");
    EXPECT_EQ(changes[0].oldIndex, 1);
    EXPECT_EQ(changes[1].type, DocumentChangeType::modified);
    EXPECT_EQ(changes[1].document.id(), "a");
    EXPECT_EQ(changes[1].oldIndex, 0);
    EXPECT_EQ(changes[1].newIndex, 1);
    EXPECT_EQ(changes[2].type, DocumentChangeType::added);
    EXPECT_EQ(changes[2].newIndex, 2);
    EXPECT_TRUE(diffResults(after, after).empty()) << "an unchanged result reports nothing";
}

// With the same update time, the fields decide, compared as the value order compares maps.
TEST(QueryEvaluation, DiffWithTheSameUpdateTimeComparesTheFields)
{
    // Each case gives the fields before and after, and whether that must count as a modification.
    const struct {
        const char* what;
        Map before;
        Map after;
        bool modified;
    } cases[] = {
        {"an integer and the equal double", {{"n", 1}}, {{"n", 1.0}}, false},
        {"NaN and NaN", {{"n", std::nan("")}}, {{"n", std::nan("")}}, false},
        {"a nested value changed", {{"m", Map{{"k", "a"}}}}, {{"m", Map{{"k", "b"}}}}, true},
        {"a field renamed", {{"a", 1}}, {{"b", 1}}, true},
        {"a field added", {{"a", 1}}, {{"a", 1}, {"b", 2}}, true},
        {"no fields at all", {}, {}, false},
    };
    for (const auto& testCase : cases) {
        // Both documents get the builder's default update time, so only their fields can produce a
        // change.
        const auto changes = diffResults({document("c/a", testCase.before)}, {document("c/a", testCase.after)});
        EXPECT_EQ(changes.size(), testCase.modified ? 1u : 0u) << testCase.what;
    }
    // Resetting the fields leaves a document without even an empty map. That differs from having
    // an empty map, so this pair reports one change where the case of two empty maps reports none.
    auto fieldless = document("c/a", {});
    fieldless.fields.reset();
    EXPECT_EQ(diffResults({fieldless}, {document("c/a", {})}).size(), 1u) << "a document that gains its fields";
}

} // namespace
} // namespace CloudBackend

// The rules of document queries that the embedded engine and the server share, so both answer alike.

#pragma once

#include "CloudBackend/Firestore.h"

#include <expected>
#include <string_view>
#include <vector>

namespace CloudBackend {

// Query semantics shared by the embedded engine and the server, so both answer alike.

// The most values "in" and "array-contains-any" take; "not-in" takes at most 10.
inline constexpr std::size_t maxDisjunctionValues = 30;
inline constexpr std::size_t maxNotInValues = 10;

// Refuses malformed queries (invalidArgument): empty collection path, disjunction values that are
// not a non-empty array within the limits, range comparisons with null or NaN, array-contains on
// the document ID, a document-ID filter or cursor value that is not a reference into the queried
// collection, a limit below one, limitToLast without an explicit ordering, a cursor with more
// values than orderings. (A "not-in" holding null is valid and matches nothing.)
std::expected<void, BackendError> validateQuery(const QuerySpec& query, std::string_view database);

// The orderings the query runs with: the explicit ones; then every field with an inequality filter
// (<, <=, >, >=, !=, not-in) not already ordered, by field path; then the document ID. The implicit
// ones take the direction of the last explicit ordering (ascending when there is none).
std::vector<Ordering> normalizedOrderings(const QuerySpec& query);

// The value a document has for a field path; the document-ID path gives its reference.
std::optional<AnyValue> orderingValue(const DocumentSnapshot& document, const FieldPath& field,
                                      std::string_view database);

// Whether a document passes every filter. A document without a filtered field never passes (also
// for != and not-in). Range filters match only values of the filter value's type (numbers count
// as one type) and never NaN; == and in use the value order's equality (1 == 1.0, NaN == NaN).
bool matchesFilters(const DocumentSnapshot& document, const QuerySpec& query, std::string_view database);

// The query's result from the documents of its collection (in any order), kept elsewhere: filters,
// documents lacking an ordered field dropped, ordering, cursors, then limit (limitToLast keeps the
// last ones, still in query order), as pointers into the candidates' documents, copying none.
std::vector<const DocumentSnapshot*> evaluateQueryInPlace(const std::vector<const DocumentSnapshot*>& candidates,
                                                          const QuerySpec& query, std::string_view database);

// The aggregations over a query's result, keyed by alias: count an integer; sum an integer while
// every summed value is an integer and the total fits, else a double; average a double, or null
// when no document has a numeric value there. Non-numeric values are ignored.
DocumentData evaluateAggregations(const std::vector<DocumentSnapshot>& result, const std::vector<Aggregation>& aggregations);

// The cursor values a snapshot gives for the normalised orderings (the document ID as a reference).
std::vector<AnyValue> cursorValues(const DocumentSnapshot& document, const std::vector<Ordering>& orderings,
                                   std::string_view database);

// limitToLast in the form the wire protocol knows: every ordering reversed, start and end cursors
// swapped, limitToLast cleared. Running it and reversing the result gives the original query's.
QuerySpec reversedForLimitToLast(const QuerySpec& query);

// The changes between two results, as a listener reports them: removals first, in old order, then
// additions and modifications in new order; oldIndex is the position in `previous`, newIndex in
// `current`. A document whose update time and fields are unchanged is not reported.
std::vector<DocumentChange> diffResults(const std::vector<DocumentSnapshot>& previous,
                                        const std::vector<DocumentSnapshot>& current);

} // namespace CloudBackend

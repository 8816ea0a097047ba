// How a document query is checked, ordered, filtered and cut by its cursors and limit.

#include "CloudBackend/QueryEvaluation.h"

#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/ValueOrder.h"
#include "DesktopCore/Expected.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace CloudBackend {

namespace {

BackendError invalidQuery(std::string message)
{
    return BackendError(Service::firestore, StatusCode::invalidArgument, "invalid query: " + std::move(message));
}

// The operators that compare by order. matches confines them to one type, and validateQuery
// refuses null and NaN as their bound.
bool isRange(FilterOperator op)
{
    return op == FilterOperator::lessThan || op == FilterOperator::lessThanOrEqual || op == FilterOperator::greaterThan ||
           op == FilterOperator::greaterThanOrEqual;
}

// Wider than isRange: != and not-in also make their field an implicit ordering in
// normalizedOrderings, yet they may still take null or NaN as a value.
bool isInequality(FilterOperator op)
{
    return isRange(op) || op == FilterOperator::notEqual || op == FilterOperator::notIn;
}

bool isNaN(const AnyValue& value)
{
    const auto number = value.doubleValue();
    return number && std::isnan(*number);
}

// Drops the last segment: "users/a/posts/b" gives "users/a/posts". Without a slash the result is
// empty. The view points into the argument.
std::string_view parentOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Accepts only a reference to a direct child of the queried collection, in the same database. For
// the collection "users", "users/a" passes and "users/a/posts/b" does not. Plain identifier
// strings are refused too, so they have to be turned into references before validation.
std::expected<void, BackendError> checkDocumentIDValue(const AnyValue& value, const QuerySpec& query,
                                                        std::string_view database)
{
    const auto* reference = value.referenceValue();
    if (!reference) return std::unexpected(invalidQuery("document-ID values are identifiers or references"));
    if (reference->database != database || !validateDocumentPath(reference->path) ||
        parentOf(reference->path) != query.collectionPath)
        return std::unexpected(invalidQuery("a document-ID value must name a document of " + query.collectionPath));
    return {};
}

bool contains(const AnyValue::Array& elements, const AnyValue& value)
{
    return std::any_of(elements.begin(), elements.end(), [&](const AnyValue& element) { return valuesEqual(element, value); });
}

// Tests one value that is present; matchesFilters has already dropped documents lacking the field.
// So != and not-in do not match a missing field either.
bool matches(const AnyValue& value, const Filter& filter)
{
    switch (filter.op) {
    case FilterOperator::equal: return valuesEqual(value, filter.value);
    case FilterOperator::notEqual: return !valuesEqual(value, filter.value);
    case FilterOperator::lessThan:
    case FilterOperator::lessThanOrEqual:
    case FilterOperator::greaterThan:
    case FilterOperator::greaterThanOrEqual: {
        // Ranges stay within one type, and NaN is not ordered against a bound.
        if (typeOrder(value) != typeOrder(filter.value) || isNaN(value)) return false;
        const auto order = compareValues(value, filter.value);
        switch (filter.op) {
        case FilterOperator::lessThan: return order < 0;
        case FilterOperator::lessThanOrEqual: return order <= 0;
        case FilterOperator::greaterThan: return order > 0;
        // Only greaterThanOrEqual is left, given the outer case labels.
        default: return order >= 0;
        }
    }
    case FilterOperator::arrayContains: {
        const auto* elements = value.arrayValue();
        return elements && contains(*elements, filter.value);
    }
    case FilterOperator::arrayContainsAny: {
        // A field that is not an array yields a null pointer and simply does not match; it is no
        // error.
        const auto* elements = value.arrayValue();
        const auto* wanted = filter.value.arrayValue();
        if (!elements || !wanted) return false;
        // One common element is enough: a field [1, 2] matches the wanted values [2, 9].
        return std::any_of(wanted->begin(), wanted->end(), [&](const AnyValue& one) { return contains(*elements, one); });
    }
    case FilterOperator::in: {
        const auto* wanted = filter.value.arrayValue();
        return wanted && contains(*wanted, value);
    }
    case FilterOperator::notIn: {
        const auto* unwanted = filter.value.arrayValue();
        // Holding null, not-in matches nothing.
        if (!unwanted || contains(*unwanted, AnyValue())) return false;
        return !contains(*unwanted, value);
    }
    }
    return false;
}

// The ordering position of a document against cursor values (a prefix of the orderings).
std::strong_ordering compareToCursor(const std::vector<AnyValue>& documentValues, const Cursor& cursor,
                                     const std::vector<Ordering>& orderings)
{
    // Stops at the shorter list. With orderings by age and document ID and a cursor holding just
    // 30, every document of age 30 compares equal, and the cursor's inclusive flag then decides
    // for all of them together.
    for (std::size_t index = 0; index < cursor.values.size() && index < orderings.size(); ++index) {
        auto order = compareValues(documentValues[index], cursor.values[index]);
        // Flips the result so that "less" means "earlier in the output". Descending, a document
        // with 10 against a cursor at 20 becomes greater, that is, after the cursor.
        if (orderings[index].descending) order = 0 <=> order;
        if (order != 0) return order;
    }
    return std::strong_ordering::equal;
}

} // namespace

// Checks the query's shape without looking at documents, and reports the first problem found.
// evaluateQueryInPlace does not repeat these checks, so a query should pass here first.
std::expected<void, BackendError> validateQuery(const QuerySpec& query, std::string_view database)
{
    TRY(validateCollectionPath(query.collectionPath));
    for (const auto& filter : query.filters) {
        if (filter.field.isEmpty()) return std::unexpected(invalidQuery("empty field path"));
        const bool disjunction = filter.op == FilterOperator::in || filter.op == FilterOperator::notIn ||
                                 filter.op == FilterOperator::arrayContainsAny;
        if (disjunction) {
            const auto* values = filter.value.arrayValue();
            if (!values || values->empty())
                return std::unexpected(invalidQuery("in, not-in and array-contains-any take a non-empty array"));
            const auto limit = filter.op == FilterOperator::notIn ? maxNotInValues : maxDisjunctionValues;
            if (values->size() > limit)
                return std::unexpected(invalidQuery("at most " + std::to_string(limit) + " values in one filter"));
        }
        // Covers the four ordering operators only; equality and != with null or NaN pass.
        if (isRange(filter.op) && (filter.value.isNull() || isNaN(filter.value)))
            return std::unexpected(invalidQuery("null and NaN only take == and !="));
        if (filter.field.isDocumentID()) {
            if (filter.op == FilterOperator::arrayContains || filter.op == FilterOperator::arrayContainsAny)
                return std::unexpected(invalidQuery("array-contains on the document ID"));
            // For in and not-in the value is a list, and each entry must name a document of the
            // collection; otherwise the value itself must.
            if (const auto* values = filter.value.arrayValue()) {
                for (const auto& value : *values) TRY(checkDocumentIDValue(value, query, database));
            } else {
                TRY(checkDocumentIDValue(filter.value, query, database));
            }
        }
    }
    for (const auto& ordering : query.orderBy)
        if (ordering.field.isEmpty()) return std::unexpected(invalidQuery("empty field path in orderBy"));
    if (query.limit && *query.limit <= 0) return std::unexpected(invalidQuery("a limit must be positive"));
    if (query.limitToLast && query.orderBy.empty())
        return std::unexpected(invalidQuery("limitToLast needs at least one orderBy"));
    // Cursors are checked against the normalized orderings because they may also give values for
    // the implicit ones. A query with only a filter age > 5 sorts by age and document ID, so two
    // cursor values are allowed and three are not.
    const auto orderings = normalizedOrderings(query);
    for (const auto* cursor : {&query.start, &query.end}) {
        // Both cursors are optional; the pointer itself is never null, but the optional behind it
        // may be empty.
        if (!*cursor) continue;
        if ((*cursor)->values.size() > orderings.size())
            return std::unexpected(invalidQuery("a cursor has more values than the query has orderings"));
        for (std::size_t index = 0; index < (*cursor)->values.size(); ++index)
            if (orderings[index].field.isDocumentID()) TRY(checkDocumentIDValue((*cursor)->values[index], query, database));
    }
    return {};
}

// Builds the full sort order: the explicit orderings, then inequality fields not among them, then
// the document ID unless already ordered. Ordering by a descending with filters on c > 1, b != 2
// and c < 9 gives a, b, c and the ID, all descending. Validation, sorting and cursors must all use
// this same list, since cursor values are matched to it by position.
std::vector<Ordering> normalizedOrderings(const QuerySpec& query)
{
    std::vector<Ordering> orderings = query.orderBy;
    // Implicit orderings take the direction of the last explicit one, or ascending when there is
    // none. It is read before anything is appended.
    const bool descending = !orderings.empty() && orderings.back().descending;
    const auto isOrdered = [&](const FieldPath& field) {
        return std::any_of(orderings.begin(), orderings.end(), [&](const Ordering& o) { return o.field == field; });
    };
    std::vector<FieldPath> inequalityFields;
    for (const auto& filter : query.filters)
        if (isInequality(filter.op) && !isOrdered(filter.field)) inequalityFields.push_back(filter.field);
    // Two filters on one field, such as c > 1 and c < 9, collect it twice. Sorting puts equal
    // fields side by side, as std::unique needs, and makes the implicit order independent of the
    // order of the filters.
    std::sort(inequalityFields.begin(), inequalityFields.end());
    inequalityFields.erase(std::unique(inequalityFields.begin(), inequalityFields.end()), inequalityFields.end());
    for (auto& field : inequalityFields)
        if (!field.isDocumentID()) orderings.push_back({std::move(field), descending});
    if (!isOrdered(FieldPath::documentID())) orderings.push_back({FieldPath::documentID(), descending});
    return orderings;
}

// The value that filters, sorting and cursors see for a field. The document ID becomes a full
// reference, so it can be compared with the references validateQuery demands. Empty means the
// field is absent, which differs from a stored null.
std::optional<AnyValue> orderingValue(const DocumentSnapshot& document, const FieldPath& field, std::string_view database)
{
    if (field.isDocumentID()) return AnyValue(DesktopCore::DocumentReference{std::string(database), document.path});
    if (const auto* value = document.get(field)) return *value;
    return std::nullopt;
}

// All filters must hold, and a query without filters matches every existing document. Neither the
// collection path nor the cursors are considered here.
bool matchesFilters(const DocumentSnapshot& document, const QuerySpec& query, std::string_view database)
{
    if (!document.exists()) return false;
    for (const auto& filter : query.filters) {
        const auto value = orderingValue(document, filter.field, database);
        if (!value || !matches(*value, filter)) return false;
    }
    return true;
}

// Filters, sorts, applies the cursors and then the limit, in that order; an earlier limit would
// count rows the cursors remove. The result points at the caller's snapshots, which must outlive
// it. Candidates must be non-null and already belong to the queried collection, as their paths are
// not compared with it.
std::vector<const DocumentSnapshot*> evaluateQueryInPlace(const std::vector<const DocumentSnapshot*>& candidates,
                                                          const QuerySpec& query, std::string_view database)
{
    const auto orderings = normalizedOrderings(query);
    // Documents stay where they are.
    struct Row {
        // One value per ordering, in the same positions, fetched once so that sorting need not
        // look fields up for every comparison.
        std::vector<AnyValue> values;
        const DocumentSnapshot* document = nullptr;
    };
    std::vector<Row> rows;
    rows.reserve(candidates.size());
    for (const auto* document : candidates) {
        if (!matchesFilters(*document, query, database)) continue;
        Row row;
        row.values.reserve(orderings.size());
        bool complete = true;
        for (const auto& ordering : orderings) {
            auto value = orderingValue(*document, ordering.field, database);
            // A document lacking any ordered field is left out, even if no filter mentions that
            // field. This also ensures that the comparisons below can index every row by every
            // ordering.
            if (!value) {
                complete = false;
                break;
            }
            row.values.push_back(std::move(*value));
        }
        if (!complete) continue;
        row.document = document;
        rows.push_back(std::move(row));
    }

    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (std::size_t index = 0; index < orderings.size(); ++index) {
            auto order = compareValues(a.values[index], b.values[index]);
            if (orderings[index].descending) order = 0 <=> order;
            if (order != 0) return order < 0;
        }
        // Equal in every ordering must give false, because std::sort requires a strict ordering.
        // Distinct documents differ at least in the document ID, so this happens only when a
        // document is compared with itself or a duplicate.
        return false;
    });

    std::vector<const DocumentSnapshot*> kept;
    kept.reserve(rows.size());
    for (const auto& row : rows) {
        if (query.start) {
            const auto order = compareToCursor(row.values, *query.start, orderings);
            // Drops rows before the start, and those level with it unless the cursor is inclusive.
            // The end cursor mirrors this.
            if (order < 0 || (order == 0 && !query.start->inclusive)) continue;
        }
        if (query.end) {
            const auto order = compareToCursor(row.values, *query.end, orderings);
            if (order > 0 || (order == 0 && !query.end->inclusive)) continue;
        }
        kept.push_back(row.document);
    }

    if (query.limit && *query.limit >= 0 && kept.size() > static_cast<std::size_t>(*query.limit)) {
        const auto keep = static_cast<std::size_t>(*query.limit);
        // The last rows are kept in their sorted order: of five rows with a limit of 2, the first
        // three are erased. The other branch keeps the first two.
        if (query.limitToLast)
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep));
        else
            kept.resize(keep);
    }
    return kept;
}

// Works on the documents as given, so filters, cursors and limit must already be applied. Each
// answer is stored under its alias; a repeated alias keeps the last one.
DocumentData evaluateAggregations(const std::vector<DocumentSnapshot>& result, const std::vector<Aggregation>& aggregations)
{
    DocumentData answers;
    for (const auto& aggregation : aggregations) {
        if (aggregation.kind == Aggregation::Kind::count) {
            // Counts documents, whether or not they hold any particular field.
            answers[aggregation.alias] = AnyValue(static_cast<std::int64_t>(result.size()));
            continue;
        }
        std::int64_t integerSum = 0;
        double doubleSum = 0;
        // Stays true while every number seen is an integer and the exact sum fits in 64 bits. Both
        // sums run side by side, so the double total is complete whenever this turns false.
        bool integral = true;
        std::int64_t numericCount = 0;
        for (const auto& document : result) {
            const auto* value = aggregation.field ? document.get(*aggregation.field) : nullptr;
            if (!value) continue;
            // Integers are tried first so that they enter the exact sum. Absent and non-numeric
            // values are ignored, and do not count towards the average.
            if (const auto integer = value->intValue()) {
                ++numericCount;
                doubleSum += static_cast<double>(*integer);
                // Once the flag is false the integer sum is no longer updated or read, so the
                // wrapped value an overflow leaves there does no harm.
                if (integral && __builtin_add_overflow(integerSum, *integer, &integerSum)) integral = false;
            } else if (const auto number = value->doubleValue()) {
                ++numericCount;
                doubleSum += *number;
                integral = false;
            }
        }
        if (aggregation.kind == Aggregation::Kind::sum)
            answers[aggregation.alias] = integral ? AnyValue(integerSum) : AnyValue(doubleSum);
        else
            answers[aggregation.alias] =
                numericCount == 0 ? AnyValue() : AnyValue(doubleSum / static_cast<double>(numericCount));
    }
    return answers;
}

// Turns a document into a cursor position. The orderings should be the normalized ones: their
// document ID makes the position unique among documents that tie on the other fields.
std::vector<AnyValue> cursorValues(const DocumentSnapshot& document, const std::vector<Ordering>& orderings,
                                   std::string_view database)
{
    std::vector<AnyValue> values;
    values.reserve(orderings.size());
    // Each ordering must yield a value to keep positions aligned, so an absent field becomes null.
    for (const auto& ordering : orderings) values.push_back(orderingValue(document, ordering.field, database).value_or(AnyValue()));
    return values;
}

// Lets the last rows be found by reading forwards from the other end. For values 1 to 5 ascending
// with a limit of 2, the reversed query yields 5, 4, so the caller has to reverse the rows to get
// 4, 5. At least one explicit ordering is needed: implicit ones follow the last explicit
// direction, and without it they would not flip.
QuerySpec reversedForLimitToLast(const QuerySpec& query)
{
    QuerySpec reversed = query;
    for (auto& ordering : reversed.orderBy) ordering.descending = !ordering.descending;
    // With the sort direction flipped, the old end is where reading begins. Each cursor keeps its
    // own inclusive flag.
    std::swap(reversed.start, reversed.end);
    reversed.limitToLast = false;
    return reversed;
}

// Matches documents by path and lists removals first, in their old order, then additions and
// modifications in the new order. Indexes refer to the complete old and new lists, with -1 for no
// position. From [a, b] to [b, c] it gives a removed (0, -1) and c added (-1, 1). An unchanged b
// is not reported, although it moved from 1 to 0.
std::vector<DocumentChange> diffResults(const std::vector<DocumentSnapshot>& previous,
                                        const std::vector<DocumentSnapshot>& current)
{
    // The keys are views of the paths inside the two input lists, which stay unchanged during the
    // call.
    std::unordered_map<std::string_view, std::size_t> previousIndex;
    std::unordered_map<std::string_view, std::size_t> currentIndex;
    for (std::size_t index = 0; index < previous.size(); ++index) previousIndex.emplace(previous[index].path, index);
    for (std::size_t index = 0; index < current.size(); ++index) currentIndex.emplace(current[index].path, index);

    std::vector<DocumentChange> changes;
    for (std::size_t index = 0; index < previous.size(); ++index)
        if (!currentIndex.contains(previous[index].path))
            changes.push_back({DocumentChangeType::removed, previous[index], static_cast<std::int64_t>(index), -1});
    for (std::size_t index = 0; index < current.size(); ++index) {
        const auto found = previousIndex.find(current[index].path);
        if (found == previousIndex.end()) {
            changes.push_back({DocumentChangeType::added, current[index], -1, static_cast<std::int64_t>(index)});
            continue;
        }
        const auto& before = previous[found->second];
        // A long result is diffed on every change to any of its documents: the fields are
        // compared in place, and only when the update times leave it open and the two snapshots
        // do not share them.
        const bool modified = before.updateTime != current[index].updateTime || !before.fields ||
                              !current[index].fields ||
                              (!before.fields.sharesWith(current[index].fields) &&
                               !mapsEqual(*before.fields, *current[index].fields));
        if (modified)
            changes.push_back({DocumentChangeType::modified, current[index], static_cast<std::int64_t>(found->second),
                               static_cast<std::int64_t>(index)});
    }
    return changes;
}

} // namespace CloudBackend

// Ordered, limited queries of the embedded engine answered from an index on the ordered field.

#include "CloudBackend/Local/LocalEngine.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/Local/ValueEncoding.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace CloudBackend {

namespace {

// The field path of a key expression's text, parsed once per thread and text.
const std::vector<std::string>* segmentsOf(std::string_view canonical)
{
    thread_local std::unordered_map<std::string, std::vector<std::string>> parsed;
    if (const auto found = parsed.find(std::string(canonical)); found != parsed.end()) return &found->second;
    auto field = FieldPath::parseCanonical(canonical);
    if (!field) return nullptr;
    // A handful of ordered fields in practice; a forged stream of texts cannot grow it for good.
    if (parsed.size() >= 256) parsed.clear();
    return &parsed.emplace(std::string(canonical), field->segments()).first->second;
}

std::string sqlText(std::string_view text)
{
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

// Whether the query has the form an order index answers exactly as the evaluation would: then its
// result is the first `limit` documents in (key, path) order, in the scan's direction, that pass
// the filters (a document without the ordered field has no key and is not in the index).
bool servedByOrderIndex(const QuerySpec& query)
{
    return query.limit && query.orderBy.size() == 1 && !query.orderBy.front().field.isDocumentID() &&
           !query.start && !query.end && normalizedOrderings(query).size() == 2;
}

} // namespace

std::expected<void, DesktopCore::SQLiteError> defineOrderKey(DesktopCore::SQLiteDatabase& database)
{
    return database.defineKeyFunction("order_key", [](std::span<const std::uint8_t> fields, std::string_view path) {
        const auto* segments = segmentsOf(path);
        return segments ? orderKeyAt(fields, *segments) : std::optional(DesktopCore::Bytes{unorderedKey});
    });
}

std::expected<std::string, BackendError> DocumentStore::orderIndex(const std::string& keyExpression)
{
    {
        std::lock_guard lock(keptMutex_);
        if (const auto found = orderIndexes_.find(keyExpression); found != orderIndexes_.end()) return found->second;
    }
    const std::span text(reinterpret_cast<const std::uint8_t*>(keyExpression.data()), keyExpression.size());
    auto name = "documents_order_" + DesktopCore::hexString(text);
    // Made once per database file; every later write keeps it current.
    if (const auto made = database_->exec("CREATE INDEX IF NOT EXISTS " + name + " ON documents (database, parent, " +
                                          keyExpression + ", path)");
        !made)
        return std::unexpected(storageFailure(Service::firestore, made.error()));
    std::lock_guard lock(keptMutex_);
    orderIndexes_.emplace(keyExpression, name);
    return name;
}

std::expected<std::optional<DocumentStore::DocumentsInPlace>, BackendError>
DocumentStore::runOrderedQuery(const std::string& database, const QuerySpec& query)
{
    if (!servedByOrderIndex(query)) return std::nullopt;
    {
        // A collection in memory answers at least as fast from there.
        std::lock_guard lock(keptMutex_);
        if (kept_.contains(std::pair{database, query.collectionPath})) return std::nullopt;
    }
    const auto key = "order_key(fields, " + sqlText(query.orderBy.front().field.canonicalString()) + ")";
    const auto index = TRY(orderIndex(key));
    const auto from = " FROM documents INDEXED BY " + index + " WHERE database = ?1 AND parent = ?2 AND " + key;

    const auto unordered = database_->queryFirst("SELECT 1 AS found" + from + " = ?3 LIMIT 1",
                                                 {database, query.collectionPath, DesktopCore::Bytes{unorderedKey}});
    if (!unordered) return std::unexpected(storageFailure(Service::firestore, unordered.error()));
    if (*unordered) return std::nullopt;

    // limitToLast reads from the end of the ordering; ties by path take the ordering's direction.
    const bool descending = query.orderBy.front().descending != query.limitToLast;
    const std::string direction = descending ? " DESC" : " ASC";
    const auto select = "SELECT path, fields, create_seconds, create_nanos, update_seconds, update_nanos, " + key + " AS order_value" +
                        from + " IS NOT NULL";
    const auto order = " ORDER BY " + key + direction + ", path" + direction + " LIMIT ?3";
    const auto first = select + order;
    const auto next = select + " AND (" + key + ", path) " + (descending ? "<" : ">") + " (?4, ?5)" + order;

    const auto limit = static_cast<std::size_t>(*query.limit);
    // Most pages are filled by their first batch; a selective filter reads on in larger ones.
    auto batch = static_cast<std::int64_t>(std::clamp<std::size_t>(limit + 8, 16, 1000));
    auto kept = std::make_shared<std::vector<DocumentSnapshot>>();
    std::optional<std::pair<DesktopCore::Bytes, std::string>> after;
    while (kept->size() < limit) {
        const auto rows = after ? database_->query(next, {database, query.collectionPath, batch, after->first, after->second})
                                : database_->query(first, {database, query.collectionPath, batch});
        if (!rows) return std::unexpected(storageFailure(Service::firestore, rows.error()));
        for (const auto& row : *rows) {
            auto path = row.string("path").value_or("");
            auto document = TRY(snapshotFromRow(row, path));
            if (matchesFilters(document, query, database)) kept->push_back(std::move(document));
            if (kept->size() == limit) break;
        }
        if (rows->size() < static_cast<std::size_t>(batch) || kept->size() == limit) break;
        after = std::pair{rows->back().data("order_value").value_or(DesktopCore::Bytes{}), rows->back().string("path").value_or("")};
        batch = std::min<std::int64_t>(batch * 2, 4000);
    }
    if (query.limitToLast) std::reverse(kept->begin(), kept->end());
    DocumentsInPlace found;
    found.documents.reserve(kept->size());
    for (const auto& document : *kept) found.documents.push_back(&document);
    found.kept = std::move(kept);
    return found;
}

} // namespace CloudBackend

// The document service as the application sees it: placeholders, snapshots, queries, writes and listeners.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/DocumentFields.h"
#include "CloudBackend/FieldPaths.h"
#include "CloudBackend/ListenerRegistration.h"
#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;
using DocumentData = DesktopCore::AnyValue::Map;

// The name of the default database; a tenant's database is named by its tenant key.
inline constexpr std::string_view defaultDatabaseName = "(default)";

// Placeholders in write data. Each is an AnyValue map with the single member "__fieldValue__" (a
// field name the backend reserves, so no stored document can hold one), accepted as a value
// anywhere in the maps given to set, set-merge and update, but not inside arrays. deleteField()
// is allowed only in update and set-merge data.
struct FieldValue {
    static constexpr std::string_view sentinelKey = "__fieldValue__";
    enum class Kind { serverTimestamp, deleteField, increment };

    // Replaced by the commit time of the write.
    static AnyValue serverTimestamp();
    // Adds `by` (an integer or a double) to the stored number at commit; a missing or non-numeric
    // field starts from 0. Integers stay integers unless either side is a double.
    static AnyValue increment(AnyValue by);
    // The amount of an increment placeholder.
    static const AnyValue* incrementOperand(const AnyValue& value);
    // Removes the field.
    static AnyValue deleteField();
    // The placeholder a value is, or none for ordinary data.
    static std::optional<Kind> kindOf(const AnyValue& value);
};

// Where a read is answered. Neither implementation keeps a cache: `standard` and `server` read the
// backend; `cache` fails with unavailable.
enum class Source { standard, server, cache };

// No implementation applies writes locally before the backend acknowledges them (every write
// blocks until committed), so hasPendingWrites is always false, and a server timestamp is always
// read back as the commit time the backend wrote: an estimate never arises.
struct SnapshotMetadata {
    bool fromCache = false;
    bool hasPendingWrites = false;

    friend bool operator==(const SnapshotMetadata&, const SnapshotMetadata&) = default;
};

struct DocumentSnapshot {
    // Relative to the database root ("users/alice").
    std::string path;
    // None when no document exists there. Copies of a snapshot share the fields.
    DocumentFields fields;
    std::optional<DesktopCore::Timestamp> createTime;
    std::optional<DesktopCore::Timestamp> updateTime;
    SnapshotMetadata metadata;

    // The snapshot of a path where no document exists.
    static DocumentSnapshot missing(std::string path)
    {
        DocumentSnapshot snapshot;
        snapshot.path = std::move(path);
        return snapshot;
    }

    bool exists() const { return fields.has_value(); }
    // The last path segment.
    std::string_view id() const;
    // The fields; an empty map when the document does not exist.
    const DocumentData& data() const;
    // The value at a field path; none when absent.
    const AnyValue* get(const FieldPath& field) const;
    const AnyValue* get(std::string_view dottedField) const;

    friend bool operator==(const DocumentSnapshot&, const DocumentSnapshot&) = default;
};

enum class DocumentChangeType { added, modified, removed };

struct DocumentChange {
    DocumentChangeType type = DocumentChangeType::added;
    DocumentSnapshot document;
    // Positions in the previous and the new result; -1 where the document is not in it.
    std::int64_t oldIndex = -1;
    std::int64_t newIndex = -1;

    friend bool operator==(const DocumentChange&, const DocumentChange&) = default;
};

struct QuerySnapshot {
    std::vector<DocumentSnapshot> documents;
    // Against the listener's previous snapshot (all "added" in the first one); empty for get().
    std::vector<DocumentChange> changes;
    SnapshotMetadata metadata;

    std::size_t size() const { return documents.size(); }
    bool empty() const { return documents.empty(); }
};

enum class FilterOperator {
    lessThan,
    lessThanOrEqual,
    greaterThan,
    greaterThanOrEqual,
    equal,
    notEqual,
    arrayContains,
    arrayContainsAny,
    in,
    notIn,
};

struct Filter {
    FieldPath field;
    FilterOperator op = FilterOperator::equal;
    // For in, notIn and arrayContainsAny an array. On the document-ID path the values are
    // DesktopCore::DocumentReference (Query::where turns plain identifiers into references).
    AnyValue value;

    friend bool operator==(const Filter&, const Filter&) = default;
};

struct Ordering {
    FieldPath field;
    bool descending = false;

    friend bool operator==(const Ordering&, const Ordering&) = default;
};

// A position in the query's ordering: one value per ordering (the normalised one, see
// QueryEvaluation.h), the document-ID ordering included when given, as a reference.
struct Cursor {
    std::vector<AnyValue> values;
    // startAt / endAt include the position; startAfter / endBefore do not.
    bool inclusive = false;

    friend bool operator==(const Cursor&, const Cursor&) = default;
};

// A query as plain data, shared by every implementation (and the wire form's source).
struct QuerySpec {
    // The collection queried ("users" or "users/alice/sessions").
    std::string collectionPath;
    std::vector<Filter> filters;
    std::vector<Ordering> orderBy;
    std::optional<std::int64_t> limit;
    // The limit keeps the last documents of the ordering instead of the first.
    bool limitToLast = false;
    std::optional<Cursor> start;
    std::optional<Cursor> end;

    friend bool operator==(const QuerySpec&, const QuerySpec&) = default;
};

struct Aggregation {
    enum class Kind { count, sum, average };
    Kind kind = Kind::count;
    // The summed or averaged field; none for count.
    std::optional<FieldPath> field;
    // The key of its result.
    std::string alias;

    friend bool operator==(const Aggregation&, const Aggregation&) = default;
};

// One write, normalised to the backend's wire form.
struct Write {
    // verify changes nothing: it only checks its preconditions at commit (clients' transactions
    // send one for each document they read but do not write).
    enum class Operation { update, remove, verify };
    Operation operation = Operation::update;
    std::string path;
    // The values written (placeholders removed).
    DocumentData fields;
    // None: the document becomes `fields`. Otherwise only these paths change: each takes its value
    // from `fields`, or is removed when `fields` has none there.
    std::optional<std::vector<FieldPath>> mask;
    // Set to the commit time after the fields are applied.
    std::vector<FieldPath> serverTimestamps;
    // Added to the stored numbers after the fields are applied, in order.
    std::vector<std::pair<FieldPath, AnyValue>> increments;
    // Precondition: the document must (true) or must not (false) exist.
    std::optional<bool> exists;
    // Precondition: the document must exist and have last been written at this time.
    std::optional<DesktopCore::Timestamp> updateTime;

    friend bool operator==(const Write&, const Write&) = default;
};

class Firestore;
class CollectionReference;

// A document by path. A reference made from an invalid path keeps the error and returns it from
// every operation.
class DocumentReference {
public:
    DocumentReference() = default;
    DocumentReference(std::shared_ptr<Firestore> firestore, std::string path);

    bool isValid() const { return firestore_ && !error_; }
    const std::optional<BackendError>& error() const { return error_; }
    std::string_view id() const;
    const std::string& path() const { return path_; }
    CollectionReference collection(std::string_view relativePath) const;
    // The reference as a document value.
    DesktopCore::DocumentReference value() const;
    const std::shared_ptr<Firestore>& firestore() const { return firestore_; }

    std::expected<DocumentSnapshot, BackendError> get(Source source = Source::standard) const;
    // Replaces the document (merge false) or deep-merges `data` into it (merge true).
    std::expected<void, BackendError> set(const DocumentData& data, bool merge = false) const;
    // Keys are dotted field paths; fails with notFound when the document does not exist.
    std::expected<void, BackendError> update(const DocumentData& fields) const;
    std::expected<void, BackendError> update(const std::vector<std::pair<FieldPath, AnyValue>>& fields) const;
    // Deleting a missing document succeeds.
    std::expected<void, BackendError> remove() const;

    // Called with the current state first, then after every committed change of the document.
    ListenerRegistration addSnapshotListener(std::function<void(const DocumentSnapshot&)> onNext,
                                             std::function<void(const BackendError&)> onError = {}) const;

    friend bool operator==(const DocumentReference& a, const DocumentReference& b)
    {
        return a.firestore_ == b.firestore_ && a.path_ == b.path_;
    }

private:
    std::shared_ptr<Firestore> firestore_;
    std::string path_;
    std::optional<BackendError> error_;
};

// A query under construction: every builder returns a new query. Invalid input (a bad field path,
// "in" with more than 30 values, limitToLast without orderBy, ...) is kept and returned by get(),
// the aggregations and the listener.
class Query {
public:
    Query() = default;
    Query(std::shared_ptr<Firestore> firestore, QuerySpec spec);

    const QuerySpec& spec() const { return spec_; }
    const std::optional<BackendError>& error() const { return error_; }
    const std::shared_ptr<Firestore>& firestore() const { return firestore_; }

    Query where(std::string_view dottedField, FilterOperator op, AnyValue value) const;
    Query where(const FieldPath& field, FilterOperator op, AnyValue value) const;
    Query orderBy(std::string_view dottedField, bool descending = false) const;
    Query orderBy(const FieldPath& field, bool descending = false) const;
    Query limit(std::int64_t count) const;
    Query limitToLast(std::int64_t count) const;
    // After the snapshot's values for every ordering so far and its name; give the orderings first.
    Query startAfter(const DocumentSnapshot& snapshot) const;

    std::expected<QuerySnapshot, BackendError> get(Source source = Source::standard) const;
    // Answered by the backend without reading the documents out.
    std::expected<std::int64_t, BackendError> count() const;
    // Several at once, keyed by alias. A sum adds the numeric values of its field (others ignored):
    // an integer while every value is an integer and the sum fits, else a double. An average is
    // their mean as a double; null when there are none.
    std::expected<DocumentData, BackendError> aggregate(const std::vector<Aggregation>& aggregations) const;

    // Called with the current result first, then after every committed change that alters it.
    ListenerRegistration addSnapshotListener(std::function<void(const QuerySnapshot&)> onNext,
                                             std::function<void(const BackendError&)> onError = {}) const;

protected:
    Query withError(BackendError error) const;

    std::shared_ptr<Firestore> firestore_;
    QuerySpec spec_;
    std::optional<BackendError> error_;
};

class CollectionReference : public Query {
public:
    CollectionReference() = default;
    CollectionReference(std::shared_ptr<Firestore> firestore, std::string path);

    const std::string& path() const { return spec_.collectionPath; }
    DocumentReference document(std::string_view relativePath) const;
    // A new document with a fresh identifier.
    DocumentReference document() const;
    // Writes a new document with a fresh identifier and gives its reference.
    std::expected<DocumentReference, BackendError> add(const DocumentData& data) const;
};

// The writes a batch or a transaction collects before its commit. The first invalid write is kept
// as the error and every later one is ignored, so the commit fails whole.
class PendingWrites {
public:
    explicit PendingWrites(std::shared_ptr<Firestore> firestore) : firestore_(std::move(firestore)) {}

    void set(const DocumentReference& document, const DocumentData& data, bool merge);
    void update(const DocumentReference& document, const DocumentData& fields);
    void update(const DocumentReference& document, const std::vector<std::pair<FieldPath, AnyValue>>& fields);
    void remove(const DocumentReference& document);

    const std::shared_ptr<Firestore>& firestore() const { return firestore_; }
    const std::vector<Write>& writes() const { return writes_; }
    const std::optional<BackendError>& error() const { return error_; }

private:
    void add(const DocumentReference& document, const std::function<std::expected<Write, BackendError>()>& make);

    std::shared_ptr<Firestore> firestore_;
    std::vector<Write> writes_;
    std::optional<BackendError> error_;
};

// Writes committed together: all or none. Invalid input is kept and fails the commit.
class WriteBatch {
public:
    explicit WriteBatch(std::shared_ptr<Firestore> firestore) : pending_(std::move(firestore)) {}

    WriteBatch& set(const DocumentReference& document, const DocumentData& data, bool merge = false);
    WriteBatch& update(const DocumentReference& document, const DocumentData& fields);
    std::expected<void, BackendError> commit();

    const std::vector<Write>& writes() const { return pending_.writes(); }

private:
    PendingWrites pending_;
    bool committed_ = false;
};

// A transaction's view: reads first, then writes, committed when the body succeeds. Reads see
// the committed state; the commit fails with aborted (and the attempt is retried) when a document
// read has changed since.
class Transaction {
public:
    Transaction(std::shared_ptr<Firestore> firestore, std::string transactionID);

    // Fails with invalidArgument after a write.
    std::expected<DocumentSnapshot, BackendError> get(const DocumentReference& document);
    Transaction& set(const DocumentReference& document, const DocumentData& data, bool merge = false);
    Transaction& update(const DocumentReference& document, const DocumentData& fields);
    // Field paths as segments: a segment may hold dots, backticks or any other character.
    Transaction& update(const DocumentReference& document, const std::vector<std::pair<FieldPath, AnyValue>>& fields);
    Transaction& remove(const DocumentReference& document);

    const std::string& transactionID() const { return transactionID_; }
    const std::vector<Write>& writes() const { return pending_.writes(); }
    const std::optional<BackendError>& error() const { return pending_.error(); }

private:
    std::expected<void, BackendError> checkDatabase(const DocumentReference& document);

    PendingWrites pending_;
    std::string transactionID_;
};

using TransactionBody = std::function<std::expected<void, BackendError>(Transaction&)>;

// One database, always owned by a shared_ptr (references keep it alive). Documents, queries,
// batches and transactions are built here; the pure virtual functions below are what an
// implementation provides. They take paths relative to the database root, check them, and are
// thread-safe.
class Firestore : public std::enable_shared_from_this<Firestore> {
public:
    virtual ~Firestore() = default;

    // "(default)" or a tenant key.
    virtual std::string databaseName() const = 0;

    DocumentReference document(std::string_view path);
    CollectionReference collection(std::string_view path);
    WriteBatch batch();

    // Runs `body` in a transaction and commits its writes. When the commit is aborted by a
    // conflicting change the body runs again, up to `maxAttempts` times in all; after that the
    // aborted error is returned. An error from the body ends the transaction at once with that
    // error, without retry.
    std::expected<void, BackendError> runTransaction(const TransactionBody& body, int maxAttempts = 5);

    // --- Implementation interface ---

    // A read; `transaction` names a transaction begun here whose reads the commit validates.
    virtual std::expected<DocumentSnapshot, BackendError> getDocument(const std::string& path, Source source,
                                                                      const std::optional<std::string>& transaction) = 0;
    virtual std::expected<QuerySnapshot, BackendError> runQuery(const QuerySpec& query, Source source) = 0;
    virtual std::expected<DocumentData, BackendError> runAggregation(const QuerySpec& query,
                                                                     const std::vector<Aggregation>& aggregations) = 0;
    // An opaque identifier for a new transaction.
    virtual std::expected<std::string, BackendError> beginTransaction() = 0;
    // Applies every write or none; gives the commit time. With a transaction, fails with aborted
    // when a document it read has changed, and ends the transaction either way.
    virtual std::expected<DesktopCore::Timestamp, BackendError> commit(const std::vector<Write>& writes,
                                                                       const std::optional<std::string>& transaction) = 0;
    // Ends a transaction without writing.
    virtual void rollback(const std::string& transaction) = 0;
    // Listeners are called off the caller's thread, in commit order, never concurrently with
    // themselves; the first call carries the current state.
    virtual ListenerRegistration listenDocument(const std::string& path,
                                                std::function<void(const DocumentSnapshot&)> onNext,
                                                std::function<void(const BackendError&)> onError) = 0;
    virtual ListenerRegistration listenQuery(const QuerySpec& query, std::function<void(const QuerySnapshot&)> onNext,
                                             std::function<void(const BackendError&)> onError) = 0;
};

// Normalised writes from application data with placeholders (see FieldValue).
std::expected<Write, BackendError> makeSetWrite(std::string path, const DocumentData& data, bool merge);
std::expected<Write, BackendError> makeUpdateWrite(std::string path,
                                                   const std::vector<std::pair<FieldPath, AnyValue>>& fields);
std::expected<Write, BackendError> makeUpdateWrite(std::string path, const DocumentData& dottedFields);
Write makeDeleteWrite(std::string path);

// Applies a write to a document's current fields (none: no document) at `commitTime`; none when the
// write deletes; a verify write gives the fields unchanged. Fails with notFound or alreadyExists
// when the exists precondition does not hold (the update-time one needs the stored time: the
// engine checks it).
std::expected<std::optional<DocumentData>, BackendError> applyWrite(const std::optional<DocumentData>& current,
                                                                    const Write& write,
                                                                    DesktopCore::Timestamp commitTime);

} // namespace CloudBackend

// The embedded engine's document store: reads, queries, transactions, commits and listeners.

#include "CloudBackend/Local/LocalEngine.h"

#include "CloudBackend/QueryEvaluation.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Local/ValueEncoding.h"
#include "DesktopCore/Expected.h"

#include <algorithm>
#include <set>

namespace CloudBackend {

namespace {

using DesktopCore::Timestamp;

// The backend refuses documents above 1 MiB; the encoded form is a close, slightly smaller measure.
constexpr std::size_t maxDocumentBytes = 1'048'576;
// Transactions idle longer than this are forgotten (and their commit refused), as the backend does.
constexpr auto transactionLifetime = std::chrono::seconds(270);

// Returns a view into the argument, so the caller's string must outlive it. "rooms/a/notes/b"
// gives "rooms/a/notes"; a path without a slash gives an empty view.
std::string_view parentOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// The last segment, again as a view into the argument: "rooms/a/notes/b" gives "b", and a path
// without a slash comes back whole.
std::string_view idOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Shared by getDocument and runQuery, which refuse Source::cache with it before they validate or
// load anything.
BackendError noCache()
{
    return BackendError(Service::firestore, StatusCode::unavailable,
                        "no local cache: every read is answered by the document database");
}

// The path is passed in because load does not select that column, while loadCollection does. A
// fields column that is absent, or that decodes to something other than a map, is reported as data
// loss instead of an empty document.
std::expected<DocumentSnapshot, BackendError> snapshotFromRow(const DesktopCore::SQLRow& row, std::string path)
{
    const auto fields = row.data("fields");
    if (!fields) return std::unexpected(BackendError(Service::firestore, StatusCode::dataLoss, "document without fields"));
    auto value = TRY(decodeValue(*fields));
    auto* members = value.mapValue();
    if (!members) return std::unexpected(BackendError(Service::firestore, StatusCode::dataLoss, "document is not a map"));
    DocumentSnapshot snapshot;
    snapshot.path = std::move(path);
    // The decoded value is local to this call, so its members can be moved out instead of copied.
    snapshot.fields = std::move(*members);
    // A null time column counts as zero and does not fail the read.
    snapshot.createTime = Timestamp{row.int64("create_seconds").value_or(0),
                                    static_cast<std::int32_t>(row.int64("create_nanos").value_or(0))};
    snapshot.updateTime = Timestamp{row.int64("update_seconds").value_or(0),
                                    static_cast<std::int32_t>(row.int64("update_nanos").value_or(0))};
    return snapshot;
}

// Writes from the wire reach the engine without passing the client's checks: field names of the
// reserved form (placeholders included) never get stored.
std::expected<void, BackendError> checkStoredNames(const DocumentData& members, int depth);

// Recurses together with checkStoredNames. commit starts at depth 0 with the document's own
// members, so a top-level value is checked at depth 1 and each array or map around a value adds
// one: in {a: {b: 1}} the inner 1 sits at depth 2. Depth 100 passes and 101 is refused, which also
// bounds the recursion.
std::expected<void, BackendError> checkStoredValue(const AnyValue& value, int depth)
{
    if (depth > 100)
        return std::unexpected(BackendError(Service::firestore, StatusCode::invalidArgument, "data nested too deeply"));
    if (const auto* members = value.mapValue()) return checkStoredNames(*members, depth);
    if (const auto* elements = value.arrayValue())
        for (const auto& element : *elements) TRY(checkStoredValue(element, depth + 1));
    return {};
}

std::expected<void, BackendError> checkStoredNames(const DocumentData& members, int depth)
{
    for (const auto& [key, member] : members) {
        // The length test keeps the prefix and suffix from overlapping: "___" starts and ends with
        // two underscores but has only three characters and passes, while "____" and "__x__" are
        // refused.
        if (key.empty() || (key.size() >= 4 && key.starts_with("__") && key.ends_with("__")))
            return std::unexpected(
                BackendError(Service::firestore, StatusCode::invalidArgument, "invalid field name in written data"));
        TRY(checkStoredValue(member, depth + 1));
    }
    return {};
}

} // namespace

BackendError storageFailure(Service service, const DesktopCore::SQLiteError& error)
{
    // Busy and locked are passing conditions; the rest are faults of the engine's store.
    const auto primary = error.code & 0xFF;
    // Extended SQLite codes carry the primary code in their low byte, so the mask above folds the
    // variants together: 261 & 0xFF is 5, which is reported as unavailable just like a plain 5.
    const auto code = (primary == 5 || primary == 6) ? StatusCode::unavailable : StatusCode::internal;
    return BackendError(service, code, "local store: " + error.description());
}

// Held through shared pointers by the store's list, the registration and each queued delivery, so
// a listener taken off the list stays valid for deliveries already in the queue.
struct DocumentStore::DocumentListener {
    std::string database;
    std::string path;
    std::function<void(const DocumentSnapshot&)> onNext;
    std::function<void(const BackendError&)> onError;
    ListenerGate gate;
    // The last state delivered; guarded by commitMutex_.
    std::optional<DocumentSnapshot> last;
};

// Owned in the same way as DocumentListener. Here the last result is also the base for the next
// diff, so it must match what was last queued for onNext.
struct DocumentStore::QueryListener {
    std::string database;
    QuerySpec query;
    std::function<void(const QuerySnapshot&)> onNext;
    std::function<void(const BackendError&)> onError;
    ListenerGate gate;
    // The last result delivered; guarded by commitMutex_.
    std::vector<DocumentSnapshot> last;
};

DocumentStore::DocumentStore(std::shared_ptr<DesktopCore::SQLiteDatabase> database, std::shared_ptr<DesktopCore::Clock> clock)
    : database_(std::move(database)), clock_(std::move(clock)),
      deliveries_(std::make_unique<DesktopCore::SerialQueue>("FirestoreListen"))
{
    // Numbering goes on from the highest stored version. On an empty table MAX yields a row
    // holding null, which becomes 0, so the first commit gets version 1 and 0 stays free to mean
    // "no document".
    if (const auto row = database_->queryFirst("SELECT MAX(version) AS version FROM documents"); row && *row)
        lastVersion_ = (*row)->int64("version").value_or(0);
}

DocumentStore::~DocumentStore()
{
    // Runs what is queued, then joins, while the listeners are still alive.
    deliveries_.reset();
}

// Tells three outcomes apart: an error when the store or the decoding fails, an empty optional
// when there is no such row, and otherwise the document with its version. It takes no lock itself;
// commit calls it with the document's lock held.
std::expected<std::optional<DocumentStore::StoredDocument>, BackendError> DocumentStore::load(const std::string& database,
                                                                                               const std::string& path)
{
    const auto row = database_->queryFirst(
        "SELECT fields, create_seconds, create_nanos, update_seconds, update_nanos, version FROM documents "
        "WHERE database = ?1 AND path = ?2",
        {database, path});
    if (!row) return std::unexpected(storageFailure(Service::firestore, row.error()));
    if (!*row) return std::optional<StoredDocument>();
    StoredDocument stored;
    stored.snapshot = TRY(snapshotFromRow(**row, path));
    stored.version = (*row)->int64("version").value_or(0);
    return std::optional<StoredDocument>(std::move(stored));
}

// Answers from the kept collections when it can, otherwise reads the rows and may keep them. The
// query runs without keptMutex_, so other readers are not held up by it. The result is shared, not
// copied, and stays alive for its holders even after kept_ drops it.
std::expected<DocumentStore::Documents, BackendError> DocumentStore::loadCollection(const std::string& database,
                                                                                   const std::string& collectionPath)
{
    auto key = std::pair{database, collectionPath};
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(keptMutex_);
        if (const auto found = kept_.find(key); found != kept_.end()) return found->second;
        // Remembered before the rows are read. If a commit raises the counter in the meantime, the
        // rows may predate it, and the check further down then declines to keep them.
        generation = generation_;
    }
    const auto rows = database_->query(
        "SELECT path, fields, create_seconds, create_nanos, update_seconds, update_nanos FROM documents "
        "WHERE database = ?1 AND parent = ?2",
        {database, collectionPath});
    if (!rows) return std::unexpected(storageFailure(Service::firestore, rows.error()));
    auto documents = std::make_shared<std::vector<DocumentSnapshot>>();
    documents->reserve(rows->size());
    for (const auto& row : *rows) documents->push_back(TRY(snapshotFromRow(row, row.string("path").value_or(""))));
    std::lock_guard lock(keptMutex_);
    // Rows read across a commit still go back to this caller but are not kept. A collection larger
    // than the whole limit is not kept either, and a second thread that loaded the same key
    // meanwhile must not be counted twice in keptDocuments_.
    if (generation == generation_ && documents->size() <= keptDocumentLimit && !kept_.contains(key)) {
        // Room is made by dropping everything, not by choosing entries. Were the limit 100, with
        // 80 documents kept and 30 arriving, the 80 would go and the count would end at 30.
        if (keptDocuments_ + documents->size() > keptDocumentLimit) {
            kept_.clear();
            keptDocuments_ = 0;
        }
        kept_.emplace(std::move(key), documents);
        keptDocuments_ += documents->size();
    }
    return documents;
}

// The number rises with each persisted commit, whichever collection it touched, so two equal
// results mean that no collection was forgotten between the calls.
std::uint64_t DocumentStore::generation()
{
    std::lock_guard lock(keptMutex_);
    return generation_;
}

// Called by commit once the rows are written. Raising the counter and erasing happen under one
// lock, so a load that began earlier either stored its rows already and has them erased here, or
// sees the new number and does not keep them.
void DocumentStore::forgetCollections(const std::string& database, const std::set<std::string>& paths)
{
    std::lock_guard lock(keptMutex_);
    ++generation_;
    // Several paths can share a parent: the first one erases the collection and the others find
    // nothing, so its size is subtracted once.
    for (const auto& path : paths)
        if (const auto found = kept_.find(std::pair{database, std::string(parentOf(path))}); found != kept_.end()) {
            keptDocuments_ -= found->second->size();
            kept_.erase(found);
        }
}

// A missing document is a normal answer, DocumentSnapshot::missing, not an error. With a
// transaction the version seen is also recorded, and commit compares it later.
std::expected<DocumentSnapshot, BackendError> DocumentStore::getDocument(const std::string& database,
                                                                         const std::string& path, Source source,
                                                                         const std::optional<std::string>& transaction)
{
    if (source == Source::cache) return std::unexpected(noCache());
    TRY(validateDocumentPath(path));
    auto stored = TRY(load(database, path));
    // The load above runs outside the commit lock. A commit slipping in between does no harm,
    // because the version recorded belongs to the data returned and the later comparison will
    // notice the difference.
    if (transaction) {
        std::lock_guard lock(commitMutex_);
        const auto open = transactions_.find(*transaction);
        if (open == transactions_.end())
            return std::unexpected(
                BackendError(Service::firestore, StatusCode::invalidArgument, "the transaction is not active"));
        // The first read counts: a later read of a changed document must still fail the commit.
        open->second.readVersions.emplace(path, stored ? stored->version : 0);
    }
    if (!stored) return DocumentSnapshot::missing(path);
    return std::move(stored->snapshot);
}

std::expected<QuerySnapshot, BackendError> DocumentStore::runQuery(const std::string& database, const QuerySpec& query,
                                                                   Source source)
{
    if (source == Source::cache) return std::unexpected(noCache());
    // The collection's kept documents are read in place (the query checked there): only the
    // result's are copied.
    const auto found = TRY(runQueryInPlace(database, query));
    QuerySnapshot snapshot;
    snapshot.documents.reserve(found.documents.size());
    for (const auto* document : found.documents) snapshot.documents.push_back(*document);
    return snapshot;
}

// The returned pointers lead into the vector owned by found.kept, so the two must be held together
// for as long as the pointers are used. Moving the struct is fine: the shared vector stays where
// it is.
std::expected<DocumentStore::DocumentsInPlace, BackendError> DocumentStore::runQueryInPlace(const std::string& database,
                                                                                           const QuerySpec& query)
{
    TRY(validateQuery(query, database));
    DocumentsInPlace found;
    found.kept = TRY(loadCollection(database, query.collectionPath));
    std::vector<const DocumentSnapshot*> candidates;
    candidates.reserve(found.kept->size());
    for (const auto& document : *found.kept) candidates.push_back(&document);
    found.documents = evaluateQueryInPlace(candidates, query, database);
    return found;
}

// Aggregates over the documents the query returns, so whatever narrows the query's result narrows
// the aggregates as well.
std::expected<DocumentData, BackendError> DocumentStore::runAggregation(const std::string& database,
                                                                        const QuerySpec& query,
                                                                        const std::vector<Aggregation>& aggregations)
{
    const auto result = TRY(runQuery(database, query, Source::server));
    return evaluateAggregations(result.documents, aggregations);
}

// Also sweeps out expired transactions. Age counts from the begin, not from the last read, and
// uses the monotonic clock, so setting the wall clock does not expire anything.
std::expected<std::string, BackendError> DocumentStore::beginTransaction()
{
    std::lock_guard lock(commitMutex_);
    const auto now = clock_->monotonicNow();
    std::erase_if(transactions_, [&](const auto& entry) { return now - entry.second.begun > transactionLifetime; });
    auto id = autoID();
    transactions_[id].begun = now;
    return id;
}

// An unknown or already committed id is silently ignored, so a rollback may be repeated. Nothing
// has to be undone in the store, since a transaction holds just its recorded reads until commit.
void DocumentStore::rollback(const std::string& transaction)
{
    std::lock_guard lock(commitMutex_);
    transactions_.erase(transaction);
}

namespace {

// Declared ahead because the two overloads call each other, one for a map's members and one for a
// single value.
void truncateToMicroseconds(AnyValue& value);

void truncateToMicroseconds(DocumentData& fields)
{
    for (auto& [name, value] : fields)
        truncateToMicroseconds(value);
}

void truncateToMicroseconds(AnyValue& value)
{
    // Integer division drops the remainder: 1'234'567 ns becomes 1'234'000. Values already on a
    // whole microsecond are left untouched.
    if (const auto moment = value.timestampValue(); moment && moment->nanoseconds % 1000 != 0) {
        value = AnyValue(Timestamp{moment->seconds, moment->nanoseconds / 1000 * 1000});
    } else if (auto* elements = value.arrayValue()) {
        for (auto& element : *elements)
            truncateToMicroseconds(element);
    } else if (auto* members = value.mapValue()) {
        truncateToMicroseconds(*members);
    }
}

} // namespace

// Must run under the commit lock, as it reads and advances lastCommitTime_. The time is used up
// even if the commit fails afterwards, which leaves a gap but keeps the order.
Timestamp DocumentStore::nextCommitTime()
{
    // Microseconds, as the backend keeps them, and strictly increasing, so an update time alone
    // tells two writes apart even when the clock stands still (a manual clock) or steps back.
    const auto now = Timestamp::fromTimePoint(clock_->wallNow());
    Timestamp next{now.seconds, now.nanoseconds / 1000 * 1000};
    if (next <= lastCommitTime_) {
        next = lastCommitTime_;
        next.nanoseconds += 1000;
        // Carries into the seconds: after 10 s 999'999'000 ns the next step would be 1'000'000'000
        // ns, which becomes 11 s 0 ns.
        if (next.nanoseconds > 999'999'999) {
            next.nanoseconds -= 1'000'000'000;
            ++next.seconds;
        }
    }
    lastCommitTime_ = next;
    return next;
}

// Runs in a fixed order: check the writes, take over the transaction's reads, lock the documents,
// compare versions, prepare in memory, then take the commit lock to stamp, store and notify.
// Errors up to the preparation return before any row is changed. Document locks come before
// commitMutex_; taking them while holding it could deadlock with another commit.
std::expected<Timestamp, BackendError> DocumentStore::commit(const std::string& database, const std::vector<Write>& writes,
                                                             const std::optional<std::string>& transaction)
{
    // These checks come before the transaction is looked up, so a malformed write leaves the
    // transaction open.
    for (const auto& write : writes) {
        TRY(validateDocumentPath(write.path));
        TRY(checkStoredNames(write.fields, 0));
        const auto emptyPath = [](const FieldPath& field) { return field.isEmpty(); };
        if ((write.mask && std::any_of(write.mask->begin(), write.mask->end(), emptyPath)) ||
            std::any_of(write.serverTimestamps.begin(), write.serverTimestamps.end(), emptyPath) ||
            std::any_of(write.increments.begin(), write.increments.end(),
                        [&](const auto& increment) { return emptyPath(increment.first); }))
            return std::unexpected(BackendError(Service::firestore, StatusCode::invalidArgument, "empty field path in a write"));
    }

    std::map<std::string, std::int64_t> reads;
    // The lock is released at the end of this block, before any document lock is awaited.
    if (transaction) {
        std::lock_guard lock(commitMutex_);
        const auto open = transactions_.find(*transaction);
        if (open == transactions_.end())
            return std::unexpected(
                BackendError(Service::firestore, StatusCode::invalidArgument, "the transaction is not active"));
        // The transaction is used up here whatever happens next: after an aborted commit the
        // caller has to begin a new one and read again.
        reads = std::move(open->second.readVersions);
        transactions_.erase(open);
    }

    // The documents read or written are locked for the rest of the commit: commits of other
    // documents load, apply and encode side by side, and only write and notify one at a time.
    std::vector<std::size_t> lockIndexes;
    const auto lockIndex = [&](const std::string& path) {
        return std::hash<std::string_view>{}(path) ^ (std::hash<std::string_view>{}(database) * 31);
    };
    // Paths map onto a fixed set of mutexes, so unrelated documents may share one. That costs some
    // waiting but does not affect the result.
    for (const auto& write : writes) lockIndexes.push_back(lockIndex(write.path) % documentLocks_.size());
    for (const auto& [path, version] : reads) lockIndexes.push_back(lockIndex(path) % documentLocks_.size());
    // Each commit locks in ascending order, so two commits cannot wait for each other in a circle.
    // Duplicates must go as well: for indexes 7, 3, 7 the locks taken are 3 and 7, since locking
    // the same std::mutex twice from one thread is undefined.
    std::sort(lockIndexes.begin(), lockIndexes.end());
    lockIndexes.erase(std::unique(lockIndexes.begin(), lockIndexes.end()), lockIndexes.end());
    std::vector<std::unique_lock<std::mutex>> documentLocks;
    documentLocks.reserve(lockIndexes.size());
    for (const auto index : lockIndexes) documentLocks.emplace_back(documentLocks_[index]);

    // Done with the document locks held, so no other commit can change these documents between
    // this comparison and the write. Version 0 stands for absence on both sides: read as missing
    // and still missing passes.
    for (const auto& [path, version] : reads) {
        const auto current = TRY(load(database, path));
        if ((current ? current->version : 0) != version)
            return std::unexpected(BackendError(Service::firestore, StatusCode::aborted,
                                                "a document read by the transaction has changed: " + path));
    }

    // Applied with a provisional time, then stamped with the commit's own under the commit lock;
    // writes that store the time in fields are applied again with it.
    const auto provisional = Timestamp::fromTimePoint(clock_->wallNow());
    auto prepared = TRY(prepareWrites(database, writes, provisional));

    std::lock_guard lock(commitMutex_);
    const auto commitTime = nextCommitTime();
    const auto version = lastVersion_ + 1;
    // Only server timestamps put the commit time inside the fields. For other writes the fields
    // and their encoding are already final, and the stamping below is enough.
    const bool storesTime = std::any_of(writes.begin(), writes.end(), [](const Write& write) {
        return !write.serverTimestamps.empty();
    });
    // The provisional time has full clock precision, so the two often differ: 5 s 1'234'567 ns
    // against 5 s 1'234'000 ns. Preparing again loads the same documents, because their locks are
    // still held.
    if (storesTime && commitTime != provisional) prepared = TRY(prepareWrites(database, writes, commitTime));
    // Bound after the possible second preparation, and by reference, so the stamping below changes
    // prepared itself.
    auto& [state, touched, createdNow, encoded] = prepared;
    for (const auto& path : touched) {
        auto& document = state[path];
        if (!document) continue;
        // A document that existed before keeps its stored create time; one created here gets the
        // same value for both times. The encoded bytes cover the fields alone, so stamping after
        // encoding is fine.
        if (createdNow.contains(path)) document->snapshot.createTime = commitTime;
        document->snapshot.updateTime = commitTime;
        document->version = version;
    }

    // One database transaction for the whole set. The first failing statement ends the lambda with
    // its error, and no listener is told about the commit.
    auto persisted = database_->transaction([&]() -> std::expected<void, DesktopCore::SQLiteError> {
        for (const auto& path : touched) {
            const auto& document = state[path];
            if (!document) {
                TRY(database_->execute("DELETE FROM documents WHERE database = ?1 AND path = ?2", {database, path}));
                continue;
            }
            const auto& snapshot = document->snapshot;
            TRY(database_->execute(
                "INSERT OR REPLACE INTO documents (database, path, parent, id, fields, create_seconds, create_nanos, "
                "update_seconds, update_nanos, version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                {database, path, parentOf(path), idOf(path), std::move(encoded[path]), snapshot.createTime->seconds,
                 snapshot.createTime->nanoseconds, snapshot.updateTime->seconds, snapshot.updateTime->nanoseconds,
                 document->version}));
        }
        return {};
    });
    if (!persisted) return std::unexpected(storageFailure(Service::firestore, persisted.error()));
    // Advanced only after the rows are stored, so a failed commit's number is used again by the
    // next one.
    lastVersion_ = version;
    // Has to come before the notification: the query listeners evaluate through loadCollection and
    // would otherwise get the collection as it was before this commit.
    forgetCollections(database, touched);

    std::map<std::string, std::optional<StoredDocument>> changed;
    for (const auto& path : touched) changed.emplace(path, std::move(state[path]));
    notifyListeners(database, changed);
    return commitTime;
}

// Works through the writes in order on an in-memory state, so a later write to the same path sees
// the result of the earlier one. It changes neither the database nor the store's members, which is
// what lets commit call it a second time. The caller holds the locks of the documents written.
std::expected<DocumentStore::PreparedCommit, BackendError>
DocumentStore::prepareWrites(const std::string& database, const std::vector<Write>& writes, Timestamp commitTime)
{
    // Everything is applied in memory first: a failing write leaves the store untouched.
    PreparedCommit prepared;
    auto& [state, touched, createdNow, encoded] = prepared;
    for (const auto& write : writes) {
        auto found = state.find(write.path);
        // Each path is loaded once, at its first write; an entry without a value means that the
        // document does not exist.
        if (found == state.end()) found = state.emplace(write.path, TRY(load(database, write.path))).first;
        auto& current = found->second;
        // A missing document fails this precondition too, as there is no update time to match.
        if (write.updateTime && (!current || current->snapshot.updateTime != *write.updateTime))
            return std::unexpected(BackendError(Service::firestore, StatusCode::failedPrecondition,
                                                "the document's update time is not the expected one: " + write.path));
        const std::optional<DocumentData> currentFields =
            current ? std::optional<DocumentData>(current->snapshot.fields) : std::nullopt;
        auto next = TRY(applyWrite(currentFields, write, commitTime));
        // A verify counts only through the errors raised above. Its path is not marked as touched,
        // so it gets no new version and no notification.
        if (write.operation == Write::Operation::verify) continue;
        // The backend keeps times to the microsecond, rounded down.
        if (next) truncateToMicroseconds(*next);
        // An empty result means deletion. Deleting what was not there touches nothing. A document
        // created and then deleted within one commit stays touched, and its DELETE simply matches
        // no row.
        if (!next) {
            if (current) touched.insert(write.path);
            current.reset();
            createdNow.erase(write.path);
            continue;
        }
        StoredDocument stored;
        stored.snapshot.path = write.path;
        // Created by this commit: its create time is the commit time, set with the update time.
        if (current)
            stored.snapshot.createTime = current->snapshot.createTime;
        else
            createdNow.insert(write.path);
        stored.snapshot.fields = std::move(*next);
        current = std::move(stored);
        touched.insert(write.path);
    }

    // Runs after the last write, so only each document's final state is encoded and measured; it
    // may be larger in between. Exactly 1'048'576 bytes still passes.
    for (const auto& path : touched) {
        const auto& document = state[path];
        if (!document) continue;
        auto bytes = encodeValue(AnyValue(*document->snapshot.fields));
        if (bytes.size() > maxDocumentBytes)
            return std::unexpected(BackendError(Service::firestore, StatusCode::invalidArgument,
                                                "document larger than 1 MiB: " + path));
        encoded.emplace(path, std::move(bytes));
    }
    return prepared;
}

// The caller holds the commit lock, so results are computed and queued in commit order. Callbacks
// are queued, not called here: one that started a commit would need the lock held at this point.
void DocumentStore::notifyListeners(const std::string& database,
                                    const std::map<std::string, std::optional<StoredDocument>>& changed)
{
    if (changed.empty()) return;
    for (const auto& listener : documentListeners_) {
        if (listener->database != database) continue;
        const auto found = changed.find(listener->path);
        if (found == changed.end()) continue;
        auto snapshot = found->second ? found->second->snapshot : DocumentSnapshot::missing(listener->path);
        listener->last = snapshot;
        deliveries_->async([listener, snapshot = std::move(snapshot)] {
            listener->gate.deliver([&] { listener->onNext(snapshot); });
        });
    }

    // The views point into the keys of changed, which outlive this set. Each query listener is
    // evaluated at most once per commit, however many documents of its collection changed.
    std::set<std::string_view> collections;
    for (const auto& [path, document] : changed) collections.insert(parentOf(path));
    for (const auto& listener : queryListeners_) {
        if (listener->database != database || !collections.contains(listener->query.collectionPath)) continue;
        auto snapshot = evaluateListener(*listener);
        // A commit that leaves the result as it was is not delivered. A failed evaluation passes
        // this test on purpose, so that it reaches onError.
        if (snapshot && snapshot->changes.empty()) continue;
        deliveries_->async([listener, snapshot = std::move(snapshot)] {
            listener->gate.deliver([&] {
                if (snapshot)
                    listener->onNext(*snapshot);
                else if (listener->onError)
                    listener->onError(snapshot.error());
            });
        });
    }
}

// Needs the commit lock, since it reads and replaces listener.last. If the load fails, last is
// left alone, and the next successful evaluation reports the changes since the last good result.
std::expected<QuerySnapshot, BackendError> DocumentStore::evaluateListener(QueryListener& listener)
{
    // Evaluated over the collection's kept documents in place: only the result's are copied, once.
    const auto kept = TRY(loadCollection(listener.database, listener.query.collectionPath));
    std::vector<const DocumentSnapshot*> candidates;
    candidates.reserve(kept->size());
    for (const auto& document : *kept) candidates.push_back(&document);
    QuerySnapshot snapshot;
    snapshot.documents = evaluateQuery(candidates, listener.query, listener.database);
    // The comparison must come before last is overwritten, or there would be no changes to find.
    snapshot.changes = diffResults(listener.last, snapshot.documents);
    listener.last = snapshot.documents;
    return snapshot;
}

// Shared by both kinds of listener; the member pointer picks the list to join. The caller holds
// the commit lock from the first evaluation until this returns, so no commit falls between the
// two, and the first delivery is queued ahead of any update.
template <typename Listener, typename Snapshot>
ListenerRegistration DocumentStore::startListener(std::shared_ptr<Listener> listener,
                                                  std::expected<Snapshot, BackendError> first,
                                                  std::vector<std::shared_ptr<Listener>> DocumentStore::*listeners)
{
    // Read before first is moved into the queued lambda. After a failure the listener joins no
    // list: its error is delivered once and the caller gets an empty registration.
    const bool started = first.has_value();
    if (started) (this->*listeners).push_back(listener);
    deliveries_->async([listener, first = std::move(first)] {
        listener->gate.deliver([&] {
            if (first)
                listener->onNext(*first);
            else if (listener->onError)
                listener->onError(first.error());
        });
    });
    if (!started) return {};
    // The weak pointer keeps a registration from prolonging the store's life; once the store is
    // gone, only the gate is left to close. weak_from_this works only for a store owned by a
    // shared_ptr.
    return ListenerRegistration([weakStore = weak_from_this(), listener, listeners] {
        if (const auto store = weakStore.lock()) {
            std::lock_guard lock(store->commitMutex_);
            std::erase((*store).*listeners, listener);
        }
        // Closed after the commit lock has been released at the end of the block above.
        listener->gate.close();
    });
}

// An invalid path is not returned as an error here: it goes to onError through the queue, like a
// failed load. A missing document is a valid first state, and the listener is told when it gets
// created.
ListenerRegistration DocumentStore::listenDocument(const std::string& database, const std::string& path,
                                                   std::function<void(const DocumentSnapshot&)> onNext,
                                                   std::function<void(const BackendError&)> onError)
{
    auto listener = std::make_shared<DocumentListener>();
    listener->database = database;
    listener->path = path;
    listener->onNext = std::move(onNext);
    listener->onError = std::move(onError);

    std::lock_guard lock(commitMutex_);
    const auto current = [&]() -> std::expected<DocumentSnapshot, BackendError> {
        TRY(validateDocumentPath(path));
        auto stored = TRY(load(database, path));
        return stored ? stored->snapshot : DocumentSnapshot::missing(path);
    };
    auto first = current();
    // Recorded under the commit lock, before the listener is in the list that commits go through.
    if (first) listener->last = *first;
    return startListener(std::move(listener), std::move(first), &DocumentStore::documentListeners_);
}

// Reports validation and load errors through onError, as listenDocument does. The listener starts
// with an empty last, so its first snapshot is compared with an empty result.
ListenerRegistration DocumentStore::listenQuery(const std::string& database, const QuerySpec& query,
                                                std::function<void(const QuerySnapshot&)> onNext,
                                                std::function<void(const BackendError&)> onError)
{
    auto listener = std::make_shared<QueryListener>();
    listener->database = database;
    listener->query = query;
    listener->onNext = std::move(onNext);
    listener->onError = std::move(onError);

    std::lock_guard lock(commitMutex_);
    const auto current = [&]() -> std::expected<QuerySnapshot, BackendError> {
        TRY(validateQuery(query, database));
        return evaluateListener(*listener);
    };
    return startListener(std::move(listener), current(), &DocumentStore::queryListeners_);
}

} // namespace CloudBackend

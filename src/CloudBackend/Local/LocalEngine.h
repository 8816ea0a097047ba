// The embedded engine's parts (documents, identity, functions, storage), private to the engine's files.

#pragma once

// The parts of the embedded engine, private to LocalBackend*.cpp and LocalFirestore/Auth/Functions/
// Storage.cpp. Each part is shared-owned, so a service handed out (a Firestore, the Auth) keeps
// what it uses alive after the LocalBackend is gone.

#include "CloudBackend/AuthStateListeners.h"
#include "CloudBackend/Local/LocalBackend.h"
#include "DesktopCore/SQLiteDatabase.h"
#include "DesktopCore/SerialQueue.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace CloudBackend {

// A stored document's snapshot from its row (path, fields, create and update times).
std::expected<DocumentSnapshot, BackendError> snapshotFromRow(const DesktopCore::SQLRow& row, std::string path);
// Defines the SQL function the order indexes use, order_key(fields, canonical field path), on a
// connection: before its first write, once the store may hold such an index.
std::expected<void, DesktopCore::SQLiteError> defineOrderKey(DesktopCore::SQLiteDatabase& database);

// The wrapper's failures as backend errors of a service.
BackendError storageFailure(Service service, const DesktopCore::SQLiteError& error);

// The error of a store transaction's body: a backend error, or the wrapper's own.
template <Service service>
struct EngineError {
    BackendError error;
    EngineError(BackendError backendError) : error(std::move(backendError)) {}
    EngineError(const DesktopCore::SQLiteError& sqliteError) : error(storageFailure(service, sqliteError)) {}
};

// --- Documents ---

class DocumentStore : public std::enable_shared_from_this<DocumentStore> {
public:
    DocumentStore(std::shared_ptr<DesktopCore::SQLiteDatabase> database, std::shared_ptr<DesktopCore::Clock> clock);
    ~DocumentStore();

    std::expected<DocumentSnapshot, BackendError> getDocument(const std::string& database, const std::string& path,
                                                              Source source, const std::optional<std::string>& transaction);
    std::expected<QuerySnapshot, BackendError> runQuery(const std::string& database, const QuerySpec& query, Source source);
    // A query's documents where the store keeps them, in the query's order: `kept` holds them alive.
    struct DocumentsInPlace {
        std::shared_ptr<const std::vector<DocumentSnapshot>> kept;
        std::vector<const DocumentSnapshot*> documents;
    };
    std::expected<DocumentsInPlace, BackendError> runQueryInPlace(const std::string& database, const QuerySpec& query);
    std::expected<DocumentData, BackendError> runAggregation(const std::string& database, const QuerySpec& query,
                                                             const std::vector<Aggregation>& aggregations);
    std::expected<std::string, BackendError> beginTransaction();
    std::expected<DesktopCore::Timestamp, BackendError> commit(const std::string& database, const std::vector<Write>& writes,
                                                               const std::optional<std::string>& transaction);
    void rollback(const std::string& transaction);
    ListenerRegistration listenDocument(const std::string& database, const std::string& path,
                                        std::function<void(const DocumentSnapshot&)> onNext,
                                        std::function<void(const BackendError&)> onError);
    ListenerRegistration listenQuery(const std::string& database, const QuerySpec& query,
                                     std::function<void(const QuerySnapshot&)> onNext,
                                     std::function<void(const BackendError&)> onError);

private:
    struct StoredDocument {
        DocumentSnapshot snapshot;
        std::int64_t version = 0;
    };
    struct DocumentListener;
    struct QueryListener;
    struct OpenTransaction {
        // Version of every document read (0: it did not exist).
        std::map<std::string, std::int64_t> readVersions;
        DesktopCore::Clock::MonotonicTime begun;
    };

    std::expected<std::optional<StoredDocument>, BackendError> load(const std::string& database, const std::string& path);
    // A query with a limit and one ordering (no cursor, no inequality on another field) over a
    // collection not kept in memory, read from an index on the ordered field's key in query order
    // until the limit is filled: a large collection is never read whole for a page of it. None
    // when the query has another form, or a document holds a value there the key does not order.
    std::expected<std::optional<DocumentsInPlace>, BackendError> runOrderedQuery(const std::string& database,
                                                                                 const QuerySpec& query);
    // The index's name, made on first use (the engine keeps it current from then on).
    std::expected<std::string, BackendError> orderIndex(const std::string& keyExpression);
    // Every document of a collection, decoded once and kept until a commit writes into the
    // collection: queries that page through a large collection read it from memory.
    using Documents = std::shared_ptr<const std::vector<DocumentSnapshot>>;
    std::expected<Documents, BackendError> loadCollection(const std::string& database, const std::string& collectionPath);
    // Drops the kept documents of the collections holding `paths`; a load already under way keeps
    // nothing it read.
    void forgetCollections(const std::string& database, const std::set<std::string>& paths);

public:
    // Raised by every commit: what was derived from the documents holds while it is unchanged.
    std::uint64_t generation();

private:
    // A commit's writes applied in memory: the documents they leave (none: deleted), the paths
    // they change, those they create, and the stored bytes of each remaining document.
    struct PreparedCommit {
        std::map<std::string, std::optional<StoredDocument>> state;
        std::set<std::string> touched;
        std::set<std::string> createdNow;
        std::map<std::string, DesktopCore::Bytes> encoded;
    };
    // Applies the writes to the stored documents; times and versions are left to the caller. The
    // documents' locks held.
    std::expected<PreparedCommit, BackendError> prepareWrites(const std::string& database, const std::vector<Write>& writes,
                                                              DesktopCore::Timestamp commitTime);
    DesktopCore::Timestamp nextCommitTime();
    // Re-evaluates the listeners a commit touched and queues their deliveries. commitMutex_ held.
    void notifyListeners(const std::string& database, const std::map<std::string, std::optional<StoredDocument>>& changed);
    // The listener's current result and its changes since the last one. commitMutex_ held.
    std::expected<QuerySnapshot, BackendError> evaluateListener(QueryListener& listener);
    // Queues the first snapshot (or the error that ends the listener at once) and, when there is
    // one, keeps the listener in `listeners` until its registration is removed. commitMutex_ held.
    template <typename Listener, typename Snapshot>
    ListenerRegistration startListener(std::shared_ptr<Listener> listener, std::expected<Snapshot, BackendError> first,
                                       std::vector<std::shared_ptr<Listener>> DocumentStore::*listeners);

    std::shared_ptr<DesktopCore::SQLiteDatabase> database_;
    std::shared_ptr<DesktopCore::Clock> clock_;

    // Held by a commit from loading the documents it reads or writes until it is written, chosen
    // by a hash of database and path; taken in index order, always before commitMutex_.
    std::array<std::mutex, 64> documentLocks_;
    // Serialises writing commits and listener registration, so listeners see commits in order.
    std::mutex commitMutex_;
    std::int64_t lastVersion_ = 0;
    DesktopCore::Timestamp lastCommitTime_;
    std::vector<std::shared_ptr<DocumentListener>> documentListeners_;
    std::vector<std::shared_ptr<QueryListener>> queryListeners_;
    std::unordered_map<std::string, OpenTransaction> transactions_;

    // Kept collections by database and collection path. Every commit raises the generation, and
    // a load keeps what it read only when no commit came between its start and its end. At most
    // `keptDocumentLimit` documents are kept in all.
    static constexpr std::size_t keptDocumentLimit = 200'000;
    std::mutex keptMutex_;
    std::map<std::pair<std::string, std::string>, Documents> kept_;
    std::size_t keptDocuments_ = 0;
    std::uint64_t generation_ = 0;
    // The order indexes made, by key expression; guarded by keptMutex_.
    std::map<std::string, std::string> orderIndexes_;

    // Listener callbacks run here, off the committing thread, in commit order. Declared last:
    // destroyed first, so queued deliveries finish while everything above still exists.
    std::unique_ptr<DesktopCore::SerialQueue> deliveries_;
};

class LocalFirestore final : public Firestore {
public:
    LocalFirestore(std::shared_ptr<DocumentStore> store, std::string name) : store_(std::move(store)), name_(std::move(name)) {}

    std::string databaseName() const override { return name_; }
    std::expected<DocumentSnapshot, BackendError> getDocument(const std::string& path, Source source,
                                                              const std::optional<std::string>& transaction) override
    {
        return store_->getDocument(name_, path, source, transaction);
    }
    std::expected<QuerySnapshot, BackendError> runQuery(const QuerySpec& query, Source source) override
    {
        return store_->runQuery(name_, query, source);
    }
    std::expected<DocumentData, BackendError> runAggregation(const QuerySpec& query,
                                                             const std::vector<Aggregation>& aggregations) override
    {
        return store_->runAggregation(name_, query, aggregations);
    }
    std::expected<std::string, BackendError> beginTransaction() override { return store_->beginTransaction(); }
    std::expected<DesktopCore::Timestamp, BackendError> commit(const std::vector<Write>& writes,
                                                               const std::optional<std::string>& transaction) override
    {
        return store_->commit(name_, writes, transaction);
    }
    void rollback(const std::string& transaction) override { store_->rollback(transaction); }
    ListenerRegistration listenDocument(const std::string& path, std::function<void(const DocumentSnapshot&)> onNext,
                                        std::function<void(const BackendError&)> onError) override
    {
        return store_->listenDocument(name_, path, std::move(onNext), std::move(onError));
    }
    ListenerRegistration listenQuery(const QuerySpec& query, std::function<void(const QuerySnapshot&)> onNext,
                                     std::function<void(const BackendError&)> onError) override
    {
        return store_->listenQuery(name_, query, std::move(onNext), std::move(onError));
    }

private:
    std::shared_ptr<DocumentStore> store_;
    std::string name_;
};

// --- Identity ---

class IdentityService final : public LocalIdentity {
public:
    IdentityService(std::shared_ptr<DesktopCore::SQLiteDatabase> database, std::shared_ptr<DesktopCore::Clock> clock,
                    DesktopCore::Bytes signingKey, std::string projectID, std::uint32_t passwordIterations);

    std::expected<UserRecord, BackendError> createUser(const NewUser& user) override;
    std::expected<UserRecord, BackendError> user(const std::optional<std::string>& tenantID, std::string_view uid) override;
    std::expected<void, BackendError> setCustomClaims(const std::optional<std::string>& tenantID, std::string_view uid,
                                                      const DesktopCore::AnyValue::Map& claims) override;
    std::expected<void, BackendError> setDisabled(const std::optional<std::string>& tenantID, std::string_view uid,
                                                  bool disabled) override;
    std::expected<void, BackendError> deleteUser(const std::optional<std::string>& tenantID, std::string_view uid) override;
    std::expected<std::string, BackendError> createCustomToken(const std::optional<std::string>& tenantID,
                                                               std::string_view uid,
                                                               const DesktopCore::AnyValue::Map& claims) override;
    std::expected<TokenGrant, BackendError> signInWithPassword(const std::optional<std::string>& tenantID,
                                                               std::string_view email, std::string_view password) override;
    std::expected<TokenGrant, BackendError> signInWithCustomToken(const std::optional<std::string>& tenantID,
                                                                  std::string_view customToken) override;
    std::expected<TokenGrant, BackendError> refresh(std::string_view refreshToken) override;
    std::expected<IDToken, BackendError> verifyIDToken(std::string_view idToken) override;
    std::expected<UserRecord, BackendError> lookup(std::string_view idToken) override;
    std::expected<UserRecord, BackendError> unlinkProvider(std::string_view idToken, std::string_view providerID) override;

private:
    struct Session {
        std::string provider;
        DesktopCore::AnyValue::Map claims;
    };
    std::expected<TokenGrant, BackendError> grant(const UserRecord& record, const Session& session,
                                                  std::optional<std::string> refreshToken);
    std::expected<void, BackendError> writeUser(const UserRecord& record, bool insert);
    std::optional<BackendError> checkAttempts(const std::string& key);
    void recordFailure(const std::string& key);

    std::shared_ptr<DesktopCore::SQLiteDatabase> database_;
    std::shared_ptr<DesktopCore::Clock> clock_;
    DesktopCore::Bytes signingKey_;
    std::string projectID_;
    std::uint32_t passwordIterations_;

    struct Attempts {
        int failures = 0;
        DesktopCore::Clock::WallTime windowStart;
    };
    std::mutex attemptsMutex_;
    std::map<std::string, Attempts> attempts_;
};

class LocalAuth final : public Auth, public std::enable_shared_from_this<LocalAuth> {
public:
    LocalAuth(std::shared_ptr<IdentityService> identity, std::shared_ptr<DesktopCore::Clock> clock);
    ~LocalAuth() override;

    std::optional<User> currentUser() const override;
    std::optional<std::string> tenantID() const override;
    void setTenantID(std::optional<std::string> tenantID) override;
    std::expected<IDToken, BackendError> idToken(bool forceRefresh, const DesktopCore::CancellationToken& token) override;
    std::expected<User, BackendError> signInWithPassword(std::string_view email, std::string_view password,
                                                         const DesktopCore::CancellationToken& token) override;
    std::expected<User, BackendError> signInWithCustomToken(std::string_view customToken,
                                                            const DesktopCore::CancellationToken& token) override;
    void signOut() override;
    std::expected<User, BackendError> reload(const DesktopCore::CancellationToken& token) override;
    std::expected<User, BackendError> unlink(std::string_view providerID, const DesktopCore::CancellationToken& token) override;
    ListenerRegistration addStateListener(StateListener listener) override;

private:
    void setSession(std::optional<TokenGrant> session);
    // Queues the current user to every listener. mutex_ held.
    void notifyLocked();

    std::shared_ptr<IdentityService> identity_;
    std::shared_ptr<DesktopCore::Clock> clock_;
    mutable std::mutex mutex_;
    std::optional<TokenGrant> session_;
    std::optional<std::string> tenantID_;
    std::shared_ptr<AuthStateListeners> stateListeners_;
};

// --- Functions ---

class FunctionRegistry final : public LocalFunctionRegistry {
public:
    explicit FunctionRegistry(std::shared_ptr<DesktopCore::Clock> clock) : clock_(std::move(clock)) {}
    // Cancels running handlers and waits for them.
    ~FunctionRegistry() override;
    // Cancels the calls still running and waits for their handlers, which may use the backend.
    void endRunningCalls();

    void registerFunction(std::string name, FunctionHandler handler, bool isPublic) override;
    void replaceFunction(std::string name, FunctionHandler handler, bool isPublic) override;
    void refuseRepeatedNames() override;
    void unregisterFunction(std::string_view name) override;
    bool contains(std::string_view name) const override;
    bool isPublic(std::string_view name) const override;
    std::expected<DesktopCore::AnyValue, BackendError> invoke(std::string_view name, const DesktopCore::AnyValue& payload,
                                                              CallContext context, std::chrono::milliseconds timeout,
                                                              const StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override;

private:
    struct Entry {
        std::shared_ptr<const FunctionHandler> handler;
        bool isPublic = false;
    };
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
        DesktopCore::CancellationToken cancellation;
    };
    void reapFinished();

    std::shared_ptr<DesktopCore::Clock> clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> functions_;
    bool refuseRepeated_ = false;
    std::vector<Running> running_;
};

class LocalFunctions final : public Functions {
public:
    LocalFunctions(std::shared_ptr<FunctionRegistry> registry, std::shared_ptr<LocalAuth> auth,
                   std::shared_ptr<AppCheck> appCheck, std::string region)
        : registry_(std::move(registry)), auth_(std::move(auth)), appCheck_(std::move(appCheck)), region_(std::move(region))
    {
    }

    std::string region() const override { return region_; }
    std::expected<DesktopCore::AnyValue, BackendError> call(std::string_view name, const DesktopCore::AnyValue& payload,
                                                            std::chrono::milliseconds timeout,
                                                            const DesktopCore::CancellationToken& token) override;
    std::expected<DesktopCore::AnyValue, BackendError> stream(std::string_view name, const DesktopCore::AnyValue& payload,
                                                              std::chrono::milliseconds timeout,
                                                              const StreamMessageHandler& onMessage,
                                                              const DesktopCore::CancellationToken& token) override;

private:
    CallContext callerContext(const DesktopCore::CancellationToken& token);

    std::shared_ptr<FunctionRegistry> registry_;
    std::shared_ptr<LocalAuth> auth_;
    std::shared_ptr<AppCheck> appCheck_;
    std::string region_;
};

// --- Storage ---

class LocalStorage final : public Storage {
public:
    // `ownsFolder`: the folder is removed with this object.
    LocalStorage(std::shared_ptr<DesktopCore::SQLiteDatabase> database, std::shared_ptr<DesktopCore::Clock> clock,
                 std::filesystem::path folder, bool ownsFolder);
    ~LocalStorage() override;

    std::expected<StorageMetadata, BackendError> upload(std::string_view objectPath, const DesktopCore::Bytes& data,
                                                        std::string_view contentType, const ProgressHandler& progress,
                                                        const DesktopCore::CancellationToken& token) override;
    std::expected<StorageMetadata, BackendError> uploadFile(std::string_view objectPath, const std::filesystem::path& file,
                                                            std::string_view contentType, const ProgressHandler& progress,
                                                            const DesktopCore::CancellationToken& token) override;
    std::expected<DesktopCore::Bytes, BackendError> download(std::string_view objectPath, std::int64_t maxSize,
                                                             const DesktopCore::CancellationToken& token) override;
    std::expected<StorageMetadata, BackendError> downloadToFile(std::string_view objectPath,
                                                                const std::filesystem::path& destination,
                                                                const ProgressHandler& progress,
                                                                const DesktopCore::CancellationToken& token) override;
    std::expected<void, BackendError> remove(std::string_view objectPath, const DesktopCore::CancellationToken& token) override;
    std::expected<StorageMetadata, BackendError> metadata(std::string_view objectPath,
                                                          const DesktopCore::CancellationToken& token) override;
    std::expected<std::string, BackendError> downloadURL(std::string_view objectPath,
                                                         const DesktopCore::CancellationToken& token) override;

private:
    std::expected<StorageMetadata, BackendError> store(std::string_view objectPath, std::string_view contentType,
                                                       const std::function<std::expected<void, BackendError>(
                                                           std::FILE* out)>& writeContents);
    std::expected<std::optional<StorageMetadata>, BackendError> find(std::string_view objectPath);
    std::filesystem::path objectFile(std::string_view objectPath) const;

    std::shared_ptr<DesktopCore::SQLiteDatabase> database_;
    std::shared_ptr<DesktopCore::Clock> clock_;
    std::filesystem::path folder_;
    bool ownsFolder_;
    // One writer per object at a time; readers see the old or the new file (atomic rename).
    std::mutex writeMutex_;
};

// Copies the write-ahead log of a database file into the file on a thread of its own, through a
// connection of its own, a few times a second. Otherwise the commit that fills the log does the
// copying and its sync while every other request waits for the connection; the engine's own
// copying stays as the fallback, and finds little left to do.
class LogCheckpointer {
public:
    explicit LogCheckpointer(std::shared_ptr<DesktopCore::SQLiteDatabase> connection);
    // Stops the thread; a copy under way finishes first.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer&) = delete;
    LogCheckpointer& operator=(const LogCheckpointer&) = delete;

private:
    std::shared_ptr<DesktopCore::SQLiteDatabase> connection_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

struct LocalBackend::Engine {
    LocalBackendOptions options;
    std::shared_ptr<DesktopCore::Clock> clock;
    std::shared_ptr<DesktopCore::SQLiteDatabase> database;
    std::shared_ptr<DocumentStore> documents;
    std::shared_ptr<IdentityService> identity;
    std::shared_ptr<FunctionRegistry> registry;
    std::shared_ptr<LocalAuth> auth;
    std::shared_ptr<LocalStorage> storage;
    std::shared_ptr<AppCheck> appCheck;

    std::mutex servicesMutex;
    std::function<std::string(std::string_view objectPath)> servedDownloadURL; // guarded by servicesMutex
    std::map<std::string, std::shared_ptr<LocalFirestore>, std::less<>> firestores;
    std::map<std::string, std::shared_ptr<LocalFunctions>, std::less<>> functions;
    // For a database file only. Last, so it stops first.
    std::unique_ptr<LogCheckpointer> checkpointer;
};

} // namespace CloudBackend

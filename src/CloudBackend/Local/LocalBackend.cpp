// The embedded engine's opening: its database schema, its parts and the services it hands out.

#include "CloudBackend/Local/LocalBackend.h"

#include "CloudBackend/Local/LocalEngine.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/SystemRandom.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace CloudBackend {

namespace {

constexpr std::string_view schemaStore = "CloudBackendLocal";

constexpr std::string_view schemaV1 = R"sql(
CREATE TABLE documents (
    database TEXT NOT NULL,
    path TEXT NOT NULL,
    parent TEXT NOT NULL,
    id TEXT NOT NULL,
    fields BLOB NOT NULL,
    create_seconds INTEGER NOT NULL,
    create_nanos INTEGER NOT NULL,
    update_seconds INTEGER NOT NULL,
    update_nanos INTEGER NOT NULL,
    version INTEGER NOT NULL,
    PRIMARY KEY (database, path)
) WITHOUT ROWID;
CREATE INDEX documents_by_parent ON documents (database, parent);
CREATE TABLE users (
    tenant TEXT NOT NULL,
    uid TEXT NOT NULL,
    email TEXT NOT NULL,
    email_key TEXT NOT NULL,
    password_hash TEXT,
    display_name TEXT NOT NULL,
    photo_url TEXT NOT NULL,
    custom_claims BLOB NOT NULL,
    providers TEXT NOT NULL,
    disabled INTEGER NOT NULL,
    PRIMARY KEY (tenant, uid)
);
CREATE UNIQUE INDEX users_by_email ON users (tenant, email_key) WHERE email_key <> '';
CREATE TABLE refresh_tokens (
    token_hash TEXT PRIMARY KEY,
    tenant TEXT NOT NULL,
    uid TEXT NOT NULL,
    provider TEXT NOT NULL,
    claims BLOB NOT NULL
);
CREATE TABLE storage_objects (
    path TEXT PRIMARY KEY,
    content_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    sha256 TEXT NOT NULL,
    updated_seconds INTEGER NOT NULL,
    updated_nanos INTEGER NOT NULL
);
CREATE TABLE engine_settings (
    key TEXT PRIMARY KEY,
    value BLOB NOT NULL
);
)sql";

// Whatever step failed, the caller sees service firestore with unavailable, storage folder trouble
// included; signing key failures are the exception and carry service auth.
BackendError openFailure(std::string message)
{
    return BackendError(Service::firestore, StatusCode::unavailable, "cannot open the local backend: " + std::move(message));
}

// Reads engine_settings, so it can run only after the migration has made that table.
std::expected<DesktopCore::Bytes, BackendError> signingKey(DesktopCore::SQLiteDatabase& database)
{
    const auto row = database.queryFirst("SELECT value FROM engine_settings WHERE key = 'signingKey'");
    if (!row) return std::unexpected(storageFailure(Service::auth, row.error()));
    if (*row) {
        // A stored value that can't be read as data, or is shorter than 32 bytes, counts as
        // absent: 31 bytes fall through to a new key, 32 are returned. Tokens signed with the
        // replaced key then no longer match.
        if (auto key = (*row)->data("value"); key && key->size() >= 32) return std::move(*key);
    }
    DesktopCore::Bytes key(32);
    if (!DesktopCore::fillRandom({key.data(), key.size()}))
        return std::unexpected(BackendError(Service::auth, StatusCode::internal, "no random source for the signing key"));
    // Stored before it is returned, so a key that could not be written is never used for signing.
    // OR REPLACE is needed because an unusable row may already hold this name.
    const auto stored = database.execute("INSERT OR REPLACE INTO engine_settings (key, value) VALUES ('signingKey', ?1)", {key});
    if (!stored) return std::unexpected(storageFailure(Service::auth, stored.error()));
    return key;
}

// Gives the folder and whether the engine made it. Only a folder made here is marked owned, so a
// configured one is not removed with the engine.
std::expected<std::pair<std::filesystem::path, bool>, BackendError> storageFolder(const std::filesystem::path& configured)
{
    std::filesystem::path folder = configured;
    bool owned = false;
    if (folder.empty()) {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        // mkdtemp writes the chosen name over the six X's in place, so the pattern must be a
        // mutable string, and it holds the real path afterwards.
        std::string pattern = (base / "korvane-storage-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return std::unexpected(openFailure(std::string("no storage folder: ") + std::strerror(errno)));
        folder = pattern;
        owned = true;
    }
    std::error_code error;
    // A directory that already exists is no error here, which lets an engine reopen a folder it
    // used before.
    std::filesystem::create_directories(folder / "objects", error);
    if (error) return std::unexpected(openFailure("cannot create " + (folder / "objects").string() + ": " + error.message()));
    ::chmod(folder.c_str(), 0700);
    ::chmod((folder / "objects").c_str(), 0700);
    return std::pair{folder, owned};
}

} // namespace

std::expected<std::shared_ptr<LocalBackend>, BackendError> LocalBackend::open(LocalBackendOptions options)
{
    auto engine = std::make_unique<Engine>();
    // The fallback goes into engine->clock alone; options.clock stays null when none was given, so
    // the parts take the clock from the engine.
    engine->clock = options.clock ? options.clock : DesktopCore::SystemClock::shared();

    auto database = DesktopCore::SQLiteDatabase::open(options.databaseFile);
    if (!database) return std::unexpected(openFailure(database.error().description()));
    engine->database = std::move(*database);
    // Before any write: the documents' order indexes call it.
    if (const auto defined = defineOrderKey(*engine->database); !defined)
        return std::unexpected(openFailure(defined.error().description()));
    // Commits are the engine's unit of durability; the write-ahead log keeps them safe without a
    // full sync of every one. Set before the schema is made, so a first start does not wait on a
    // sync of each of its first commits (a schema lost to a power cut is made again at the next open).
    if (options.databaseFile != ":memory:") (void)engine->database->exec("PRAGMA synchronous = NORMAL");
    if (const auto migrated = engine->database->migrate(schemaStore, {schemaV1}); !migrated)
        return std::unexpected(openFailure(migrated.error().description()));

    // Each connection to ":memory:" gets a database of its own, so a second one would have no log
    // of this engine's to copy.
    if (options.databaseFile != ":memory:") {
        // Without its own connection the engine still copies the log itself; nothing is lost.
        if (auto connection = DesktopCore::SQLiteDatabase::open(options.databaseFile))
            engine->checkpointer = std::make_unique<LogCheckpointer>(std::move(*connection));
    }

    auto key = options.signingKey;
    if (key.empty()) key = TRY(signingKey(*engine->database));
    // The last step that can return an error: a failed database, migration or key leaves no
    // temporary folder behind, and a folder made here goes on to a LocalStorage that owns it.
    const auto [folder, ownsFolder] = TRY(storageFolder(options.storageFolder));

    engine->documents = std::make_shared<DocumentStore>(engine->database, engine->clock);
    engine->identity = std::make_shared<IdentityService>(engine->database, engine->clock, std::move(key),
                                                         options.projectID, options.passwordIterations);
    engine->registry = std::make_shared<FunctionRegistry>(engine->clock);
    engine->auth = std::make_shared<LocalAuth>(engine->identity, engine->clock);
    engine->storage = std::make_shared<LocalStorage>(engine->database, engine->clock, folder, ownsFolder);
    engine->appCheck = std::make_shared<DebugAppCheck>(options.appCheckDebugToken);
    // Moved last, because the lines above still read the project, the password rounds and the
    // debug token from it.
    engine->options = std::move(options);
    // The constructor is private, so make_shared can't reach it.
    return std::shared_ptr<LocalBackend>(new LocalBackend(std::move(engine)));
}

LogCheckpointer::LogCheckpointer(std::shared_ptr<DesktopCore::SQLiteDatabase> connection)
    : connection_(std::move(connection))
{
    // Started in the body, once the connection, mutex and flag the thread uses are all
    // initialised.
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        // False means 100 ms passed without a stop, so a copy is due; true ends the thread. The
        // pause starts after the previous copy: one that takes 30 ms puts the rounds about 130 ms
        // apart.
        while (!stopped_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
            // Released during the copy, so the destructor can set the flag at once and waits only
            // in join().
            lock.unlock();
            // Passive: copies what no reader still needs and never makes a writer wait. A failure
            // leaves the copying to the engine's own connection.
            (void)connection_->exec("PRAGMA wal_checkpoint(PASSIVE)");
            lock.lock();
        }
    });
}

LogCheckpointer::~LogCheckpointer()
{
    {
        // Without the lock the flag could change between the thread's check and its sleep; the
        // notification would be lost and the stop would wait out the pause.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_one();
    thread_.join();
}

LocalBackend::LocalBackend(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

// A call that outlived its caller ends before the backend its handler uses is taken apart.
LocalBackend::~LocalBackend()
{
    // Done here rather than left to the registry's destructor: a LocalFunctions still held by a
    // caller shares the registry and would keep it alive past the engine.
    if (engine_ && engine_->registry) engine_->registry->endRunningCalls();
}

std::shared_ptr<Auth> LocalBackend::auth() { return engine_->auth; }

std::shared_ptr<Firestore> LocalBackend::firestore(std::string_view databaseName)
{
    // An empty name and the default name lead to the same instance.
    const auto name = databaseName.empty() ? std::string(defaultDatabaseName) : std::string(databaseName);
    std::lock_guard lock(engine_->servicesMutex);
    // A new name inserts a null entry, filled under the same lock, so two threads asking at once
    // get one instance.
    auto& instance = engine_->firestores[name];
    if (!instance) instance = std::make_shared<LocalFirestore>(engine_->documents, name);
    return instance;
}

std::shared_ptr<Functions> LocalBackend::functions(std::string_view region)
{
    const auto name = region.empty() ? std::string(defaultFunctionsRegion) : std::string(region);
    std::lock_guard lock(engine_->servicesMutex);
    auto& instance = engine_->functions[name];
    // Every region shares one registry, so functions are not registered per region.
    if (!instance) instance = std::make_shared<LocalFunctions>(engine_->registry, engine_->auth, engine_->appCheck, name);
    return instance;
}

std::shared_ptr<Storage> LocalBackend::storage() { return engine_->storage; }

std::shared_ptr<AppCheck> LocalBackend::appCheck() { return engine_->appCheck; }

// A plain reference, valid only while the backend lives, unlike the shared services above.
LocalIdentity& LocalBackend::identity() { return *engine_->identity; }

LocalFunctionRegistry& LocalBackend::functionRegistry() { return *engine_->registry; }

// The options as given to open(): a generated signing key or temporary folder does not appear
// here.
const LocalBackendOptions& LocalBackend::options() const { return engine_->options; }

DesktopCore::Clock& LocalBackend::clock() const { return *engine_->clock; }

std::uint64_t LocalBackend::documentGeneration() const { return engine_->documents->generation(); }

std::expected<LocalBackend::DocumentsInPlace, BackendError> LocalBackend::queryInPlace(const QuerySpec& query)
{
    auto found = TRY(engine_->documents->runQueryInPlace(std::string(defaultDatabaseName), query));
    // Moving `kept` leaves the vector it points to where it is, so the document pointers stay
    // valid.
    return DocumentsInPlace{std::move(found.kept), std::move(found.documents)};
}

std::expected<std::string, BackendError> LocalBackend::downloadAddress(std::string_view objectPath)
{
    // The object must exist either way: the server's link is made without looking.
    auto local = engine_->storage->downloadURL(objectPath, {});
    if (!local) return local;
    std::function<std::string(std::string_view)> served;
    {
        std::lock_guard lock(engine_->servicesMutex);
        // Copied under the lock and called after it is released, so a link function may itself
        // call firestore() or functions(), which take the same mutex.
        served = engine_->servedDownloadURL;
    }
    return served ? served(objectPath) : std::move(*local);
}

// An empty function brings back the storage's own address. A downloadAddress() already past its
// copy still uses the earlier link.
void LocalBackend::setServedDownloadURL(std::function<std::string(std::string_view objectPath)> link)
{
    std::lock_guard lock(engine_->servicesMutex);
    engine_->servedDownloadURL = std::move(link);
}

} // namespace CloudBackend

// How the database connection is opened, migrated and used for statements and transactions.

#include "DesktopCore/SQLiteDatabase.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <random>
#include <system_error>

#include <fmt/format.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DesktopCore {

namespace {

const Logger logger("DesktopCore", "SQLiteDatabase");

constexpr std::string_view inMemoryPath = ":memory:";
constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
static_assert(openFlags == 0x10006);

// Creates `folder` and its missing ancestors with 0700. Existing folders keep their permissions.
std::expected<void, SQLiteOpenError> createFolders(const std::filesystem::path& folder)
{
    auto made = AppFolders::makeFolder(folder);
    if (made) return {};
    return std::unexpected(SQLiteOpenError(SQLiteOpenError::Kind::fileSystem, made.error().errorNumber,
                                           fmt::format("cannot create folder {}", made.error().message())));
}

// Makes the missing database `path` as an empty store already in write-ahead mode. Switching a
// visible empty file runs a rollback-journal transaction with four syncs; here the first page is
// written under a private name with no syncs, synced once, and only then given its own name, so a
// power cut leaves either no file or a whole first page. Any failure leaves nothing behind and the
// ordinary open makes the file instead.
bool createInWALMode(const std::string& path)
{
    std::string aside = path + ".new-XXXXXX";
    const int made = ::mkstemp(aside.data());
    if (made < 0) return false;
    ::close(made);
    bool ready = false;
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(aside.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
        ready = sqlite3_exec(handle, "PRAGMA synchronous = OFF; PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closing the last connection removes its empty log and shared-memory files.
    ready = sqlite3_close(handle) == SQLITE_OK && ready;
    if (ready) {
        const int file = ::open(aside.c_str(), O_RDONLY | O_CLOEXEC);
        ready = file >= 0 && ::fdatasync(file) == 0;
        if (file >= 0) ::close(file);
    }
    // Never over a file that appeared meanwhile. The log's first sync (a commit, a checkpoint, the
    // close) syncs the folder and so the name; until then a power cut at most leaves the private copy.
    if (ready && ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
    ::unlink(aside.c_str());
    return false;
}

// "sp_" and the 32 upper-case hexadecimal digits of a random (version 4) UUID.
std::string newSavepointName()
{
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    uint64_t high = generator();
    uint64_t low = generator();
    high = (high & ~uint64_t{0xF000}) | uint64_t{0x4000};
    low = (low & ~(uint64_t{0xC} << 60)) | (uint64_t{0x8} << 60);
    return fmt::format("sp_{:016X}{:016X}", high, low);
}

// Names, identifiers and keys, most texts of a row, are a few ASCII bytes: checked in place before
// the general validation, whose dispatch costs more than the check on such texts.
bool isShortASCII(std::string_view text)
{
    if (text.size() > 64) return false;
    unsigned char bits = 0;
    for (const char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

// The value of one result column, by its storage class in the current row.
//
// Read through sqlite3_column_value: every sqlite3_column_* call takes the connection's mutex, the
// sqlite3_value_* calls on the column's value do not, which saves two thirds of the locking per
// column. The engine calls such an unprotected value unsafe under concurrent use of the connection;
// here the caller holds the lock that serialises every use of it.
SQLValue columnValue(sqlite3_stmt* statement, int column)
{
    sqlite3_value* value = sqlite3_column_value(statement, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return SQLValue::integer(sqlite3_value_int64(value));
    case SQLITE_FLOAT:
        return SQLValue::real(sqlite3_value_double(value));
    case SQLITE_TEXT: {
        // Text first, then its byte count, as the engine asks; the count keeps embedded NULs.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
        const std::string_view view = text ? std::string_view(text, size) : std::string_view();
        return SQLValue::text(isShortASCII(view) || isValidUTF8(view) ? std::string(view) : repairedUTF8(view));
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const uint8_t*>(sqlite3_value_blob(value));
        const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
        return SQLValue::blob(blob && size > 0 ? Bytes(blob, blob + size) : Bytes());
    }
    default:
        return SQLValue::null();
    }
}

// A result's names, one list for all rows, and the column each name reads. Where two columns share a
// name, the later column supplies it.
struct ResultColumns {
    std::shared_ptr<SQLRow::Columns> names;
    std::vector<int> sources;
};

ResultColumns resultColumns(sqlite3_stmt* statement)
{
    ResultColumns result{std::make_shared<SQLRow::Columns>(), {}};
    const int columnCount = sqlite3_column_count(statement);
    for (int column = 0; column < columnCount; ++column) {
        const char* name = sqlite3_column_name(statement, column);
        const std::string_view key = name ? name : "";
        const auto existing = std::find(result.names->begin(), result.names->end(), key);
        if (existing != result.names->end()) {
            result.sources[static_cast<size_t>(existing - result.names->begin())] = column;
            continue;
        }
        result.names->emplace_back(key);
        result.sources.push_back(column);
    }
    return result;
}

} // namespace

SQLiteDatabase::Statement::~Statement()
{
    sqlite3_finalize(raw_);
}

SQLiteDatabase::SQLiteDatabase(std::string path) : path_(std::move(path)) {}

SQLiteDatabase::~SQLiteDatabase()
{
    // Defers the close until any statement still alive is finalized; none outlive a call.
    if (!handle_) return;
    if (const int closed = sqlite3_close_v2(handle_); closed != SQLITE_OK)
        logger.error("closing {} failed: {}", Private(path_), sqlite3_errstr(closed));
}

std::expected<std::shared_ptr<SQLiteDatabase>, SQLiteOpenError>
SQLiteDatabase::open(std::string path, std::chrono::milliseconds busyTimeout)
{
    const bool inMemory = path == inMemoryPath;
    if (!inMemory) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (!folder.empty()) TRY(createFolders(folder));
    }
    // A log left without its database is the engine's to discard, as it does beside an empty file.
    const auto missing = [](const std::string& name) {
        struct stat existing;
        return ::stat(name.c_str(), &existing) != 0 && errno == ENOENT;
    };
    const bool madeFile = !inMemory && missing(path) && missing(path + "-wal") && createInWALMode(path);

    std::shared_ptr<SQLiteDatabase> database(new SQLiteDatabase(std::move(path)));
    database->madeFile_ = madeFile;
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(database->path_.c_str(), &handle, openFlags, nullptr);
    if (opened != SQLITE_OK) {
        SQLiteError error{opened, handle ? sqlite3_errmsg(handle) : "open failed"};
        sqlite3_close_v2(handle);
        return std::unexpected(std::move(error));
    }
    database->handle_ = handle;

    const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(busyTimeout.count(), 0, INT_MAX);
    sqlite3_busy_timeout(handle, static_cast<int>(milliseconds));

    // From here on an error releases `database`, which closes the connection.
    if (!inMemory) {
        // Before the first write, so the write-ahead log and shared-memory files inherit 0600.
        if (::chmod(database->path_.c_str(), 0600) != 0)
            logger.error("cannot restrict {} to its owner: {}", Private(database->path_),
                         std::generic_category().message(errno));
        TRY(database->exec("PRAGMA journal_mode = WAL"));
    }
    TRY(database->exec("PRAGMA foreign_keys = ON"));
    return database;
}

std::expected<void, SQLiteError> SQLiteDatabase::defineKeyFunction(const std::string& name, KeyFunction key)
{
    std::lock_guard guard(lock_);
    auto owned = std::make_unique<KeyFunction>(std::move(key));
    const auto call = [](sqlite3_context* context, int, sqlite3_value** arguments) {
        const auto& function = *static_cast<KeyFunction*>(sqlite3_user_data(context));
        const auto* blob = static_cast<const uint8_t*>(sqlite3_value_blob(arguments[0]));
        const auto blobSize = static_cast<size_t>(sqlite3_value_bytes(arguments[0]));
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[1]));
        const auto textSize = static_cast<size_t>(sqlite3_value_bytes(arguments[1]));
        // The engine's own callback: nothing may leave it as an exception.
        try {
            const auto result = function(blob ? std::span<const uint8_t>(blob, blobSize) : std::span<const uint8_t>(),
                                         text ? std::string_view(text, textSize) : std::string_view());
            if (!result) sqlite3_result_null(context);
            else sqlite3_result_blob64(context, result->data(), result->size(), SQLITE_TRANSIENT);
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(context);
        } catch (...) {
            sqlite3_result_error(context, "key function failed", -1);
        }
    };
    const int defined = sqlite3_create_function_v2(handle_, name.c_str(), 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                                   owned.get(), call, nullptr, nullptr, nullptr);
    if (defined != SQLITE_OK) return std::unexpected(lastError(defined));
    keyFunctions_.push_back(std::move(owned));
    return {};
}

SQLiteError SQLiteDatabase::lastError(int32_t code) const
{
    return SQLiteError{code, sqlite3_errmsg(handle_)};
}

std::expected<void, SQLiteError> SQLiteDatabase::exec(std::string_view sql)
{
    const std::string text(sql); // sqlite3_exec wants a NUL-terminated string
    std::lock_guard guard(lock_);
    char* message = nullptr;
    const int result = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
    if (result == SQLITE_OK) return {};
    SQLiteError error{result, message ? message : "exec failed"};
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

std::expected<SQLiteDatabase::Statement, SQLiteError> SQLiteDatabase::prepare(std::string_view sql,
                                                                              std::span<const SQLValue> parameters)
{
    if (sql.size() > static_cast<size_t>(INT_MAX))
        return std::unexpected(SQLiteError{SQLITE_TOOBIG, "SQL text too long"});
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(raw);
        return std::unexpected(lastError(prepared));
    }
    // Text of only blanks or comments compiles to no statement; stepping it would be a misuse.
    if (!raw) return std::unexpected(SQLiteError{SQLITE_MISUSE, "no SQL statement in the text"});
    Statement statement(raw);

    for (size_t i = 0; i < parameters.size(); ++i) {
        const SQLValue& value = parameters[i];
        const int index = static_cast<int>(i + 1);
        int bound = SQLITE_OK;
        switch (value.kind()) {
        case SQLValue::Kind::integer:
            bound = sqlite3_bind_int64(statement.get(), index, *value.int64Value());
            break;
        case SQLValue::Kind::real:
            bound = sqlite3_bind_double(statement.get(), index, *value.doubleValue());
            break;
        case SQLValue::Kind::null:
            bound = sqlite3_bind_null(statement.get(), index);
            break;
        case SQLValue::Kind::text: {
            // With its byte count: ending the text at an embedded NUL would silently lose the rest of it.
            const std::string& text = *value.textIfPresent();
            // Not copied: the parameters outlive the statement, which is finalized within the call.
            bound = sqlite3_bind_text64(statement.get(), index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
            break;
        }
        case SQLValue::Kind::blob: {
            const Bytes& bytes = *value.blobIfPresent();
            // The engine's limit is below 2^31, so the size also fits the int the engine takes.
            if (const size_t limit = lengthLimitLocked(); bytes.size() > limit)
                return std::unexpected(
                    SQLiteError{SQLITE_TOOBIG, fmt::format("blob parameter {} has {} bytes; the limit is {}",
                                                           index, bytes.size(), limit)});
            // A null pointer would bind NULL; an empty blob must stay a zero-length blob.
            static const uint8_t none = 0;
            const uint8_t* data = bytes.empty() ? &none : bytes.data();
            bound = sqlite3_bind_blob(statement.get(), index, data, static_cast<int>(bytes.size()), SQLITE_STATIC);
            break;
        }
        }
        if (bound != SQLITE_OK) return std::unexpected(lastError(bound));
    }
    return statement;
}

size_t SQLiteDatabase::lengthLimit()
{
    std::lock_guard guard(lock_);
    return lengthLimitLocked();
}

void SQLiteDatabase::setLengthLimit(size_t bytes)
{
    std::lock_guard guard(lock_);
    // The engine caps the value at its own maximum (never above 2^31 - 1).
    sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, static_cast<int>(std::min<size_t>(bytes, INT_MAX)));
}

size_t SQLiteDatabase::lengthLimitLocked() const
{
    return static_cast<size_t>(sqlite3_limit(handle_, SQLITE_LIMIT_LENGTH, -1));
}

std::expected<int64_t, SQLiteError> SQLiteDatabase::execute(std::string_view sql, std::span<const SQLValue> parameters)
{
    std::lock_guard guard(lock_);
    Statement statement = TRY(prepare(sql, parameters));
    const int stepped = sqlite3_step(statement.get());
    if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) return std::unexpected(lastError(stepped));
    return sqlite3_changes64(handle_);
}

std::expected<std::vector<SQLRow>, SQLiteError> SQLiteDatabase::query(std::string_view sql,
                                                                      std::span<const SQLValue> parameters)
{
    std::lock_guard guard(lock_);
    Statement statement = TRY(prepare(sql, parameters));
    sqlite3_stmt* const raw = statement.get();

    int stepped = sqlite3_step(raw);

    auto [columns, sources] = resultColumns(raw);
    const std::shared_ptr<const SQLRow::Columns> sharedColumns = std::move(columns);

    std::vector<SQLRow> rows;
    for (; stepped == SQLITE_ROW; stepped = sqlite3_step(raw)) {
        std::vector<SQLValue> values;
        values.reserve(sources.size());
        for (const int column : sources)
            values.push_back(columnValue(raw, column));
        rows.emplace_back(sharedColumns, std::move(values));
    }
    if (stepped != SQLITE_DONE) return std::unexpected(lastError(stepped));
    return rows;
}

int64_t SQLiteDatabase::lastInsertRowID()
{
    std::lock_guard guard(lock_);
    return sqlite3_last_insert_rowid(handle_);
}

std::expected<std::optional<SQLRow>, SQLiteError> SQLiteDatabase::queryFirst(std::string_view sql,
                                                                             std::span<const SQLValue> parameters)
{
    std::vector<SQLRow> rows = TRY(query(sql, parameters));
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::expected<std::optional<SQLRow>, SQLiteError>
SQLiteDatabase::queryFirstViewing(std::string_view sql, std::span<const SQLValue> parameters, std::string_view viewed,
                                  const std::function<void(std::optional<std::span<const uint8_t>>)>& read)
{
    std::lock_guard guard(lock_);
    Statement statement = TRY(prepare(sql, parameters));
    sqlite3_stmt* const raw = statement.get();
    const int stepped = sqlite3_step(raw);
    if (stepped == SQLITE_DONE) return std::nullopt;
    if (stepped != SQLITE_ROW) return std::unexpected(lastError(stepped));

    auto [columns, sources] = resultColumns(raw);
    std::vector<SQLValue> values;
    values.reserve(sources.size());
    std::optional<int> viewedSource;
    for (size_t index = 0; index < sources.size(); ++index) {
        if ((*columns)[index] == viewed) {
            viewedSource = sources[index];
            values.push_back(SQLValue::null());
        } else {
            values.push_back(columnValue(raw, sources[index]));
        }
    }
    std::optional<std::span<const uint8_t>> bytes;
    if (viewedSource) {
        sqlite3_value* value = sqlite3_column_value(raw, *viewedSource);
        const int type = sqlite3_value_type(value);
        if (type == SQLITE_BLOB || type == SQLITE_TEXT) {
            // The pointer first, then the byte count, as the engine asks; an empty value may have no pointer.
            const void* data = type == SQLITE_BLOB ? sqlite3_value_blob(value) : static_cast<const void*>(sqlite3_value_text(value));
            const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
            static const uint8_t none = 0;
            bytes = data && size > 0 ? std::span(static_cast<const uint8_t*>(data), size) : std::span(&none, 0);
        }
    }
    read(bytes);
    return SQLRow(std::move(columns), std::move(values));
}

std::expected<std::string, SQLiteError> SQLiteDatabase::beginSavepoint()
{
    std::string name = newSavepointName();
    TRY(exec("SAVEPOINT " + name));
    return name;
}

std::expected<void, SQLiteError> SQLiteDatabase::releaseSavepoint(const std::string& name)
{
    return exec("RELEASE " + name);
}

void SQLiteDatabase::rollBackSavepoint(const std::string& name)
{
    // The body's own error is what the caller sees; a failed undo is only logged. The engine has then
    // rolled the whole transaction back already (an I/O error, a full disk), or the body ended it.
    if (auto rolledBack = exec("ROLLBACK TO " + name); !rolledBack)
        logger.error("rolling back to a savepoint failed: {}", rolledBack.error().description());
    if (auto released = exec("RELEASE " + name); !released)
        logger.error("releasing a rolled-back savepoint failed: {}", released.error().description());
}

std::expected<void, SQLiteError> SQLiteDatabase::migrate(std::string_view store,
                                                         std::span<const std::string_view> scripts)
{
    // Held throughout, so two callers migrating the same store cannot both see the old version.
    std::lock_guard guard(lock_);
    static constexpr std::string_view createVersions =
        "CREATE TABLE IF NOT EXISTS desktop_schema_versions (store TEXT PRIMARY KEY, version INTEGER NOT NULL)";
    // A new database takes the versions' table and its whole schema in one commit: one sync, not two.
    const auto known = TRY(queryFirst("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'desktop_schema_versions'"));
    if (!known) {
        // A file this open made, still without a schema, holds nothing else either: its first schema is
        // written without syncs. Should a power cut take it, the file is the empty store again and the
        // next open makes it anew. Afterwards the connection's own level holds, and whatever syncs the
        // log (a commit, a checkpoint) syncs the schema before it.
        bool untouched = false;
        if (madeFile_) {
            const auto count = TRY(queryFirst("SELECT count(*) AS n FROM sqlite_schema"));
            untouched = count && count->int64("n") == 0;
        }
        const auto level = untouched ? TRY(queryFirst("PRAGMA synchronous")) : std::nullopt;
        madeFile_ = false;
        if (level) TRY(exec("PRAGMA synchronous = OFF"));
        auto made = transaction([&]() -> std::expected<void, SQLiteError> {
            TRY(exec(createVersions));
            if (scripts.empty()) return {};
            return applyMigrations(store, scripts, 0);
        });
        if (level) TRY(exec(fmt::format("PRAGMA synchronous = {}", level->int64("synchronous").value_or(2))));
        return made;
    }
    TRY(exec(createVersions));
    const auto row = TRY(queryFirst("SELECT version FROM desktop_schema_versions WHERE store = ?", {store}));
    // Anything but a non-negative integer counts as a store that has run nothing.
    const int64_t recorded = row ? row->int64("version").value_or(0) : 0;
    const size_t version = recorded > 0 ? static_cast<size_t>(recorded) : 0;
    // A store newer than this program is left as it is: no downgrade, no error.
    if (version >= scripts.size()) return {};
    return transaction([&]() { return applyMigrations(store, scripts, version); });
}

std::expected<void, SQLiteError> SQLiteDatabase::applyMigrations(std::string_view store,
                                                                 std::span<const std::string_view> scripts, size_t from)
{
    for (size_t i = from; i < scripts.size(); ++i)
        TRY(exec(scripts[i]));
    TRY(execute("INSERT INTO desktop_schema_versions(store, version) VALUES (?, ?) "
                "ON CONFLICT(store) DO UPDATE SET version = excluded.version",
                {store, static_cast<int64_t>(scripts.size())}));
    return {};
}

} // namespace DesktopCore

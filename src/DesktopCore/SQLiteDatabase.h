// The one shared connection to an SQLite database.

#pragma once

#include "DesktopCore/SQLValue.h"
#include "DesktopCore/SQLiteError.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace DesktopCore {

namespace Detail {
template <class T> struct IsExpected : std::false_type {
};
template <class T, class E> struct IsExpected<std::expected<T, E>> : std::true_type {
};
} // namespace Detail

// The one connection to an SQLite database file (or ":memory:"), shared between threads.
//
// One recursive mutex serialises every use of the connection, so a transaction's body may call any
// operation of the same database, including further (nested) transactions. Every call compiles its
// own statement and finalizes it before returning, so none outlives the call that made it. The
// connection closes (sqlite3_close_v2) when the last reference goes.
class SQLiteDatabase {
public:
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};

    // Opens read-write, creating the file, in the engine's full-mutex mode. For a file, missing parent
    // folders are created with permissions 0700 (existing ones are left as they are), the file gets
    // 0600 and the write-ahead log; every database gets foreign keys. A folder that cannot be created
    // gives a file-system error and nothing is opened. `busyTimeout` is how long a statement waits for
    // another connection's lock before failing with the engine's busy error (5).
    [[nodiscard]] static std::expected<std::shared_ptr<SQLiteDatabase>, SQLiteOpenError>
    open(std::string path, std::chrono::milliseconds busyTimeout = defaultBusyTimeout);

    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    const std::string& path() const { return path_; }

    // Runs SQL text without parameters; it may hold several statements.
    [[nodiscard]] std::expected<void, SQLiteError> exec(std::string_view sql);

    // Runs the first statement of `sql` with the parameters bound to ?1, ?2, ...; steps it once (a
    // statement that yields rows is not run further) and gives sqlite3_changes: the rows changed by
    // the connection's most recent INSERT, UPDATE or DELETE.
    [[nodiscard]] std::expected<int64_t, SQLiteError> execute(std::string_view sql,
                                                              std::span<const SQLValue> parameters);
    [[nodiscard]] std::expected<int64_t, SQLiteError> execute(std::string_view sql,
                                                              std::initializer_list<SQLValue> parameters = {})
    {
        return execute(sql, std::span<const SQLValue>(parameters.begin(), parameters.size()));
    }

    // Every row of the first statement of `sql`, in result order. Where two columns share a name the
    // later one wins. Text is read with its byte count, so embedded NULs survive (ending it at the
    // first NUL would silently drop the rest of a stored text); ill-formed UTF-8 is repaired with U+FFFD.
    [[nodiscard]] std::expected<std::vector<SQLRow>, SQLiteError> query(std::string_view sql,
                                                                        std::span<const SQLValue> parameters);
    [[nodiscard]] std::expected<std::vector<SQLRow>, SQLiteError> query(std::string_view sql,
                                                                        std::initializer_list<SQLValue> parameters = {})
    {
        return query(sql, std::span<const SQLValue>(parameters.begin(), parameters.size()));
    }

    // The row identifier of the last successful INSERT on this connection (0 when there was none).
    int64_t lastInsertRowID();

    // The first row of `query`, which reads the whole result.
    [[nodiscard]] std::expected<std::optional<SQLRow>, SQLiteError> queryFirst(std::string_view sql,
                                                                               std::span<const SQLValue> parameters);
    [[nodiscard]] std::expected<std::optional<SQLRow>, SQLiteError>
    queryFirst(std::string_view sql, std::initializer_list<SQLValue> parameters = {})
    {
        return queryFirst(sql, std::span<const SQLValue>(parameters.begin(), parameters.size()));
    }

    // The first row of `sql` like queryFirst, but without copying column `viewed`: `read` gets the
    // engine's own bytes of that blob or text (none for NULL or a number) while the row is current,
    // and the row holds NULL there. The view is valid only during the call; only the first row is
    // stepped to. Spares a large column a copy that is only decoded.
    [[nodiscard]] std::expected<std::optional<SQLRow>, SQLiteError>
    queryFirstViewing(std::string_view sql, std::span<const SQLValue> parameters, std::string_view viewed,
                      const std::function<void(std::optional<std::span<const uint8_t>>)>& read);
    [[nodiscard]] std::expected<std::optional<SQLRow>, SQLiteError>
    queryFirstViewing(std::string_view sql, std::initializer_list<SQLValue> parameters, std::string_view viewed,
                      const std::function<void(std::optional<std::span<const uint8_t>>)>& read)
    {
        return queryFirstViewing(sql, std::span<const SQLValue>(parameters.begin(), parameters.size()), viewed, read);
    }

    // The most bytes one text or blob may have on this connection: the engine's length limit, never
    // above 2^31 - 1. A longer parameter is refused (code 18) before it reaches the engine.
    size_t lengthLimit();
    // Lowers (or raises, up to the engine's maximum) the limit for this connection.
    void setLengthLimit(size_t bytes);

    // The result of a key function: a blob, or NULL for none.
    using KeyFunction = std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t> blob, std::string_view text)>;
    // Defines `name(blob, text)` on this connection as a deterministic function, so indexes on
    // expressions may use it. Every connection that writes a table indexed by it needs it defined
    // before its first write. A blob argument that is not a blob reaches `key` as empty bytes.
    [[nodiscard]] std::expected<void, SQLiteError> defineKeyFunction(const std::string& name, KeyFunction key);

    // Runs `body` inside a savepoint with a fresh random name, holding the lock throughout. `body`
    // returns std::expected<T, E> with E constructible from SQLiteError. On success the savepoint is
    // released (which commits when it is the outermost one). When the body fails, or the release
    // does, the work is rolled back to the savepoint and the savepoint released, their errors
    // ignored, and the error that caused the rollback is returned.
    template <class Body> std::invoke_result_t<Body&> transaction(Body&& body);

    // Brings the named store's schema to scripts.size() by running the scripts it has not run yet,
    // then recording the new version, all in one savepoint. A recorded version at or above the
    // number of scripts leaves the store unchanged. A store upgrades by appending scripts, never by
    // changing old ones.
    [[nodiscard]] std::expected<void, SQLiteError> migrate(std::string_view store,
                                                           std::span<const std::string_view> scripts);
    [[nodiscard]] std::expected<void, SQLiteError> migrate(std::string_view store,
                                                           std::initializer_list<std::string_view> scripts)
    {
        return migrate(store, std::span<const std::string_view>(scripts.begin(), scripts.size()));
    }

private:
    explicit SQLiteDatabase(std::string path);

    // A compiled statement, finalized when it goes. Lives only while the lock is held.
    class Statement {
    public:
        explicit Statement(sqlite3_stmt* raw) : raw_(raw) {}
        Statement(Statement&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
        Statement& operator=(Statement&&) = delete;
        ~Statement();
        sqlite3_stmt* get() const { return raw_; }

    private:
        sqlite3_stmt* raw_;
    };

    // Compiles the first statement of `sql` and binds the parameters. Lock held by the caller.
    std::expected<Statement, SQLiteError> prepare(std::string_view sql, std::span<const SQLValue> parameters);
    // Runs the pending scripts and records the version. Lock held, inside a savepoint.
    std::expected<void, SQLiteError> applyMigrations(std::string_view store, std::span<const std::string_view> scripts,
                                                     size_t from);
    // Opens a savepoint with a fresh name and gives the name.
    std::expected<std::string, SQLiteError> beginSavepoint();
    std::expected<void, SQLiteError> releaseSavepoint(const std::string& name);
    // ROLLBACK TO and RELEASE; their errors are ignored, the caller reports the error that caused it.
    void rollBackSavepoint(const std::string& name);
    SQLiteError lastError(int32_t code) const;
    // The connection's length limit. Lock held by the caller.
    size_t lengthLimitLocked() const;

    // Owned here: the engine holds raw pointers to them until the connection closes.
    std::vector<std::unique_ptr<KeyFunction>> keyFunctions_;
    sqlite3* handle_ = nullptr;
    std::recursive_mutex lock_;
    std::string path_;
    // This open made the file: it holds nothing yet that a power cut could lose. Lock held.
    bool madeFile_ = false;
};

template <class Body> std::invoke_result_t<Body&> SQLiteDatabase::transaction(Body&& body)
{
    using Result = std::invoke_result_t<Body&>;
    static_assert(Detail::IsExpected<Result>::value, "a transaction body returns std::expected");
    using Error = typename Result::error_type;
    static_assert(std::is_constructible_v<Error, SQLiteError>, "a transaction's error type must hold an SQLiteError");

    std::lock_guard guard(lock_);
    auto savepoint = beginSavepoint();
    if (!savepoint) return std::unexpected(Error(std::move(savepoint).error()));

    // Exceptions are not the error path, but one escaping the body must not leave the savepoint open.
    std::optional<Result> result;
    try {
        result.emplace(std::invoke(body));
    } catch (...) {
        rollBackSavepoint(*savepoint);
        throw;
    }
    if (!*result) {
        rollBackSavepoint(*savepoint);
        return std::move(*result);
    }
    if (auto released = releaseSavepoint(*savepoint); !released) {
        rollBackSavepoint(*savepoint);
        return std::unexpected(Error(std::move(released).error()));
    }
    return std::move(*result);
}

} // namespace DesktopCore

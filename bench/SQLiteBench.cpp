// 10,000 sealed-row inserts and reads through SQLiteDatabase beside the same statements written
// directly against the SQLite C API. Both sides open the file with the same settings (write-ahead
// log, foreign keys), prepare and finalize every statement per call, use the same savepoint
// boundaries and seal or open every payload with DataProtection. The ratio of the two is the cost of
// the wrapper: locking, parameter values, row maps and error values.
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/SQLiteDatabase.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace {

using namespace DesktopCore;

// Fills a table with sealed rows and reads it back by two routes, direct SQLite calls and
// SQLiteDatabase, which share the SQL strings, the row contents and one DataProtection instance.
// Each benchmark creates its own temporary folder and database, then the table, then fills it in a
// single transaction before any read. Rows are derived from their number alone, so both routes
// store the same threads, times and plaintexts. Reads return Message values with the payload
// already opened, which puts the cryptography inside the measured time on both sides. A failed
// fill or read aborts the program, so that no figure comes from a partly filled table.
constexpr int rowCount = 10'000;
// An INTEGER PRIMARY KEY is SQLite's own rowid. The insert leaves it out, so an empty table
// numbers its rows from 1 in insertion order: row n gets id n + 1, and the read loops depend on
// this when they ask for 1 to rowCount.
constexpr const char* createTable =
    "CREATE TABLE messages (id INTEGER PRIMARY KEY, thread_id TEXT NOT NULL, created_at INTEGER NOT NULL, "
    "payload BLOB NOT NULL)";
constexpr const char* insertRow = "INSERT INTO messages (thread_id, created_at, payload) VALUES (?, ?, ?)";
constexpr const char* selectByID = "SELECT thread_id, created_at, payload FROM messages WHERE id = ?";
// Having id in front moves the other columns up by one against selectByID: the payload is column 3
// here and column 2 there. The raw readers address columns by position, so a change to either list
// must be carried into them.
constexpr const char* selectAll = "SELECT id, thread_id, created_at, payload FROM messages ORDER BY id";

const DataProtection& protection()
{
    // Built once, on the first call, and kept for the whole run. Sealing and opening must use the
    // same key, or no stored row could be read back.
    static const DataProtection instance([] {
        DataProtection::Key key;
        // A fixed pattern that keeps runs alike: 1, 8, 15 and so on. The cast keeps the low eight
        // bits, so i = 37 gives 260, stored as 4.
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(i * 7 + 1);
        return key;
    }());
    return instance;
}

// A chat message's JSON, about 300 bytes, as the agent store keeps them.
Bytes plaintextFor(int n)
{
    // Doubled braces come out of fmt as single ones. For n = 42 the id is msg-00000042, createdAt
    // is 1700000042 and tokens is 142; the padding keeps the length of the id the same for every
    // row.
    return bytesOf(
        fmt::format(R"({{"id":"msg-{:08d}","role":"assistant","createdAt":{},"content":[{{"type":"text",)"
                    R"("text":"Here is the summary you asked for. The build passed on all three targets and )"
                    R"(the remaining warnings are in generated code."}}],"model":"large-2","tokens":{}}})",
                    n, 1'700'000'000 + n, 100 + n % 900));
}

std::string threadFor(int n)
{
    // Spreads the rows evenly over 50 threads, 200 rows each: n = 123 belongs to thread-0023.
    return fmt::format("thread-{:04d}", n % 50);
}

std::string savepointName()
{
    // The generator is seeded once and then shared by all calls without a lock, so transactions on
    // the raw side belong on one thread.
    static std::mt19937_64 generator(std::random_device{}());
    // Two 64-bit numbers make 32 hexadecimal digits. The letters in front make the name a plain
    // SQL identifier, which transaction() can join into its statements without quoting.
    return fmt::format("sp_{:016X}{:016X}", generator(), generator());
}

// Owns a fresh folder for the length of one benchmark. The benchmarks declare it before the
// database, so it is destroyed after it and the files are closed by the time they are deleted.
class TemporaryPath {
public:
    TemporaryPath()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sqlite-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in the string itself, which is why pattern
        // is a modifiable copy and is stored only afterwards.
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
    }
    // Removing the whole folder also takes the -wal and -shm files that SQLite may keep beside the
    // database.
    ~TemporaryPath() { std::filesystem::remove_all(folder_); }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

// --- Raw C API ---------------------------------------------------------------------------------------

struct RawDatabase {
    sqlite3* handle = nullptr;

    explicit RawDatabase(const std::string& path)
    {
        // FULLMUTEX opens the connection in serialized mode, so SQLite takes its own mutex around
        // calls on this handle.
        if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_busy_timeout(handle, 5000);
        exec("PRAGMA journal_mode = WAL");
        // SQLite keeps this setting per connection, not in the file, so it has to be made at every
        // open.
        exec("PRAGMA foreign_keys = ON");
    }
    ~RawDatabase() { sqlite3_close_v2(handle); }

    bool exec(const std::string& sql)
    {
        return sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    bool insert(const std::string& thread, int64_t createdAt, const Bytes& payload)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, insertRow, -1, &statement, nullptr) != SQLITE_OK) return false;
        // Parameters count from 1, while result columns count from 0. SQLITE_TRANSIENT makes
        // SQLite copy the bytes during the call, so the statement never points into the caller's
        // buffers. The chain stops at the first bind that fails.
        bool ok = sqlite3_bind_text64(statement, 1, thread.data(), thread.size(), SQLITE_TRANSIENT, SQLITE_UTF8) ==
                      SQLITE_OK &&
                  sqlite3_bind_int64(statement, 2, createdAt) == SQLITE_OK &&
                  sqlite3_bind_blob(statement, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT) ==
                      SQLITE_OK;
        // An INSERT without RETURNING yields no rows, so success is SQLITE_DONE, not SQLITE_ROW.
        // The finalize below runs whether or not the binds and the step succeeded.
        ok = ok && sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return ok;
    }

    // Runs body inside a savepoint and keeps its changes only if body returns true. With no
    // transaction open, SAVEPOINT starts one and its RELEASE commits, so 10,000 inserts in one
    // body cost a single commit.
    template <class Body> bool transaction(Body&& body)
    {
        const std::string name = savepointName();
        if (!exec("SAVEPOINT " + name)) return false;
        // A RELEASE that fails, for instance because the commit is refused, takes the same way out
        // as a body that returns false.
        if (body() && exec("RELEASE " + name)) return true;
        // ROLLBACK TO undoes the changes but leaves the savepoint open. The RELEASE after it is
        // what ends the transaction.
        exec("ROLLBACK TO " + name);
        exec("RELEASE " + name);
        return false;
    }
};

struct Message {
    std::string thread;
    int64_t createdAt = 0;
    Bytes plaintext;
};

// Empty when the statement can't be prepared, when no row has this id and when the payload doesn't
// open; the caller can't tell these apart.
std::optional<Message> rawRead(RawDatabase& db, int64_t id)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle, selectByID, -1, &statement, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<Message> message;
    if (sqlite3_bind_int64(statement, 1, id) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The length is asked for after sqlite3_column_text, so it counts the bytes of the UTF-8
        // text just returned. The string copies them, because the pointer dies with the statement.
        std::string thread(text, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        const int64_t createdAt = sqlite3_column_int64(statement, 1);
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 2));
        // The blob is read straight from SQLite's memory without a copy, so it must be opened
        // before the statement is finalized.
        auto opened = protection().open({blob, static_cast<size_t>(sqlite3_column_bytes(statement, 2))});
        if (opened) message = Message{std::move(thread), createdAt, std::move(*opened)};
    }
    sqlite3_finalize(statement);
    return message;
}

void fillRaw(RawDatabase& db)
{
    const bool ok = db.transaction([&] {
        for (int n = 0; n < rowCount; ++n) {
            auto sealed = protection().seal(plaintextFor(n));
            // One row that fails to seal or insert makes the body return false, which rolls back
            // all rows before it; fillRaw then aborts.
            if (!sealed || !db.insert(threadFor(n), 1'700'000'000 + n, *sealed)) return false;
        }
        return true;
    });
    if (!ok) std::abort();
}

// --- Wrapper -----------------------------------------------------------------------------------------

std::shared_ptr<SQLiteDatabase> openWrapper(const std::string& path)
{
    auto db = SQLiteDatabase::open(path);
    // The table is made here, so callers can fill at once. RawDatabase leaves that step to its
    // callers.
    if (!db || !(*db)->exec(createTable)) std::abort();
    return *db;
}

std::expected<void, SQLiteError> fillWrapper(SQLiteDatabase& db)
{
    return db.transaction([&]() -> std::expected<void, SQLiteError> {
        for (int n = 0; n < rowCount; ++n) {
            auto sealed = protection().seal(plaintextFor(n));
            if (!sealed) return std::unexpected(SQLiteError{1, "seal failed"});
            // The sum is computed as int and then widened. Its largest value, 1,700,009,999, still
            // fits below 2,147,483,647; a much larger base would have to be widened before the
            // addition.
            TRY(db.execute(insertRow, {threadFor(n), int64_t{1'700'000'000 + n}, std::move(*sealed)}));
        }
        return {};
    });
}

std::optional<Message> wrapperRead(SQLiteDatabase& db, int64_t id)
{
    auto row = db.queryFirst(selectByID, {id});
    // Two layers: the outer one is empty when the query failed, the inner one when it ran but
    // found no row.
    if (!row || !*row) return std::nullopt;
    auto thread = (*row)->string("thread_id");
    auto createdAt = (*row)->int64("created_at");
    auto payload = (*row)->dataView("payload");
    if (!thread || !createdAt || !payload) return std::nullopt;
    // The payload is a view into the row, so row has to stay alive until this call is done.
    auto opened = protection().open(*payload);
    if (!opened) return std::nullopt;
    return Message{std::move(*thread), *createdAt, std::move(*opened)};
}

// --- Benchmarks --------------------------------------------------------------------------------------

void BM_Insert10k_Raw(benchmark::State& state)
{
    TemporaryPath folder;
    RawDatabase db(folder.file("raw.sqlite"));
    for (auto _ : state) {
        // Dropping and creating the table is kept off the clock. Every iteration thus inserts into
        // an empty table and does not pay for the rows of the one before.
        state.PauseTiming();
        db.exec("DROP TABLE IF EXISTS messages");
        db.exec(createTable);
        state.ResumeTiming();
        fillRaw(db);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_Insert10k_Wrapper(benchmark::State& state)
{
    TemporaryPath folder;
    auto db = openWrapper(folder.file("wrapper.sqlite"));
    for (auto _ : state) {
        state.PauseTiming();
        // The IF EXISTS matters little here, since openWrapper has already created the table that
        // the first iteration drops.
        if (!db->exec("DROP TABLE IF EXISTS messages") || !db->exec(createTable)) std::abort();
        state.ResumeTiming();
        if (!fillWrapper(*db)) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ReadByID10k_Raw(benchmark::State& state)
{
    TemporaryPath folder;
    RawDatabase db(folder.file("raw.sqlite"));
    db.exec(createTable);
    // Filling comes before the loop and is not timed.
    fillRaw(db);
    for (auto _ : state) {
        for (int64_t id = 1; id <= rowCount; ++id) {
            auto message = rawRead(db, id);
            if (!message) std::abort();
            // Makes the compiler treat the plaintext as used, so the read can't be optimised away.
            benchmark::DoNotOptimize(message->plaintext.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ReadByID10k_Wrapper(benchmark::State& state)
{
    TemporaryPath folder;
    auto db = openWrapper(folder.file("wrapper.sqlite"));
    if (!fillWrapper(*db)) std::abort();
    for (auto _ : state) {
        for (int64_t id = 1; id <= rowCount; ++id) {
            auto message = wrapperRead(*db, id);
            if (!message) std::abort();
            benchmark::DoNotOptimize(message->plaintext.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

std::vector<Message> rawReadAll(RawDatabase& db)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db.handle, selectAll, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    std::vector<Message> messages;
    // The loop ends on an error just as it does after the last row. The count check below tells
    // the two apart.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        std::string thread(text, static_cast<size_t>(sqlite3_column_bytes(statement, 1)));
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 3));
        auto opened = protection().open({blob, static_cast<size_t>(sqlite3_column_bytes(statement, 3))});
        if (!opened) std::abort();
        messages.push_back({std::move(thread), sqlite3_column_int64(statement, 2), std::move(*opened)});
    }
    sqlite3_finalize(statement);
    if (messages.size() != rowCount) std::abort();
    return messages;
}

std::vector<Message> wrapperReadAll(SQLiteDatabase& db)
{
    auto rows = db.query(selectAll);
    if (!rows) std::abort();
    std::vector<Message> messages;
    for (const SQLRow& row : *rows) {
        auto thread = row.string("thread_id");
        auto payload = row.dataView("payload");
        if (!thread || !payload) std::abort();
        auto opened = protection().open(*payload);
        if (!opened) std::abort();
        // An unreadable created_at becomes 0 here, whereas wrapperRead gives up on the row.
        messages.push_back({std::move(*thread), row.int64("created_at").value_or(0), std::move(*opened)});
    }
    if (messages.size() != rowCount) std::abort();
    return messages;
}

void BM_ReadAll10k_Raw(benchmark::State& state)
{
    TemporaryPath folder;
    RawDatabase db(folder.file("raw.sqlite"));
    db.exec(createTable);
    fillRaw(db);
    for (auto _ : state) {
        // The list is freed at the end of each iteration, within the measured time.
        auto messages = rawReadAll(db);
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_ReadAll10k_Wrapper(benchmark::State& state)
{
    TemporaryPath folder;
    auto db = openWrapper(folder.file("wrapper.sqlite"));
    if (!fillWrapper(*db)) std::abort();
    for (auto _ : state) {
        auto messages = wrapperReadAll(*db);
        benchmark::DoNotOptimize(messages.data());
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// Both read-alls in turn in every iteration, so that the load of a shared machine falls on both
// alike: the time is the wrapper's, the counters give the raw side's and the ratio of the two
// fastest iterations (target: at most 1.2).
void BM_ReadAll10k_WrapperBesideRaw(benchmark::State& state)
{
    TemporaryPath folder;
    RawDatabase raw(folder.file("raw.sqlite"));
    raw.exec(createTable);
    fillRaw(raw);
    auto wrapper = openWrapper(folder.file("wrapper.sqlite"));
    if (!fillWrapper(*wrapper)) std::abort();
    const auto seconds = [](auto&& read) {
        const auto start = std::chrono::steady_clock::now();
        auto messages = read();
        benchmark::DoNotOptimize(messages.data());
        // The clock is read before messages is destroyed, so freeing the list is not counted,
        // unlike in the separate read-all benchmarks.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Higher than any real reading in seconds, so the first iteration always replaces it.
    double fastestRaw = 1e9;
    double fastestWrapper = 1e9;
    for (auto _ : state) {
        fastestRaw = std::min(fastestRaw, seconds([&] { return rawReadAll(raw); }));
        const double wrapped = seconds([&] { return wrapperReadAll(*wrapper); });
        fastestWrapper = std::min(fastestWrapper, wrapped);
        // Reports the wrapper's read alone; the loop's own clock would include the raw read too.
        state.SetIterationTime(wrapped);
    }
    state.counters["raw_min_ms"] = fastestRaw * 1000;
    state.counters["wrapper_min_ms"] = fastestWrapper * 1000;
    // With fastest reads of 10 ms raw and 12 ms through the wrapper this is 1.2.
    state.counters["x_raw"] = fastestWrapper / fastestRaw;
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// The minimum over repetitions is the figure least disturbed by other work on the machine.
double fastest(const std::vector<double>& values)
{
    // Needs at least one value, since the end iterator of an empty list can't be dereferenced.
    return *std::min_element(values.begin(), values.end());
}

// The min row is an aggregate, so it appears only when the benchmark is run with repetitions.
BENCHMARK(BM_Insert10k_Raw)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Insert10k_Wrapper)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadByID10k_Raw)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadByID10k_Wrapper)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadAll10k_Raw)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_ReadAll10k_Wrapper)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
// UseManualTime is what makes the library take the time given to SetIterationTime. MinTime then
// asks for two seconds of wrapper time, which gives both minima many iterations to settle.
BENCHMARK(BM_ReadAll10k_WrapperBesideRaw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

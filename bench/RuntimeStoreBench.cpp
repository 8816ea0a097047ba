// Saving and reloading a sealed checkpoint of a large thread state, beside two references: the
// bare AES-256-GCM sealing and opening of the same JSON bytes with OpenSSL's EVP interface, and
// the floor, the same sealed bytes written to SQLite and read back with the store's durability
// (write-ahead log, secure delete, default synchronous). BM_CheckpointBesideSQLite times both in
// one run and reports the ratio (target: at most 1.5).
//   RuntimeStoreBench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "DesktopAgent/Store/RuntimeStore.h"
#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopCore/DataProtection.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <chrono>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace {

using namespace DesktopAgent;
using DesktopCore::Bytes;
using DesktopCore::DataProtection;

// Byte i is i * 7 + 1, so the key starts 1, 8, 15 and is the same at every call: the store, the
// bare cipher and the reference blob all work under one key.
DataProtection::Key benchKey()
{
    DataProtection::Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

// Appended piecewise: g++ 12 warns (wrongly, -Wrestrict) about literal-plus-string chains at -O3.
std::string numbered(std::string_view prefix, std::size_t number)
{
    std::string text;
    text.append(prefix);
    text.append(std::to_string(number));
    return text;
}

// A conversation of 4 KiB messages with to-dos and a virtual file, about `bytes` of JSON in all.
ThreadState threadState(std::size_t bytes)
{
    // The size is approximate, which is why callers measure the JSON themselves. The chunk stops
    // at the first piece that reaches 4,096 bytes, which makes it 4,102 long.
    ThreadState state;
    std::string chunk;
    for (std::size_t i = 0; chunk.size() < 4096; ++i) chunk.append(numbered("Regel ", i)).append(" van het gesprek. ");
    // Messages fill three quarters of the target, each counted as its text plus 64 bytes for the
    // JSON around it. For 1 MiB that is 786,432 / 4,166, so 189 messages, human at even positions
    // and AI at odd ones.
    for (std::size_t size = 0, i = 0; size < bytes * 3 / 4; size += chunk.size() + 64, ++i) {
        state.messages.push_back(i % 2 ? AgentMessage::ai(chunk) : AgentMessage::human(chunk, numbered("h", i)));
    }
    for (int i = 0; i < 20; ++i) state.todos.push_back(AgentTodo{numbered("stap ", static_cast<std::size_t>(i)), AgentTodo::Status::pending});
    // The last quarter is one long string, 262,144 bytes for 1 MiB, so the state holds a single
    // large value as well as many middling ones.
    state.files["/large_tool_results/output.txt"] = std::string(bytes / 4, 'x');
    state.summary = "Samenvatting";
    state.summarizedCount = 4;
    return state;
}

// Shared by the three benchmarks so that their rows line up: targets of 1 MiB and 10 MiB.
void sizes(benchmark::internal::Benchmark* bench) { bench->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond); }

// Owns a temporary directory for one benchmark run. Declare it before whatever opens files in it:
// locals are destroyed in reverse, so the databases close before the folder goes.
struct BenchFolder {
    std::filesystem::path path;
    BenchFolder()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string. If it
        // fails, path stays empty.
        std::string pattern = (std::filesystem::temp_directory_path() / "runtime-store-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~BenchFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void BM_CheckpointSaveAndReload(benchmark::State& state)
{
    BenchFolder folder;
    auto store = RuntimeStore::open(folder.path, DataProtection(benchKey()));
    if (!store) return state.SkipWithError("open failed");
    const ThreadStore threads(*store);
    const ChatScope chat{AccountScope{"u", "t", "production"}, "c"};
    if (!threads.touchThread("bench", chat, ThreadExpiry::keep(), std::nullopt)) return state.SkipWithError("touch failed");
    const ThreadState thread = threadState(static_cast<std::size_t>(state.range(0)));
    // Measured once, outside the timed loop, because threadState only comes near the size asked
    // for.
    const std::size_t jsonBytes = thread.toJSON().jsonString().size();
    for (auto _ : state) {
        auto id = threads.saveCheckpoint("bench", std::nullopt, thread);
        if (!id) return state.SkipWithError("save failed");
        auto loaded = threads.checkpoint("bench", *id);
        // Two layers are checked in order: the read itself may fail, and a read that succeeds may
        // still hold no checkpoint. Either one ends the run.
        if (!loaded || !*loaded) return state.SkipWithError("reload failed");
        benchmark::DoNotOptimize((*loaded)->state.messages.data());
        // Pruning is upkeep between rounds, so it stays out of the measured time.
        state.PauseTiming();
        // Keeps the table at one row so every iteration does the same work.
        if (!threads.pinCheckpoints("bench", {}, std::nullopt, std::nullopt)) state.SkipWithError("prune failed");
        state.ResumeTiming();
    }
    // The JSON counts once per iteration although it is both saved and reloaded, so the rate is
    // that of a full round trip.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(jsonBytes));
    state.counters["json_bytes"] = static_cast<double>(jsonBytes);
}
BENCHMARK(BM_CheckpointSaveAndReload)->Apply(sizes);

// Seals into box as nonce (12 bytes), ciphertext, tag (16), then opens that into out. GCM
// ciphertext is as long as its plaintext: for 1,000 bytes the body starts at 12, the tag at 1,012,
// and box needs 1,028. The caller must size both buffers, as nothing here checks them.
bool rawSealAndOpen(const DataProtection::Key& key, const std::string& plaintext, Bytes& box, Bytes& out)
{
    std::uint8_t* nonce = box.data();
    std::uint8_t* body = nonce + 12;
    std::uint8_t* tag = body + plaintext.size();
    // A fresh nonce for each seal, since GCM must not repeat one under the same key. Returning
    // here is free of cleanup because the context does not exist yet.
    if (RAND_bytes(nonce, 12) != 1) return false;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    const auto* input = reinterpret_cast<const std::uint8_t*>(plaintext.data());
    // The chain stops at the first failing call. Its order matters: the tag can be fetched only
    // after the final step.
    bool ok = EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(context, body, &length, input, static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(context, body + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
    // The same context is set up again for opening. The expected tag must be in place before the
    // final step, which compares it; out is already filled by then, so only the result tells
    // whether the bytes are authentic.
    ok = ok && EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
         EVP_DecryptUpdate(context, out.data(), &length, body, static_cast<int>(plaintext.size())) == 1 &&
         EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
         EVP_DecryptFinal_ex(context, out.data() + length, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    return ok;
}

void BM_RawAESGCMSealAndOpen(benchmark::State& state)
{
    const DataProtection::Key key = benchKey();
    const std::string json = threadState(static_cast<std::size_t>(state.range(0))).toJSON().jsonString();
    // 28 is the 12-byte nonce plus the 16-byte tag. Both buffers are reused, so allocation is not
    // timed.
    Bytes box(json.size() + 28);
    Bytes out(json.size());
    for (auto _ : state) {
        if (!rawSealAndOpen(key, json, box, out)) return state.SkipWithError("AES-GCM failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(json.size()));
    state.counters["json_bytes"] = static_cast<double>(json.size());
}
BENCHMARK(BM_RawAESGCMSealAndOpen)->Apply(sizes);

// A bare SQLite database with the store's settings and a table for sealed blobs.
class SealedBlobTable {
public:
    // Each step needs the one before: the statements can be prepared only once the table exists.
    // CREATE TABLE has no IF NOT EXISTS, so the file must be new. After a failure the remaining
    // statements stay null, which sqlite3_finalize accepts.
    explicit SealedBlobTable(const std::filesystem::path& file)
    {
        ok_ = sqlite3_open((file).c_str(), &db_) == SQLITE_OK &&
              sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON; "
                                "CREATE TABLE blobs (id TEXT PRIMARY KEY, created_at INTEGER NOT NULL, state BLOB NOT NULL)",
                           nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, "INSERT INTO blobs(id, created_at, state) VALUES (?, ?, ?)", -1, &insert_, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, "SELECT state FROM blobs WHERE id = ?", -1, &select_, nullptr) == SQLITE_OK;
    }
    ~SealedBlobTable()
    {
        // Statements go first, because sqlite3_close refuses a connection that still has some
        // open.
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    SealedBlobTable(const SealedBlobTable&) = delete;
    SealedBlobTable& operator=(const SealedBlobTable&) = delete;

    // Check this before the first writeAndRead, which uses the prepared statements without testing
    // them.
    bool ok() const { return ok_; }

    // Writes the blob under `id` and reads it back into `out`.
    bool writeAndRead(const std::string& id, const Bytes& blob, Bytes& out)
    {
        sqlite3_reset(insert_);
        sqlite3_bind_text(insert_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 2, 1);
        // SQLITE_STATIC makes SQLite read the caller's memory without copying megabytes, so blob
        // must stay unchanged until the step is done.
        sqlite3_bind_blob(insert_, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        // With no explicit transaction, the insert commits within this step, so the commit is part
        // of the measured cost. An id already in the table breaks the primary key and returns
        // false.
        if (sqlite3_step(insert_) != SQLITE_DONE) return false;
        sqlite3_reset(select_);
        sqlite3_bind_text(select_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(select_) != SQLITE_ROW) return false;
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select_, 0));
        // The column pointer is valid only until the statement is stepped or reset, so the bytes
        // are copied out before the reset below, which ends the read.
        out.assign(bytes, bytes + sqlite3_column_bytes(select_, 0));
        sqlite3_reset(select_);
        // Compares lengths only, not contents.
        return out.size() == blob.size();
    }

    bool clear() { return sqlite3_exec(db_, "DELETE FROM blobs", nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    bool ok_ = false;
};

// The checkpoint saved and reloaded through the store, then the same sealed bytes through bare
// SQLite, in each iteration; the time is the store's.
void BM_CheckpointBesideSQLite(benchmark::State& state)
{
    BenchFolder folder;
    auto store = RuntimeStore::open(folder.path, DataProtection(benchKey()));
    if (!store) return state.SkipWithError("open failed");
    const ThreadStore threads(*store);
    const ChatScope chat{AccountScope{"u", "t", "production"}, "c"};
    if (!threads.touchThread("bench", chat, ThreadExpiry::keep(), std::nullopt)) return state.SkipWithError("touch failed");
    // Placed beside the store's own files, so both databases write to the same file system.
    SealedBlobTable table(folder.path / "reference.sqlite");
    if (!table.ok()) return state.SkipWithError("the reference database failed");
    const ThreadState thread = threadState(static_cast<std::size_t>(state.range(0)));
    const std::string json = thread.toJSON().jsonString();
    // Sealed once before the loop, so the reference carries no encryption or JSON cost.
    auto sealed = DataProtection(benchKey()).seal(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    if (!sealed) return state.SkipWithError("sealing failed");
    Bytes readBack;
    double ours = 0;
    double floor = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto id = threads.saveCheckpoint("bench", std::nullopt, thread);
        if (!id) return state.SkipWithError("save failed");
        auto loaded = threads.checkpoint("bench", *id);
        if (!loaded || !*loaded) return state.SkipWithError("reload failed");
        benchmark::DoNotOptimize((*loaded)->state.messages.data());
        // This one stamp ends the store's share and starts SQLite's. Pruning comes after the last
        // stamp and counts for neither.
        const auto saved = std::chrono::steady_clock::now();
        if (!table.writeAndRead("checkpoint-" + std::to_string(round++), *sealed, readBack))
            return state.SkipWithError("the reference write failed");
        benchmark::DoNotOptimize(readBack.data());
        const auto written = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(saved - start).count();
        floor += std::chrono::duration<double>(written - saved).count();
        state.SetIterationTime(std::chrono::duration<double>(saved - start).count());
        // Keeps both tables at one row so every iteration does the same work.
        if (!threads.pinCheckpoints("bench", {}, std::nullopt, std::nullopt) || !table.clear()) state.SkipWithError("prune failed");
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["store_ms"] = ours / rounds * 1000;
    state.counters["sqlite_ms"] = floor / rounds * 1000;
    // Taken from the sums, not averaged per round: 0.30 s against 0.25 s over 10 rounds gives 30
    // ms, 25 ms and a ratio of 1.2.
    state.counters["ratio"] = ours / floor;
    state.counters["sealed_bytes"] = static_cast<double>(sealed->size());
}
// Manual time makes the benchmark report what SetIterationTime was given, leaving out the SQLite
// half of each iteration.
BENCHMARK(BM_CheckpointBesideSQLite)->Apply(sizes)->UseManualTime();

} // namespace

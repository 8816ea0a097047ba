// How the agent's local database is opened, its settings kept and its records sealed, and the keys of an account.

#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Run/ThreadState.h"
#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/UnicodeText.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace DesktopAgent {

using DesktopCore::Bytes;
using DesktopCore::DataProtection;
using DesktopCore::JSONValue;
using DesktopCore::SQLiteDatabase;

namespace {
// Below this, sealing after the writing costs less than handing slices to the worker.
constexpr std::size_t sealBesideWritingFrom = 128 * 1024;
// Records from this size up are opened and read in buffers kept between calls: fresh ones of that
// size come from the kernel each time, and faulting their pages in cost more than the decryption.
constexpr std::size_t keptBuffersFrom = 128 * 1024;
// Above this the buffers are fresh again, so that one huge record does not stay in memory twice.
constexpr std::size_t keptBuffersUpTo = 16 << 20;
} // namespace

// One record at a time; a second thread decoding meanwhile takes fresh buffers.
struct RuntimeStore::RecordBuffers {
    std::mutex mutex;
    std::unique_ptr<std::uint8_t[]> plaintext;
    std::size_t capacity = 0;
    DesktopCore::JSONParser parser;
};

RuntimeStore::RuntimeStore(std::shared_ptr<SQLiteDatabase> db, DataProtection protection,
                           std::shared_ptr<const DesktopCore::Clock> clock)
    : db_(std::move(db)), protection_(std::move(protection)), clock_(std::move(clock)),
      recordBuffers_(std::make_shared<RecordBuffers>())
{
}

std::expected<std::shared_ptr<RuntimeStore>, DesktopCore::SQLiteOpenError>
RuntimeStore::open(std::optional<std::filesystem::path> folder, DataProtection protection,
                   std::shared_ptr<const DesktopCore::Clock> clock)
{
    std::shared_ptr<SQLiteDatabase> db;
    // A file database always has a key, so nothing on disk is ever left unsealed.
    if (folder && protection.key()) {
        db = TRY(SQLiteDatabase::open((*folder / fileName).string()));
        TRY(db->exec("PRAGMA secure_delete = ON"));
    } else {
        db = TRY(SQLiteDatabase::open(":memory:"));
    }
    TRY(db->migrate(schemaStore, migrations()));
    return std::make_shared<RuntimeStore>(std::move(db), std::move(protection), std::move(clock));
}

std::int64_t RuntimeStore::nowMillis() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->wallNow().time_since_epoch()).count();
}

StoreResult<std::optional<std::string>> RuntimeStore::setting(std::string_view key)
{
    auto row = TRY(db_->queryFirst("SELECT value FROM settings WHERE key = ?", {key}));
    if (!row) return std::nullopt;
    return row->string("value");
}

StoreResult<void> RuntimeStore::setSetting(std::string_view key, std::optional<std::string_view> value)
{
    if (value) {
        TRY(db_->execute("INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                         {key, *value}));
    } else {
        TRY(db_->execute("DELETE FROM settings WHERE key = ?", {key}));
    }
    return {};
}

std::string RuntimeStore::accountSettingKey(std::string_view base, const AccountScope& scope)
{
    return std::string(base) + "." + scope.fingerprint();
}

StoreResult<Bytes> RuntimeStore::sealData(std::string_view text) const
{
    if (!isSealed()) return Bytes(text.begin(), text.end());
    return TRY(protection_.sealString(text));
}

StoreResult<std::optional<std::string>> RuntimeStore::openText(std::optional<std::span<const std::uint8_t>> bytes) const
{
    if (!bytes) return std::nullopt;
    if (!isSealed()) {
        std::string text(bytes->begin(), bytes->end());
        if (!DesktopCore::isValidUTF8(text)) return std::nullopt;
        return text;
    }
    return TRY(protection_.openString(*bytes));
}

StoreResult<Bytes> RuntimeStore::encodeRecord(const JSONValue& record) const
{
    auto text = TRY(record.write());
    return sealData(text);
}

StoreResult<Bytes> RuntimeStore::encodeRecord(const std::function<void(DesktopCore::JSONBytesWriter&)>& write,
                                              std::size_t sizeHint) const
{
    const std::size_t header = isSealed() ? DataProtection::headerSize : 0;
    Bytes buffer;
    buffer.reserve(header + sizeHint + DataProtection::tagSize);
    buffer.resize(header);
    DesktopCore::JSONBytesWriter writer(buffer);
    // A large record is sealed beside its writing; a small one is not worth waking the worker for.
    std::optional<DataProtection::InPlaceSealing> sealing;
    if (isSealed() && sizeHint >= sealBesideWritingFrom) {
        sealing.emplace(TRY(protection_.startSealing(buffer)));
        writer.setListener(&*sealing);
    }
    write(writer);
    if (!writer.ok()) return std::unexpected(DesktopCore::JSONError{"a number is not finite or a text is not UTF-8"});
    if (sealing) TRY(sealing->finish());
    else if (isSealed()) TRY(protection_.sealInPlace(buffer));
    return buffer;
}

StoreResult<Bytes> RuntimeStore::sealThreadState(const ThreadState& state) const
{
    // Written straight into the sealing buffer: no value tree and no second copy of the text.
    return encodeRecord([&](DesktopCore::JSONBytesWriter& writer) { state.writeJSON(writer); }, state.jsonSizeHint());
}

StoreResult<Bytes> RuntimeStore::sealToolResult(const StoredToolResult& result) const { return encodeRecord(result.toJSON()); }

StoreResult<Bytes> RuntimeStore::sealGoal(const DesktopGoal& goal) const { return encodeRecord(goal.toJSON()); }

StoreResult<Bytes> RuntimeStore::sealDraft(const StoredDraft& draft) const { return encodeRecord(draft.toJSON()); }

StoreResult<Bytes> RuntimeStore::sealStringList(const std::vector<std::string>& texts) const
{
    return encodeRecord(Coding::stringList(texts));
}

StoreResult<std::optional<JSONValue>> RuntimeStore::decodeRecord(std::optional<std::span<const std::uint8_t>> bytes) const
{
    return decodeRecord(bytes, RecordReader());
}

StoreResult<std::optional<JSONValue>> RuntimeStore::decodeRecord(std::optional<std::span<const std::uint8_t>> bytes,
                                                                 const RecordReader& read) const
{
    if (!bytes) return std::nullopt;
    if (!isSealed()) {
        auto value = TRY(JSONValue::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
        return value;
    }
    const std::size_t size = DataProtection::openedSize(bytes->size());
    if (size >= keptBuffersFrom && size <= keptBuffersUpTo) {
        if (std::unique_lock lock(recordBuffers_->mutex, std::try_to_lock); lock) {
            RecordBuffers& kept = *recordBuffers_;
            const std::size_t needed = size + JSONValue::parsePadding;
            if (needed > kept.capacity) {
                kept.plaintext.reset();
                kept.plaintext = std::make_unique_for_overwrite<std::uint8_t[]>(needed);
                kept.capacity = needed;
                // The reader's padding is zero, as open() leaves it; every later byte is plaintext
                // that is wiped after its parse, so the buffer holds nothing else.
                std::memset(kept.plaintext.get() + size, 0, JSONValue::parsePadding);
            }
            const std::span<std::uint8_t> plaintext(kept.plaintext.get(), size);
            TRY(protection_.openInto(*bytes, plaintext));
            const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), size);
            // The text does not stay behind in the kept buffer.
            struct Wipe {
                std::span<std::uint8_t> bytes;
                ~Wipe() { explicit_bzero(bytes.data(), bytes.size()); }
            } wipe{plaintext};
            if (read && read(kept.parser, text)) return std::nullopt;
            return TRY(kept.parser.parsePadded(text));
        }
    }
    // Opened with room for the reader's padding, so the text is read where it was decrypted.
    auto plain = TRY(protection_.open(*bytes, JSONValue::parsePadding));
    auto value = TRY(JSONValue::parsePadded(
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size() - JSONValue::parsePadding)));
    return value;
}

} // namespace DesktopAgent

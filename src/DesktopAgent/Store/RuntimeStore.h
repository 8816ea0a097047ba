// The agent's local database and the sealing of its records, shared by the per-table stores.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include "DesktopCore/Bytes.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"
#include "DesktopCore/SQLiteDatabase.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

struct DesktopGoal;
struct ThreadState;

// The agent's local database "runtime" and the sealing of its record columns: the one object the
// per-table stores (`ThreadStore`, `RecoverableRuns`, `OfflineChats`, `ComposerDrafts`,
// `LocalProjects`, `ApprovedFolders`) and the tables other parts of the agent keep (`ChatGoals`,
// `CommandSettingsStore`) share.
//
// Record columns are sealed with the local data key. Without a key the store lives in memory and
// keeps plain bytes, so a file on disk never holds an unsealed record. Holds no lock of its own:
// the connection serialises each statement, and only the operations said to be transactions are.
class RuntimeStore {
public:
    static constexpr std::string_view fileName = "desktop-runtime.sqlite";
    static constexpr std::string_view schemaStore = "runtime";
    // The migration scripts in order; the schema version is their count.
    static std::span<const std::string_view> migrations();

    // Opens "desktop-runtime.sqlite" in `folder` when there is a folder and the protection has a
    // key, else an in-memory database; then brings the schema up to date.
    static std::expected<std::shared_ptr<RuntimeStore>, DesktopCore::SQLiteOpenError>
    open(std::optional<std::filesystem::path> folder, DesktopCore::DataProtection protection,
         std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

    DesktopCore::SQLiteDatabase& db() const { return *db_; }
    const DesktopCore::DataProtection& protection() const { return protection_; }
    bool isSealed() const { return protection_.key().has_value(); }
    // The clock's wall time in whole milliseconds since 1970.
    std::int64_t nowMillis() const;

    // The key/value table "settings".
    StoreResult<std::optional<std::string>> setting(std::string_view key);
    StoreResult<void> setSetting(std::string_view key, std::optional<std::string_view> value);
    // "<base>.<fingerprint>".
    static std::string accountSettingKey(std::string_view base, const AccountScope& scope);

    // Sealing: with a key the sealed form, without one the plain bytes.
    StoreResult<DesktopCore::Bytes> sealData(std::string_view text) const;
    // None for no bytes; without a key also for bytes that are not UTF-8. With a key, opened bytes
    // that are not UTF-8 fail as corrupt.
    StoreResult<std::optional<std::string>> openText(std::optional<std::span<const std::uint8_t>> bytes) const;
    StoreResult<DesktopCore::Bytes> encodeRecord(const DesktopCore::JSONValue& record) const;
    // encodeRecord of a record that `write` writes as JSON straight into the sealing buffer, without
    // a JSONValue in between; `sizeHint` (the expected text size) spares the buffer regrowing.
    StoreResult<DesktopCore::Bytes> encodeRecord(const std::function<void(DesktopCore::JSONBytesWriter&)>& write,
                                                 std::size_t sizeHint = 0) const;
    // encodeRecord of the records with one writer each: a checkpoint's thread state, a tool
    // receipt's result, a chat goal, a composer draft and a list of texts (command rule tokens).
    StoreResult<DesktopCore::Bytes> sealThreadState(const ThreadState& state) const;
    StoreResult<DesktopCore::Bytes> sealToolResult(const StoredToolResult& result) const;
    StoreResult<DesktopCore::Bytes> sealGoal(const DesktopGoal& goal) const;
    StoreResult<DesktopCore::Bytes> sealDraft(const StoredDraft& draft) const;
    StoreResult<DesktopCore::Bytes> sealStringList(const std::vector<std::string>& texts) const;
    // None for no bytes; opening and JSON errors fail.
    StoreResult<std::optional<DesktopCore::JSONValue>> decodeRecord(std::optional<std::span<const std::uint8_t>> bytes) const;
    // Reads an opened record's text (followed by JSONValue::parsePadding readable bytes) straight
    // into the caller's own form with the parser; false to have the record's JSONValue instead.
    using RecordReader = std::function<bool(DesktopCore::JSONParser& parser, std::string_view text)>;
    // decodeRecord that offers a large sealed record's text to `read` once it is opened, before
    // any JSONValue is made; none also when `read` took the text.
    StoreResult<std::optional<DesktopCore::JSONValue>> decodeRecord(std::optional<std::span<const std::uint8_t>> bytes,
                                                                    const RecordReader& read) const;

    RuntimeStore(std::shared_ptr<DesktopCore::SQLiteDatabase> db, DesktopCore::DataProtection protection,
                 std::shared_ptr<const DesktopCore::Clock> clock);

private:
    // Buffers decodeRecord keeps for large records between calls; see there.
    struct RecordBuffers;

    std::shared_ptr<DesktopCore::SQLiteDatabase> db_;
    DesktopCore::DataProtection protection_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    std::shared_ptr<RecordBuffers> recordBuffers_;
};

} // namespace DesktopAgent

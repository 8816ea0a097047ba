// Threads, checkpoints, their pinning and pruning, chat images and thread expiry.
#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/Log.h"
#include "DesktopCore/SystemRandom.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <utility>
#include <unordered_set>

namespace DesktopAgent {

using DesktopCore::JSONValue;
using DesktopCore::SQLValue;

namespace {

// Keeps each chat's threads in the local database: who owns them, when they expire, their
// checkpoints and their images. A thread row comes first, through touchThread, because
// checkpoints, pins and images reference it; saveCheckpoint then adds states, pinCheckpoints drops
// those no pin names, and checkpoint reads one back. Threads leave by chat deletion, by the purge
// of expired or idle ones, or when their latest checkpoint cannot be read. Callers pass in the
// running thread ids to the first two, since nothing here tracks runs. States and images go
// through RuntimeStore's sealing on the way in and out.
const DesktopCore::Logger logger("DesktopAgent", "Store");

// 64-bit on purpose: 30 days are 2,592,000,000 ms, which no longer fits a 32-bit int.
constexpr std::int64_t millisPerDay = 86'400'000;

// substr cuts at the end of the text, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

ThreadStore::ThreadStore(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

// Creates the thread or renews its access time, after checking that an existing row belongs to
// this chat and account.
StoreResult<void> ThreadStore::touchThread(const std::string& threadID, const ChatScope& scope, ThreadExpiry expiry,
                                            std::optional<int> retentionDays) const
{
    auto owner = TRY(store_->db().queryFirst(
        "SELECT chat_id, uid, locale, environment, expires_at FROM threads WHERE thread_id = ?", {threadID}));
    if (owner) {
        // A thread id that names another chat or account must never be taken over.
        if (owner->string("chat_id") != scope.chatId || owner->string("uid") != scope.account.uid ||
            owner->string("locale") != scope.account.locale || owner->string("environment") != scope.account.env) {
            return std::unexpected(AgentError::recoveryUnavailable());
        }
    }
    std::optional<std::int64_t> stored;
    if (auto row = TRY(store_->db().queryFirst("SELECT expires_at FROM threads WHERE thread_id = ?", {threadID}))) {
        stored = row->int64("expires_at");
    }
    // Without a given expiry the stored one is carried over; otherwise the upsert below would
    // erase it on a plain touch.
    std::optional<std::int64_t> expiresAt = expiry.given ? expiry.value : stored;
    const std::int64_t now = store_->nowMillis();
    if (retentionDays) {
        const std::int64_t cap = now + static_cast<std::int64_t>(*retentionDays) * millisPerDay;
        // Retention can only bring the expiry forward. With 30 days, a first touch on day 0 sets
        // day 30; a touch on day 10 without a given expiry computes a cap of day 40 and keeps day
        // 30. A stored 0, the mark deleteChats leaves, stays 0 as well.
        expiresAt = expiresAt ? std::min(cap, *expiresAt) : cap;
    }
    // On conflict only the two times change; the owner columns were compared above and stay as
    // first written. last_accessed_at is what the idle purge goes by.
    TRY(store_->db().execute("INSERT INTO threads(thread_id, chat_id, uid, locale, environment, expires_at, last_accessed_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(thread_id) DO UPDATE SET expires_at = "
                     "excluded.expires_at, last_accessed_at = excluded.last_accessed_at",
                     {threadID, scope.chatId, scope.account.uid, scope.account.locale, scope.account.env, expiresAt,
                      now}));
    return {};
}

// Without a checkpoint id this reads the thread's latest one. No matching row gives none, not an
// error.
StoreResult<std::optional<CheckpointRecord>> ThreadStore::checkpoint(const std::string& threadID,
                                                                      const std::optional<std::string>& checkpointID) const
{
    // The state is opened straight from the engine's copy of the row: the sealed blob is not copied
    // first; and a large one is read straight into the state, unless that reader gives up on it.
    std::optional<StoreResult<std::optional<JSONValue>>> decoded;
    std::optional<ThreadState> state;
    const auto readState = [&](DesktopCore::JSONParser& parser, std::string_view text) {
        state = ThreadState::readJSON(parser, text);
        return state.has_value();
    };
    // The callback cannot return a failure to the query, so the result is parked in `decoded` and
    // checked once the query is done.
    const auto open = [&](std::optional<std::span<const std::uint8_t>> bytes) { decoded = store_->decodeRecord(bytes, readState); };
    // rowid breaks ties: of two checkpoints saved in the same millisecond, the one inserted later
    // counts as the latest.
    auto row = checkpointID
                   ? TRY(store_->db().queryFirstViewing("SELECT * FROM checkpoints WHERE thread_id = ? AND checkpoint_id = ?",
                                                {threadID, *checkpointID}, "state", open))
                   : TRY(store_->db().queryFirstViewing("SELECT * FROM checkpoints WHERE thread_id = ? ORDER BY created_at DESC, "
                                                "rowid DESC LIMIT 1",
                                                {threadID}, "state", open));
    if (!row || !decoded) return std::nullopt;
    auto json = TRY(std::move(*decoded));
    CheckpointRecord record;
    // This must be tested before `json`: when the reader took the text, decodeRecord gives none,
    // which would otherwise look like a missing state.
    if (state) {
        record.state = std::move(*state);
    } else {
        if (!json) return std::unexpected(CodingError{"the checkpoint has no state"});
        record.state = TRY(ThreadState::fromJSON(std::move(*json)));
    }
    record.id = row->string("checkpoint_id").value_or("");
    record.parentID = row->string("parent_id");
    record.createdAt = row->int64("created_at").value_or(0);
    return record;
}

// Builds a UUID of version 7: 48 bits of milliseconds, then random bits, so identifiers from
// different milliseconds sort by time as text.
std::string ThreadStore::newCheckpointID() const
{
    std::array<std::uint8_t, 16> bytes{};
    const auto millis = static_cast<std::uint64_t>(store_->nowMillis());
    // Most significant byte first, which is what makes the text sort by time: 0x0123456789AB gives
    // 01 for i = 0 (shift 40) and AB for i = 5 (shift 0).
    for (int i = 0; i < 6; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(millis >> (8 * (5 - i)));
    // Checkpoint identifiers must never repeat; the kernel fails this only where it has no getrandom.
    if (!DesktopCore::fillRandom({bytes.data() + 6, 10})) std::abort();
    // The high four bits become the version and the low four stay random: 0xE3 turns into 0x73.
    // The next line sets the two variant bits likewise, 0xE3 into 0xA3, leaving 74 random bits.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x70);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string hex = DesktopCore::hexString(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Sealing comes before the insert, so a state that cannot be sealed leaves the table untouched.
StoreResult<std::string> ThreadStore::saveCheckpoint(const std::string& threadID,
                                                      const std::optional<std::string>& parentID,
                                                      const ThreadState& state) const
{
    std::string id = newCheckpointID();
    auto sealed = TRY(store_->sealThreadState(state));
    TRY(store_->db().execute("INSERT INTO checkpoints(thread_id, checkpoint_id, parent_id, created_at, state) VALUES (?, ?, ?, ?, ?)",
                     {threadID, id, parentID, store_->nowMillis(), std::move(sealed)}));
    return id;
}

// Adds pins to those of earlier calls, then deletes the thread's unpinned checkpoints. One
// transaction, so a failure cannot leave checkpoints pruned against half the pins.
StoreResult<void> ThreadStore::pinCheckpoints(const std::string& threadID, const std::vector<std::string>& referenced,
                                               const std::optional<std::string>& inputID,
                                               const std::optional<std::string>& outputID) const
{
    return store_->db().transaction([&]() -> StoreResult<void> {
        const std::int64_t now = store_->nowMillis();
        auto pin = [&](const std::string& id, std::string_view kind) -> StoreResult<void> {
            if (id.empty()) return {};
            // An output pin wins over the other kinds and is not downgraded; between "referenced"
            // and "input" the kind stored first stays.
            TRY(store_->db().execute("INSERT INTO checkpoint_pins(thread_id, checkpoint_id, kind, created_at) VALUES (?, ?, ?, ?)\n"
                             "ON CONFLICT(thread_id, checkpoint_id) DO UPDATE SET kind = CASE WHEN excluded.kind = "
                             "'output' THEN 'output' ELSE checkpoint_pins.kind END",
                             {threadID, id, kind, now}));
            return {};
        };
        for (const auto& id : referenced) TRY(pin(id, "referenced"));
        if (inputID) TRY(pin(*inputID, "input"));
        if (outputID) TRY(pin(*outputID, "output"));
        // Has to follow all pinning, or checkpoints about to be pinned would be lost. The latest
        // checkpoint gets no exemption: it goes too unless a pin names it.
        TRY(store_->db().execute("DELETE FROM checkpoints WHERE thread_id = ? AND checkpoint_id NOT IN (SELECT checkpoint_id "
                         "FROM checkpoint_pins WHERE thread_id = ?)",
                         {threadID, threadID}));
        // Cuts links to deleted parents without relinking: in A, B, C with only A and C pinned, B
        // goes and C ends up with no parent instead of A.
        TRY(store_->db().execute("UPDATE checkpoints SET parent_id = NULL WHERE thread_id = ? AND parent_id NOT IN (SELECT "
                         "checkpoint_id FROM checkpoints WHERE thread_id = ?)",
                         {threadID, threadID}));
        return {};
    });
}

StoreResult<std::vector<std::string>> ThreadStore::threadIDs(const ChatScope& scope) const
{
    auto rows = TRY(store_->db().query("SELECT thread_id FROM threads WHERE chat_id = ? AND uid = ? AND locale = ? AND environment = ?",
                               {scope.chatId, scope.account.uid, scope.account.locale, scope.account.env}));
    std::vector<std::string> ids;
    for (const auto& row : rows) {
        if (auto id = row.string("thread_id")) ids.push_back(std::move(*id));
    }
    return ids;
}

StoreResult<ThreadStore::DeletedChats> ThreadStore::deleteChats(const std::vector<std::string>& chatIds,
                                                                  const AccountScope& scope,
                                                                  const std::set<std::string>& activeThreadIDs) const
{
    DeletedChats result;
    for (const auto& chatId : chatIds) {
        auto ids = TRY(threadIDs(ChatScope{scope, chatId}));
        for (auto& id : ids) {
            if (activeThreadIDs.contains(id)) {
                // A running thread goes at the first purge after it stops.
                TRY(store_->db().execute("UPDATE threads SET expires_at = 0 WHERE thread_id = ?", {id}));
                result.marked.push_back(std::move(id));
            } else {
                TRY(store_->db().execute("DELETE FROM threads WHERE thread_id = ?", {id}));
                result.deleted.push_back(std::move(id));
            }
        }
        // Goals and created files are keyed by chat and have no reference to threads, so no
        // cascade reaches them. They go at once, even when a thread was only marked.
        TRY(store_->db().execute("DELETE FROM chat_goals WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ?",
                         {scope.uid, scope.locale, scope.env, chatId}));
        TRY(store_->db().execute("DELETE FROM created_files WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ?",
                         {scope.uid, scope.locale, scope.env, chatId}));
    }
    return result;
}

// Deletes threads past their expiry and, with `idleDays`, those not touched for that long, leaving
// out the running ones.
StoreResult<std::int64_t> ThreadStore::purgeExpiredThreads(const std::set<std::string>& activeThreadIDs,
                                                            std::optional<int> idleDays) const
{
    const std::int64_t now = store_->nowMillis();
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    auto collect = [&](const std::vector<DesktopCore::SQLRow>& rows) {
        for (const auto& row : rows) {
            auto id = row.string("thread_id");
            // A thread that is both expired and idle turns up in both queries; `seen` keeps it
            // from being listed twice.
            if (id && seen.insert(*id).second) ids.push_back(std::move(*id));
        }
    };
    // A thread without an expiry can only leave through the idle rule below.
    collect(TRY(store_->db().query("SELECT thread_id FROM threads WHERE expires_at IS NOT NULL AND expires_at <= ?", {now})));
    if (idleDays) {
        collect(TRY(store_->db().query("SELECT thread_id FROM threads WHERE last_accessed_at <= ?",
                               {now - static_cast<std::int64_t>(*idleDays) * millisPerDay})));
    }
    std::int64_t total = 0;
    for (const auto& id : ids) {
        // A skipped thread keeps its row and times, so a later purge can still find it.
        if (activeThreadIDs.contains(id)) continue;
        total += TRY(store_->db().execute("DELETE FROM threads WHERE thread_id = ?", {id}));
    }
    // Deleted content must not linger in the write-ahead log; a failure here changes nothing stored,
    // and the next purge or the engine's own checkpoint empties the log later.
    if (total > 0) {
        if (auto truncated = store_->db().exec("PRAGMA wal_checkpoint(TRUNCATE)"); !truncated)
            logger.error("could not empty the write-ahead log after a purge: {}", truncated.error().description());
    }
    return total;
}

bool ThreadStore::deleteUnreadableThread(const std::string& threadID) const
{
    auto latest = checkpoint(threadID);
    // Deletes only on proof that the latest checkpoint cannot be opened or decoded. A database
    // error, such as a busy file, says nothing about the record and keeps the thread; so does a
    // thread without checkpoints, which reads as none.
    if (latest || !latest.error().isUnreadableRecord()) return false;
    return store_->db().execute("DELETE FROM threads WHERE thread_id = ?", {threadID}).has_value();
}

StoreResult<std::string> ThreadStore::saveChatImage(const std::string& threadID, std::string_view dataURI) const
{
    // The hash covers the plain data URI, not the sealed bytes, so saving the same image again in
    // a thread meets the existing key and the insert is ignored. The caller gets the same hash
    // either way.
    std::string hash = DesktopCore::sha256Hex(dataURI);
    auto sealed = TRY(store_->sealData(dataURI));
    TRY(store_->db().execute("INSERT OR IGNORE INTO chat_images(thread_id, hash, data, created_at) VALUES (?, ?, ?, ?)",
                     {threadID, hash, std::move(sealed), store_->nowMillis()}));
    return hash;
}

StoreResult<std::optional<std::string>> ThreadStore::chatImage(const std::string& threadID, const std::string& hash) const
{
    auto row = TRY(store_->db().queryFirst("SELECT data FROM chat_images WHERE thread_id = ? AND hash = ?", {threadID, hash}));
    if (!row) return std::nullopt;
    // The view borrows from `row`, which outlives the call; the returned text is its own copy.
    return store_->openText(row->dataView("data"));
}

// Rebuilds the attachments of the latest checkpoint by pairing a text part that names an image
// with the stored image that follows it.
StoreResult<std::vector<ThreadStore::RestoredImage>> ThreadStore::restoredImages(const std::string& threadID) const
{
    static constexpr std::string_view namePrefix = "Attached image: ";
    static constexpr std::string_view urlPrefix = "desktop-image:";
    std::vector<RestoredImage> images;
    auto latest = TRY(checkpoint(threadID));
    if (!latest) return images;
    for (const auto& message : latest->state.messages) {
        if (message.role != AgentMessage::Role::human) continue;
        const auto* parts = message.content.arrayValue();
        if (!parts) continue;
        // Declared per message, so a name left without an image does not pass to the next message.
        std::optional<std::string> pendingName;
        for (const auto& part : *parts) {
            const auto* type = part["type"];
            if (!type || !type->stringValue()) continue;
            if (*type->stringValue() == "text") {
                const auto* text = part["text"];
                if (text && text->stringValue() && startsWith(*text->stringValue(), namePrefix)) {
                    // "Attached image: cat.png" gives "cat.png". A second name before any image
                    // replaces the first; other text leaves it as it is.
                    pendingName = text->stringValue()->substr(namePrefix.size());
                }
            } else if (*type->stringValue() == "image_url") {
                const auto* imageURL = part["image_url"];
                const auto* url = imageURL ? (*imageURL)["url"] : nullptr;
                if (!url || !url->stringValue() || !startsWith(*url->stringValue(), urlPrefix) || !pendingName) continue;
                std::string hash = url->stringValue()->substr(urlPrefix.size());
                // An image no longer stored is left out, while a failed read ends the whole call.
                // The name is used up in both outcomes that continue, so it cannot stick to the
                // next image.
                if (auto text = TRY(chatImage(threadID, hash))) images.push_back({*pendingName, std::move(*text)});
                pendingName.reset();
            }
        }
    }
    return images;
}

} // namespace DesktopAgent

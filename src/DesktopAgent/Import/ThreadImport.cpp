// How the former desktop application's agent threads and checkpoints are brought over.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/UnicodeText.h"

namespace DesktopAgent {

using DesktopCore::Bytes;
using DesktopCore::SQLRow;
using DesktopCore::SQLValue;

// Copies threads and their checkpoints from a snapshot of the former database into the store,
// opening each sealed value and sealing it anew on the way. importThreads converts a thread's
// checkpoints before it opens a transaction, then has writeThread store the thread and its
// dependent rows inside it, so a failed write leaves nothing of that thread behind. The set of
// converted checkpoint ids links the two steps: parents and pins that point outside it are
// dropped. resealText serves the file changes, whose two texts must both be readable. A failure
// costs one row or one thread and the loop goes on.
void ElectronImporter::importThreads(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                                     ElectronImportResult& result, ChatIDs& chatIds) const
{
    // Both tables are needed for a thread to mean anything. The three below are optional, and each
    // only switches its own part of writeThread on or off.
    if (!snapshot.hasTable("deep_agent_threads") || !snapshot.hasTable("checkpoints")) return;
    const bool pins = snapshot.hasTable("deep_agent_checkpoint_pins");
    const bool images = snapshot.hasTable("desktop_chat_images");
    const bool fileChanges = snapshot.hasTable("desktop_file_changes");
    const std::set<std::string> fileChangeColumns =
        fileChanges ? snapshot.columns("desktop_file_changes") : std::set<std::string>{};

    for (const SourceThread& thread : sourceThreads(snapshot, scope)) {
        auto existing = store_->db().queryFirst("SELECT thread_id FROM threads WHERE thread_id = ?", {thread.threadID});
        // A thread the store already holds is left untouched, so a repeated import neither
        // overwrites nor duplicates it. It counts as neither imported nor skipped, and its chat id
        // is not reported.
        if (existing && *existing) continue;

        auto rows = snapshot.rows("SELECT checkpoint_id, parent_checkpoint_id, type, checkpoint FROM checkpoints "
                                  "WHERE thread_id = ? AND checkpoint_ns = ''",
                                  {thread.threadID});
        if (!rows) {
            ++result.skipped;
            continue;
        }
        std::vector<CheckpointRecord> records;
        for (const SQLRow& row : *rows) {
            auto id = row.string("checkpoint_id");
            auto bytes = row.dataView("checkpoint");
            // One unusable checkpoint is dropped by itself and the thread continues with the
            // others. Only the loss of all of them makes the thread count as skipped.
            if (!id || !bytes) continue;
            auto converted = convertCheckpoint(row.string("type"), *bytes, key);
            if (!converted) continue;
            records.push_back({*id, row.string("parent_checkpoint_id"), converted->createdAt, std::move(converted->state)});
        }
        if (records.empty()) {
            ++result.skipped;
            continue;
        }
        std::set<std::string> ids;
        for (const auto& record : records) ids.insert(record.id);
        // Counted apart from the result, which is raised only after the transaction has succeeded.
        // A thread that fails halfway through its file changes therefore adds nothing to the
        // totals.
        std::int64_t fileChangeCount = 0;
        auto written = store_->db().transaction([&]() -> StoreResult<void> {
            return writeThread(thread, scope, records, ids, pins, images, fileChanges, snapshot, key, fileChangeColumns,
                               fileChangeCount);
        });
        if (!written) {
            ++result.skipped;
            continue;
        }
        ++result.threads;
        result.checkpoints += static_cast<std::int64_t>(records.size());
        result.fileChanges += fileChangeCount;
        chatIds.insert(thread.chatID);
    }
}

namespace {

// A snapshot read that fails inside a thread's transaction aborts the thread.
RuntimeStoreError snapshotError() { return LocalStoreError{"corrupt"}; }

} // namespace

// Runs inside the transaction of importThreads. Every error returned from here, whether from a TRY
// or a failed snapshot read, gives up the whole thread, while a `continue` gives up one row.
StoreResult<void> ElectronImporter::writeThread(const SourceThread& thread, const AccountScope& scope,
                                                const std::vector<CheckpointRecord>& records,
                                                const std::set<std::string>& ids, bool pins, bool images,
                                                bool fileChanges, ElectronSnapshot& snapshot,
                                                const std::optional<Key>& key,
                                                const std::set<std::string>& fileChangeColumns,
                                                std::int64_t& fileChangeCount) const
{
    auto& db = store_->db();
    TRY(db.execute("INSERT INTO threads(thread_id, chat_id, uid, locale, environment, expires_at, last_accessed_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {thread.threadID, thread.chatID, scope.uid, scope.locale, scope.env, thread.expiresAt,
                    thread.lastAccessedAt}));
    for (const auto& record : records) {
        std::optional<std::string> parent;
        // A parent is kept only when it was converted too, so that no stored checkpoint names one
        // that was left behind. With A, B and C in a chain and B unreadable, A and C are stored
        // and C gets a null parent.
        if (record.parentID && ids.contains(*record.parentID)) parent = record.parentID;
        auto state = TRY(store_->sealThreadState(record.state));
        TRY(db.execute("INSERT INTO checkpoints(thread_id, checkpoint_id, parent_id, created_at, state) VALUES (?, ?, ?, ?, ?)",
                       {thread.threadID, record.id, parent, record.createdAt, std::move(state)}));
    }

    if (pins) {
        auto rows = snapshot.rows("SELECT checkpoint_id, kind, created_at FROM deep_agent_checkpoint_pins WHERE thread_id = ?",
                                  {thread.threadID});
        if (!rows) return std::unexpected(snapshotError());
        for (const SQLRow& row : *rows) {
            auto checkpoint = row.string("checkpoint_id");
            auto kind = row.string("kind");
            // A pin on a checkpoint that was not converted would hold on to nothing, so it is left
            // out.
            if (!checkpoint || !ids.contains(*checkpoint) || !kind) continue;
            TRY(db.execute("INSERT OR IGNORE INTO checkpoint_pins(thread_id, checkpoint_id, kind, created_at) VALUES (?, ?, ?, ?)",
                           {thread.threadID, *checkpoint, *kind, row.int64("created_at").value_or(now())}));
        }
    }

    if (images) {
        auto rows = snapshot.rows("SELECT hash, data, created_at FROM desktop_chat_images WHERE thread_id = ?",
                                  {thread.threadID});
        if (!rows) return std::unexpected(snapshotError());
        for (const SQLRow& row : *rows) {
            auto hash = row.string("hash");
            auto data = row.dataView("data");
            if (!hash || !data) continue;
            auto opened = openSealedValue(*data, key);
            // An image that cannot be opened is dropped, whereas a failure to seal it again a few
            // lines down ends the thread.
            if (!opened) continue;
            const std::string text =
                DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
            // The opened value has to be an image data URL. Any other text is passed over and
            // never reaches chat_images.
            if (!text.starts_with("data:image/")) continue;
            auto sealed = TRY(store_->sealData(text));
            TRY(db.execute("INSERT OR IGNORE INTO chat_images(thread_id, hash, data, created_at) VALUES (?, ?, ?, ?)",
                           {thread.threadID, *hash, std::move(sealed), row.int64("created_at").value_or(now())}));
        }
    }

    if (fileChanges) {
        std::string sql = "SELECT id, message_id, workspace, path, operation, status, created_at, before_text, after_text, "
                          "preview_unavailable";
        // The column is named only if the table has it: a query naming an absent column fails, and
        // a failed read here would cost the entire thread.
        if (fileChangeColumns.contains("source_ids")) sql += ", source_ids";
        sql += "\nFROM desktop_file_changes WHERE thread_id = ?";
        auto rows = snapshot.rows(sql, {thread.threadID});
        if (!rows) return std::unexpected(snapshotError());
        for (const SQLRow& row : *rows) {
            auto id = row.string("id");
            auto message = row.string("message_id");
            auto workspace = row.string("workspace");
            auto path = row.string("path");
            auto operation = row.string("operation");
            auto status = row.string("status");
            if (!id || !message || !workspace || !path || !operation || !status) continue;
            auto before = resealText("before_text", row, key);
            auto after = resealText("after_text", row, key);
            // The outer check is for a text that could not be opened or sealed, the inner one for
            // a column without data. Either drops the row, because a file change is stored only
            // with both its texts.
            if (!before || !after || !*before || !*after) continue;
            const auto changed = TRY(db.execute(
                "INSERT OR IGNORE INTO file_changes(id, thread_id, message_id, workspace, path, operation, status, created_at,\n"
                "  before_text, after_text, preview_unavailable, source_ids) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {*id, thread.threadID, *message, *workspace, *path, *operation, *status,
                 row.int64("created_at").value_or(now()), std::move(**before), std::move(**after),
                 row.int64("preview_unavailable").value_or(0), row.string("source_ids")}));
            // A row that OR IGNORE passes over changes nothing and adds 0. Three rows of which one
            // has an id already in use raise the count by 2.
            fileChangeCount += changed;
        }
    }
    return {};
}

// Has three outcomes: the newly sealed text, an empty optional when the column is absent or holds
// no data, and an error when opening or sealing fails. The text is repaired to valid UTF-8 between
// opening and sealing.
StoreResult<std::optional<Bytes>> ElectronImporter::resealText(std::string_view column, const SQLRow& row,
                                                               const std::optional<Key>& key) const
{
    const SQLValue* value = row.find(column);
    if (!value) return std::nullopt;
    auto bytes = value->dataView();
    if (!bytes) return std::nullopt;
    auto opened = openSealedValue(*bytes, key);
    if (!opened) return std::unexpected(LocalStoreError{"corrupt"});
    const std::string text =
        DesktopCore::repairedUTF8(std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
    auto sealed = TRY(store_->sealData(text));
    return sealed;
}

} // namespace DesktopAgent

// How the former desktop application's offline chats are brought over.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;
using DesktopCore::SQLRow;

namespace {

// Copies one account's offline chats and their messages from the snapshot into the store, opening
// each sealed document with the former key and sealing it again through the store. Chats go first,
// because a message is taken only when its chat is in the set of known ids, which holds chats just
// inserted as well as those already there. Rows already present are left as they are, so a second
// run adds what is missing. A chat or document that cannot be opened or written raises the skipped
// count, and the loop goes on with the next row.
constexpr std::string_view removedMembers[] = {"id", "chatId", "createdAt", "updatedAt", "_fl_meta_"};

// The ranges are spelt out, so the answer does not depend on the process locale as isalnum would.
bool isOfflineIdentifier(std::string_view id)
{
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// The former document, opened, parsed and cleaned of the members the row's columns hold.
std::optional<JSONValue::Object> cleanDocument(const SQLRow& row, const std::optional<ElectronImporter::Key>& key)
{
    // Absent data, a failed opening, broken JSON and JSON that is no object all give none, which
    // both loops count as skipped.
    auto data = row.dataView("data");
    if (!data) return std::nullopt;
    auto opened = ElectronImporter::openSealedValue(*data, key);
    if (!opened) return std::nullopt;
    auto parsed = JSONValue::parse(*opened);
    if (!parsed || !parsed->objectValue()) return std::nullopt;
    JSONValue::Object document = *parsed->objectValue();
    for (auto member : removedMembers) document.erase(member);
    return document;
}

} // namespace

void ElectronImporter::importOfflineChats(ElectronSnapshot& snapshot, const AccountScope& scope,
                                          const std::optional<Key>& key, ElectronImportResult& result,
                                          ChatIDs& chatIds) const
{
    // Returning here leaves the messages out too.
    if (!snapshot.hasTable("local_chats")) return;
    auto& db = store_->db();
    std::set<std::string> known;

    auto chats = snapshot.rows("SELECT id, title, data, created_at, updated_at FROM local_chats "
                               "WHERE uid = ? AND locale = ? AND environment = ?",
                               {scope.uid, scope.locale, scope.env});
    // A query that fails counts as one without rows.
    for (const SQLRow& row : chats.value_or(std::vector<SQLRow>{})) {
        auto id = row.string("id");
        // A chat id needs the prefix as well: "offline-1" passes, "chat-1" is skipped. Message ids
        // are checked below without it.
        if (!id || !isOfflineIdentifier(*id) || !id->starts_with("offline-")) {
            ++result.skipped;
            continue;
        }
        auto existing = db.queryFirst("SELECT id FROM local_chats WHERE uid = ? AND locale = ? AND environment = ? AND id = ?",
                                      {scope.uid, scope.locale, scope.env, *id});
        // The chat is not counted again, but it becomes known, so messages missing from an earlier
        // run can still be added to it.
        if (existing && *existing) {
            known.insert(*id);
            continue;
        }
        std::string title;
        // A row without title bytes keeps an empty title; title bytes that cannot be opened cost
        // the whole chat.
        if (auto bytes = row.dataView("title")) {
            auto opened = openSealedText(*bytes, key);
            if (!opened) {
                ++result.skipped;
                continue;
            }
            title = std::move(*opened);
        }
        auto document = cleanDocument(row, key);
        if (!document) {
            ++result.skipped;
            continue;
        }
        // The insert below names no title column, so the title travels inside the document and
        // must be set before it is written out. Cutting by graphemes keeps the 500th character
        // whole, even one made of several code points.
        document->insertOrAssign("titel", std::string(DesktopCore::prefixGraphemes(title, 500)));
        auto text = JSONValue(std::move(*document)).write();
        if (!text) {
            ++result.skipped;
            continue;
        }
        // Without either time both columns get the same moment, as the second falls back on the
        // first.
        const std::int64_t createdAt = row.int64("created_at").value_or(now());
        const std::int64_t updatedAt = row.int64("updated_at").value_or(createdAt);
        auto sealed = store_->sealData(*text);
        // The seal is tested first, since the argument list dereferences it.
        if (!sealed ||
            !db.execute("INSERT INTO local_chats(id, uid, locale, environment, data, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)",
                        {*id, scope.uid, scope.locale, scope.env, std::move(*sealed), createdAt, updatedAt})) {
            ++result.skipped;
            continue;
        }
        ++result.offlineChats;
        // Reached only after the insert succeeded, so messages of a skipped chat are passed over
        // below.
        known.insert(*id);
        chatIds.insert(*id);
    }

    if (known.empty() || !snapshot.hasTable("local_chat_messages")) return;
    // Messages with equal times keep their rowid order.
    auto messages = snapshot.rows("SELECT id, chat_id, data, created_at, updated_at FROM local_chat_messages "
                                  "WHERE uid = ? AND locale = ? AND environment = ? ORDER BY created_at, rowid",
                                  {scope.uid, scope.locale, scope.env});
    for (const SQLRow& row : messages.value_or(std::vector<SQLRow>{})) {
        auto id = row.string("id");
        auto chatId = row.string("chat_id");
        // These rows are passed over without raising the skipped count, unlike chats with an
        // unusable id.
        if (!id || !chatId || !known.contains(*chatId) || !isOfflineIdentifier(*id)) continue;
        auto existing = db.queryFirst(
            "SELECT id FROM local_chat_messages WHERE uid = ? AND locale = ? AND environment = ? AND id = ?",
            {scope.uid, scope.locale, scope.env, *id});
        if (existing && *existing) continue;
        auto document = cleanDocument(row, key);
        // A failure at one step is handed on as an error to the next, so the single check of the
        // seal covers opening, writing and sealing.
        auto text = document ? JSONValue(std::move(*document)).write() : std::unexpected(DesktopCore::JSONError{});
        auto sealed = text ? store_->sealData(*text) : StoreResult<DesktopCore::Bytes>(std::unexpected(LocalStoreError{"invalid"}));
        if (!sealed) {
            ++result.skipped;
            continue;
        }
        const std::int64_t createdAt = row.int64("created_at").value_or(now());
        const std::int64_t updatedAt = row.int64("updated_at").value_or(createdAt);
        if (!db.execute("INSERT INTO local_chat_messages(id, chat_id, uid, locale, environment, data, created_at, updated_at) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                        {*id, *chatId, scope.uid, scope.locale, scope.env, std::move(*sealed), createdAt, updatedAt})) {
            ++result.skipped;
            continue;
        }
        ++result.offlineMessages;
        // This also reports a chat that was in the store before and has now gained a message.
        chatIds.insert(*chatId);
    }
}

} // namespace DesktopAgent

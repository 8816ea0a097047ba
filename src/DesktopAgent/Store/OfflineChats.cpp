// Offline chats, their messages and the offline session, kept only on this computer.
#include "DesktopAgent/Store/OfflineChats.h"

#include "DesktopAgent/Store/ThreadStore.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace DesktopAgent {

using DesktopCore::AnyValue;
using DesktopCore::Bytes;
using DesktopCore::JSONValue;

namespace {

// Keeps offline chats, their messages and verified sessions as sealed JSON, with ids and times in
// plain columns beside it. Saving converts the caller's document to JSON, optionally on top of the
// stored one, checks its size, seals it and upserts the row. Reading opens the JSON and lays the
// column values over it, so the columns decide on id and times. Saving a message also updates its
// chat's time, which sets the order of the chat listings. Sessions follow the same path but are
// returned only within a limited time after their verification.
constexpr std::int64_t sessionValidityMillis = 2'592'000'000;
constexpr std::int64_t sessionClockSkewMillis = 60'000;
constexpr std::int64_t maximumRecentChats = 500;
// Values a caller supplies under these names are ignored. The id and times that readers return are
// taken from the row instead.
constexpr std::array<std::string_view, 5> reservedDocumentKeys{"id", "chatId", "createdAt", "updatedAt", "_fl_meta_"};

// Accepts 1 to 128 ASCII letters, digits, underscores and hyphens.
bool isValidIdentifier(std::string_view id)
{
    if (id.empty() || id.size() > 128) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// The prefix sets offline chats apart: "offline-a1" passes, "a1" does not. Both save paths check
// this before they write.
bool isValidChatIdentifier(std::string_view id) { return isValidIdentifier(id) && id.starts_with("offline-"); }

LocalStoreError invalid() { return {"invalid"}; }
LocalStoreError tooLarge() { return {"too large"}; }

// Sets the caller's top-level keys, converted, into `target`; the keys the store owns are skipped.
void mergeDocument(JSONValue::Object& target, const OfflineChats::Document& document)
{
    // Merging is one level deep: with {"a": {"x": 1}} stored, a document {"a": {"y": 2}} replaces
    // the whole of "a", and x is gone. Keys the document does not mention stay as they were.
    for (const auto& [key, value] : document) {
        if (std::find(reservedDocumentKeys.begin(), reservedDocumentKeys.end(), key) != reservedDocumentKeys.end()) continue;
        target.insertOrAssign(key, OfflineChats::localJSONValue(value));
    }
}

OfflineChats::Document toDocument(JSONValue::Object object)
{
    AnyValue any = JSONValue(std::move(object)).anyValue();
    // A value that is not a map becomes an empty document.
    return any.mapValue() ? std::move(*any.mapValue()) : OfflineChats::Document{};
}

} // namespace

OfflineChats::OfflineChats(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

JSONValue OfflineChats::localJSONValue(const AnyValue& value)
{
    // JSON has no type for a moment in time, so it is wrapped in an object: one second after the
    // start of 1970 becomes {"__ts": 1000}. Maps and arrays below recurse, so moments at any depth
    // are converted too.
    if (auto moment = value.timestampValue()) return JSONValue::object({{"__ts", moment->millisecondsSince1970()}});
    if (const auto* map = value.mapValue()) {
        std::vector<JSONValue::Member> members;
        members.reserve(map->size());
        for (const auto& [key, member] : *map) members.emplace_back(key, localJSONValue(member));
        return JSONValue(JSONValue::Object::fromMembers(std::move(members)));
    }
    if (const auto* array = value.arrayValue()) {
        JSONValue::Array elements;
        elements.reserve(array->size());
        for (const auto& element : *array) elements.push_back(localJSONValue(element));
        return JSONValue(std::move(elements));
    }
    return JSONValue::fromAny(value);
}

StoreResult<void> OfflineChats::saveLocalChat(const AccountScope& scope, const std::string& chatId,
                                              const Document& document, bool merge) const
{
    if (!isValidChatIdentifier(chatId)) return std::unexpected(invalid());
    JSONValue::Object start;
    if (merge) {
        // A chat that is absent, or whose data yields no text, starts out empty; stored text that
        // does not parse ends the save with an error, leaving the row as it was. The id and times
        // that localChatJSON adds are sealed along with the rest, but replaced again on the next
        // read.
        if (auto stored = TRY(localChatJSON(scope, chatId))) start = std::move(*stored);
    }
    mergeDocument(start, document);
    auto text = TRY(JSONValue(std::move(start)).write());
    // The limit applies to the merged JSON before sealing, so even a small change to a large chat
    // can be refused. The stored row is then untouched.
    if (text.size() > maximumDocumentBytes) return std::unexpected(tooLarge());
    auto data = TRY(store_->sealData(text));
    const std::int64_t now = store_->nowMillis();
    // Saving an existing chat again replaces its data and update time, but keeps its creation
    // time.
    TRY(store_->db().execute("INSERT INTO local_chats(id, uid, locale, environment, data, created_at, updated_at) VALUES (?, ?, "
                     "?, ?, ?, ?, ?)\nON CONFLICT(uid, locale, environment, id) DO UPDATE SET data = excluded.data, "
                     "updated_at = excluded.updated_at",
                     {chatId, scope.uid, scope.locale, scope.env, std::move(data), now, now}));
    return {};
}

StoreResult<std::optional<JSONValue::Object>> OfflineChats::localChatJSON(const AccountScope& scope,
                                                                          const std::string& chatId) const
{
    auto row = TRY(store_->db().queryFirst("SELECT data, created_at, updated_at FROM local_chats WHERE uid = ? AND locale = ? "
                                   "AND environment = ? AND id = ?",
                                   {scope.uid, scope.locale, scope.env, chatId}));
    if (!row) return std::nullopt;
    auto text = TRY(store_->openText(row->dataView("data")));
    if (!text) return std::nullopt;
    auto parsed = TRY(JSONValue::parse(*text));
    // Valid JSON that is not an object counts as an empty one, so the chat still appears with its
    // id and times.
    JSONValue::Object object = parsed.objectValue() ? std::move(*parsed.objectValue()) : JSONValue::Object{};
    // Set last, so that the columns win over any copies inside the stored JSON.
    object.insertOrAssign("id", chatId);
    object.insertOrAssign("createdAt", row->int64("created_at").value_or(0));
    object.insertOrAssign("updatedAt", row->int64("updated_at").value_or(0));
    return object;
}

StoreResult<std::optional<OfflineChats::Document>> OfflineChats::localChatData(const AccountScope& scope,
                                                                              const std::string& chatId) const
{
    auto object = TRY(localChatJSON(scope, chatId));
    if (!object) return std::nullopt;
    return toDocument(std::move(*object));
}

StoreResult<std::vector<OfflineChats::Document>> OfflineChats::recentLocalChats(const AccountScope& scope,
                                                                               std::int64_t limit) const
{
    // A higher limit is cut to the maximum: asking for 2000 gives at most 500.
    auto rows = TRY(store_->db().query("SELECT id FROM local_chats WHERE uid = ? AND locale = ? AND environment = ? ORDER BY "
                               "updated_at DESC LIMIT ?",
                               {scope.uid, scope.locale, scope.env, std::min(limit, maximumRecentChats)}));
    std::vector<Document> chats;
    for (const auto& row : rows) {
        auto id = row.string("id");
        if (!id) continue;
        // Each chat is read by its own query. One that has vanished since the first query, or
        // yields no text, is left out, so the result can be shorter than the limit.
        if (auto object = TRY(localChatJSON(scope, *id))) chats.push_back(toDocument(std::move(*object)));
    }
    return chats;
}

StoreResult<std::vector<std::string>> OfflineChats::localChatIDs(const AccountScope& scope) const
{
    // Neither capped nor opened: this also returns the ids of chats whose data cannot be read,
    // which recentLocalChats leaves out.
    auto rows = TRY(store_->db().query("SELECT id FROM local_chats WHERE uid = ? AND locale = ? AND environment = ? ORDER BY "
                                       "updated_at DESC",
                                       {scope.uid, scope.locale, scope.env}));
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows)
        if (auto id = row.string("id")) ids.push_back(std::move(*id));
    return ids;
}

StoreResult<bool> OfflineChats::deleteLocalChat(const AccountScope& scope, const std::string& chatId,
                                                const std::set<std::string>& activeThreadIDs) const
{
    // Only this count decides the result. The messages and threads are handled even when the chat
    // row is already gone, so a call that failed halfway can be repeated; the repeat then returns
    // false.
    auto removed = TRY(store_->db().execute("DELETE FROM local_chats WHERE uid = ? AND locale = ? AND environment = ? AND id = ?",
                                    {scope.uid, scope.locale, scope.env, chatId}));
    TRY(store_->db().execute("DELETE FROM local_chat_messages WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ?",
                     {scope.uid, scope.locale, scope.env, chatId}));
    TRY(ThreadStore(store_).deleteChats({chatId}, scope, activeThreadIDs));
    return removed > 0;
}

StoreResult<void> OfflineChats::saveLocalChatMessage(const AccountScope& scope, const std::string& chatId,
                                                     const std::string& messageId, const Document& document, bool merge) const
{
    if (!isValidIdentifier(messageId) || !isValidChatIdentifier(chatId)) return std::unexpected(invalid());
    // Looked up without the chat, because a message id is unique within the scope, as the conflict
    // clause below also assumes.
    auto row = TRY(store_->db().queryFirst("SELECT data, chat_id FROM local_chat_messages WHERE uid = ? AND locale = ? AND "
                                   "environment = ? AND id = ?",
                                   {scope.uid, scope.locale, scope.env, messageId}));
    JSONValue::Object start;
    if (merge && row) {
        auto text = TRY(store_->openText(row->dataView("data")));
        if (text) {
            // Unlike in saveLocalChat, stored text that does not parse is no error here: the
            // message is rebuilt from the new document alone.
            if (auto parsed = JSONValue::parse(*text); parsed && parsed->objectValue()) start = std::move(*parsed->objectValue());
        }
    }
    mergeDocument(start, document);
    auto text = TRY(JSONValue(std::move(start)).write());
    if (text.size() > maximumDocumentBytes) return std::unexpected(tooLarge());
    auto data = TRY(store_->sealData(text));
    // A message stays in the chat it was first saved in.
    const std::string owningChat = row ? row->string("chat_id").value_or(chatId) : chatId;
    const std::int64_t now = store_->nowMillis();
    TRY(store_->db().execute("INSERT INTO local_chat_messages(id, chat_id, uid, locale, environment, data, created_at, "
                     "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)\nON CONFLICT(uid, locale, environment, id) DO UPDATE "
                     "SET data = excluded.data, updated_at = excluded.updated_at",
                     {messageId, owningChat, scope.uid, scope.locale, scope.env, std::move(data), now, now}));
    // Moves the chat to the front of the recent ones. It goes by the owning chat, which may differ
    // from the one the caller named. If that chat has no row yet, nothing changes and the message
    // is still saved.
    TRY(store_->db().execute("UPDATE local_chats SET updated_at = ? WHERE uid = ? AND locale = ? AND environment = ? AND id = ?",
                     {now, scope.uid, scope.locale, scope.env, owningChat}));
    return {};
}

StoreResult<void> OfflineChats::updateLocalChatMessage(const AccountScope& scope, const std::string& messageId,
                                                       const Document& document) const
{
    auto row = TRY(store_->db().queryFirst("SELECT chat_id FROM local_chat_messages WHERE uid = ? AND locale = ? AND "
                                   "environment = ? AND id = ?",
                                   {scope.uid, scope.locale, scope.env, messageId}));
    // Only an existing message can be updated, whereas saveLocalChatMessage would create it.
    auto chatId = row ? row->string("chat_id") : std::nullopt;
    if (!chatId) return std::unexpected(LocalStoreError{"not_found"});
    // Merging keeps the fields the document leaves out, and the save repeats the id and size
    // checks.
    return saveLocalChatMessage(scope, *chatId, messageId, document, true);
}

StoreResult<void> OfflineChats::deleteLocalChatMessage(const AccountScope& scope, const std::string& messageId) const
{
    // Deleting an unknown message succeeds as well, and the chat's update time stays as it is.
    TRY(store_->db().execute("DELETE FROM local_chat_messages WHERE uid = ? AND locale = ? AND environment = ? AND id = ?",
                     {scope.uid, scope.locale, scope.env, messageId}));
    return {};
}

StoreResult<std::vector<OfflineChats::Document>> OfflineChats::localChatMessages(const AccountScope& scope,
                                                                                const std::string& chatId) const
{
    // Messages created in the same millisecond are ordered by rowid. An edit keeps both the
    // creation time and the row, so it does not move a message.
    auto rows = TRY(store_->db().query("SELECT id, data, created_at, updated_at FROM local_chat_messages WHERE uid = ? AND "
                               "locale = ? AND environment = ? AND chat_id = ?\nORDER BY created_at, rowid",
                               {scope.uid, scope.locale, scope.env, chatId}));
    std::vector<Document> messages;
    for (const auto& row : rows) {
        auto id = row.string("id");
        if (!id) continue;
        auto text = TRY(store_->openText(row.dataView("data")));
        // A message without text to open is skipped, but text that is not valid JSON fails the
        // whole listing.
        if (!text) continue;
        auto parsed = TRY(JSONValue::parse(*text));
        JSONValue::Object object = parsed.objectValue() ? std::move(*parsed.objectValue()) : JSONValue::Object{};
        object.insertOrAssign("id", *id);
        object.insertOrAssign("chatId", chatId);
        object.insertOrAssign("createdAt", row.int64("created_at").value_or(0));
        messages.push_back(toDocument(std::move(object)));
    }
    return messages;
}

StoreResult<void> OfflineChats::saveOfflineSession(const std::string& uid, const std::optional<std::string>& authTenant,
                                                   const std::string& environment, const JSONValue& session) const
{
    // A session that is not an object is stored as one holding just the verification time.
    JSONValue::Object object = session.objectValue() ? *session.objectValue() : JSONValue::Object{};
    const std::int64_t now = store_->nowMillis();
    // The same time goes into the JSON and the column; offlineSession judges by the column.
    object.insertOrAssign("verifiedAt", now);
    auto text = TRY(JSONValue(std::move(object)).write());
    if (text.size() > maximumSessionBytes) return std::unexpected(tooLarge());
    auto data = TRY(store_->sealData(text));
    // An absent tenant is bound as text rather than NULL. SQL never treats NULLs as equal, so with
    // NULL neither the conflict clause nor the lookup in offlineSession would match the row.
    TRY(store_->db().execute("INSERT INTO offline_sessions(uid, auth_tenant, environment, data, verified_at) VALUES (?, ?, ?, ?, "
                     "?)\nON CONFLICT(uid, auth_tenant, environment) DO UPDATE SET data = excluded.data, verified_at = "
                     "excluded.verified_at",
                     {uid, authTenant.value_or(""), environment, std::move(data), now}));
    return {};
}

StoreResult<std::optional<JSONValue>> OfflineChats::offlineSession(const std::string& uid,
                                                                  const std::optional<std::string>& authTenant,
                                                                  const std::string& environment) const
{
    auto row = TRY(store_->db().queryFirst("SELECT data, verified_at FROM offline_sessions WHERE uid = ? AND auth_tenant = ? AND "
                                   "environment = ?",
                                   {uid, authTenant.value_or(""), environment}));
    if (!row) return std::nullopt;
    auto text = TRY(store_->openText(row->dataView("data")));
    if (!text) return std::nullopt;
    const std::int64_t verifiedAt = row->int64("verified_at").value_or(0);
    const std::int64_t now = store_->nowMillis();
    // A verification from the future means the clock was moved; one older than the window has lapsed.
    if (now + sessionClockSkewMillis < verifiedAt) return std::nullopt;
    // The window is 30 days, and a session exactly that old still counts. A lapsed row is not
    // deleted here, so saving a new verification makes it usable again.
    if (now - verifiedAt > sessionValidityMillis) return std::nullopt;
    auto value = TRY(JSONValue::parse(*text));
    return value;
}

StoreResult<void> OfflineChats::deleteOfflineSessions(const std::string& uid, const std::string& environment) const
{
    // Covers every tenant the user has in this environment.
    TRY(store_->db().execute("DELETE FROM offline_sessions WHERE uid = ? AND environment = ?", {uid, environment}));
    return {};
}

} // namespace DesktopAgent

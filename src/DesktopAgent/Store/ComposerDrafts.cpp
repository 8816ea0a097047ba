// The composer's unsent drafts, per account and chat.
#include "DesktopAgent/Store/ComposerDrafts.h"

#include "DesktopCore/Digest.h"
#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <cstdint>
#include <string>
#include <utility>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// Keeps each unsent draft as one sealed row under a hashed key. A caller derives the key with
// draftKey and hands it to loadDraft or saveDraft. Saving trims the draft to the limits below,
// seals it, writes it over the earlier row and then prunes the table; saving an empty draft
// deletes its row instead.
constexpr std::size_t maximumDraftCharacters = 200'000;
constexpr std::size_t maximumAttachments = 50;
constexpr std::size_t maximumSealedBytes = 1'000'000;
// Seven days: 7 * 24 * 3600 * 1000 ms.
constexpr std::int64_t draftLifetimeMillis = 604'800'000;
constexpr std::int64_t maximumDrafts = 100;

// Keys written by earlier versions escape "/" in the hashed JSON; drafts must keep finding them.
std::string withEscapedSlashes(const std::string& json)
{
    std::string escaped;
    escaped.reserve(json.size());
    for (char c : json) {
        if (c == '/') escaped += "\\/";
        else escaped.push_back(c);
    }
    return escaped;
}

} // namespace

ComposerDrafts::ComposerDrafts(std::shared_ptr<RuntimeStore> store) : store_(std::move(store)) {}

std::string ComposerDrafts::draftKey(const AccountScope& scope, const std::optional<std::string>& chatId)
{
    // Chats without an id yet share a single draft per account scope.
    const std::string chat = chatId.value_or("new-chat");
    JSONValue list = JSONValue::array({scope.uid, scope.locale, scope.env, chat});
    // Hashing a JSON array keeps the field boundaries, so "a","bc" and "ab","c" give different
    // keys.
    if (auto json = list.write()) return DesktopCore::sha256Hex(std::string_view(withEscapedSlashes(*json)));
    std::string joined = scope.uid + '\0' + scope.locale + '\0' + scope.env + '\0' + chat;
    return DesktopCore::sha256Hex(std::string_view(joined));
}

StoreResult<std::optional<StoredDraft>> ComposerDrafts::loadDraft(const std::string& key) const
{
    auto row = TRY(store_->db().queryFirst("SELECT data FROM drafts WHERE key = ?", {key}));
    // A missing row or a null blob means no draft; only a failing query or decode is an error.
    if (!row) return std::nullopt;
    auto data = row->dataView("data");
    if (!data) return std::nullopt;
    auto json = TRY(store_->decodeRecord(data));
    return TRY(StoredDraft::fromJSON(*json));
}

StoreResult<void> ComposerDrafts::saveDraft(const StoredDraft& draft, const std::string& key) const
{
    if (draft.isEmpty()) {
        TRY(store_->db().execute("DELETE FROM drafts WHERE key = ?", {key}));
        return {};
    }
    // Drafts hold what the user typed: never stored unsealed.
    if (!store_->isSealed()) return std::unexpected(DraftError{"unavailable"});
    StoredDraft normalised = draft;
    // Cuts by grapheme, so a visible character is never split; the byte size is checked after
    // sealing.
    normalised.text = std::string(DesktopCore::prefixGraphemes(draft.text, maximumDraftCharacters));
    if (normalised.attachments.size() > maximumAttachments) normalised.attachments.resize(maximumAttachments);
    normalised.updatedAt = store_->nowMillis();
    auto sealed = TRY(store_->sealDraft(normalised));
    if (sealed.size() > maximumSealedBytes) {
        // Too large: drop the attachments' inline data, keep their entries and seal once more. If
        // that still fails, nothing is written and the earlier draft stays.
        for (auto& attachment : normalised.attachments) {
            if (auto* object = attachment.objectValue()) object->erase("dataURI");
        }
        sealed = TRY(store_->sealDraft(normalised));
        if (sealed.size() > maximumSealedBytes) return std::unexpected(DraftError{"too large"});
    }
    TRY(store_->db().execute("INSERT INTO drafts(key, data, updated_at) VALUES (?, ?, ?) ON CONFLICT(key) DO UPDATE SET data = "
                     "excluded.data, updated_at = excluded.updated_at",
                     {key, std::move(sealed), normalised.updatedAt}));
    return pruneDrafts();
}

StoreResult<void> ComposerDrafts::pruneDrafts() const
{
    // Both deletes span all accounts: first by age, then all but the newest hundred.
    TRY(store_->db().execute("DELETE FROM drafts WHERE updated_at < ?", {store_->nowMillis() - draftLifetimeMillis}));
    TRY(store_->db().execute("DELETE FROM drafts WHERE key NOT IN (SELECT key FROM drafts ORDER BY updated_at DESC LIMIT ?)",
                     {maximumDrafts}));
    return {};
}

} // namespace DesktopAgent

// How the former desktop application's goals and created files are brought over.

#include "DesktopAgent/Import/ElectronImporter.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Goals/PlanGoalLimits.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;
using DesktopCore::SQLRow;
using DesktopCore::SQLValue;

namespace {

// Reads one account's goals and created files from the snapshot and writes them into the store. A
// missing table or a failed query counts as nothing to bring over, and rows without a chat
// identifier are passed over. A goal is opened, parsed and checked in full before it is written,
// so a bad part costs the whole goal; created files go row by row into an insert that ignores
// conflicts. Criteria may be bare strings or objects: ["a", {"text":"b","met":true}, {"met":true}]
// gives a as unmet and b as met, and drops the third.
std::vector<DesktopGoalCriterion> criteriaOf(const JSONValue& value)
{
    std::vector<DesktopGoalCriterion> criteria;
    const auto* list = value.arrayValue();
    if (!list) return criteria;
    for (const auto& element : *list) {
        if (const auto* text = element.stringValue()) {
            criteria.push_back({*text, false});
            continue;
        }
        const JSONValue* text = element["text"];
        if (!text || !text->stringValue()) continue;
        const JSONValue* met = element["met"];
        criteria.push_back({*text->stringValue(), met && met->boolValue() ? *met->boolValue() : false});
    }
    return criteria;
}

} // namespace

void ElectronImporter::importGoals(ElectronSnapshot& snapshot, const AccountScope& scope, const std::optional<Key>& key,
                                   ElectronImportResult& result) const
{
    if (!snapshot.hasTable("desktop_chat_goals")) return;
    std::string sql = "SELECT chat_id, text, criteria, status, blocked_reason, updated_at FROM desktop_chat_goals "
                      "WHERE uid = ? AND locale = ?";
    std::vector<SQLValue> binds{scope.uid, scope.locale};
    // Without this column the rows are chosen by uid and locale alone. Condition and value must be
    // added together and last, as binding goes by position.
    if (snapshot.columns("desktop_chat_goals").contains("environment")) {
        sql += " AND environment = ?";
        binds.emplace_back(scope.env);
    }
    auto rows = snapshot.rows(sql, binds);
    for (const SQLRow& row : rows.value_or(std::vector<SQLRow>{})) {
        auto chatId = row.string("chat_id");
        if (!chatId) continue;
        const ChatScope chat{scope, *chatId};
        auto stored = ChatGoals::loadGoal(*store_, chat);
        // A chat that already has a goal keeps it, and the row counts neither as imported nor as
        // skipped.
        if (stored && *stored) continue;

        // Gathers all reasons to refuse a row into one empty result, so that the row is counted as
        // skipped once whatever failed.
        const auto goal = [&]() -> std::optional<DesktopGoal> {
            auto textBytes = row.dataView("text");
            auto criteriaBytes = row.dataView("criteria");
            if (!textBytes || !criteriaBytes) return std::nullopt;
            auto text = openSealedText(*textBytes, key);
            auto criteriaPlain = openSealedValue(*criteriaBytes, key);
            if (!text || !criteriaPlain) return std::nullopt;
            auto criteria = JSONValue::parse(*criteriaPlain);
            if (!criteria) return std::nullopt;
            std::optional<std::string> blockedReason;
            // A missing reason is fine, but one that is present and cannot be opened gives up the
            // goal.
            if (auto reason = row.dataView("blocked_reason")) {
                auto opened = openSealedText(*reason, key);
                if (!opened) return std::nullopt;
                // A goal's blocked reason is never empty when present.
                if (!opened->empty()) blockedReason = std::move(*opened);
            }
            auto statusText = row.string("status");
            auto status = statusText ? DesktopGoal::statusFromRawValue(*statusText) : std::nullopt;
            // The sanitized text serves only to refuse a goal with nothing left in it; the text is
            // stored as it was opened.
            if (!status || sanitizedText(*text).empty()) return std::nullopt;
            // Criteria that parse but are not an array give a goal with an empty list. A missing
            // update time becomes the time of the import.
            return DesktopGoal{*chatId, std::move(*text), criteriaOf(*criteria), *status, std::move(blockedReason),
                               row.int64("updated_at").value_or(now())};
        }();
        if (!goal || !ChatGoals::upsertGoal(*store_, chat, *goal)) {
            ++result.skipped;
            continue;
        }
        ++result.goals;
    }
}

void ElectronImporter::importCreatedFiles(ElectronSnapshot& snapshot, const AccountScope& scope) const
{
    if (!snapshot.hasTable("desktop_created_files")) return;
    auto rows = snapshot.rows("SELECT chat_id, path_hash, created_at FROM desktop_created_files "
                              "WHERE uid = ? AND locale = ? AND environment = ?",
                              {scope.uid, scope.locale, scope.env});
    for (const SQLRow& row : rows.value_or(std::vector<SQLRow>{})) {
        auto chatId = row.string("chat_id");
        auto pathHash = row.string("path_hash");
        // Incomplete rows leave no trace in the counts, since this step has no result to count
        // into. The outcome of the insert is dropped as well, so one failing row does not stop the
        // rest.
        if (!chatId || !pathHash) continue;
        (void)store_->db().execute("INSERT OR IGNORE INTO created_files(uid, locale, environment, chat_id, path_hash, "
                                   "created_at) VALUES (?, ?, ?, ?, ?, ?)",
                                   {scope.uid, scope.locale, scope.env, *chatId, *pathHash,
                                    row.int64("created_at").value_or(now())});
    }
}

} // namespace DesktopAgent

// The budget screen's pages and how its backend calls are made.

#include "Korvane/Admin/Budget/BudgetReports.h"

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// The table is built on the first call and shared from then on, so callers may keep the reference.
// Its order is the picker's order. BudgetScreen::load() looks up the part by key, and an empty
// part leaves "part" out of the request.
const std::vector<BudgetPage>& budgetPages()
{
    static const std::vector<BudgetPage> pages{
        {"overview", "SCHOOL_BUDGET.SUMMARY", ""},
        {"people", "SCHOOL_BUDGET.PEOPLE", "people"},
        {"alerts", "SCHOOL_BUDGET.ALERTS", "alerts"},
        {"settings", "SCHOOL_BUDGET.SETTINGS_TITLE", "settings"},
        {"chat", "SCHOOL_BUDGET.KIND_CHAT", ""},
    };
    return pages;
}

std::vector<std::string> unseenAlertIds(const std::vector<BudgetMap>& alerts)
{
    std::vector<std::string> ids;
    for (const auto& alert : alerts) {
        const auto seen = alert.find("seen");
        // Only a true flag skips the alert: a missing or non-Boolean "seen" still counts as
        // unseen.
        if (seen != alert.end() && seen->second.boolValue() == true) continue;
        const auto id = alert.find("id");
        if (id != alert.end() && id->second.stringValue()) ids.push_back(*id->second.stringValue());
    }
    return ids;
}

AdminResult<void> acknowledgeBudgetAlerts(const AdminScope& scope, std::string_view month, std::string_view school,
                                          const std::vector<std::string>& ids, int* sent)
{
    for (const auto& batch : acknowledgementBatches(ids)) {
        AnyValue::Array list(batch.begin(), batch.end());
        // Counted before the call, so a failed one is included: with 1,200 ids and a refused
        // second call the count rises by 2, and the last batch of 200 is not sent. It adds to the
        // caller's value and does not reset it.
        if (sent) ++*sent;
        auto reply = scope.schoolChatReport("acknowledgeBudgetAlerts", month, school, {{"ids", AnyValue(std::move(list))}});
        if (!reply) return std::unexpected(reply.error());
        const auto seen = reply->find("seen");
        if (seen == reply->end() || seen->second.boolValue() != true) return std::unexpected(unavailableFailure());
    }
    return {};
}

std::vector<BudgetMap> reportRows(const BudgetMap& report, std::string_view key)
{
    std::vector<BudgetMap> rows;
    const auto found = report.find(key);
    if (found == report.end() || !found->second.arrayValue()) return rows;
    // Entries that are not maps are dropped one by one; the others keep their order.
    for (const auto& row : *found->second.arrayValue())
        if (const auto* map = row.mapValue()) rows.push_back(*map);
    return rows;
}

std::vector<BudgetMap> budgetHistoryEntries(const BudgetMap& reply)
{
    const auto found = reply.find("history");
    if (found == reply.end() || !found->second.arrayValue()) return {};
    const auto& items = *found->second.arrayValue();
    // One entry of another type empties the whole answer here, where reportRows alone would drop
    // just that entry and return the rest.
    if (!std::ranges::all_of(items, [](const auto& item) { return item.mapValue() != nullptr; })) return {};
    return reportRows(reply, "history");
}

std::vector<std::pair<std::string, BudgetMap>> identifiedRows(const std::vector<BudgetMap>& rows, std::string_view prefix)
{
    std::vector<std::pair<std::string, BudgetMap>> identified;
    identified.reserve(rows.size());
    // Identifiers follow the position, not the content, so the same row gets another one when the
    // order changes.
    for (std::size_t index = 0; index < rows.size(); ++index)
        identified.emplace_back(std::string(prefix) + "-" + std::to_string(index), rows[index]);
    return identified;
}

} // namespace Korvane::Admin

// The budget screen's pages and backend calls.

#pragma once

#include "Korvane/Admin/Budget/BudgetRules.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The budget screen's backend calls. Each blocks: run it on the pool with the immutable scope.
namespace Korvane::Admin {

// The pages of the budget screen, in picker order, with the report part each loads (empty: none).
struct BudgetPage {
    std::string_view key;
    std::string_view labelKey;
    std::string_view part;
};
const std::vector<BudgetPage>& budgetPages();

// The ids of the alerts whose "seen" is not true, in order; alerts without a text id are left out.
std::vector<std::string> unseenAlertIds(const std::vector<BudgetMap>& alerts);

// Sends the ids in calls of at most 500, one after another; a failed call or a reply without
// "seen" true stops the rest. `sent` counts the calls made.
AdminResult<void> acknowledgeBudgetAlerts(const AdminScope& scope, std::string_view month, std::string_view school,
                                          const std::vector<std::string>& ids, int* sent = nullptr);

// The list of maps under a key of a report; empty for anything else.
std::vector<BudgetMap> reportRows(const BudgetMap& report, std::string_view key);
// A history reply's "history" when it is a list of dictionaries only; else the empty list.
std::vector<BudgetMap> budgetHistoryEntries(const BudgetMap& reply);

// Each row with an identifier of the prefix and its index from 0: "trend-0", "trend-1", ...
std::vector<std::pair<std::string, BudgetMap>> identifiedRows(const std::vector<BudgetMap>& rows, std::string_view prefix);

} // namespace Korvane::Admin

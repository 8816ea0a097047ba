// The rules the budget screen and its editor share.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rules the budget screen and its editor share: euro amounts as whole cents, the change map
// "saveSchoolBudget" receives, the alert level of a measured use and the recipient search. Pure;
// any thread.
namespace Korvane::Admin {

using BudgetMap = DesktopCore::AnyValue::Map;

// The largest budget: 1,000,000.00 euros.
inline constexpr std::int64_t maximumBudgetCents = 100'000'000;
inline constexpr std::size_t maximumBudgetReasonLength = 500;
// "acknowledgeBudgetAlerts" takes at most this many ids per call.
inline constexpr std::size_t budgetAcknowledgementBatch = 500;

// "12,5", "12.5" and " 12.50 " give 1250; one to seven euro digits and up to two cent digits, at
// most the maximum budget; anything else (a sign, a currency symbol, thousands separators) none.
std::optional<std::int64_t> budgetAmountCents(std::string_view text);

// A stored "budgetCents" as the amount field starts: 1250 → "12.5", 1200 → "12", 1250.5 →
// "12.505"; empty for null, a Boolean, a text or a number that is not finite.
std::string budgetAmountText(const DesktopCore::AnyValue* stored);

// Of a budget's data only "scope", "role" and "uid": what names the budget whose history is asked.
BudgetMap budgetHistoryScopeFields(const BudgetMap& data);

// "YYYY-MM" with a month 01 to 12, untrimmed.
bool isBudgetMonth(std::string_view text);

// The change map for a target, or none as soon as a rule fails (the editor's Save stays disabled).
// An empty amount removes the budget ("budgetCents" null).
std::optional<BudgetMap> schoolBudgetPayload(const BudgetMap& target, std::string_view amount, std::string_view month,
                                             std::string_view reason);

// 100, 90, 75 or 50 for the measured euros against the budget cents; none below 50 %, for no use
// or for values that are no numbers. A budget of 0 with any use is 100.
std::optional<int> budgetAlertLevel(const DesktopCore::AnyValue* measured, const DesktopCore::AnyValue* budgetCents);

// The candidates whose id is not chosen yet and whose lower-cased name or stored e-mail holds the
// trimmed, lower-cased search; at most 20, in list order.
bool budgetCandidateMatches(const BudgetMap& candidate, const std::vector<std::string>& leaveOut,
                            std::string_view preparedSearch);
std::vector<BudgetMap> budgetRecipientMatches(const std::vector<BudgetMap>& candidates,
                                              const std::vector<BudgetMap>& chosen, std::string_view search);

// Takes out of `records` every record whose "id" equals `record`'s, the others kept in order; a
// missing or non-text "id" equals only another missing or non-text one.
void removeRecordsWithSameID(std::vector<BudgetMap>& records, const BudgetMap& record);

// The ids in calls of at most `batch`, in order; no call for no ids.
std::vector<std::vector<std::string>> acknowledgementBatches(const std::vector<std::string>& ids,
                                                             std::size_t batch = budgetAcknowledgementBatch);

} // namespace Korvane::Admin

// The local server's budget screen functions and who may act on which budgets.

#pragma once

#include "CloudBackend/Local/LocalBackend.h"

#include <memory>

namespace CloudBackend {

// The budget screen's functions over a tenant's "budgetCosts", "budgets", "budgetHistory",
// "budgetAlerts", "budgetAlertRecipients" and "budgetSettings". Every call names "tenant" and a
// "month" ("YYYY-MM"), optionally "schoolId". A board administrator ("badmin", or "super") acts on
// the organisation and every school; an "admin" only on a named school of his own staff record ("hoofdvestiging",
// "alleVestigingen"); a "super" of "default" on
// any tenant. Amounts are summed exactly: costs are stored as decimal texts ("amountEur") and every
// euro figure is sent both as a number and as its exact text (the key with "Exact" appended).
//   "getSchoolBudgetReport"     part none (overview: organisation, rows per school, models), "trend"
//                               (six months up to the month), "modelCosts" (per use, chat and image),
//                               "people", "alerts", "recipients", "settings", "history" (newest first,
//                               with "actor" and the amounts before and after) or "findPerson" ({email}
//                               -> {person?: {uid?, name, initials, role, exception?}})
//   "saveSchoolBudget"          {scope, version, budgetCents | null, from, reason, role?, uid?} ->
//                               {saved, version}; a version other than the stored one is
//                               failed-precondition and writes nothing
//   "acknowledgeBudgetAlerts"   {ids: 1 to 500 alert ids} -> {seen: true, acknowledged}
//   "saveBudgetAlertRecipients" {staffIds: at most 200} -> {saved: true}
//   "saveCostSettings"          {showPeople: Boolean}, board only -> {saved: true}
void registerBudgetFunctions(const std::shared_ptr<LocalBackend>& backend);

} // namespace CloudBackend

// A tenant's prepaid API account as the bookkeeping service keeps it.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The prepaid API account of a tenant as the bookkeeping service keeps it: balance, references,
// subscription details, discounts and invoices. Reads only.
namespace Korvane::Admin {

using PrepaymentMap = DesktopCore::AnyValue::Map;

// "INCLUDED_PAID", "INCLUDED_UNPAID" or "NOT_INCLUDED" from a "boardOffice" map; none for anything else.
std::optional<std::string> boardOfficeStatus(const DesktopCore::AnyValue* boardOffice);

// The six subscription fields in their fixed order: the key after "API_PREPAYMENT.CUSTOM_FIELDS."
// and the value shown, none when absent. Texts built from keys are resolved with `localized`.
std::vector<std::pair<std::string, std::optional<std::string>>>
prepaymentSubscriptionFields(const PrepaymentMap& reply, const std::function<std::string(const std::string&)>& localized);

// "API_PREPAYMENT.REASONS." with the reason ("not-available" when absent) upper-cased, "-" as "_".
std::string prepaymentReasonKey(const PrepaymentMap& reply);

// The invoice lines the search lets through (description, number, date; letter case by the user's locale), in order.
std::vector<PrepaymentMap> prepaymentLines(const PrepaymentMap& reply, std::string_view search);

// The overview of a tenant (none: the model's own). A named tenant needs `canOpen` and "super"; the
// reply must say "success" true. Blocks: run it on the pool.
AdminResult<PrepaymentMap> loadPrepaymentOverview(const AdminScope& scope, const std::optional<std::string>& tenant);

} // namespace Korvane::Admin

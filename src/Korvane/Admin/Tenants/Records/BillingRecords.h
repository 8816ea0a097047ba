#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bookkeeping service's items as the backend relays them (subscriptions, recurring invoices,
// documents), and the check every customer-portal link passes before it is opened, over the
// backend's own value type for the invoice screens; the agreement screens read the same items as
// JSON (Tenants/Billing/AgreementRecords.h). Pure; any thread.
namespace Korvane::Admin::Bookkeeping {

struct BillingEntry {
    std::string id;
    DesktopCore::AnyValue::Map data; // the item as the backend sent it
    friend bool operator==(const BillingEntry&, const BillingEntry&) = default;
};

// The maps of a list with a non-empty text "id", the first of each id, in order; anything that is
// no list gives none.
std::vector<BillingEntry> billingEntries(const DesktopCore::AnyValue& value);

// The bookkeeping service's own web domain; links elsewhere are never opened.
inline constexpr std::string_view billingServiceDomain = "moneybird.com";

// The link when it is https, has no user part and its host is the domain or a subdomain of it.
std::optional<std::string> billingPortalURL(std::string_view text, std::string_view domain = billingServiceDomain);

// "subscription_products", else "details", when a list of maps; else none.
std::vector<DesktopCore::AnyValue::Map> billingProductLines(const DesktopCore::AnyValue::Map& data);

// The first product line's product title or description, the "reference", else the fallback.
std::string billingEntryTitle(const DesktopCore::AnyValue::Map& data, std::string_view fallback);

} // namespace Korvane::Admin::Bookkeeping

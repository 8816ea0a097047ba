// The prices of AI models: the editor's fields, the saved payload, the totals per currency and the months.

#pragma once

#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Calendar/UserCalendar.h"

#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The price editor's fields, every value text.
using PriceForm = std::map<std::string, std::string, std::less<>>;

// The eighteen price keys of the editor, in the order they are shown and examined.
const std::vector<std::string_view>& modelPriceKeys();
// Price key → its label word (the usage screens show "AI_USAGE." + word); built once, on first use.
const std::map<std::string_view, std::string_view>& priceLabelKeys();
// "AI_USAGE." and the key's label word; "AI_USAGE.INPUT" for a key outside the table.
std::string priceLabelKey(std::string_view field);

// The payload saved with "saveUsagePrice": {"provider", "model", "pricing"}; none as soon as one
// rule fails. The calling screen decides what to tell the user.
std::optional<DesktopCore::AnyValue::Map> validatedModelPricing(const PriceForm& form);

// A stored price record turned back into a complete form; `now` gives the date of a record
// without one.
PriceForm priceFormFields(const DesktopCore::AnyValue& record, std::chrono::system_clock::time_point now);

// The exact sums per currency. A currency whose amount or running sum lies beyond what a Decimal
// holds is listed as overflowed, and its total is not a number to show: a smaller sum is never
// passed off as the total.
struct CurrencyTotals {
    std::map<std::string, Decimal, std::less<>> totals;
    std::set<std::string, std::less<>> overflowed;
};

// Sums the "amount" texts per "currency" text exactly; malformed rows are skipped.
CurrencyTotals totalsByCurrency(const std::vector<DesktopCore::AnyValue>& rows);

// Two fraction digits, four for a non-zero amount below 0.01 in magnitude, in the ICU locale given
// ("nl_NL", "en_US").
std::string formattedCurrencyAmount(const Decimal& amount, std::string_view currencyCode, std::string_view locale);

// "YYYY-MM" of the date in the calendar.
std::optional<std::string> monthKey(std::optional<std::chrono::system_clock::time_point> date,
                                    const UserCalendar& calendar);
std::optional<std::string> monthKeyBefore(int months, const UserCalendar& calendar,
                                          std::chrono::system_clock::time_point date);
// "maart 2025" for "2025-03" in Dutch; the key itself when it is no month key. The month is
// formed in UTC in the given calendar system.
std::string monthLabel(std::string_view key, std::string_view locale, const UserCalendar& calendar);

} // namespace Korvane

// How a tenant's prepaid API account is read for the screen and loaded.

#include "Korvane/Admin/Billing/Prepayment.h"

#include "Korvane/Admin/Billing/BillingCalls.h"
#include "Korvane/Admin/Records/AdminRecords.h"

#include <charconv>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// Fetches a tenant's prepayment reply and turns that loosely typed map into things the screen can
// show. loadPrepaymentOverview checks the rights, makes the blocking call and hands back the raw
// map; the other functions work on a map alone and yield rows, invoice lines and localisation
// keys. Lookups go through member and textAt, so a missing key or a value of the wrong type ends
// as an absent value, a default or an empty list.
const AnyValue* member(const PrepaymentMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::string> textAt(const PrepaymentMap& map, std::string_view key)
{
    const auto* value = member(map, key);
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}

std::string upper(std::string text)
{
    // Only ASCII letters change, whatever the locale, because the result becomes part of a
    // localisation key; other bytes, UTF-8 sequences included, pass through.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The number's own decimal text, shortest and never in exponent form.
std::string numberText(const AnyValue& value)
{
    if (const auto whole = value.intValue()) return std::to_string(*whole);
    // The value must be a number here, since the optional is read unchecked. A double in fixed
    // form takes up to 309 digits before the point or some 325 places after it, so 400 characters
    // hold it.
    char buffer[400];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *value.numberValue(), std::chars_format::fixed);
    return written.ec == std::errc() ? std::string(buffer, written.ptr) : std::string();
}

} // namespace

std::optional<std::string> boardOfficeStatus(const AnyValue* boardOffice)
{
    const auto* map = boardOffice ? boardOffice->mapValue() : nullptr;
    if (!map) return std::nullopt;
    const auto* counted = member(*map, "meegeteld");
    // An absent or non-boolean entry compares unequal to true and so counts as no: "meegeteld"
    // true without "betaald" gives "INCLUDED_UNPAID".
    if (!counted || counted->boolValue() != true) return "NOT_INCLUDED";
    const auto* paid = member(*map, "betaald");
    return paid && paid->boolValue() == true ? "INCLUDED_PAID" : "INCLUDED_UNPAID";
}

std::vector<std::pair<std::string, std::optional<std::string>>>
prepaymentSubscriptionFields(const PrepaymentMap& reply, const std::function<std::string(const std::string&)>& localized)
{
    const auto* detailsValue = member(reply, "subscriptionDetails");
    // Without a details map an empty one stands in, so the six rows still come out, each without a
    // value.
    const PrepaymentMap details = detailsValue && detailsValue->mapValue() ? *detailsValue->mapValue() : PrepaymentMap{};
    std::optional<std::string> form;
    if (auto text = textAt(details, "subscriptionForm")) form = localized("API_PREPAYMENT.SUBSCRIPTION_KIND." + upper(*text));
    std::optional<std::string> seats;
    // The number check is what lets numberText read the number unchecked.
    if (const auto* value = member(details, "velmoraSeats"); value && value->numberValue()) seats = numberText(*value);
    std::optional<std::string> office;
    if (auto status = boardOfficeStatus(member(details, "boardOffice"))) office = localized("API_PREPAYMENT.BOARD_OFFICE." + *status);
    return {
        {"SUBSCRIPTION_START_DATE", textAt(details, "subscriptionStartDate")},
        {"SUBSCRIPTION_FORM", form},
        {"PLANNED_API_SETTLEMENT_INVOICE_DATE", textAt(details, "plannedApiSettlementInvoiceDate")},
        {"VELMORA_SEATS", seats},
        {"BOARD_OFFICE_INCLUDED", office},
        {"EDUCATION_SECTOR", textAt(details, "educationSector")},
    };
}

std::string prepaymentReasonKey(const PrepaymentMap& reply)
{
    auto reason = textAt(reply, "reason").value_or("not-available");
    for (char& c : reason)
        if (c == '-') c = '_';
    return "API_PREPAYMENT.REASONS." + upper(reason);
}

std::vector<PrepaymentMap> prepaymentLines(const PrepaymentMap& reply, std::string_view search)
{
    std::vector<PrepaymentMap> lines;
    const auto* list = member(reply, "lines");
    if (!list || !list->arrayValue()) return lines;
    for (const auto& line : *list->arrayValue()) {
        const auto* map = line.mapValue();
        // An entry that is no map is left out without failing the rest.
        if (!map) continue;
        const std::vector<std::string> fields{textAt(*map, "description").value_or(""),
                                              textAt(*map, "invoiceNumber").value_or(""),
                                              textAt(*map, "invoiceDate").value_or("")};
        if (searchMatches(search, fields)) lines.push_back(*map);
    }
    return lines;
}

AdminResult<PrepaymentMap> loadPrepaymentOverview(const AdminScope& scope, const std::optional<std::string>& tenant)
{
    // Naming a tenant needs these rights even when it is the model's own; only an empty optional
    // skips the check.
    if (tenant && (!scope.canOpen || !scope.hasRole("super"))) return std::unexpected(unavailableFailure());
    const auto id = tenant.value_or(scope.context.tenant.tenant);
    if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
    auto reply = callBillingFunction(scope, "getTenantApiPrepaymentOverview", {{"tenant", AnyValue(id)}});
    if (!reply) return std::unexpected(reply.error());
    const auto* success = member(*reply, "success");
    // A call can succeed and still lack "success" true; the caller then gets the general failure
    // and not the reply.
    if (!success || success->boolValue() != true) return std::unexpected(unavailableFailure());
    return *reply;
}

} // namespace Korvane::Admin

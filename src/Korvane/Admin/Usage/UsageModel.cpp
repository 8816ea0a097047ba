// The platform's AI usage rows and totals, and the model price list and its editor's rules.

#include "Korvane/Admin/Usage/UsageModel.h"

#include "Korvane/Admin/Billing/BillingCalls.h"
#include "Korvane/Admin/Budget/BudgetRules.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Records/GroupRecords.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <cmath>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer leads into the row itself, so it holds as long as the row lives and the entry stays
// in it. A missing key gives null, which the callers test before they read.
const AnyValue* member(const UsageRow& row, std::string_view key)
{
    const auto found = row.find(key);
    return found == row.end() ? nullptr : &found->second;
}

std::string trimmed(std::string_view text)
{
    // Compared with six fixed ASCII characters and not with a locale's idea of blank, so no byte
    // of a UTF-8 letter is cut off. " school\n" becomes "school".
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

const std::vector<std::string_view>& usageMetrics()
{
    // Each name serves twice: as the key in a row and, in upper case, as the end of a label key.
    // "input" reads the row's "input" and is labelled by "AI_USAGE.INPUT", so a new metric needs a
    // text under such a key too.
    static const std::vector<std::string_view> metrics{"requests", "unpriced", "input",   "output",    "images",
                                                       "characters", "seconds", "pages", "megapixels"};
    return metrics;
}

double usageNumber(const UsageRow& row, std::string_view key)
{
    const auto* value = member(row, key);
    // A true is turned away before numberValue() is asked, so it counts as 0 and not as 1.
    if (!value || value->boolValue()) return 0;
    const auto number = value->numberValue();
    // Infinity and NaN become 0: one of them would spoil a sum, and usageTotals() casts the result
    // to an integer, which is undefined for both.
    return number && std::isfinite(*number) ? *number : 0;
}

std::string usageText(const UsageRow& row, std::string_view key)
{
    const auto* value = member(row, key);
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

bool usageRowMatches(const UsageRow& row, std::string_view search)
{
    return searchMatches(search, {usageText(row, "tenant"), usageText(row, "model"), usageText(row, "provider"),
                                  usageText(row, "schoolName")});
}

std::optional<Decimal> usageAmount(const UsageRow& row)
{
    const auto* value = member(row, "amount");
    // The amount has to be text: "12.50" is parsed exactly, while a plain number 12.5 gives none
    // and the usage card then shows its unpriced line.
    if (!value || !value->stringValue()) return std::nullopt;
    return Decimal::parse(*value->stringValue());
}

UsageTotals usageTotals(const std::vector<UsageRow>& rows)
{
    UsageTotals totals;
    std::vector<AnyValue> values;
    values.reserve(rows.size());
    // The cut is made per row, before adding: requests of 2.9 and 1.2 give 2 + 1 = 3, not 4.
    for (const auto& row : rows) {
        // Whole counts: a fraction is cut off, anything that is no number counts as nothing.
        totals.requests += static_cast<std::int64_t>(std::trunc(usageNumber(row, "requests")));
        totals.unpriced += static_cast<std::int64_t>(std::trunc(usageNumber(row, "unpriced")));
        values.emplace_back(row);
    }
    totals.money = totalsByCurrency(values);
    return totals;
}

bool showsPrice(const PriceForm& values, std::string_view key)
{
    const auto found = values.find("unit");
    const std::string_view unit = found == values.end() ? std::string_view() : std::string_view(found->second);
    const bool megapixel = key == "firstMegapixel" || key == "additionalMegapixel";
    // "megapixels" settles the answer here, so "input" is hidden for it. A form without a unit has
    // an empty one, which matches neither name and ends at the last line.
    if (unit == "megapixels") return megapixel;
    if (megapixel) return false;
    if (unit == "tokens") {
        const auto threshold = values.find("longContextAbove");
        return !key.starts_with("long") || (threshold != values.end() && !threshold->second.empty());
    }
    return key == "input";
}

std::vector<NativeInsightRecord> usageTenants(const std::vector<NativeInsightRecord>& tenants)
{
    std::vector<NativeInsightRecord> offered;
    for (const auto& tenant : tenants)
        if (tenant.id != "default") offered.push_back(tenant);
    return offered;
}

std::string preselectedUsageTenant(const std::vector<NativeInsightRecord>& offered, std::string_view own)
{
    // The empty result for no offered tenants is a usable answer: UsageList::load() starts nothing
    // for the usage list while its tenant is empty.
    for (const auto& tenant : offered)
        if (tenant.id == own) return tenant.id;
    return offered.empty() ? std::string() : offered.front().id;
}

std::optional<std::vector<UsageRow>> usageRowsUnder(const AnyValue::Map& reply, std::string_view key)
{
    const auto* list = member(reply, key);
    // A missing list gives none, but an empty list gives an empty vector, so "no rows" and "no
    // usable reply" stay apart. One entry that is no map refuses the whole list: two maps and a 3
    // give none, not two rows.
    if (!list || !list->arrayValue()) return std::nullopt;
    std::vector<UsageRow> rows;
    for (const auto& entry : *list->arrayValue()) {
        const auto* map = entry.mapValue();
        if (!map) return std::nullopt;
        rows.push_back(*map);
    }
    return rows;
}

UsageList::UsageList(NativeAdminModel& model, QObject* parent)
    : QObject(parent), model_(model), month_(monthKey(std::chrono::system_clock::now(), UserCalendar{}).value_or(""))
{
}

void UsageList::setPrices(bool prices)
{
    // Tenant and month are left as they are, so switching back from the prices returns to the same
    // selection.
    if (prices == prices_) return;
    prices_ = prices;
    load();
}

void UsageList::setTenant(std::string tenant)
{
    if (tenant == tenant_) return;
    tenant_ = std::move(tenant);
    load();
}

void UsageList::setMonth(std::string month)
{
    if (month == month_) return;
    month_ = std::move(month);
    load();
}

void UsageList::load()
{
    if (!prices_ && tenant_.empty()) return;
    // Raised before the work starts, so that an older reply can be told apart: with March loading
    // as 1 and April as 2, the March reply finds token_ at 2 and is dropped.
    const auto token = ++token_;
    loading_ = true;
    // The old rows go before the call, so rows of the former selection are not shown under the new
    // one while it loads.
    rows_.clear();
    Q_EMIT changed();
    // The values are copied into the work, because the members belong to the main thread and may
    // change during the call. The list pointer is carried along and read in the main thread part.
    inBackground([scope = model_.scope(), prices = prices_, tenant = trimmed(tenant_), month = month_, token,
                  guard = QPointer<NativeAdminModel>(&model_), list = QPointer<UsageList>(this)] {
        // Starts as a failure, so a path that assigns nothing, such as a refused month or a reply
        // without its rows, ends as "unavailable".
        AdminResult<std::vector<UsageRow>> result = std::unexpected(unavailableFailure());
        if (prices) {
            // A reply without its list of prices is refused, not shown as an empty list.
            if (auto reply = callBillingFunction(*scope, "listUsagePrices", {})) {
                if (auto rows = usageRowsUnder(*reply, "prices")) result = std::move(*rows);
            } else {
                result = std::unexpected(reply.error());
            }
        } else if (isBudgetMonth(month) && QString::fromStdString(tenant).size() <= 150) {
            // Reached with a month that isBudgetMonth() accepts and a trimmed tenant of at most
            // 150 UTF-16 units, which is what QString::size() counts. Other values send no call.
            auto reply = callBillingFunction(*scope, "getUsageComparison",
                                     {{"month", AnyValue(month)}, {"tenant", AnyValue(tenant)}, {"environment", AnyValue("production")}});
            // Measured figures only: a reply without its measurements, or one read from invoices, is not this list.
            const auto* invoiceSource = reply ? member(*reply, "invoiceSource") : nullptr;
            // A reply that lacks "invoiceSource" or has true there keeps the starting failure.
            if (!reply) result = std::unexpected(reply.error());
            else if (invoiceSource && invoiceSource->boolValue() == false)
                if (auto rows = usageRowsUnder(*reply, "measurements")) result = std::move(*rows);
        }
        onMainThread(guard, [list, token, result = std::move(result)](NativeAdminModel&) {
            // Only the newest load writes: an overtaken one leaves rows, error and loading alone.
            if (!list || list->token_ != token) return;
            if (result) {
                list->rows_ = *result;
                list->error_.reset();
            } else {
                // load() has already emptied the rows, so the message stands without old figures
                // beside it.
                list->error_ = userMessage(result.error());
            }
            list->loading_ = false;
            Q_EMIT list->changed();
        });
    });
}

AdminResult<void> saveUsagePrice(const AdminScope& scope, const PriceForm& form)
{
    auto record = validatedModelPricing(form);
    // The validation gives no reason, so an invalid form ends in the same general failure as a
    // reply that does not confirm the save.
    if (!record) return std::unexpected(unavailableFailure());
    auto reply = callBillingFunction(scope, "saveUsagePrice", std::move(*record));
    if (!reply) return std::unexpected(reply.error());
    const auto saved = reply->find("saved");
    if (saved == reply->end() || saved->second.boolValue() != true) return std::unexpected(unavailableFailure());
    return {};
}

bool NativeAdminModel::saveModelPrice(const PriceForm& values, std::function<void(bool)> done)
{
    // A refusal calls done(false) before this method returns, so a caller must be ready for its
    // callback to run inside the call.
    if (!canOpen() || !hasRole("super") || !validatedModelPricing(values) || busy()) {
        if (done) done(false);
        return false;
    }
    return performWithScope(
        [scope = scope(), values]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto saved = saveUsagePrice(*scope, values); !saved) return std::unexpected(saved.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("AI_USAGE.SAVED")); };
        },
        std::move(done));
}

} // namespace Korvane::Admin

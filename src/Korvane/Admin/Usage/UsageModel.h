// The platform's AI usage per tenant and month and its list of model prices.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Pricing/ModelPricing.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The platform's AI usage per tenant and month and its list of model prices.
namespace Korvane::Admin {

using UsageRow = DesktopCore::AnyValue::Map;

// The measured quantities of a row, in the order they are shown.
const std::vector<std::string_view>& usageMetrics();
// A row's value as a number; 0 when absent or no number.
double usageNumber(const UsageRow& row, std::string_view key);
// The text under a key, empty when absent or no text.
std::string usageText(const UsageRow& row, std::string_view key);
// The row's tenant, model, provider or school name contains the search (case ignored).
bool usageRowMatches(const UsageRow& row, std::string_view search);
// The exact amount of a row, when it is a decimal text.
std::optional<Decimal> usageAmount(const UsageRow& row);

// Over all rows, whatever the search: whole requests and unpriced counts, exact amounts per currency.
struct UsageTotals {
    std::int64_t requests = 0;
    std::int64_t unpriced = 0;
    CurrencyTotals money;
};
UsageTotals usageTotals(const std::vector<UsageRow>& rows);

// Whether the price editor shows a price field for the values: the two megapixel prices only for
// "megapixels"; for "tokens" every other price, the long-context ones once a threshold is typed;
// for any other unit only "input".
bool showsPrice(const PriceForm& values, std::string_view key);

// The tenants offered for the usage list: every listed tenant but the platform's own "default".
std::vector<NativeInsightRecord> usageTenants(const std::vector<NativeInsightRecord>& tenants);
// The model's own tenant when offered, else the first offered, else none.
std::string preselectedUsageTenant(const std::vector<NativeInsightRecord>& offered, std::string_view own);
// The rows under `key` when it holds a list of maps only; none for anything else.
std::optional<std::vector<UsageRow>> usageRowsUnder(const DesktopCore::AnyValue::Map& reply, std::string_view key);

// The usage list or the price list, whichever is chosen. Every load replaces the rows; a reply for a
// selection no longer current changes nothing. Main thread.
class UsageList : public QObject {
    Q_OBJECT

public:
    explicit UsageList(NativeAdminModel& model, QObject* parent = nullptr);

    bool prices() const { return prices_; }
    const std::string& tenant() const { return tenant_; }
    const std::string& month() const { return month_; }
    const std::vector<UsageRow>& rows() const { return rows_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& error() const { return error_; }

    // Each loads again when the value changes.
    void setPrices(bool prices);
    void setTenant(std::string tenant);
    void setMonth(std::string month);
    // Nothing without a tenant for the usage list.
    void load();

Q_SIGNALS:
    void changed();

private:
    NativeAdminModel& model_;
    bool prices_ = false;
    std::string tenant_;
    std::string month_;
    std::vector<UsageRow> rows_;
    bool loading_ = false;
    std::optional<std::string> error_;
    std::uint64_t token_ = 0;
};

// The call behind NativeAdminModel::saveModelPrice: the validated form sent to "saveUsagePrice", refused
// without a call when it does not validate; a reply whose "saved" is not true is refused too.
// Blocks: run it on the pool.
AdminResult<void> saveUsagePrice(const AdminScope& scope, const PriceForm& form);

} // namespace Korvane::Admin

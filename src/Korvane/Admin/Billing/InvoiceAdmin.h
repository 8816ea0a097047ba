// The platform's customer subscriptions and the month's AI costs in their draft invoices.

#pragma once

#include "Korvane/Admin/Billing/InvoiceRules.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Records/BillingRecords.h"
#include "Korvane/Insights/AiAlertsModel.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The platform's customer subscriptions ("abonnementen" with their "klanten") and the month's AI
// costs written into their draft invoices at the bookkeeping service. For "super" only.
namespace Korvane::Admin {

// A row is a subscription document with "_nativeTenant" and "scopeName" added, and, when its one
// customer exists, "_nativeCustomer" (the customer's fields) and "_nativeCustomerID".

// "themeName", else "scopeName", whichever is a text first (an empty one too), else the id.
std::string subscriptionRowName(const NativeInsightRecord& row);
// The rows whose name or tenant contains the search (trimmed of spaces and tabs, case ignored); all
// for an empty search; order kept.
std::vector<const NativeInsightRecord*> filteredRows(const std::vector<NativeInsightRecord>& rows, std::string_view search);

// What a row reads of the month's cost-and-invoice data ({usdToEurRate, costs, invoices}).
class InvoiceCostData {
public:
    explicit InvoiceCostData(InvoiceMap data);
    const InvoiceMap& map() const { return data_; }
    std::optional<double> rate() const;
    // The first invoice whose "contact_id" is the customer's non-empty "moneybirdId".
    const InvoiceMap* invoiceFor(const NativeInsightRecord& row) const;
    // The costs under the row's tenant (the empty text when it has none), when a map.
    const InvoiceMap* costsFor(const NativeInsightRecord& row) const;
    // The "updateInvoice" payload; a row with one is an invoice candidate.
    std::optional<InvoiceMap> invoicePayload(const NativeInsightRecord& row) const;

private:
    InvoiceMap data_;
    std::vector<InvoiceMap> invoices_;
    InvoiceIndex index_;
};

// Each blocks: run it on the pool. All need `canOpen` and "super".
AdminResult<std::vector<NativeInsightRecord>> loadSubscriptionRows(const AdminScope& scope, bool activeOnly);
AdminResult<NativeInsightRecord> reloadSubscriptionRow(const AdminScope& scope, const std::string& id);
// "getAllTenantsCosts" for the rows' tenants, then "getInvoices"; the first reply with "invoices" added.
AdminResult<InvoiceMap> loadInvoiceCosts(const AdminScope& scope, const std::vector<NativeInsightRecord>& rows, bool previousMonth);
// Reads the row, its costs and its invoice again and sends "updateInvoice" only when the payload
// rebuilt from them equals the one shown; anything changed since is refused without a call.
AdminResult<void> updateSubscriptionInvoice(const AdminScope& scope, const NativeInsightRecord& row, bool previousMonth,
                                            const InvoiceMap& payload);
// Writes "isActief" when the stored record still has the row's tenant and "isActief".
AdminResult<void> setSubscriptionActive(const AdminScope& scope, const NativeInsightRecord& row, bool active);
// A subscription's headline: the billing view's entry title, with the identifier as the last resort.
QString subscriptionTitle(const QString& id, const QJsonObject& data);

// The invoice administration's state. Main thread.
class InvoiceAdmin : public QObject {
    Q_OBJECT

public:
    explicit InvoiceAdmin(NativeAdminModel& model, QObject* parent = nullptr);

    NativeAdminModel& model() const { return model_; }
    const std::vector<NativeInsightRecord>& rows() const { return rows_; }
    bool activeOnly() const { return activeOnly_; }
    bool previousMonth() const { return previousMonth_; }
    bool loading() const { return loading_; }
    bool fetching() const { return fetching_; }
    bool processing() const { return processing_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const std::optional<InvoiceCostData>& data() const { return data_; }
    const std::set<std::string>& selectedIDs() const { return selected_; }

    // Reloads the rows when it changes.
    void setActiveOnly(bool activeOnly);
    // Drops the costs and the selection; they are not fetched again until asked.
    void setPreviousMonth(bool previousMonth);
    void toggleSelected(const std::string& id);
    void selectOnly(const std::string& id);

    // Only the newest load writes: a toggle while one runs overtakes it.
    void reloadSubscriptions();
    // Nothing while a cost load runs; a result for rows or a month no longer current is dropped, and so
    // is one overtaken by a reload of the rows, whichever reply comes first.
    void fetchCosts(std::function<void()> done = {});
    // The selected rows (of all rows, in order) with a payload.
    std::vector<const NativeInsightRecord*> invoiceCandidates() const;
    // One update after the other through the model's guarded frame, then the summary and the costs again.
    void updateSelectedInvoices();
    // The status switch; the rows are read again once it is written.
    void toggleSubscriptionStatus(const NativeInsightRecord& row);

Q_SIGNALS:
    void changed();

private:
    struct WorkItem {
        NativeInsightRecord row;
        InvoiceMap payload;
    };
    void runItems(std::vector<WorkItem> items, std::size_t next, int succeeded, bool previousMonth);

    NativeAdminModel& model_;
    std::vector<NativeInsightRecord> rows_;
    bool activeOnly_ = true;
    bool previousMonth_ = true;
    bool loading_ = true;
    bool fetching_ = false;
    bool processing_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    std::optional<InvoiceCostData> data_;
    std::set<std::string> selected_;
    std::uint64_t loadToken_ = 0;
    std::uint64_t costToken_ = 0;
};

} // namespace Korvane::Admin

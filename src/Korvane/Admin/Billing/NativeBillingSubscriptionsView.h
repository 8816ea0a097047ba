// The sheet of the subscriptions the bookkeeping service keeps for one customer, read only.

#pragma once

#include "Korvane/Admin/Billing/InvoiceAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

// The subscriptions the bookkeeping service keeps for one row's customer, as it sends them. Reads only.
class NativeBillingSubscriptionsView : public QDialog {
    Q_OBJECT

public:
    NativeBillingSubscriptionsView(NativeAdminModel& model, L10n& l10n, NativeInsightRecord row,
                                   QWidget* parent = nullptr);

    const std::vector<NativeBillingEntry>& entries() const { return entries_; }
    bool loading() const { return loading_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* retryButton() const { return retry_; }
    void load();

private:
    void rebuild();

    NativeAdminModel& model_;
    L10n& l10n_;
    NativeInsightRecord row_;
    std::vector<NativeBillingEntry> entries_;
    bool loading_ = true;
    std::optional<std::string> errorText_;
    QProgressBar* status_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
};

} // namespace Korvane::Admin

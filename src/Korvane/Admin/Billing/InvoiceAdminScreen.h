// The console's invoices screen and the sheet of one customer's subscriptions.

#pragma once

#include "Korvane/Admin/Billing/InvoiceAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

namespace Korvane::Admin {

// The subscriptions the bookkeeping service keeps for one row's customer, as it sends them. Reads only.
class BillingSubscriptionsSheet : public QDialog {
    Q_OBJECT

public:
    BillingSubscriptionsSheet(NativeAdminModel& model, L10n& l10n, SubscriptionRow row, QWidget* parent = nullptr);

    const std::vector<BillingEntry>& entries() const { return entries_; }
    bool loading() const { return loading_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* retryButton() const { return retry_; }
    void load();

private:
    void rebuild();

    NativeAdminModel& model_;
    L10n& l10n_;
    SubscriptionRow row_;
    std::vector<BillingEntry> entries_;
    bool loading_ = true;
    std::optional<std::string> errorText_;
    QProgressBar* status_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
};

// The route "facturatie": the platform's subscriptions with the month's AI costs per provider and
// their draft invoices; a super administrator writes the costs into the drafts, switches a
// subscription on or off, and opens the customer's subscriptions. Main thread.
class InvoiceAdminScreen : public QWidget {
    Q_OBJECT

public:
    InvoiceAdminScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    InvoiceAdmin* state() const { return state_; }
    QCheckBox* activeSwitch() const { return active_; }
    QComboBox* monthPicker() const { return month_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* loadButton() const { return load_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* bulkButton() const { return bulk_; }
    QLabel* rateLabel() const { return rate_; }
    QMessageBox* question() const { return question_; }
    QDialog* progressSheet() const { return progress_; }
    BillingSubscriptionsSheet* subscriptionsSheet() const { return sheet_; }
    // The shown rows' sections, in order, each named by its row id.
    QList<QWidget*> sections() const;

    void confirmInvoices();
    void confirmStatus(const SubscriptionRow& row);
    void openSubscriptions(const SubscriptionRow& row);

private:
    void rebuild();
    QWidget* section(const SubscriptionRow& row);
    QString text(std::string_view key) const;
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    InvoiceAdmin* state_ = nullptr;
    ConsoleMessageLine* modelError_ = nullptr;
    ConsoleMessageLine* modelNotice_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    ConsoleMessageLine* notice_ = nullptr;
    QCheckBox* active_ = nullptr;
    QComboBox* month_ = nullptr;
    QProgressBar* status_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* load_ = nullptr;
    QLabel* rate_ = nullptr;
    QPushButton* bulk_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QMessageBox* question_ = nullptr;
    QDialog* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    BillingSubscriptionsSheet* sheet_ = nullptr;
};

void registerInvoiceAdmin(AdminConsoleDestination& console);

} // namespace Korvane::Admin

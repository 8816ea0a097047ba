// The console's invoices screen: subscriptions with the month's AI costs and their draft invoices.

#pragma once

#include "Korvane/Admin/Billing/NativeBillingSubscriptionsView.h"
#include "Korvane/Admin/Billing/InvoiceAdmin.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QMessageBox>
#include <QPointer>

#include <optional>

namespace Korvane::Admin {

// The route "facturatie": the platform's subscriptions with the month's AI costs per provider and
// their draft invoices; a super administrator writes the costs into the drafts, switches a
// subscription on or off, and opens the customer's subscriptions. Main thread.
class NativeInvoiceAdminView : public QWidget {
    Q_OBJECT

public:
    NativeInvoiceAdminView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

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
    NativeBillingSubscriptionsView* subscriptionsSheet() const { return sheet_; }
    // The shown rows' sections, in order, each named by its row id.
    QList<QWidget*> sections() const;

    void confirmInvoices();
    // Asks whether to switch the status of `pendingStatus`; Save switches it.
    void confirmStatus();
    const std::optional<NativeInsightRecord>& pendingStatus() const { return pendingStatus_; }
    void openSubscriptions(const NativeInsightRecord& row);

private:
    void rebuild();
    QWidget* section(const NativeInsightRecord& row);
    QString text(std::string_view key) const;
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    InvoiceAdmin* state_ = nullptr;
    ConsoleMessageLine* modelError_ = nullptr;
    ConsoleMessageLine* modelNotice_ = nullptr;
    ConsoleMessageLine* error_ = nullptr;
    QLabel* notice_ = nullptr;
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
    // Guarded pointers: a closed dialog deletes itself, and clearing the member from its destroyed signal would
    // write to this object while it is itself being destroyed.
    QPointer<QMessageBox> question_;
    QDialog* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPointer<NativeBillingSubscriptionsView> sheet_;
    // The row whose status switch awaits confirmation; it stays after the answer.
    std::optional<NativeInsightRecord> pendingStatus_;
};

void registerInvoiceAdmin(AdminConsoleDestination& console);

} // namespace Korvane::Admin

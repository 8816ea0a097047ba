// A tenant's billing screen: its contract, subscriptions and recurring invoices, and the service's portal.

#pragma once

#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Records/BillingRecords.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Admin {

class NativeTenantModel;

// A tenant's contract as the CRM keeps it, its subscriptions and recurring invoices at the bookkeeping
// service, each with a detail page, and the service's portal opened in the browser. A reload keeps the
// lists on screen until new ones arrive; a load and a portal request never overlap.
// The calendar day of `date` in UTC, numeric and without time, in `locale`: a stored day reads the
// same whatever the computer's time zone.
QString utcDateText(const QDateTime& date, const QLocale& locale);

class NativeBillingView : public QWidget {
    Q_OBJECT

public:
    using OpenURL = std::function<void(const QUrl&)>;

    // Titled by the tenant; its reads go through `model`, which keys them by the tenant's "tenant", else its id.
    NativeBillingView(NativeTenantModel& model, NativeTenantRecord tenant, L10n& l10n, QWidget* parent = nullptr);

    NativeTenantModel* model() const { return model_; }
    const NativeTenantRecord& tenant() const { return record_; }
    void load();
    void openPortal(const QString& kind, const std::optional<QString>& id);
    // Pushes a page onto the navigation the view stands in.
    using PushPage = std::function<void(std::string title, AdminPageMaker maker)>;
    void setPushPage(PushPage push) { push_ = std::move(push); }
    // Pushes the detail page of an entry of either list, titled with the entry's title.
    void showDetail(const NativeBillingEntry& entry, bool isSubscription);
    // The rows of an entry's detail page: its summary, product lines, start and next dates, the
    // view's error and the button that opens the entry in the portal (`openEntryPortal`).
    QWidget* entryDetail(const NativeBillingEntry& entry, bool isSubscription, QWidget* parent);
    // The portal for the entry: a subscription by its id, a recurring invoice as the invoices page.
    void openEntryPortal(bool isSubscription, const NativeBillingEntry& entry);
    void setOpenURL(OpenURL open) { openURL_ = std::move(open); }

    bool loading() const { return loading_; }
    bool opening() const { return opening_; }
    const std::optional<QString>& error() const { return error_; }
    const std::vector<NativeBillingEntry>& subscriptions() const { return subscriptions_; }
    const std::vector<NativeBillingEntry>& invoices() const { return invoices_; }
    bool crmLoaded() const { return crmLoaded_; }
    QWidget* crmPanel() const { return crmBox_; }
    QPushButton* portalButton() const { return portalButton_; }
    QPushButton* entryButton(const QString& id) const;
    QPushButton* detailPortalButton() const { return detailPortal_; }
    const std::optional<QString>& crmError() const { return crmError_; }

    // The texts of a list row and of a detail page's head: title, total and paused mark.
    struct Summary {
        QString title;
        std::optional<QString> total;
        std::optional<QString> paused;
    };
    Summary entrySummary(const NativeBillingEntry& entry) const;
    // Lays the summary's texts out in `host` as the list row and the detail page's head share them.
    static void stackSummary(const Summary& summary, QWidget* host, const QMargins& margins);

Q_SIGNALS:
    void stateChanged();

private:
    void sync();
    void rebuildCrm();
    void rebuildLists();
    QString text(const char* key) const;
    QString crmDateText(const std::optional<QString>& text) const;

    QPointer<NativeTenantModel> model_;
    NativeTenantRecord record_;
    QString title_;
    L10n& l10n_;
    OpenURL openURL_;
    PushPage push_;

    std::vector<NativeBillingEntry> subscriptions_;
    std::vector<NativeBillingEntry> invoices_;
    bool loading_ = false;
    bool opening_ = false;
    std::optional<QString> error_;
    std::optional<NativeSubscriptionDetails> crm_;
    bool crmLoaded_ = false;
    std::optional<QString> crmError_;

    QProgressBar* progress_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QWidget* crmBox_ = nullptr;
    QVBoxLayout* crmLayout_ = nullptr;
    QPushButton* portalButton_ = nullptr;
    QPushButton* invoicesButton_ = nullptr;
    QLabel* noData_ = nullptr;
    QVBoxLayout* subscriptionRows_ = nullptr;
    QVBoxLayout* invoiceRows_ = nullptr;
    std::vector<std::pair<QString, QPushButton*>> entryButtons_;
    QPointer<QLabel> detailError_;
    QPointer<QPushButton> detailPortal_;
};

} // namespace Korvane::Admin

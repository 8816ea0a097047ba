#pragma once

#include "Korvane/Admin/Tenants/Editor/TenantFormEditor.h"
#include "Korvane/Admin/Tenants/Editor/TenantOverview.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Setup/TenantSetupWizard.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

class AdminConsoleDestination;
class AdminWorkspace;
class NativeAdminModel;

// The tenant list of `omgevingen` (the platform's super administrator: every tenant) and `omgeving`
// (a board administrator: its own): name, tenant key and status per row, the counts of the rows in
// view loaded a few at a time, the search, and for the super administrator the activation switch of
// the chosen tenant.
class AdminTenantsList : public QWidget {
    Q_OBJECT

public:
    AdminTenantsList(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void load();
    bool loading() const { return loading_; }
    const std::vector<NativeTenantRecord>& tenants() const { return tenants_; }
    const std::map<std::string, NativeTenantCounts, std::less<>>& counts() const { return counts_; }
    bool countsPending() const { return inFlight_ > 0 || !queued_.empty(); }
    void setQuery(const QString& query);
    // The title key: "PANELS.OMGEVINGEN" for the super administrator unless exactly one tenant is listed.
    std::string titleKey() const;
    // The chosen tenant's processing agreement and billing, each in a sheet over the list.
    QPushButton* agreementButton() const { return agreement_; }
    QPushButton* billingButton() const { return billing_; }
    QDialog* sheet() const;
    // The chosen tenant's page (double-click or Open), and the super administrator's new-tenant sheet.
    QPushButton* openButton() const { return open_; }
    QPushButton* newTenantButton() const { return newTenant_; }
    TenantOverview* overview() const { return overview_; }
    TenantFormEditor* newTenantEditor() const { return creator_; }
    // The super administrator's provisioning of a customer; the list reloads when it closes.
    QPushButton* setupButton() const { return setup_; }
    TenantSetupWizard* setupWizard() const { return wizard_; }
    void openSetup();
    void openOverview();
    void createTenant();

Q_SIGNALS:
    void loaded();
    void countsLoaded();
    void activeChanged(bool written);

private:
    NativeAdminModel& model() const;
    void fillRows();
    void showSelection();
    void requestVisibleCounts();
    void pumpCounts();
    void setActive(bool active);
    void openSheet(bool agreement);
    std::vector<const NativeTenantRecord*> shownTenants() const;
    QString countsLine(const std::string& id) const;

    AdminWorkspace& workspace_;
    L10n& l10n_;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QCheckBox* active_ = nullptr;
    QPushButton* agreement_ = nullptr;
    QPushButton* billing_ = nullptr;
    QPointer<QDialog> sheet_;
    QPushButton* open_ = nullptr;
    QPushButton* newTenant_ = nullptr;
    QPointer<TenantOverview> overview_;
    QPointer<TenantFormEditor> creator_;
    QPushButton* setup_ = nullptr;
    QPointer<TenantSetupWizard> wizard_;
    std::vector<NativeTenantRecord> tenants_;
    std::map<std::string, NativeTenantCounts, std::less<>> counts_;
    std::map<std::string, std::string, std::less<>> countErrors_;
    std::map<std::string, bool, std::less<>> requested_;
    std::deque<NativeTenantRecord> queued_;
    int inFlight_ = 0;
    bool loading_ = false;
    bool saving_ = false;
    int generation_ = 0;
    QString query_;
};

// Registers the tenant list under `omgevingen` and `omgeving`.
void registerTenantScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin

// The console's tenant list, of every tenant or of the board administrator's own.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Editor/NativeTenantForm.h"
#include "Korvane/Admin/Tenants/Editor/NativeTenantSections.h"
#include "Korvane/Admin/Tenants/Model/TenantRecords.h"
#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupView.h"

#include <QPointer>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


namespace Korvane::Admin {

class AdminWorkspace;
class NativeAdminModel;

// The tenant list of `omgevingen` (the platform's super administrator: every tenant) and `omgeving`
// (a board administrator: its own): per row the name, the tenant key with the status, and the counts
// of the rows in view, loaded a few at a time; the search. A row opens the tenant's page, where its
// status, agreement, billing and forms are changed; the super administrator also creates and
// provisions tenants from here.
class NativeTenantView : public QWidget {
    Q_OBJECT

public:
    NativeTenantView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void load();
    bool loading() const { return loading_; }
    // Why the last load failed, worded for the user; empty after one that did not.
    QString loadError() const;
    const std::vector<NativeTenantRecord>& tenants() const { return tenants_; }
    // The figures the rows' counts lines hold, by tenant id.
    std::map<std::string, NativeTenantCounts, std::less<>> counts() const;
    bool countsPending() const { return inFlight_ > 0; }
    void setQuery(const QString& query);
    // The title key: "PANELS.OMGEVINGEN" for the super administrator unless exactly one tenant is listed.
    std::string titleKey() const;
    // The workspace's tenant administration model.
    NativeTenantModel& tenantModel() const;
    // A listed tenant's row: "tenantRowName", "tenantRowStatus", and "tenantRowCounts" holding the
    // figures, or the failure in red with "tenantRowRetry", or a progress indicator.
    QWidget* row(std::string_view id) const;
    // Asks the tenant's counts again (its row's retry).
    void retryCounts(const std::string& id);
    // The tenant's page (a click on its row, or Enter on the current one), and the super
    // administrator's new-tenant sheet.
    QPushButton* newTenantButton() const { return newTenant_; }
    NativeTenantSections* overview() const { return overview_; }
    AdminWorkspace& workspace() const { return workspace_; }
    NativeTenantForm* newTenantEditor() const { return creator_; }
    // The super administrator's provisioning of a customer; the list reloads when it closes.
    QPushButton* setupButton() const { return setup_; }
    NativeTenantSetupView* setupWizard() const { return wizard_; }
    void openSetup();
    void openOverview(const std::string& id);
    void createTenant();

Q_SIGNALS:
    void loaded();
    void countsLoaded();

private:
    NativeAdminModel& model() const;
    void fillRows();
    // Gives the row's list item the height its widget now asks for.
    void fitRow(QWidget* row);
    void requestVisibleCounts();
    std::vector<const NativeTenantRecord*> shownTenants() const;

    AdminWorkspace& workspace_;
    L10n& l10n_;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* newTenant_ = nullptr;
    QPointer<NativeTenantSections> overview_;
    QPointer<NativeTenantForm> creator_;
    QPushButton* setup_ = nullptr;
    QPointer<NativeTenantSetupView> wizard_;
    std::vector<NativeTenantRecord> tenants_;
    // Count loads asked for and not yet answered, stale ones among them.
    int inFlight_ = 0;
    bool loading_ = false;
    int generation_ = 0;
    QString query_;
};

// Registers the tenant list under `omgevingen` and `omgeving`.
void registerTenantScreens(AdminConsoleDestination& console);

} // namespace Korvane::Admin

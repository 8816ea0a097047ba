// The console's window state: the current admin model, its audience, the selected route, counts and alerts.

#pragma once

#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Knowledge/NativeInspirationModel.h"
#include "Korvane/Session/NativeKnowledgeModel.h"

#include "DesktopCore/Clock.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::Admin {

// The console's window state: the current admin model (and, after a tenant switch, the
// administrator's own), the audience its panels follow from, the selected route and navigation
// path, record counts and budget alerts, pending search texts and the tenant switch. Main thread.
class AdminWorkspace : public QObject {
    Q_OBJECT

public:
    AdminWorkspace(SignedInContext context, AdminServices services,
                   std::shared_ptr<const DesktopCore::Clock> clock = nullptr, QObject* parent = nullptr);

    // Boolean claims only; the permission document and branding flag always of the signed-in user.
    static AdminAudience makeAudience(const SignedInContext& context, std::string tenantKey, DesktopBrand edition);

    const SignedInContext& context() const { return context_; }
    NativeAdminModel& admin() const { return *admin_; }
    NativeAdminModel* rootAdmin() const { return root_; }
    // The central knowledge of the current tenant, handed unchanged to its screen; a tenant switch replaces it.
    const std::shared_ptr<NativeKnowledgeModel>& knowledge() const { return knowledge_; }
    // The published videos and courses of the current tenant, handed unchanged to the onboarding settings; a
    // tenant switch replaces it.
    const std::shared_ptr<NativeInspirationModel>& inspiration() const { return inspiration_; }
    // The environment screens' tenant administration, made once over the console's own model: a
    // tenant switch keeps it.
    NativeTenantModel& tenants() const { return *tenants_; }
    const AdminAudience& audience() const { return audience_; }
    const std::shared_ptr<const DesktopCore::Clock>& clock() const { return clock_; }
    const std::optional<AdminRoute>& selection() const { return selection_; }
    const std::vector<AdminDetail>& path() const { return path_; }
    const std::map<AdminRoute, std::int64_t>& counts() const { return counts_; }
    std::int64_t budgetAlerts() const { return budgetAlerts_; }
    const std::map<AdminRoute, std::string>& pendingSearch() const { return pendingSearch_; }
    bool switchingTenant() const { return switchingTenant_; }
    const std::optional<std::string>& tenantError() const { return tenantError_; }
    // The shown screen's own subtitle for the console's header, in place of the school's name; none
    // gives the school's. The console clears it whenever it builds a screen.
    const std::optional<std::string>& screenSubtitle() const { return screenSubtitle_; }
    void setScreenSubtitle(std::optional<std::string> subtitle);

    // A different route (or none after one) also empties the path.
    void setSelection(std::optional<AdminRoute> route);
    void setPath(std::vector<AdminDetail> path);
    // Pushes a school's own screen for that school, leaving the console's chosen school as it is.
    void pushSchoolScreen(AdminRoute route, std::string school);
    // Asks the console to push a page of the screen on top for one of its things, titled as written.
    // The page stands above the path and is no entry of it: the console drops it when the path changes.
    void pushPage(std::string title, AdminPageMaker maker);
    // The school of the screen on top of the path when it was pushed for one.
    std::optional<std::string> pushedSchool() const;
    // The school the path's entry at `index` was pushed for, if any.
    std::optional<std::string> pathSchoolAt(std::size_t index) const;
    // The entry a screen takes when it starts (and removes), if any.
    std::optional<std::string> takePendingSearch(AdminRoute route);

    // Whether the administrator may change the organisation's limits record: a "super" claim, else the
    // permission tree's "tenant" → "limieten" → "update" with "tenantRecords" true or "alleRecords" true.
    static bool canEditLimits(const AdminAudience& audience);
    // The rule over this workspace's audience; a screen that asks follows `audienceChanged`.
    bool canEditLimits() const { return canEditLimits(audience_); }

    std::vector<AdminPanel> panels() const;
    std::optional<AdminPanel> panel(AdminRoute route) const;

    bool canSwitchTenant() const;
    std::vector<LoginTenant> tenantChoices() const;

    // The record panels that get a count, each with the collection (and schema) of its published records.
    struct CountedCollection {
        AdminRoute route;
        std::string_view collection;
    };
    static const std::vector<CountedCollection>& countedCollections();

    // The model's first load, then the two feature flags, then budget alerts, then record counts;
    // never fails. What a refresh overtaken by a tenant switch still finds is not written.
    void refresh(std::function<void()> done = {});
    void loadTenantChoices(std::function<void()> done = {});
    void switchTenant(const LoginTenant& tenant, std::function<void()> done = {});
    void findTenant(const std::string& key, std::function<void(AdminResult<std::optional<LoginTenant>>)> done);

    // The directory search; a failure reaches the caller.
    void search(const std::string& query, std::function<void(AdminResult<std::vector<AdminSearchHit>>)> done);
    // Selects the hit's route with its search text, switching tenant first when it is another's.
    void open(const AdminSearchHit& hit, std::function<void()> done = {});

    // The current month in UTC, "YYYY-MM".
    std::string budgetMonth() const;

Q_SIGNALS:
    void adminChanged();
    void knowledgeChanged();
    void inspirationChanged();
    void audienceChanged();
    void selectionChanged();
    void pathChanged();
    void countsChanged();
    void budgetAlertsChanged();
    void pendingSearchChanged();
    void switchingTenantChanged();
    void tenantErrorChanged();
    void screenSubtitleChanged();
    void pagePushed(const std::string& title, const Korvane::Admin::AdminPageMaker& maker);

private:
    // The refresh's last two steps; each writes only while no switch overtook the refresh of `generation`.
    void refreshBudgetAlerts(std::uint64_t generation, std::function<void()> done);
    void refreshCounts(std::uint64_t generation, std::function<void()> done);
    void setAudience(AdminAudience audience);
    std::shared_ptr<NativeKnowledgeModel> makeKnowledge(const LoginTenant& tenant, std::optional<std::string> explicitTenant) const;
    std::shared_ptr<NativeInspirationModel> makeInspiration(const SignedInContext& context) const;
    void setTenantError(std::optional<std::string> error);
    void setSwitching(bool switching);
    void selectHit(const AdminSearchHit& hit);

    SignedInContext context_;
    AdminServices services_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    QPointer<NativeAdminModel> admin_;
    QPointer<NativeAdminModel> root_;
    std::shared_ptr<NativeKnowledgeModel> knowledge_;
    std::shared_ptr<NativeInspirationModel> inspiration_;
    NativeTenantModel* tenants_ = nullptr;
    AdminAudience audience_;
    std::optional<AdminRoute> selection_;
    std::vector<AdminDetail> path_;
    // The school of each path entry pushed for one, by its place in the path.
    std::map<std::size_t, std::string> pathSchools_;
    std::map<AdminRoute, std::int64_t> counts_;
    std::int64_t budgetAlerts_ = 0;
    std::map<AdminRoute, std::string> pendingSearch_;
    bool switchingTenant_ = false;
    std::optional<std::string> tenantError_;
    std::optional<std::string> screenSubtitle_;
    // Bumped by every tenant switch that succeeds: work started before it is dropped when it ends.
    std::uint64_t tenantGeneration_ = 0;
};

} // namespace Korvane::Admin

// How the tenant console's load and write flags are taken and the provisioning call runs under them.

#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"

#include "Korvane/Admin/Tenants/Model/TenantStore.h"
#include "Korvane/Backend/ModelThreads.h"

namespace Korvane::Admin {

NativeTenantModel::NativeTenantModel(NativeAdminModel& admin) : QObject(&admin), admin_(&admin)
{
    setObjectName(QStringLiteral("nativeTenantModel"));
}

NativeTenantModel& NativeTenantModel::of(NativeAdminModel& admin)
{
    if (auto* made = admin.findChild<NativeTenantModel*>(QStringLiteral("nativeTenantModel"), Qt::FindDirectChildrenOnly)) return *made;
    return *new NativeTenantModel(admin);
}

bool NativeTenantModel::beginLoad()
{
    if (loading_ || saving_) return false;
    loading_ = true;
    Q_EMIT changed();
    return true;
}

void NativeTenantModel::endLoad()
{
    if (!loading_) return;
    loading_ = false;
    Q_EMIT changed();
}

bool NativeTenantModel::beginWrite(bool duringLoad)
{
    if (saving_ || (loading_ && !duringLoad)) return false;
    saving_ = true;
    Q_EMIT changed();
    return true;
}

void NativeTenantModel::endWrite()
{
    if (!saving_) return;
    saving_ = false;
    Q_EMIT changed();
}

void NativeTenantModel::manageTenantSetup(std::string customerID, std::string action, std::optional<NativeTenantSetup> current, Record input,
                                          std::function<void(AdminResult<NativeTenantSetup>)> done)
{
    if (!admin_ || !admin_->isRootSuper() || saving_ || loading_) return done(std::unexpected(unavailableFailure()));
    if (auto access = admin_->requireAccess(); !access) return done(std::unexpected(access.error()));
    beginWrite();
    inBackground([scope = admin_->scope(), customerID = std::move(customerID), action = std::move(action), current = std::move(current),
                  input = std::move(input), guard = QPointer<NativeTenantModel>(this), done = std::move(done)] {
        auto state = Admin::manageTenantSetup(*scope, customerID, action, current, input);
        onMainThread(guard, [state = std::move(state), done](NativeTenantModel& model) mutable {
            model.endWrite();
            done(std::move(state));
        });
    });
}

} // namespace Korvane::Admin

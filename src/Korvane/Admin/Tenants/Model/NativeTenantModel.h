// The tenant console's shared state: its load and write flags, the lock every tenant screen honours.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

namespace Korvane::Admin {

// One per console model: `loading` while the tenant list loads, `saving` while a write runs (a
// setup call, a publication switch, a form save, a key rotation). A load does not start while either
// runs; a write does not start while another runs, and the setup call, the switch and the form save
// not while a load runs either. Main thread.
class NativeTenantModel : public QObject {
    Q_OBJECT

public:
    // The tenant model of `admin`, made with it on first use.
    static NativeTenantModel& of(NativeAdminModel& admin);

    bool loading() const { return loading_; }
    bool saving() const { return saving_; }

    // Takes the flag and gives true, or gives false, changing nothing, when the lock refuses.
    bool beginLoad();
    void endLoad();
    // `duringLoad`: the key rotation may start while the list loads; every other write may not.
    bool beginWrite(bool duringLoad = false);
    void endWrite();

    // One action on a customer's provisioning run, for the super administrator only: refused at once
    // with the unavailable failure while a load or write runs, the session checked before anything
    // is held; `saving` is held until the reply has been checked and decoded.
    void manageTenantSetup(std::string customerID, std::string action, std::optional<NativeTenantSetup> current, Record input,
                           std::function<void(AdminResult<NativeTenantSetup>)> done);

Q_SIGNALS:
    void changed();

private:
    explicit NativeTenantModel(NativeAdminModel& admin);

    QPointer<NativeAdminModel> admin_;
    bool loading_ = false;
    bool saving_ = false;
};

} // namespace Korvane::Admin

// The console's tenant and school pickers.

#pragma once

#include "Korvane/Admin/Model/AdminWorkspace.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;

namespace Korvane {
class L10n;
}

namespace Korvane::Admin {

// The console's tenant and school pickers, which read and write through the workspace: the tenant
// picker for a super administrator once the tenant list is there, the school picker where there
// is a school to choose.
class AdminToolbar final : public QWidget {
    Q_OBJECT

public:
    AdminToolbar(AdminWorkspace& admin, DesktopBrand edition, L10n& l10n, QWidget* parent = nullptr);

    QComboBox* tenantPicker() const { return tenantPicker_; }
    QComboBox* schoolPicker() const { return schoolPicker_; }

    // Asked before another tenant is switched to; true holds the switch, which the guard carries
    // out later through `change`, or drops. None: every switch goes through.
    using LeaveGuard = std::function<bool(std::function<void()> change)>;
    void setLeaveGuard(LeaveGuard guard) { guard_ = std::move(guard); }

private:
    void fill();
    void watchAdmin();
    void chooseTenant(int index);

    AdminWorkspace& admin_;
    DesktopBrand edition_;
    L10n& l10n_;
    QComboBox* tenantPicker_;
    QComboBox* schoolPicker_;
    QPointer<NativeAdminModel> watched_;
    LeaveGuard guard_;
};

} // namespace Korvane::Admin

// The console's screen of a tenant's prepaid API account.

#pragma once

#include "Korvane/Admin/Billing/Prepayment.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

namespace Korvane::Admin {

// The routes "api-voorschot" and "api-voorschotten": a tenant's prepaid API account — balance,
// references, subscription details, discounts and invoices. A super administrator picks the tenant.
// One load at a time; a pick while one runs is loaded once it ends. Main thread.
class NativePrepaymentView : public QWidget {
    Q_OBJECT

public:
    NativePrepaymentView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    QComboBox* tenantPicker() const { return tenants_; }
    QPushButton* loadButton() const { return load_; }
    QLineEdit* searchField() const { return search_; }
    QLabel* errorLabel() const { return error_; }
    bool loading() const { return loading_; }
    const std::optional<PrepaymentMap>& data() const { return data_; }
    QWidget* overview() const { return content_; }
    void load();

private:
    void rebuild();
    QString text(std::string_view key) const;
    QString euros(const DesktopCore::AnyValue* amount) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::string selected_;
    std::optional<PrepaymentMap> data_;
    std::optional<std::string> errorText_;
    bool loading_ = false;
    // The picker beside its label; shown to a super administrator once there are tenants.
    QWidget* tenantRow_ = nullptr;
    QComboBox* tenants_ = nullptr;
    QLineEdit* search_ = nullptr;
    QProgressBar* status_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* load_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

void registerPrepayment(AdminConsoleDestination& console);

} // namespace Korvane::Admin

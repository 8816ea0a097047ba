// The wizard that provisions a customer as a new tenant: the customers, then the chosen one's steps.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupSteps.h"

#include <QDialog>
#include <QPointer>

#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace Korvane::Admin {

class NativeAdminModel;

// The super administrator's provisioning of a customer as a new tenant: the customers, then the
// chosen one's steps screen, built afresh for every choice. The sheet cannot be closed while a
// setup call runs.
class NativeTenantSetupView : public QDialog {
    Q_OBJECT

public:
    NativeTenantSetupView(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, QWidget* parent = nullptr);

    // A call of the steps screen runs.
    bool busy() const { return steps_ && steps_->busy(); }
    const std::vector<AdminSchool>& customers() const { return customers_; }
    // The chosen customer's steps screen; none while the customers are shown.
    NativeTenantSetupSteps* steps() const { return steps_; }
    // Fills the customers; a failure keeps the ones shown and says why.
    void load();
    // The toolbar's Close: back to the customers from a customer's steps, else the wizard closes.
    // Nothing while a setup call runs.
    void close();
    void choose(const std::string& customerID);
    QPushButton* customerButton(std::string_view customerID) const;

    void reject() override;

Q_SIGNALS:
    void customersLoaded();
    // A call of the steps screen ended.
    void answered();

private:
    void back();
    void updateState();
    QString said(std::string_view key) const;
    // A call of the steps screen, or any tenant write of the console, is running.
    bool locked() const;

    QPointer<NativeAdminModel> model_;
    QPointer<NativeTenantModel> tenants_;
    L10n& l10n_;
    std::vector<AdminSchool> customers_;
    bool listLoading_ = true;

    QStackedWidget* pages_ = nullptr;
    QProgressBar* listProgress_ = nullptr;
    QLabel* listError_ = nullptr;
    QPushButton* listRetry_ = nullptr;
    QVBoxLayout* customerColumn_ = nullptr;
    QPushButton* close_ = nullptr;
    QPointer<NativeTenantSetupSteps> steps_;
};

} // namespace Korvane::Admin

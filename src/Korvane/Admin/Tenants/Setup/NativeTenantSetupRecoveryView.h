// The sheet that recovers a provisioning step that was started and never confirmed.

#pragma once

#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Korvane::Admin {

class NativeAdminModel;

// The sheet that resolves one started, unconfirmed step: recover it (naming the resource it made,
// for the steps that make one), or, without a receipt, release it for a new attempt with a reason.
// Every state it receives goes to the wizard at once; it closes after an action succeeds.
class NativeTenantSetupRecoveryView : public QDialog {
    Q_OBJECT

public:
    NativeTenantSetupRecoveryView(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, std::string customerID, std::string operation, Record originalInput,
                        NativeTenantSetup state, std::function<void(const NativeTenantSetup&)> onUpdate, QWidget* parent);

    bool busy() const { return busy_; }
    QPushButton* recoverButton() const { return recover_; }
    QPushButton* releaseButton() const { return release_; }
    QLineEdit* resourceInput() const { return resource_; }
    QCheckBox* confirmSwitch() const { return confirmed_; }
    QPushButton* closeButton() const { return close_; }
    QCheckBox* absentSwitch() const { return absent_; }
    QPlainTextEdit* reasonInput() const { return reason_; }
    QLabel* errorLabel() const { return error_; }
    // Read from the latest state on every display, so a new inspection shows at once.
    bool operationFlag(std::string_view key) const;
    void reject() override;

Q_SIGNALS:
    void answered();

private:
    void inspect();
    void submit(bool releaseRetry);
    void updateState();
    // A call of this sheet, or any tenant write of the console, is running.
    bool locked() const;

    QPointer<NativeAdminModel> model_;
    QPointer<NativeTenantModel> tenants_;
    L10n& l10n_;
    std::string customerID_;
    std::string operation_;
    Record originalInput_;
    NativeTenantSetup state_;
    std::function<void(const NativeTenantSetup&)> onUpdate_;
    bool busy_ = false;
    QLabel* error_ = nullptr;
    QLabel* wait_ = nullptr;
    QPushButton* again_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* resource_ = nullptr;
    QCheckBox* confirmed_ = nullptr;
    QCheckBox* absent_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QWidget* releaseBox_ = nullptr;
    QPushButton* recover_ = nullptr;
    QPushButton* release_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace Korvane::Admin

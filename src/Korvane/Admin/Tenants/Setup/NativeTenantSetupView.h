// The wizard that provisions a customer as a new tenant, with the sheet that recovers an unconfirmed step.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// The super administrator's provisioning of a customer as a new tenant: the customers, then the
// chosen one's eleven steps with their inputs and state. A step runs only when its prerequisites
// are complete, nothing runs and its input is valid; a failed run is followed by a fresh read so the
// step shows as started and unconfirmed. The sheet cannot be closed while a setup call runs.
class NativeTenantSetupView : public QDialog {
    Q_OBJECT

public:
    NativeTenantSetupView(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    const std::vector<AdminSchool>& customers() const { return customers_; }
    const std::optional<NativeTenantSetup>& snapshot() const { return snapshot_; }
    SetupInputs& inputs() { return inputs_; }
    // Fills the customers; a failure keeps the ones shown and says why.
    void load();
    // The toolbar's Close: back to the customers from a customer's steps, else the wizard closes.
    // Nothing while a setup call runs.
    void close();
    void choose(const std::string& customerID);
    void back();
    void refresh();
    void run(std::string_view step);
    void loadBoardSchools();
    QPushButton* runButton(std::string_view step) const;
    QPushButton* customerButton(std::string_view customerID) const;
    QWidget* stepControl(std::string_view key) const;
    QLabel* errorLabel() const { return stepsError_; }
    QPushButton* recoverButton(std::string_view step) const;
    NativeTenantSetupRecoveryView* recovery() const { return recovery_; }
    void recover(std::string_view step);

    void reject() override;

Q_SIGNALS:
    void customersLoaded();
    void answered();

private:
    void call(std::string action, std::optional<NativeTenantSetup> current, Record input, bool inspectOnFailure, bool clearSelection);
    void rebuildSteps();
    void updateState();
    QString said(std::string_view key) const;
    // A call of this view, or any tenant write of the console, is running.
    bool locked() const;

    QPointer<NativeAdminModel> model_;
    QPointer<NativeTenantModel> tenants_;
    L10n& l10n_;
    std::vector<AdminSchool> customers_;
    std::optional<AdminSchool> customer_;
    std::optional<NativeTenantSetup> snapshot_;
    SetupInputs inputs_;
    bool busy_ = false;
    bool listLoading_ = true;
    int generation_ = 0;

    QStackedWidget* pages_ = nullptr;
    QProgressBar* listProgress_ = nullptr;
    QLabel* listError_ = nullptr;
    QPushButton* listRetry_ = nullptr;
    QVBoxLayout* customerColumn_ = nullptr;
    QLabel* customerName_ = nullptr;
    QProgressBar* stepsProgress_ = nullptr;
    QLabel* stepsError_ = nullptr;
    QPushButton* stepsRetry_ = nullptr;
    QWidget* stepsBody_ = nullptr;
    QVBoxLayout* stepsColumn_ = nullptr;
    QPushButton* close_ = nullptr;
    std::map<std::string, QPushButton*, std::less<>> runButtons_;
    std::map<std::string, std::vector<QWidget*>, std::less<>> stepControls_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    std::map<std::string, QPushButton*, std::less<>> recoverButtons_;
    QPointer<NativeTenantSetupRecoveryView> recovery_;
};

} // namespace Korvane::Admin

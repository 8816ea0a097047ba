// The steps screen of the new tenant wizard: one customer's eleven provisioning steps.

#pragma once

#include "Korvane/Admin/Tenants/Model/NativeTenantModel.h"
#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupRecoveryView.h"
#include "Korvane/Admin/Tenants/Setup/SetupRecords.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace Korvane::Admin {

class NativeAdminModel;

// One customer's provisioning: its steps with their inputs and state. A step runs only when its
// prerequisites are complete, nothing runs and its input is valid; a failed run is followed by a
// fresh read so the step shows as started and unconfirmed. Built afresh for every choice of a
// customer, so its inputs live only as long as that choice.
class NativeTenantSetupSteps : public QWidget {
    Q_OBJECT

public:
    // The step whose interrupted operation is in recovery.
    struct Recovery {
        std::string id;
    };

    NativeTenantSetupSteps(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, AdminSchool customer, QWidget* parent = nullptr);

    const AdminSchool& customer() const { return customer_; }
    bool busy() const { return busy_; }
    const std::optional<NativeTenantSetup>& snapshot() const { return snapshot_; }
    SetupInputs& inputs() { return inputs_; }

    // The first read of the customer's run.
    void start();
    void refresh();
    void run(std::string_view step);
    void loadBoardSchools();
    // Opens the recovery sheet for a started, unconfirmed step.
    void recover(std::string_view step);

    bool isInputValid(std::string_view step) const;
    Record stepInput(std::string_view step) const;
    static std::string stepTitle(std::string_view step);

    QPushButton* runButton(std::string_view step) const;
    QPushButton* recoverButton(std::string_view step) const;
    QWidget* stepControl(std::string_view key) const;
    QLabel* errorLabel() const { return error_; }
    NativeTenantSetupRecoveryView* recovery() const { return sheet_; }

Q_SIGNALS:
    // A call starts or ends.
    void busyChanged();
    void answered();

private:
    // A step's section while it is built: its layout and the controls that follow its state.
    struct StepBox {
        QGroupBox* box;
        QVBoxLayout* column;
        std::vector<QWidget*> controls;
    };

    void call(std::string action, std::optional<NativeTenantSetup> current, Record input, bool inspectOnFailure, bool clearSelection);
    void rebuildSteps();
    void stepRow(std::string_view step, StepBox& row);
    void stepForm(std::string_view step, StepBox& row);
    void schoolRow(const NativeSetupSchool& school, StepBox& row);
    void recoverySheet();
    void updateState();
    QString said(std::string_view key) const;
    // A call of this screen, or any tenant write of the console, is running.
    bool locked() const;

    QPointer<NativeAdminModel> model_;
    QPointer<NativeTenantModel> tenants_;
    L10n& l10n_;
    AdminSchool customer_;
    std::optional<NativeTenantSetup> snapshot_;
    SetupInputs inputs_;
    bool busy_ = false;
    std::optional<Recovery> recovery_;

    QProgressBar* progress_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::map<std::string, QPushButton*, std::less<>> runButtons_;
    std::map<std::string, std::vector<QWidget*>, std::less<>> stepControls_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    std::map<std::string, QPushButton*, std::less<>> recoverButtons_;
    QPointer<NativeTenantSetupRecoveryView> sheet_;
};

} // namespace Korvane::Admin

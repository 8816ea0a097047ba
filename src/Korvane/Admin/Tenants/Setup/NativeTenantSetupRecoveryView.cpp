// How the recovery sheet recovers an unconfirmed step, or releases it for a new attempt.

#include "Korvane/Admin/Tenants/Setup/NativeTenantSetupRecoveryView.h"

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Tenants/Setup/SetupWidgets.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Localisation/Utf8Text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Lays out a window-modal dialog and runs the calls that settle one setup step. What the user may
// do follows from three things that updateState reads afresh: the latest state, the switches and
// fields, and whether a call is running. inspect and submit both send their request through the
// tenant model, mark the sheet busy and continue in a callback, which stores the new state, hands
// it to onUpdate_ and unlocks the sheet or closes it. The sheet cannot be dismissed while it is
// locked, and callbacks reach it through a guarded pointer because closing deletes it.
NativeTenantSetupRecoveryView::NativeTenantSetupRecoveryView(NativeAdminModel& model, NativeTenantModel& tenants, L10n& l10n, std::string customerID,
                                         std::string operation,
                                         Record originalInput, NativeTenantSetup state,
                                         std::function<void(const NativeTenantSetup&)> onUpdate, QWidget* parent)
    : QDialog(parent), model_(&model), tenants_(&tenants), l10n_(l10n), customerID_(std::move(customerID)), operation_(std::move(operation)),
      originalInput_(std::move(originalInput)), state_(std::move(state)), onUpdate_(std::move(onUpdate))
{
    setObjectName(QStringLiteral("tenantSetupRecovery"));
    // Closing destroys the sheet, so an answer that arrives later must check its QPointer before
    // touching any member.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(qt(l10n_.text("NATIVE_SETUP.RECOVER")));
    resize(620, 520);
    auto* layout = new QVBoxLayout(this);
    auto* uncertain = new QLabel(qt(l10n_.text("NATIVE_SETUP.UNCERTAIN")), this);
    uncertain->setWordWrap(true);
    progress_ = busyBar(this);
    error_ = redLabel(this);
    error_->setObjectName(QStringLiteral("recoveryError"));
    wait_ = new QLabel(qt(l10n_.text("NATIVE_SETUP.WAIT_NOTE")), this);
    wait_->setWordWrap(true);
    again_ = new QPushButton(qt(l10n_.text("DOCUMENT_PREVIEW.RETRY")), this);
    layout->addWidget(uncertain);
    layout->addWidget(progress_);
    layout->addWidget(error_);
    layout->addWidget(wait_);
    layout->addWidget(again_, 0, Qt::AlignLeading);
    // resource_ stays null for steps that make no resource; updateState and submit both allow for
    // that.
    if (isResourceSetupStep(operation_)) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(qt(l10n_.text("NATIVE_SETUP.RESOURCE_ID")), this));
        resource_ = new QLineEdit(qt(recoveryResourcePrefill(state_, operation_)), this);
        resource_->setObjectName(QStringLiteral("recoveryResource"));
        resource_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        row->addWidget(resource_, 1);
        layout->addLayout(row);
        // textEdited fires for the user's typing only, so the prefilled value causes no call
        // before the other widgets exist.
        connect(resource_, &QLineEdit::textEdited, this, &NativeTenantSetupRecoveryView::updateState);
    }
    confirmed_ = new QCheckBox(qt(l10n_.text("NATIVE_SETUP.CONFIRM_RECOVERY")), this);
    recover_ = new QPushButton(qt(l10n_.text("NATIVE_SETUP.RECOVER")), this);
    recover_->setObjectName(QStringLiteral("recoveryRecover"));
    layout->addWidget(confirmed_);
    layout->addWidget(recover_, 0, Qt::AlignTrailing);
    // The release controls share one container, so that updateState can hide them together once
    // the step has a receipt.
    releaseBox_ = new QWidget(this);
    auto* release = new QVBoxLayout(releaseBox_);
    release->setContentsMargins(0, 12, 0, 0);
    absent_ = new QCheckBox(qt(l10n_.text("NATIVE_SETUP.RETRY_NOTE")), releaseBox_);
    reason_ = new QPlainTextEdit(releaseBox_);
    reason_->setObjectName(QStringLiteral("recoveryReason"));
    reason_->setMaximumHeight(100);
    release_ = new QPushButton(qt(l10n_.text("NATIVE_SETUP.ALLOW_RETRY")), releaseBox_);
    release_->setObjectName(QStringLiteral("recoveryRelease"));
    release->addWidget(absent_);
    release->addWidget(new QLabel(qt(l10n_.text("NATIVE_SETUP.REASON")), releaseBox_));
    release->addWidget(reason_);
    release->addWidget(release_, 0, Qt::AlignTrailing);
    layout->addWidget(releaseBox_);
    layout->addStretch(1);
    close_ = new QPushButton(qt(l10n_.text("COMMON.CLOSE")), this);
    layout->addWidget(close_, 0, Qt::AlignTrailing);

    connect(again_, &QPushButton::clicked, this, &NativeTenantSetupRecoveryView::inspect);
    connect(confirmed_, &QCheckBox::toggled, this, &NativeTenantSetupRecoveryView::updateState);
    connect(absent_, &QCheckBox::toggled, this, &NativeTenantSetupRecoveryView::updateState);
    connect(reason_, &QPlainTextEdit::textChanged, this, &NativeTenantSetupRecoveryView::updateState);
    connect(recover_, &QPushButton::clicked, this, [this] { submit(false); });
    connect(release_, &QPushButton::clicked, this, [this] { submit(true); });
    connect(close_, &QPushButton::clicked, this, &NativeTenantSetupRecoveryView::reject);
    // Another tenant write of the console locks the sheet as its own call does.
    connect(&tenants, &NativeTenantModel::changed, this, &NativeTenantSetupRecoveryView::updateState);
    // This comes last because updateState dereferences nearly all the widgets made above.
    updateState();
}

bool NativeTenantSetupRecoveryView::operationFlag(std::string_view key) const { return setupOperationFlag(state_, operation_, key); }

// busy_ covers this sheet's own call, saving() the writes started elsewhere. With the tenant model
// gone only busy_ counts.
bool NativeTenantSetupRecoveryView::locked() const { return busy_ || (tenants_ && tenants_->saving()); }

// Escape, the close button and the window's own close control all end up here, so a locked sheet
// stays open until its answer is in. A successful action closes through accept, which this does
// not hold back.
void NativeTenantSetupRecoveryView::reject()
{
    if (!locked()) QDialog::reject();
}

void NativeTenantSetupRecoveryView::updateState()
{
    // Both action buttons depend on this flag from the latest state, so an inspection can enable
    // or disable them without the user changing a field.
    const bool recoverable = operationFlag("recoverable");
    const bool locked = this->locked();
    progress_->setVisible(locked);
    error_->setVisible(!error_->text().isEmpty());
    wait_->setVisible(!recoverable);
    releaseBox_->setVisible(!operationFlag("hasReceipt"));
    // A step without a resource field passes this test by default.
    const bool resourceOK = !resource_ || isRecoveryResourceIDValid(resource_->text().toStdString());
    recover_->setEnabled(!locked && confirmed_->isChecked() && recoverable && resourceOK);
    // A release asks for more than a recovery: the general confirmation, the separate "absent"
    // switch and a valid reason. The resource id plays no part in it.
    release_->setEnabled(!locked && confirmed_->isChecked() && absent_->isChecked() && recoverable &&
                         isReleaseReasonValid(reason_->toPlainText().toStdString()));
    // The two action buttons are not in this list because their own conditions were applied above.
    // The null test is for resource_.
    for (auto* input : std::initializer_list<QWidget*>{again_, resource_, confirmed_, absent_, reason_, close_})
        if (input) input->setEnabled(!locked);
}

// Reads the step's state again without changing it, which may make an unrecoverable step
// recoverable.
void NativeTenantSetupRecoveryView::inspect()
{
    if (!model_ || !tenants_ || busy_) return;
    busy_ = true;
    updateState();
    tenants_->manageTenantSetup(customerID_, "inspect", std::nullopt, {},
                                                     [guard = QPointer<NativeTenantSetupRecoveryView>(this)](AdminResult<NativeTenantSetup> state) {
                                                         if (!guard) return;
                                                         auto& sheet = *guard;
                                                         // busy_ has to be cleared before updateState runs
                                                         // below, or the sheet would stay locked.
                                                         sheet.busy_ = false;
                                                         if (state) {
                                                             sheet.state_ = *state;
                                                             // The owner gets each new state at once, so its
                                                             // screen is current even if the user then closes the
                                                             // sheet without acting.
                                                             sheet.onUpdate_(*state);
                                                             sheet.error_->clear();
                                                         } else {
                                                             // A failed read leaves state_ as it was and only
                                                             // shows the message.
                                                             sheet.error_->setText(qt(userMessage(state.error())));
                                                         }
                                                         sheet.updateState();
                                                         Q_EMIT sheet.answered();
                                                     });
}

// Runs either action: true releases the step for a new attempt, false recovers it. On failure the
// state is read again before the sheet unlocks.
void NativeTenantSetupRecoveryView::submit(bool releaseRetry)
{
    if (!model_ || !tenants_ || busy_) return;
    busy_ = true;
    updateState();
    // The input is gathered into a constant record before the call, with an empty text as resource
    // id for steps that have no such field.
    const Record input{{"operation", AnyValue(operation_)},
                       {"resourceId", AnyValue(resource_ ? resource_->text().toStdString() : std::string())},
                       {"originalInput", AnyValue(originalInput_)},
                       {"confirmed", AnyValue(confirmed_->isChecked())},
                       {"checkedAbsent", AnyValue(absent_->isChecked())},
                       {"reason", AnyValue(reason_->toPlainText().toStdString())}};
    const QPointer<NativeTenantSetupRecoveryView> guard(this);
    const auto finish = [guard](const AdminResult<NativeTenantSetup>& state, const std::string* failure) {
        // No failure text: the action went through.
        if (!guard) return;
        auto& sheet = *guard;
        sheet.busy_ = false;
        // The state is taken over even when a failure is about to be shown, because the inspection
        // after a failed action may have succeeded.
        if (state) {
            sheet.state_ = *state;
            sheet.onUpdate_(*state);
        }
        // Emitted once the state is stored but before the sheet closes or shows the failure, so a
        // listener sees the new state and the old error text.
        Q_EMIT sheet.answered();
        if (!failure) {
            sheet.accept();
            return;
        }
        sheet.error_->setText(qt(*failure));
        sheet.updateState();
    };
    // The action carries the current state_ along, while the follow-up inspection sends none.
    tenants_->manageTenantSetup(
        customerID_, releaseRetry ? "release-retry" : "recover", state_, input,
        [guard, customer = customerID_, finish](AdminResult<NativeTenantSetup> state) {
            if (!guard || !guard->model_ || !guard->tenants_) return;
            // Success ends here with no failure text, which is what makes finish close the sheet.
            if (state) return finish(state, nullptr);
            // The message of the failed action is captured and shown whatever the inspection
            // returns; an error of the inspection itself is not reported.
            guard->tenants_->manageTenantSetup(
                customer, "inspect", std::nullopt, {},
                [finish, failure = userMessage(state.error())](AdminResult<NativeTenantSetup> inspected) { finish(inspected, &failure); });
        });
}

} // namespace Korvane::Admin

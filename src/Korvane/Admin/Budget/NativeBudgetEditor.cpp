// The sheet that edits one budget: its limits, its checks against them and saving.

#include "Korvane/Admin/Budget/NativeBudgetEditor.h"

#include "Korvane/Admin/AdminConsoleDestination.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleLabels.h"
#include "Korvane/Admin/Shell/RecentMonths.h"
#include "Korvane/Admin/Shell/WrappingScrollArea.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Localisation/L10n.h"
#include "Korvane/Pricing/Decimal.h"
#include "Korvane/Pricing/ModelPricing.h"
#include "Korvane/Records/GroupRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <charconv>
#include <chrono>
#include <cmath>
#include "NativeBudgetViewFields.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

// Builds the sheet for one budget and sends the change to the backend when Save is pressed. The
// edit signals of the three fields run sync(), which sets from saving_, hasChanges() and change()
// what can be pressed or typed in. save() copies the payload to a background thread, and the reply
// comes back on the main thread, where it either closes the sheet and emits saved() or shows the
// error and unlocks the fields. Every way of closing goes through close(), which refuses while a
// save runs and asks first when there is typed input. The fields are filled on the first show, not
// here.
NativeBudgetEditor::NativeBudgetEditor(NativeAdminModel& model, L10n& l10n, NativeBudgetTarget target, std::string month, QWidget* parent)
    : QDialog(parent), model_(model), l10n_(l10n), target_(std::move(target)), month_(std::move(month))
{
    setObjectName(QStringLiteral("budgetEditor"));
    setWindowTitle(qt(l10n_.text("SCHOOL_BUDGET.EDIT")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(leadingLine(target_.title, this, true));
    auto* form = new QFormLayout;
    amount_ = new QLineEdit(this);
    amount_->setObjectName(QStringLiteral("budgetAmount"));
    from_ = new QLineEdit(this);
    from_->setObjectName(QStringLiteral("budgetFrom"));
    from_->setPlaceholderText(QStringLiteral("YYYY-MM"));
    reason_ = new QPlainTextEdit(this);
    reason_->setObjectName(QStringLiteral("budgetReason"));
    // Makes the small explanatory line under a field. The rows that use it have an empty caption,
    // so the note stands in the field column. The size is relative to the label's own font: 10
    // points become 8.5.
    const auto note = [this](std::string_view key) {
        auto* label = new QLabel(qt(l10n_.text(key)), this);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        return label;
    };
    form->addRow(qt(l10n_.text("SCHOOL_BUDGET.BUDGET")), amount_);
    form->addRow(QString(), note("SCHOOL_BUDGET.EMPTY_FOLLOWS"));
    form->addRow(qt(l10n_.text("SCHOOL_BUDGET.APPLIES_FROM")), from_);
    form->addRow(QString(), note("SCHOOL_BUDGET.APPLIES_NOTE"));
    form->addRow(qt(l10n_.text("SCHOOL_BUDGET.REASON")), reason_);
    layout->addLayout(form);
    error_ = errorLine(this);
    error_->setObjectName(QStringLiteral("budgetEditorError"));
    // Hidden until a save fails; from then on save() leaves the old message up while it tries
    // again.
    error_->hide();
    layout->addWidget(error_);
    progress_ = runningBar(this);
    layout->addWidget(progress_);
    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(qt(l10n_.text("COMMON.SAVE")), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("budgetSave"));
    close_ = buttons->addButton(qt(l10n_.text("COMMON.CLOSE")), QDialogButtonBox::RejectRole);
    close_->setObjectName(QStringLiteral("budgetClose"));
    layout->addWidget(buttons);
    // Accept is handled here: the sheet closes only after the backend took the change.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(save_, &QPushButton::clicked, this, &NativeBudgetEditor::save);
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { close(); });
    // Each edit in any of the three fields judges the whole change again, since Save depends on
    // all of them together.
    connect(amount_, &QLineEdit::textChanged, this, &NativeBudgetEditor::sync);
    connect(from_, &QLineEdit::textChanged, this, &NativeBudgetEditor::sync);
    connect(reason_, &QPlainTextEdit::textChanged, this, &NativeBudgetEditor::sync);
    // Sets the first state of the buttons and hides the progress bar before anything is typed.
    sync();
}

void NativeBudgetEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window that is minimised and restored gets another show event. Without this flag that
    // would overwrite what was typed with the original amount and month.
    if (prefilled_) return;
    prefilled_ = true;
    prefill();
}

void NativeBudgetEditor::prefill()
{
    // Uses the same conversion and the same month that hasChanges() compares with, so a freshly
    // filled sheet counts as unchanged. If one side is changed, the other must follow.
    amount_->setText(qt(budgetAmountText(member(target_.data, "budgetCents"))));
    from_->setText(qt(month_));
    // setText signals only when the text really differs, so the state is set once more after both
    // fields are filled.
    sync();
}

// The typed input as a payload, or nothing when schoolBudgetPayload refuses it. sync() uses the
// empty result to keep Save disabled and save() to stop, so both follow one rule.
std::optional<BudgetMap> NativeBudgetEditor::change() const
{
    return schoolBudgetPayload(target_.data, amount_->text().toStdString(), from_->text().toStdString(),
                               reason_->toPlainText().toStdString());
}

// Compares text, not values: an amount retyped as "100.0" where the sheet opened with "100" is a
// change, and so is a single space in the reason. Typing the original text back makes the sheet
// unchanged again.
bool NativeBudgetEditor::hasChanges() const
{
    return amount_->text().toStdString() != budgetAmountText(member(target_.data, "budgetCents")) || from_->text().toStdString() != month_ ||
           !reason_->toPlainText().isEmpty();
}

void NativeBudgetEditor::sync()
{
    // Save needs three things at once: no save running, something changed, and a change that makes
    // a payload. A valid but untouched sheet therefore cannot be saved.
    save_->setEnabled(!saving_ && hasChanges() && change().has_value());
    close_->setEnabled(!saving_);
    progress_->setVisible(saving_);
    amount_->setEnabled(!saving_);
    from_->setEnabled(!saving_);
    reason_->setEnabled(!saving_);
}

bool NativeBudgetEditor::close()
{
    // While the question is up, question_ points at it, so a second Escape does not put another
    // one on top.
    if (saving_ || question_) return false;
    // closing_ means the discard was confirmed or the save went through; the fields may still
    // differ from the start, but nothing is asked any more.
    if (closing_ || !hasChanges()) {
        QDialog::reject();
        return true;
    }
    question_ = discardQuestion(this, qt(l10n_.text("SHARED.WORKFLOW.UNSAVED_EDITOR_CHANGES_TITLE")), qt(l10n_.text("COMMON.CLOSE")),
                                qt(l10n_.text("COMMON.CANCEL")), [this] {
                                    closing_ = true;
                                    // Queued, so the sheet closes only after the message box has
                                    // finished its own handler. With the sheet as context, the
                                    // call is dropped if the sheet is destroyed first.
                                    // QDialog::reject is named in full because the plain reject()
                                    // would lead back into close().
                                    QMetaObject::invokeMethod(this, [this] { QDialog::reject(); }, Qt::QueuedConnection);
                                },
                                QStringLiteral("budgetEditor"));
    // open() returns at once, so the result here is false even if the user then confirms; the
    // sheet closes later through the callback.
    question_->open();
    return false;
}

void NativeBudgetEditor::reject() { close(); }

void NativeBudgetEditor::save()
{
    auto payload = change();
    // Checked again here, so a call that does not come from an enabled button neither starts a
    // second save nor sends an invalid change.
    if (saving_ || !payload) return;
    saving_ = true;
    // The last failure stays in view until this save ends: it changes only when a save fails again.
    sync();
    // The worker gets copies and touches no widget. The month passed here is the one the sheet was
    // opened with; the typed month went into change(). The two QPointers are only looked at back
    // on the main thread.
    inBackground([scope = model_.scope(), month = month_, school = target_.school, payload = std::move(*payload),
                  guard = QPointer<NativeAdminModel>(&model_), sheet = QPointer<NativeBudgetEditor>(this)] {
        auto reply = scope->schoolChatReport("saveSchoolBudget", month, school, payload);
        // A reply that arrives is not enough: it must also carry the "saved" flag.
        const bool saved = reply && flagAt(*reply, "saved");
        // A reply that does not say it saved counts as the service being unavailable.
        const auto message = saved ? std::string() : userMessage(reply ? unavailableFailure() : reply.error());
        onMainThread(guard, [sheet, saved, message](NativeAdminModel&) {
            if (!sheet) return;
            // Cleared before the outcome is looked at, because close() and sync() both treat the
            // sheet as locked while it is set.
            sheet->saving_ = false;
            if (saved) {
                // The fields still differ from what the sheet opened with, so without this a
                // close() from here on would ask about discarding a change that is already saved.
                sheet->closing_ = true;
                // The sheet is gone before the screen reloads behind it.
                sheet->accept();
                // Handlers of the signals sent by accept() may delete the sheet, so the pointer is
                // tested again before it is used.
                if (sheet) Q_EMIT sheet->saved();
                return;
            }
            // The sheet stays with everything typed, so the administrator can correct and retry.
            sheet->error_->setText(qt(message));
            sheet->error_->show();
            // Unlocks the fields and Save, now that saving_ is false.
            sheet->sync();
        });
    });
}

} // namespace Korvane::Admin

// How the invoice administration editor is laid out, checked and saved.

#include "Korvane/Admin/Invoices/AdminInvoiceAdministrationEditor.h"

#include "Korvane/Admin/Invoices/InvoiceLabels.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Localisation/L10n.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace Korvane::Admin {

// Builds a fixed-width dialog for entering one invoice administration and keeps its title and Save
// button in step with what is typed. Every text edit runs the same refresh, which rebuilds a draft
// from the widgets and tests it; the final call in the constructor sets the first state once all
// widgets that the refresh touches exist. Saving sends the draft on a background thread and
// returns to the main thread through a queued call, with the busy flag blocking a second save in
// between. The check box has no such connection, as validity does not depend on it.
AdminInvoiceAdministrationEditor::AdminInvoiceAdministrationEditor(std::shared_ptr<const AdminScope> scope, std::function<void()> saved,
                                                         L10n& l10n, QWidget* parent)
    : QDialog(parent), scope_(std::move(scope)), saved_(std::move(saved)), l10n_(l10n)
{
    setObjectName(QStringLiteral("invoiceAdministrationEditor"));
    setWindowTitle(qt(l10n_.text("INVOICE.NEW")));
    setFixedWidth(480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    title_ = headline({}, this);
    layout->addWidget(title_);
    failure_ = failureLabel(this);
    layout->addWidget(failure_);
    auto* form = new QFormLayout;
    const auto field = [&](const char* key, QLineEdit*& edit) {
        edit = new QLineEdit(this);
        form->addRow(qt(l10n_.text(key)), edit);
        connect(edit, &QLineEdit::textChanged, this, &AdminInvoiceAdministrationEditor::sync);
    };
    field("INVOICE.id", id_);
    field("INVOICE.name", name_);
    field("INVOICE.mailboxId", mailbox_);
    field("INVOICE.destination", destination_);
    active_ = new QCheckBox(qt(l10n_.text("INVOICE.ACTIVE")), this);
    active_->setChecked(true);
    form->addRow(QString(), active_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(qt(l10n_.text("COMMON.CANCEL")), this);
    cancel->setShortcut(QKeySequence::Cancel);
    save_ = new QPushButton(qt(l10n_.text("INVOICE.SAVE")), this);
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &AdminInvoiceAdministrationEditor::save);
    sync();
}

bool AdminInvoiceAdministrationEditor::isValid(const AdministrationDraft& draft)
{
    const auto blank = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
    };
    if (blank(draft.id) || blank(draft.name) || blank(draft.mailbox)) return false;
    static const QRegularExpression address(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"), QRegularExpression::UseUnicodePropertiesOption);
    return address.match(QString::fromStdString(draft.destination)).hasMatch();
}

AdministrationDraft AdminInvoiceAdministrationEditor::draft() const
{
    return {id_->text().toStdString(), name_->text().toStdString(), mailbox_->text().toStdString(),
            destination_->text().toStdString(), active_->isChecked()};
}

// Reads the busy flag as well as the draft, so it has to run after each change of either.
void AdminInvoiceAdministrationEditor::sync()
{
    title_->setText(name_->text().isEmpty() ? qt(l10n_.text("INVOICE.NEW")) : name_->text());
    save_->setEnabled(!busy_ && isValid(draft()));
}

void AdminInvoiceAdministrationEditor::save()
{
    const auto current = draft();
    // Tested again here, so that a call that does not come through the enabled button cannot start
    // a second request or send an invalid draft.
    if (busy_ || !isValid(current)) return;
    busy_ = true;
    sync();
    // The request belongs to the screen, not to the sheet: a sheet cancelled meanwhile still has the screen reload.
    inBackground([guard = QPointer<AdminInvoiceAdministrationEditor>(this), scope = scope_, saved = saved_, current, &l10n = l10n_] {
        // Works on the copied draft and the shared scope, never on the widgets, which belong to
        // the main thread and may be gone by now.
        auto reply = callInvoiceProcessing(*scope, "saveAdministration", administrationSaveKeys(current));
        std::optional<std::string> failure;
        if (!reply) failure = invoiceErrorText(reply.error(), l10n);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, saved, failure] {
                // Runs before the guard is tested, so the screen reloads even without the dialog.
                // The order also covers a callback that destroys the dialog: the guard is then
                // null and the rest is skipped.
                if (!failure && saved) saved();
                if (!guard) return;
                auto& editor = *guard;
                if (failure) {
                    editor.failure_->setText(qt(*failure));
                    editor.failure_->show();
                } else {
                    editor.accept();
                }
                // Reached after success and failure alike. After a failure the dialog stays open
                // with its text, and Save becomes available again for another attempt.
                editor.busy_ = false;
                editor.sync();
                Q_EMIT editor.saveFinished();
            },
            Qt::QueuedConnection);
    });
}

} // namespace Korvane::Admin

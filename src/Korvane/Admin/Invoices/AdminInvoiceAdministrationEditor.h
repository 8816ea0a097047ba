// The sheet that creates one invoice administration.

#pragma once

#include "Korvane/Admin/Invoices/InvoiceRecords.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <memory>

namespace Korvane::Admin {

// Creates one invoice administration; nothing edits an existing one. A save that outlives the sheet
// still reports through `saved`, which the screen ties to itself.
class AdminInvoiceAdministrationEditor : public QDialog {
    Q_OBJECT

public:
    AdminInvoiceAdministrationEditor(std::shared_ptr<const AdminScope> scope, std::function<void()> saved, L10n& l10n,
                                QWidget* parent = nullptr);

    // Id, name and mailbox not blank (spaces and tabs), and a destination of the form a@b.c without blanks.
    static bool isValid(const AdministrationDraft& draft);
    AdministrationDraft draft() const;
    QLineEdit* idField() const { return id_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* mailboxField() const { return mailbox_; }
    QLineEdit* destinationField() const { return destination_; }
    QCheckBox* activeSwitch() const { return active_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* failureLine() const { return failure_; }
    void save();

Q_SIGNALS:
    void saveFinished();

private:
    void sync();

    std::shared_ptr<const AdminScope> scope_;
    std::function<void()> saved_;
    L10n& l10n_;
    bool busy_ = false;
    QLabel* title_ = nullptr;
    QLabel* failure_ = nullptr;
    QLineEdit* id_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* mailbox_ = nullptr;
    QLineEdit* destination_ = nullptr;
    QCheckBox* active_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Korvane::Admin

// The console's invoice processing screen, with its administration editor and its work item detail sheet.

#pragma once

#include "Korvane/Admin/Invoices/InvoiceRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

// The text a failed invoice call shows: the backend's "INVOICE." key looked up, anything else the general text.
std::string invoiceErrorText(const AdminError& error, const L10n& l10n);

// Creates one invoice administration; nothing edits an existing one. A save that outlives the sheet
// still reports through `saved`, which the screen ties to itself.
class InvoiceAdministrationEditor : public QDialog {
    Q_OBJECT

public:
    InvoiceAdministrationEditor(std::shared_ptr<const AdminScope> scope, std::function<void()> saved, L10n& l10n,
                                QWidget* parent = nullptr);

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

// One work item: its detail, warnings, files and history, and the review decisions its state allows.
class InvoiceWorkDetail : public QDialog {
    Q_OBJECT

public:
    // Where a downloaded file goes: the proposed name in, a path out (empty when cancelled).
    using SaveLocation = std::function<QString(QWidget* parent, const QString& proposed)>;

    InvoiceWorkDetail(std::shared_ptr<const AdminScope> scope, InvoiceRecord row, bool canUpdate, std::function<void()> changed,
                      L10n& l10n, QWidget* parent = nullptr);

    const InvoiceRecord& row() const { return row_; }
    const InvoiceRecord& detail() const { return detail_; }
    bool loading() const { return loading_; }
    bool busy() const { return busy_; }
    std::optional<std::string> failure() const { return failure_; }
    void setSaveLocation(SaveLocation choose) { saveLocation_ = std::move(choose); }
    QPlainTextEdit* reasonField() const { return reason_; }
    QPushButton* approveButton() const { return approve_; }
    QPushButton* dryRunButton() const { return dryRun_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* rejectButton() const { return reject_; }
    QWidget* reviewSection() const { return review_; }
    std::vector<QPushButton*> artifactButtons() const { return artifactButtons_; }

    void load();
    void review(const std::string& decision);
    void download(const std::string& name);

Q_SIGNALS:
    void detailLoaded();
    void reviewFinished();
    void downloadFinished();

private:
    void fill();
    void sync();
    QString text(std::string_view key) const;

    std::shared_ptr<const AdminScope> scope_;
    InvoiceRecord row_;
    bool canUpdate_ = false;
    std::function<void()> changed_;
    L10n& l10n_;
    InvoiceRecord detail_;
    bool loading_ = false;
    bool busy_ = false;
    std::optional<std::string> failure_;
    SaveLocation saveLocation_;
    QLabel* failureLine_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    std::vector<QPushButton*> artifactButtons_;
    QWidget* review_ = nullptr;
    QPlainTextEdit* reason_ = nullptr;
    QPushButton* approve_ = nullptr;
    QPushButton* dryRun_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* reject_ = nullptr;
};

// The console's invoice processing: the organisation's administrations, created through the editor, and
// the pipeline's work items by state, each opened in the work item detail. Main thread.
class InvoiceScreen : public QWidget {
    Q_OBJECT

public:
    InvoiceScreen(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    bool switchedOn() const { return invoiceSwitchedOn(environment_); }
    bool busy() const { return busy_; }
    const InvoiceCapabilities& capabilities() const { return capabilities_; }
    const std::vector<InvoiceRecord>& administrations() const { return administrations_; }
    const std::vector<InvoiceRecord>& work() const { return work_; }
    std::optional<std::string> failure() const { return failure_; }
    QTabWidget* tabs() const { return tabs_; }
    QTableWidget* administrationsTable() const { return administrationsTable_; }
    QTableWidget* workTable() const { return workTable_; }
    QComboBox* stateFilter() const { return stateFilter_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* refreshButton() const { return refresh_; }
    QLabel* failureBar() const { return failureBar_->textLabel(); }
    QWidget* placeholder() const { return placeholder_; }
    QLabel* emptyWork() const { return emptyWork_; }
    QProgressBar* progressIndicator() const { return progress_; }

    // The full load: environment, capabilities and, when on and readable, the administrations.
    void load();
    // The work list by the chosen state; nothing while switched off.
    void loadWork();
    // Opens the first row of the list, in list order, that the selection holds.
    InvoiceWorkDetail* openSelection();
    InvoiceAdministrationEditor* openEditor();

Q_SIGNALS:
    void loaded();
    void workLoaded();

private:
    QString text(std::string_view key) const;
    void fillAdministrations();
    void fillWork();
    void sync();

    NativeAdminModel& model_;
    L10n& l10n_;
    std::optional<InvoiceRecord> environment_;
    InvoiceCapabilities capabilities_;
    std::vector<InvoiceRecord> administrations_;
    std::vector<InvoiceRecord> work_;
    std::string state_;
    bool busy_ = false;
    std::optional<std::string> failure_;
    std::uint64_t workGeneration_ = 0;
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t appliedLoad_ = 0;
    ConsoleMessageLine* failureBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* content_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableWidget* administrationsTable_ = nullptr;
    QComboBox* stateFilter_ = nullptr;
    QTableWidget* workTable_ = nullptr;
    QLabel* emptyWork_ = nullptr;
};

// Registers the screen for the console's route "factuurverwerking".
void registerInvoiceProcessing(AdminConsoleDestination& console);

} // namespace Korvane::Admin

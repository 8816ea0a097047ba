// The console's invoice processing screen: the administrations and the work items by state.

#pragma once

#include "Korvane/Admin/Invoices/InvoiceRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

class AdminInvoiceAdministrationEditor;
class AdminInvoiceWorkDetail;

// The console's invoice processing: the organisation's administrations, created through the editor, and
// the pipeline's work items by state, each opened in the work item detail. Main thread.
class AdminInvoiceProcessingView : public QWidget {
    Q_OBJECT

public:
    AdminInvoiceProcessingView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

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
    // The ids of the selected work rows; a reload keeps them, also those it leaves out.
    const std::set<std::string>& workSelection() const { return workSelection_; }
    // Opens the first row of the list, in list order, whose id the selection holds.
    AdminInvoiceWorkDetail* openSelection();
    AdminInvoiceAdministrationEditor* openEditor();

Q_SIGNALS:
    void loaded();
    void workLoaded();

private:
    QString text(std::string_view key) const;
    // The full load's second step, after its bootstrap was stored.
    void loadAdministrations(std::uint64_t generation);
    // False (ending the busy state) for a load a newer one has overtaken.
    bool loadStillCurrent(std::uint64_t generation);
    void finishLoad();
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
    std::set<std::string> workSelection_;
    // Set while the table is refilled, so rows leaving the table leave the selection alone.
    bool fillingWork_ = false;
    QLabel* emptyWork_ = nullptr;
};

// Registers the screen for the console's route "factuurverwerking".
void registerInvoiceProcessing(AdminConsoleDestination& console);

} // namespace Korvane::Admin

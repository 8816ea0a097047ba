// The console's accounts screen: its searchable table, actions menu, confirmations and sheets.

#pragma once

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Korvane::Admin {

class NativeAccountStatisticsView;
class AccountsFilter;
class AccountsTableModel;
class AdminMessageBar;
class AccountExportSheet;
class CompactToolbar;
class NativeAccountInspectionView;

// The console's accounts screen: the searchable, sortable table with multiple selection, its
// actions menu (toolbar and context menu), the delete confirmation and the reset link.
class AdminAccountsTable : public QWidget {
    Q_OBJECT

public:
    AdminAccountsTable(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    AdminAccounts& accounts() const { return *accounts_; }
    QTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* actionsButton() const { return actionsButton_; }
    AccountsTableModel* rowsModel() const { return model_; }
    AccountsFilter* filter() const { return filter_; }
    QLabel* messageLabel() const;
    AdminMessageBar* messageBar() const { return message_; }
    QWidget* overlay() const { return overlay_; }
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::set<std::string>& selection() const { return selection_; }

    // The rows the table shows, in its order: those the search keeps, sorted by the header's column.
    std::vector<AdminAccount> visibleRows() const;
    // The rows of `ids`, in the order of the rows (not of the table); unknown ids dropped.
    std::vector<AdminAccount> selectedAccounts(const std::set<std::string>& ids) const;
    // The menu for `ids`: the single-account group, roles, login status, interface mode, delete.
    QMenu* actionsMenu(const std::set<std::string>& ids, QWidget* parent);
    void refresh();
    // One change for the accounts of `ids`; reloads whatever the outcome.
    void apply(const std::set<std::string>& ids, const std::string& kind, const std::string& value);
    void sendResetLink(const AdminAccount& account);
    // The statistics sheet for one account, or for all accounts without one.
    void openStatistics(std::optional<AdminAccount> account);
    NativeAccountStatisticsView* statisticsSheet() const;
    // Whether the sheet now shown holds the statistics of all accounts.
    bool allStatistics() const { return allStatistics_; }
    QToolButton* statisticsButton() const { return statisticsButton_; }
    // The export sheet: bulk actions and the export, over accounts it loads itself.
    void openExport();
    QToolButton* exportButton() const { return exportButton_; }
    AccountExportSheet* exportSheet() const;
    // The inspection sheet of one account.
    void openInspection(const AdminAccount& account);
    NativeAccountInspectionView* inspectionSheet() const;
    // Opens the delete confirmation for `ids`.
    void askDelete(const std::set<std::string>& ids);
    // Makes the file service of one sheet (document and file previews); none: sheets preview nothing.
    using FileServiceFactory = std::function<NativeFileService*(QObject* parent)>;
    void setFileServiceFactory(FileServiceFactory factory) { fileServices_ = std::move(factory); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void startLoad();
    void syncSelection();
    void syncSelectionButtons();
    void syncOverlay();
    void syncMessage();
    // The texts in the language now chosen; rows, search, selection, sheets and questions stay.
    void retranslate();
    QString deleteMessage() const;
    QString text(std::string_view key) const;

    AdminWorkspace& workspace_;
    QPointer<NativeAdminModel> admin_;
    L10n& l10n_;
    AdminAccounts* accounts_ = nullptr;
    std::vector<AdminRole> roles_;
    AccountsTableModel* model_ = nullptr;
    AccountsFilter* filter_ = nullptr;
    QTableView* table_ = nullptr;
    QLineEdit* search_ = nullptr;
    CompactToolbar* toolbar_ = nullptr;
    QToolButton* actionsButton_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* statisticsButton_ = nullptr;
    QToolButton* exportButton_ = nullptr;
    QPointer<NativeAccountStatisticsView> statisticsSheet_;
    bool allStatistics_ = false;
    QPointer<AccountExportSheet> exportSheet_;
    QPointer<NativeAccountInspectionView> inspectionSheet_;
    AdminMessageBar* message_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* overlayIcon_ = nullptr;
    QLabel* overlayText_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    bool loading_ = true;
    std::optional<std::string> failure_;
    std::set<std::string> selection_;
    std::optional<std::set<std::string>> pendingDelete_;
    FileServiceFactory fileServices_;
};

// Shows the accounts table for the console's route `accounts`.
void registerAccounts(AdminConsoleDestination& console);

} // namespace Korvane::Admin

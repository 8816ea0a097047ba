// The screen that acts on or exports many accounts of the organisation at once.

#pragma once

#include "Korvane/Admin/Accounts/AdminAccounts.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"
#include "Korvane/Messages/FilePreviewDialog.h"

#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QListWidget;
class QMessageBox;

namespace Korvane {

class L10n;
class NativeFileService;
}

namespace Korvane::Admin {

class AdminMessages;

// Many accounts of the organisation at once: the screen loads and lists them itself, a person ticks
// them (or the first 100 the search shows), picks an action and its value and confirms; the same
// screen exports the ticked accounts as a private CSV or as a document the backend makes, which
// opens in the preview. Everything it changes goes through the model; it keeps only its rows, the
// ticks and the form. Another school of the console starts it over.
class NativeAccountBulkView : public QWidget {
    Q_OBJECT

public:
    // Makes the user's file service when the screen starts; none: documents are made but not shown.
    using FileServiceFactory = std::function<NativeFileService*(QObject* parent)>;

    NativeAccountBulkView(NativeAdminModel& model, L10n& l10n, FileServiceFactory files = {}, QWidget* parent = nullptr,
                          std::filesystem::path root = AccountExportFile::defaultRoot());
    ~NativeAccountBulkView() override;

    // The actions in the picker's order, each with its label key.
    struct Action {
        std::string_view key;
        std::string_view labelKey;
    };
    static const std::array<Action, 4> actions;

    const std::vector<AdminAccount>& rows() const { return rows_; }
    const std::set<std::string>& selection() const { return selection_; }
    // The ticked rows, all of them (a search may hide some), in row order.
    std::vector<AdminAccount> selectedRows() const;
    // The rows the search shows, in row order.
    std::vector<const AdminAccount*> visibleRows() const;
    const std::string& action() const { return action_; }
    const std::string& value() const { return value_; }
    bool loading() const;
    const std::optional<std::string>& error() const { return error_; }

    void setSearch(const QString& search);
    // Ticks or unticks one account.
    void setSelected(const std::string& id, bool selected);
    // The ticks become the first 100 rows the search shows.
    void selectAllVisible();
    // Another action: its value starts as the table of actions gives it.
    void setAction(const std::string& action);
    void setValue(const std::string& value);
    // The confirmation's text: the action's words, then each ticked account's address on its own line.
    std::string bulkConfirmationMessage() const;
    // Opens the confirmation; its Save runs applyBulkAction.
    void confirm();
    // The change for the ticked accounts as they are now; reloads whatever the outcome.
    void applyBulkAction();
    void reloadAccounts();
    // Exports the ticked accounts in the chosen format.
    void exportSelection();

    AccountExport& exporter() const { return *export_; }
    NativeFileService* fileService() const { return files_; }
    QLineEdit* searchField() const { return search_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QComboBox* actionPicker() const { return actionPicker_; }
    // The value picker of the chosen action; hidden for "delete".
    QComboBox* valuePicker() const { return valuePicker_; }
    QLabel* valueLabel() const { return valueLabel_; }
    QPushButton* applyButton() const { return apply_; }
    QMessageBox* confirmation() const { return confirmation_; }
    QComboBox* formatPicker() const { return formats_; }
    QPushButton* exportButton() const { return exportButton_; }
    QListWidget* list() const { return list_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLineEdit* pathField() const { return path_; }
    FilePreviewDialog* preview() const { return preview_; }
    // Copies the written file to `target` (replacing it), private to the user; false on failure.
    bool saveTo(const QString& target);

Q_SIGNALS:
    // Loading, an export or the model's busy began or ended: the sheet's close follows it.
    void lockedChanged(bool locked);

private:
    void prepareAccounts();
    void fillValues();
    void fillRows();
    void sync();
    QString text(std::string_view key) const;

    QPointer<NativeAdminModel> model_;
    L10n& l10n_;
    FileServiceFactory makeFiles_;
    AdminAccounts* accounts_ = nullptr;
    AccountExport* export_ = nullptr;
    QPointer<NativeFileService> files_;
    std::vector<AdminAccount> rows_;
    std::set<std::string> selection_;
    QString searchText_;
    std::string action_ = "interfaceMode";
    std::string value_ = "advanced";
    bool reloading_ = false;
    std::optional<std::string> error_;
    std::uint64_t preparation_ = 0;

    AdminMessages* messages_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QComboBox* actionPicker_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QComboBox* valuePicker_ = nullptr;
    QPushButton* apply_ = nullptr;
    QMessageBox* confirmation_ = nullptr;
    QComboBox* formats_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QWidget* fileRow_ = nullptr;
    QLineEdit* path_ = nullptr;
    QListWidget* list_ = nullptr;
    QWidget* body_ = nullptr;
    QPointer<FilePreviewDialog> preview_;
};

} // namespace Korvane::Admin

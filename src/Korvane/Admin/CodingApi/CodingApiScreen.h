// The console's coding API screen, its users' rows and delegate, and its budget and bulk results sheets.

#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Records/RowIndex.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDoubleSpinBox;
class QTabBar;

namespace Korvane::Admin {

class AdminWorkspace;

// The sheet in which a key's budget, renewal and validity window are set in dollars; it hands back
// the change record in cents and calls nothing itself.
class CodingBudgetSheet : public QDialog {
    Q_OBJECT

public:
    CodingBudgetSheet(const std::string& title, const std::optional<CodingRecord>& key, L10n& l10n, QWidget* parent = nullptr);

    BudgetDraft draft() const;
    // The change record Save hands back; none while Save is disabled.
    std::optional<CodingRecord> change() const { return budgetChange(draft()); }
    QDoubleSpinBox* budgetField() const { return budget_; }
    QCheckBox* renewSwitch() const { return renew_; }
    QCheckBox* windowSwitch() const { return window_; }
    QDateTimeEdit* fromField() const { return from_; }
    QDateTimeEdit* untilField() const { return until_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* windowError() const { return windowError_; }

private:
    void sync();

    QDoubleSpinBox* budget_ = nullptr;
    QCheckBox* renew_ = nullptr;
    QWidget* renewFields_ = nullptr;
    QDoubleSpinBox* renewAmount_ = nullptr;
    QDoubleSpinBox* renewLimit_ = nullptr;
    QCheckBox* window_ = nullptr;
    QWidget* windowFields_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* until_ = nullptr;
    QLabel* windowError_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The per-person outcome of a bulk key creation; the keys are copied to the clipboard only on request
// and are gone when the sheet closes.
class CodingBulkResultsSheet : public QDialog {
    Q_OBJECT

public:
    CodingBulkResultsSheet(std::vector<CodingRecord> results, L10n& l10n, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    QLabel* summary() const { return summary_; }
    void copy();

private:
    std::vector<CodingRecord> results_;
    QListWidget* list_ = nullptr;
    QLabel* summary_ = nullptr;
};

// Dollars from cents as a currency amount in the interface language's pattern.
QString formatCents(std::int64_t cents, const L10n& l10n);
// The same for a language code ("nl", "ar", ...).
QString formatCents(std::int64_t cents, const std::string& languageCode);

// The enable confirmation's three paragraphs, one blank line apart: subscription costs, the markup on
// API use, and whom to ask (the product name, its support address and telephone number), the last only
// when the deployment names both.
std::string enableConfirmMessage(const L10n& l10n, const std::string& company, const std::string& email, const std::string& phone);

// The budget cell: a 60-point bar of spent against budget, tinted as it fills, the two amounts, and
// the renewal symbol when the key renews itself.
class CodingBudgetDelegate : public QStyledItemDelegate {
public:
    enum Role { SpentRole = Qt::UserRole + 10, BudgetRole, LiveRole };
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The users table of one segment: name, address, school (group for pupils), key and budget of the rows
// whose name, address or group holds the search text. Cells are made when drawn, so a
// refill costs the filter and not the table's size.
class CodingUsersModel : public QAbstractTableModel {
    Q_OBJECT

public:
    CodingUsersModel(const L10n& l10n, QObject* parent = nullptr);
    // The model keeps the list given and orders positions into it.
    void setRows(std::shared_ptr<const std::vector<CodingUser>> users, const QString& query, const std::string& type);
    const CodingUser& row(int index) const { return (*users_)[order_[static_cast<std::size_t>(index)]]; }
    // The row of the person, or -1.
    int rowOf(const std::string& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    // Each column's rank of every row, made the first time it sorts this list.
    const std::vector<std::uint32_t>& ranks(int column);

    const L10n& l10n_;
    std::shared_ptr<const std::vector<CodingUser>> users_ = std::make_shared<const std::vector<CodingUser>>();
    std::vector<std::size_t> order_;
    std::vector<QString> names_;
    std::vector<QString> emails_;
    FoldedSearch search_{3};
    std::array<std::vector<std::uint32_t>, 5> ranks_;
    std::array<bool, 5> ranked_{};
    QString rankedLocale_;
    bool pupils_ = false;
    int sortColumn_ = 0;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The users table's columns, widths, budget cell and behaviour as the screen shows it, by name.
void setUpCodingUsersTable(QTableView& view, CodingUsersModel& model);

// Puts a secret on the clipboard marked so that clipboard managers do not keep it.
void copySecret(const std::string& secret);

// The console's coding API screen: the service and its endpoint, the people of the chosen school
// with their keys, the schools and models that may use it, and the usage report. Main thread.
class CodingApiScreen : public QWidget {
    Q_OBJECT

public:
    CodingApiScreen(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void reload();
    bool loading() const { return loading_; }
    // The content area holds only the progress indicator.
    bool showsProgressOnly() const;
    QPushButton* refreshButton() const { return refresh_; }
    bool busy() const { return busy_ > 0; }
    const std::optional<CodingRecord>& integration() const { return integration_; }
    const std::vector<CodingUser>& users() const { return *users_; }
    const std::optional<CodingRecord>& report() const { return report_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // "badmin", else "super", of the console audience's claims.
    bool manages() const;
    // The catalogue's models for the signed-in account's claims whose provider is "OpenAI", in its order.
    std::vector<DesktopModel> openAIModels() const;

    // The key actions for these users: the budget sheet, then the one call it leads to.
    CodingBudgetSheet* openBudgetSheet(const std::vector<CodingUser>& users);
    void applyBudget(const std::vector<CodingUser>& users, const CodingRecord& change);
    void revoke(const std::vector<CodingUser>& users);
    // The confirmation before a revoke; the revoke runs only when it is accepted.
    void askRevoke(const std::vector<CodingUser>& users);
    // The switch's confirmation, then the call it leads to when accepted.
    void confirmSwitch(bool enable);
    void applyServiceSwitch(bool enabled);
    void copyEndpoint();
    void saveSchoolAccess();
    void saveModelAccess();
    void loadReport();
    // The selected segment: "medewerker", "leerling", "beheer" or "rapportage".
    std::string tab() const;
    void selectTab(const std::string& value);
    void selectUsers(const std::vector<std::string>& ids);
    std::vector<CodingUser> selectedUsers() const;

    QTabBar* tabs() const { return tabs_; }
    QTableView* table() const { return table_; }
    CodingUsersModel* usersModel() const { return usersModel_; }
    QLineEdit* search() const { return search_; }
    // The keys menu of the selection, and the menu a right click on a row opens (none when empty).
    QToolButton* keysButton() const { return keysButton_; }
    QMenu* keysMenu() const { return keysMenu_; }
    QMenu* contextMenuFor(const QModelIndex& index);
    QCheckBox* switchButton() const { return switch_; }
    QToolButton* copyEndpointButton() const { return copyEndpoint_; }
    QWidget* notEnabledPanel() const { return notEnabled_; }
    QWidget* endpointRow() const { return endpointRow_; }
    QLabel* provisioningLabel() const { return provisioning_; }
    QLabel* projectLabel() const { return project_; }
    QListWidget* reportList() const { return reportList_; }
    QTabBar* periodPicker() const { return period_; }
    QListWidget* schoolList() const { return schools_; }
    QListWidget* modelList() const { return models_; }
    QLabel* messageBar() const { return messageBar_->textLabel(); }
    QLabel* endpointLabel() const { return endpoint_; }

Q_SIGNALS:
    void loaded();
    void actionFinished();
    void reportLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reloadScreen(bool afterAction);
    // A click on a selected row concerns the whole selection, elsewhere only the clicked row.
    std::set<std::string> rowsConcerned(const QModelIndex& index) const;
    void fillKeyMenu(QMenu& menu, const std::set<std::string>& ids);
    void saveAllowed(const std::set<std::string>& allowed, const char* function, const char* key);
    void showSegment();
    void showSelection();
    QString usageSummary(const CodingRecord& entry) const;
    void sync();
    void fillTable();
    void fillAccess();
    void fillReport();
    void runBusy(std::function<AdminResult<std::function<void(CodingApiScreen&)>>()> work, bool reloadAfter);
    QString text(std::string_view key) const;

    AdminWorkspace& workspace_;
    NativeAdminModel& model_;
    L10n& l10n_;
    std::uint64_t loadGeneration_ = 0;
    std::uint64_t reportGeneration_ = 0;
    bool loading_ = false;
    // Actions and loads under way; the screen is disabled while any runs.
    int busy_ = 0;
    std::set<std::string> selection_;
    std::optional<CodingRecord> integration_;
    std::vector<CodingRecord> keys_;
    std::shared_ptr<const std::vector<CodingUser>> users_ = std::make_shared<const std::vector<CodingUser>>();
    std::set<std::string> allowedSchools_;
    std::set<std::string> allowedModels_;
    std::optional<CodingRecord> report_;
    int reportDays_ = 7;
    std::optional<std::string> failure_;
    std::optional<std::string> notice_;

    ConsoleMessageBar* messageBar_ = nullptr;
    QWidget* endpointRow_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* notEnabled_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* provisioning_ = nullptr;
    QLabel* project_ = nullptr;
    QLabel* endpoint_ = nullptr;
    QToolButton* copyEndpoint_ = nullptr;
    QCheckBox* switch_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableView* table_ = nullptr;
    CodingUsersModel* usersModel_ = nullptr;
    QWidget* emptyUsers_ = nullptr;
    QToolButton* keysButton_ = nullptr;
    QMenu* keysMenu_ = nullptr;
    QListWidget* schools_ = nullptr;
    QLabel* noSchools_ = nullptr;
    QListWidget* models_ = nullptr;
    QPushButton* saveSchools_ = nullptr;
    QPushButton* saveModels_ = nullptr;
    QTabBar* period_ = nullptr;
    QLabel* total_ = nullptr;
    QListWidget* reportList_ = nullptr;
    QLabel* emptyReport_ = nullptr;
};

// Registers the screen for the console's route "coderen".
void registerCodingApi(AdminConsoleDestination& console);

} // namespace Korvane::Admin

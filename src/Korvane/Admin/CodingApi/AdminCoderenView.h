// The console's coding API screen: its service panel and switch, its users' keys, access lists and usage report.

#pragma once

#include "Korvane/Admin/CodingApi/CodingApiRecords.h"
#include "Korvane/Admin/CodingApi/CodingApiService.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Shell/ConsoleMessageLine.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <QMessageBox>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QTabBar;

namespace Korvane::Admin {

class AdminWorkspace;
class AdminCoderenBudgetSheet;
class CodingUsersModel;

// The enable confirmation's three paragraphs, one blank line apart: subscription costs, the markup on
// API use, and whom to ask (the product name, its support address and telephone number), the last only
// when the deployment names both.
std::string enableConfirmMessage(const L10n& l10n, const std::string& company, const std::string& email, const std::string& phone);

// The console's coding API screen: the service and its endpoint, the people of the chosen school
// with their keys, the schools and models that may use it, and the usage report. Main thread.
class AdminCoderenView : public QWidget {
    Q_OBJECT

public:
    AdminCoderenView(AdminWorkspace& workspace, L10n& l10n, QWidget* parent = nullptr);

    void reload();
    bool loading() const { return loading_; }
    // The content area holds only the progress indicator.
    bool showsProgressOnly() const;
    QPushButton* refreshButton() const { return refresh_; }
    bool busy() const { return busy_ > 0; }
    const std::optional<CodingRecord>& integration() const { return integration_; }
    const std::vector<AdminCoderenUser>& users() const { return *users_; }
    const std::optional<CodingRecord>& report() const { return report_; }
    const std::optional<std::string>& failure() const { return failure_; }
    const std::optional<std::string>& notice() const { return notice_; }
    // "badmin", else "super", of the console audience's claims.
    bool canManage() const;
    // The catalogue's models for the signed-in account's claims whose provider is "OpenAI", in its order.
    std::vector<DesktopModel> openAIModels() const;

    // A key just made: its user's name and the whole key, shown once.
    struct NewKey {
        std::string name;
        std::string key;
    };

    // The items of the toolbar's keys menu and of a row's context menu, for these user ids.
    std::vector<CodingKeyMenuItem> keyMenu(const std::set<std::string>& ids) const;
    // The key actions for these users: the budget sheet, then the one call it leads to.
    AdminCoderenBudgetSheet* openBudgetSheet(const std::vector<AdminCoderenUser>& users);
    // The users the open budget sheet is for; none once it has closed, however it closed.
    const std::optional<std::vector<AdminCoderenUser>>& budgetFor() const { return budgetFor_; }
    // Each held only while its alert or sheet is open, however it closes.
    const std::optional<NewKey>& newKey() const { return newKey_; }
    const std::optional<std::vector<CodingRecord>>& bulkResults() const { return bulkResults_; }
    const std::optional<std::vector<AdminCoderenUser>>& pendingRevoke() const { return pendingRevoke_; }
    void applyBudget(const std::vector<AdminCoderenUser>& users, const CodingRecord& change);
    // Puts the new key on the clipboard and closes its alert.
    void copyNewKey();
    // Holds the users and asks before revoking; the revoke runs only when the question is accepted.
    void askRevoke(const std::vector<AdminCoderenUser>& users);
    // Revokes the keys of the users the confirmation was for.
    void revokePending();
    // The switch's two confirmations; each leads to applyServiceSwitch only when accepted.
    void confirmEnable();
    void confirmDisable();
    void applyServiceSwitch(bool enabled);
    void copyEndpoint();
    void saveSchoolAccess();
    void saveModelAccess();
    void loadReport();

    // What an operation's reply sets on the screen, run on the main thread.
    using ScreenUpdate = std::function<void(AdminCoderenView&)>;
    // One revocation at a time, each waited for: a success counts in `revoked`, a failure in `errors`
    // and goes no further. A user without a key id is skipped and counted nowhere. The update names
    // both counts in the notice. Blocking.
    static ScreenUpdate revokeKeys(const AdminScope& scope, const std::vector<AdminCoderenUser>& users,
                                   std::int64_t& revoked, std::int64_t& errors);
    // "getCoderenRapportage" for the period from `from` to `to` (both as UTC dates), the chosen school
    // or "all"; the update makes the whole reply the report. Blocking.
    static AdminResult<ScreenUpdate> fetchReport(const AdminScope& scope, const std::string& schoolID,
                                                 std::chrono::system_clock::time_point from,
                                                 std::chrono::system_clock::time_point to);
    // The selected segment: "medewerker", "leerling", "beheer" or "rapportage".
    std::string tab() const;
    void selectTab(const std::string& value);
    void selectUsers(const std::vector<std::string>& ids);
    std::vector<AdminCoderenUser> selectedUsers() const;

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
    std::optional<std::vector<AdminCoderenUser>> budgetFor_;
    std::optional<NewKey> newKey_;
    std::optional<std::vector<CodingRecord>> bulkResults_;
    std::optional<std::vector<AdminCoderenUser>> pendingRevoke_;
    QPointer<QMessageBox> newKeyAlert_;
    void reloadScreen(bool afterAction);
    // A click on a selected row concerns the whole selection, elsewhere only the clicked row, also when
    // the press that opened the menu or began the double-click has just selected it.
    std::set<std::string> rowsConcerned(const QModelIndex& index) const;
    void fillKeyMenu(QMenu& menu, const std::set<std::string>& ids);
    void showNewKey();
    void showSegment();
    void showSelection();
    QString usageSummary(const CodingRecord& entry) const;
    void sync();
    void fillTable();
    void fillAccess();
    void fillReport();
    void runBusy(std::function<AdminResult<ScreenUpdate>()> work, bool reloadAfter);
    // "getCoderenApiBeheer", then the users when the service is on. Blocking; the update writes the
    // fields in the order they were read, and gives back the users' failure, if any, after writing
    // the fields read before it.
    static std::function<AdminResult<void>(AdminCoderenView&)>
    loadManagement(const AccountWorkScope& work, const OrganisationSelection& selection, DesktopBrand edition);
    // The backend call that switches the service, and what its reply sets on the screen. Blocking.
    static AdminResult<ScreenUpdate> setServiceEnabled(const AdminScope& scope, bool enabled);
    // The calls that save the whole school or model access list. Blocking.
    static AdminResult<ScreenUpdate> saveAllowedSchools(const AdminScope& scope, const std::set<std::string>& allowed);
    static AdminResult<ScreenUpdate> saveAllowedModels(const AdminScope& scope, const std::set<std::string>& allowed);
    // An access save's reply: its integration record, when it has one, and the notice.
    void applyIntegrationReply(const CodingRecord& reply);
    void askServiceSwitch(bool enable, const QString& message, const QString& accept, QMessageBox::ButtonRole role);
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
    // The row the last mouse press on the table found unselected; a key press forgets it.
    std::optional<std::string> pressedOutsideSelection_;
    std::optional<CodingRecord> integration_;
    std::vector<CodingRecord> keys_;
    std::shared_ptr<const std::vector<AdminCoderenUser>> users_ = std::make_shared<const std::vector<AdminCoderenUser>>();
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

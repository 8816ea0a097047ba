// The console's budget screen: the month's AI costs against the organisation's, schools' and people's budgets.

#pragma once

#include "Korvane/Admin/Budget/NativeBudgetEditor.h"
#include "Korvane/Admin/Budget/BudgetReports.h"
#include "Korvane/Admin/Shell/ConsoleScreen.h"

#include <optional>
#include <utility>
#include <vector>
#include <string>

class QProgressBar;

namespace Korvane::Admin {

// The route "chats": the month's AI costs against the budgets of the organisation, its schools and
// people, and the budget alerts. One load at a time; a reply for a page, month or school no longer
// chosen is dropped. Main thread.
class NativeBudgetView : public QWidget {
    Q_OBJECT
    // The console keeps the screen, and an open editor's input, while this holds.
    Q_PROPERTY(bool unsavedEdits READ hasUnsavedEdits)

public:
    NativeBudgetView(NativeAdminModel& model, L10n& l10n, QWidget* parent = nullptr);

    void load();
    // The school the screen opens on, then load(): the model's school when the user may pick the whole
    // organisation (empty: the organisation), else the model's school or its first one. Each appearance.
    void chooseSchoolAndLoad();
    // A picker's choices as (label, value), in the order shown: this month and the eleven before it;
    // the whole organisation (when allowed) and the schools; the pages.
    using PickerOptions = std::vector<std::pair<QString, QString>>;
    PickerOptions monthOptions() const;
    PickerOptions schoolOptions() const;
    PickerOptions pageOptions() const;
    bool loading() const { return loading_; }
    const BudgetMap& report() const { return report_; }
    const BudgetMap& extras() const { return extras_; }
    const std::string& month() const { return month_; }
    const std::string& school() const { return school_; }
    const std::string& page() const { return page_; }
    void choosePage(const std::string& page);
    void chooseMonth(const std::string& month);
    NativeBudgetEditor* editor() const { return editor_; }
    // The open editor holds typed input or is saving it.
    bool hasUnsavedEdits() const;
    QComboBox* pagePicker() const { return pages_; }
    QComboBox* monthPicker() const { return months_; }
    QComboBox* schoolPicker() const { return schools_; }
    QPushButton* acknowledgeButton() const { return acknowledge_; }
    void acknowledgeAlerts();
    bool canChooseAllSchools() const;
    // The alert recipients as loaded with the alerts page (none until then) and as edited.
    const std::optional<BudgetMap>& recipients() const { return recipients_; }
    const std::vector<BudgetMap>& chosen() const { return chosen_; }
    bool recipientsChanged() const;
    // An alert's heading: the organisation, its school (or the unassigned school), else the person with the school.
    QString alertTitle(const BudgetMap& alert) const;
    // One alert as a box titled alertTitle: its threshold, the measured amount over the budget, when it
    // was raised and whether it was seen. `index` is its place in the report.
    QGroupBox* alertRow(const BudgetMap& alert, std::size_t index, QWidget* parent) const;
    void chooseRecipient(const BudgetMap& candidate);
    // Takes out every chosen record with `recipient`'s id.
    void removeRecipient(const BudgetMap& recipient);
    void saveRecipients();
    QLineEdit* recipientSearch() const { return recipientSearch_; }
    QPushButton* recipientsSave() const { return recipientsSave_; }
    // The people page's search by e-mail address: a staff member found opens in the budget editor.
    QLineEdit* personEmail() const { return email_; }
    QPushButton* findButton() const { return find_; }
    void findPerson();
    // The changes of the budget a card, role row, person or deviation names, in a sheet of their own.
    void showHistory(const BudgetMap& data, const std::string& school);
    // Reads the budget's history (never while the screen loads) and opens its sheet; a failure is the screen's error.
    void loadHistory(const BudgetMap& data, const std::string& school);
    QDialog* historySheet() const { return history_; }
    QLabel* errorLabel() const { return errorLabel_; }
    // The cost settings' switch: reads the report's "showPeople" (false unless a Boolean); a written
    // value is saved by saveCostSettings on the main thread.
    bool showPeopleBinding() const;
    void setShowPeopleBinding(bool showPeople);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The rows under the pickers for the chosen page, drawn anew from the state.
    void listContent();
    void sync();
    void edit(const QString& title, BudgetMap target, const std::string& school);
    QWidget* measuredLines(QWidget* parent, const QString& label, const BudgetMap& record);
    void budgetCard(QVBoxLayout* into, const QString& title, const BudgetMap& figures, const std::string& scope,
                       const std::string& school, bool canEdit);
    void roleRow(QVBoxLayout* into, QWidget* parent, const std::string& role, const BudgetMap& roles, const BudgetMap& organisationRoles,
                 const std::string& scope, bool canEdit, const std::string& school);
    void buildOverview();
    void peoplePage();
    // A person's role as its label; an em dash for anything but one of the three known roles.
    QString roleLabel(const DesktopCore::AnyValue* role) const;
    void alertsPage();
    void recipientsSection();
    void settingsPage();
    void buildChat();
    void saveCostSettings(bool showPeople);
    void showMatches();
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& values = {}) const;
    QString euros(const BudgetMap& record, std::string_view key) const;
    QString cents(const DesktopCore::AnyValue* value) const;

    NativeAdminModel& model_;
    L10n& l10n_;
    std::string month_;
    std::string school_;
    std::string page_ = "overview";
    BudgetMap report_;
    BudgetMap extras_;
    bool loading_ = false;
    std::uint64_t generation_ = 0;
    std::optional<std::string> error_;

    QComboBox* months_ = nullptr;
    QComboBox* schools_ = nullptr;
    QComboBox* pages_ = nullptr;
    QProgressBar* status_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    std::optional<BudgetMap> recipients_;
    std::vector<BudgetMap> chosen_;
    bool recipientsFailed_ = false;
    bool recipientsSaved_ = false;
    // What the search field holds: kept across redraws and reloads, emptied only by a choice.
    QString recipientSearchText_;
    QLineEdit* recipientSearch_ = nullptr;
    QVBoxLayout* matches_ = nullptr;
    QPushButton* recipientsSave_ = nullptr;
    NativeBudgetEditor* editor_ = nullptr;
    QWidget* personSearch_ = nullptr;
    QLineEdit* email_ = nullptr;
    QPushButton* find_ = nullptr;
    QDialog* history_ = nullptr;
};

void registerBudget(AdminConsoleDestination& console);

// A budget held in cents as euros in the system's money format; "SCHOOL_BUDGET.NOT_SET" for anything
// but a number.
std::string budgetCentsText(const DesktopCore::AnyValue* value, const L10n& l10n);
// An amount already in euros in the system's money format; "SCHOOL_BUDGET.UNKNOWN" for anything but a
// number.
std::string euroText(const DesktopCore::AnyValue* value, const L10n& l10n);

} // namespace Korvane::Admin

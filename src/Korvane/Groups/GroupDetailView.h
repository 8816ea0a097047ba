// The detail of one group beside the groups list: its summary, login code, banners and pupils.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Groups/GroupDetailTabs.h"
#include "Korvane/Groups/StudentHistorySheet.h"
#include "Korvane/Groups/StudentsTab.h"
#include "Korvane/Widgets/SegmentedPicker.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QTableView;
class QToolButton;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace Korvane {

class L10n;
class GroupAccessForm;
class GroupPolicyForm;

// The detail of one group: its name and summary, a login-code group's code to copy, the edit
// button of a lesson group the teacher may change, the notice and error banners, and the pupils
// table with a login-code group's anonymous accounts below it. Loads the model when shown.
class GroupDetailView : public QWidget {
    Q_OBJECT

public:
    GroupDetailView(GroupDetailModel& model, L10n& l10n, std::function<void()> onEdit, QWidget* parent = nullptr);

    GroupDetailModel& model() const { return model_; }
    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QToolButton* accessCodeButton() const { return code_; }
    QPushButton* editButton() const { return edit_; }
    // The pupils tab last made; it stays while another tab shows.
    StudentsTab* studentsTab() const { return studentsTab_; }
    QTableView* studentsTable() const { return studentsTab_->table(); }
    QTableView* accountsTable() const { return studentsTab_->accountsTable(); }
    QLabel* emptyText() const { return studentsTab_->emptyText(); }
    QProgressBar* studentsLoading() const { return studentsTab_->loadingIndicator(); }
    QToolButton* noticeBanner() const { return notice_; }
    QToolButton* errorBanner() const { return error_; }
    enum class Tab { students, access, policy, lessons, reports, chats };
    // The tabs of the school edition; none elsewhere, where only the pupils show.
    SegmentedPicker* tabs() const { return picker_; }
    void openTab(Tab tab);
    // The tabs shown: every tab in the school edition, but reports only for a home group.
    std::vector<Tab> visibleTabs() const { return visibleTabs_; }
    QWidget* currentTabContent() const;
    // How the lessons, reports and chats tabs change the main window's place.
    void setNavigation(GroupNavigation navigate) { navigate_ = std::move(navigate); }
    // Opens the pupil history sheet for the target.
    void showHistory(const HistoryTarget& target);
    StudentHistorySheet* historySheet() const { return history_; }
    GroupAccessForm* accessForm() const { return accessForm_; }
    GroupPolicyForm* policyForm() const { return policyForm_; }
    // Puts the code on the clipboard and says so in the notice.
    void copyAccessCode();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshCode();
    void showTab(int index);
    StudentsTab* makeStudentsTab();
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {}) const;

    GroupDetailModel& model_;
    L10n& l10n_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QToolButton* code_ = nullptr;
    QPushButton* edit_ = nullptr;
    QToolButton* notice_ = nullptr;
    QToolButton* error_ = nullptr;
    StudentsTab* studentsTab_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    GroupAccessForm* accessForm_ = nullptr;
    GroupPolicyForm* policyForm_ = nullptr;
    std::vector<Tab> visibleTabs_{Tab::students};
    GroupNavigation navigate_;
    QPointer<StudentHistorySheet> history_;
};

} // namespace Korvane

// The teacher's groups place, and the sheet in which the teacher chooses home groups.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Groups/GroupsModel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class GroupDetailView;
class LessonGroupEditorSheet;
class L10n;
class WorkspaceModel;

// The sheet in which a teacher ticks the school's home groups he belongs to; each tick is saved
// at once and the box follows the saved state.
class GroupSelectionSheet : public QDialog {
    Q_OBJECT

public:
    GroupSelectionSheet(GroupsModel& model, L10n& l10n, QWidget* parent = nullptr);

    QCheckBox* box(const std::string& groupID) const;
    QLabel* emptyText() const { return empty_; }
    QProgressBar* savingIndicator() const { return saving_; }
    QPushButton* closeButton() const { return close_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    GroupsModel& model_;
    L10n& l10n_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* close_ = nullptr;
    QProgressBar* loading_ = nullptr;
    QProgressBar* saving_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox*>> boxes_;
};

// The teacher's Groups place: the list of home and lesson groups beside the detail of the one
// chosen, the toolbar with the editor, the group choice and, in schools, the chats, alerts and
// reports with their counts; deleting after a confirmation.
class GroupsScreen : public QWidget {
    Q_OBJECT

public:
    GroupsScreen(GroupsModel::Environment environment, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~GroupsScreen() override;

    // None while the groups cannot be shown (offline, the public environment, no teacher).
    GroupsModel* model() const { return model_.get(); }
    QListWidget* list() const { return list_; }
    GroupDetailView* detailView() const;
    QLabel* detailPlaceholder() const { return placeholder_; }
    QToolButton* alertsButton() const { return alerts_; }
    QToolButton* reportsButton() const { return reports_; }
    QToolButton* chooseGroupsButton() const { return choose_; }
    QToolButton* newLessonGroupButton() const { return create_; }
    QLabel* alertsBadge() const { return alertsBadge_; }
    QLabel* reportsBadge() const { return reportsBadge_; }
    QToolButton* noticeBanner() const { return notice_; }
    QProgressBar* firstLoadIndicator() const { return firstLoad_; }
    GroupSelectionSheet* selectionSheet() const { return selectionSheet_; }
    QMessageBox* deleteConfirmation() const;
    LessonGroupEditorSheet* editorSheet() const;

    // Selects the rows of these keys ("groep:<id>", "lesgroep:<id>"), as a click would.
    void select(const std::vector<std::string>& keys);
    void openGroupSelection();
    // Counts the home groups' pupils, then asks; the newest preparation wins.
    void prepareDelete(std::vector<GroupEntry> entries);
    bool canDeleteAll(const std::vector<GroupEntry>& entries) const;
    // Opens the lesson-group editor sheet (none: a new group).
    void openEditor(const GroupEntry* existing);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The start-up load, and after it a group selection the sidebar asked for.
    void startLoading();
    void rebuildList();
    void selectionChanged();
    void showDetail();
    void refreshToolbar();
    void showError();
    void editorSaved();
    std::vector<GroupEntry> selectedEntries() const;
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {}) const;

    std::unique_ptr<GroupsModel> model_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    QListWidget* list_ = nullptr;
    QProgressBar* firstLoad_ = nullptr;
    QWidget* noticeBar_ = nullptr;
    QCheckBox* allGroups_ = nullptr;
    QWidget* detailArea_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QPointer<GroupDetailView> detailView_;
    std::unique_ptr<GroupDetailModel> detail_;
    QWidget* offline_ = nullptr;
    QLabel* placeholderSymbol_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QPushButton* placeholderAction_ = nullptr;
    QToolButton* create_ = nullptr;
    QToolButton* choose_ = nullptr;
    QToolButton* chats_ = nullptr;
    QToolButton* alerts_ = nullptr;
    QToolButton* reports_ = nullptr;
    QLabel* alertsBadge_ = nullptr;
    QLabel* reportsBadge_ = nullptr;
    QToolButton* notice_ = nullptr;
    QPointer<GroupSelectionSheet> selectionSheet_;
    QPointer<LessonGroupEditorSheet> editor_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> confirmation_;
    std::vector<std::string> selection_;
    std::uint64_t deletePreparation_ = 0;
    bool rebuilding_ = false;
};

} // namespace Korvane

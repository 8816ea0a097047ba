// The teacher's groups place: the list of home and lesson groups, the chosen one's detail and the toolbar.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"
#include "Korvane/Groups/GroupSelectionSheet.h"
#include "Korvane/Groups/GroupsModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class GroupDetailView;
class LessonGroupEditorSheet;
class L10n;
class WorkspaceModel;

// The groups themselves: the list of home and lesson groups beside the detail of the one chosen,
// the toolbar with the editor, the group choice and, in schools, the chats, alerts and reports with
// their counts; deleting after a confirmation. Loads each time it is shown.
class GroupsContent : public QWidget {
    Q_OBJECT

public:
    GroupsContent(GroupsModel& model, std::shared_ptr<DesktopCore::UserDefaults> defaults, WorkspaceModel& workspace, L10n& l10n,
                  QWidget* parent = nullptr);
    ~GroupsContent() override;

    GroupsModel* model() const { return model_; }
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
    // The group selection sheet is open.
    bool selectingGroups() const { return selectingGroups_; }
    // The groups whose deletion waits for the confirmation, and its body text.
    const std::vector<GroupEntry>& pendingDelete() const { return pendingDelete_; }
    const QString& deleteMessage() const { return deleteMessage_; }
    LessonGroupEditorSheet* editorSheet() const;

    // Selects the rows of these keys ("groep:<id>", "lesgroep:<id>"), as a click would.
    void select(const std::vector<std::string>& keys);
    void openGroupSelection();
    // Counts the home groups' pupils, then asks; each preparation runs on its own and the last to end
    // sets the confirmation.
    void prepareDelete(std::vector<GroupEntry> entries);
    bool canDeleteAll(const std::vector<GroupEntry>& entries) const;
    // The menu for the rows of these keys; empty when none of them has a group left.
    std::unique_ptr<QMenu> contextMenu(const std::vector<std::string>& keys);
    // The Delete key on the list: prepares deleting the selected groups when all of them may go.
    void deleteCommand();
    // The confirmation's Delete: empties the selection and hands the pending groups to the model.
    void confirmDelete();
    // Puts the group's login code on the clipboard; nothing without one.
    void copyAccessCode(const GroupEntry& entry);
    // Opens the lesson-group editor sheet (none: a new group).
    void openEditor(const GroupEntry* existing);

    // The start-up load, and after it a group selection the sidebar asked for.
    void startLoading();
    void selectionChanged();
    void editorSaved();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void listContent();
    void row(const GroupEntry& entry);
    // Clears the notice five seconds after its banner appeared; the banner's going clears it at once.
    void clearNoticeLater();
    void showDetail();
    void refreshToolbar();
    void showError();
    std::vector<GroupEntry> selectedEntries() const;
    QString text(std::string_view key, const std::map<std::string, std::string, std::less<>>& parameters = {}) const;

    GroupsModel* model_;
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
    QTimer* noticeClearing_ = nullptr;
    QPointer<GroupSelectionSheet> selectionSheet_;
    QPointer<LessonGroupEditorSheet> editor_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> confirmation_;
    std::vector<std::string> selection_;
    bool selectingGroups_ = false;
    std::vector<GroupEntry> pendingDelete_;
    QString deleteMessage_;
    bool rebuilding_ = false;
};

// The teacher's Groups place: makes the groups model the first time it is shown and keeps it; shows
// the groups while the tenant and the user's roles allow them, else why not, and offline one notice
// over it all.
class GroupsScreen : public QWidget {
    Q_OBJECT

public:
    GroupsScreen(GroupsModel::Environment environment, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~GroupsScreen() override;

    // None until the screen is first shown.
    GroupsModel* model() const { return model_.get(); }
    // None while the groups cannot be shown (the public environment, no teacher) or before the model.
    GroupsContent* content() const { return content_.data(); }
    void ensureModel();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text(std::string_view key) const;

    GroupsModel::Environment environment_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    std::unique_ptr<GroupsModel> model_;
    QPointer<GroupsContent> content_;
    QVBoxLayout* layout_ = nullptr;
    QProgressBar* waiting_ = nullptr;
    QWidget* offline_ = nullptr;
    QLabel* title_ = nullptr;
};

} // namespace Korvane

// The sidebar: one painted list of places and grouped chats, the offline switch and the profile and help menus.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Window/HelpMenu.h"
#include "Korvane/Workspace/OfflineModeToggle.h"

#include "DesktopCore/UserDefaults.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QListView;
class QTimer;
class QToolButton;

namespace Korvane {

class L10n;
class SchoolNames;
class GroupHeader;
class SidebarDelegate;
class SidebarModel;
class StudentLessonsCache;
class StudentLessonsSection;
class WorkspaceModel;

// The leading column: one painted list of places and grouped chats, with the offline switch and
// the profile and help menus in a bar at its foot.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    // What the profile menu reaches beyond the workspace: the session, the stored settings and the
    // database of the schools' names.
    struct Account {
        std::function<void()> signOut;
        std::function<void(const std::string&)> switchSchool;
        std::function<void()> openSettings;
        FlamelinkStore::DatabaseProvider databases;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        // Where a pupil's lesson models live; none: the process-wide cache.
        StudentLessonsCache* lessons = nullptr;
    };

    SidebarView(WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    void setAccount(Account account);
    QToolButton* profileButton() const { return profile_; }
    HelpMenu* helpButton() const { return help_; }
    QCheckBox* offlineSwitch() const { return offline_; }
    // The switch's row: the mode's symbol and title, then the switch.
    OfflineModeToggle* offlineRow() const { return offlineRow_; }

    QListView* list() const { return list_; }
    SidebarModel* model() const { return model_; }
    // A pupil's lessons section; none for everyone else.
    StudentLessonsSection* lessons() const { return lessons_; }
    // Whether a spinner is on the list (a run works, the lessons load), which turns it.
    bool spinnersTurn() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showChatMenu(const QPoint& position);
    // A group header's actions menu, which is also its row's context menu; nothing for a project.
    void showGroupMenu(const GroupHeader& header, const QPoint& globalPosition);
    void retranslate();
    void fillProfileMenu();
    void showLessonError();
    void followSpinners();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    SidebarModel* model_ = nullptr;
    QListView* list_ = nullptr;
    OfflineModeToggle* offlineRow_ = nullptr;
    QCheckBox* offline_ = nullptr;
    QToolButton* profile_ = nullptr;
    HelpMenu* help_ = nullptr;
    Account account_;
    SchoolNames* schools_ = nullptr;
    StudentLessonsSection* lessons_ = nullptr;
    SidebarDelegate* delegate_ = nullptr;
    QTimer* spinner_ = nullptr;
};

} // namespace Korvane

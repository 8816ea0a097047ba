// The sheet that links existing chats to a local project, and a project's chat row.

#pragma once

#include "Korvane/Projects/DesktopProjectRules.h"
#include "Korvane/Workspace/RunTracker.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <QDialog>
#include <QWidget>

#include <optional>
#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace Korvane {

class L10n;
class WorkspaceModel;

// One line of a project's chat list: pin or chat icon, title, the local-only mark, a run's state and
// the last change.
class ProjectChatRow : public QWidget {
    Q_OBJECT

public:
    ProjectChatRow(const ChatSummary& chat, std::optional<RunTracker::State> running, L10n& l10n, QWidget* parent = nullptr);
};

// The sheet that links existing chats to a local project: the chat list's chats that are neither
// archived nor in the project, narrowed by a search, several chosen at once.
class LinkChatsSheet : public QDialog {
    Q_OBJECT

public:
    LinkChatsSheet(DesktopAgent::DesktopProject project, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* addButton() const { return add_; }
    const std::set<std::string>& selection() const { return selection_; }

    // Links each chosen chat; a link the store refuses keeps the chat where it was and is reported
    // once in the window's notice.
    void linkSelected();

private:
    void refresh();
    void takeSelection();

    DesktopAgent::DesktopProject project_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    LinkCandidates candidates_;
    std::set<std::string> selection_;
    bool refreshing_ = false;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace Korvane

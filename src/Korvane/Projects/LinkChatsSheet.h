// The sheet that links existing chats to a local project, narrowed by a search, several at once.

#pragma once

#include "Korvane/Projects/DesktopProjectRules.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <QDialog>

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
    // Everything the sheet shows; hidden while its project is gone.
    QWidget* content() const { return content_; }
    // The project as the workspace now has it, or none once it is gone: the sheet then shows
    // nothing until it is dismissed or the project returns.
    void follow(const DesktopAgent::DesktopProject* project);

    // Links each chosen chat; a link the store refuses is skipped without a word, and the sheet
    // reloads the projects and closes all the same.
    void linkSelected();

private:
    void refresh();
    void takeSelection();

    std::optional<DesktopAgent::DesktopProject> project_;
    WorkspaceModel& workspace_;
    L10n& l10n_;
    LinkCandidates candidates_;
    std::set<std::string> selection_;
    bool refreshing_ = false;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace Korvane

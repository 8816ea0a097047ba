// The sheet that links existing chats to a local project, narrowed by a search, several at once.

#pragma once

#include "Korvane/Projects/DesktopProjectRules.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <QDialog>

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

    // Links each chosen chat; a link the store refuses is skipped without a word, and the sheet
    // reloads the projects and closes all the same.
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

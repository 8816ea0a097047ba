// The table page of the local projects screen.

#pragma once

#include "DesktopAgent/Store/StoreRecords.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTableWidget;
class QToolButton;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The account's local projects in a table, with the page's toolbar, the rows' menu and the empty
// panel. It navigates and asks nothing itself: what the person chooses goes back to the screen,
// which owns the navigation, the editor sheet and the delete confirmation.
class ProjectsList : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const DesktopAgent::DesktopProject&)> open;
        std::function<void(const DesktopAgent::DesktopProject&)> edit;
        // Asks to delete the project.
        std::function<void(const DesktopAgent::DesktopProject&)> remove;
        std::function<void()> create;
    };

    // The selection is the screen's own, read and written by the table; it must outlive the list.
    ProjectsList(WorkspaceModel* workspace, std::optional<std::string>& selection, Actions actions,
                 std::function<void(const std::vector<std::string>&)> reveal, L10n& l10n, QWidget* parent = nullptr);

    QTableWidget* table() const { return table_; }
    QWidget* emptyPanel() const { return empty_; }
    QToolButton* newButton() const { return new_; }
    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }

    // Lays the rows out again and shows the selection as it stands now.
    void refresh();
    // A new chat that works in the project, with the keyboard in its composer.
    void startChat(const DesktopAgent::DesktopProject& project);
    // The first listed project with this identifier; none for none or an unknown one.
    const DesktopAgent::DesktopProject* projectWithId(const std::optional<std::string>& id) const;

private:
    void refreshButtons();
    const DesktopAgent::DesktopProject* projectAtRow(int row) const;

    WorkspaceModel* workspace_ = nullptr;
    std::optional<std::string>& selection_;
    Actions actions_;
    std::function<void(const std::vector<std::string>&)> reveal_;
    L10n& l10n_;
    QWidget* empty_ = nullptr;
    QWidget* filled_ = nullptr;
    QTableWidget* table_ = nullptr;
    QToolButton* newChat_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* new_ = nullptr;
};

} // namespace Korvane

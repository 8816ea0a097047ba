// One local project's page.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Projects/LinkChatsSheet.h"
#include "Korvane/Projects/ProjectChatsModel.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace Korvane {

class L10n;
class RuntimeHost;
class WorkspaceModel;

// One local project's page: its folders with their approval, its instructions and its chats, with
// the project's actions (reveal, edit, delete, new chat), each folder's (approve, reveal, new chat)
// and each chat's (open, archive or restore, unlink), and the sheet that links more chats.
class ProjectDetailView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        WorkspaceModel* workspace = nullptr;
        RuntimeHost* runtime = nullptr;
        ProjectChatsModel::Sources chats;
        // The folder chooser, opening at a folder; none when cancelled.
        std::function<std::optional<std::string>(const std::string& start)> chooseFolder;
        std::function<void(const std::vector<std::string>&)> reveal;
        std::function<void(const DesktopAgent::DesktopProject&)> edit;
        std::function<void(const DesktopAgent::DesktopProject&)> remove;
    };

    ProjectDetailView(std::string projectId, Services services, L10n& l10n, QWidget* parent = nullptr);

    const std::string& projectId() const { return projectId_; }
    // The project as the workspace lists it now; none once it is gone.
    const DesktopAgent::DesktopProject* project() const;
    ProjectChatsModel& model() { return *model_; }
    QLabel* title() const { return title_; }
    QListWidget* chatList() const { return chats_; }
    QCheckBox* archivedBox() const { return archived_; }
    QPushButton* linkButton() const { return link_; }
    LinkChatsSheet* linkSheet() const { return linkSheet_; }
    QWidget* notFound() const { return notFound_; }
    // The approve buttons of the folders that are not approved, in folder order.
    std::vector<QPushButton*> approveButtons() const;
    // The model's chats of the archive state shown, pinned ones first.
    std::vector<ChatSummary> visibleChats() const;
    // The chat list reloads whenever this changes: the project's links and the listed chats' titles.
    std::string reloadKey() const;

    void approveFolder(const std::string& folder);
    void startChatInFolder(const std::string& folder);
    void startChatInProject();
    void openChat(const std::string& chatId);
    void toggleArchived(const ChatSummary& chat);
    void unlinkChat(const std::string& chatId);
    void openLinkSheet();

private:
    void rebuild();
    void refreshChats();
    void reloadIfKeyChanged();
    QWidget* folderRow(const DesktopAgent::DesktopProject& project, const std::string& folder);

    std::string projectId_;
    Services services_;
    L10n& l10n_;
    std::unique_ptr<ProjectChatsModel> model_;
    std::optional<std::string> loadedKey_;
    bool showArchived_ = false;
    QLabel* title_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* notFound_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* folders_ = nullptr;
    QWidget* instructionsSection_ = nullptr;
    QLabel* instructions_ = nullptr;
    QCheckBox* archived_ = nullptr;
    QPushButton* link_ = nullptr;
    QListWidget* chats_ = nullptr;
    QLabel* chatsEmpty_ = nullptr;
    QWidget* chatsLoading_ = nullptr;
    QPointer<LinkChatsSheet> linkSheet_;
};

} // namespace Korvane

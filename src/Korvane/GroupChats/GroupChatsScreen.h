// The group chats page: the list of lesson groups' chats beside the open one.

#pragma once

#include "Korvane/GroupChats/GroupChatsContent.h"
#include "Korvane/GroupChats/GroupChatsModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QStackedLayout;

namespace Korvane {

class L10n;
class UnavailableView;
class WorkspaceModel;

// The page of the lesson groups' chats. One model for the page's life, whichever chat it shows and
// across going offline and back; offline the page is a placeholder, online it is the content, built
// anew each time the page comes back online.
class GroupChatsScreen : public QWidget {
    Q_OBJECT

public:
    struct Services {
        SignedInContext context;
        std::shared_ptr<CloudBackend::Functions> functions;
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
        // Replaces the callable (tests).
        GroupChatsModel::Call call;
    };

    GroupChatsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~GroupChatsScreen() override;

    GroupChatsModel& model() { return *model_; }
    // None while offline.
    GroupChatsContent* content() const { return content_; }
    // The chat the destination names; the same screen and model serve every chat.
    void setChatID(std::optional<std::string> chatID);
    const std::optional<std::string>& chatID() const { return chatID_; }
    // The open chat's name, else the page's title.
    QString title() const;

    // The content's parts and commands; none while offline.
    GroupChatsPolling* polling() const { return content_ ? &content_->polling() : nullptr; }
    QListWidget* chatList() const { return content_ ? content_->chatList() : nullptr; }
    QStackedWidget* detail() const { return content_ ? content_->detail() : nullptr; }
    ConversationView* conversationView() const { return content_ ? content_->conversationView() : nullptr; }
    QToolButton* toolbarButton(const char* name) const { return content_ ? content_->toolbarButton(name) : nullptr; }
    QMenu* optionsMenu() const { return content_ ? content_->optionsMenu() : nullptr; }
    QWidget* listColumn() const { return content_ ? content_->listColumn() : nullptr; }
    void openCreateSheet(std::optional<std::string> preselectedGroup = std::nullopt);
    void openAISheet();
    void openManagementSheet();
    void openPins();
    void openActivity();
    void showQuestion(const GroupChatMessage& message);
    void refreshNow();

Q_SIGNALS:
    void titleChanged(const QString& title);

private:
    void showContent();
    void updateTitle();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    GroupChatsContent::Services contentServices_;
    std::unique_ptr<GroupChatsModel> model_;
    std::optional<std::string> chatID_;
    QStackedLayout* layout_ = nullptr;
    UnavailableView* offline_ = nullptr;
    QPointer<GroupChatsContent> content_;
    QString shownTitle_;
};

} // namespace Korvane

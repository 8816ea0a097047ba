// The group chats page while online: the list column, the open chat and the toolbar commands.

#pragma once

#include "Korvane/GroupChats/GroupChatsModel.h"
#include "Korvane/GroupChats/GroupChatsPolling.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QLabel;
class QListWidget;
class QMenu;
class QMessageBox;
class QProgressBar;
class QToolButton;
class QStackedWidget;

namespace Korvane {

class ConversationView;
class UnavailableView;
class L10n;
class WorkspaceModel;

// The list column on the leading side, the open chat or a placeholder beside it, and the open
// chat's commands in the toolbar, over the screen's model. The list is polled every 15 seconds and
// the open chat every 5 while the content is shown; the polls, sheets and alert go with it. A row
// chosen in the list becomes the window's destination. Built only by the group chats screen.
class GroupChatsContent : public QWidget {
    Q_OBJECT

public:
    struct Services {
        std::shared_ptr<DesktopCore::UserDefaults> defaults;
        std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
    };
    static constexpr double defaultListWidth = 260;

    GroupChatsContent(GroupChatsModel& model, std::optional<std::string> chatID, Services services,
                      WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~GroupChatsContent() override;

    // The stored "native.groupChats.listWidth", else 260.
    static int listColumnWidth(const DesktopCore::UserDefaults* defaults);

    GroupChatsPolling& polling() { return *polling_; }
    void setChatID(std::optional<std::string> chatID);
    const std::optional<std::string>& chatID() const { return chatID_; }
    // The open chat's name, else the page's title.
    QString title() const;

    QListWidget* chatList() const { return list_; }
    QStackedWidget* detail() const { return detail_; }
    ConversationView* conversationView() const { return conversation_; }
    QToolButton* toolbarButton(const char* name) const;
    QMenu* optionsMenu() const { return options_; }
    QWidget* listColumn() const { return listColumn_; }
    void openCreateSheet(std::optional<std::string> preselectedGroup = std::nullopt);
    void openAISheet();
    void openManagementSheet();
    void openPins();
    void openActivity();
    void showQuestion(const GroupChatMessage& message);
    void refreshNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString text(std::string_view key) const;
    void refresh();
    void refreshList();
    void refreshToolbar();
    void refreshDetail();
    void updatePolling();
    void showError();
    void rowChosen();

    WorkspaceModel& workspace_;
    L10n& l10n_;
    GroupChatsModel& model_;
    std::unique_ptr<GroupChatsPolling> polling_;
    std::optional<std::string> chatID_;
    QLabel* title_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* create_ = nullptr;
    QToolButton* activity_ = nullptr;
    QToolButton* pins_ = nullptr;
    QToolButton* manage_ = nullptr;
    QToolButton* ask_ = nullptr;
    QToolButton* optionsButton_ = nullptr;
    QMenu* options_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QWidget* listColumn_ = nullptr;
    QWidget* failureBlock_ = nullptr;
    QLabel* sectionHeader_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QProgressBar* listSpinner_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    QStackedWidget* detail_ = nullptr;
    UnavailableView* placeholder_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* failed_ = nullptr;
    ConversationView* conversation_ = nullptr;
    QPointer<QMessageBox> alert_;
    std::string shownList_;
    bool choosing_ = false;
};

} // namespace Korvane

// The group chats page: the list of lesson groups' chats beside the open one.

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
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace Korvane {

class ConversationView;
class UnavailableView;
class L10n;
class WorkspaceModel;

// The page of the lesson groups' chats: the list column on the leading side, the open chat or a
// placeholder beside it, and the open chat's commands in the toolbar. One model for the page's
// life, whichever chat it shows; the list is polled every 15 seconds and the open chat every 5
// while the page is shown and online. A row chosen in the list becomes the window's destination.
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
    static constexpr double defaultListWidth = 260;

    GroupChatsScreen(Services services, WorkspaceModel& workspace, L10n& l10n, QWidget* parent = nullptr);
    ~GroupChatsScreen() override;

    GroupChatsModel& model() { return *model_; }
    GroupChatsPolling& polling() { return *polling_; }
    // The chat the destination names; the same screen and model serve every chat.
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

Q_SIGNALS:
    void titleChanged(const QString& title);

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
    std::unique_ptr<GroupChatsModel> model_;
    std::unique_ptr<GroupChatsPolling> polling_;
    std::optional<std::string> chatID_;
    QWidget* offline_ = nullptr;
    QWidget* content_ = nullptr;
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

// The sheet with one pupil's or anonymous account's AI chats: the list, and the chosen chat's turns beside it.

#pragma once

#include "Korvane/Groups/GroupDetailModel.h"

#include <QDialog>
#include <QString>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

class QFont;
class QLabel;
class QListWidget;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace Korvane {

class L10n;

// One pupil's or anonymous account's AI chats: the list on the left, the chosen chat's turns on
// the right. The newest choice's messages win.
class StudentHistorySheet : public QDialog {
    Q_OBJECT

public:
    StudentHistorySheet(GroupDetailModel& model, HistoryTarget target, L10n& l10n, QWidget* parent = nullptr);
    QListWidget* chatList() const { return chats_; }
    QLabel* listState() const { return state_; }
    QProgressBar* busyIndicator() const { return busy_; }
    bool loading() const { return loading_; }
    const std::vector<NativeChatMessage>& messages() const { return messages_; }
    // How many of `messages` have their items built yet.
    std::size_t builtMessageCount() const { return builtMessages_; }
    QScrollArea* conversation() const { return conversation_; }
    static constexpr std::size_t messagePage = 8;
    const HistoryTarget& target() const { return target_; }
    // A chat's title as its row shows it: at most two lines of `width`, the second cut with an ellipsis.
    static QString titleText(const QString& title, const QFont& font, int width);
    // A chat's creation moment as its row shows it.
    static QString createdText(std::chrono::system_clock::time_point created);

Q_SIGNALS:
    // After the chats arrived or failed, and after each message fetch.
    void settled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The target's account (looked up by the pupil's e-mail when it has none), then its chats.
    void loadChats();
    void showChats(std::expected<std::vector<GroupDetailModel::ChatSummary>, std::string> result);
    struct ChatRow {
        QWidget* widget;
        QString spoken;
    };
    // The list is a fixed 240 wide: a row's height is the one its wrapped title needs there.
    static constexpr int chatRowWidth = 224;
    // One chat's row: its title on at most two lines, then its creation moment; and the row's
    // accessible text.
    ChatRow chatRow(const GroupDetailModel::ChatSummary& chat);
    void loadMessages();
    void showMessages();
    void buildVisibleMessages();
    // The prompt bubble, when there is a prompt, and the rendered answer of one message.
    void messageItem(const NativeChatMessage& message);
    // Over the chat list: the progress while loading, else a failure in red, else the empty
    // list's title, else nothing.
    void listOverlay();
    void placeState();
    GroupDetailModel& model_;
    HistoryTarget target_;
    L10n& l10n_;
    QListWidget* chats_ = nullptr;
    QLabel* state_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QScrollArea* conversation_ = nullptr;
    std::size_t builtMessages_ = 0;
    bool loading_ = true;
    std::optional<std::string> listError_;
    std::vector<NativeChatMessage> messages_;
    // Counts choices, so an older fetch's reply is dropped.
    int generation_ = 0;
};

} // namespace Korvane

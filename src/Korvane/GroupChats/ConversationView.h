// The open group chat: its messages, banners and composer.

#pragma once

#include "Korvane/GroupChats/GroupChatRecords.h"

#include <QWidget>

#include <cstdint>
#include <string_view>

class QLabel;
class QMenu;
class QListView;
class QProgressBar;
class QPushButton;
class QShortcut;
class QToolButton;
class QFrame;
class QVariantAnimation;

namespace Korvane {

class ComposerTextView;
class GroupChatMessageRows;
class GroupChatsModel;
class L10n;
class MessageBubble;

// The open group chat: the archived banner, the messages (older ones on request), the AI banner
// and, unless the chat is archived, the reply bar, the message field with its send button and the
// character counter. Everything it does is a model operation or a change of the model's draft or
// reply target; it follows the model's conversation as reads arrive, keeping its rows by id.
class ConversationView : public QWidget {
    Q_OBJECT

public:
    static constexpr int composerMinimum = 44;
    static constexpr int composerMaximum = 180;

    ConversationView(GroupChatsModel& model, L10n& l10n, QWidget* parent = nullptr);

    // Takes the model's conversation and flags; scrolls to the end when the model asks.
    void refresh();
    void focusComposer();

    QListView* messageList() const { return list_; }
    GroupChatMessageRows& rows() const { return *rows_; }
    // What every bubble is told about the chat: archived, whether the user may pin, the pin limit.
    const MessageBubble& bubbles() const { return *delegate_; }
    ComposerTextView* composer() const { return composer_; }
    // The rounded, outlined ground the message field sits in.
    QWidget* composerGround() const { return composerGround_; }
    QToolButton* sendButton() const { return send_; }
    QLabel* counter() const { return counter_; }
    QWidget* replyBar() const { return replyBar_; }
    QWidget* writingArea() const { return writing_; }
    QFrame* archivedBanner() const { return archivedBanner_; }
    QFrame* aiBanner() const { return aiBanner_; }
    QLabel* aiBannerText() const { return aiText_; }
    QProgressBar* aiBannerSpinner() const { return aiSpinner_; }
    QPushButton* olderButton() const { return older_; }
    QProgressBar* olderSpinner() const { return olderSpinner_; }
    QProgressBar* sendSpinner() const { return sendSpinner_; }
    // The context menu of a message row, as a secondary click shows it.
    void showMessageMenu(int row, const QPoint& globalPosition);
    QMenu* messageMenu(int row);

Q_SIGNALS:
    void questionRequested(const Korvane::GroupChatMessage& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text(std::string_view key) const;
    // The counter's "count / 4000".
    QString counterText(std::size_t count) const;
    void scrollToEnd(bool animated);
    // Puts the older-messages button and the empty text where the list's rows begin.
    void placeLeadingRows();
    // The list's padding above its first row.
    static constexpr int olderSpace = 16;

    GroupChatsModel& model_;
    L10n& l10n_;
    GroupChatMessageRows* rows_ = nullptr;
    MessageBubble* delegate_ = nullptr;
    QFrame* archivedBanner_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* older_ = nullptr;
    QProgressBar* olderSpinner_ = nullptr;
    QLabel* empty_ = nullptr;
    QFrame* aiBanner_ = nullptr;
    QLabel* aiIcon_ = nullptr;
    QProgressBar* aiSpinner_ = nullptr;
    QLabel* aiText_ = nullptr;
    QFrame* divider_ = nullptr;
    QWidget* writing_ = nullptr;
    QWidget* replyBar_ = nullptr;
    QLabel* replyText_ = nullptr;
    QShortcut* replyEscape_ = nullptr;
    QWidget* composerGround_ = nullptr;
    ComposerTextView* composer_ = nullptr;
    QToolButton* send_ = nullptr;
    QProgressBar* sendSpinner_ = nullptr;
    QLabel* counter_ = nullptr;
    QVariantAnimation* scroll_ = nullptr;
    std::int64_t scrolledTo_ = -1;
    bool shownOnce_ = false;
};

} // namespace Korvane

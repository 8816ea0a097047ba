// The row delegate that draws one group chat message as a bubble.

#pragma once

#include "Korvane/GroupChats/GroupChatRecords.h"

#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <unordered_map>

namespace Korvane {

class GroupChatMessageRows;

// Draws one message of a conversation as a bubble: own messages on the trailing side tinted in the
// accent, AI messages with a purple border and the sparkles symbol; the header with author, time,
// a pin marker and, while hovered in a chat that is not archived, the reply button; the quoted
// message; the link to the AI request behind an answer; then the text. Rows are painted, never
// built as widgets, so a long conversation costs only what is on screen.
class MessageBubble : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 560;
    static constexpr int padding = 10;
    static constexpr int sideSpace = 60;
    static constexpr int rowSpacing = 10;

    MessageBubble(const GroupChatMessageRows& rows, QObject* parent = nullptr);

    // Texts of the current language for the fixed labels.
    std::function<QString(std::string_view key)> text;
    bool archived = false;
    // The user may pin and unpin in this chat: a manager of a chat that is not archived.
    bool canManage = false;
    // The chat holds the most pinned messages it may: pinning another is disabled, unpinning never.
    bool pinLimitReached = false;
    // What the bubble's actions do with the message of their row; the bubble never calls the model.
    std::function<void(const GroupChatMessage&)> reply;
    std::function<void(const GroupChatMessage&)> pin;
    std::function<void(const GroupChatMessage&)> showQuestion;
    // The message is one of the conversation's pinned ones.
    bool pinned(const GroupChatMessage& message) const;
    // Room above the first row, where the list's older-messages button scrolls with the rows.
    int firstRowInset = 0;

    struct Layout {
        QRect bubble;
        QRect header;
        QRect replyButton;
        QRect quote;
        QRect link;
        QRect body;
        int height = 0;
    };
    Layout layout(const QStyleOptionViewItem& option, const GroupChatMessage& message) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Tooltips of the header: the full date and time over the time, the pinned text over the pin.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override;
    // A click on a message's text lays a selectable copy of it over the painted one, so that part
    // of it can be selected and copied; it goes when the row loses focus.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    // What the pointer at `at` shows as tooltip; empty over the rest of the row.
    QString toolTip(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint at) const;

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QString label(std::string_view key) const;
    // The option of a row with the first row's inset taken off its top.
    QStyleOptionViewItem inset(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QString quoteText(const GroupChatMessage& message) const;

    // Heights by message id: a list of thousands is laid out again on every insert, and measuring
    // wrapped text is what that costs. An entry holds while the width, the font and the content
    // it was measured for stay.
    struct Height {
        int width = 0;
        int lineHeight = 0;
        std::size_t content = 0;
        int height = 0;
    };
    mutable std::unordered_map<std::string, Height> heights_;

    const GroupChatMessageRows& rows_;
    // The row whose text is open for selection: its painted text gives way.
    mutable QPersistentModelIndex selecting_;
};

} // namespace Korvane

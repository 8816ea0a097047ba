// The rows of an open group chat, one per message.

#pragma once

#include "Korvane/GroupChats/GroupChatRecords.h"

#include <QAbstractListModel>
#include <QStringList>

#include <string>
#include <unordered_set>
#include <vector>

namespace Korvane {

// The rows of an open conversation, one per message, keyed by message id. An update that keeps
// the ids in order only changes the rows whose message changed; one that adds messages around the
// held ones (a newer read, an older page) inserts just those rows; anything else rebuilds.
class GroupChatMessageRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { messageIDRole = Qt::UserRole + 1, sequenceRole };

    explicit GroupChatMessageRows(QObject* parent = nullptr);

    const GroupChatMessage& message(int row) const { return messages_.at(static_cast<std::size_t>(row)); }
    const std::vector<GroupChatMessage>& messages() const { return messages_; }
    bool isPinned(const std::string& id) const { return pinned_.contains(id); }
    std::size_t pinnedCount() const { return pinnedCount_; }

    // The time of day a message was written, in the locale's short form; empty without a time.
    static QString timeOfDay(const GroupChatMessage& message);
    // The date, abbreviated, and the time with its seconds: the tooltip of the time of day.
    static QString fullTime(const GroupChatMessage& message);
    // "author, time, text" without the empty parts: what a screen reader says for the row.
    static QString accessibleText(const GroupChatMessage& message);

    // The named actions every row offers assistive technology beside its text (none while the chat
    // is archived); performing one on a row asks for it with `actionRequested`.
    void setRowActions(const QStringList& names);

    // The conversation's messages and pinned list; what the view shows afterwards.
    void update(const std::vector<GroupChatMessage>& messages, const std::vector<GroupChatMessage>& pinned);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Editable only so that a message's text can be opened for selection; nothing is written back.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

Q_SIGNALS:
    void actionRequested(int row, const QString& name);

private:
    QStringList rowActions_;
    std::vector<GroupChatMessage> messages_;
    std::unordered_set<std::string> pinned_;
    std::size_t pinnedCount_ = 0;
};

} // namespace Korvane

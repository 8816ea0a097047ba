// How an open group chat's message rows are updated in place and read out.

#include "Korvane/GroupChats/GroupChatMessageRows.h"

#include "Korvane/Widgets/RowActions.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <unordered_map>

namespace Korvane {

// Holds the open chat's messages as a flat list model and reconciles them with each full list
// passed to update. That method first settles the pins, then looks for the held messages as one
// unbroken run in the new list, and either inserts rows around that run or resets the model. The
// static text helpers feed the accessible text that data returns. Named row actions travel the
// other way: setData checks a name against the offered ones and passes it on as a signal, storing
// nothing.
GroupChatMessageRows::GroupChatMessageRows(QObject* parent) : QAbstractListModel(parent) {}

QString GroupChatMessageRows::timeOfDay(const GroupChatMessage& message)
{
    if (!message.createdAt) return {};
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(message.createdAt->time_since_epoch()).count();
    // QDateTime turns the stored instant into the machine's local time zone, so the same message
    // can read differently on two machines.
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(milliseconds).time(), QLocale::ShortFormat);
}

QString GroupChatMessageRows::fullTime(const GroupChatMessage& message)
{
    if (!message.createdAt) return {};
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(message.createdAt->time_since_epoch()).count();
    const auto moment = QDateTime::fromMSecsSinceEpoch(milliseconds);
    const QLocale locale;
    // The locale's long date without the weekday and with the month abbreviated.
    auto dateFormat = locale.dateFormat(QLocale::LongFormat);
    // For example, "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" here and "MMM d, yyyy" after the
    // next replacement.
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    auto timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // "h:mm AP" becomes "h:mm:ss AP"; a format that already has seconds is left alone, or they
    // would appear twice.
    if (!timeFormat.contains(QLatin1Char('s'))) timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return locale.toString(moment.date(), dateFormat.trimmed()) + QLatin1Char(' ') + locale.toString(moment.time(), timeFormat);
}

QString GroupChatMessageRows::accessibleText(const GroupChatMessage& message)
{
    QStringList parts;
    for (const auto& part : {QString::fromStdString(message.author), timeOfDay(message), QString::fromStdString(message.text)})
        if (!part.isEmpty()) parts << part;
    return parts.join(QStringLiteral(", "));
}

Qt::ItemFlags GroupChatMessageRows::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

void GroupChatMessageRows::setRowActions(const QStringList& names)
{
    if (names == rowActions_) return;
    rowActions_ = names;
    // With no rows the last index would be row -1, so nothing is signalled.
    if (!messages_.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {rowActionsRole});
}

bool GroupChatMessageRows::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != rowActionsRole || !index.isValid() || index.row() >= rowCount()) return false;
    const auto name = value.toString();
    // Once the offered names are cleared, each request is refused here.
    if (!rowActions_.contains(name)) return false;
    Q_EMIT actionRequested(index.row(), name);
    return true;
}

int GroupChatMessageRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QVariant GroupChatMessageRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& message = messages_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(message.text);
    case Qt::AccessibleTextRole: return accessibleText(message);
    case messageIDRole: return QString::fromStdString(message.id);
    case sequenceRole: return static_cast<qlonglong>(message.sequence);
    case rowActionsRole: return rowActions_;
    default: return {};
    }
}

void GroupChatMessageRows::update(const std::vector<GroupChatMessage>& messages, const std::vector<GroupChatMessage>& pinned)
{
    std::unordered_set<std::string> pins;
    for (const auto& message : pinned) pins.insert(message.id);
    // A changed pin redraws its row as a change of that row.
    std::vector<std::string> pinChanges;
    for (const auto& id : pins)
        if (!pinned_.contains(id)) pinChanges.push_back(id);
    for (const auto& id : pinned_)
        if (!pins.contains(id)) pinChanges.push_back(id);
    // Replaced before any model signal goes out, because a repaint set off by one may ask
    // isPinned.
    pinned_ = std::move(pins);
    pinnedCount_ = pinned.size();

    // Where the held messages sit in the new list: one block, in order, or a rebuild.
    std::size_t start = 0;
    bool block = !messages_.empty() && messages.size() >= messages_.size();
    if (block) {
        // The keys are views into the ids of the incoming list, which outlives this map.
        std::unordered_map<std::string_view, std::size_t> position;
        position.reserve(messages.size());
        for (std::size_t index = 0; index < messages.size(); ++index) position.emplace(messages[index].id, index);
        const auto found = position.find(messages_.front().id);
        // The run must fit: three held messages whose first is found at position 3 of five would
        // need six, so the model resets.
        block = found != position.end() && found->second + messages_.size() <= messages.size();
        if (block) {
            start = found->second;
            // A changed sequence under the same id also breaks the run.
            for (std::size_t index = 0; index < messages_.size() && block; ++index)
                block = messages[start + index].id == messages_[index].id && messages[start + index].sequence == messages_[index].sequence;
        }
    }
    if (!block) {
        beginResetModel();
        messages_ = messages;
        endResetModel();
        return;
    }
    std::vector<int> changed;
    for (std::size_t index = 0; index < messages_.size(); ++index) {
        const auto& incoming = messages[start + index];
        // A pin is not part of the held message's row data here, so a row with an equal message
        // still counts as changed when its pin did.
        if (!(incoming == messages_[index]) ||
            std::ranges::find(pinChanges, incoming.id) != pinChanges.end()) {
            messages_[index] = incoming;
            // Recorded as the row's number after the older rows go in. Held c, d against incoming
            // a, b, c, d, e gives start 2, so a changed d is noted as row 3.
            changed.push_back(static_cast<int>(start + index));
        }
    }
    if (start > 0) {
        beginInsertRows({}, 0, static_cast<int>(start) - 1);
        messages_.insert(messages_.begin(), messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(start));
        endInsertRows();
    }
    // The size now includes the rows put in front, so only the tail is left: in that example four
    // of five are held and row 4 is added.
    if (messages_.size() < messages.size()) {
        beginInsertRows({}, static_cast<int>(messages_.size()), static_cast<int>(messages.size()) - 1);
        messages_.insert(messages_.end(), messages.begin() + static_cast<std::ptrdiff_t>(messages_.size()), messages.end());
        endInsertRows();
    }
    // Sent last, since the noted numbers are right only once the insertions are done.
    for (const int row : changed) Q_EMIT dataChanged(index(row), index(row));
}

} // namespace Korvane

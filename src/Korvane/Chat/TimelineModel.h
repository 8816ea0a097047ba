// The chat's turns as the timeline shows them.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/MessageSnapshot.h"

#include <QAbstractListModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvane {

// The chat's turns as the timeline shows them: one row per message, keyed by the message id and a
// revision hash of what the row shows. Each snapshot of the store is diffed against the rows held:
// rows whose id and revision stay are left alone, so the view rebuilds only what changed; a
// snapshot that reorders known messages resets the model.
class TimelineModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, RevisionRole, StreamingRole };

    // The answer of the chat's running turn, laid over its stored message while it streams. Until
    // the store holds that message, no row shows it.
    struct LiveAnswer {
        std::string messageId;
        std::string text;
        // What the run has thought, logged and planned so far.
        std::string reasoning{};
        std::vector<DesktopAgent::AgentTimelineStep> steps{};
        std::optional<DesktopAgent::AgentPlan> plan{};
        // A workflow's run: its row shows the stored message, still as a running turn.
        bool workflow = false;
        // The stored message with what a chat run has produced so far in place of its own.
        ChatMessage over(const ChatMessage& stored) const;
    };

    // A row reads its message where the model's snapshot (or the live answer's overlay) holds it.
    struct Row {
        const ChatMessage* source = nullptr;
        std::uint64_t revision = 0;
        bool streaming = false;
        // The live run is a workflow's: the row shows the stored message, still running.
        bool workflowRun = false;
        const ChatMessage& message() const { return *source; }
    };

    // What the last apply() did, for the view and for tests.
    struct Diff {
        int inserted = 0;
        int removed = 0;
        int changed = 0;
        bool reset = false;
    };

    explicit TimelineModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    std::optional<int> indexOf(const std::string& messageId) const;

    // Shares the snapshot's messages: rows point into it, nothing is copied.
    Diff apply(MessageSnapshot messages, const std::optional<LiveAnswer>& live = std::nullopt);
    // Holds a copy of `messages`.
    Diff apply(const std::vector<ChatMessage>& messages, const std::optional<LiveAnswer>& live = std::nullopt);
    // Only the live answer changed since the last apply: touches the rows it leaves and reaches,
    // nothing else.
    Diff applyLive(const std::optional<LiveAnswer>& live);

    // Changes with every field a message view shows; equal for equal messages.
    static std::uint64_t revisionOf(const ChatMessage& message, bool streaming, bool workflowRun = false);

private:
    void reindex();
    void replaceRow(int index, Row row, Diff& diff);

    std::vector<Row> rows_;
    std::unordered_map<std::string, int> indexById_;
    // What the rows point into: the last snapshot applied and the live answer laid over its message.
    MessageSnapshot snapshot_;
    std::shared_ptr<const ChatMessage> overlay_;
    // The stored message under the live answer's overlay, in `snapshot_`.
    const ChatMessage* liveSource_ = nullptr;
};

} // namespace Korvane

// The chat's turns as the timeline shows them, each store snapshot diffed against the rows held.

#include "Korvane/Chat/TimelineModel.h"

#include <functional>
#include <string_view>
#include <unordered_set>

namespace Korvane {

namespace {

// Turns each snapshot of a chat into list rows that point into it, and reports the difference to
// attached views as removals, insertions, changed ranges or one reset. apply() first hashes each
// message with revisionOf() and matches it to a held row by id, without touching the rows; only
// then does it edit them. applyLive() skips that pass and swaps the overlay under the streaming
// row. Rows hold bare pointers, so the old snapshot and overlay may be released only after the
// rows point elsewhere.
class RevisionHash {
public:
    void add(std::string_view text)
    {
        // std::hash promises equal results only within one run of the program, so a revision must
        // not be stored or compared across runs.
        mix(std::hash<std::string_view>{}(text));
        mix(text.size());
    }
    void add(const std::optional<std::string>& text)
    {
        // The flag keeps an absent text apart from an empty one: absent mixes only 0, empty mixes
        // 1 and then the empty text with its size 0.
        mix(text.has_value());
        if (text) add(std::string_view(*text));
    }
    void add(const std::vector<std::string>& list)
    {
        // The count marks where a list ends, so an entry moving between neighbouring lists shows:
        // {a},{b} mixes 1,a,1,b while {a,b},{} mixes 2,a,b,0.
        mix(list.size());
        for (const auto& text : list) add(std::string_view(text));
    }
    // Without this exact match a std::string would convert equally well to string_view and to
    // optional, and the call would be ambiguous.
    void add(const std::string& text) { add(std::string_view(text)); }
    void mix(std::uint64_t value)
    {
        // The 64-bit mixer of splitmix, so neighbouring sizes and flags spread over the whole word.
        value += 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2);
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
        // The old state went into value above as well, so the order of the calls matters and
        // swapped fields give another hash.
        state_ ^= value ^ (value >> 31);
    }
    std::uint64_t value() const { return state_; }

private:
    std::uint64_t state_ = 0x84222325cbf29ce4ULL;
};

} // namespace

TimelineModel::TimelineModel(QObject* parent) : QAbstractListModel(parent) {}

int TimelineModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, out-of-range, nested and other models' indexes, so the row access below
    // stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(entry.message().prompt);
    case IdRole: return QString::fromStdString(entry.message().id);
    case RevisionRole: return QVariant::fromValue<qulonglong>(entry.revision);
    case StreamingRole: return entry.streaming;
    default: return {};
    }
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    auto names = QAbstractListModel::roleNames();
    names.insert(IdRole, "messageId");
    names.insert(RevisionRole, "revision");
    names.insert(StreamingRole, "streaming");
    return names;
}

std::optional<int> TimelineModel::indexOf(const std::string& messageId) const
{
    const auto found = indexById_.find(messageId);
    if (found == indexById_.end()) return std::nullopt;
    return found->second;
}

ChatMessage TimelineModel::LiveAnswer::over(const ChatMessage& stored) const
{
    ChatMessage shown = stored;
    // A workflow's row keeps its stored content; the other live fields are ignored, and only the
    // row's flags show that it runs.
    if (workflow) return shown;
    shown.response = text;
    shown.editReasoning() = reasoning;
    shown.editSteps() = steps;
    // Text, reasoning and steps replace the stored ones even when empty, but a missing live plan
    // leaves the stored plan in place.
    if (plan) shown.editPlan() = plan;
    return shown;
}

// Walks the message field by field in a fixed order. A newly displayed field has to be mixed in
// here too, otherwise apply() takes the row for unchanged and emits no dataChanged for it.
std::uint64_t TimelineModel::revisionOf(const ChatMessage& message, bool streaming, bool workflowRun)
{
    RevisionHash hash;
    // The run's flags count as content: when a run ends with the same text, the row still gets a
    // new revision and is redrawn.
    hash.mix(streaming);
    hash.mix(workflowRun);
    for (const auto* text : {&message.prompt, &message.response, &message.status, &message.label,
                             &message.modelIdentifier, &message.reasoning(), &message.type})
        hash.add(*text);
    hash.mix(message.steps().size());
    for (const auto& step : message.steps()) {
        hash.add(step.id);
        hash.add(step.label);
        // Status sits above the low byte and kind within it, so status 2 with kind 3 gives 515;
        // the pair stays distinct while kind is below 256.
        hash.mix(static_cast<std::uint64_t>(step.status) << 8 | static_cast<std::uint64_t>(step.kind));
        hash.add(step.detail);
        hash.add(step.filePath);
    }
    hash.mix(message.todos().size());
    for (const auto& todo : message.todos()) {
        hash.add(todo.content);
        hash.mix(static_cast<std::uint64_t>(todo.status));
    }
    hash.mix(message.plan().has_value());
    if (message.plan()) hash.add(message.plan()->toJSON().jsonString());
    hash.mix(message.deepAgent().has_value());
    if (message.deepAgent()) hash.add(message.deepAgent()->toJSON().jsonString());
    hash.add(message.stopReason());
    hash.mix(message.attachments().size());
    for (const auto& attachment : message.attachments()) hash.add(attachment.jsonString());
    for (const auto* list : {&message.images(), &message.internetURLs(), &message.toolUse(), &message.responseParts(),
                             &message.fileNames(), &message.imageNames(), &message.imagePaths(), &message.repeatDocuments(),
                             &message.documentExportNames()})
        hash.add(*list);
    hash.mix(message.textAnnotations().size());
    for (const auto& annotation : message.textAnnotations()) {
        hash.add(annotation.id());
        hash.add(annotation.comment);
    }
    hash.add(message.regeneratedFromChatberichtId());
    hash.mix(message.versions().size());
    hash.mix(message.sourceUsage().size());
    hash.mix(message.sourceWarning().size());
    hash.add(message.quizJSON());
    // The added 1 separates no answers object (0) from an empty one (1); three answers give 4.
    hash.mix(message.quizAnswers() ? message.quizAnswers()->size() + 1 : 0);
    hash.add(message.workflowId());
    hash.mix(message.workflowSteps().size());
    for (const auto& step : message.workflowSteps()) {
        hash.add(step.id);
        hash.add(step.message);
        // Two choices and five memory entries give 131077; the two counts stay apart while memory
        // holds fewer than 65536 entries.
        hash.mix(step.choices.size() << 16 | step.memory.size());
    }
    hash.mix(static_cast<std::uint64_t>(message.awaitingApproval) << 1 | static_cast<std::uint64_t>(message.awaitingWorkflowInput));
    hash.add(message.workflowReturnLabel());
    hash.add(message.n8nStepLabel());
    hash.add(message.n8nResumeID());
    hash.mix(message.n8nChoices().size());
    return hash.value();
}

TimelineModel::Diff TimelineModel::apply(const std::vector<ChatMessage>& messages, const std::optional<LiveAnswer>& live)
{
    return apply(std::make_shared<const std::vector<ChatMessage>>(messages), live);
}

TimelineModel::Diff TimelineModel::apply(MessageSnapshot snapshot, const std::optional<LiveAnswer>& live)
{
    // Rows point into the snapshot, so a streaming answer costs one hash pass over the chat, not a
    // copy of it. The previous snapshot and overlay stay alive until every row points past them.
    if (!snapshot) snapshot = std::make_shared<const std::vector<ChatMessage>>();
    const auto& messages = *snapshot;
    // One message to show. `current` is its row before any edit, or none for a new message;
    // `message` points into the snapshot or at the overlay.
    struct Incoming {
        const ChatMessage* message;
        std::uint64_t revision;
        bool streaming;
        bool workflowRun;
        std::optional<int> current;
    };
    Diff diff;
    std::vector<Incoming> incoming;
    incoming.reserve(messages.size());
    // Mostly each message stands where its row stands; the id tables are built only from the
    // first message that does not.
    std::unordered_set<std::string_view> seen;
    // Once false it stays false. With rows A,B,C and snapshot A,B,D,C the match breaks at D, and A
    // and B are then entered in `seen` afterwards.
    bool inPlace = true;
    std::shared_ptr<ChatMessage> overlaid;
    const ChatMessage* liveSource = nullptr;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        std::optional<int> current;
        // No duplicate check is needed here: held rows have unique ids, so a prefix that matches
        // them cannot repeat one.
        if (inPlace && i < rows_.size() && rows_[i].message().id == message.id) {
            current = static_cast<int>(i);
        } else {
            if (inPlace) {
                inPlace = false;
                seen.reserve(messages.size());
                for (std::size_t earlier = 0; earlier < i; ++earlier) seen.insert(messages[earlier].id);
            }
            // Ids key the rows: a repeated id (which a sound snapshot never holds) keeps its first turn.
            if (!seen.insert(message.id).second) continue;
            // The table still describes the rows as they were before this call, because no row has
            // been edited yet.
            if (const auto found = indexById_.find(message.id); found != indexById_.end()) current = found->second;
        }
        const ChatMessage* source = &message;
        bool streaming = false;
        if (live && live->messageId == message.id && !overlaid) {
            liveSource = &message;
            overlaid = std::make_shared<ChatMessage>(live->over(message));
            source = overlaid.get();
            streaming = true;
        }
        const bool workflowRun = streaming && live->workflow;
        incoming.push_back({source, revisionOf(*source, streaming, workflowRun), streaming, workflowRun, current});
    }
    const auto made = [](const Incoming& entry) { return Row{entry.message, entry.revision, entry.streaming, entry.workflowRun}; };
    // Runs once every row points into the new snapshot or overlay, since the assignments may free
    // the old ones. Moving the shared pointers leaves the messages where they are, so the rows'
    // pointers stay valid.
    const auto adopt = [&] {
        snapshot_ = std::move(snapshot);
        overlay_ = std::move(overlaid);
        liveSource_ = liveSource;
    };

    // Rows that stay must keep their order; anything else is told as a reset.
    std::vector<char> keep(rows_.size(), 0);
    bool ordered = true;
    int lastKept = -1;
    for (const auto& entry : incoming) {
        if (!entry.current) continue;
        // Kept rows must come in rising order: rows A,B,C against snapshot B,A,C give 1,0,2, and
        // the 0 after 1 forces a reset.
        if (*entry.current <= lastKept) ordered = false;
        lastKept = *entry.current;
        keep[static_cast<std::size_t>(*entry.current)] = 1;
    }
    if (!ordered) {
        beginResetModel();
        std::vector<Row> rows;
        rows.reserve(incoming.size());
        for (const auto& entry : incoming) rows.push_back(made(entry));
        rows_ = std::move(rows);
        // The id table is rebuilt before endResetModel(), so a view that reads the model on that
        // signal finds the right rows.
        reindex();
        adopt();
        endResetModel();
        diff.reset = true;
        return diff;
    }

    // Removals, back to front, in contiguous runs.
    for (int last = static_cast<int>(rows_.size()) - 1; last >= 0;) {
        if (keep[static_cast<std::size_t>(last)]) {
            --last;
            continue;
        }
        // Working from the back leaves the lower positions valid. With keep flags 1,0,0,1,0, row 4
        // goes first, then rows 1 to 2, and `removed` ends at 3.
        int first = last;
        while (first > 0 && !keep[static_cast<std::size_t>(first - 1)]) --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        diff.removed += last - first + 1;
        last = first - 1;
    }

    // Insertions front to back; rows kept are compared by revision. After the removals the kept
    // rows stand in snapshot order, so position p of the snapshot is row p once the new rows
    // before it are in.
    int changedFirst = -1;
    int changedLast = -1;
    // Reports one unbroken run of changed rows and forgets it; -1 means none is pending. Changes
    // at 2, 3 and 5 are sent as 2 to 3 and 5 to 5.
    const auto flushChanged = [&] {
        if (changedFirst < 0) return;
        Q_EMIT dataChanged(index(changedFirst), index(changedLast));
        changedFirst = changedLast = -1;
    };
    const int count = static_cast<int>(incoming.size());
    for (int position = 0; position < count;) {
        if (!incoming[static_cast<std::size_t>(position)].current) {
            flushChanged();
            int end = position;
            while (end < count && !incoming[static_cast<std::size_t>(end)].current) ++end;
            std::vector<Row> added;
            added.reserve(static_cast<std::size_t>(end - position));
            for (int i = position; i < end; ++i) added.push_back(made(incoming[static_cast<std::size_t>(i)]));
            // Neighbouring new messages go in as one run: row list A,D against snapshot A,B,C,D
            // inserts rows 1 to 2, after which D stands at row 3.
            beginInsertRows({}, position, end - 1);
            rows_.insert(rows_.begin() + position, std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
            endInsertRows();
            diff.inserted += end - position;
            position = end;
            continue;
        }
        auto& current = rows_[static_cast<std::size_t>(position)];
        const auto& entry = incoming[static_cast<std::size_t>(position)];
        // Must be read before the assignment below, because `current` refers to the row itself.
        const bool changed = current.revision != entry.revision;
        // An unchanged row moves over to the new snapshot too.
        current = made(entry);
        if (changed) {
            ++diff.changed;
            if (changedFirst < 0) changedFirst = position;
            else if (changedLast != position - 1) {
                flushChanged();
                changedFirst = position;
            }
            changedLast = position;
        }
        ++position;
    }
    flushChanged();
    // Without insertions or removals each id keeps its position, so the table still holds.
    if (diff.inserted > 0 || diff.removed > 0) reindex();
    adopt();
    return diff;
}

// Points one row at another message and signals a change only when the revision differs. The
// caller must keep both the old and the new message alive until this returns.
void TimelineModel::replaceRow(int index, Row row, Diff& diff)
{
    auto& current = rows_[static_cast<std::size_t>(index)];
    const bool changed = current.revision != row.revision;
    // Equal content, but the row may point into an overlay about to go.
    current = row;
    if (!changed) return;
    ++diff.changed;
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

TimelineModel::Diff TimelineModel::applyLive(const std::optional<LiveAnswer>& live)
{
    Diff diff;
    // The row the live answer leaves goes back to its stored message.
    if (liveSource_ && (!live || live->messageId != liveSource_->id)) {
        if (const auto index = indexOf(liveSource_->id)) {
            // Hashed as not streaming, so the row is reported as changed even when the stored
            // message equals the last live answer.
            const auto revision = revisionOf(*liveSource_, false);
            replaceRow(*index, Row{liveSource_, revision, false}, diff);
        }
        liveSource_ = nullptr;
        // Released only after the row has gone back to the stored message, which it may have left
        // for this overlay.
        overlay_.reset();
    }
    if (!live) return diff;
    const auto index = indexOf(live->messageId);
    // The store has no such message yet, so there is no row to lay the answer over.
    if (!index) return diff;
    // With no live source set, the row still points at its stored message. Later calls reuse that
    // pointer, because the row's own source is then the previous overlay, whose plan would
    // otherwise carry over.
    if (!liveSource_) liveSource_ = rows_[static_cast<std::size_t>(*index)].source;
    auto overlay = std::make_shared<ChatMessage>(live->over(*liveSource_));
    replaceRow(*index, Row{overlay.get(), revisionOf(*overlay, true, live->workflow), true, live->workflow}, diff);
    // The old overlay is freed here, after the row has moved to the new one.
    overlay_ = std::move(overlay);
    return diff;
}

// Has to follow every change of row positions, as indexOf() and the matching in apply() rely on
// it. The keys are copies, so they outlive the snapshot they came from.
void TimelineModel::reindex()
{
    indexById_.clear();
    indexById_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) indexById_.emplace(rows_[i].message().id, static_cast<int>(i));
}

} // namespace Korvane

// The change review's queries on the file change journal: turns, net changes and their details.

#include "ToolsFiles/FileChangeReview.h"

#include "ToolsFiles/FileTools.h"

#include "DesktopAgent/Tools/AgentHost.h"

#include "DesktopAgent/Store/ApprovedFolders.h"

#include <algorithm>
#include <memory>
#include <set>

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace ToolsFiles {

using namespace DesktopAgent;
using DesktopCore::JSONValue;
using DesktopCore::SQLRow;
using DesktopCore::SQLValue;

namespace {

// The six placeholders are bound from `Reader::parameters_` in this exact order: chat, uid,
// locale, environment, current time, approved roots as a JSON array. A statement is a head, this
// filter and a tail, so tails begin with " AND", and their own values follow these six. A thread
// without an expiry passes; one expiring exactly now does not.
constexpr std::string_view filter = "\nWHERE t.chat_id = ? AND t.uid = ? AND t.locale = ? AND t.environment = ?\n"
                                    "AND (t.expires_at IS NULL OR t.expires_at > ?)\n"
                                    "AND c.workspace IN (SELECT value FROM json_each(?))";
constexpr std::string_view rowsHead =
    "SELECT c.rowid AS sequence, c.id, c.thread_id, c.message_id, c.workspace, c.path, c.operation, c.status, c.created_at,\n"
    "  c.preview_unavailable, c.source_ids FROM file_changes c JOIN threads t ON t.thread_id = c.thread_id";
// The zero character between workspace and path keeps pairs apart that would read the same when
// joined: "/a" with "b/c" and "/a/b" with "/c" count as two files.
constexpr std::string_view turnsHead =
    "SELECT c.message_id AS message_id, MIN(c.created_at) AS first_at, MAX(c.created_at) AS last_at, COUNT(*) AS changes,\n"
    "  COUNT(DISTINCT c.workspace || char(0) || c.path) AS files FROM file_changes c JOIN threads t ON t.thread_id = c.thread_id";
// Newest turn first, which `review` relies on when it takes the first agent turn as the last one.
// A message whose rows all failed yields no turn.
constexpr std::string_view turnsTail =
    " AND c.status != 'failed' GROUP BY c.message_id ORDER BY first_at DESC, last_at DESC LIMIT 1000";
constexpr std::string_view idsFilter = " AND c.id IN (SELECT value FROM json_each(?))";
constexpr std::string_view messageFilter = " AND c.message_id = ?";
// Oldest first, with the rowid settling equal times, so a group's first row holds its starting
// text and its last row its final one. The limit is one above `maximumRows`: the extra row tells
// `review` that there was more to read.
constexpr std::string_view rowsOrder = " ORDER BY c.created_at ASC, c.rowid ASC LIMIT 10001";
// Strictly after a given row in the order of time, then rowid. After a row at time 500 with rowid
// 7 come (500, 8) and (501, 3), but not (500, 6) nor the row itself.
constexpr std::string_view fileTail =
    " AND c.workspace = ? AND c.path = ? AND (c.created_at > ? OR (c.created_at = ? AND c.rowid > ?))\n"
    "ORDER BY c.created_at ASC, c.rowid ASC LIMIT 10000";
constexpr std::string_view recordsHead =
    "SELECT c.rowid AS sequence, c.id, c.message_id, c.path, c.operation, c.status, c.created_at, c.preview_unavailable, "
    "c.workspace, c.before_text, c.after_text FROM file_changes c JOIN threads t ON t.thread_id = c.thread_id";
constexpr std::string_view idFilter = " AND c.id = ?";
// Pages backwards from the cursor. Rows of the same time are split by rowid, looked up by the
// cursor's id; if that row is gone, the sequence bound last stands in for it. When both are NULL
// the comparison is not true, so the remaining rows of that same time are left out.
constexpr std::string_view cursorFilter =
    " AND (c.created_at < ? OR (c.created_at = ? AND c.rowid < COALESCE((SELECT rowid FROM file_changes WHERE id = ?), ?)))";
constexpr std::string_view recordsOrder = " ORDER BY c.created_at DESC, c.rowid DESC LIMIT 100";
// Looks up by id alone, without the scope filter. The calls below pass ids of rows that the filter
// has already let through; keep to that when adding a call.
constexpr std::string_view textsStatement = "SELECT before_text, after_text FROM file_changes WHERE id = ?";

// A JSON array of texts, element by element; the texts come from the store and are UTF-8.
std::string jsonArray(const std::vector<std::string>& texts)
{
    // The list is bound as a single parameter and unrolled by json_each, so a statement's text
    // does not depend on how many values it gets. No texts give "[]", which matches nothing.
    std::string array = "[";
    for (const auto& text : texts) {
        if (array.size() > 1) array += ',';
        array += JSONValue(std::string_view(text)).jsonString();
    }
    return array + "]";
}

// NULL columns turn into defaults instead of failing the query. An unrecognised status is read as
// pending, which `usable` rejects, so such a row never contributes texts to a net change.
ReviewRow readRow(const SQLRow& row)
{
    ReviewRow read;
    read.sequence = row.int64("sequence").value_or(0);
    read.id = row.string("id").value_or("");
    read.threadID = row.string("thread_id").value_or("");
    read.messageID = row.string("message_id").value_or("");
    read.workspace = row.string("workspace").value_or("");
    read.path = row.string("path").value_or("");
    read.operation = row.string("operation").value_or("");
    read.status = fileChangeStatusFromRawValue(row.string("status").value_or("")).value_or(FileChangeStatus::pending);
    read.createdAt = row.int64("created_at").value_or(0);
    read.previewUnavailable = row.int64("preview_unavailable").value_or(0) != 0;
    // Stays unset when the column is NULL or does not hold a JSON array; elements that are not
    // strings are dropped. A revert row without sources cannot be tied to the changes it undid,
    // and `followingRevertRows` passes over it.
    if (const auto sources = row.string("source_ids")) {
        if (auto parsed = JSONValue::parse(*sources); parsed && parsed->arrayValue()) {
            std::vector<std::string> ids;
            for (const auto& element : *parsed->arrayValue())
                if (const auto* text = element.stringValue()) ids.push_back(*text);
            read.sourceIDs = std::move(ids);
        }
    }
    return read;
}

bool usable(const ReviewRow& row) { return row.status == FileChangeStatus::applied && !row.previewUnavailable; }

// An absent text differs from an empty one: no value stands for a file that does not exist, "" for
// an existing file with nothing in it. Comparing through `value_or("")` would make the creation of
// an empty file look like no change.
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a == b; }

// Paths in the order of the user's locale; byte order when no collator can be made. The C and
// POSIX locales name no language: they sort as the root collation, not by bytes.
void sortByPath(std::vector<NetFileChange>& files)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    const std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Stable, so files with equal paths in different workspaces keep the order in which their
    // groups were found.
    std::ranges::stable_sort(files, [&](const NetFileChange& a, const NetFileChange& b) {
        if (!collator || U_FAILURE(status)) return a.path < b.path;
        // A fresh status for each comparison: ICU functions do nothing when handed a status that
        // already holds an error, so a shared one would let a single failure spoil the comparisons
        // after it.
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compareUTF8(a.path, b.path, compared) == UCOL_LESS;
    });
}

} // namespace

// Rows keep their incoming order within a group. Callers must pass them oldest first, because
// `groupDetail` takes the first row's before text and the last row's after text as the net change.
std::vector<NetGroup> NetGroup::groups(const std::vector<ReviewRow>& rows)
{
    std::vector<NetGroup> result;
    std::map<std::string, std::size_t> byKey;
    for (const auto& row : rows) {
        if (row.status == FileChangeStatus::failed) continue;
        std::string key = row.workspace;
        key += '\0';
        key += row.path;
        // The map holds positions rather than pointers, since `result` may move its elements as it
        // grows. For a known key the offered position is ignored and the existing one is returned.
        auto [at, inserted] = byKey.try_emplace(std::move(key), result.size());
        if (inserted) result.push_back(NetGroup{row.workspace, row.path, {}, {}});
        result[at->second].rows.push_back(row);
    }
    return result;
}

// Walks forward from the group's last row and collects reverts linked to it through their source
// ids. With group row a, then r1 (source a), r2 (source r1) and a new agent change, the result is
// r1 and r2. If the last row is not in `later` there is no starting point and the result is empty.
std::vector<ReviewRow> NetGroup::followingRevertRows(const std::vector<ReviewRow>& later, const std::string& workspace,
                                                     const std::string& path, const std::vector<ReviewRow>& rows)
{
    if (rows.empty() || later.empty()) return {};
    const auto last = std::ranges::find(later, rows.back().id, &ReviewRow::id);
    if (last == later.end()) return {};
    std::set<std::string> known;
    for (const auto& row : rows)
        known.insert(row.id);
    std::vector<ReviewRow> result;
    for (auto at = std::next(last); at != later.end(); ++at) {
        if (at->workspace != workspace || at->path != path) continue;
        if (at->status == FileChangeStatus::failed) continue;
        // Another change to the file ends the walk: from there on the text no longer derives from
        // this group alone, so later reverts say nothing about its state.
        if (!at->messageID.starts_with("revert:")) break;
        if (!at->sourceIDs) continue;
        if (std::ranges::any_of(*at->sourceIDs, [&](const std::string& id) { return known.contains(id); })) {
            result.push_back(*at);
            // The revert becomes a possible source itself, which is how a revert of a revert is
            // followed.
            known.insert(at->id);
        }
    }
    return result;
}

// The time is taken once here, so every query of one reader judges thread expiry by the same
// moment. `store` must be moved last, as the roots and the time are read through it. The clock is
// borrowed and has to outlive the reader.
StoreResult<Reader> Reader::make(std::shared_ptr<RuntimeStore> store, const ChatScope& scope,
                                             const DesktopCore::Clock* clock)
{
    Reader reader;
    auto roots = ApprovedFolders(store).approvedRoots(scope.account);
    if (!roots) return std::unexpected(roots.error());
    reader.roots_ = std::move(*roots);
    reader.parameters_ = {scope.chatId, scope.account.uid, scope.account.locale, scope.account.env, store->nowMillis(),
                          jsonArray(reader.roots_)};
    reader.store_ = std::move(store);
    reader.clock_ = clock;
    return reader;
}

StoreResult<std::vector<ReviewRow>> Reader::rowQuery(const std::string& tail, std::vector<SQLValue> extra) const
{
    // Without approved folders no row can match, so the store is not queried.
    if (roots_.empty()) return std::vector<ReviewRow>{};
    std::vector<SQLValue> parameters = parameters_;
    // Placeholders are positional: the filter's values come first, then those of the tail.
    parameters.insert(parameters.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
    const std::string statement = std::string(rowsHead) + std::string(filter) + tail;
    auto found = store_->db().query(statement, std::span<const SQLValue>(parameters));
    if (!found) return std::unexpected(found.error());
    std::vector<ReviewRow> rows;
    rows.reserve(found->size());
    for (const auto& row : *found)
        rows.push_back(readRow(row));
    return rows;
}

StoreResult<std::vector<FileChangeTurn>> Reader::turns() const
{
    if (roots_.empty()) return std::vector<FileChangeTurn>{};
    const std::string statement = std::string(turnsHead) + std::string(filter) + std::string(turnsTail);
    auto found = store_->db().query(statement, std::span<const SQLValue>(parameters_));
    if (!found) return std::unexpected(found.error());
    std::vector<FileChangeTurn> turns;
    for (const auto& row : *found) {
        FileChangeTurn turn;
        turn.messageId = row.string("message_id").value_or("");
        turn.kind = turn.messageId.starts_with("revert:") ? FileChangeTurn::Kind::revert : FileChangeTurn::Kind::agent;
        turn.firstAt = row.int64("first_at").value_or(0);
        turn.lastAt = row.int64("last_at").value_or(0);
        turn.changes = row.int64("changes").value_or(0);
        turn.files = row.int64("files").value_or(0);
        turns.push_back(std::move(turn));
    }
    return turns;
}

// An unset `ids` means no restriction, while an empty list asks for nothing and returns nothing.
// Given both ids and a message, a row must satisfy both. Each condition and its value are added in
// the same step to keep placeholders and values aligned. A repeated id still yields its row once.
StoreResult<std::vector<ReviewRow>> Reader::rows(const std::optional<std::vector<std::string>>& ids,
                                                       const std::optional<std::string>& messageID) const
{
    if (ids && ids->empty()) return std::vector<ReviewRow>{};
    std::string tail;
    std::vector<SQLValue> extra;
    if (ids) {
        tail += idsFilter;
        extra.emplace_back(jsonArray(*ids));
    }
    if (messageID) {
        tail += messageFilter;
        extra.emplace_back(*messageID);
    }
    tail += rowsOrder;
    return rowQuery(tail, std::move(extra));
}

StoreResult<std::vector<ReviewRow>> Reader::laterRows(const ReviewRow& row) const
{
    return rowQuery(std::string(fileTail), {row.workspace, row.path, row.createdAt, row.createdAt, row.sequence});
}

// Enum values that are not recognised fall back to write and pending. A text that cannot be opened
// fails the whole record, and with it the page that `changeRecords` is building.
StoreResult<FileChangeRecord> FileChangeRecord::read(const SQLRow& row, const RuntimeStore& store)
{
    FileChangeRecord record;
    record.id = row.string("id").value_or("");
    record.sequence = row.int64("sequence").value_or(0);
    record.chatberichtId = row.string("message_id").value_or("");
    record.path = row.string("path").value_or("");
    record.operation = fileChangeOperationFromRawValue(row.string("operation").value_or("")).value_or(FileChangeOperation::write);
    record.status = fileChangeStatusFromRawValue(row.string("status").value_or("")).value_or(FileChangeStatus::pending);
    record.createdAt = row.int64("created_at").value_or(0);
    record.previewUnavailable = row.int64("preview_unavailable").value_or(0) != 0;
    record.workspace = row.string("workspace").value_or("");
    // Pairs each column with the member it fills, so both texts take the same path. The span
    // merely points into `bytes`, which stays alive until the text has been opened.
    for (auto [column, text] : {std::pair{"before_text", &record.before}, std::pair{"after_text", &record.after}}) {
        const auto bytes = row.data(column);
        auto opened = store.openText(bytes ? std::optional(std::span<const std::uint8_t>(*bytes)) : std::nullopt);
        if (!opened) return std::unexpected(opened.error());
        *text = std::move(*opened);
    }
    return record;
}

StoreResult<std::vector<FileChangeRecord>> Reader::changeRecords(const std::optional<std::string>& id,
                                                                       const std::optional<FileChangeCursor>& cursor) const
{
    if (roots_.empty()) return std::vector<FileChangeRecord>{};
    std::string statement = std::string(recordsHead) + std::string(filter);
    std::vector<SQLValue> parameters = parameters_;
    // An id takes precedence over a cursor. The scope filter applies to it as well, so the id of a
    // change in another chat or under a folder no longer approved finds nothing.
    if (id) {
        statement += idFilter;
        parameters.emplace_back(*id);
    } else if (cursor) {
        statement += cursorFilter;
        parameters.emplace_back(cursor->createdAt);
        // The time is bound twice, once for the earlier rows and once for the tie at the same
        // time.
        parameters.emplace_back(cursor->createdAt);
        parameters.emplace_back(cursor->id);
        parameters.push_back(cursor->sequence ? SQLValue(*cursor->sequence) : SQLValue());
    }
    statement += recordsOrder;
    auto found = store_->db().query(statement, std::span<const SQLValue>(parameters));
    if (!found) return std::unexpected(found.error());
    std::vector<FileChangeRecord> records;
    records.reserve(found->size());
    for (const auto& row : *found) {
        auto record = FileChangeRecord::read(row, *store_);
        if (!record) return std::unexpected(record.error());
        records.push_back(std::move(*record));
    }
    return records;
}

// Returns the before and after text of one row, read once per reader and then served from
// `texts_`. A missing row is remembered as two absent texts; an error is not kept, so a later call
// tries again.
StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>> Reader::texts(const std::string& id)
{
    if (const auto kept = texts_.find(id); kept != texts_.end()) return kept->second;
    auto found = store_->db().queryFirst(textsStatement, {id});
    if (!found) return std::unexpected(found.error());
    std::pair<std::optional<std::string>, std::optional<std::string>> pair;
    if (*found) {
        const auto beforeBytes = (*found)->data("before_text");
        const auto afterBytes = (*found)->data("after_text");
        auto openedBefore = store_->openText(beforeBytes ? std::optional(std::span<const std::uint8_t>(*beforeBytes)) : std::nullopt);
        if (!openedBefore) return std::unexpected(openedBefore.error());
        auto openedAfter = store_->openText(afterBytes ? std::optional(std::span<const std::uint8_t>(*afterBytes)) : std::nullopt);
        if (!openedAfter) return std::unexpected(openedAfter.error());
        pair = {std::move(*openedBefore), std::move(*openedAfter)};
    }
    texts_[id] = pair;
    return pair;
}

// Resolves ids to one file's group, or to none. Repeated ids are dropped first because the number
// of rows found is compared with the number of ids asked for.
StoreResult<std::optional<NetGroup>> Reader::group(const std::vector<std::string>& ids)
{
    std::vector<std::string> distinct;
    std::set<std::string> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second) distinct.push_back(id);
    auto found = rows(distinct, std::nullopt);
    if (!found) return std::unexpected(found.error());
    // Fewer rows than ids means that some id is unknown or outside the scope. The request is then
    // turned down as a whole rather than answered for a part of its rows.
    if (found->size() != distinct.size()) return std::optional<NetGroup>();
    auto groups = NetGroup::groups(*found);
    // More than one group means the ids span several files. A smaller row count means that failed
    // rows were among them, since `groups` leaves those out. An empty request also ends here, with
    // no group at all.
    if (groups.size() != 1 || groups.front().rows.size() != found->size()) return std::optional<NetGroup>();
    auto with = withFollowingReverts(std::move(groups.front()));
    if (!with) return std::unexpected(with.error());
    return std::optional<NetGroup>(std::move(*with));
}

StoreResult<NetGroup> Reader::withFollowingReverts(NetGroup group) const
{
    if (group.rows.empty()) return group;
    auto later = laterRows(group.rows.back());
    if (!later) return std::unexpected(later.error());
    // `laterRows` starts strictly after the given row, but `followingRevertRows` looks for that
    // row as its starting point, so it is put back in front.
    later->insert(later->begin(), group.rows.back());
    group.followingReverts = NetGroup::followingRevertRows(*later, group.workspace, group.path, group.rows);
    return group;
}

// Checks that each row starts from the text the previous one left. "A" to "B" followed by "B" to
// "C" is continuous; "A" to "B" followed by "X" to "C" is not, because the file changed between
// the two rows. Fewer than two rows count as continuous. The cache spares a second read of the
// inner rows, which are needed on both sides.
StoreResult<bool> Reader::isContinuous(const std::vector<ReviewRow>& rows)
{
    for (std::size_t at = 1; at < rows.size(); ++at) {
        auto previous = texts(rows[at - 1].id);
        if (!previous) return std::unexpected(previous.error());
        const auto left = previous->second;
        auto own = texts(rows[at].id);
        if (!own) return std::unexpected(own.error());
        if (!sameText(left, own->first)) return false;
    }
    return true;
}

// Folds a group into one net change: the first row's before text against the last row's after
// text. Rows "A" to "B" and "B" to "C" become "A" to "C". Expects `followingReverts` to be filled
// in already; without them an undone change would look as if it still stood.
StoreResult<std::optional<NetFileChangeDetail>> Reader::groupDetail(const NetGroup& group)
{
    if (group.rows.empty()) return std::optional<NetFileChangeDetail>();
    NetFileChangeDetail detail;
    auto& change = detail.change;
    for (const auto& row : group.rows)
        change.ids.push_back(row.id);
    change.path = group.path;
    change.workspace = group.workspace;
    change.lastAt = group.rows.back().createdAt;
    // One pending row or one without a preview leaves the net texts unknown. The file is still
    // listed, as modified, but no counts, texts or revert state are worked out for it.
    if (!std::ranges::all_of(group.rows, usable)) {
        change.kind = NetFileChange::Kind::modified;
        return std::optional(std::move(detail));
    }
    auto first = texts(group.rows.front().id);
    if (!first) return std::unexpected(first.error());
    const auto before = first->first;
    auto last = texts(group.rows.back().id);
    if (!last) return std::unexpected(last.error());
    const auto after = last->second;
    // The rows cancel out, for example a file created and deleted again within the group, so there
    // is nothing to show.
    if (sameText(before, after)) return std::optional<NetFileChangeDetail>();
    // Both texts cannot be absent here, as the check above has already returned for equal ones.
    change.kind = !before ? NetFileChange::Kind::created : !after ? NetFileChange::Kind::deleted : NetFileChange::Kind::modified;

    // The text the file was left with according to the journal: the group's own result, or that of
    // the newest following revert. If any of those reverts is not usable it stays at the group's
    // result, and the change is not offered for reverting.
    auto current = after;
    bool revertsUsable = true;
    if (!group.followingReverts.empty()) {
        if (!std::ranges::all_of(group.followingReverts, usable)) {
            revertsUsable = false;
        } else {
            auto newest = texts(group.followingReverts.back().id);
            if (!newest) return std::unexpected(newest.error());
            current = newest->second;
        }
    }
    // A full revert keeps showing the change that was undone; a partial one shows what remains of
    // it. With before "1", after "3" and a revert leaving "2", the detail and the counts compare
    // "1" with "2".
    auto shown = after;
    if (!sameText(current, after)) {
        if (sameText(current, before)) {
            change.reverted = NetFileChange::Reverted::full;
        } else {
            change.reverted = NetFileChange::Reverted::partial;
            shown = current;
        }
    }
    const auto& clock = clock_ ? *clock_ : *DesktopCore::SystemClock::shared();
    // The count works under a time limit and may give no result; the two fields are then left
    // untouched. An absent text counts as an empty one, so a created file shows its lines as
    // additions.
    if (const auto counts = TextDiff::lineCounts(before.value_or(""), shown.value_or(""),
                                                 TextDiff::Limit::of(TextDiff::countTimeLimit, clock))) {
        change.additions = counts->first;
        change.deletions = counts->second;
    }
    auto continuous = isContinuous(group.rows);
    if (!continuous) return std::unexpected(continuous.error());
    // A gap between the rows rules out reverting, since going back to the first text would also
    // discard whatever changed the file in that gap.
    change.revertible = revertsUsable && change.reverted != NetFileChange::Reverted::full && *continuous;
    detail.before = before;
    detail.after = shown;
    return std::optional(std::move(detail));
}

FileChangeReview::FileChangeReview(std::shared_ptr<RuntimeStore> store, std::shared_ptr<ActiveRuns> active,
                                   TrashOperation trash, std::shared_ptr<const DesktopCore::Clock> clock)
    : store_(std::move(store)), active_(std::move(active)), trash_(std::move(trash)), clock_(std::move(clock))
{
}

ReviewResult<std::vector<FileChangeSummary>> FileChangeReview::changes(const ChatScope& scope,
                                                                        const std::optional<FileChangeCursor>& cursor) const
{
    auto reader = Reader::make(store_, scope, clock_.get());
    if (!reader) return std::unexpected(reader.error());
    auto records = reader->changeRecords(std::nullopt, cursor);
    if (!records) return std::unexpected(records.error());
    const auto& clock = clock_ ? *clock_ : *DesktopCore::SystemClock::shared();
    std::vector<FileChangeSummary> page;
    page.reserve(records->size());
    for (const auto& record : *records) {
        FileChangeSummary summary{static_cast<const FileChangeRow&>(record), std::nullopt, std::nullopt};
        // A pending row gets no counts, and neither does one with an unrecognised status, which
        // reads as pending. Failed rows do get them here, although net groups leave them out.
        if (record.status != FileChangeStatus::pending && !record.previewUnavailable)
            if (const auto counts = TextDiff::lineCounts(record.before.value_or(""), record.after.value_or(""),
                                                         TextDiff::Limit::of(TextDiff::countTimeLimit, clock))) {
                summary.additions = counts->first;
                summary.deletions = counts->second;
            }
        page.push_back(std::move(summary));
    }
    return page;
}

ReviewResult<std::optional<FileChangeRecord>> FileChangeReview::change(const ChatScope& scope, const std::string& id) const
{
    auto reader = Reader::make(store_, scope, clock_.get());
    if (!reader) return std::unexpected(reader.error());
    auto records = reader->changeRecords(id, std::nullopt);
    if (!records) return std::unexpected(records.error());
    if (records->empty()) return std::optional<FileChangeRecord>();
    return std::optional(std::move(records->front()));
}

// The scope decides how an undone change appears. For the whole chat, a change and its revert fall
// into the same group, cancel out and disappear. For a single turn, the revert belongs to another
// message, arrives through `followingReverts`, and the file stays listed as reverted.
ReviewResult<FileChangeReviewResult> FileChangeReview::review(const ChatScope& scope,
                                                              const FileChangeReviewScope& reviewScope) const
{
    auto reader = Reader::make(store_, scope, clock_.get());
    if (!reader) return std::unexpected(reader.error());
    // Read before the rows, because the last turn is chosen from this list.
    auto turns = reader->turns();
    if (!turns) return std::unexpected(turns.error());
    FileChangeReviewResult result;
    result.turns = std::move(*turns);
    std::vector<ReviewRow> rows;
    const auto load = [&](const std::optional<std::string>& message) -> std::expected<void, RuntimeStoreError> {
        auto found = reader->rows(std::nullopt, message);
        if (!found) return std::unexpected(found.error());
        rows = std::move(*found);
        return {};
    };
    std::expected<void, RuntimeStoreError> loaded;
    switch (reviewScope.kind) {
    case FileChangeReviewScope::Kind::chat: loaded = load(std::nullopt); break;
    case FileChangeReviewScope::Kind::lastTurn: {
        // Turns come newest first, so the first agent turn is the latest one and reverts made
        // after it are skipped. With no agent turn nothing is loaded, and the result has no files
        // and no message id.
        const auto agent = std::ranges::find(result.turns, FileChangeTurn::Kind::agent, &FileChangeTurn::kind);
        if (agent != result.turns.end()) {
            result.messageId = agent->messageId;
            loaded = load(agent->messageId);
        }
        break;
    }
    case FileChangeReviewScope::Kind::turn:
        result.messageId = reviewScope.messageId;
        loaded = load(reviewScope.messageId);
        break;
    }
    if (!loaded) return std::unexpected(loaded.error());
    // The rows are oldest first, so the cut drops the newest: of 10001 rows found, the first 10000
    // are kept.
    if (rows.size() > maximumRows) {
        result.truncated = true;
        rows.resize(maximumRows);
    }
    for (auto& group : NetGroup::groups(rows)) {
        auto with = reader->withFollowingReverts(std::move(group));
        if (!with) return std::unexpected(with.error());
        auto detail = reader->groupDetail(*with);
        if (!detail) return std::unexpected(detail.error());
        // No detail means that the group's rows cancelled out, and the file is left out of the
        // list.
        if (*detail) result.files.push_back(std::move((*detail)->change));
    }
    sortByPath(result.files);
    return result;
}

ReviewResult<std::optional<NetFileChangeDetail>> FileChangeReview::detail(const ChatScope& scope,
                                                                          const std::vector<std::string>& ids) const
{
    // The limit counts repeated ids too. It lies below the row limit of the query, so `group`
    // never mistakes a cut-off result for missing ids.
    if (ids.empty() || ids.size() > maximumIDs) return std::unexpected(FileChangeReviewError::invalidRequest);
    auto reader = Reader::make(store_, scope, clock_.get());
    if (!reader) return std::unexpected(reader.error());
    auto group = reader->group(ids);
    if (!group) return std::unexpected(group.error());
    if (!*group) return std::optional<NetFileChangeDetail>();
    auto detail = reader->groupDetail(**group);
    if (!detail) return std::unexpected(detail.error());
    return std::move(*detail);
}

FileChangeReview FileTools::review(std::shared_ptr<RuntimeStore> store, std::shared_ptr<ActiveRuns> active,
                                   std::shared_ptr<AgentHost> host)
{
    // The closure shares ownership of the host and keeps it alive as long as the review holds the
    // operation. A missing host is no obstacle to building the review; it shows as a failure once
    // something is to be trashed.
    TrashOperation trash = [host = std::move(host)](const std::string& path) -> std::expected<void, ToolFailure> {
        if (!host) return std::unexpected(ToolFailure{"This host has no trash."});
        auto moved = host->moveToTrash(path, DesktopCore::CancellationToken());
        if (!moved) return std::unexpected(ToolFailure{moved.error()});
        return {};
    };
    return FileChangeReview(std::move(store), std::move(active), std::move(trash));
}

} // namespace ToolsFiles

// Reading the tasks' replies, and the orderings, filters, deadlines, checklists and colours over them.

#include "Korvane/Tasks/TakenPolicy.h"

#include "Korvane/Backend/RecordFields.h"
#include "Korvane/Localisation/Utf8Text.h"

#include "DesktopCore/TextMeasures.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Turns untyped backend replies into typed records, builds the payloads that go back, and holds
// the rules for sorting, grouping, searching and validating in between. Small readers supply a
// fallback for a field that is absent or of the wrong type; the decoders build on them and refuse
// a record that lacks a required field, which drops just that record from its list. Apart from the
// revision watch, which updates a state handed to it, the functions return new values, so a caller
// has to store the result for a change to last.
std::string textOf(const AnyValue& value, std::string_view key, std::string fallback = {})
{
    const auto* member = value[key];
    const auto* text = member ? member->stringValue() : nullptr;
    // The fallback is for a member that is absent or no string; an empty string that is present is
    // returned as it is.
    return text ? *text : fallback;
}

// Makes an empty text and an absent one the same nullopt, so callers test for one kind of "none",
// as with a task's deadline.
std::optional<std::string> nonEmptyText(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    const auto* text = member ? member->stringValue() : nullptr;
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

bool flagOf(const AnyValue& value, std::string_view key, bool fallback)
{
    const auto* member = value[key];
    const auto flag = member ? member->boolValue() : std::nullopt;
    return flag.value_or(fallback);
}

double doubleOf(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    const auto number = member ? member->numberValue() : std::nullopt;
    // NaN and infinity become 0 as well. A NaN position would break the strict ordering that the
    // sort by position needs.
    return number && std::isfinite(*number) ? *number : 0;
}

std::int64_t integerOf(const AnyValue* member)
{
    const auto number = member ? member->numberValue() : std::nullopt;
    if (!number || !std::isfinite(*number)) return 0;
    // Cut toward zero, kept inside 64 bits.
    const auto cut = std::trunc(*number);
    // Converting a double outside the 64-bit range is undefined, so the limits lie just inside its
    // edge of about 9.22e18. 1e19 gives INT64_MAX, and -2.7 has already been cut to -2.
    if (cut >= 9.2e18) return INT64_MAX;
    if (cut <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(cut);
}

// Keeps the records the reader could decode, in the order they came. One that gives nullopt is
// skipped, so a single bad element does not cost the whole list.
template <typename Record, typename Reader> std::vector<Record> records(const AnyValue* value, Reader read)
{
    std::vector<Record> result;
    for (const auto* element : mapList(value))
        if (auto record = read(*element)) result.push_back(std::move(*record));
    return result;
}

std::vector<TakenPerson> persons(const AnyValue* value) { return records<TakenPerson>(value, takenDecodePerson); }

// A group, school or department: its id, named by the id when no name comes with it.
template <typename Named> std::optional<Named> decodeNamed(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    if (!id) return std::nullopt;
    return Named{*id, textOf(value, "name", *id)};
}

std::vector<TakenGroup> groups(const AnyValue* value) { return records<TakenGroup>(value, decodeNamed<TakenGroup>); }
std::vector<TakenTarget> targets(const AnyValue* value) { return records<TakenTarget>(value, decodeNamed<TakenTarget>); }

// Replaces a word outside the allowed set by the fallback, so later code meets only known words.
// The comparison is exact: a priority of "Hoog" becomes "normaal".
std::string oneOf(std::string value, std::initializer_list<std::string_view> allowed, std::string_view fallback)
{
    return std::ranges::find(allowed, value) != allowed.end() ? value : std::string(fallback);
}

AnyValue textArray(const std::vector<std::string>& texts)
{
    AnyValue::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return AnyValue(std::move(array));
}

QString loweredTrimmed(std::string_view text) { return qt(trimmedText(text)).toLower(); }

// The search rule, for a term already trimmed and lowered once per list.
bool matches(const TakenTask& task, const QString& lowered)
{
    // A blank term matches every task, so an unused search field hides nothing.
    if (lowered.isEmpty()) return true;
    return qt(task.title).toLower().contains(lowered) || qt(task.description).toLower().contains(lowered);
}

// Splits a checklist line into four groups: the marker up to the open bracket, the mark, the
// closing bracket with its white space, and the text. "- [x] Call" gives "- [", "x", "] " and
// "Call". At least one white space character must follow the closing bracket, or the line counts
// as plain text. The group numbers are used by both the reading and the toggling code, so they
// must change together.
const QRegularExpression& checklistPattern()
{
    // `.` must not stop at a carriage return, so a line with a Windows line end still matches.
    static const QRegularExpression pattern(QStringLiteral("^(\\s*[-*]\\s+\\[)([ xX])(\\]\\s+)(.*)$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Yields at least one line: "" gives one empty line, and "a\n" gives "a" and "". Joining the lines
// with '\n' therefore restores the text exactly, which toggling a checklist item relies on.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Undoes the sRGB curve for one colour byte, so that channels can be added up as amounts of light:
// 0 gives 0, 255 gives 1, and 128 gives about 0.216 and not a half.
double linear(int byte)
{
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

// A missing name stays empty here, where a group or school would take its id as name. The
// colleagues' page shows the id for such a person when it draws the row.
std::optional<TakenPerson> takenDecodePerson(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    if (!id) return std::nullopt;
    return TakenPerson{*id, textOf(value, "name")};
}

std::optional<TakenColumn> takenDecodeColumn(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    if (!id) return std::nullopt;
    return TakenColumn{*id, textOf(value, "title"), flagOf(value, "isDone", false)};
}

std::optional<TakenLabel> takenDecodeLabel(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    if (!id) return std::nullopt;
    return TakenLabel{*id, textOf(value, "title"), textOf(value, "color")};
}

std::optional<TakenBoard> takenDecodeBoard(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    const auto* title = value["title"] ? value["title"]->stringValue() : nullptr;
    // Id and title must be present as strings, though either may be empty. What follows has a
    // default, so a sparse reply still gives a board.
    if (!id || !title) return std::nullopt;
    TakenBoard board;
    board.id = *id;
    board.title = *title;
    board.columns = records<TakenColumn>(value["columns"], takenDecodeColumn);
    board.labels = records<TakenLabel>(value["labels"], takenDecodeLabel);
    board.color = nonEmptyText(value, "color");
    board.canManage = flagOf(value, "canManage", false);
    board.studentAccess = oneOf(textOf(value, "studentAccess"), {"geen", "bekijken", "meewerken"}, "bekijken");
    board.personal = flagOf(value, "personal", true);
    board.groupIds = textList(value["groupIds"]);
    board.groupNames = textList(value["groupNames"]);
    board.owner = textOf(value, "owner");
    board.archived = flagOf(value, "archived", false);
    board.managers = persons(value["managers"]);
    // Falls back on the canManage just read, so that field has to be decoded first: without
    // isOwner in the reply, whoever can manage the board counts as its owner.
    board.isOwner = flagOf(value, "isOwner", board.canManage);
    board.canEdit = flagOf(value, "canEdit", true);
    board.canClaim = flagOf(value, "canClaim", false);
    board.persons = persons(value["persons"]);
    board.schools = targets(value["schools"]);
    board.departments = targets(value["departments"]);
    board.sharedNames = textList(value["sharedWith"]);
    return board;
}

std::optional<TakenTask> takenDecodeTask(const AnyValue& value)
{
    TakenTask task;
    // The four texts a task cannot do without. The first one that is absent or no string refuses
    // the whole task; an empty string passes.
    for (auto [key, field] : {std::pair{"id", &task.id}, {"boardId", &task.boardId}, {"columnId", &task.columnId}, {"title", &task.title}}) {
        const auto* text = value[key] ? value[key]->stringValue() : nullptr;
        if (!text) return std::nullopt;
        *field = *text;
    }
    task.priority = oneOf(textOf(value, "priority"), {"laag", "normaal", "hoog"}, "normaal");
    task.position = doubleOf(value, "position");
    task.description = textOf(value, "description");
    task.dueDate = nonEmptyText(value, "dueDate");
    task.labelIds = textList(value["labelIds"]);
    task.assignees = persons(value["assignees"]);
    task.done = flagOf(value, "done", false);
    task.completedAt = nonEmptyText(value, "completedAt");
    task.createdAt = textOf(value, "createdAt");
    task.createdBy = textOf(value, "createdBy");
    task.comments = integerOf(value["comments"]);
    task.canDelete = flagOf(value, "canDelete", false);
    task.archived = flagOf(value, "archived", false);
    task.updatedAt = textOf(value, "updatedAt");
    task.isNew = flagOf(value, "isNew", false);
    return task;
}

// Returns a plain value and no optional: an item without a title comes back with an empty one
// instead of being refused.
TakenProposalItem takenDecodeProposalItem(const AnyValue& value)
{
    return {textOf(value, "title"), nonEmptyText(value, "dueDate"), persons(value["assignees"])};
}

std::optional<TakenProposal> takenDecodeProposal(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    const auto* board = value["boardId"] ? value["boardId"]->stringValue() : nullptr;
    if (!id || !board) return std::nullopt;
    TakenProposal proposal{*id, *board, textOf(value, "boardTitle"), {}, textOf(value, "createdAt")};
    // Every item is kept, so positions stay those the backend counts.
    for (const auto* item : mapList(value["tasks"])) proposal.tasks.push_back(takenDecodeProposalItem(*item));
    return proposal;
}

std::optional<TakenComment> takenDecodeComment(const AnyValue& value)
{
    const auto* id = value["id"] ? value["id"]->stringValue() : nullptr;
    const auto* text = value["text"] ? value["text"]->stringValue() : nullptr;
    if (!id || !text) return std::nullopt;
    return TakenComment{*id, textOf(value, "author"), flagOf(value, "isOwn", false), *text, textOf(value, "createdAt")};
}

std::optional<TakenOverview> takenDecodeOverview(const AnyValue& reply)
{
    const auto* me = reply["me"];
    if (!me || !me->mapValue()) return std::nullopt;
    auto person = takenDecodePerson(*me);
    if (!person) return std::nullopt;
    const auto* boards = reply["boards"];
    if (!boards || !boards->arrayValue()) return std::nullopt;
    // An element that is no map makes the whole reply unusable. A map without an id or title is
    // treated more mildly: the decoding below leaves out that one board.
    for (const auto& element : *boards->arrayValue())
        if (!element.mapValue()) return std::nullopt;
    TakenOverview overview;
    overview.me = std::move(*person);
    overview.boards = records<TakenBoard>(boards, takenDecodeBoard);
    overview.tasks = records<TakenTask>(reply["tasks"], takenDecodeTask);
    overview.availableGroups = groups(reply["availableGroups"]);
    overview.newAssignments = integerOf(reply["newAssignments"]);
    overview.availableSchools = targets(reply["availableSchools"]);
    overview.availableDepartments = targets(reply["availableDepartments"]);
    overview.proposals = records<TakenProposal>(reply["proposals"], takenDecodeProposal);
    return overview;
}

// Only an absent or unreadable board refuses the reply. A task that cannot be decoded is left out,
// and a missing archivedCount counts as 0.
std::optional<TakenBoardContent> takenDecodeBoardContent(const AnyValue& reply)
{
    const auto* board = reply["board"];
    if (!board || !board->mapValue()) return std::nullopt;
    auto decoded = takenDecodeBoard(*board);
    if (!decoded) return std::nullopt;
    return TakenBoardContent{std::move(*decoded), records<TakenTask>(reply["tasks"], takenDecodeTask), persons(reply["members"]),
                             integerOf(reply["archivedCount"])};
}

// Adds the proposals to the new assignments: three proposals and a newAssignments of 2 give 5. The
// proposals are counted without decoding them, so an element the decoder would refuse still
// counts.
std::int64_t takenBadgeCount(const AnyValue& reply)
{
    const auto* proposals = reply["proposals"];
    const auto count = proposals && proposals->arrayValue() ? static_cast<std::int64_t>(proposals->arrayValue()->size()) : 0;
    // A count near the 64-bit edge would overflow the sum: the badge stops at the largest number.
    const auto assigned = integerOf(reply["newAssignments"]);
    if (assigned > INT64_MAX - count) return INT64_MAX;
    return assigned + count;
}

TakenMap takenTaskPayload(const TakenTaskDraft& draft, const std::optional<TakenTask>& task, const std::string& initialColumnId,
                          bool personalBoard, bool readOnly)
{
    std::optional<std::string> base;
    // The updatedAt of the task as it was when handed in. It is left out for a new task, and for
    // one that came without it, so no empty text is sent.
    if (task && !task->updatedAt.empty()) base = task->updatedAt;
    TakenMap value;
    // With read-only access the done mark is the only edit that goes out; differences in the
    // draft's other fields are ignored.
    if (readOnly) {
        value.emplace("done", draft.done);
        if (base) value.emplace("baseUpdatedAt", *base);
        return value;
    }
    value.emplace("title", std::string(trimmedText(draft.title)));
    value.emplace("description", draft.description);
    // Sent even when empty, so that clearing a deadline reaches the backend instead of looking
    // like an untouched field.
    value.emplace("dueDate", draft.dueDate);
    value.emplace("priority", draft.priority);
    value.emplace("labelIds", textArray(draft.labelIds));
    if (!personalBoard) value.emplace("assigneeIds", textArray(draft.assigneeIds));
    if (base) value.emplace("baseUpdatedAt", *base);
    // The payload holds either the column or the done mark, never both. A changed column wins:
    // moving a task and ticking it as well sends columnId alone. In the same column an existing
    // task sends done only if it differs from the stored value, so an edit of just the title sends
    // neither. A new task sends done when ticked, and otherwise its column.
    const bool sameColumn = draft.columnId == initialColumnId;
    if (!sameColumn) {
        value.emplace("columnId", draft.columnId);
    } else if (task) {
        if (draft.done != task->done) value.emplace("done", draft.done);
    } else if (draft.done) {
        value.emplace("done", true);
    } else {
        value.emplace("columnId", draft.columnId);
    }
    return value;
}

TakenMap takenBoardPayload(const TakenBoardDraft& draft, const std::string& currentOwnerId)
{
    TakenMap value;
    value.emplace("title", std::string(trimmedText(draft.title)));
    value.emplace("groupIds", textArray(draft.groupIds));
    AnyValue::Array columns;
    for (const auto& column : draft.columns)
        columns.emplace_back(AnyValue::map({{"id", column.id}, {"title", std::string(trimmedText(column.title))}, {"isDone", column.isDone}}));
    value.emplace("columns", AnyValue(std::move(columns)));
    AnyValue::Array labels;
    for (const auto& label : draft.labels)
        labels.emplace_back(AnyValue::map({{"id", label.id}, {"title", std::string(trimmedText(label.title))}, {"color", label.color}}));
    value.emplace("labels", AnyValue(std::move(labels)));
    value.emplace("archived", draft.archived);
    value.emplace("studentAccess", draft.studentAccess);
    auto managers = draft.managerIds;
    // The person chosen as owner is taken out of the managers, so nobody is sent in both roles.
    // This works on a copy; the draft keeps its list.
    std::erase(managers, draft.ownerId);
    value.emplace("managerIds", textArray(managers));
    value.emplace("personIds", textArray(draft.personIds));
    value.emplace("schoolIds", textArray(draft.schoolIds));
    value.emplace("departmentIds", textArray(draft.departmentIds));
    if (draft.color && !draft.color->empty()) value.emplace("color", *draft.color);
    // Sent only for a real transfer, with both ids known and different. If the current owner is
    // unknown, no ownerId goes out, whatever the draft says.
    if (!currentOwnerId.empty() && !draft.ownerId.empty() && draft.ownerId != currentOwnerId) value.emplace("ownerId", draft.ownerId);
    return value;
}

bool takenPositionOrder(const TakenTask& a, const TakenTask& b) { return a.position < b.position; }

bool takenDeadlineOrder(const TakenTask& a, const TakenTask& b)
{
    // Views, not copies: the sort compares many times per task.
    const std::string_view dueA = a.dueDate ? std::string_view(*a.dueDate) : std::string_view();
    const std::string_view dueB = b.dueDate ? std::string_view(*b.dueDate) : std::string_view();
    // Compared as text, which gives the order of the dates as long as they are written year first
    // with leading zeros: "2025-02-09" comes before "2025-02-10". A task without a deadline counts
    // as an empty text and comes first. Equal deadlines fall back on createdAt, earliest first.
    if (dueA != dueB) return dueA < dueB;
    return a.createdAt < b.createdAt;
}

bool takenCompletionOrder(const TakenTask& a, const TakenTask& b)
{
    const std::string_view doneA = a.completedAt ? std::string_view(*a.completedAt) : std::string_view();
    const std::string_view doneB = b.completedAt ? std::string_view(*b.completedAt) : std::string_view();
    // The reversed comparison puts the latest completion first. A missing completedAt is an empty
    // text, smaller than any other, so those tasks end up last.
    return doneA > doneB;
}

// The sort is stable, so tasks that an ordering calls equal stay as they came. The orderings by
// position and by completion have no second criterion and depend on this. An ordering must be
// strict: it has to answer false for two equal tasks.
std::vector<TakenTask> takenStableSort(std::vector<TakenTask> tasks, TakenOrdering ordering)
{
    std::ranges::stable_sort(tasks, ordering);
    return tasks;
}

std::vector<TakenTask> takenSortedByCompletion(std::vector<TakenTask> tasks) { return takenStableSort(std::move(tasks), takenCompletionOrder); }

bool takenMatchesSearch(const TakenTask& task, std::string_view term)
{
    return matches(task, loweredTrimmed(term));
}

std::vector<TakenTask> takenFilterBoardTasks(const std::vector<TakenTask>& tasks, std::string_view term, const std::string& labelId,
                                             bool onlyMine, const std::string& ownPersonId)
{
    std::vector<TakenTask> kept;
    for (const auto& task : tasks) {
        // The filters add up: a task has to pass each one that is switched on. An empty labelId
        // switches off the label filter.
        if (!labelId.empty() && std::ranges::find(task.labelIds, labelId) == task.labelIds.end()) continue;
        if (onlyMine && std::ranges::none_of(task.assignees, [&](const auto& person) { return person.id == ownPersonId; })) continue;
        if (!takenMatchesSearch(task, term)) continue;
        kept.push_back(task);
    }
    return kept;
}

std::vector<TakenColumnEntry> takenColumnEntries(const TakenBoard& board, const std::vector<TakenTask>& tasks, bool showAllDone)
{
    std::vector<TakenColumnEntry> entries;
    for (const auto& column : board.columns) {
        std::vector<TakenTask> own;
        // A task whose columnId matches none of the board's columns ends up in no entry and is not
        // counted in a total.
        for (const auto& task : tasks)
            if (task.columnId == column.id) own.push_back(task);
        // Sorted before it is cut, so that a shortened done column keeps the tasks completed last
        // and not an arbitrary few.
        TakenColumnEntry entry{column, column.isDone ? takenSortedByCompletion(std::move(own)) : takenStableSort(std::move(own), takenPositionOrder), 0, 0};
        // Taken before the cut, so that hidden becomes the difference: 27 cards cut to 20 give a
        // total of 27 and 7 hidden.
        entry.total = static_cast<std::int64_t>(entry.cards.size());
        if (column.isDone && !showAllDone && entry.cards.size() > takenDoneColumnLimit) entry.cards.resize(takenDoneColumnLimit);
        entry.hidden = entry.total - static_cast<std::int64_t>(entry.cards.size());
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Replaces every entry with the task's id where it stands, so the order of the list is kept, and
// appends the task when none has it.
std::vector<TakenTask> takenUpsertTask(std::vector<TakenTask> tasks, const TakenTask& task)
{
    bool found = false;
    for (auto& element : tasks)
        if (element.id == task.id) {
            element = task;
            found = true;
        }
    if (!found) tasks.push_back(task);
    return tasks;
}

// Unlike the upsert, this ignores a task that is not in the list, so a late answer does not bring
// back one that was removed meanwhile.
std::vector<TakenTask> takenReplacingTask(std::vector<TakenTask> tasks, const TakenTask& task)
{
    for (auto& element : tasks)
        if (element.id == task.id) element = task;
    return tasks;
}

std::vector<TakenTask> takenDoneTasks(const std::vector<TakenTask>& tasks, std::string_view term)
{
    std::vector<TakenTask> done;
    for (const auto& task : tasks)
        if (task.done && takenMatchesSearch(task, term)) done.push_back(task);
    return takenSortedByCompletion(std::move(done));
}

std::string takenDayText(QDate day)
{
    char text[64];
    // The leading zeros matter: they make the texts sort like the dates, on which the deadline
    // comparisons rest. 5 March 2025 becomes "2025-03-05".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year(), day.month(), day.day());
    return text;
}

std::string takenDayText(std::chrono::system_clock::time_point moment, const TakenCalendar& calendar)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    // The calendar's zone decides which day a moment falls on: 23:30 UTC on 1 June is already 2
    // June in a zone two hours ahead.
    return takenDayText(QDateTime::fromMSecsSinceEpoch(ms, calendar.zone).date());
}

std::optional<QDate> takenDateFromDayText(const std::optional<std::string>& text)
{
    if (!text || text->size() != 10) return std::nullopt;
    std::vector<int> parts;
    std::size_t start = 0;
    while (start <= text->size()) {
        auto end = text->find('-', start);
        // The last piece runs to the end of the text. Start then becomes one more than the size,
        // which ends the loop.
        if (end == std::string::npos) end = text->size();
        const auto piece = std::string_view(*text).substr(start, end - start);
        // An empty piece, or one that does not parse to a 32-bit number, is skipped here without
        // an error; the count of exactly three numbers afterwards decides.
        if (!piece.empty())
            if (const auto number = parseDecimalInteger(piece); number && *number >= INT32_MIN && *number <= INT32_MAX)
                parts.push_back(static_cast<int>(*number));
        start = end + 1;
    }
    if (parts.size() != 3) return std::nullopt;
    // Month and day beyond their range roll over as a lenient calendar does: the thirtieth of
    // February is the second of March, month thirteen is January of the next year.
    const QDate january(parts[0], 1, 1);
    // QDate knows no year 0, so a text such as "0000-01-01" ends here.
    if (!january.isValid()) return std::nullopt;
    // Starting from 1 January lets month and day be added as plain offsets. "2025-02-30" moves one
    // month to 1 February and then 29 days to 2 March. A month of 0 works too: "2025-00-10"
    // becomes 10 December 2024.
    const auto day = january.addMonths(parts[1] - 1).addDays(static_cast<qint64>(parts[2]) - 1);
    if (!day.isValid()) return std::nullopt;
    return day;
}

std::string_view takenDeadlineKey(const std::optional<std::string>& due, std::chrono::system_clock::time_point now,
                                  const TakenCalendar& calendar)
{
    if (!due || due->empty()) return "NO_DEADLINE";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const auto day = QDateTime::fromMSecsSinceEpoch(ms, calendar.zone).date();
    // Calendar days, so a change to or from summer time shifts nothing.
    if (*due < takenDayText(day)) return "OVERDUE";
    if (*due == takenDayText(day)) return "TODAY";
    if (*due == takenDayText(day.addDays(1))) return "TOMORROW";
    // The order of the tests matters, since each relies on what the earlier ones ruled out. With
    // today at 10 June, the 9th is OVERDUE, the 10th TODAY and the 11th TOMORROW; the 12th up to
    // and including the 17th fall through to WEEK, and the 18th is LATER.
    if (*due > takenDayText(day.addDays(7))) return "LATER";
    return "WEEK";
}

std::vector<TakenDeadlineSection> takenDeadlineSections(const std::vector<TakenTask>& tasks, std::string_view term,
                                                        std::chrono::system_clock::time_point now, const TakenCalendar& calendar)
{
    const auto wanted = loweredTrimmed(term);
    std::vector<TakenDeadlineSection> sections;
    // A section for each key comes first, in the order of the keys, so that a key's index finds
    // its section. Empty sections may go only after the filling, or the indexes would shift.
    for (const auto key : takenDeadlineKeys) sections.push_back({std::string(key), {}});
    for (const auto& task : tasks) {
        if (task.done || !matches(task, wanted)) continue;
        const auto key = takenDeadlineKey(task.dueDate, now, calendar);
        // Every key that takenDeadlineKey can return has to occur in takenDeadlineKeys. For one
        // that is missing there, the search would give an index past the last section.
        const auto index = static_cast<std::size_t>(std::ranges::find(takenDeadlineKeys, key) - std::begin(takenDeadlineKeys));
        sections[index].tasks.push_back(task);
    }
    std::erase_if(sections, [](const auto& section) { return section.tasks.empty(); });
    for (auto& section : sections) section.tasks = takenStableSort(std::move(section.tasks), takenDeadlineOrder);
    return sections;
}

std::vector<TakenChecklistLine> takenChecklistLines(const std::optional<std::string>& description)
{
    std::vector<TakenChecklistLine> lines;
    const auto all = splitLines(description.value_or(""));
    // The index counts all lines of the description, plain text included, so it can be passed as
    // it is to takenToggleChecklistItem.
    for (std::size_t index = 0; index < all.size(); ++index) {
        const auto match = checklistPattern().match(qt(all[index]));
        if (!match.hasMatch()) {
            lines.push_back({TakenChecklistLine::Kind::text, index, all[index], false});
            continue;
        }
        // A Windows line end stays in the line but is no part of the item's text.
        auto text = match.captured(4);
        if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
        // The pattern lets through a space, "x" or "X", so anything but a space means done.
        lines.push_back({TakenChecklistLine::Kind::item, index, text.toStdString(), match.captured(2) != QStringLiteral(" ")});
    }
    return lines;
}

// Returns the done items first and the total second; lines of plain text count in neither. "- [x]
// a", "- [ ] b" and "note" on three lines give {1, 2}.
std::pair<std::size_t, std::size_t> takenChecklistProgress(const std::optional<std::string>& description)
{
    std::size_t done = 0, total = 0;
    for (const auto& line : takenChecklistLines(description))
        if (line.kind == TakenChecklistLine::Kind::item) {
            ++total;
            if (line.done) ++done;
        }
    return {done, total};
}

std::string takenToggleChecklistItem(const std::string& description, std::size_t index, bool done)
{
    auto lines = splitLines(description);
    // An index past the end, or one that points at a plain line, changes nothing: the description
    // is joined again exactly as it was.
    if (index < lines.size()) {
        auto line = qt(lines[index]);
        const auto match = checklistPattern().match(line);
        if (match.hasMatch()) {
            // `done` is the state the item has now, not the one wanted: true writes a space and
            // false writes an "x". Only the mark is replaced, so indentation, text and a carriage
            // return at the end stay.
            line.replace(match.capturedStart(2), match.capturedLength(2), done ? QStringLiteral(" ") : QStringLiteral("x"));
            lines[index] = line.toStdString();
        }
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

// Reads two hex digits, starting `offset` characters into the text: offset 2 in "ff8000" reads
// "80" and gives 128. A character that is no digit, or a text that ends too early, gives 0, so the
// caller gets a value from 0 to 255 for any input.
int takenHexByte(std::size_t offset, std::string_view color)
{
    // Characters as a person sees them: a letter with its accent is one, and is no digit.
    const auto text = qt(color);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::size_t index = 0;
    qsizetype start = 0;
    int value = 0;
    int digits = 0;
    while (digits < 2 && finder.toNextBoundary() != -1) {
        const auto character = QStringView(text).sliced(start, finder.position() - start);
        start = finder.position();
        if (index++ < offset) continue;
        // A character of more than one code unit becomes a null, which none of the ranges below
        // accepts, so the result is 0.
        const char16_t c = character.size() == 1 ? character[0].unicode() : u'\0';
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0) return 0;
        value = value * 16 + digit;
        ++digits;
    }
    return digits == 2 ? value : 0;
}

std::string_view takenLabelTextColor(std::string_view color)
{
    // The relative luminance, in which green weighs most and blue least. At about 0.179 black and
    // white text contrast equally with the background, since (L + 0.05) squared equals 1.05 times
    // 0.05 there. "ff0000" gives 0.2126 and so black text; "0000ff" gives 0.0722 and so white.
    const double luminance =
        0.2126 * linear(takenHexByte(0, color)) + 0.7152 * linear(takenHexByte(2, color)) + 0.0722 * linear(takenHexByte(4, color));
    return luminance > 0.179 ? "#000000" : "#ffffff";
}

std::string takenNewIdentifier() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

TakenLabel takenNewLabel(const std::vector<TakenLabel>& present)
{
    // The number of labels present picks the colour, and the remainder wraps it round, so after
    // the last colour of the palette the first comes again. The title is left empty for the user
    // to fill in.
    return {takenNewIdentifier(), {}, std::string(takenLabelPalette[present.size() % std::size(takenLabelPalette)])};
}

bool takenBoardTitleValid(std::string_view title)
{
    const auto trimmed = trimmedText(title);
    // Measured in UTF-16 units after trimming, so outer white space costs nothing, while an emoji
    // outside the basic plane counts as two. A title of exactly the limit is accepted.
    return !trimmed.empty() && DesktopCore::utf16Length(trimmed) <= takenBoardTitleLimit;
}

bool takenTaskTitleValid(std::string_view title)
{
    const auto trimmed = trimmedText(title);
    return !trimmed.empty() && DesktopCore::utf16Length(trimmed) <= takenTitleLimit;
}

bool takenTaskDraftValid(const TakenTaskDraft& draft)
{
    // The description may be empty, and is measured untrimmed, as it is also sent untrimmed.
    return takenTaskTitleValid(draft.title) && DesktopCore::utf16Length(draft.description) <= takenDescriptionLimit;
}

bool takenCommentValid(std::string_view comment)
{
    // Trimming only decides whether the comment is blank; the length is that of the full text, so
    // white space around it counts toward the limit.
    return !trimmedText(comment).empty() && DesktopCore::utf16Length(comment) <= takenCommentLimit;
}

std::string takenDraftColumnId(const std::optional<TakenTask>& task, const std::optional<std::string>& requested, const TakenBoard& board)
{
    // The choices in order of precedence: the task's own column, the requested one, the first
    // column that is not a done column, the first column of all, and an empty id for a board
    // without columns. The requested id is not looked up on the board.
    if (task) return task->columnId;
    if (requested) return *requested;
    for (const auto& column : board.columns)
        if (!column.isDone) return column.id;
    return board.columns.empty() ? std::string() : board.columns.front().id;
}

TakenTaskDraft takenTaskDraftFor(const std::optional<TakenTask>& task, const std::optional<std::string>& requested, const TakenBoard& board)
{
    TakenTaskDraft draft;
    draft.columnId = takenDraftColumnId(task, requested, board);
    // A new task keeps the draft's defaults and has only its column filled in.
    if (!task) return draft;
    draft.title = task->title;
    draft.dueDate = task->dueDate.value_or("");
    draft.priority = task->priority;
    draft.labelIds = task->labelIds;
    for (const auto& person : task->assignees) draft.assigneeIds.push_back(person.id);
    draft.description = task->description;
    draft.done = task->done;
    return draft;
}

std::vector<TakenPerson> takenAssigneeChoices(const std::vector<TakenPerson>& members, const std::optional<TakenTask>& task)
{
    auto choices = members;
    if (!task) return choices;
    // Someone assigned earlier may no longer be among the members. Such persons are added after
    // them, so that the editor can still show the assignment and let it be removed.
    for (const auto& person : task->assignees)
        if (std::ranges::none_of(members, [&](const auto& member) { return member.id == person.id; })) choices.push_back(person);
    return choices;
}

bool takenIsAssigned(const std::optional<TakenTask>& task, const std::string& personId)
{
    // An empty id stands for nobody, so it never matches, not even an assignee whose id is empty.
    if (!task || personId.empty()) return false;
    return std::ranges::any_of(task->assignees, [&](const auto& person) { return person.id == personId; });
}

std::vector<TakenColumn> takenDefaultColumns(const std::vector<std::string>& titles)
{
    std::vector<TakenColumn> columns;
    // The last title becomes the done column. With three titles that is the third; a single title
    // gives a board with nothing but a done column.
    for (std::size_t i = 0; i < titles.size(); ++i) columns.push_back({takenNewIdentifier(), titles[i], i + 1 == titles.size()});
    return columns;
}

std::string takenInitials(std::string_view name)
{
    // Any white space separates words: simplified() folds each run of it into one space.
    const auto words = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString initials;
    // Takes the first two words, not the first and the last: "blue green red" gives "BG". A single
    // word gives one initial, and a blank name an empty text.
    for (qsizetype index = 0; index < std::min<qsizetype>(2, words.size()); ++index) {
        const auto& word = words[index];
        // One character as a reader counts it: a letter with its combining accents, or one outside
        // the basic plane, stays whole.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype length = finder.toNextBoundary();
        initials += word.left(length > 0 ? length : word.size()).toUpper();
    }
    return initials.toStdString();
}

std::string takenSharedWithText(const TakenBoard& board)
{
    // The group names step in only when the list of shared names has no entries. A list holding
    // nothing but empty names still wins, and gives an empty text.
    const auto& names = board.sharedNames.empty() ? board.groupNames : board.sharedNames;
    std::string text;
    for (const auto& name : names) {
        if (name.empty()) continue;
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

std::optional<TakenBoard> takenPersonalBoard(const std::vector<TakenBoard>& boards)
{
    // Several boards may qualify; the first in the given order is taken, so that order decides.
    for (const auto& board : boards)
        if (board.personal && !board.archived && board.canManage) return board;
    return std::nullopt;
}

// Tells whether the revision differs from the one seen at the previous call, and remembers the new
// one. The first call only sets the starting point and returns false. A missing revision is a
// state of its own: 5, 5, none, none, 6 give false, false, true, false, true. A return from none
// to the same 5 counts as a change too.
bool takenRevisionWatch(const AnyValue* snapshot, TakenSignalRevision& state)
{
    const auto* field = snapshot ? (*snapshot)["rev"] : nullptr;
    const auto now = field ? field->numberValue() : std::nullopt;
    // This and the next line read what the previous call left behind, so they must stay above the
    // assignments to the state.
    const bool first = !state.seen;
    const bool different = now ? state.missing || *now != state.rev : !state.missing;
    state.seen = true;
    state.missing = !now;
    if (now) state.rev = *now;
    return !first && different;
}

// Fills in each {{name}} from the parameters: "{{n}} tasks" with n as "3" gives "3 tasks". An
// unknown name stays in the text with its braces. A value that was filled in is not searched
// again, so braces inside it stay as they are.
std::string takenFilled(std::string_view text, const std::vector<std::pair<std::string, std::string>>& parameters)
{
    std::string result;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find("{{", at);
        if (open == std::string_view::npos) break;
        const auto close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        result.append(text.substr(at, open - at));
        const auto name = text.substr(open + 2, close - open - 2);
        const auto found = std::ranges::find_if(parameters, [&](const auto& parameter) { return parameter.first == name; });
        if (found != parameters.end()) result += found->second;
        else result.append(text.substr(open, close + 2 - open));
        at = close + 2;
    }
    // Copies what follows the last placeholder, including a "{{" that is never closed. If the text
    // ends with a placeholder, this adds nothing.
    result.append(text.substr(at));
    return result;
}

} // namespace Korvane

namespace {

// Folds the parts in one after another, with the seed so far mixed into each step, so the order
// matters: an id and a name that trade places generally give another hash. Two values that compare
// equal must supply equal parts, or a hashed container will not find them.
std::size_t hashed(std::initializer_list<std::size_t> parts)
{
    std::size_t seed = 0;
    for (const auto part : parts) seed ^= part + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

} // namespace

std::size_t std::hash<Korvane::TakenPerson>::operator()(const Korvane::TakenPerson& person) const noexcept
{
    return hashed({std::hash<std::string>{}(person.id), std::hash<std::string>{}(person.name)});
}

std::size_t std::hash<Korvane::TakenGroup>::operator()(const Korvane::TakenGroup& group) const noexcept
{
    return hashed({std::hash<std::string>{}(group.id), std::hash<std::string>{}(group.name)});
}

std::size_t std::hash<Korvane::TakenTarget>::operator()(const Korvane::TakenTarget& target) const noexcept
{
    return hashed({std::hash<std::string>{}(target.id), std::hash<std::string>{}(target.name)});
}

std::size_t std::hash<Korvane::TakenColumn>::operator()(const Korvane::TakenColumn& column) const noexcept
{
    return hashed({std::hash<std::string>{}(column.id), std::hash<std::string>{}(column.title), std::hash<bool>{}(column.isDone)});
}

// Title and colour count beside the id, so a renamed or recoloured label generally hashes
// differently from its earlier self.
std::size_t std::hash<Korvane::TakenLabel>::operator()(const Korvane::TakenLabel& label) const noexcept
{
    return hashed({std::hash<std::string>{}(label.id), std::hash<std::string>{}(label.title), std::hash<std::string>{}(label.color)});
}

// The task records the "taken" callable carries, and the rules over them.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <QDate>
#include <QTimeZone>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The task records the "taken" callable carries and the rules over them: reading replies, the
// save values, orderings and filters, deadline sections, checklists, colours and the editors'
// defaults. Plain values and pure functions, safe on any thread.
namespace Korvane {

using TakenMap = DesktopCore::AnyValue::Map;

struct TakenPerson {
    std::string id;
    std::string name;
    friend bool operator==(const TakenPerson&, const TakenPerson&) = default;
};

// A group a board can be shared with.
struct TakenGroup {
    std::string id;
    std::string name;
    friend bool operator==(const TakenGroup&, const TakenGroup&) = default;
};

// A school or department a board can be shared with.
struct TakenTarget {
    std::string id;
    std::string name;
    friend bool operator==(const TakenTarget&, const TakenTarget&) = default;
};

struct TakenColumn {
    std::string id;
    std::string title;
    bool isDone = false;
    friend bool operator==(const TakenColumn&, const TakenColumn&) = default;
};

// `color`: six hexadecimal digits without "#"; may be empty.
struct TakenLabel {
    std::string id;
    std::string title;
    std::string color;
    friend bool operator==(const TakenLabel&, const TakenLabel&) = default;
};

struct TakenBoard {
    std::string id;
    std::string title;
    std::optional<std::string> color;
    bool personal = true;
    std::vector<std::string> groupIds;
    std::vector<std::string> groupNames;
    std::string owner;
    std::vector<TakenColumn> columns;
    std::vector<TakenLabel> labels;
    bool archived = false;
    bool canManage = false;
    // "geen", "bekijken" or "meewerken".
    std::string studentAccess = "bekijken";
    std::vector<TakenPerson> managers;
    bool isOwner = false;
    bool canEdit = true;
    bool canClaim = false;
    std::vector<TakenPerson> persons;
    std::vector<TakenTarget> schools;
    std::vector<TakenTarget> departments;
    std::vector<std::string> sharedNames;
    friend bool operator==(const TakenBoard&, const TakenBoard&) = default;
};

struct TakenTask {
    std::string id;
    std::string boardId;
    std::string columnId;
    double position = 0;
    std::string title;
    std::string description;
    // A day text "yyyy-MM-dd" as delivered; never empty.
    std::optional<std::string> dueDate;
    // "laag", "normaal" or "hoog".
    std::string priority = "normaal";
    std::vector<std::string> labelIds;
    std::vector<TakenPerson> assignees;
    bool done = false;
    std::optional<std::string> completedAt;
    std::string createdAt;
    std::string createdBy;
    std::int64_t comments = 0;
    bool canDelete = false;
    bool archived = false;
    std::string updatedAt;
    bool isNew = false;
    friend bool operator==(const TakenTask&, const TakenTask&) = default;
};

struct TakenProposalItem {
    std::string title;
    std::optional<std::string> dueDate;
    std::vector<TakenPerson> assignees;
    friend bool operator==(const TakenProposalItem&, const TakenProposalItem&) = default;
};

struct TakenProposal {
    std::string id;
    std::string boardId;
    std::string boardTitle;
    std::vector<TakenProposalItem> tasks;
    std::string createdAt;
    friend bool operator==(const TakenProposal&, const TakenProposal&) = default;
};

struct TakenComment {
    std::string id;
    std::string author;
    bool isOwn = false;
    std::string text;
    std::string createdAt;
    friend bool operator==(const TakenComment&, const TakenComment&) = default;
};

struct TakenOverview {
    TakenPerson me;
    std::vector<TakenBoard> boards;
    std::vector<TakenTask> tasks;
    std::vector<TakenGroup> availableGroups;
    std::int64_t newAssignments = 0;
    std::vector<TakenTarget> availableSchools;
    std::vector<TakenTarget> availableDepartments;
    std::vector<TakenProposal> proposals;
    friend bool operator==(const TakenOverview&, const TakenOverview&) = default;
};

struct TakenBoardContent {
    TakenBoard board;
    std::vector<TakenTask> tasks;
    std::vector<TakenPerson> members;
    std::int64_t archivedCount = 0;
    friend bool operator==(const TakenBoardContent&, const TakenBoardContent&) = default;
};

// The task editor's working values; `dueDate` empty for no deadline.
struct TakenTaskDraft {
    std::string title;
    std::string columnId;
    std::string dueDate;
    std::string priority = "normaal";
    std::vector<std::string> labelIds;
    std::vector<std::string> assigneeIds;
    std::string description;
    bool done = false;
    friend bool operator==(const TakenTaskDraft&, const TakenTaskDraft&) = default;
};

struct TakenBoardDraft {
    std::string title;
    std::optional<std::string> color;
    std::vector<std::string> groupIds;
    std::vector<TakenColumn> columns;
    std::vector<TakenLabel> labels;
    bool archived = false;
    std::string studentAccess = "bekijken";
    std::vector<std::string> managerIds;
    // Empty: ownership unchanged.
    std::string ownerId;
    std::vector<std::string> personIds;
    std::vector<std::string> schoolIds;
    std::vector<std::string> departmentIds;
    friend bool operator==(const TakenBoardDraft&, const TakenBoardDraft&) = default;
};

struct TakenColumnEntry {
    TakenColumn column;
    std::vector<TakenTask> cards;
    std::int64_t total = 0;
    std::int64_t hidden = 0;
    friend bool operator==(const TakenColumnEntry&, const TakenColumnEntry&) = default;
};

struct TakenDeadlineSection {
    std::string key;
    std::vector<TakenTask> tasks;
    friend bool operator==(const TakenDeadlineSection&, const TakenDeadlineSection&) = default;
};

// One line of a description: a checklist item or plain text; `index` counts every line.
struct TakenChecklistLine {
    enum class Kind { item, text };
    Kind kind = Kind::text;
    std::size_t index = 0;
    std::string text;
    bool done = false;
    friend bool operator==(const TakenChecklistLine&, const TakenChecklistLine&) = default;
};

// --- Reading replies (lenient: a mistyped value takes the default, a record without its ids is absent).
std::optional<TakenPerson> takenDecodePerson(const DesktopCore::AnyValue& value);
std::optional<TakenColumn> takenDecodeColumn(const DesktopCore::AnyValue& value);
std::optional<TakenLabel> takenDecodeLabel(const DesktopCore::AnyValue& value);
std::optional<TakenBoard> takenDecodeBoard(const DesktopCore::AnyValue& value);
std::optional<TakenTask> takenDecodeTask(const DesktopCore::AnyValue& value);
TakenProposalItem takenDecodeProposalItem(const DesktopCore::AnyValue& value);
std::optional<TakenProposal> takenDecodeProposal(const DesktopCore::AnyValue& value);
std::optional<TakenComment> takenDecodeComment(const DesktopCore::AnyValue& value);
// None without a person "me" or a list of maps "boards".
std::optional<TakenOverview> takenDecodeOverview(const DesktopCore::AnyValue& reply);
std::optional<TakenBoardContent> takenDecodeBoardContent(const DesktopCore::AnyValue& reply);
// "newAssignments" plus the number of elements of "proposals", whatever they hold.
std::int64_t takenBadgeCount(const DesktopCore::AnyValue& reply);

// --- Save values.
// The "task" of a save: a read-only editor sends only "done" (and "baseUpdatedAt"); never both
// "columnId" and "done".
TakenMap takenTaskPayload(const TakenTaskDraft& draft, const std::optional<TakenTask>& task, const std::string& initialColumnId,
                          bool personalBoard, bool readOnly);
TakenMap takenBoardPayload(const TakenBoardDraft& draft, const std::string& currentOwnerId);

// --- Ordering, filters and columns.
// An ordering tells whether its first task precedes the second; missing texts count as empty.
using TakenOrdering = bool (*)(const TakenTask&, const TakenTask&);
// Position ascending.
bool takenPositionOrder(const TakenTask& a, const TakenTask& b);
// Due day ascending (undated first), then creation ascending.
bool takenDeadlineOrder(const TakenTask& a, const TakenTask& b);
// Completion descending (never completed last).
bool takenCompletionOrder(const TakenTask& a, const TakenTask& b);
inline constexpr std::size_t takenDoneColumnLimit = 15;
// Ties keep their input order.
std::vector<TakenTask> takenStableSort(std::vector<TakenTask> tasks, TakenOrdering ordering);
std::vector<TakenTask> takenSortedByCompletion(std::vector<TakenTask> tasks);
bool takenMatchesSearch(const TakenTask& task, std::string_view term);
std::vector<TakenTask> takenFilterBoardTasks(const std::vector<TakenTask>& tasks, std::string_view term, const std::string& labelId,
                                             bool onlyMine, const std::string& ownPersonId);
std::vector<TakenColumnEntry> takenColumnEntries(const TakenBoard& board, const std::vector<TakenTask>& tasks, bool showAllDone);
std::vector<TakenTask> takenUpsertTask(std::vector<TakenTask> tasks, const TakenTask& task);
std::vector<TakenTask> takenDoneTasks(const std::vector<TakenTask>& tasks, std::string_view term);

// --- Deadlines. A calendar is the user's zone; days are Gregorian.
struct TakenCalendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
};
std::string takenDayText(QDate day);
std::string takenDayText(std::chrono::system_clock::time_point moment, const TakenCalendar& calendar);
// Exactly ten characters splitting at "-" into three integers, none otherwise; a month or day
// beyond its range rolls over into the following ones.
std::optional<QDate> takenDateFromDayText(const std::optional<std::string>& text);
inline constexpr std::string_view takenDeadlineKeys[] = {"OVERDUE", "TODAY", "TOMORROW", "WEEK", "LATER", "NO_DEADLINE"};
// The section a due day falls in, seen from the user's day of `now` in the calendar's zone.
std::string_view takenDeadlineKey(const std::optional<std::string>& due, std::chrono::system_clock::time_point now,
                                  const TakenCalendar& calendar);
// The open tasks matching the search, by section key in display order; empty sections left out.
std::vector<TakenDeadlineSection> takenDeadlineSections(const std::vector<TakenTask>& tasks, std::string_view term,
                                                        std::chrono::system_clock::time_point now, const TakenCalendar& calendar);

// --- Checklists, colours, limits and defaults.
inline constexpr std::size_t takenTitleLimit = 255;
inline constexpr std::size_t takenDescriptionLimit = 20'000;
inline constexpr std::size_t takenCommentLimit = 4'000;
inline constexpr std::size_t takenBoardTitleLimit = 80;
inline constexpr std::string_view takenLabelPalette[] = {"d32f2f", "f57c00", "fbc02d", "388e3c", "0097a7", "1976d2", "7b1fa2", "616161"};

std::vector<TakenChecklistLine> takenChecklistLines(const std::optional<std::string>& description);
// (done, total).
std::pair<std::size_t, std::size_t> takenChecklistProgress(const std::optional<std::string>& description);
// Rewrites the mark of that line only: "x" on an open item, a space on a done one.
std::string takenToggleChecklistItem(const std::string& description, std::size_t index, bool done);

// The two characters at `offset` read as hexadecimal digits (0-9, a-f, A-F); 0 when fewer remain or
// they are no such digits.
int takenHexByte(std::size_t offset, std::string_view color);
// "#000000" above relative luminance 0.179, else "#ffffff".
std::string_view takenLabelTextColor(std::string_view color);
// A new lower-case UUID text.
std::string takenNewIdentifier();
TakenLabel takenNewLabel(const std::vector<TakenLabel>& present);

bool takenBoardTitleValid(std::string_view title);
bool takenTaskTitleValid(std::string_view title);
bool takenTaskDraftValid(const TakenTaskDraft& draft);
// Not blank after trimming and at most 4,000 UTF-16 units as typed.
bool takenCommentValid(std::string_view comment);

std::string takenDraftColumnId(const std::optional<TakenTask>& task, const std::optional<std::string>& requested, const TakenBoard& board);
TakenTaskDraft takenTaskDraftFor(const std::optional<TakenTask>& task, const std::optional<std::string>& requested, const TakenBoard& board);
std::vector<TakenPerson> takenAssigneeChoices(const std::vector<TakenPerson>& members, const std::optional<TakenTask>& task);
bool takenIsAssigned(const std::optional<TakenTask>& task, const std::string& personId);
std::vector<TakenColumn> takenDefaultColumns(const std::vector<std::string>& titles);
std::string takenSharedWithText(const TakenBoard& board);
// The upper-cased first characters of a name's first two words; empty for a blank name.
std::string takenInitials(std::string_view name);
std::optional<TakenBoard> takenPersonalBoard(const std::vector<TakenBoard>& boards);
std::vector<TakenTask> takenReplacingTask(std::vector<TakenTask> tasks, const TakenTask& task);

// What the watch of a board's signal document remembers between snapshots.
struct TakenSignalRevision {
    bool seen = false;
    double rev = 0;
    bool missing = false;
};
// False on the first snapshot; then true when "rev" (a number) differs, appears or disappears. A
// "rev" that is no number counts as missing. Updates the state.
bool takenRevisionWatch(const DesktopCore::AnyValue* snapshot, TakenSignalRevision& state);

// A text with its "{{name}}" placeholders filled in one pass: a filled value is never read again.
std::string takenFilled(std::string_view text, const std::vector<std::pair<std::string, std::string>>& parameters);

} // namespace Korvane

// Over every field, so these can be kept in sets and serve as selection values.
template <> struct std::hash<Korvane::TakenPerson> {
    std::size_t operator()(const Korvane::TakenPerson& person) const noexcept;
};
template <> struct std::hash<Korvane::TakenGroup> {
    std::size_t operator()(const Korvane::TakenGroup& group) const noexcept;
};
template <> struct std::hash<Korvane::TakenTarget> {
    std::size_t operator()(const Korvane::TakenTarget& target) const noexcept;
};
template <> struct std::hash<Korvane::TakenColumn> {
    std::size_t operator()(const Korvane::TakenColumn& column) const noexcept;
};
template <> struct std::hash<Korvane::TakenLabel> {
    std::size_t operator()(const Korvane::TakenLabel& label) const noexcept;
};

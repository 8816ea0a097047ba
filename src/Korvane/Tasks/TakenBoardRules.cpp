// The rules of moving cards on a board and of the board editor's draft.

#include "Korvane/Tasks/TakenBoardRules.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

#include <algorithm>

namespace Korvane {

namespace {

// Works out where a card lands when it is dropped, sent to a column or stepped, and fills and
// checks the board editor's draft. The three move functions ask takenBoardMovable first, derive an
// index among the column's cards with the moved card taken out, turn it into a position and finish
// in takenBuildMove. The draft functions copy a board into a draft, name its first problem and
// list the groups and people to offer. Nothing here saves anything or changes its arguments.
std::vector<TakenTask> without(const std::vector<TakenTask>& cards, const std::string& id)
{
    std::vector<TakenTask> kept;
    for (const auto& card : cards)
        if (card.id != id) kept.push_back(card);
    return kept;
}

} // namespace

// Takes the midpoint of both neighbours, or one beyond the only neighbour: among positions 1, 2
// and 4, index 2 gives 3, index 0 gives 0 and index 3 or more gives 5. An empty list gives 0. The
// result fits the display order only if `others` is sorted by position.
double insertionPosition(const std::vector<TakenTask>& others, std::size_t index)
{
    const auto n = others.size();
    const auto i = std::min(n, index);
    if (i > 0 && index < n) return (others[i - 1].position + others[i].position) * 0.5;
    if (i > 0) return others[i - 1].position + 1;
    if (index < n) return others[0].position - 1;
    return 0;
}

std::optional<TakenMove> takenBuildMove(const TakenBoard& board, const TakenTask& task, const TakenColumn& target, double position,
                                        const std::string& now)
{
    // Checked before the done state is worked out, so a task left in place is neither completed
    // nor reopened.
    if (target.id == task.columnId && position == task.position) return std::nullopt;
    TakenMove move{task, target.id, position};
    move.task.columnId = target.id;
    move.task.position = position;
    // Only a board with a done column says by its columns whether a task is done.
    if (std::ranges::any_of(board.columns, [](const auto& column) { return column.isDone; })) move.task.done = target.isDone;
    // An open task carries no completion time; one that is already done keeps its own, so a move
    // between done columns does not stamp it again.
    if (!move.task.done) move.task.completedAt.reset();
    else if (!move.task.completedAt) move.task.completedAt = now;
    return move;
}

bool takenBoardMovable(const TakenBoard& board) { return !board.archived && board.canEdit; }

// A drop on a card lands in front of it: with A, B and C at 1, 2 and 3 in an open column, C
// dropped on B gets 1.5. The dragged task is looked up in `tasks`, not in `entry`, because it may
// come from another column.
std::optional<TakenMove> takenDropMove(const TakenBoard& board, const std::vector<TakenTask>& tasks, const std::string& dropped,
                                       const std::optional<TakenTask>& target, const TakenColumnEntry& entry, const std::string& now)
{
    if (!takenBoardMovable(board)) return std::nullopt;
    const auto found = std::ranges::find_if(tasks, [&](const auto& task) { return task.id == dropped; });
    if (found == tasks.end()) return std::nullopt;
    // The dropped card is missing from `others`, so without this check a drop on itself would send
    // it to the end.
    if (target && target->id == dropped) return std::nullopt;
    const auto others = without(entry.cards, dropped);
    // Stays at the end for free space and for a target this column does not show.
    auto index = others.size();
    if (target)
        if (const auto at = std::ranges::find_if(others, [&](const auto& card) { return card.id == target->id; }); at != others.end())
            index = static_cast<std::size_t>(at - others.begin());
    // A done column is ordered by completion, so a drop into it does not reorder.
    const auto position = entry.column.isDone ? found->position : insertionPosition(others, index);
    return takenBuildMove(board, *found, entry.column, position, now);
}

std::optional<TakenMove> takenColumnMove(const TakenBoard& board, const TakenTask& task, const std::vector<TakenColumnEntry>& entries,
                                         const std::string& columnId, const std::string& now)
{
    if (!takenBoardMovable(board)) return std::nullopt;
    const auto entry = std::ranges::find_if(entries, [&](const auto& element) { return element.column.id == columnId; });
    if (entry == entries.end()) return std::nullopt;
    // Counts the task itself when it is already shown here, one more than the shortened list
    // holds; insertionPosition treats that as the end.
    const auto index = entry->cards.size();
    const auto position = entry->column.isDone ? task.position : insertionPosition(without(entry->cards, task.id), index);
    return takenBuildMove(board, task, entry->column, position, now);
}

// The target index counts in the list without the card, which carries a step down past the next
// card: with A, B and C at 1, 2 and 3, A moved by +1 gets index 1 of B and C, so 2.5.
std::optional<TakenMove> takenStepMove(const TakenBoard& board, const TakenTask& task, int offset, const TakenColumnEntry& entry,
                                       const std::string& now)
{
    if (!takenBoardMovable(board) || entry.column.isDone) return std::nullopt;
    const auto at = std::ranges::find_if(entry.cards, [&](const auto& card) { return card.id == task.id; });
    if (at == entry.cards.end()) return std::nullopt;
    // Signed, so a step above the first card becomes negative and is refused instead of wrapping
    // round.
    const auto target = static_cast<long long>(at - entry.cards.begin()) + offset;
    if (target < 0 || target >= static_cast<long long>(entry.cards.size())) return std::nullopt;
    return takenBuildMove(board, task, entry.column, insertionPosition(without(entry.cards, task.id), static_cast<std::size_t>(target)),
                          now);
}

// The done state and completion time set in `move.task` are not part of the payload.
TakenMap takenMovePayload(const TakenMove& move)
{
    TakenMap fields;
    fields.emplace("columnId", move.columnId);
    fields.emplace("position", move.position);
    return fields;
}

std::string takenTimestamp(std::chrono::system_clock::time_point moment)
{
    // Cuts the fraction off rather than rounding: 1.9 seconds after the epoch becomes 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(Qt::ISODate).toStdString();
}

} // namespace Korvane

namespace Korvane {

std::array<double, 3> takenColorFromHex(std::string_view color)
{
    return {takenHexByte(0, color) / 255.0, takenHexByte(2, color) / 255.0, takenHexByte(4, color) / 255.0};
}

std::string takenHexFromColor(double red, double green, double blue)
{
    const auto byte = [](double component) {
        // Written as a negation so that NaN also ends up as 0, along with zero and negative
        // components.
        if (!(component > 0)) return 0L;
        return std::lround(static_cast<float>(std::min(component, 1.0)) * 255.0f);
    };
    // Six digits and the terminator fit, because each byte is at most 255 and so takes two digits.
    char text[8];
    std::snprintf(text, sizeof text, "%02lx%02lx%02lx", byte(red), byte(green), byte(blue));
    return text;
}

// Reports only the first problem, in the order of these checks. The limits are inclusive: 12
// columns pass, 13 do not.
std::optional<TakenDraftProblem> takenBoardDraftProblem(const TakenBoardDraft& draft)
{
    if (!takenBoardTitleValid(draft.title)) return TakenDraftProblem::title;
    if (draft.columns.empty()) return TakenDraftProblem::noColumns;
    if (draft.columns.size() > takenColumnLimit) return TakenDraftProblem::tooManyColumns;
    if (draft.labels.size() > takenLabelLimit) return TakenDraftProblem::tooManyLabels;
    if (std::ranges::any_of(draft.columns, [](const auto& column) { return !takenBoardTitleValid(column.title); }))
        return TakenDraftProblem::columnTitle;
    // True for an empty list as well, so the check for no columns has to come earlier to be the
    // one reported.
    if (std::ranges::all_of(draft.columns, [](const auto& column) { return column.isDone; })) return TakenDraftProblem::noOpenColumn;
    if (std::ranges::any_of(draft.labels, [](const auto& label) { return !takenBoardTitleValid(label.title); }))
        return TakenDraftProblem::labelTitle;
    return std::nullopt;
}

TakenBoardDraft takenBoardDraftFor(const std::optional<TakenBoard>& board,
                                   const std::vector<TakenColumn>& defaultColumns, const std::string& ownPersonId)
{
    TakenBoardDraft draft;
    if (!board) {
        draft.columns = defaultColumns;
        return draft;
    }
    draft.title = board->title;
    draft.color = board->color;
    draft.groupIds = board->groupIds;
    draft.columns = board->columns;
    draft.labels = board->labels;
    draft.archived = board->archived;
    draft.studentAccess = board->studentAccess;
    // The draft holds ids only, so managers, persons, schools and departments are reduced to
    // theirs.
    for (const auto& manager : board->managers) draft.managerIds.push_back(manager.id);
    if (board->isOwner) draft.ownerId = ownPersonId;
    for (const auto& person : board->persons) draft.personIds.push_back(person.id);
    for (const auto& school : board->schools) draft.schoolIds.push_back(school.id);
    for (const auto& department : board->departments) draft.departmentIds.push_back(department.id);
    return draft;
}

// Searches the growing list, so an id the board holds twice is added once.
std::vector<TakenGroup> takenGroupChoices(const std::vector<TakenGroup>& available, const std::optional<TakenBoard>& board)
{
    auto choices = available;
    if (!board) return choices;
    for (std::size_t index = 0; index < board->groupIds.size(); ++index) {
        const auto& id = board->groupIds[index];
        if (std::ranges::any_of(choices, [&](const TakenGroup& group) { return group.id == id; })) continue;
        // Names are matched to ids by index, and the name list may be shorter: ids g1 and g2 with
        // the single name "Team" give "Team" and "g2".
        const bool named = index < board->groupNames.size() && !board->groupNames[index].empty();
        choices.push_back({id, named ? board->groupNames[index] : id});
    }
    return choices;
}

std::vector<TakenPerson> takenStaffMembers(const std::vector<TakenPerson>& members)
{
    std::vector<TakenPerson> staff;
    for (const auto& member : members)
        if (member.id.starts_with("medewerkers/")) staff.push_back(member);
    return staff;
}

// The own person is added even without a staff id, so the list is never empty once `me` is known.
std::vector<TakenPerson> takenOwnerChoices(const std::vector<TakenPerson>& members, const std::optional<TakenPerson>& me)
{
    if (!me) return {};
    auto choices = takenStaffMembers(members);
    if (std::ranges::none_of(choices, [&](const TakenPerson& person) { return person.id == me->id; })) choices.push_back(*me);
    return choices;
}

} // namespace Korvane

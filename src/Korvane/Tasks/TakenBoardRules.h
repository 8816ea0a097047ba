// The board screen's and board editor's rules: card moves and the editor's draft and choices.

#pragma once

#include "Korvane/Tasks/TakenPolicy.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The board screen's and board editor's rules. How a card changes column or place: drops, a column
// chosen from the card's menu and steps up or down. A move never renumbers other cards; the moved one takes a position between
// its new neighbours among the shown cards. Pure functions, safe on any thread.
namespace Korvane {

struct TakenMove {
    // The task already in its new column and place, with the done state that column gives it.
    TakenTask task;
    std::string columnId;
    double position = 0;
    friend bool operator==(const TakenMove&, const TakenMove&) = default;
};

// The position of a card inserted at `index` among `others` (the shown cards without it).
double insertionPosition(const std::vector<TakenTask>& others, std::size_t index);

// `now` is the completion time of a task that becomes done without one ("yyyy-MM-ddThh:mm:ssZ").
// None when the task would stay where it is.
std::optional<TakenMove> takenBuildMove(const TakenBoard& board, const TakenTask& task, const TakenColumn& target, double position,
                                        const std::string& now);
// A drop of `dropped` (the dragged task's id) onto `target` or the free space of `entry`'s column.
std::optional<TakenMove> takenDropMove(const TakenBoard& board, const std::vector<TakenTask>& tasks, const std::string& dropped,
                                       const std::optional<TakenTask>& target, const TakenColumnEntry& entry, const std::string& now);
// To the end of the chosen column's shown cards; a done column keeps the task's position.
std::optional<TakenMove> takenColumnMove(const TakenBoard& board, const TakenTask& task, const std::vector<TakenColumnEntry>& entries,
                                         const std::string& columnId, const std::string& now);
// One place up (-1) or down (+1) inside an open column.
std::optional<TakenMove> takenStepMove(const TakenBoard& board, const TakenTask& task, int offset, const TakenColumnEntry& entry,
                                       const std::string& now);
// Whether a board takes moves at all.
bool takenBoardMovable(const TakenBoard& board);
// The only fields a move saves.
TakenMap takenMovePayload(const TakenMove& move);

// The present moment as the backend writes completion times: UTC, whole seconds, "Z".
std::string takenTimestamp(std::chrono::system_clock::time_point moment);

// --- The board editor.
inline constexpr std::size_t takenColumnLimit = 12;
inline constexpr std::size_t takenLabelLimit = 30;

// A label colour text as sRGB components 0-1: `takenHexByte` at 0, 2 and 4 over 255, so an
// unreadable or missing pair is 0; characters after the sixth are ignored.
std::array<double, 3> takenColorFromHex(std::string_view color);
// Components clamped to 0-1 as six lower-case hexadecimal digits; halves round away from zero.
std::string takenHexFromColor(double red, double green, double blue);

// Why a board draft cannot be saved; none when it can.
enum class TakenDraftProblem { title, columnTitle, labelTitle, tooManyColumns, tooManyLabels, noOpenColumn, noColumns };
std::optional<TakenDraftProblem> takenBoardDraftProblem(const TakenBoardDraft& draft);

// The draft the editor opens with: a board's values, its owner the user's own id when the user owns
// it (else none, so a non-owner never transfers); a new board has the default columns and no owner,
// so it offers no owner choice.
TakenBoardDraft takenBoardDraftFor(const std::optional<TakenBoard>& board,
                                   const std::vector<TakenColumn>& defaultColumns, const std::string& ownPersonId);

// The groups a board can be shared with: the offered ones, then the board's own that the offer lacks,
// each named by the board's name for it or, without one, by its id.
std::vector<TakenGroup> takenGroupChoices(const std::vector<TakenGroup>& available, const std::optional<TakenBoard>& board);
// The members who are staff ("medewerkers/…" ids), in order.
std::vector<TakenPerson> takenStaffMembers(const std::vector<TakenPerson>& members);
// Who a board can be handed to: none without the own person; else the staff, with the own person
// after them when no staff member has the own id.
std::vector<TakenPerson> takenOwnerChoices(const std::vector<TakenPerson>& members, const std::optional<TakenPerson>& me);

// `first`, followed by the elements of `second` whose id `first` lacks, both in their order.
template <typename T> std::vector<T> appendMissingById(std::vector<T> first, const std::vector<T>& second)
{
    const auto count = first.size();
    for (const auto& element : second)
        if (std::none_of(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(count),
                         [&](const T& known) { return known.id == element.id; }))
            first.push_back(element);
    return first;
}

} // namespace Korvane

// The goal operations of a chat over the agent's store, and why one fails.

#pragma once

#include "DesktopAgent/Run/ChatScope.h"
#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Goals/PlanGoalLimits.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace DesktopAgent {

class RuntimeStore;

// A goal operation's failure: a refusal by the goal's checks, or the store's own failure (a row
// that cannot be opened or decoded included).
struct ChatGoalError {
    std::variant<PlanGoalError, RuntimeStoreError> value;

    ChatGoalError(PlanGoalError error) : value(std::move(error)) {}
    template <class T>
        requires std::is_constructible_v<RuntimeStoreError, T&&> && (!std::is_same_v<std::decay_t<T>, PlanGoalError>)
    ChatGoalError(T&& error) : value(RuntimeStoreError(std::forward<T>(error)))
    {
    }

    const PlanGoalError* refusal() const { return std::get_if<PlanGoalError>(&value); }
    const RuntimeStoreError* storeError() const { return std::get_if<RuntimeStoreError>(&value); }
    std::string description() const;
};

template <class T> using ChatGoalResult = std::expected<T, ChatGoalError>;

// A chat's goal in the runtime store's "chat_goals" table, one row per account scope and chat. The
// row's "data" is the goal's JSON, sealed when the store has a data key. Every writer checks first
// and then writes once, so a refusal or a failed write leaves the previous row as it was.
namespace ChatGoals {

// The status a goal takes from its criteria and the status asked for (none: no preference).
DesktopGoal::Status derivedStatus(const std::vector<DesktopGoalCriterion>& criteria,
                                  std::optional<DesktopGoal::Status> requested);

// The "<active_goal>" block the system prompt carries, two line feeds first.
std::string promptBlock(const DesktopGoal& goal);

// None without a row, or when "data" is neither blob nor text; a row that does not open or decode fails.
ChatGoalResult<std::optional<DesktopGoal>> loadGoal(RuntimeStore& store, const ChatScope& scope);
// Writes the goal as it is; the desktop import uses it directly.
ChatGoalResult<void> upsertGoal(RuntimeStore& store, const ChatScope& scope, const DesktopGoal& goal);
// The user's goal (the goal command, the goal editor): cleans and checks the texts, derives the
// status and clears the blocked reason. Gives what was stored.
ChatGoalResult<DesktopGoal> saveGoal(RuntimeStore& store, const ChatScope& scope, std::string_view text,
                                     std::vector<DesktopGoalCriterion> criteria,
                                     std::optional<DesktopGoal::Status> status);
// The user's pause (paused) and resume (active). Asking for achieved writes nothing and gives the
// stored goal. None when the chat has no goal.
ChatGoalResult<std::optional<DesktopGoal>> setGoalStatus(RuntimeStore& store, const ChatScope& scope,
                                                         DesktopGoal::Status status);
ChatGoalResult<void> deleteGoal(RuntimeStore& store, const ChatScope& scope);

// One criterion the model reports on: its number from 1 and whether it is met.
struct CriterionUpdate {
    std::int64_t number = 0;
    bool met = false;
};
// The model's report through update_goal. The refusals are English: they go back to the model.
ChatGoalResult<DesktopGoal> applyGoalUpdate(RuntimeStore& store, const ChatScope& scope,
                                            const std::vector<CriterionUpdate>& updates,
                                            const std::optional<std::string>& blockedReason, bool achieved);

} // namespace ChatGoals

} // namespace DesktopAgent

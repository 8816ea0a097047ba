// How a chat's goal is set, changed and described to the model.

#include "DesktopAgent/Goals/ChatGoals.h"

#include "DesktopAgent/Store/RuntimeStore.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <fmt/format.h>

namespace DesktopAgent {

using DesktopCore::graphemeCount;

// Keeps one goal per account and chat in the chat_goals table and renders it as text for the
// model's prompt. saveGoal checks a new goal and replaces the old one, while setGoalStatus and
// applyGoalUpdate load the stored goal, change it and write the whole record back through
// upsertGoal. Except for pausing, the status they store comes from derivedStatus, which keeps it
// in step with the criteria. Refused input is reported as a message and a failing store as the
// store's own error, both carried by ChatGoalError.
std::string ChatGoalError::description() const
{
    if (const auto* error = refusal()) return error->message;
    return std::get<RuntimeStoreError>(value).description();
}

namespace ChatGoals {

namespace {

std::string statusLine(DesktopGoal::Status status)
{
    switch (status) {
    case DesktopGoal::Status::active:
        return "Work towards this goal. Call update_goal as soon as you have verified that a criterion is met. Do not "
               "say the work is done until every criterion is met; if a criterion cannot be met, explain why and call "
               "update_goal with blockedReason.";
    case DesktopGoal::Status::paused:
        return "The user paused this goal. Do not work towards it on your own; only answer the current message.";
    case DesktopGoal::Status::achieved:
        return "This goal has been reached. Only reopen it when the user asks for more.";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new status lacks its text.
    return {};
}

} // namespace

// Pausing wins over everything. Otherwise existing criteria decide alone and a request for
// achieved counts only when there are none. With one of two criteria met, a request for achieved
// gives active; with both met, a request for active gives achieved.
DesktopGoal::Status derivedStatus(const std::vector<DesktopGoalCriterion>& criteria,
                                  std::optional<DesktopGoal::Status> requested)
{
    using Status = DesktopGoal::Status;
    if (requested == Status::paused) return Status::paused;
    // The check for an empty list matters because allMet starts as true: without it, a goal that
    // has no criteria would count as achieved at once.
    if (!criteria.empty()) {
        bool allMet = true;
        for (const auto& criterion : criteria) allMet = allMet && criterion.met;
        if (allMet) return Status::achieved;
    } else if (requested == Status::achieved) {
        return Status::achieved;
    }
    return Status::active;
}

std::string promptBlock(const DesktopGoal& goal)
{
    // The goal, the criteria and the blocked reason each pass through promptSafeText before they
    // are placed between the tags; any further stored text added to this block needs the same
    // treatment.
    std::vector<std::string> lines{"<active_goal>", "The user set a goal for this chat.",
                                   fmt::format("Goal: {}", promptSafeText(goal.text)),
                                   "Success criteria:"};
    if (goal.criteria.empty()) lines.emplace_back("(no explicit criteria: the goal text itself defines success)");
    for (std::size_t i = 0; i < goal.criteria.size(); ++i) {
        const auto& criterion = goal.criteria[i];
        // Numbering starts at 1, and applyGoalUpdate expects these same numbers. The second
        // criterion, when met, reads "2. [x] " followed by its text.
        lines.push_back(fmt::format("{}. [{}] {}", i + 1, criterion.met ? "x" : " ", promptSafeText(criterion.text)));
    }
    lines.push_back(statusLine(goal.status));
    if (goal.blockedReason) lines.push_back(fmt::format("Blocked: {}", promptSafeText(*goal.blockedReason)));
    lines.emplace_back("</active_goal>");
    std::string block = "\n\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) block += '\n';
        block += lines[i];
    }
    return block;
}

// No row, a row without data and a record that decodes to nothing all read as no goal. A record
// that decodes but does not have the form of a goal is an error instead.
ChatGoalResult<std::optional<DesktopGoal>> loadGoal(RuntimeStore& store, const ChatScope& scope)
{
    auto row = TRY(store.db().queryFirst(
        "SELECT data FROM chat_goals WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ?",
        {scope.account.uid, scope.account.locale, scope.account.env, scope.chatId}));
    if (!row) return std::nullopt;
    auto data = row->dataView("data");
    if (!data) return std::nullopt;
    auto json = TRY(store.decodeRecord(data));
    if (!json) return std::nullopt;
    return TRY(DesktopGoal::fromJSON(*json));
}

// The status and the time are stored twice, inside the sealed record and as columns of their own,
// so all three values must come from the same goal and be replaced together. The conflict clause
// relies on a unique key over the four columns it names.
ChatGoalResult<void> upsertGoal(RuntimeStore& store, const ChatScope& scope, const DesktopGoal& goal)
{
    auto sealed = TRY(store.sealGoal(goal));
    TRY(store.db().execute(
        "INSERT INTO chat_goals(uid, locale, environment, chat_id, data, status, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(uid, locale, environment, chat_id) DO UPDATE SET data = excluded.data, status = excluded.status, "
        "updated_at = excluded.updated_at",
        {scope.account.uid, scope.account.locale, scope.account.env, scope.chatId, std::move(sealed),
         std::string(DesktopGoal::rawValue(goal.status)), goal.updatedAt}));
    return {};
}

// The goal is built afresh and not loaded, so a blocked reason of the previous goal is dropped.
// All checks come before the write, and a refused text or criterion leaves the stored goal as it
// was.
ChatGoalResult<DesktopGoal> saveGoal(RuntimeStore& store, const ChatScope& scope, std::string_view text,
                                     std::vector<DesktopGoalCriterion> criteria,
                                     std::optional<DesktopGoal::Status> status)
{
    DesktopGoal goal;
    goal.text = sanitizedText(text);
    // The length is measured after cleaning and in graphemes, so a text that cleaning leaves empty
    // is refused, and a letter with a combining accent counts once.
    const auto length = graphemeCount(goal.text);
    if (length < 1 || length > PlanGoalLimits::maxGoalCharacters)
        return std::unexpected(PlanGoalError{"Het doel moet 1 tot 2000 tekens hebben."});
    if (criteria.size() > PlanGoalLimits::maxCriteria)
        return std::unexpected(PlanGoalError{"Een doel heeft hoogstens 15 criteria."});
    for (auto& criterion : criteria) {
        // Each criterion is brought to a single line because promptBlock prints it as one numbered
        // line.
        criterion.text = singleLineText(criterion.text);
        const auto itemLength = graphemeCount(criterion.text);
        if (itemLength < 1 || itemLength > PlanGoalLimits::maxItemCharacters)
            return std::unexpected(PlanGoalError{"Een criterium moet 1 tot 500 tekens hebben."});
    }
    goal.chatId = scope.chatId;
    // The status must be derived before the next line moves the criteria away.
    goal.status = derivedStatus(criteria, status);
    goal.criteria = std::move(criteria);
    goal.updatedAt = store.nowMillis();
    TRY(upsertGoal(store, scope, goal));
    return goal;
}

// Gives back the goal as it now stands. A chat without a goal yields nothing here, where
// applyGoalUpdate reports an error.
ChatGoalResult<std::optional<DesktopGoal>> setGoalStatus(RuntimeStore& store, const ChatScope& scope,
                                                         DesktopGoal::Status status)
{
    // The user cannot declare a goal reached; only its criteria or the model's claim do.
    if (status == DesktopGoal::Status::achieved) return loadGoal(store, scope);
    auto goal = TRY(loadGoal(store, scope));
    if (!goal) return std::nullopt;
    // Resuming goes through derivedStatus, so a paused goal whose criteria are all met becomes
    // achieved, not active.
    goal->status = status == DesktopGoal::Status::paused ? DesktopGoal::Status::paused
                                                         : derivedStatus(goal->criteria, DesktopGoal::Status::active);
    goal->updatedAt = store.nowMillis();
    TRY(upsertGoal(store, scope, *goal));
    return goal;
}

// Deleting a goal that does not exist also succeeds, since a DELETE that matches no row is not an
// error.
ChatGoalResult<void> deleteGoal(RuntimeStore& store, const ChatScope& scope)
{
    TRY(store.db().execute("DELETE FROM chat_goals WHERE uid = ? AND locale = ? AND environment = ? AND chat_id = ?",
                           {scope.account.uid, scope.account.locale, scope.account.env, scope.chatId}));
    return {};
}

// Works on a loaded copy and writes only at the end, so one refused number discards the whole
// call, including the updates before it.
ChatGoalResult<DesktopGoal> applyGoalUpdate(RuntimeStore& store, const ChatScope& scope,
                                            const std::vector<CriterionUpdate>& updates,
                                            const std::optional<std::string>& blockedReason, bool achieved)
{
    auto loaded = TRY(loadGoal(store, scope));
    if (!loaded) return std::unexpected(PlanGoalError{"There is no goal for this chat."});
    DesktopGoal goal = std::move(*loaded);
    if (goal.status == DesktopGoal::Status::paused)
        return std::unexpected(PlanGoalError{"The user paused this goal; do not update it."});
    for (const auto& update : updates) {
        // With three criteria, 1 to 3 pass and 0 and 4 are refused. Testing for less than 1 first
        // keeps negative numbers out of the unsigned cast. When a number occurs twice, the later
        // update wins.
        if (update.number < 1 || static_cast<std::uint64_t>(update.number) > goal.criteria.size())
            return std::unexpected(PlanGoalError{fmt::format("There is no criterion {}.", update.number)});
        goal.criteria[static_cast<std::size_t>(update.number - 1)].met = update.met;
    }
    // Collects the numbers still open after the updates: if only the first of three is met, this
    // becomes "2, 3".
    std::string open;
    for (std::size_t i = 0; i < goal.criteria.size(); ++i) {
        if (goal.criteria[i].met) continue;
        if (!open.empty()) open += ", ";
        open += std::to_string(i + 1);
    }
    if (achieved && !open.empty())
        return std::unexpected(
            PlanGoalError{fmt::format("The goal is not reached: criteria {} are not met yet.", open)});
    // Meeting the last criterion achieves the goal even without the claim. A goal without criteria
    // that was achieved becomes active again when an update comes without it.
    goal.status = derivedStatus(goal.criteria, achieved ? DesktopGoal::Status::achieved : DesktopGoal::Status::active);
    // An earlier reason lasts only until the next successful update, which must repeat it to keep
    // it.
    goal.blockedReason.reset();
    if (blockedReason && goal.status != DesktopGoal::Status::achieved) {
        // A reason that is too long is cut, not refused as a criterion is in saveGoal, and one
        // that is empty after cleaning counts as none.
        auto reason = std::string(
            DesktopCore::prefixGraphemes(sanitizedText(*blockedReason), PlanGoalLimits::maxItemCharacters));
        if (!reason.empty()) goal.blockedReason = std::move(reason);
    }
    goal.updatedAt = store.nowMillis();
    TRY(upsertGoal(store, scope, goal));
    return goal;
}

} // namespace ChatGoals

} // namespace DesktopAgent

// The stored JSON form of a chat's goal and its criteria.

#include "DesktopAgent/Goals/DesktopGoal.h"

#include "DesktopAgent/Support/EnumNames.h"
#include "DesktopAgent/Support/Hashing.h"

#include "DesktopCore/Expected.h"

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

constexpr auto statusNames = enumNames(std::pair{DesktopGoal::Status::active, std::string_view("active")},
                                       std::pair{DesktopGoal::Status::paused, std::string_view("paused")},
                                       std::pair{DesktopGoal::Status::achieved, std::string_view("achieved")});

std::expected<DesktopGoalCriterion, CodingError> readCriterion(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a goal criterion"));
    DesktopGoalCriterion criterion;
    criterion.text = TRY(Coding::requiredString(*object, "text"));
    criterion.met = TRY(Coding::requiredBool(*object, "met"));
    return criterion;
}

} // namespace

std::string_view DesktopGoal::rawValue(Status status) { return statusNames.name(status); }

std::optional<DesktopGoal::Status> DesktopGoal::statusFromRawValue(std::string_view text)
{
    return statusNames.parse(text);
}

JSONValue DesktopGoal::toJSON() const
{
    JSONValue::Array criteriaList;
    criteriaList.reserve(criteria.size());
    for (const auto& criterion : criteria)
        criteriaList.push_back(JSONValue::object({{"text", criterion.text}, {"met", criterion.met}}));
    JSONValue::Object object{
        {"chatId", chatId},
        {"text", text},
        {"criteria", JSONValue(std::move(criteriaList))},
        {"status", rawValue(status)},
        {"updatedAt", updatedAt},
    };
    Coding::setOptional(object, "blockedReason", blockedReason);
    return JSONValue(std::move(object));
}

std::expected<DesktopGoal, CodingError> DesktopGoal::fromJSON(const JSONValue& value)
{
    const auto* object = TRY(Coding::object(value, "a goal"));
    DesktopGoal goal;
    goal.chatId = TRY(Coding::requiredString(*object, "chatId"));
    goal.text = TRY(Coding::requiredString(*object, "text"));
    goal.criteria = TRY(Coding::requiredList<DesktopGoalCriterion>(*object, "criteria", readCriterion));
    goal.status = TRY(Coding::requiredEnum(*object, "status", statusNames));
    goal.blockedReason = TRY(Coding::optionalString(*object, "blockedReason"));
    goal.updatedAt = TRY(Coding::requiredInteger(*object, "updatedAt"));
    return goal;
}

} // namespace DesktopAgent

std::size_t std::hash<DesktopAgent::DesktopGoalCriterion>::operator()(
    const DesktopAgent::DesktopGoalCriterion& criterion) const noexcept
{
    return DesktopAgent::Hashing::all(criterion.text, criterion.met);
}

std::size_t std::hash<DesktopAgent::DesktopGoal>::operator()(const DesktopAgent::DesktopGoal& goal) const noexcept
{
    return DesktopAgent::Hashing::all(goal.chatId, goal.text, goal.criteria, goal.status, goal.blockedReason,
                                      goal.updatedAt);
}

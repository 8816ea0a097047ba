// How a proposed plan is read from the model's call and written as Markdown.

#include "DesktopAgent/Goals/PlanProposal.h"

#include "DesktopAgent/Tools/ToolArguments.h"

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <fmt/format.h>

namespace DesktopAgent::PlanProposal {

using DesktopCore::graphemeCount;
using DesktopCore::JSONValue;

namespace {

struct Headings {
    std::string_view goal;
    std::string_view steps;
    std::string_view successCriteria;
    std::string_view risks;
};

Headings headings(std::string_view language)
{
    if (language == "en") return {"Goal", "Steps", "Success criteria", "Risks"};
    if (language == "de") return {"Ziel", "Schritte", "Erfolgskriterien", "Risiken"};
    if (language == "fr") return {"Objectif", "Étapes", "Critères de réussite", "Risques"};
    return {"Doel", "Stappen", "Succescriteria", "Risico\u2019s"};
}

} // namespace

std::expected<std::vector<std::string>, PlanGoalError> validatedTextList(std::string_view key, std::size_t minimum,
                                                                         std::size_t maximum,
                                                                         const JSONValue& arguments)
{
    auto items = stringListArgument(key, arguments);
    for (auto& item : items) item = singleLineText(item);
    if (items.size() < minimum || items.size() > maximum)
        return std::unexpected(PlanGoalError{fmt::format("{} must have {} to {} items.", key, minimum, maximum)});
    for (const auto& item : items) {
        const auto length = graphemeCount(item);
        if (length < 1 || length > PlanGoalLimits::maxItemCharacters)
            return std::unexpected(PlanGoalError{fmt::format("every item of {} must be 1 to 500 characters.", key)});
    }
    return items;
}

std::expected<AgentPlan, PlanGoalError> planFromArguments(const JSONValue& arguments)
{
    AgentPlan plan;
    plan.goal = singleLineText(stringArgument("goal", arguments).value_or(""));
    const auto length = graphemeCount(plan.goal);
    if (length < 1 || length > PlanGoalLimits::maxGoalCharacters)
        return std::unexpected(PlanGoalError{"goal must be 1 to 2000 characters."});
    plan.steps = TRY(validatedTextList("steps", 1, PlanGoalLimits::maxPlanSteps, arguments));
    plan.successCriteria = TRY(validatedTextList("successCriteria", 1, PlanGoalLimits::maxCriteria, arguments));
    plan.risks = TRY(validatedTextList("risks", 0, PlanGoalLimits::maxRisks, arguments));
    plan.status = "proposed";
    return plan;
}

std::string markdown(std::string_view language, const AgentPlan& plan)
{
    const auto names = headings(language);
    std::string text = fmt::format("**{}:** {}\n\n**{}:**", names.goal, plan.goal, names.steps);
    for (std::size_t i = 0; i < plan.steps.size(); ++i) text += fmt::format("\n{}. {}", i + 1, plan.steps[i]);
    const auto appendList = [&text](std::string_view heading, const std::vector<std::string>& items) {
        if (items.empty()) return;
        text += fmt::format("\n\n**{}:**", heading);
        for (const auto& item : items) text += "\n- " + item;
    };
    appendList(names.successCriteria, plan.successCriteria);
    appendList(names.risks, plan.risks);
    return text;
}

} // namespace DesktopAgent::PlanProposal

// The tools for the to-do list, plan proposals, the chat goal's progress and the subagent.

#include "ToolsIntegrations/PlanningTools.h"

#include "ToolsIntegrations/OrderedJSON.h"
#include "ToolsIntegrations/SharedToolDefinitions.h"
#include "ToolsIntegrations/SubagentLoop.h"

#include "DesktopAgent/Goals/ChatGoals.h"
#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Support/AgentText.h"
#include "DesktopAgent/Tools/ToolContext.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace ToolsIntegrations::PlanningTools {

using DesktopAgent::AgentEvent;
using DesktopAgent::AgentTodo;
using DesktopAgent::FunctionTool;
using DesktopAgent::ToolContext;
using DesktopAgent::ToolFailure;
using DesktopAgent::ToolKind;
using DesktopAgent::ToolOutput;
using DesktopAgent::ToolResult;
using DesktopCore::CancellationToken;
using DesktopCore::JSONValue;

namespace {

// Builds four agent tools, each joining a shared definition with a body that checks the model's
// JSON arguments and then acts through the ToolContext. The to-do body hands its list to the
// context, the plan body emits an event, the goal body works on the goal store and emits the
// result, and the task body runs a subagent loop. Arguments of the wrong shape mostly end in a
// ToolFailure, while a rejected plan or a refused goal update is returned as ordinary output text
// that tells the model what to do. Bodies check their input before they change anything.
constexpr std::size_t goalUnits = 2000;
// Counted in UTF-16 units, so a character outside the basic plane, such as most emoji, uses up
// two.
constexpr std::size_t itemUnits = 500;
constexpr std::string_view agentType = "general-purpose";

// Tests the scalar that starts at the given byte and sets length to its size whatever the answer,
// so callers can step on by it. The position must lie inside the text and at the start of a
// scalar. The length is at least 1, which keeps the callers' loops moving.
bool isSpaceOrBOM(std::string_view text, std::size_t at, std::size_t& length)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (text.substr(at).starts_with(bom)) {
        length = bom.size();
        return true;
    }
    // One scalar's bytes; white space per Unicode, through the shared trimming rule.
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells the size: 0x41 is one byte, 0xC3 two, 0xE2 three, 0xF0 four. The next
    // line cuts this down when the text ends in the middle of a scalar.
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - at);
    return DesktopAgent::trimWhitespaceAndNewlines(text.substr(at, length)).empty();
}

// Trimmed of white space, line breaks and byte-order marks at both ends.
std::string trimmed(std::string_view text)
{
    std::size_t start = 0;
    std::size_t length = 0;
    while (start < text.size() && isSpaceOrBOM(text, start, length)) start += length;
    // Scans forward only, because stepping back through UTF-8 would first have to find where each
    // scalar begins. end moves past every scalar that is not a space, so for "  a b " it goes from
    // 2 to 3 to 5 and the result is "a b". A text of nothing but spaces leaves end at start and
    // gives an empty string.
    std::size_t end = start;
    for (std::size_t at = start; at < text.size(); at += length)
        if (!isSpaceOrBOM(text, at, length)) end = at + length;
    return std::string(text.substr(start, end - start));
}

// Every run of white space (byte-order marks included) as one space, then trimmed.
std::string oneLine(std::string_view text)
{
    std::string result;
    std::size_t length = 0;
    bool inSpace = false;
    for (std::size_t at = 0; at < text.size(); at += length) {
        if (isSpaceOrBOM(text, at, length)) {
            // Only the first space of a run is written. "a", a line break, two spaces and "b" come
            // out as "a b".
            if (!inSpace) result += ' ';
            inSpace = true;
        } else {
            result.append(text.substr(at, length));
            inSpace = false;
        }
    }
    // A run at either end has left one space behind, which is removed here.
    return trimmed(result);
}

// Lists the unmet criteria by the numbers the model uses, counted from 1. With the first met and
// the next two not, the result is "2, 3"; an empty text means none is open.
std::string openNumbers(const std::vector<DesktopAgent::DesktopGoalCriterion>& criteria)
{
    std::string open;
    for (std::size_t index = 0; index < criteria.size(); ++index) {
        if (criteria[index].met) continue;
        if (!open.empty()) open += ", ";
        open += std::to_string(index + 1);
    }
    return open;
}

// Reads the entire list before storing it, so one bad item fails the call and leaves the current
// to-do list as it was.
ToolResult writeTodosBody(const JSONValue& arguments, ToolContext& context, const CancellationToken&)
{
    const auto* list = arguments["todos"];
    if (!list || !list->arrayValue()) return std::unexpected(ToolFailure{"todos must be a list of {content, status} items."});
    std::vector<AgentTodo> todos;
    OrderedJSON::Array written;
    for (const auto& item : *list->arrayValue()) {
        const auto* content = item["content"];
        if (!content || !content->stringValue()) return std::unexpected(ToolFailure{"Every todo needs a content text."});
        const auto* statusText = item["status"];
        // A missing status, one that is not text and an unknown word all become an empty optional
        // and share the failure below.
        const auto status = statusText && statusText->stringValue()
                                ? AgentTodo::statusFromRawValue(*statusText->stringValue())
                                : std::nullopt;
        if (!status)
            return std::unexpected(ToolFailure{"The status of a todo must be pending, in_progress or completed."});
        todos.push_back(AgentTodo{*content->stringValue(), *status});
        // Built as ordered JSON so that the reply shows content before status in each item, with
        // the status in its raw text form.
        written.push_back(OrderedJSON::object(
            {{"content", *content->stringValue()}, {"status", std::string(AgentTodo::rawValue(*status))}}));
    }
    context.setTodoList(std::move(todos));
    return ToolOutput::text("Updated todo list to " + OrderedJSON(std::move(written)).serialized());
}

// A plan that fails validation comes back as output text with the reason, which lets the model
// correct it and call again. No event is emitted in that case, so the user sees only plans that
// passed.
ToolResult proposePlanBody(const JSONValue& arguments, ToolContext& context, const CancellationToken&)
{
    auto plan = validatePlan(arguments);
    if (!plan)
        return ToolOutput::text("Plan rejected: " + plan.error().message + " Correct it and call propose_plan again.");
    context.emit(AgentEvent::plan(std::move(*plan)));
    return ToolOutput::text("Plan presented to the user. Stop here and wait for their decision.", false, true);
}

// Runs in stages: read the arguments, load the goal, try the updates on a copy, and only then
// store them. Each early return before applyGoalUpdate leaves the stored goal unchanged.
ToolResult updateGoalBody(const JSONValue& arguments, ToolContext& context, const CancellationToken&)
{
    std::vector<DesktopAgent::ChatGoals::CriterionUpdate> updates;
    if (const auto* criteria = arguments["criteria"]; criteria && criteria->arrayValue()) {
        for (const auto& item : *criteria->arrayValue()) {
            const auto* number = item["number"];
            const auto* met = item["met"];
            const auto whole = number ? number->intValue() : std::nullopt;
            // Only the lower bound can be checked here; the upper one depends on the goal, which
            // is not loaded yet. Numbers start at 1, so 0 would turn into an index before the
            // first criterion.
            if (!whole || *whole < 1 || !met || !met->boolValue())
                return std::unexpected(
                    ToolFailure{"Each criteria item needs a whole number (1 or higher) and met (true or false)."});
            updates.push_back({*whole, *met->boolValue()});
        }
    }
    std::optional<std::string> blockedReason;
    // An empty reason counts as none, so it neither reaches the store nor adds the closing
    // sentence to the reply.
    if (const auto* reason = arguments["blockedReason"]; reason && reason->stringValue() && !reason->stringValue()->empty())
        blockedReason = *reason->stringValue();
    const auto* achievedValue = arguments["achieved"];
    // A missing value or one that is not a boolean means not achieved.
    const bool achieved = achievedValue && achievedValue->boolValue().value_or(false);

    if (!context.store()) return std::unexpected(ToolFailure{"The goal store is not available."});
    auto loaded = DesktopAgent::ChatGoals::loadGoal(*context.store(), context.scope());
    if (!loaded) return std::unexpected(ToolFailure{loaded.error().description()});
    // Loading can succeed and still find nothing. That is an answer for the model, unlike a load
    // error, which fails the call.
    if (!*loaded) return ToolOutput::text("Goal not updated: There is no goal for this chat.");
    const auto& goal = **loaded;
    if (goal.status == DesktopAgent::DesktopGoal::Status::paused)
        return ToolOutput::text("Goal not updated: The goal is paused by the user; do not update it.");
    // A trial copy: it shows what would still be open after the updates, without touching the
    // loaded goal.
    auto criteria = goal.criteria;
    for (const auto& update : updates) {
        if (update.number > static_cast<std::int64_t>(criteria.size()))
            return ToolOutput::text("Goal not updated: Criterion " + std::to_string(update.number) +
                                    " does not exist; use numbers 1 to " + std::to_string(criteria.size()) + ".");
        // When a number occurs twice in one call, the later entry decides.
        criteria[static_cast<std::size_t>(update.number - 1)].met = update.met;
    }
    const std::string open = openNumbers(criteria);
    // Judged after the updates, so a call may meet the last open criterion and claim the goal
    // together. With criterion 1 met and 2 open, sending 2 as met with achieved passes; sending
    // achieved alone is turned down with "2". A goal without criteria can be claimed directly.
    if (achieved && !criteria.empty() && !open.empty())
        return ToolOutput::text("Goal not updated: The goal is not reached: criteria " + open + " are not met yet.");

    // Receives the updates themselves, not the trial copy.
    auto stored = DesktopAgent::ChatGoals::applyGoalUpdate(*context.store(), context.scope(), updates, blockedReason, achieved);
    if (!stored) {
        // A refusal is a rule of the goal and is passed on as text; any other error fails the
        // call.
        if (const auto* refusal = stored.error().refusal()) return ToolOutput::text("Goal not updated: " + refusal->message);
        return std::unexpected(ToolFailure{stored.error().description()});
    }
    // From here on the reply rests on the goal that was returned from storing, not on the trial
    // copy.
    const std::string stillOpen = openNumbers(stored->criteria);
    const bool reached = stored->status == DesktopAgent::DesktopGoal::Status::achieved;
    // Emitted before the reply splits, so a reached goal and a partial update are both announced.
    context.emit(AgentEvent::goal(*stored));
    if (reached) return ToolOutput::text("Goal recorded as reached. Summarise for the user how each criterion was met.");
    std::string text = "Goal updated. Criteria still open: " + (stillOpen.empty() ? std::string("none") : stillOpen) + ".";
    if (blockedReason) text += " Explain to the user what you need from them.";
    return ToolOutput::text(std::move(text));
}

// The name selects the definition the model is shown, and the body is what runs when the tool is
// called, so the two must agree on argument names.
std::shared_ptr<const DesktopAgent::AgentTool> make(std::string_view name, ToolKind kind, FunctionTool::Body body)
{
    return std::make_shared<const FunctionTool>(SharedToolDefinitions::definition(name), kind, std::move(body));
}

} // namespace

// Cleans every item first and checks afterwards, so the limits apply to the texts that will be
// kept. Emptiness is checked before the count, and the count before the item length; the first
// rule broken gives the message.
std::expected<std::vector<std::string>, PlanValidationError>
validateList(std::string_view key, std::size_t maximumCount, bool required, const JSONValue& arguments)
{
    const std::string name(key);
    const auto* value = arguments[key];
    // Only an absent key is excused for an optional list. A key that is present must hold a list.
    if (!value) {
        if (required) return std::unexpected(PlanValidationError{name + " must be a list of short texts."});
        return std::vector<std::string>{};
    }
    const auto* elements = value->arrayValue();
    if (!elements) return std::unexpected(PlanValidationError{name + " must be a list of short texts."});
    std::vector<std::string> cleaned;
    // An element that is not text becomes an empty string here, so the check for empty items
    // rejects it together with blank ones.
    for (const auto& element : *elements)
        cleaned.push_back(element.stringValue() ? oneLine(*element.stringValue()) : std::string());
    if (std::ranges::any_of(cleaned, &std::string::empty))
        return std::unexpected(PlanValidationError{name + " may only contain non-empty texts."});
    if (required && cleaned.empty()) return std::unexpected(PlanValidationError{name + " needs at least one item."});
    if (cleaned.size() > maximumCount)
        return std::unexpected(
            PlanValidationError{name + " may contain at most " + std::to_string(maximumCount) + " items."});
    // Measured after white space was collapsed, so padding does not count. An item of exactly 500
    // units passes.
    for (const auto& item : cleaned)
        if (DesktopCore::utf16Length(item) > itemUnits)
            return std::unexpected(PlanValidationError{"Each item in " + name + " may be at most " +
                                                       std::to_string(itemUnits) + " characters."});
    return cleaned;
}

std::expected<DesktopAgent::AgentPlan, PlanValidationError> validatePlan(const JSONValue& arguments)
{
    if (!arguments.objectValue()) return std::unexpected(PlanValidationError{"A plan is required."});
    const auto* goalValue = arguments["goal"];
    // The goal is only trimmed and keeps its inner line breaks, whereas list items are folded to
    // one line each.
    const std::string goal = goalValue && goalValue->stringValue() ? trimmed(*goalValue->stringValue()) : std::string();
    if (goal.empty()) return std::unexpected(PlanValidationError{"goal is required."});
    if (DesktopCore::utf16Length(goal) > goalUnits)
        return std::unexpected(PlanValidationError{"goal may be at most " + std::to_string(goalUnits) + " characters."});
    DesktopAgent::AgentPlan plan;
    plan.goal = goal;
    // The lists are checked in a fixed order and the first error ends the check, so a plan with
    // several mistakes is corrected one call at a time. Risks may be left out; steps and success
    // criteria need at least one item.
    auto steps = validateList("steps", 30, true, arguments);
    if (!steps) return std::unexpected(steps.error());
    auto criteria = validateList("successCriteria", 15, true, arguments);
    if (!criteria) return std::unexpected(criteria.error());
    auto risks = validateList("risks", 15, false, arguments);
    if (!risks) return std::unexpected(risks.error());
    plan.steps = std::move(*steps);
    plan.successCriteria = std::move(*criteria);
    plan.risks = std::move(*risks);
    plan.status = "proposed";
    return plan;
}

std::shared_ptr<const DesktopAgent::AgentTool> writeTodos() { return make("write_todos", ToolKind::readOnly, writeTodosBody); }
std::shared_ptr<const DesktopAgent::AgentTool> proposePlan() { return make("propose_plan", ToolKind::readOnly, proposePlanBody); }
std::shared_ptr<const DesktopAgent::AgentTool> updateGoal() { return make("update_goal", ToolKind::readOnly, updateGoalBody); }

std::shared_ptr<const DesktopAgent::AgentTool> task(int maxSteps)
{
    // maxSteps is captured by value because the body runs long after task() has returned.
    return make("task", ToolKind::unknown,
                [maxSteps](const JSONValue& arguments, ToolContext& context, const CancellationToken& token) -> ToolResult {
                    const auto* typeValue = arguments["subagent_type"];
                    // A missing type becomes an empty text and is refused by the comparison below,
                    // like any other unknown type.
                    const std::string type = typeValue && typeValue->stringValue() ? *typeValue->stringValue() : std::string();
                    if (type != agentType)
                        return std::unexpected(ToolFailure{"Error: invoked agent of type " + type +
                                                           ", the only allowed types are `" + std::string(agentType) + "`"});
                    const auto* description = arguments["description"];
                    if (!description || !description->stringValue())
                        return std::unexpected(ToolFailure{"Missing required argument 'description' (a string)."});
                    if (!context.model()) return std::unexpected(ToolFailure{"No model is available for the subagent."});
                    // Each call builds its own loop with the step limit and waits for its result.
                    // The caller's context and cancellation token are passed along, whereas the
                    // other three bodies ignore the token.
                    return SubagentLoop(context.model(), maxSteps).run(*description->stringValue(), context, token);
                });
}

} // namespace ToolsIntegrations::PlanningTools

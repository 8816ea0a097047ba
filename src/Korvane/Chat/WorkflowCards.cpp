// Which card a workflow message shows and what each answer sends.

#include "Korvane/Chat/WorkflowCards.h"

#include <QString>

namespace Korvane::WorkflowCards {

namespace {

std::string trimmed(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

// The text is needed twice, in the payload and as the visible turn, so it is copied and only the
// choice is moved. For "no" and "Later" the payload is {"choice": "no", "text": "Later"} and the
// visible text "Later".
Answer answer(std::string choice, std::string text)
{
    return {{{"choice", DesktopCore::AnyValue(std::move(choice))}, {"text", DesktopCore::AnyValue(text)}}, text};
}

} // namespace

Card questionCard(const ChatMessage& message, bool isLastMessage)
{
    if (!isLastMessage) return Card::none;
    if (message.needsWorkflowApproval()) return Card::approval;
    // Only the newest step decides: an earlier step that asked to continue does not count, and an
    // input request of another kind gets no card. The check for empty steps must come first, as
    // `back()` on an empty vector is undefined.
    if (message.needsWorkflowInput() && !message.workflowSteps().empty() &&
        message.workflowSteps().back().interruptKind == std::optional<std::string>("continue"))
        return Card::proceed;
    return Card::none;
}

// With the choices yes "Approve" and no "", the value "yes" gives "Approve", while "no" gives the
// translated refusal.
std::string choiceLabel(const std::optional<WorkflowStepInfo>& step, std::string_view value, const Text& text)
{
    if (step)
        for (const auto& choice : step->choices)
            if (choice.value == value) {
                if (!choice.label.empty()) return choice.label;
                // The first choice with this value decides; if its label is empty the search ends
                // and the translation is used.
                break;
            }
    // Every value other than "yes" gets the refusal's text here.
    return text(value == "yes" ? "SHARED.WORKFLOW.APPROVAL_YES" : "SHARED.WORKFLOW.APPROVAL_NO");
}

Answer choose(const std::optional<WorkflowStepInfo>& step, std::string_view value, const Text& text)
{
    return answer(std::string(value), choiceLabel(step, value, text));
}

std::optional<Answer> customAnswer(std::string_view typed)
{
    // Only the ends are trimmed: "  not  yet \n" is sent as "not  yet", with the inner spaces
    // kept.
    auto text = trimmed(typed);
    if (text.empty()) return std::nullopt;
    // A free answer travels as a refusal that carries the user's words.
    return answer("no", std::move(text));
}

std::string approvalTitle(const std::optional<WorkflowStepInfo>& step, const Text& text)
{
    return step && !step->approvalQuestion.empty() ? step->approvalQuestion : text("SHARED.WORKFLOW.APPROVAL_CHOOSE");
}

std::string continueTitle(const std::optional<WorkflowStepInfo>& step, const Text& text)
{
    return step && !step->approvalQuestion.empty() ? step->approvalQuestion
                                                   : text("SHARED.WORKFLOW.APPROVAL_OTHER_PLACEHOLDER");
}

std::string endTitle(const WorkflowStepInfo& step, const Text& text)
{
    return step.label.empty() ? text("SHARED.WORKFLOW.NODE_END") : step.label;
}

// An unknown type, or a known one in other capitals such as "End", gets the sparkles. The results
// are string literals, so the returned view stays valid.
std::string_view workflowStepIcon(std::string_view type)
{
    if (type == "start") return "play.circle";
    if (type == "end") return "flag.checkered";
    if (type == "approval") return "hand.raised";
    if (type == "router" || type == "condition") return "arrow.triangle.branch";
    if (type == "tool") return "wrench.and.screwdriver";
    if (type == "input" || type == "human") return "person";
    return "sparkles";
}

} // namespace Korvane::WorkflowCards

#include "Korvane/Chat/RunProgress.h"

#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace Korvane {

namespace {

std::string_view toolKey(const std::vector<std::string>& names)
{
    for (const auto& name : names) {
        if (name == "generate_images") return "PENDING_MESSAGE.CREATING_IMAGE";
        if (name == "generate_quiz") return "PENDING_MESSAGE.CREATING_QUIZ";
        if (name == "search_documents") return "PENDING_MESSAGE.SEARCHING_DOCUMENTS";
        if (name == "render_local_document") return "PENDING_MESSAGE.VIEWING_PAGES";
        if (name == "create_local_document" || name == "edit_local_document") return "PENDING_MESSAGE.CREATING_DOCUMENT";
        if (name == "run_local_command") return "PENDING_MESSAGE.WORKING_IN_FOLDER";
    }
    return "PENDING_MESSAGE.USING_TOOLS";
}

} // namespace

std::string RunProgress::statusText(const DesktopAgent::LiveTurn& turn, bool workflow,
                                    const std::function<std::string(std::string_view)>& text)
{
    using Phase = DesktopAgent::LiveTurn::Phase;
    if (workflow) return text("SHARED.WORKFLOW.LOADING");
    if (turn.documentProgress && !turn.documentProgress->fileName.empty()) return turn.documentProgress->fileName;
    for (auto step = turn.steps.rbegin(); step != turn.steps.rend(); ++step)
        if (step->status == DesktopAgent::AgentTimelineStep::Status::running &&
            step->kind == DesktopAgent::AgentTimelineStep::Kind::tool && !step->label.empty())
            return step->label;
    for (const auto& todo : turn.todos) {
        if (todo.status != DesktopAgent::AgentTodo::Status::in_progress) continue;
        if (DesktopCore::graphemeCount(todo.content) <= 90) return todo.content;
        return std::string(DesktopCore::prefixGraphemes(todo.content, 89)) + "…";
    }
    switch (turn.phase) {
    case Phase::waiting: return text("PENDING_MESSAGE.PREPARING");
    case Phase::generating: return text("PENDING_MESSAGE.GENERATING");
    case Phase::thinking: return text("MESSAGE.MODEL_IS_THINKING");
    case Phase::tools: return text(toolKey(turn.toolNames));
    }
    return text("PENDING_MESSAGE.GENERATING");
}

RunProgress RunProgress::at(TimePoint now, TimePoint startedAt, TimePoint lastChunkAt, bool awaitingApproval,
                            const DesktopAgent::LiveTurn& turn, bool workflow,
                            const std::function<std::string(std::string_view)>& text)
{
    RunProgress progress;
    progress.status = awaitingApproval ? text("PENDING_MESSAGE.WAITING_FOR_APPROVAL") : statusText(turn, workflow, text);
    // Truncation toward zero: 2.9 s shows as 2; a clock step backwards shows 0.
    progress.elapsedSeconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - startedAt).count());
    progress.longWait = !awaitingApproval && now - lastChunkAt > longWaitAfter;
    return progress;
}

} // namespace Korvane

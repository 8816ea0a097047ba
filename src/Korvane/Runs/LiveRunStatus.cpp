// The tables and rules of a running turn's status line.

#include "Korvane/Runs/LiveRunStatus.h"

#include <cctype>

#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Korvane {

namespace {

using DesktopAgent::AgentTimelineStep;
using DesktopAgent::AgentTodo;
using Phase = DesktopAgent::LiveTurn::Phase;

// Picks one line of status text by trying its sources in a fixed order; the first with something
// to say returns. Tools are looked up in two tables. This one needs a running step with a detail
// and is tried before the to-dos, while the second goes by tool name alone once the phase is
// tools. So search_documents shows what it searches for when its step has a detail, and can fall
// back to a plain searching text otherwise. Nothing is kept between calls.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> runningToolKeys{{
    {"grep", "PENDING_MESSAGE.SEARCHING_FOR"},
    {"search_documents", "PENDING_MESSAGE.SEARCHING_FOR"},
    {"glob", "PENDING_MESSAGE.FINDING_FILES"},
    {"read_file", "PENDING_MESSAGE.READING_FILE"},
    {"render_local_document", "PENDING_MESSAGE.READING_FILE"},
    {"ls", "PENDING_MESSAGE.LOOKING_IN_FOLDER"},
    {"task", "PENDING_MESSAGE.WORKING_ON_SUBTASK"},
}};

// Tested in this order, whatever the order of the running tools.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> toolPhaseKeys{{
    {"generate_images", "PENDING_MESSAGE.CREATING_IMAGE"},
    {"generate_quiz", "PENDING_MESSAGE.CREATING_QUIZ"},
    {"search_documents", "PENDING_MESSAGE.SEARCHING_DOCUMENTS"},
    {"render_local_document", "PENDING_MESSAGE.VIEWING_PAGES"},
    {"create_local_document", "PENDING_MESSAGE.CREATING_DOCUMENT"},
    {"edit_local_document", "PENDING_MESSAGE.CREATING_DOCUMENT"},
    {"run_local_command", "PENDING_MESSAGE.WORKING_IN_FOLDER"},
}};

} // namespace

std::string LiveRunStatus::statusText(const DesktopAgent::LiveTurn& turn, bool workflow,
                                      const std::optional<std::string>& documentProgress, const Translate& translate)
{
    if (workflow) return translate("SHARED.WORKFLOW.LOADING", {});
    // An empty progress text counts as none, so the line never goes blank for it.
    if (documentProgress && !documentProgress->empty()) return *documentProgress;
    // Walks from the newest step back, so of several running tools the latest one that qualifies
    // is shown.
    for (auto step = turn.steps.rbegin(); step != turn.steps.rend(); ++step) {
        if (step->kind != AgentTimelineStep::Kind::tool || step->status != AgentTimelineStep::Status::running) continue;
        if (!step->detail || step->detail->empty()) continue;
        const auto key = std::ranges::find(runningToolKeys, std::string_view(step->label),
                                           &std::pair<std::string_view, std::string_view>::first);
        // A tool missing from the table does not end the search; an older running step may still
        // have a text.
        if (key == runningToolKeys.end()) continue;
        return translate(key->second, {{"detail", *step->detail}});
    }
    // The first to-do in progress speaks; one without content leaves the word to the phase.
    if (const auto todo = std::ranges::find(turn.todos, AgentTodo::Status::in_progress, &AgentTodo::status);
        todo != turn.todos.end() && !todo->content.empty()) {
        // Counted in graphemes so that a combined character or emoji is not cut in half. A content
        // of 90 stays whole; one of 91 becomes its first 89 plus the ellipsis, again 90.
        if (DesktopCore::graphemeCount(todo->content) <= 90) return todo->content;
        return std::string(DesktopCore::prefixGraphemes(todo->content, 89)) + "…";
    }
    switch (turn.phase) {
    // A turn waiting for the one before it has no word of its own; it is still being prepared.
    case Phase::preparing:
    case Phase::waitingPreviousRun:
        return translate("PENDING_MESSAGE.PREPARING", {});
    case Phase::generating:
        return translate("PENDING_MESSAGE.GENERATING", {});
    case Phase::thinking:
        return translate("MESSAGE.MODEL_IS_THINKING", {});
    case Phase::tools:
        break;
    }
    // Reached in the tools phase alone, as the other phases have returned. The table's order
    // decides: with run_local_command and generate_images both running, the image text is shown.
    for (const auto& [name, key] : toolPhaseKeys)
        if (std::ranges::find(turn.toolNames, name) != turn.toolNames.end()) return translate(key, {});
    return translate("PENDING_MESSAGE.USING_TOOLS", {});
}

std::string LiveRunStatus::documentProgressText(const std::string& file, std::string_view stage, std::optional<std::int64_t> page,
                                                std::optional<std::int64_t> total, const Translate& translate)
{
    std::string key = "LOCAL.DOCUMENT_PROGRESS.";
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (const char c : stage) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Stage "ocr" with page 3 of 12 gives the key LOCAL.DOCUMENT_PROGRESS.OCR_PAGE; if either
    // number is missing, the key without _PAGE is used.
    if (page && total && (stage == "ocr" || stage == "vision"))
        return translate(key + "_PAGE", {{"file", file}, {"page", std::to_string(*page)}, {"total", std::to_string(*total)}});
    return translate(key, {{"file", file}});
}

} // namespace Korvane

// The live state of a chat's running turn.

#pragma once

#include "DesktopAgent/Run/AgentEvent.h"

#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {

// The live state of a chat's running turn, as the events of its run build it. The application's
// run coordinator keeps one per chat and applies each event on its main thread; the effects that
// reach beyond the turn (storing checkpoints, images and plans with the message, commands, goals,
// the browser panel, the side panel) are the coordinator's, after apply().
struct LiveTurn {
    enum class Phase {
        preparing,          // the turn is being set up; nothing has arrived yet
        generating,         // answer text is streaming
        thinking,           // reasoning streams while there is no answer text
        tools,              // tools run; toolNames holds their names
        waitingPreviousRun, // the chat's earlier turn still holds the run; no event leads here
    };

    std::string text;
    std::string reasoning;
    // The work log in first-report order (see applyStep).
    std::vector<AgentTimelineStep> steps;
    std::vector<AgentTodo> todos;
    std::optional<AgentPlan> plan;
    std::optional<std::string> quizData;
    std::optional<AgentEvent::DocumentProgress> documentProgress;
    std::optional<std::string> notice;
    Phase phase = Phase::preparing;
    std::vector<std::string> toolNames;

    // True when the event changed what a viewer of the turn sees; a phase already reached, the
    // same tools again, or an event that reaches beyond the turn changes nothing.
    bool apply(const AgentEvent& event);
    // Each sets one field and is true only when that changed it.
    bool setText(std::string value);
    bool setTodos(std::vector<AgentTodo> value);
    bool setPlan(std::optional<AgentPlan> value);
    bool setQuizData(std::optional<std::string> value);
    // Merges a reported step: the same id replaces itself in place; a finished step under a new id
    // replaces the latest running step of its label, else it is added; a new running step closes
    // every step still running (notes excepted, and a sub-agent's tool leaves "task" open).
    void applyStep(const AgentTimelineStep& step);

    // The file a step asks the workspace to show in its side panel: a completed step of one of the
    // document tools that carries a file path.
    static std::optional<std::string> sidePanelFile(const AgentTimelineStep& step);
};

} // namespace DesktopAgent

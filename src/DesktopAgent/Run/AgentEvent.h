// What a running agent reports to the application while it works.

#pragma once

#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Commands/DesktopCommand.h"
#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Run/RunRecords.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace DesktopAgent {

// What a run reports while it works: the single channel from a running agent (the run loop and its
// tools, through the tool context's emit) to the application. A value that is built, handed over
// and dropped; it has no stored form.
struct AgentEvent {
    // The next piece of the answer text.
    struct Token {
        std::string text;
    };
    // The next piece of the model's reasoning.
    struct Reasoning {
        std::string text;
    };
    // Tools about to run: all calls of a turn in order, or one call that just appeared in the stream.
    struct ToolStart {
        std::vector<std::string> names;
    };
    // One tool call finished; the list holds its name only.
    struct ToolEnd {
        std::vector<std::string> names;
    };
    // A new step of the work log, or a later state of one (same id).
    struct Step {
        AgentTimelineStep step;
    };
    // The whole to-do list, replacing the one before.
    struct Todos {
        std::vector<AgentTodo> todos;
    };
    // The run's state changed; the text, when present, is a line for the user.
    struct Status {
        RunStatus status = RunStatus::bezig;
        std::optional<std::string> text;
    };
    // The checkpoint metadata after a change.
    struct Checkpoint {
        CheckpointMetadata metadata;
    };
    // Images a tool produced, with the model that made them and a label when known.
    struct Image {
        std::vector<GeneratedImage> images;
        std::optional<std::string> modelIdentifier;
        std::optional<std::string> label;
    };
    // A plan presented to the user for a decision.
    struct Plan {
        AgentPlan plan;
    };
    // The chat's goal was set or changed.
    struct Goal {
        DesktopGoal goal;
    };
    // A page the interface is asked to show in its browser panel.
    struct Browser {
        std::string url;
    };
    // A notice about a policy applied to the run.
    struct PolicyNotice {
        std::string text;
    };
    // Progress of reading a local document.
    struct DocumentProgress {
        std::string fileName;
        // "reading", "ocr", "vision" or "converting".
        std::string stage;
        std::optional<std::int64_t> page;
        std::optional<std::int64_t> totalPages;
        // The part done, from 0 to 1.
        double progress = 0;
    };
    // A quiz a tool produced, as JSON text with "title" and "pages".
    struct Quiz {
        std::string json;
    };
    // A local command changed state or produced output.
    struct Command {
        CommandEvent event;
    };
    // A run's final result. The run operation returns its result instead; never sent.
    struct Done {
        AgentRunResult result;
    };
    // The answer text streamed so far is withdrawn; later tokens start a new answer text.
    struct Retract {};

    using Case = std::variant<Token, Reasoning, ToolStart, ToolEnd, Step, Todos, Status, Checkpoint, Image, Plan, Goal,
                              Browser, PolicyNotice, DocumentProgress, Quiz, Command, Done, Retract>;

    Case value;

    static AgentEvent token(std::string text) { return {Token{std::move(text)}}; }
    static AgentEvent reasoning(std::string text) { return {Reasoning{std::move(text)}}; }
    static AgentEvent toolStart(std::vector<std::string> names) { return {ToolStart{std::move(names)}}; }
    static AgentEvent toolEnd(std::string name) { return {ToolEnd{{std::move(name)}}}; }
    static AgentEvent step(AgentTimelineStep step) { return {Step{std::move(step)}}; }
    static AgentEvent todos(std::vector<AgentTodo> todos) { return {Todos{std::move(todos)}}; }
    static AgentEvent status(RunStatus status, std::optional<std::string> text = std::nullopt)
    {
        return {Status{status, std::move(text)}};
    }
    static AgentEvent checkpoint(CheckpointMetadata metadata) { return {Checkpoint{std::move(metadata)}}; }
    static AgentEvent image(std::vector<GeneratedImage> images, std::optional<std::string> modelIdentifier = std::nullopt,
                            std::optional<std::string> label = std::nullopt)
    {
        return {Image{std::move(images), std::move(modelIdentifier), std::move(label)}};
    }
    static AgentEvent plan(AgentPlan plan) { return {Plan{std::move(plan)}}; }
    static AgentEvent goal(DesktopGoal goal) { return {Goal{std::move(goal)}}; }
    static AgentEvent browser(std::string url) { return {Browser{std::move(url)}}; }
    static AgentEvent policyNotice(std::string text) { return {PolicyNotice{std::move(text)}}; }
    static AgentEvent documentProgress(std::string fileName, std::string stage, std::optional<std::int64_t> page,
                                       std::optional<std::int64_t> totalPages, double progress)
    {
        return {DocumentProgress{std::move(fileName), std::move(stage), page, totalPages, progress}};
    }
    static AgentEvent quiz(std::string json) { return {Quiz{std::move(json)}}; }
    static AgentEvent command(CommandEvent event) { return {Command{std::move(event)}}; }
    static AgentEvent done(AgentRunResult result) { return {Done{std::move(result)}}; }
    static AgentEvent retract() { return {Retract{}}; }

    // The payload when the event is of that case, else null: event.as<AgentEvent::Token>().
    template <class T> const T* as() const { return std::get_if<T>(&value); }
};

// The emit callback: takes one event and returns nothing. The application's implementation hands
// the events of a run to its consumer in the order of the calls, from whichever thread they come.
using AgentEventHandler = std::function<void(AgentEvent event)>;

} // namespace DesktopAgent

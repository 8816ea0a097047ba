// A workflow graph: its steps, links and node types, and the validation that reports faults in it.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Korvane {

class L10n;

// One step of a workflow graph. Nothing is enforced: ids may repeat and types may be unknown,
// validation reports such graphs instead.
struct WorkflowStep {
    std::string id;
    std::string type = "llm";
    std::string label;
    std::string description;
    DesktopCore::AnyValue::Map config;
    double x = 100;
    double y = 100;

    // Never fails: every missing or ill-typed value takes its default, a missing id a fresh one.
    static WorkflowStep fromNode(const DesktopCore::AnyValue& node);
    // The stored node object; an empty label is written "Stap", empty description and config not at all.
    DesktopCore::AnyValue::Map nodeMap() const;

    std::vector<std::string> outputHandles() const;
    std::vector<std::string> extraRouteHandles() const;
    // The condition text of each branch, never empty: a step without branch maps has one, blank.
    std::vector<std::string> conditionBranches() const;
    // In the texts of `l10n`, L10n::shared() when none.
    std::string handleLabel(std::string_view handle, const L10n* l10n = nullptr) const;

    friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};

// A link leaving `source` through its output handle `handle`.
struct WorkflowLink {
    std::string id;
    std::string source;
    std::string target;
    std::string handle = "default";

    static WorkflowLink fromEdge(const DesktopCore::AnyValue& edge);
    // "routeType" beside "sourceHandle" for the fallback and error routes only.
    DesktopCore::AnyValue::Map edgeMap() const;

    friend bool operator==(const WorkflowLink&, const WorkflowLink&) = default;
};

namespace WorkflowGraph {

struct NodeType {
    std::string_view type;
    std::string_view labelKey;
    std::string_view descriptionKey;
    std::string_view symbol;
};

const std::array<NodeType, 10>& nodeTypes();
// The row of `type`; an unknown type is presented as the "llm" row.
const NodeType& nodeTypeInfo(std::string_view type);

// A new lower-case UUID text.
std::string newID();

// The steps with every note some link touches turned into a pass-through step, in their order.
std::vector<WorkflowStep> promoteConnectedNotes(const std::vector<WorkflowStep>& steps,
                                                const std::vector<WorkflowLink>& links);

struct Graph {
    std::vector<WorkflowStep> steps;
    std::vector<WorkflowLink> links;
};
// A stored definition read back as written: anything that is not an array of objects counts as empty.
Graph read(const DesktopCore::AnyValue* nodes, const DesktopCore::AnyValue* edges);
// The stored "nodes" (wired notes as pass-through steps) and "edges".
DesktopCore::AnyValue::Array storedNodes(const std::vector<WorkflowStep>& steps, const std::vector<WorkflowLink>& links);
DesktopCore::AnyValue::Array storedEdges(const std::vector<WorkflowLink>& links);

bool hasDefaultRoute(const std::vector<const WorkflowLink*>& links);

struct Validation {
    std::unordered_map<std::string, std::vector<std::string>> stepIssues;
    std::unordered_map<std::string, std::vector<std::string>> linkIssues;
    // Summary lines, each text once; empty means the graph may be saved and published.
    std::vector<std::string> messages;

    bool passes() const { return messages.empty(); }
};

// Every check over the whole graph, in the texts of `l10n` (L10n::shared() when none). Linear apart
// from hashing, so the editor may run it on every revision of its graph.
Validation validate(const std::vector<WorkflowStep>& steps, const std::vector<WorkflowLink>& links, const L10n* l10n = nullptr);

// What an authoring assistant's proposal lacks beyond validation, as localisation keys, each once,
// in the order found: repeated ids, a blank name or system prompt or essential step setting, a
// step from which no end step can be reached. Notes count as notes here, linked or not.
std::vector<std::string> authoringIssues(std::string_view name, std::string_view systemPrompt, const std::vector<WorkflowStep>& steps,
                                         const std::vector<WorkflowLink>& links);

// The steps as a reader follows the flow: from the starts along the links in handle order, the
// end steps after every other reached step, the unreached ones last in their own order.
std::vector<WorkflowStep> flowOrder(const std::vector<WorkflowStep>& steps, const std::vector<WorkflowLink>& links);

} // namespace WorkflowGraph

} // namespace Korvane

// One workflow step while its sheet is open, without widgets: its fields, structured output and step offers.

#pragma once

#include "Korvane/WorkflowGraph/WorkflowGraph.h"

#include "DesktopCore/AnyValue.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane {

// Compact JSON with sorted keys; a value that cannot be written gives a fresh UUID text, so two
// failures never compare equal.
std::string sortedJSONText(const DesktopCore::AnyValue& value);

// What the workflow offers its steps, as the editor holds it at this moment.
struct WorkflowStepOffer {
    DesktopCore::AnyValue::Map tools;
    DesktopCore::AnyValue::Array servers;
    std::vector<std::string> files;
    std::vector<std::string> images;

    // Tools in mode "enabled" or "auto", by identifier.
    std::vector<std::string> availableTools() const;
    // Servers not switched off ("enabled" the Boolean false), in their order.
    DesktopCore::AnyValue::Array availableServers() const;
};

// The editable copy of one step while its sheet is open, without widgets. Loading reads the step
// with every fallback; saving rebuilds the step from it, keeping the keys the sheet does not manage.
struct WorkflowStepSheetState {
    // One property of a step's structured output as the sheet edits it. A field read from the
    // stored schema keeps the stored value and its first reading, so an unchanged field is written
    // back verbatim, also one the sheet cannot show ("custom").
    struct SchemaField {
        std::string id;
        std::string name;
        std::string type = "string";
        std::string values;
        std::optional<DesktopCore::AnyValue> original;
        std::optional<std::pair<std::string, std::string>> loaded;

        static SchemaField fromSchemaEntry(const std::string& name, const DesktopCore::AnyValue& stored);
    };

    WorkflowStep step;
    std::string label;
    std::string explanation;
    std::string systemPrompt;
    std::string question;
    std::string endMessage;
    std::string returnRoute;
    std::string returnLabel;
    bool waitForInput = false;
    std::string itemsSource;
    std::string itemLabelField;
    long long maxParallel = 4;
    std::string resultMemoryKey;
    std::optional<long long> maxIterations;
    std::string outputType = "message";
    std::vector<SchemaField> schema;
    std::vector<std::string> branches{std::string()};
    // Each branch row's position in the stored list when loaded; none for a row added here.
    std::vector<std::optional<int>> branchOrigins{0};
    std::map<std::string, bool> toolsOn;
    std::map<std::string, bool> serversOn;
    std::map<std::string, bool> filesOn;
    std::map<std::string, bool> imagesOn;
    std::optional<DesktopCore::AnyValue::Map> intakeForm;

    static WorkflowStepSheetState loadConfiguration(const WorkflowStep& step, const WorkflowStepOffer& offer);

    WorkflowStep buildStep(const WorkflowStepOffer& offer) const;
    // Condition steps only: the origin of each branch that buildStep stores.
    std::optional<std::vector<std::optional<int>>> savedBranchOrigins() const;
    // Equal texts mean nothing the author can see was edited.
    std::string changeSnapshot() const;

    // A branch's expression field: out of range it reads empty and a write is dropped; the
    // branch's origin never changes with its text.
    const std::string& branchText(std::size_t index) const;
    void branchText(std::size_t index, std::string text);
    void addElseIfBranch();
    // Never the first branch.
    void removeBranch(std::size_t index);
    void addSchemaField();
    // Every field with the given field's id.
    void removeSchemaField(const SchemaField& field);
};

namespace WorkflowOutputSchema {

// The schema-builder text of a field type; enum values are quoted with ' and \ escaped.
std::string text(const std::string& type, const std::vector<std::string>& enumValues = {});
// The "outputSchema" object of the fields: blank names skipped, a later equal name wins.
DesktopCore::AnyValue::Map write(const std::vector<WorkflowStepSheetState::SchemaField>& fields);
// "outputType", "outputSchema" and "outputContract" of a saved step, from its type, the output
// type chosen, its fields and its configuration as opened; `into` holds none of the three yet.
void apply(const std::string& stepType, const std::string& chosenType, const std::vector<WorkflowStepSheetState::SchemaField>& fields,
           const DesktopCore::AnyValue::Map& old, DesktopCore::AnyValue::Map& into);

} // namespace WorkflowOutputSchema

} // namespace Korvane

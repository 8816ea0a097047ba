// How the library opened the workflow editor: from a preset, blank, or with the authoring panel.

#pragma once

#include "Korvane/WorkflowGraph/WorkflowPresets.h"

#include <optional>
#include <utility>

namespace Korvane {

// How the library opened the editor; the window holds it for its lifetime. A new workflow is
// filled from the preset, else gets the blank graph; `ai` also opens the authoring panel.
struct WorkflowEditorStart {
    enum class Case { preset, blank, ai };
    Case kind = Case::blank;
    // Only with `preset`.
    std::optional<WorkflowPreset> preset;

    static WorkflowEditorStart blank() { return {}; }
    static WorkflowEditorStart ai() { return {Case::ai, std::nullopt}; }
    static WorkflowEditorStart from(WorkflowPreset chosen) { return {Case::preset, std::move(chosen)}; }
};

} // namespace Korvane

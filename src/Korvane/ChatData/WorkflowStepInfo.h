// One step of a workflow run, from the message's steps.

#pragma once

#include "Korvane/ChatData/ChatTranslator.h"

#include "DesktopCore/AnyValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// One step of a workflow run, from the message's "workflowSteps". Never rejected: every field has
// a default.
struct WorkflowStepInfo {
    struct Choice {
        std::string value;
        std::string label;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    struct Memory {
        // The entry's position in the stored list, skipped entries counted.
        std::int64_t id = 0;
        std::string key;
        std::string value;

        // The key for display: "user_name" → "User name", "stepLabel" → "Step Label".
        std::string displayKey() const;

        friend bool operator==(const Memory&, const Memory&) = default;
    };

    // "<position>-<nodeId>".
    std::string id;
    std::string label;
    std::string type;
    std::string message;
    bool isHitl = false;
    std::optional<std::string> interruptKind;
    std::string approvalQuestion;
    std::string approvalContext;
    std::vector<Choice> choices;
    std::vector<Memory> memory;

    static WorkflowStepInfo fromMap(std::int64_t position, const DesktopCore::AnyValue& map,
                                    const ChatTranslator& translate = interfaceTranslator());
    // The display text of a stored memory value; "—" for none, null, empty text or an empty list.
    static std::string memoryValueText(const DesktopCore::AnyValue* value,
                                       const ChatTranslator& translate = interfaceTranslator());

    friend bool operator==(const WorkflowStepInfo&, const WorkflowStepInfo&) = default;
};

} // namespace Korvane

// The state of an automation-service run as its chat document reports it.

#pragma once

#include "Korvane/ChatData/NativeChatMessage.h"

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The state of an automation-service run as its chat document's "n8nRun" reports it.
struct NativeN8nRun {
    struct Output {
        std::string id;
        std::string name;
        friend bool operator==(const Output&, const Output&) = default;
    };

    std::string workflowID;
    std::string dispatchState;
    std::string status;
    std::string step;
    std::string message;
    std::string error;
    // While true the run shows progress instead of a status icon.
    bool waiting = false;
    std::vector<Output> outputs;
    // The whole output as bounded JSON text; empty without output.
    std::string details;

    // None when "status" is not one of the run statuses.
    static std::optional<NativeN8nRun> decode(const DesktopCore::AnyValue& map);
    static bool isStatus(std::string_view status);

    std::string statusKey() const;
    // Only a run that never got through to the service may be sent again.
    bool canRecover() const;

    friend bool operator==(const NativeN8nRun&, const NativeN8nRun&) = default;
};

// "current_step-name" → "Current step name", "reviewDraft" → "Review draft"; an identifier of
// nothing but white space comes back unchanged.
std::string humanizedIdentifier(std::string_view identifier);

// Any value as JSON text with sorted keys; a text of more than 8192 UTF-16 units becomes a JSON
// string of its first 8192 user-perceived characters and an ellipsis.
std::string jsonDetailText(const std::optional<DesktopCore::AnyValue>& value);

} // namespace Korvane

// The compact memory of a chat's earlier steps that a run starts from.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// The compact Dutch memory of a chat's earlier steps that a run starts from: the artefact worked
// on, the sources used, the user's wishes and the recorded decisions ("Vastlegging"). Bounded by
// its limits; lengths count UTF-16 code units. Pure.
struct WorkingContext {
    // White space collapsed, cut to `limit` with "…" when longer.
    static std::string compactText(const DesktopCore::AnyValue* value, int limit);
    // Decisions in "volgnummer" order (missing or not a number: 0), ties in the given order.
    static std::vector<DesktopCore::AnyValue::Map> sortedDecisions(std::vector<DesktopCore::AnyValue::Map> decisions);
    // Empty when there is nothing to tell.
    static std::string workingContextText(const DesktopCore::AnyValue* memory, const std::vector<DesktopCore::AnyValue::Map>& decisions);
};

} // namespace Korvane

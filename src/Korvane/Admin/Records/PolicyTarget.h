// One level whose AI policy the console edits.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <string>

namespace Korvane::Admin {

using PolicyMap = DesktopCore::AnyValue::Map;

// One level whose "aiPolicy" the console edits: "tenant", "school", "groep" or "leerling".
struct NativeAiPolicyTarget {
    std::string scope;
    std::string sourceID;
    std::string title;
    PolicyMap data;

    // "scope:sourceID".
    std::string identity() const { return scope + ":" + sourceID; }
    // data["aiPolicy"] when it is a map, else an empty map.
    PolicyMap aiPolicy() const;
    friend bool operator==(const NativeAiPolicyTarget&, const NativeAiPolicyTarget&) = default;
};

} // namespace Korvane::Admin

// Whether the command sandbox works on this machine, and what it cannot enforce.

#pragma once

#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// Whether the command sandbox works on this machine.
struct SandboxInfo {
    static constexpr std::string_view bubblewrapKind = "linux-bubblewrap";
    static constexpr std::string_view missingTool = "missing_tool"; // the sandbox program is not there
    static constexpr std::string_view notWorking = "not_working";   // switched off, or the trial run failed

    bool available = false;
    std::optional<std::string> kind;   // "linux-bubblewrap" when available
    std::optional<std::string> reason; // one of the two words above when not available
    // What went wrong in words the user can act on (bubblewrap's own complaint, the switch that
    // turned it off); shown next to the reason, never hidden.
    std::optional<std::string> detail;
    // What the sandbox cannot enforce on this computer, in the user's words; shown with the sandbox.
    std::vector<std::string> limits;

    // {"available", "kind", "reason"}, the optionals left out when absent and read as absent when
    // missing or null; the detail and the limits are this computer's and stay out of it.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<SandboxInfo, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const SandboxInfo&, const SandboxInfo&) = default;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::SandboxInfo> {
    std::size_t operator()(const DesktopAgent::SandboxInfo& info) const noexcept;
};

// Whether the command sandbox works on this machine.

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

    // The value built through its JSON form: "kind" and "reason" only when given.
    static SandboxInfo make(bool available, std::optional<std::string> kind, std::optional<std::string> reason);

    // {"available", "kind", "reason"}, the optionals left out when absent and read as absent when
    // missing or null.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<SandboxInfo, CodingError> fromJSON(const DesktopCore::JSONValue& value);

    friend bool operator==(const SandboxInfo&, const SandboxInfo&) = default;
};

} // namespace DesktopAgent

template <> struct std::hash<DesktopAgent::SandboxInfo> {
    std::size_t operator()(const DesktopAgent::SandboxInfo& info) const noexcept;
};

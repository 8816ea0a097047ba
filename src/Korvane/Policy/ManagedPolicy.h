// The administrator's policy for this computer.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The administrator's policy for this computer, from a root-owned JSON file:
//   {"version": 1, "updates": "notify" | "manual", "checkpointRetentionDays": 1...365,
//    "commands": "tenant" | "ask" | "disabled"}
// A missing file is the normal case (the defaults). A file that is present but faulty in any way
// locks everything down instead of being ignored, so a typo never lifts a restriction.
struct ManagedPolicy {
    enum class UpdateMode { notify, manual };

    UpdateMode updates = UpdateMode::notify;
    std::optional<int> checkpointRetentionDays;
    // "tenant", "ask" or "disabled".
    std::string commands{"tenant"};
    // True when the file exists but was faulty and the locked-down record is in force.
    bool invalid = false;

    static ManagedPolicy defaults() { return {}; }
    static ManagedPolicy lockedDown() { return {UpdateMode::manual, std::nullopt, "disabled", true}; }

    // "/etc/<edition folder>/policy.json". Fixed: no setting or environment variable moves it, or
    // anyone could escape the lock-down by pointing it at a file of their own.
    static std::filesystem::path path(DesktopBrand brand = DesktopBrand::current());
    // "velmora-desktop", "tessvane-desktop", "quillby-desktop".
    static std::string folderName(DesktopBrand brand);

    // Never fails; see the rules above.
    static ManagedPolicy load(const std::filesystem::path& file);
    // The policy of this process: read on first use, the same record afterwards. Thread-safe.
    static const ManagedPolicy& current();

    friend bool operator==(const ManagedPolicy&, const ManagedPolicy&) = default;
};

} // namespace Korvane

// Whether the welcome sheet of a first start is due, and recording that it was seen.

#pragma once

#include "Korvane/Edition/DesktopBrand.h"

#include "DesktopCore/UserDefaults.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace Korvane {

class WorkspaceModel;

// Whether the welcome sheet is due: once per user of this computer, not when a default work
// folder exists or a completion marker of an earlier installation says it was done.
class Onboarding {
public:
    static constexpr std::string_view completedKey = "native.desktopOnboardingCompleted";
    static constexpr std::uintmax_t markerLimit = 4096;

    // `dataHome`: where the platform keeps applications' data ($XDG_DATA_HOME); none: no marker is read.
    static bool shouldShow(const WorkspaceModel& workspace, DesktopCore::UserDefaults& defaults,
                           const std::optional<std::filesystem::path>& dataHome, DesktopBrand edition);
    // The edition's folder, then "velmora"; a link, an oversized or malformed file counts as absent.
    static bool completedMarkerFound(const std::optional<std::filesystem::path>& dataHome, DesktopBrand edition);
    static void finish(DesktopCore::UserDefaults& defaults);
    // $XDG_DATA_HOME when absolute, else ~/.local/share; none without a home folder.
    static std::optional<std::filesystem::path> standardDataHome();
};

} // namespace Korvane

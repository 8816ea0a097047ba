// Whether the welcome sheet is due, from the user defaults and an earlier installation's marker.

#include "Korvane/Workspace/Onboarding.h"

#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopCore/AppFolders.h"
#include "DesktopCore/JSONValue.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Korvane {

namespace {

std::string_view editionFolder(DesktopBrand edition)
{
    switch (edition.value()) {
    case DesktopBrand::school: return "velmora-desktop";
    case DesktopBrand::corporate: return "tessvane-desktop";
    case DesktopBrand::publicEdition: return "quillby-desktop";
    }
    return "velmora-desktop";
}

std::optional<bool> markerValue(const std::filesystem::path& file)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) return std::nullopt;
    // A size that cannot be read does not skip the file: the read below is capped all the same.
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > Onboarding::markerLimit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(Onboarding::markerLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The file may have grown after its size was read.
    if (text.size() > Onboarding::markerLimit) return std::nullopt;
    const auto parsed = DesktopCore::JSONValue::parse(text);
    const auto* object = parsed ? parsed->objectValue() : nullptr;
    const auto* completed = object ? object->find("completed") : nullptr;
    return completed ? completed->boolValue() : std::nullopt;
}

} // namespace

bool Onboarding::shouldShow(const WorkspaceModel& workspace, DesktopCore::UserDefaults& defaults,
                            const std::optional<std::filesystem::path>& dataHome, DesktopBrand edition)
{
    if (defaults.boolean(completedKey)) return false;
    if (workspace.runtime() && workspace.runtime()->defaultRoot()) return false;
    if (!completedMarkerFound(dataHome, edition)) return true;
    // The marker is read once: from now on the setting answers.
    (void)defaults.set(completedKey, DesktopCore::JSONValue(true));
    return false;
}

bool Onboarding::completedMarkerFound(const std::optional<std::filesystem::path>& dataHome, DesktopBrand edition)
{
    if (!dataHome) return false;
    for (const auto folder : {editionFolder(edition), std::string_view("velmora")})
        if (markerValue(*dataHome / folder / "desktop-onboarding.json") == true) return true;
    return false;
}

void Onboarding::finish(DesktopCore::UserDefaults& defaults) { (void)defaults.set(completedKey, DesktopCore::JSONValue(true)); }

std::optional<std::filesystem::path> Onboarding::standardDataHome()
{
    if (const char* set = std::getenv("XDG_DATA_HOME"); set && *set && std::filesystem::path(set).is_absolute())
        return std::filesystem::path(set);
    const auto home = DesktopCore::AppFolders::home();
    if (!home) return std::nullopt;
    return *home / ".local" / "share";
}

} // namespace Korvane

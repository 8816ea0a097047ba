// The menu's and palette's two folder commands.

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace Korvane {

class L10n;
class RuntimeHost;
class WorkspaceModel;

// The two folder commands of the menu and the palette. The chooser is the window's folder dialog
// (none: cancelled); failures are told in the workspace's notice.
class WorkspaceFolders {
public:
    using Chooser = std::function<std::optional<std::filesystem::path>(const std::optional<std::string>& start)>;

    // Approves the chosen folder and makes it the account's default work folder.
    static void chooseWorkspaceFolder(WorkspaceModel& workspace, RuntimeHost& runtime, const Chooser& choose, const L10n& l10n);
    // Approves the chosen folder and starts a new chat working there.
    static void newChatInFolder(WorkspaceModel& workspace, RuntimeHost& runtime, const Chooser& choose, const L10n& l10n);
};

} // namespace Korvane

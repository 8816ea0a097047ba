// The menu's and palette's folder commands: the default work folder and a new chat in a folder.

#include "Korvane/Workspace/WorkspaceFolders.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/AppCommands.h"
#include "Korvane/Workspace/CommandPalette.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include "DesktopAgent/Store/ApprovedFolders.h"

namespace Korvane {

// Asks for a folder, has the runtime approve it, and only then changes where the workspace works;
// a cancelled dialog changes nothing. Both commands use the approved path, not the chosen one, and
// an empty place stands for the default work folder. Choosing a default also reloads the runtime's
// roots before the place is reset.
void WorkspaceFolders::chooseWorkspaceFolder(WorkspaceModel& workspace, RuntimeHost& runtime, const Chooser& choose,
                                             const L10n& l10n)
{
    const auto chosen = choose(runtime.defaultRoot());
    if (!chosen) return;
    const auto path = runtime.approveFolder(*chosen);
    bool stored = path.has_value();
    if (stored && runtime.account()) {
        stored = DesktopAgent::ApprovedFolders(runtime.store()).setDefaultRoot(*path, *runtime.account()).has_value();
        runtime.reloadRoots();
    }
    // The store's own words stay out of the banner: they may name internals.
    if (!stored) {
        workspace.setNotice(l10n.text("DESKTOP_COMMAND_PALETTE.WORKSPACE_ERROR"));
        return;
    }
    workspace.setPlace({});
    workspace.setNotice(l10n.text("DESKTOP_COMMAND_PALETTE.WORKSPACE_SET", {{"folder", folderDisplayName(*path)}}));
}

// Unlike the other command, this one opens the dialog without a starting folder and shows the
// approval's own message when there is one.
void WorkspaceFolders::newChatInFolder(WorkspaceModel& workspace, RuntimeHost& runtime, const Chooser& choose, const L10n& l10n)
{
    const auto chosen = choose(std::nullopt);
    if (!chosen) return;
    const auto path = runtime.approveFolder(*chosen);
    if (!path) {
        workspace.setNotice(path.error().message.empty() ? l10n.text("DESKTOP_COMMAND_PALETTE.WORKSPACE_ERROR") : path.error().message);
        return;
    }
    // Picking the folder that is already the default gives the empty place rather than a named
    // one. The place is set before the new chat is started.
    workspace.setPlace(runtime.defaultRoot() == *path ? ChatPlace{} : ChatPlace::folder(*path));
    AppCommands::newChat(workspace);
}

} // namespace Korvane

// The history's submenu that moves chosen chats into or out of cloud projects and shares them.

#pragma once

#include "Korvane/Workspace/ChatSummary.h"

#include <vector>

class QMenu;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The history's submenu for chosen chats: move them into a cloud project or out of theirs, and, for
// one chat, share it with its project's members or withdraw it. Adds nothing offline, without cloud
// projects, or when no chosen chat may join or is in a project. A failed action is the notice. Made
// again in its place, the open menu too, as the projects, the busy state or the offline mode change.
void addCloudProjectMenu(QMenu& menu, const std::vector<ChatSummary>& chats, WorkspaceModel& workspace, L10n& l10n);

} // namespace Korvane

// The history's submenu that moves chosen chats into or out of cloud projects and shares them.

#pragma once

#include "Korvane/Workspace/ChatSummary.h"

#include <vector>

class QMenu;

namespace Korvane {

class L10n;
class WorkspaceModel;

// The history's submenu for chosen chats: move them into a cloud project or out of theirs, and, for
// one chat, share it with its project's members or withdraw it. It keeps nothing of its own: it reads
// the workspace's projects model, calls its actions, and a failed action is the notice.
struct CloudProjectMenu {
    // The chats acted on, in the caller's order.
    std::vector<ChatSummary> chats;
    WorkspaceModel& workspace;

    // Adds the entries to `menu`; nothing offline, without cloud projects, or when no chosen chat may
    // join or is in a project. Made again in its place, the open menu too, as the projects, the busy
    // state or the offline mode change.
    void addTo(QMenu& menu, L10n& l10n) const;
};

} // namespace Korvane

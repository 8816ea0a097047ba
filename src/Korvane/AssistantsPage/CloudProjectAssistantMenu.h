// The library assistant's submenu that adds it to one of the user's open cloud projects.

#pragma once

#include "Korvane/Records/AssistantItem.h"

#include <functional>

class QMenu;

namespace Korvane {

struct Project;
class L10n;
class WorkspaceModel;

// A library assistant's submenu that adds it to one of the user's open cloud projects. It keeps
// nothing of its own: it reads the workspace's projects model, calls its actions, and a failure is
// the window's notice.
struct CloudProjectAssistantMenu {
    AssistantItem item;
    // Hears the project as the menu listed it, once the assistant was added.
    std::function<void(const Project&)> added;
    WorkspaceModel& workspace;

    // Adds the submenu to `menu`; nothing offline, without cloud projects, for other kinds, voice
    // chatbots, items under review, or when every project is archived or supervised. Made again in
    // its place, the open menu too, as the projects, the busy state or the offline mode change.
    void addTo(QMenu& menu, const L10n& l10n) const;
};

} // namespace Korvane

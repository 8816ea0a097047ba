// The library assistant's submenu that adds it to one of the user's open cloud projects.

#pragma once

#include <functional>

class QMenu;

namespace Korvane {

struct AssistantItem;
struct Project;
class L10n;
class WorkspaceModel;

// A library assistant's submenu that adds it to one of the user's open cloud projects. Adds nothing
// offline, without cloud projects, for other kinds, voice chatbots, items under review, or when every
// project is archived or supervised. `added` hears the project as the menu listed it; a failure is
// the window's notice. Made again in its place, the open menu too, as the projects, the busy state
// or the offline mode change.
void addCloudProjectAssistantMenu(QMenu& menu, const AssistantItem& item, WorkspaceModel& workspace, const L10n& l10n,
                                  std::function<void(const Project&)> added);

} // namespace Korvane

// The entries of the start screen's place menu and the folders' short names.

#include "Korvane/Workspace/PlaceMenu.h"

#include <algorithm>

namespace Korvane {

// Turns projects and folder paths into menu entries, with shortName() supplying the folder labels.
// build() and approvedPlace() both map the default root, compared as exact text, to
// ChatPlace::defaultFolder(), so that comparing places with the current one checks the right
// entry.
std::string PlaceMenu::shortName(std::string_view path)
{
    std::string normalised(path);
    std::replace(normalised.begin(), normalised.end(), '\\', '/');
    std::string last;
    std::size_t position = 0;
    // Empty pieces are passed over and the last real one is kept: "/home/work//" gives "work",
    // while "/" leaves nothing and comes back whole.
    while (position <= normalised.size()) {
        const auto next = std::min(normalised.find('/', position), normalised.size());
        if (next > position) last = normalised.substr(position, next - position);
        position = next + 1;
    }
    return last.empty() ? std::string(path) : last;
}

ChatPlace PlaceMenu::approvedPlace(const std::string& stored, const std::optional<std::string>& defaultRoot)
{
    // An empty defaultRoot equals no text, not even an empty one, so `stored` then stays a plain
    // folder.
    return defaultRoot == stored ? ChatPlace::defaultFolder() : ChatPlace::folder(stored);
}

PlaceMenu PlaceMenu::build(const std::vector<DesktopAgent::DesktopProject>& projects,
                           const std::optional<std::string>& defaultRoot, const std::vector<std::string>& allowedRoots,
                           const ChatPlace& current, std::string_view defaultSuffix)
{
    PlaceMenu menu;
    for (const auto& project : projects) {
        auto place = ChatPlace::project(project.id);
        menu.projects.push_back({place, project.name, {}, true, place == current});
    }
    if (defaultRoot) {
        const auto place = ChatPlace::defaultFolder();
        menu.folders.push_back({place, shortName(*defaultRoot) + "  (" + std::string(defaultSuffix) + ")", *defaultRoot,
                                false, place == current});
    }
    for (const auto& root : allowedRoots) {
        // The default folder has its entry above; here it would get a second one under a different
        // place.
        if (root == defaultRoot) continue;
        auto place = ChatPlace::folder(root);
        menu.folders.push_back({place, shortName(root), root, false, place == current});
    }
    return menu;
}

} // namespace Korvane

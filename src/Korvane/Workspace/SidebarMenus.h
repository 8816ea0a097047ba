// The rules of the sidebar's bottom bar: the help menu and the profile menu.

#pragma once

#include "Korvane/Edition/NativeBrand.h"
#include "Korvane/Workspace/WorkspaceModel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;

// What the sidebar's bottom bar offers: the help menu and the profile menu's
// rules. The views only draw them.
class SidebarMenus {
public:
    enum class HelpEntry { news, manual, logbook, shortcuts, divider, support };
    static std::vector<HelpEntry> helpEntries(const WorkspaceModel& workspace);
    static std::string helpTitleKey(HelpEntry entry);
    // The edition's manual site with "/docs/intro"; none when the edition has no usable site.
    static std::optional<std::string> manualAddress(const NativeBrand& brand);
    static void chooseHelp(HelpEntry entry, WorkspaceModel& workspace, const std::optional<std::string>& manual,
                           const std::function<void(const std::string&)>& openURL);

    static std::string profileTitle(const SignedInContext& context, const L10n& l10n);
    static bool showsSchoolPicker(const SignedInContext& context) { return context.session.allSchoolIDs.size() >= 2; }
    static bool showsGroupSelection(const WorkspaceModel& workspace);
    static void selectGroups(WorkspaceModel& workspace);
    static std::string versionText(const L10n& l10n);
};

} // namespace Korvane

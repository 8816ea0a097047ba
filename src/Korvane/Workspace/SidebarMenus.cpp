// The entries and actions of the sidebar's help menu and profile menu.

#include "Korvane/Workspace/SidebarMenus.h"

#include "Korvane/Edition/ApplicationVersion.h"
#include "Korvane/Localisation/L10n.h"

#include <QUrl>

#include <algorithm>

namespace Korvane {

using Kind = Destination::Kind;

// The order here is the order of the entries. In basic mode without support the result is news,
// manual, shortcuts, divider; otherwise the logbook goes before the shortcuts and support after
// the divider.
std::vector<SidebarMenus::HelpEntry> SidebarMenus::helpEntries(const WorkspaceModel& workspace)
{
    std::vector<HelpEntry> entries{HelpEntry::news, HelpEntry::manual};
    if (workspace.interfaceMode() != "basic") entries.push_back(HelpEntry::logbook);
    entries.push_back(HelpEntry::shortcuts);
    entries.push_back(HelpEntry::divider);
    if (workspace.supportAllowed() == true) entries.push_back(HelpEntry::support);
    return entries;
}

// Gives a translation key, not a text, so the caller looks it up in the current language. The
// divider has an empty key and must not be looked up.
std::string SidebarMenus::helpTitleKey(HelpEntry entry)
{
    switch (entry) {
    case HelpEntry::news: return "SHARED.NAVIGATION.NIEUWS";
    case HelpEntry::manual: return "SHARED.NAVIGATION.HANDLEIDING";
    case HelpEntry::logbook: return "SHARED.NAVIGATION.LOGBOEK";
    case HelpEntry::shortcuts: return "DESKTOP_COMMAND_PALETTE.ACTION.SHORTCUTS";
    case HelpEntry::divider: return {};
    case HelpEntry::support: return "SHARED.NAVIGATION.SUPPORT";
    }
    return {};
}

std::optional<std::string> SidebarMenus::manualAddress(const NativeBrand& brand)
{
    const auto site = brand.manualURL();
    if (site.empty()) return std::nullopt;
    const auto address = site + "/docs/intro";
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // Strict parsing alone is not enough: a bare host name without a scheme is still a valid
    // relative URL, so scheme and host are both required before the address is offered.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
    return address;
}

// News and support change the page, while logbook and shortcuts only raise a flag on the workspace
// and leave the page as it is.
void SidebarMenus::chooseHelp(HelpEntry entry, WorkspaceModel& workspace, const std::optional<std::string>& manual,
                              const std::function<void(const std::string&)>& openURL)
{
    switch (entry) {
    case HelpEntry::news:
        workspace.setDestination({Kind::news, {}});
        return;
    case HelpEntry::manual:
        // Without an address or without an opener the choice does nothing. The address is expected
        // to be checked already, as manualAddress does, since it is passed on unchanged.
        if (manual && openURL) openURL(*manual);
        return;
    case HelpEntry::logbook:
        workspace.setShowsLogbook(true);
        return;
    case HelpEntry::shortcuts:
        workspace.setShowsShortcuts(true);
        return;
    case HelpEntry::divider:
        return;
    case HelpEntry::support:
        workspace.setDestination({Kind::support, {}});
        return;
    }
}

std::string SidebarMenus::profileTitle(const SignedInContext& context, const L10n& l10n)
{
    return context.displayName.empty() ? l10n.text("SHARED.NAVIGATION.PROFILE") : context.displayName;
}

// The edition, the role in the list and isDocent must all agree; the role "medewerker" alone is
// not enough.
bool SidebarMenus::showsGroupSelection(const WorkspaceModel& workspace)
{
    const auto roles = workspace.context().roles();
    return workspace.edition() == DesktopBrand::school && std::ranges::find(roles, "medewerker") != roles.end() &&
           workspace.context().isDocent();
}

void SidebarMenus::selectGroups(WorkspaceModel& workspace)
{
    // Raised before the page changes, so the request is already there when the groups page is
    // shown.
    workspace.setPendingGroupSelection(true);
    workspace.setDestination({Kind::groups, {}});
}

std::string SidebarMenus::versionText(const L10n& l10n)
{
    // The version goes in as a named argument, so each translation can place it where its sentence
    // needs it.
    return l10n.text("SHARED.APP_VERSION", {{"version", applicationVersion()}});
}

} // namespace Korvane

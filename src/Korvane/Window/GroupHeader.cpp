// What a chat group's sidebar header shows and what its new-chat and remove controls do.

#include "Korvane/Window/GroupHeader.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/Runtime/RuntimeHost.h"
#include "Korvane/Workspace/WorkspaceModel.h"

namespace Korvane {

// Derives a sidebar header's texts, symbol and controls from its own copy of a chat group, and
// carries out the two choices through the workspace. The group's kind decides most answers: a
// project, a folder path, or neither, with the id "none" checked separately for the title and
// controls. The workspace and texts are held as plain pointers, so both must outlive the header
// and the copies its menu items hold.
GroupHeader::GroupHeader(ChatGroup group, WorkspaceModel& workspace, const L10n& l10n)
    : group_(std::move(group)), workspace_(&workspace), l10n_(&l10n)
{
}

std::string GroupHeader::symbol() const
{
    if (group_.isProject()) return "shippingbox";
    if (group_.isFolder()) return "folder";
    return "tray";
}

QString GroupHeader::title() const
{
    return QString::fromStdString(group_.id == "none" ? l10n_->text("DESKTOP_SIDEBAR.NO_FOLDER") : group_.label);
}

QString GroupHeader::help() const
{
    if (const auto* project = std::get_if<DesktopAgent::DesktopProject>(&group_.kind))
        return QString::fromStdString(project->primaryFolder);
    if (const auto* folder = std::get_if<std::string>(&group_.kind)) return QString::fromStdString(*folder);
    return {};
}

std::vector<GroupHeader::Control> GroupHeader::controls() const
{
    std::vector<Control> shown;
    // The two tests are independent: a project gets only newChat, an ordinary folder gets both,
    // and the "none" group, not being a project, gets only actions.
    if (group_.id != "none") shown.push_back(Control::newChat);
    if (!group_.isProject()) shown.push_back(Control::actions);
    return shown;
}

QString GroupHeader::help(Control control) const
{
    // The "none" group fills the name with an empty string, so its label does not appear in the
    // help text.
    const auto name = group_.id == "none" ? std::string() : group_.label;
    const auto* key = control == Control::newChat ? "DESKTOP_SIDEBAR.NEW_CHAT_IN" : "DESKTOP_SIDEBAR.FOLDER_ACTIONS";
    return QString::fromStdString(l10n_->text(key, {{"name", name}}));
}

std::vector<GroupHeader::MenuItem> GroupHeader::menuItems() const
{
    if (group_.isProject()) return {};
    return {{"eye.slash", QString::fromStdString(l10n_->text("DESKTOP_SIDEBAR.REMOVE_FROM_LIST")),
             [header = *this] { header.removeFromList(); }}};
}

void GroupHeader::newChatInGroup() const
{
    if (const auto* project = std::get_if<DesktopAgent::DesktopProject>(&group_.kind)) {
        workspace_->setPlace({ChatPlace::Kind::project, project->id});
    } else if (const auto* folder = std::get_if<std::string>(&group_.kind)) {
        const auto defaultRoot = workspace_->runtime() ? workspace_->runtime()->defaultRoot() : std::nullopt;
        // The default root is stored as the plain default place, not as a folder. With default
        // root "/work", the group "/work" gives ChatPlace{} and "/work/a" gives a folder place;
        // with no runtime the optional is empty, matches no path, and the folder place is used.
        workspace_->setPlace(defaultRoot == *folder ? ChatPlace{} : ChatPlace::folder(*folder));
    } else {
        // A group of neither kind has no place to point at, so the call ends before the
        // destination or anything else changes.
        return;
    }
    workspace_->setCloudProject(std::nullopt);
    workspace_->setDestination({Destination::Kind::start, {}});
    workspace_->setPendingCommand(WorkspaceCommand::focusComposer());
}

void GroupHeader::removeFromList() const
{
    workspace_->hideGroup(group_);
}

} // namespace Korvane

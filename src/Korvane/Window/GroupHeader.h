// The header of one chat group in the sidebar: its title, symbol, hover help and two controls.

#pragma once

#include "Korvane/Workspace/ChatGroup.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;
class WorkspaceModel;

// The label of one chat group in the sidebar's chats section, made afresh whenever the sidebar
// rebuilds its groups. It names the group, says what kind of place it stands for, and offers a
// new chat in the group's place and removing the group from the list. Whether the pointer is over
// it is the list's hover state; the sidebar's delegate draws the controls only then.
class GroupHeader {
public:
    GroupHeader(ChatGroup group, WorkspaceModel& workspace, const L10n& l10n);

    const ChatGroup& group() const { return group_; }

    // "shippingbox" for a project, "folder" for a folder, "tray" for the chats of neither.
    std::string symbol() const;
    QString title() const;
    // The whole row's hover help: the project's primary folder, the folder's path, or nothing.
    QString help() const;

    enum class Control { newChat, actions };
    // In the order they are drawn: a new chat (not for the "none" group), then the actions menu
    // (never for a project).
    std::vector<Control> controls() const;
    // A control's hover help, which is also its accessible name.
    QString help(Control control) const;

    struct MenuItem {
        std::string symbol;
        QString title;
        std::function<void()> run;
    };
    // The actions menu, which is also the row's context menu: the remove item; nothing for a project.
    // Each item runs on a copy of this header, so a rebuild of the sidebar cannot pull it away.
    std::vector<MenuItem> menuItems() const;

    // Points the start page at the group's place, without a cloud project, and focuses its composer.
    void newChatInGroup() const;
    // Leaves the group out of the list until one of its chats changes.
    void removeFromList() const;

private:
    ChatGroup group_;
    WorkspaceModel* workspace_;
    const L10n* l10n_;
};

} // namespace Korvane

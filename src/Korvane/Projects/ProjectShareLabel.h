// The label of a chat's share or unshare action in a project: its symbol and its title.

#pragma once

#include <QIcon>
#include <QString>

#include <string_view>

namespace Korvane {

// Made with `shared`, whether the chat is shared in the project now; the action it labels then
// unshares the chat, else shares it. Every share and unshare action of a project's chats wears it.
struct ProjectShareLabel {
    bool shared = false;

    std::string_view symbol() const { return shared ? "person.2.slash" : "person.2"; }
    // The title's key in the projects' texts.
    std::string_view titleKey() const
    {
        return shared ? "PROJECTS.SHARED_CHATS.UNSHARE" : "PROJECTS.SHARED_CHATS.SHARE";
    }
    QIcon icon() const;
    QString title() const;
};

} // namespace Korvane

// The sidebar's groups of chats by project and folder.

#pragma once

#include "Korvane/Workspace/ChatSummary.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

// A group of the sidebar's chats: a local project, a working folder, or the rest ("none").
struct ChatGroup {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // The project, the folder as the group's newest chat gave it, or none.
    using Kind = std::variant<DesktopAgent::DesktopProject, std::string, None>;
    using Hidden = std::map<std::string, ChatSummary::TimePoint, std::less<>>;
    // The canonical form of an existing directory, or none; empty: the store's canonical folder.
    using FolderResolver = std::function<std::optional<std::string>(const std::string&)>;

    std::string id;
    std::string label;
    Kind kind;
    std::vector<ChatSummary> chats;

    bool isProject() const { return std::holds_alternative<DesktopAgent::DesktopProject>(kind); }
    bool isFolder() const { return std::holds_alternative<std::string>(kind); }

    // Project groups (every project, in list order), then folder groups in the order of their
    // newest chat, then "none"; archived chats left out, pinned first within each group, and a
    // hidden group only while none of its chats changed after it was hidden. Each chat without a
    // project has its folder looked up on disk at every call, so a folder that appears or a link
    // that changes regroups at the next read.
    static std::vector<ChatGroup> build(const std::vector<ChatSummary>& chats,
                                        const std::vector<DesktopAgent::DesktopProject>& projects,
                                        const std::optional<std::string>& defaultRoot, const Hidden& hidden,
                                        const FolderResolver& resolveFolder = {});

    // Repeated project or folder labels get their parent folder's name: "src · app".
    static std::vector<ChatGroup> disambiguateLabels(std::vector<ChatGroup> groups);

    friend bool operator==(const ChatGroup&, const ChatGroup&) = default;
};

} // namespace Korvane

template <> struct std::hash<Korvane::ChatGroup::None> {
    std::size_t operator()(const Korvane::ChatGroup::None&) const noexcept { return 0; }
};
template <> struct std::hash<Korvane::ChatGroup> {
    std::size_t operator()(const Korvane::ChatGroup& group) const noexcept;
};

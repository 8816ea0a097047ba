// The sidebar's groups of chats by folder and the folder keys they are grouped by.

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

// The folder key of each chat folder, looked up on disk once per folder and kept until `clear`:
// the sidebar groups its chats on every read, and a real-path call per chat and repaint would
// cost a file-system round per row.
class FolderKeys {
public:
    // The canonical form of an existing directory, or none.
    using Resolver = std::function<std::optional<std::string>(const std::string&)>;

    explicit FolderKeys(Resolver resolver = {});

    const std::string& key(const std::string& folder);
    void clear() { keys_.clear(); }
    std::size_t lookups() const { return lookups_; }

private:
    Resolver resolver_;
    std::map<std::string, std::string, std::less<>> keys_;
    std::size_t lookups_ = 0;
};

// A group of the sidebar's chats: a local project, a working folder, or the rest ("none").
struct ChatGroup {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // The project, the folder as the group's newest chat gave it, or none.
    using Kind = std::variant<DesktopAgent::DesktopProject, std::string, None>;
    using Hidden = std::map<std::string, ChatSummary::TimePoint, std::less<>>;

    std::string id;
    std::string label;
    Kind kind;
    std::vector<ChatSummary> chats;

    bool isProject() const { return std::holds_alternative<DesktopAgent::DesktopProject>(kind); }
    bool isFolder() const { return std::holds_alternative<std::string>(kind); }

    // Project groups (every project, in list order), then folder groups in the order of their
    // newest chat, then "none"; archived chats left out, pinned first within each group, and a
    // hidden group only while none of its chats changed after it was hidden.
    static std::vector<ChatGroup> build(const std::vector<ChatSummary>& chats,
                                        const std::vector<DesktopAgent::DesktopProject>& projects,
                                        const std::optional<std::string>& defaultRoot, const Hidden& hidden,
                                        FolderKeys& folders);
    // Repeated project or folder labels get their parent folder's name: "src · app".
    static std::vector<ChatGroup> disambiguateLabels(std::vector<ChatGroup> groups);

    friend bool operator==(const ChatGroup&, const ChatGroup&) = default;
};

} // namespace Korvane

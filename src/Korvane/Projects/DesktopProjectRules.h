// The rules of local projects: the editor's draft, folder approval and the chats a page lists or links.

#pragma once

#include "Korvane/Workspace/ChatSummary.h"

#include "DesktopAgent/Store/StoreRecords.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// The local store's limits, kept by the editor so Save is offered only for input the store takes.
inline constexpr std::size_t projectNameLimit = 120;
inline constexpr std::size_t projectInstructionsLimit = 20000;
inline constexpr std::size_t projectFolderLimit = 20;

// A folder is approved only under exactly its own path: a parent's approval or a trailing "/" does
// not count.
bool folderApproved(std::string_view folder, const std::vector<std::string>& allowedRoots);

// Whether one listed folder lies inside another, or two spellings name one folder ("/a/p" and
// "/a/p/"); siblings sharing a prefix ("/a/p", "/a/pq") do not.
bool foldersNest(const std::vector<std::string>& folders);

// What the project editor holds while the user types: the folders in display order with their
// primary one, and the two texts cut to the store's limits in user-perceived characters.
class ProjectEditorDraft {
public:
    ProjectEditorDraft() = default;
    explicit ProjectEditorDraft(const DesktopAgent::DesktopProject& project);

    const std::string& name() const { return name_; }
    const std::string& instructions() const { return instructions_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::optional<std::string>& primary() const { return primary_; }

    void setName(std::string_view name);
    void setInstructions(std::string_view instructions);
    // False when the path is listed already or the list is full; the first folder becomes primary.
    bool addFolder(const std::string& path);
    // A removed primary folder hands its role to the first remaining one.
    void removeFolder(const std::string& path);
    void makePrimary(const std::string& path);
    bool full() const { return folders_.size() >= projectFolderLimit; }

    // A non-blank name and a primary folder that is listed.
    bool canSave() const;

private:
    std::string name_;
    std::string instructions_;
    std::vector<std::string> folders_;
    std::optional<std::string> primary_;
};

// The chats a project's page lists: those of the archive state asked for, pinned ones first, each
// group in the given order.
std::vector<ChatSummary> visibleProjectChats(const std::vector<ChatSummary>& chats, bool showArchived);

// What the project page reloads its chats on: the links, how many chats the list holds and their
// titles.
std::string projectChatsReloadKey(const DesktopAgent::DesktopProject* project, const std::vector<ChatSummary>& listed);

// The chats the link sheet offers: not archived, not in the project, and holding every search term
// in their title and search text. Each chat's normalised text is kept between keystrokes and made
// again only when its source changes.
class LinkCandidates {
public:
    // As positions into `chats`, copying none.
    std::vector<std::size_t> positions(const std::vector<ChatSummary>& chats, const std::vector<std::string>& projectChatIds,
                                       std::string_view search);

private:
    using Texts = std::map<std::string, std::pair<std::string, std::string>, std::less<>>;
    const std::string& normalised(const ChatSummary& chat, std::size_t position);

    Texts texts_;
    // The entry each position of the last list used: a list that did not change finds its texts
    // without a lookup or a joined copy.
    std::vector<const Texts::value_type*> byPosition_;
};

// The label of a chat in the link sheet: the first local project that holds it (a project), else
// its own folder's short name (a folder), else none.
struct ChatPlaceLabel {
    std::string text;
    bool project = false;
};
std::optional<ChatPlaceLabel> chatPlaceLabel(const ChatSummary& chat, const std::vector<DesktopAgent::DesktopProject>& projects);

} // namespace Korvane

// Grouping chats by project and folder in the sidebar: folder keys, labels and their disambiguation.

#include "Korvane/Workspace/ChatGroup.h"

#include "DesktopAgent/Store/ApprovedFolders.h"
#include "DesktopAgent/Support/Hashing.h"

#include <algorithm>
#include <ranges>
#include <unordered_map>

namespace Korvane {

namespace {

// Takes its argument by value and edits that copy, so callers keep their own path as it was.
std::string slashed(std::string path)
{
    std::ranges::replace(path, '\\', '/');
    return path;
}

// Empty parts are dropped, so leading, doubled and trailing slashes leave no trace: "C:\work\app\"
// gives "C:", "work", "app".
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    for (auto part : std::views::split(slashed(path), '/'))
        if (!part.empty()) parts.emplace_back(part.begin(), part.end());
    return parts;
}

// A path without any component, such as "/", is its own label.
std::string folderLabel(const std::string& folder)
{
    const auto parts = components(folder);
    return parts.empty() ? folder : parts.back();
}

// The canonical folder when it names an existing directory, else the path with forward slashes
// and no trailing ones.
std::string folderKey(const std::string& folder, const ChatGroup::FolderResolver& resolveFolder)
{
    auto key = resolveFolder ? resolveFolder(folder) : DesktopAgent::ApprovedFolders::canonicalFolder(folder);
    if (key) return std::move(*key);
    // Reached for a folder that does not resolve, such as a deleted one: "D:\old\" becomes
    // "D:/old". The loop stops at one character, so "/" does not shrink to nothing.
    std::string fallback = slashed(folder);
    while (fallback.size() > 1 && fallback.ends_with('/')) fallback.pop_back();
    return fallback;
}

} // namespace

std::vector<ChatGroup> ChatGroup::build(const std::vector<ChatSummary>& chats,
                                        const std::vector<DesktopAgent::DesktopProject>& projects,
                                        const std::optional<std::string>& defaultRoot, const Hidden& hidden,
                                        const FolderResolver& resolveFolder)
{
    // A chat listed by two projects goes to the later one, as each assignment replaces the last.
    // The pointers refer into `projects`, which outlives the map.
    std::unordered_map<std::string, const DesktopAgent::DesktopProject*> projectOf;
    for (const auto& project : projects)
        for (const auto& chatId : project.chatIds) projectOf[chatId] = &project;

    std::vector<ChatGroup> projectGroups;
    projectGroups.reserve(projects.size());
    for (const auto& project : projects) projectGroups.push_back({"project:" + project.id, project.name, project, {}});

    std::vector<const ChatSummary*> placed;
    placed.reserve(chats.size());
    for (const auto& chat : chats)
        if (!chat.archived) placed.push_back(&chat);
    // Sorting comes before grouping: the first chat seen for a folder is then its newest, which
    // settles the group's position, label and path.
    std::ranges::stable_sort(placed, std::ranges::greater{}, [](const ChatSummary* chat) { return chat->lastModified; });

    std::vector<ChatGroup> folderGroups;
    std::unordered_map<std::string, std::size_t> folderIndex;
    std::vector<ChatSummary> ungrouped;
    for (const auto* chat : placed) {
        if (const auto project = projectOf.find(chat->id); project != projectOf.end()) {
            const auto id = "project:" + project->second->id;
            const auto group = std::ranges::find(projectGroups, id, &ChatGroup::id);
            if (group != projectGroups.end()) group->chats.push_back(*chat);
            continue;
        }
        // Both branches are optionals of the same type, so this binds to one of them without
        // copying the path.
        const auto& folder = chat->workingDirectory ? chat->workingDirectory : defaultRoot;
        if (!folder) {
            ungrouped.push_back(*chat);
            continue;
        }
        // The key is the resolved folder, the label the path as the chat gave it. Two spellings
        // that resolve to "/src/app" share one group, named after the newer chat's spelling.
        auto id = "folder:" + folderKey(*folder, resolveFolder);
        if (const auto found = folderIndex.find(id); found != folderIndex.end()) {
            folderGroups[found->second].chats.push_back(*chat);
            continue;
        }
        // Stores the position the group is about to take. An index stays valid when the vector
        // grows, and `id` must be copied here before the next line moves it away.
        folderIndex.emplace(id, folderGroups.size());
        folderGroups.push_back({std::move(id), folderLabel(*folder), *folder, {*chat}});
    }

    auto candidates = std::move(folderGroups);
    if (!ungrouped.empty()) candidates.push_back({"none", {}, ChatGroup::None{}, std::move(ungrouped)});
    // Project groups are not among the candidates, so hiding does not touch them. A group hidden
    // at 10:00 with chats from 9:30 and 10:00 goes; a chat from 10:01 brings it back.
    if (!hidden.empty())
        std::erase_if(candidates, [&](const ChatGroup& group) {
            const auto since = hidden.find(group.id);
            return since != hidden.end() && std::ranges::none_of(group.chats, [&](const ChatSummary& chat) {
                       return chat.lastModified > since->second;
                   });
        });
    // Runs after the hidden groups are gone, so a folder nobody sees does not lengthen the label
    // of a visible one.
    candidates = ChatGroup::disambiguateLabels(std::move(candidates));

    auto result = std::move(projectGroups);
    std::ranges::move(candidates, std::back_inserter(result));
    // Stable, so pinned and unpinned chats each stay newest first.
    for (auto& group : result) std::ranges::stable_partition(group.chats, &ChatSummary::pinned);
    return result;
}

std::vector<ChatGroup> ChatGroup::disambiguateLabels(std::vector<ChatGroup> groups)
{
    // All labels are counted before the first one changes; otherwise the second of two equal
    // labels would no longer count as repeated.
    std::map<std::string, int, std::less<>> counts;
    for (const auto& group : groups)
        if (!std::holds_alternative<None>(group.kind)) ++counts[group.label];
    for (auto& group : groups) {
        if (std::holds_alternative<None>(group.kind) || counts[group.label] < 2) continue;
        const auto path = group.isFolder() ? std::get<std::string>(group.kind)
                                           : std::get<DesktopAgent::DesktopProject>(group.kind).primaryFolder;
        // "/work/app/src" and "/work/site/src" become "src · app" and "src · site". A path of one
        // component has no parent to add and keeps its label.
        const auto parts = components(path);
        if (parts.size() >= 2) group.label += " · " + parts[parts.size() - 2];
    }
    return groups;
}

} // namespace Korvane

std::size_t std::hash<Korvane::ChatGroup>::operator()(const Korvane::ChatGroup& group) const noexcept
{
    return DesktopAgent::Hashing::all(group.id, group.label, group.kind, group.chats);
}

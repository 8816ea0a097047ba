// The local projects' rules: the editor's draft, approved folders, chat lists and link candidates.

#include "Korvane/Projects/DesktopProjectRules.h"

#include "Korvane/ChatData/ChatTitleText.h"
#include "Korvane/History/HistoryModel.h"
#include "Korvane/Workspace/CommandPalette.h"

#include "DesktopAgent/Support/AgentText.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>

namespace Korvane {

// Decides what the project editor, the project page and the link sheet accept, list and label,
// without touching a widget or the store. The free functions work only from their arguments. Two
// classes keep state: the editor's draft, whose setters cut or refuse input as it arrives so that
// canSave() has little left to check, and LinkCandidates, whose positions() filters chats by
// search terms through the texts that normalised() caches between calls.
bool folderApproved(std::string_view folder, const std::vector<std::string>& allowedRoots)
{
    return std::ranges::find(allowedRoots, folder) != allowedRoots.end();
}

bool foldersNest(const std::vector<std::string>& folders)
{
    if (folders.size() < 2) return false;
    for (const auto& a : folders) {
        // The closing slash keeps the comparison on whole path parts: "/a/p/" is a prefix of
        // "/a/p/x/" but not of "/a/pq/".
        const auto parent = a.ends_with('/') ? a : a + '/';
        for (const auto& b : folders) {
            // An exact repeat of a path does not count as nesting; only a different spelling or a
            // deeper path does.
            if (&a == &b || a == b) continue;
            if ((b + '/').starts_with(parent)) return true;
        }
    }
    return false;
}

// Name and instructions pass through the setters and so are cut to the limits, while the folders
// are taken as they are. An empty primary folder becomes no primary at all, which canSave()
// refuses.
ProjectEditorDraft::ProjectEditorDraft(const DesktopAgent::DesktopProject& project)
    : folders_(project.folders)
{
    setName(project.name);
    setInstructions(project.instructions);
    if (!project.primaryFolder.empty()) primary_ = project.primaryFolder;
}

void ProjectEditorDraft::setName(std::string_view name)
{
    name_ = std::string(DesktopCore::prefixGraphemes(name, projectNameLimit));
}

void ProjectEditorDraft::setInstructions(std::string_view instructions)
{
    instructions_ = std::string(DesktopCore::prefixGraphemes(instructions, projectInstructionsLimit));
}

bool ProjectEditorDraft::addFolder(const std::string& path)
{
    // With 20 folders listed, the 21st is refused and the primary one stays as it was.
    if (std::ranges::find(folders_, path) != folders_.end() || full()) return false;
    folders_.push_back(path);
    if (!primary_) primary_ = path;
    return true;
}

void ProjectEditorDraft::removeFolder(const std::string& path)
{
    std::erase(folders_, path);
    // The erase has to come first, so that front() is a folder that remains: removing "/a" from
    // "/a", "/b" makes "/b" primary, and removing the last one leaves none.
    if (primary_ == path) primary_ = folders_.empty() ? std::nullopt : std::optional(folders_.front());
}

// Takes the path without looking it up; canSave() stays false while that path is not among the
// folders.
void ProjectEditorDraft::makePrimary(const std::string& path)
{
    primary_ = path;
}

bool ProjectEditorDraft::canSave() const
{
    return !DesktopAgent::trimWhitespaceAndNewlines(name_).empty() && primary_ && std::ranges::find(folders_, *primary_) != folders_.end();
}

std::vector<ChatSummary> visibleProjectChats(const std::vector<ChatSummary>& chats, bool showArchived)
{
    std::vector<ChatSummary> visible;
    for (const auto& chat : chats)
        if (chat.archived == showArchived) visible.push_back(chat);
    // The stable form keeps the given order within both groups: A, B pinned, C, D pinned becomes
    // B, D, A, C.
    std::ranges::stable_partition(visible, [](const ChatSummary& chat) { return chat.pinned; });
    return visible;
}

// Links "a" and "b" with two listed chats titled "X" and "Y" give "a,b|2|XY"; a null project
// leaves the part before the first bar empty.
std::string projectChatsReloadKey(const DesktopAgent::DesktopProject* project, const std::vector<ChatSummary>& listed)
{
    std::string key;
    if (project)
        for (std::size_t index = 0; index < project->chatIds.size(); ++index) {
            if (index) key += ',';
            key += project->chatIds[index];
        }
    key += '|' + std::to_string(listed.size()) + '|';
    for (const auto& chat : listed) key += chat.titel;
    return key;
}

const std::string& LinkCandidates::normalised(const ChatSummary& chat, std::size_t position)
{
    // Whether the kept source is the title, the joining space and the search text.
    const auto same = [&](const std::string& source) {
        // Compares piece by piece so that no joined string is built: title "Plan" and search text
        // "budget" need a source of 4 + 1 + 6 = 11 characters.
        return source.size() == chat.titel.size() + 1 + chat.zoekTekst.size() && source.starts_with(chat.titel) &&
               source[chat.titel.size()] == ' ' && source.ends_with(chat.zoekTekst);
    };
    if (position >= byPosition_.size()) byPosition_.resize(position + 1, nullptr);
    // A position may hold another chat since the last call, so the remembered entry counts only if
    // both its id and its source still match.
    if (const auto* kept = byPosition_[position]; kept && kept->first == chat.id && same(kept->second.first)) return kept->second.second;
    auto& entry = *texts_.try_emplace(chat.id).first;
    auto& cached = entry.second;
    // A source always holds the joining space, so a fresh entry never matches it.
    if (!same(cached.first)) {
        cached.first = chat.titel + " " + chat.zoekTekst;
        cached.second = ChatTitleText::normalizedSearchText(cached.first);
    }
    // The pointer stays valid because a std::map does not move its entries when others are added,
    // and none is erased here.
    byPosition_[position] = &entry;
    return cached.second;
}

std::vector<std::size_t> LinkCandidates::positions(const std::vector<ChatSummary>& chats,
                                                   const std::vector<std::string>& projectChatIds, std::string_view search)
{
    const auto terms = searchTerms(search);
    std::vector<std::size_t> offered;
    for (std::size_t position = 0; position < chats.size(); ++position) {
        const auto& chat = chats[position];
        if (chat.archived || std::ranges::find(projectChatIds, chat.id) != projectChatIds.end()) continue;
        // Without terms every chat that passed the first test is offered, and no text is
        // normalised.
        if (!terms.empty()) {
            const auto& text = normalised(chat, position);
            // Terms may match in any order and inside words, but one missing term drops the chat.
            if (!std::ranges::all_of(terms, [&](const std::string& term) { return text.find(term) != std::string::npos; }))
                continue;
        }
        offered.push_back(position);
    }
    return offered;
}

std::optional<ChatPlaceLabel> chatPlaceLabel(const ChatSummary& chat, const std::vector<DesktopAgent::DesktopProject>& projects)
{
    // Project links are searched before the folder is looked at, so a linked chat that also has a
    // working directory shows the project's name.
    for (const auto& project : projects)
        if (std::ranges::find(project.chatIds, chat.id) != project.chatIds.end()) return ChatPlaceLabel{project.name, true};
    if (chat.workingDirectory) return ChatPlaceLabel{folderDisplayName(*chat.workingDirectory), false};
    return std::nullopt;
}

} // namespace Korvane

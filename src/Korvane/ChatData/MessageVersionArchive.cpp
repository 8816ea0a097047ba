// Keeping a message's current answer as an earlier version before it is replaced.

#include "Korvane/ChatData/MessageVersionArchive.h"

#include "Korvane/ChatData/FlamelinkStore.h"

#include "DesktopAgent/Store/OfflineChats.h"

#include <algorithm>
#include <string>

namespace Korvane {

using DesktopCore::AnyValue;

// Builds a version entry from a message's current answer and adds it to the versions stored with
// that message. archiveCurrentVersion first asks entry whether there is anything to keep, then
// picks the local store or the cloud by the chat id's prefix. On either path it reads the stored
// list before writing, because appended returns a whole list that replaces the stored one. A
// failed read therefore ends the call before any write.
std::optional<AnyValue::Map> MessageVersionArchive::entry(const ChatMessage& message, std::int64_t nowMillis)
{
    if (message.status != "afgerond" && message.status != "gestopt" && message.status != "feedback") return std::nullopt;
    if (message.response.empty()) return std::nullopt;
    // Text and model must both match. The same text from another model is a new version, while a
    // different label or status alone is not.
    const bool kept = std::ranges::any_of(message.versions(), [&](const MessageVersion& version) {
        return version.response == message.response && version.modelIdentifier == message.modelIdentifier;
    });
    if (kept) return std::nullopt;
    AnyValue::Array images;
    for (const auto& image : message.images()) images.emplace_back(image);
    // An answer that came in parts is stored as an array again, so MessageVersion::fromMap can
    // fill rawResponse from it; otherwise the plain text is stored.
    AnyValue response = message.response;
    if (!message.responseParts().empty()) {
        AnyValue::Array parts;
        for (const auto& part : message.responseParts()) parts.emplace_back(part);
        response = AnyValue(std::move(parts));
    }
    // The id carries the time: nowMillis 1700000000000 gives "v1700000000000", which
    // MessageVersion::fromMap parses back into createdAt.
    AnyValue::Map made{{"id", "v" + std::to_string(nowMillis)},
                       {"modelIdentifier", message.modelIdentifier},
                       {"label", message.label},
                       {"response", std::move(response)},
                       {"beelden", AnyValue(std::move(images))},
                       {"status", message.status},
                       {"documentExports", AnyValue::Map{}}};
    // Reasoning is one text here but is wrapped in a list of one, since fromMap reads
    // "reasoningBlocks" as a list. Without reasoning or a stop reason the key is left out.
    if (!message.reasoning().empty()) made.emplace("reasoningBlocks", AnyValue::array({message.reasoning()}));
    if (message.stopReason()) made.emplace("stopReason", *message.stopReason());
    return made;
}

AnyValue::Array MessageVersionArchive::appended(const AnyValue* stored, AnyValue::Map entry)
{
    // Works on a copy, so the caller's stored value stays as it is. A null pointer, meaning no
    // versions yet, also starts an empty list.
    AnyValue::Array list = stored && stored->arrayValue() ? *stored->arrayValue() : AnyValue::Array{};
    list.emplace_back(std::move(entry));
    // New entries go at the end, so the oldest stand in front and are dropped first: ten stored
    // plus one makes 11 and removes one, 14 plus one makes 15 and removes five.
    if (list.size() > maximumVersions)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - maximumVersions));
    return list;
}

MessageVersionArchive::Archived MessageVersionArchive::archiveCurrentVersion(const ChatMessage& message, const Target& target,
                                                                             std::int64_t nowMillis)
{
    auto made = entry(message, nowMillis);
    if (!made) return Archived::nothingToKeep;
    if (target.chatId.starts_with("offline-")) {
        if (!target.runtime) return Archived::unreadable;
        const DesktopAgent::OfflineChats chats(target.runtime);
        const auto stored = chats.localChatMessages(target.account, target.chatId);
        if (!stored) return Archived::unreadable;
        // The first record of the message holds its versions.
        const AnyValue* versions = nullptr;
        // Documents without an "id" are passed over. If none matches, versions stays null and the
        // new list holds just this entry.
        const auto record = std::ranges::find_if(*stored, [&](const AnyValue::Map& document) {
            const auto id = document.find("id");
            return id != document.end() && id->second == AnyValue(message.id);
        });
        // versions points into stored, so stored must stay alive and unchanged until appended has
        // copied the list.
        if (record != stored->end())
            if (const auto found = record->find("versies"); found != record->end()) versions = &found->second;
        (void)chats.updateLocalChatMessage(target.account, message.id, {{"versies", AnyValue(appended(versions, std::move(*made)))}});
        return Archived::kept;
    }
    if (!target.cloud) return Archived::unreadable;
    const auto database = target.cloud->database("chatberichten");
    if (!database) return Archived::unreadable;
    const auto snapshot = (*database)->document("chatberichten/" + message.id).get();
    if (!snapshot) return Archived::unreadable;
    // A record that does not exist counts as having no versions, unlike a failed read, which has
    // already returned unreadable.
    const AnyValue::Map stored = snapshot->exists() ? snapshot->data() : AnyValue::Map{};
    const auto found = stored.find("versies");
    (void)target.cloud->updateDocument(
        "chatberichten", message.id,
        {{"id", message.id}, {"versies", AnyValue(appended(found == stored.end() ? nullptr : &found->second, std::move(*made)))}});
    return Archived::kept;
}

} // namespace Korvane

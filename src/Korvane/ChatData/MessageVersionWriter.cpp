// Making an earlier version a message's current answer, in a cloud or a local chat.

#include "Korvane/ChatData/MessageVersionWriter.h"

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/MessageVersionArchive.h"

#include "DesktopAgent/Store/OfflineChats.h"

#include <algorithm>

namespace Korvane {

using DesktopCore::AnyValue;

AnyValue::Map MessageVersionWriter::appliedFields(const MessageVersion& version)
{
    AnyValue::Array reasoning;
    for (const auto& block : version.reasoningBlocks) reasoning.emplace_back(block);
    AnyValue response(version.response);
    if (version.rawResponse) {
        AnyValue::Array parts;
        for (const auto& part : *version.rawResponse) parts.emplace_back(part);
        response = AnyValue(std::move(parts));
    }
    return {{"modelIdentifier", version.modelIdentifier},
            {"label", version.label},
            {"response", std::move(response)},
            {"reasoningBlocks", AnyValue(std::move(reasoning))},
            {"agentTodos", AnyValue::Array{}},
            {"agentSteps", AnyValue::Array{}},
            {"currentTools", AnyValue::Array{}},
            {"statusMessage", ""},
            {"status", "afgerond"},
            {"documentExports", AnyValue::Map{}}};
}

std::expected<void, std::string> MessageVersionWriter::apply(const MessageVersion& version, const ChatMessage& message,
                                                             const Target& target, std::int64_t nowMillis)
{
    const auto entry = MessageVersionArchive::entry(message, nowMillis);
    if (target.chatId.starts_with("offline-")) {
        if (!target.runtime) return std::unexpected(std::string("no local store"));
        const DesktopAgent::OfflineChats chats(target.runtime);
        if (entry)
            if (const auto stored = chats.localChatMessages(target.account, target.chatId)) {
                const AnyValue* versions = nullptr;
                // The first record of the message holds its versions.
                const auto record = std::ranges::find_if(*stored, [&](const AnyValue::Map& document) {
                    const auto id = document.find("id");
                    return id != document.end() && id->second == AnyValue(message.id);
                });
                if (record != stored->end())
                    if (const auto found = record->find("versies"); found != record->end()) versions = &found->second;
                (void)chats.updateLocalChatMessage(target.account, message.id,
                                                   {{"versies", AnyValue(MessageVersionArchive::appended(versions, *entry))}});
            }
        if (auto written = chats.updateLocalChatMessage(target.account, message.id, appliedFields(version)); !written)
            return std::unexpected(written.error().description());
        return {};
    }
    if (!target.cloud) return std::unexpected(std::string("no cloud records"));
    if (entry)
        if (const auto database = target.cloud->database("chatberichten"))
            if (const auto snapshot = (*database)->document("chatberichten/" + message.id).get()) {
                const AnyValue::Map stored = snapshot->exists() ? snapshot->data() : AnyValue::Map{};
                const auto found = stored.find("versies");
                (void)target.cloud->updateDocument(
                    "chatberichten", message.id,
                    {{"id", message.id},
                     {"versies", AnyValue(MessageVersionArchive::appended(found == stored.end() ? nullptr : &found->second, *entry))}});
            }
    if (auto written = target.cloud->updateFields("chatberichten", message.id, appliedFields(version)); !written)
        return std::unexpected(written.error().description());
    return {};
}

} // namespace Korvane

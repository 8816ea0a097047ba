// Making an earlier version a message's current answer, in a cloud or a local chat.

#include "Korvane/ChatData/MessageVersionWriter.h"

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/MessageVersionArchive.h"

#include "DesktopAgent/Store/OfflineChats.h"


namespace Korvane {

using DesktopCore::AnyValue;

// Puts an earlier version back as a message's current answer. apply picks the local store or the
// cloud by the chat id and sends the same appliedFields map down either path; a missing store or a
// failed write comes back as an error text. Nothing here archives the answer being replaced, so
// that must happen before apply is called.
AnyValue::Map MessageVersionWriter::appliedFields(const MessageVersion& version)
{
    AnyValue::Array reasoning;
    for (const auto& block : version.reasoningBlocks) reasoning.emplace_back(block);
    AnyValue response(version.response);
    // A version stored in parts goes back as an array, not as the joined text, so the record keeps
    // the shape the answer had.
    if (version.rawResponse) {
        AnyValue::Array parts;
        for (const auto& part : *version.rawResponse) parts.emplace_back(part);
        response = AnyValue(std::move(parts));
    }
    // The version's own status is not carried over: one kept as "gestopt" comes back as
    // "afgerond". The empty lists and texts are written out so that they replace what the previous
    // answer left in those fields.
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
                                                             const Target& target)
{
    // This is the same prefix test as in archiveCurrentVersion. The two must agree, or the old
    // answer would be archived in one store and replaced in the other.
    if (target.chatId.starts_with("offline-")) {
        if (!target.runtime) return std::unexpected(std::string("no local store"));
        const DesktopAgent::OfflineChats chats(target.runtime);
        if (auto written = chats.updateLocalChatMessage(target.account, message.id, appliedFields(version)); !written)
            return std::unexpected(written.error().description());
        return {};
    }
    if (!target.cloud) return std::unexpected(std::string("no cloud records"));
    if (auto written = target.cloud->updateFields("chatberichten", message.id, appliedFields(version)); !written)
        return std::unexpected(written.error().description());
    return {};
}

} // namespace Korvane

// How one chat is sent to the backend for export as a document and the document fetched.

#include "Korvane/History/HistoryExporter.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Workspace/ChatListStore.h"

#include "CloudBackend/ResourcePaths.h"

#include <algorithm>
#include <chrono>

namespace Korvane::HistoryExporter {

using DesktopCore::AnyValue;

// Turns one cloud chat into a document on disk: export_ reads the stored messages, sortedEntries
// orders them and messageEntry reduces each to what is sent, then a backend call yields a file id
// whose document is downloaded. The steps run one after another on the calling thread, and the
// first that fails ends the export with its error. The functions share no state; what they need
// comes in through the environment. The helpers are lenient with stored data: a missing or wrongly
// typed field becomes an empty value or is left out.
AnyValue exportValue(const AnyValue* stored)
{
    if (!stored) return AnyValue(std::string());
    if (const auto* text = stored->stringValue()) return AnyValue(*text);
    if (const auto* list = stored->arrayValue()) {
        // Elements of another type are dropped, so ["a", 3, "b"] is sent as ["a", "b"]. A list
        // without strings stays a list, an empty one, and does not become "".
        AnyValue::Array strings;
        for (const auto& element : *list)
            if (element.stringValue()) strings.push_back(element);
        return AnyValue(std::move(strings));
    }
    return AnyValue(std::string());
}

std::optional<std::string> imageFileId(const AnyValue& element)
{
    if (const auto* reference = element.referenceValue()) {
        const auto& path = reference->path;
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the id. A path ending in a slash leaves nothing and counts as no id.
        const auto id = path.substr(path.find_last_of('/') + 1);
        return id.empty() ? std::nullopt : std::optional(id);
    }
    if (const auto* text = element.stringValue()) {
        std::optional<std::string> last;
        std::size_t start = 0;
        // Empty segments never replace `last`: "a//b/" gives "b", and "" or "/" gives none.
        // Stepping to end + 1 passes the size after the final segment, which ends the loop.
        while (start <= text->size()) {
            auto end = text->find('/', start);
            if (end == std::string::npos) end = text->size();
            if (end > start) last = text->substr(start, end - start);
            start = end + 1;
        }
        return last;
    }
    if (const auto* map = element.mapValue()) {
        // A string under "fileId" wins; a value of another type there does not stop the search,
        // and "id" is tried next.
        for (const auto* key : {"fileId", "id"})
            if (const auto found = map->find(key); found != map->end() && found->second.stringValue()) return *found->second.stringValue();
    }
    return std::nullopt;
}

AnyValue::Map messageEntry(const AnyValue::Map& data)
{
    auto member = [&](const char* key) -> const AnyValue* {
        const auto found = data.find(key);
        return found == data.end() ? nullptr : &found->second;
    };
    AnyValue::Array urls;
    if (const auto* stored = member("beeldUrls"); stored && stored->arrayValue())
        for (const auto& element : *stored->arrayValue())
            if (element.stringValue()) urls.push_back(element);
    AnyValue::Array ids;
    // Elements without an identifier are skipped, so this list can be shorter than the stored one
    // and its positions need not line up with it.
    if (const auto* stored = member("beelden"); stored && stored->arrayValue())
        for (const auto& element : *stored->arrayValue())
            if (auto id = imageFileId(element)) ids.emplace_back(std::move(*id));
    return {{"prompt", exportValue(member("prompt"))},
            {"response", exportValue(member("response"))},
            {"beeldUrls", AnyValue(std::move(urls))},
            {"beeldenIds", AnyValue(std::move(ids))}};
}

namespace {

std::optional<std::pair<std::int64_t, std::int32_t>> createdDate(const AnyValue::Map& message)
{
    // The date counts only when it is a real timestamp inside the metadata map; a date stored as
    // text or a number leaves the message undated.
    if (const auto meta = message.find("_fl_meta_"); meta != message.end() && meta->second.mapValue())
        if (const auto created = meta->second.mapValue()->find("createdDate");
            created != meta->second.mapValue()->end() && created->second.kind() == AnyValue::Kind::Timestamp)
            if (const auto stamp = created->second.timestampValue())
                return std::pair(stamp->seconds, stamp->nanoseconds);
    return std::nullopt;
}

} // namespace

bool createdBefore(const AnyValue::Map& a, const AnyValue::Map& b)
{
    const auto first = createdDate(a), second = createdDate(b);
    if (!first) return second.has_value();
    // Pairs compare seconds first and nanoseconds on a tie, so (10, 5) precedes (10, 7). A dated
    // message never precedes an undated one, which keeps this a valid strict ordering for the
    // sort.
    return second && *first < *second;
}

AnyValue::Array sortedEntries(const std::vector<AnyValue::Map>& messages)
{
    // Indices are sorted instead of the messages, so the maps are neither moved nor copied. The
    // sort must be stable, as undated messages all tie and have to keep the order given.
    std::vector<std::size_t> order(messages.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::stable_sort(order,
                             [&](std::size_t a, std::size_t b) { return createdBefore(messages[a], messages[b]); });
    AnyValue::Array entries;
    for (const auto index : order)
        entries.emplace_back(messageEntry(messages[index]));
    return entries;
}

std::string failureText(const ExportError& error)
{
    return std::visit(
        [](const auto& failure) -> std::string {
            using T = std::decay_t<decltype(failure)>;
            if constexpr (std::is_same_v<T, Failure>)
                return failure.message;
            else if constexpr (std::is_same_v<T, CloudFileFailure>)
                return localizedDescription(failure);
            else
                return userMessage(failure);
        },
        error);
}

std::expected<std::filesystem::path, ExportError> export_(const ChatSummary& chat, HistoryExportFormat format,
                                                          bool includeHeaders,
                                                          const MessageExporter::Environment& environment)
{
    const auto translate = [&](std::string_view key) { return environment.translate ? environment.translate(key) : std::string(key); };
    // An offline chat is refused before anything is read or sent.
    if (chat.offline) return std::unexpected(Failure{translate("OFFLINE_MODE.CHAT_BADGE")});

    const FlamelinkStore store(environment.uid, environment.tenant, environment.databases);
    const auto read = ChatListStore::messageDocuments(store, chat);
    if (!read) return std::unexpected(read.error());
    std::vector<AnyValue::Map> messages;
    for (const auto& document : *read) messages.push_back(document.data());
    auto entries = sortedEntries(messages);
    // Checked before the call, so a chat without messages never reaches the backend.
    if (entries.empty()) return std::unexpected(Failure{translate("HISTORY.CARD.LABELS.NO_MESSAGES")});

    const AnyValue payload = AnyValue::map({
        {"chatberichten", AnyValue(std::move(entries))},
        {"exportNaar", std::string(id(format))},
        {"locale", environment.tenant},
        {"schoolId", environment.schoolID},
        {"logoSize", "small"},
        {"includeHeaders", includeHeaders},
    });
    auto reply = BackendCallable(environment.functions, "exporteerChatBerichten", 200).call(payload);
    if (!reply) return std::unexpected(reply.error());
    const auto fileId = MessageExporter::replyFileId(*reply);
    if (!fileId) return std::unexpected(Failure{translate("DOCUMENT_EXPORT.ERROR")});
    auto fetched = MessageExporter::downloadExport(*fileId, environment);
    if (!fetched)
        return std::unexpected(std::visit(
            [](auto&& failure) -> ExportError {
                // The download reports some failures as plain text, which ExportError cannot hold
                // by itself; that text is wrapped in Failure, while the other error types pass
                // through as they are.
                if constexpr (std::is_same_v<std::decay_t<decltype(failure)>, std::string>)
                    return Failure{std::move(failure)};
                else
                    return std::move(failure);
            },
            std::move(fetched.error())));
    return std::move(*fetched);
}

} // namespace Korvane::HistoryExporter

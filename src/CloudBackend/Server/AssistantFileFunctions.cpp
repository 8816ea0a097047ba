#include "CloudBackend/Server/AssistantFileFunctions.h"

#include "CloudBackend/ResourcePaths.h"
#include "DesktopCore/Base64.h"

#include <algorithm>
#include <array>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

const std::string* text(const AnyValue& payload, std::string_view key)
{
    const AnyValue* value = payload[key];
    return value && value->stringValue() && !value->stringValue()->empty() ? value->stringValue() : nullptr;
}

} // namespace

void registerAssistantFileFunctions(LocalBackend& backend)
{
    auto files = backend.firestore();
    auto storage = backend.storage();
    LocalBackend* engine = &backend;
    backend.functionRegistry().registerFunction(
        "getAssistantAttachmentDownloadUrl",
        [engine, files, storage](const AnyValue& request, const CallContext& context,
                                 const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const AnyValue& payload = callPayload(request);
            const std::string* chatId = text(payload, "chatId");
            const std::string* fileName = text(payload, "fileName");
            const std::string* locale = text(payload, "locale");
            if (!chatId || !isValidPathSegmentID(*chatId) || !locale || !isValidPathSegmentID(*locale) || !fileName ||
                fileName->find('/') != std::string::npos)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "chatId, fileName of locale ontbreekt of is ongeldig."));
            const std::string database = *locale == "default" ? std::string(defaultDatabaseName) : *locale;
            auto chat = engine->firestore(database)->collection("chats").document(*chatId).get();
            if (!chat) return std::unexpected(chat.error());
            const std::array<std::string_view, 3> links{"assistentId", "spraakId", "workflowId"};
            const bool linked = chat->exists() && std::ranges::any_of(links, [&](std::string_view key) {
                                    const AnyValue* value = chat->get(key);
                                    return value && value->stringValue() && !value->stringValue()->empty();
                                });
            if (!linked)
                return std::unexpected(functionsError(StatusCode::failedPrecondition,
                                                      "Deze chat hoort niet bij een assistent, spraakchat of workflow."));
            // Only the chat's own author may fetch its files.
            const AnyValue* meta = chat->get("_fl_meta_");
            const AnyValue* author = meta ? (*meta)["createdBy"] : nullptr;
            if (!author || !author->stringValue() || *author->stringValue() != *context.uid)
                return std::unexpected(functionsError(StatusCode::permissionDenied, "Geen toegang tot deze chat."));
            auto found = files->collection("bestanden").where("file", FilterOperator::equal, AnyValue(*fileName)).limit(1).get();
            if (!found) return std::unexpected(found.error());
            const AnyValue* folder = found->empty() ? nullptr : found->documents.front().get("storagePath");
            if (!folder || !folder->stringValue())
                return std::unexpected(functionsError(StatusCode::notFound, "Bestand niet gevonden."));
            std::string path = *folder->stringValue();
            if (!path.empty() && !path.ends_with('/')) path += '/';
            auto bytes = storage->download(path + *fileName, 32 * 1024 * 1024, context.cancellation);
            if (!bytes) return std::unexpected(bytes.error());
            return AnyValue::map({{"dataBase64", DesktopCore::base64Encode(*bytes)}});
        });
}

} // namespace CloudBackend

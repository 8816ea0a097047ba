// How the local server finds and hands out a file of a chat linked to an assistant, voice chat or workflow.

#include "CloudBackend/Server/AssistantFileFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Storage.h"
#include "CloudBackend/Server/AssistantLibraryFunctions.h"
#include "DesktopCore/Base64.h"

#include <algorithm>
#include <array>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

// Hands out one stored file as base64 text, by either of two routes. A payload with "assistantId"
// must name an assistant the caller may edit; any other payload names a chat, and the check runs
// from the chat's author to its linked record and on to the file names that record lists. Both
// routes end in ownersFile, which takes the storage folder from the file's own record and not from
// the caller. An unlisted name, an ownerless record and an absent file record give the same
// not-found error, so the reply doesn't tell which check failed.
BackendError notFound()
{
    return functionsError(StatusCode::notFound, "Bestand niet gevonden.");
}

// A missing key, a value of another type and an empty string all give null, so callers need one
// test. The result is a pointer and not a copy: the payload must outlive it.
const std::string* text(const AnyValue& payload, std::string_view key)
{
    const AnyValue* value = payload[key];
    return value && value->stringValue() && !value->stringValue()->empty() ? value->stringValue() : nullptr;
}

// The contents of the file `fileName` of `owner`'s files, found through its file record.
std::expected<AnyValue, BackendError> ownersFile(Firestore& files, Storage& storage, const std::string& owner,
                                                 const std::string& fileName, const CallContext& context)
{
    // The name alone may belong to several owners, so the owner is part of the query. If one owner
    // has two records of the same name, limit(1) settles for the first one returned.
    auto found = files.collection("bestanden")
                     .where("file", FilterOperator::equal, AnyValue(fileName))
                     .where("ownerUid", FilterOperator::equal, AnyValue(owner))
                     .limit(1)
                     .get();
    if (!found) return std::unexpected(found.error());
    // No matching record and a record without a textual "storagePath" come out the same, as not
    // found.
    const AnyValue* folder = found->empty() ? nullptr : found->documents.front().get("storagePath");
    if (!folder || !folder->stringValue()) return std::unexpected(notFound());
    std::string path = *folder->stringValue();
    // Folder "a/b" and file "c.pdf" give "a/b/c.pdf", as does "a/b/". An empty folder stays empty,
    // so the path is then the bare file name.
    if (!path.empty() && !path.ends_with('/')) path += '/';
    auto bytes = storage.download(path + fileName, 32 * 1024 * 1024, context.cancellation);
    if (!bytes) return std::unexpected(bytes.error());
    return AnyValue::map({{"dataBase64", DesktopCore::base64Encode(*bytes)}});
}

} // namespace

void registerAssistantFileFunctions(LocalBackend& backend)
{
    auto files = backend.firestore();
    auto storage = backend.storage();
    // The registered function keeps this raw pointer, so it must not be called once the backend is
    // gone.
    LocalBackend* engine = &backend;
    backend.functionRegistry().registerFunction(
        "getAssistantAttachmentDownloadUrl",
        [engine, files, storage](const AnyValue& request, const CallContext& context,
                                 const StreamMessageHandler&) -> std::expected<AnyValue, BackendError> {
            if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "Niet aangemeld."));
            const AnyValue& payload = callPayload(request);
            // The console's editor asks by the assistant itself: only a file that assistant names, of its
            // own creator, and only for a caller who may edit it.
            if (payload["assistantId"]) {
                const std::string* assistantId = text(payload, "assistantId");
                const std::string* fileName = text(payload, "fileName");
                const std::string* kind = text(payload, "kind");
                // The file name is later appended to a storage path, so a name with a slash, "."
                // or ".." is turned away before anything is looked up.
                if (!assistantId || !isValidPathSegmentID(*assistantId) || !fileName || fileName->find('/') != std::string::npos ||
                    *fileName == "." || *fileName == ".." || !kind || (*kind != "image" && *kind != "file"))
                    return std::unexpected(functionsError(StatusCode::invalidArgument, "assistantId, fileName of kind ontbreekt of is ongeldig."));
                // Two levels of failure: an error from the lookup is passed on as it is, while an
                // empty optional means the caller has no such assistant to edit and is reported as
                // not found.
                auto record = editableAssistant(*engine, context, *assistantId);
                if (!record) return std::unexpected(record.error());
                if (!*record) return std::unexpected(notFound());
                const auto& assistant = **record;
                // A missing key or a value that isn't a list counts as not listed. Names are
                // compared exactly, upper and lower case included.
                const auto listed = [&](std::string_view key) {
                    const auto found = assistant.find(key);
                    const auto* items = found == assistant.end() ? nullptr : found->second.arrayValue();
                    return items && std::ranges::any_of(*items, [&](const AnyValue& item) {
                               return item.stringValue() && *item.stringValue() == *fileName;
                           });
                };
                const auto meta = assistant.find("_fl_meta_");
                const AnyValue* author = meta == assistant.end() ? nullptr : meta->second["createdBy"];
                // "kind" picks the one list that is searched: a name that stands only in
                // "bestandsNamen" is not found when asked for as "image".
                if (!listed(*kind == "image" ? "afbeeldingNamen" : "bestandsNamen") || !author || !author->stringValue() ||
                    author->stringValue()->empty())
                    return std::unexpected(notFound());
                // The file is looked up under the assistant's creator, not the caller, so an
                // administrator who may edit the assistant gets the creator's file.
                return ownersFile(*files, *storage, *author->stringValue(), *fileName, context);
            }
            const std::string* chatId = text(payload, "chatId");
            const std::string* fileName = text(payload, "fileName");
            const std::string* locale = text(payload, "locale");
            if (!chatId || !isValidPathSegmentID(*chatId) || !locale || !isValidPathSegmentID(*locale) || !fileName ||
                fileName->find('/') != std::string::npos)
                return std::unexpected(functionsError(StatusCode::invalidArgument, "chatId, fileName of locale ontbreekt of is ongeldig."));
            const std::string database = *locale == "default" ? std::string(defaultDatabaseName) : *locale;
            auto tenant = engine->firestore(database);
            // A chat that doesn't exist is no error at this point. It shows in exists() below,
            // finds no link and ends as a failed precondition.
            auto chat = tenant->collection("chats").document(*chatId).get();
            if (!chat) return std::unexpected(chat.error());
            // The record the chat was started from: an assistant (a voice chatbot is one too) in the tenant's
            // database, or a workflow in the default one.
            const std::array<std::pair<std::string_view, std::string_view>, 3> links{
                {{"assistentId", "assistenten"}, {"spraakId", "assistenten"}, {"workflowId", "workflows"}}};
            // The first filled field in the order of the table wins: a chat with both
            // "assistentId" and "workflowId" is treated as an assistant's.
            const auto link = std::ranges::find_if(links, [&](const auto& candidate) {
                const AnyValue* value = chat->exists() ? chat->get(candidate.first) : nullptr;
                return value && value->stringValue() && !value->stringValue()->empty();
            });
            if (link == links.end())
                return std::unexpected(functionsError(StatusCode::failedPrecondition,
                                                      "Deze chat hoort niet bij een assistent, spraakchat of workflow."));
            // Only the chat's own author may fetch its files.
            const auto creator = [](const DocumentSnapshot& document) -> const std::string* {
                const AnyValue* meta = document.get("_fl_meta_");
                const AnyValue* author = meta ? (*meta)["createdBy"] : nullptr;
                return author ? author->stringValue() : nullptr;
            };
            const std::string* author = creator(*chat);
            if (!author || *author != *context.uid)
                return std::unexpected(functionsError(StatusCode::permissionDenied, "Geen toegang tot deze chat."));
            // Only a file the linked record names, and only its owner's record of that name: another user's file of
            // the same name stays out of reach.
            const std::string& linkedId = *chat->get(link->first)->stringValue();
            // The search above has shown that this field holds a non-empty string, which is why it
            // could be dereferenced. It must still be one valid path segment, because it becomes a
            // document id.
            if (!isValidPathSegmentID(linkedId)) return std::unexpected(notFound());
            auto holder = (link->second == "workflows" ? files : tenant)->collection(link->second).document(linkedId).get();
            if (!holder) return std::unexpected(holder.error());
            const std::string* owner = holder->exists() ? creator(*holder) : nullptr;
            const auto names = [&](std::string_view key) {
                const AnyValue* list = holder->get(key);
                const auto* items = list ? list->arrayValue() : nullptr;
                return items && std::ranges::any_of(*items, [&](const AnyValue& item) {
                           return item.stringValue() && *item.stringValue() == *fileName;
                       });
            };
            // The owner test comes first: for a record that doesn't exist owner is null, and the
            // lists are then not consulted.
            if (!owner || owner->empty() || !(names("bestandsNamen") || names("afbeeldingNamen")))
                return std::unexpected(notFound());
            return ownersFile(*files, *storage, *owner, *fileName, context);
        });
}

} // namespace CloudBackend

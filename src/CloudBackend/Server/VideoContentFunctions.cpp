// The local server's console video functions: video details, translations, the video workflows and publishing.

#include "CloudBackend/Server/VideoContentFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/ModelProposal.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// translateContent sends this list to the model as the wanted languages and later filters the
// answer with it, so one edit here changes both. The array type carries the count: adding a code
// means raising 20 as well, or the initializer no longer compiles.
constexpr std::array<std::string_view, 20> languages = {"nl", "en", "de", "fr", "es", "it", "pt", "pl", "ro", "tr",
                                                        "uk", "ru", "ar", "zh", "hi", "ja", "sv", "da", "no", "fa"};

// A missing key, or a value that boolValue does not read as true, gives false, so a right comes
// only from an explicit claim.
bool flag(const AnyValue& claims, std::string_view key)
{
    const auto* value = claims[key];
    return value && value->boolValue() == true;
}

// A "super" claim in a tenant other than "default" passes administrator but fails platformSuper,
// which needs the claim and the tenant together.
enum class Needs { administrator, platformSuper };

// The caller's right: any administrator, or a super administrator signed in to "default".
template <typename Handler> FunctionHandler guarded(const std::shared_ptr<LocalBackend>& backend, Needs needs, Handler handler)
{
    // The handler keeps a weak pointer, because a strong one would let a registered function hold
    // the backend alive. Locking it on each call then keeps the engine in existence until the
    // handler returns.
    return [weak = std::weak_ptr<LocalBackend>(backend), needs, handler](const AnyValue& request, const CallContext& context,
                                                                        const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(functionsError(StatusCode::unavailable, "the backend is shutting down"));
        // Sign-in is checked before the tenant lookup, so a caller without a uid gets
        // unauthenticated and not a tenant error or permissionDenied.
        if (!context.uid) return std::unexpected(functionsError(StatusCode::unauthenticated, "sign in first"));
        const AnyValue claims(context.claims);
        // There are two layers here: the outer one carries a failed lookup, the inner one is empty
        // when the caller has no tenant. The first is returned as an error; the second fails the
        // test below for both needs, even with a "super" claim.
        const auto tenant = callerTenantKey(*engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        const bool allowed = needs == Needs::platformSuper
                                 ? flag(claims, "super") && *tenant && **tenant == "default"
                                 : *tenant && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"));
        if (!allowed) return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators only"));
        // Handlers that make finer checks of their own take the claims as a third argument, as
        // authorizeMedia does; others, such as youTubeMetadata, take two. The handler's signature
        // decides this at compile time, so adding the claims parameter is enough to receive them.
        if constexpr (std::is_invocable_v<Handler, LocalBackend&, const AnyValue&, const AnyValue&>)
            return handler(*engine, claims, callPayload(request));
        else
            return handler(*engine, callPayload(request));
    };
}

// Null covers both a missing key and a value that is not a string, so callers need a single test.
// The result points into payload and must not outlive it.
const std::string* text(const AnyValue& payload, std::string_view key)
{
    const auto* value = payload[key];
    return value ? value->stringValue() : nullptr;
}

Reply youTubeMetadata(LocalBackend& engine, const AnyValue& payload)
{
    const auto* id = text(payload, "videoId");
    // The id becomes part of a document path, so besides having 11 characters it must be one valid
    // path segment.
    if (!id || id->size() != 11 || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name one video"));
    auto stored = engine.firestore()->document("youtubeMetadata/" + *id).get();
    if (!stored) return std::unexpected(stored.error());
    if (!stored->exists()) return std::unexpected(functionsError(StatusCode::notFound, "YouTube metadata is not available here"));
    AnyValue::Map reply{{"id", AnyValue(*id)}};
    // Absent fields are left out of the reply and not sent as null: a record with just a title
    // answers {id, title}.
    for (const auto* key : {"title", "description", "thumbnailUrl", "duration", "publishedAt"})
        if (const auto* value = stored->get(key)) reply[key] = *value;
    return AnyValue(std::move(reply));
}

Reply translateContent(LocalBackend& engine, const std::string& server, const AnyValue& claims, const AnyValue& payload)
{
    const auto* collection = text(payload, "collection");
    const auto* id = text(payload, "docId");
    // Videos send their texts as "document", news items as "documentData".
    const auto* document = payload["document"] ? payload["document"] : payload["documentData"];
    // The texts must be a map, since its keys decide below which translated fields are kept. The
    // id is only checked: the record is neither read nor written here, and the translations go
    // back to the caller.
    if (!collection || !isValidPathSegmentID(*collection) || !id || !isValidPathSegmentID(*id) || !document || !document->mapValue())
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the record and its texts"));
    // The news is the platform's own: only its super administrators translate it.
    if (*collection == "nieuws") {
        // By now guarded has let in administrators of any tenant, so the stricter platform rule is
        // tested here from the same claims.
        const auto tenant = callerTenantKey(engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        if (!flag(claims, "super") || !*tenant || **tenant != "default")
            return std::unexpected(functionsError(StatusCode::permissionDenied, "the platform's super administrators only"));
    }
    AnyValue::Map question{{"document", *document}, {"targetLanguages", AnyValue(AnyValue::Array(languages.begin(), languages.end()))}};
    const auto proposal = modelProposal(server, AnyValue(std::move(question)),
                                        "Translate the texts of \"document\" into each language of \"targetLanguages\". Answer with "
                                        "only a JSON object with \"proposed\": a map from language code to a map with the same keys "
                                        "as \"document\" and the translated texts.",
                                        {"document", "targetLanguages"});
    // Not a lost connection: this installation has no model server, and retrying will not help.
    if (!proposal) return std::unexpected(functionsError(StatusCode::failedPrecondition, "no language model server is running"));
    // Only the languages and fields asked for, and texts only: the model's extras never reach a record.
    AnyValue::Map translations;
    // Asked for the field "titel", an answer {"nl": {"titel": "A", "extra": "B"}, "xx": {"titel":
    // "C"}} comes back as {"nl": {"titel": "A"}}: "xx" is not in languages and "extra" is not a
    // key of document.
    for (const auto& [language, fields] : *proposal->at("proposed").mapValue()) {
        if (std::ranges::find(languages, language) == languages.end() || !fields.mapValue()) continue;
        AnyValue::Map kept;
        for (const auto& [field, value] : *fields.mapValue())
            if (document->mapValue()->contains(field) && value.stringValue()) kept[field] = value;
        // A listed language whose fields were all dropped still gets an entry, with an empty map,
        // while a language the model left out has none. The reply may therefore hold fewer than 20
        // languages.
        translations[language] = AnyValue(std::move(kept));
    }
    return AnyValue::map({{"success", AnyValue(true)}, {"translations", AnyValue(std::move(translations))}});
}

// Cuts at the last slash: "/a/b" gives "/a", and "/a" gives "/" because the slash at position 0 is
// the root itself. The path must contain a slash; without one it would come back unchanged and the
// climbing loop in listFolders would not end.
std::string parentOf(const std::string& path)
{
    const auto cut = path.rfind('/');
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

// The tree is stored as a flat list of paths, so the folders are derived: each absolute path adds
// itself and its ancestors to a set, and the reply holds the members of that set whose parent is
// the requested folder.
Reply listFolders(LocalBackend& engine, const AnyValue& payload)
{
    const auto* path = text(payload, "path");
    if (!path || !path->starts_with('/') || path->find("/..") != std::string::npos || path->find('\\') != std::string::npos)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name an absolute folder"));
    // Trailing slashes are dropped because known folders are compared by their exact text: "/a/"
    // and "/a//" both become "/a". The size test keeps "/" from becoming empty.
    std::string current = *path;
    while (current.size() > 1 && current.ends_with('/')) current.pop_back();
    auto stored = engine.firestore()->document("werkstroomMappen/nextcloud").get();
    if (!stored) return std::unexpected(stored.error());
    // The root goes in first, so asking for "/" succeeds with an empty list even when the record
    // or its "paden" is missing. An entry "/a/b/c" adds "/a/b/c", "/a/b" and "/a", so intermediate
    // folders need no entry of their own; the set drops repeats and keeps the reply sorted.
    std::set<std::string> known{"/"};
    if (const auto* paths = stored->exists() ? stored->get("paden") : nullptr; paths && paths->arrayValue())
        for (const auto& entry : *paths->arrayValue())
            if (entry.stringValue() && entry.stringValue()->starts_with('/'))
                for (std::string folder = *entry.stringValue(); folder != "/"; folder = parentOf(folder)) known.insert(folder);
    if (!known.contains(current)) return std::unexpected(functionsError(StatusCode::notFound, "no such folder"));
    AnyValue::Array folders;
    for (const auto& folder : known)
        if (folder != "/" && parentOf(folder) == current)
            folders.emplace_back(AnyValue::map({{"name", AnyValue(folder.substr(folder.rfind('/') + 1))}, {"path", AnyValue(folder)}}));
    AnyValue::Map result{{"currentPath", AnyValue(current)}, {"folders", AnyValue(std::move(folders))}};
    // The root gets no parentPath, which tells a caller where climbing ends.
    if (current != "/") result["parentPath"] = AnyValue(parentOf(current));
    return AnyValue::map({{"workflow", AnyValue("nextcloudListFolders")}, {"status", AnyValue(200)}, {"result", AnyValue(std::move(result))}});
}

std::shared_ptr<Firestore> tenantDatabase(LocalBackend& engine, const std::string& tenant)
{
    return tenant == "default" ? engine.firestore() : engine.firestore(tenant);
}

// Production is queued as a run the stand-in only records; nothing is produced here.
Reply startProduction(LocalBackend& engine, const AnyValue& payload)
{
    const auto* folder = text(payload, "nextcloudFolderPath");
    // As the path begins with a slash, the test for "/.." catches a climbing segment at any depth.
    // It also refuses names that merely start with two dots, such as "/..x".
    if (!folder || !folder->starts_with('/') || folder->find("/..") != std::string::npos || folder->find('\\') != std::string::npos)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name an absolute folder"));
    // The id of the record added here is the runId of the reply. The record's status is the text
    // "queued"; the 202 below belongs to the answer alone.
    auto run = engine.firestore()->collection("werkstroomRuns").add(
        AnyValue::Map{{"workflow", AnyValue("videoCreate")}, {"nextcloudFolderPath", AnyValue(*folder)}, {"status", AnyValue("queued")}});
    if (!run) return std::unexpected(run.error());
    return AnyValue::map({{"workflow", AnyValue("videoCreate")}, {"status", AnyValue(202)}, {"runId", AnyValue(std::string(run->id()))}});
}

// Publication marks the platform's video as asked for; the stand-in publishes nowhere.
Reply publishVideo(LocalBackend& engine, const AnyValue& payload)
{
    const auto* id = text(payload, "docId");
    if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name one video"));
    const auto document = engine.firestore()->document("videos/" + *id);
    // Reading first gives a missing video its own notFound message before an update is tried.
    auto stored = document.get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    if (!stored->exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such video"));
    // The dotted keys address single fields inside "publicatie", so its other fields stay as they
    // are. The database sets the time. A repeated call succeeds again and renews that time.
    if (auto marked = document.update(AnyValue::Map{{"publicatie.status", AnyValue("aangevraagd")}, {"publicatie.op", FieldValue::serverTimestamp()}});
        !marked)
        return std::unexpected(marked.error());
    return AnyValue::map({{"workflow", AnyValue("videoYoutubePublish")}, {"status", AnyValue(200)}});
}

// The post is recorded as a run the stand-in only keeps; nothing reaches LinkedIn, and the news
// item itself is left as it is.
Reply publishNewsOnLinkedIn(LocalBackend& engine, const AnyValue& payload)
{
    const auto* id = text(payload, "docId");
    if (!id || !isValidPathSegmentID(*id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name one news item"));
    auto stored = engine.firestore()->document("nieuws/" + *id).get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    if (!stored->exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such news item"));
    // Each call adds a new record, so asking twice for the same item leaves two queued runs with
    // different ids.
    auto run = engine.firestore()->collection("werkstroomRuns").add(AnyValue::Map{
        {"workflow", AnyValue("newsLinkedInPublish")}, {"docId", AnyValue(*id)}, {"status", AnyValue("queued")}});
    if (!run) return std::unexpected(run.error());
    return AnyValue::map({{"workflow", AnyValue("newsLinkedInPublish")}, {"status", AnyValue(202)}, {"runId", AnyValue(std::string(run->id()))}});
}

// The call's payload is itself {workflow, payload}. Only the inner map goes on to the chosen
// workflow, which checks its own fields; an unknown name ends in notFound.
Reply triggerWorkflow(LocalBackend& engine, const AnyValue& payload)
{
    const auto* workflow = text(payload, "workflow");
    const auto* input = payload["payload"];
    if (!workflow || !input || !input->mapValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the workflow and its input"));
    if (*workflow == "nextcloudListFolders") return listFolders(engine, *input);
    if (*workflow == "videoCreate") return startProduction(engine, *input);
    if (*workflow == "videoYoutubePublish") return publishVideo(engine, *input);
    if (*workflow == "newsLinkedInPublish") return publishNewsOnLinkedIn(engine, *input);
    return std::unexpected(functionsError(StatusCode::notFound, "no such workflow here"));
}

// Marks each existing file of the tenant as shown in the content item; a file already marked for
// it is left as it is. Course files of "default" may be protected from public links as well.
Reply authorizeMedia(LocalBackend& engine, const AnyValue& claims, const AnyValue& payload)
{
    const auto* tenant = text(payload, "tenant");
    const auto* source = text(payload, "sourceId");
    const auto* kind = text(payload, "kind");
    const auto* files = payload["fileIds"];
    const bool protect = payload["protectCourseFiles"] && payload["protectCourseFiles"]->boolValue() == true;
    // Protection lowers the limit from 500 to 100 and is accepted only for videos of "default":
    // 101 files pass without it and are refused with it. An empty list is valid and marks nothing.
    if (!tenant || !isValidPathSegmentID(*tenant) || !source || !isValidPathSegmentID(*source) || !kind ||
        (*kind != "video" && *kind != "knowledge" && *kind != "news") || !files || !files->arrayValue() ||
        files->arrayValue()->size() > (protect ? 100u : 500u) || (protect && (*tenant != "default" || *kind != "video")))
        return std::unexpected(functionsError(StatusCode::invalidArgument, "name the content and at most 500 files"));
    const auto caller = callerTenantKey(engine, claims);
    if (!caller) return std::unexpected(caller.error());
    // An administrator of tenant "a" may name only "a", whereas a super administrator of "default"
    // may name any tenant.
    const bool platformSuper = flag(claims, "super") && *caller && **caller == "default";
    if (!platformSuper && (!*caller || **caller != *tenant)) return std::unexpected(functionsError(StatusCode::permissionDenied, "another tenant's files"));
    // A video's files are in the platform-wide library; other content may name the tenant's own.
    const std::array databases{engine.firestore(), tenantDatabase(engine, *tenant)};
    std::int64_t marked = 0;
    for (const auto& entry : *files->arrayValue()) {
        // Files are handled one by one without a surrounding transaction, so an error here or in a
        // later write ends the call with the earlier files already marked. Repeating the call does
        // not give those a second mark.
        if (!entry.stringValue() || !isValidPathSegmentID(*entry.stringValue()))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "file ids are record ids"));
        std::optional<DocumentReference> found;
        std::optional<DocumentSnapshot> read;
        for (const auto& database : databases) {
            const auto document = database->document("bestanden/" + *entry.stringValue());
            auto stored = document.get(Source::server);
            if (!stored) return std::unexpected(stored.error());
            if (!stored->exists()) continue;
            found = document;
            read = std::move(*stored);
            break;
        }
        // An id found in neither database is skipped without an error; the caller notices it only
        // as a lower "marked".
        if (!found) continue;
        const auto& document = *found;
        const auto* stored = &*read;
        AnyValue::Array shownIn;
        if (const auto* list = stored->get("toegang"); list && list->arrayValue()) shownIn = *list->arrayValue();
        const auto mark = AnyValue::map({{"kind", AnyValue(*kind)}, {"sourceId", AnyValue(*source)}});
        AnyValue::Map change;
        // Whole marks are compared, so the same sourceId under another kind counts as new and is
        // added beside the old one.
        if (std::ranges::find(shownIn, mark) == shownIn.end()) {
            shownIn.push_back(mark);
            change["toegang"] = AnyValue(std::move(shownIn));
        }
        if (protect) change["beschermd"] = AnyValue(true);
        // Without protect, a file that already has its mark leaves change empty and is neither
        // written nor counted. With protect, "beschermd" fills the map, so the file is written and
        // counted each time.
        if (change.empty()) continue;
        if (auto written = document.update(change); !written) return std::unexpected(written.error());
        ++marked;
    }
    return AnyValue::map({{"success", AnyValue(true)}, {"marked", AnyValue(marked)}});
}

} // namespace

void registerVideoContentFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getYouTubeMetadata", guarded(backend, Needs::administrator, youTubeMetadata));
    // guarded passes only the engine, the claims and the payload, so the model server is bound
    // here. The lambda holds its own copy of the string and can use it after this function has
    // returned.
    registry.registerFunction("translateContent", guarded(backend, Needs::administrator,
                                                          [modelServer](LocalBackend& engine, const AnyValue& claims, const AnyValue& payload) {
                                                              return translateContent(engine, modelServer, claims, payload);
                                                          }));
    registry.registerFunction("triggerN8nWorkflow", guarded(backend, Needs::platformSuper, triggerWorkflow));
    registry.registerFunction("authorizeContentMedia", guarded(backend, Needs::administrator, authorizeMedia));
}

} // namespace CloudBackend

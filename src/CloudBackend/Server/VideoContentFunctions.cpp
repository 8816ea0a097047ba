#include "CloudBackend/Server/VideoContentFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "CloudBackend/Server/TeacherOversightFunctions.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

constexpr std::array<std::string_view, 20> languages = {"nl", "en", "de", "fr", "es", "it", "pt", "pl", "ro", "tr",
                                                        "uk", "ru", "ar", "zh", "hi", "ja", "sv", "da", "no", "fa"};

BackendError callError(StatusCode code, std::string message) { return BackendError(Service::functions, code, std::move(message)); }

bool flag(const AnyValue& claims, std::string_view key)
{
    const auto* value = claims[key];
    return value && value->boolValue() == true;
}

enum class Needs { administrator, platformSuper };

// The caller's right: any administrator, or a super administrator signed in to "default".
template <typename Handler> FunctionHandler guarded(const std::shared_ptr<LocalBackend>& backend, Needs needs, Handler handler)
{
    return [weak = std::weak_ptr<LocalBackend>(backend), needs, handler](const AnyValue& request, const CallContext& context,
                                                                        const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid) return std::unexpected(callError(StatusCode::unauthenticated, "sign in first"));
        const AnyValue claims(context.claims);
        const auto tenant = callerTenantKey(*engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        const bool allowed = needs == Needs::platformSuper
                                 ? flag(claims, "super") && *tenant && **tenant == "default"
                                 : *tenant && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"));
        if (!allowed) return std::unexpected(callError(StatusCode::permissionDenied, "administrators only"));
        return handler(*engine, callPayload(request));
    };
}

const std::string* text(const AnyValue& payload, std::string_view key)
{
    const auto* value = payload[key];
    return value ? value->stringValue() : nullptr;
}

Reply youTubeMetadata(LocalBackend& engine, const AnyValue& payload)
{
    const auto* id = text(payload, "videoId");
    if (!id || id->size() != 11 || !isValidPathSegmentID(*id)) return std::unexpected(callError(StatusCode::invalidArgument, "name one video"));
    auto stored = engine.firestore()->document("youtubeMetadata/" + *id).get();
    if (!stored) return std::unexpected(stored.error());
    if (!stored->exists()) return std::unexpected(callError(StatusCode::notFound, "YouTube metadata is not available here"));
    AnyValue::Map reply{{"id", AnyValue(*id)}};
    for (const auto* key : {"title", "description", "thumbnailUrl", "duration", "publishedAt"})
        if (const auto* value = stored->get(key)) reply[key] = *value;
    return AnyValue(std::move(reply));
}

Reply translateContent(const std::string& server, const AnyValue& payload)
{
    const auto* collection = text(payload, "collection");
    const auto* id = text(payload, "docId");
    const auto* document = payload["document"];
    if (!collection || !isValidPathSegmentID(*collection) || !id || !isValidPathSegmentID(*id) || !document || !document->mapValue())
        return std::unexpected(callError(StatusCode::invalidArgument, "name the record and its texts"));
    AnyValue::Map question{{"document", *document}, {"targetLanguages", AnyValue(AnyValue::Array(languages.begin(), languages.end()))}};
    const auto proposal = modelProposal(server, AnyValue(std::move(question)),
                                        "Translate the texts of \"document\" into each language of \"targetLanguages\". Answer with "
                                        "only a JSON object with \"proposed\": a map from language code to a map with the same keys "
                                        "as \"document\" and the translated texts.",
                                        {"document", "targetLanguages"});
    if (!proposal) return std::unexpected(callError(StatusCode::unavailable, "no language model is reachable"));
    // Only the languages and fields asked for, and texts only: the model's extras never reach a record.
    AnyValue::Map translations;
    for (const auto& [language, fields] : *proposal->at("proposed").mapValue()) {
        if (std::ranges::find(languages, language) == languages.end() || !fields.mapValue()) continue;
        AnyValue::Map kept;
        for (const auto& [field, value] : *fields.mapValue())
            if (document->mapValue()->contains(field) && value.stringValue()) kept[field] = value;
        translations[language] = AnyValue(std::move(kept));
    }
    return AnyValue::map({{"success", AnyValue(true)}, {"translations", AnyValue(std::move(translations))}});
}

std::string parentOf(const std::string& path)
{
    const auto cut = path.rfind('/');
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

Reply listFolders(LocalBackend& engine, const AnyValue& payload)
{
    const auto* path = text(payload, "path");
    if (!path || !path->starts_with('/') || path->find("/..") != std::string::npos || path->find('\\') != std::string::npos)
        return std::unexpected(callError(StatusCode::invalidArgument, "name an absolute folder"));
    std::string current = *path;
    while (current.size() > 1 && current.ends_with('/')) current.pop_back();
    auto stored = engine.firestore()->document("werkstroomMappen/nextcloud").get();
    if (!stored) return std::unexpected(stored.error());
    std::set<std::string> known{"/"};
    if (const auto* paths = stored->exists() ? stored->get("paden") : nullptr; paths && paths->arrayValue())
        for (const auto& entry : *paths->arrayValue())
            if (entry.stringValue() && entry.stringValue()->starts_with('/'))
                for (std::string folder = *entry.stringValue(); folder != "/"; folder = parentOf(folder)) known.insert(folder);
    if (!known.contains(current)) return std::unexpected(callError(StatusCode::notFound, "no such folder"));
    AnyValue::Array folders;
    for (const auto& folder : known)
        if (folder != "/" && parentOf(folder) == current)
            folders.emplace_back(AnyValue::map({{"name", AnyValue(folder.substr(folder.rfind('/') + 1))}, {"path", AnyValue(folder)}}));
    AnyValue::Map result{{"currentPath", AnyValue(current)}, {"folders", AnyValue(std::move(folders))}};
    if (current != "/") result["parentPath"] = AnyValue(parentOf(current));
    return AnyValue::map({{"workflow", AnyValue("nextcloudListFolders")}, {"status", AnyValue(200)}, {"result", AnyValue(std::move(result))}});
}

Reply triggerWorkflow(LocalBackend& engine, const AnyValue& payload)
{
    const auto* workflow = text(payload, "workflow");
    const auto* input = payload["payload"];
    if (!workflow || !input || !input->mapValue()) return std::unexpected(callError(StatusCode::invalidArgument, "name the workflow and its input"));
    if (*workflow == "nextcloudListFolders") return listFolders(engine, *input);
    return std::unexpected(callError(StatusCode::notFound, "no such workflow here"));
}

} // namespace

void registerVideoContentFunctions(const std::shared_ptr<LocalBackend>& backend, std::string modelServer)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getYouTubeMetadata", guarded(backend, Needs::administrator, youTubeMetadata));
    registry.registerFunction("translateContent", guarded(backend, Needs::administrator, [modelServer](LocalBackend&, const AnyValue& payload) {
                                  return translateContent(modelServer, payload);
                              }));
    registry.registerFunction("triggerN8nWorkflow", guarded(backend, Needs::platformSuper, triggerWorkflow));
}

} // namespace CloudBackend

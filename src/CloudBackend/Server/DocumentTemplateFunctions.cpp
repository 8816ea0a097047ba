#include "CloudBackend/Server/DocumentTemplateFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

constexpr std::size_t maximumFiles = 100;

BackendError callError(StatusCode code, std::string message) { return BackendError(Service::functions, code, std::move(message)); }
const std::string* text(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member ? member->stringValue() : nullptr;
}
bool flag(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    return member && member->boolValue() == true;
}
std::shared_ptr<Firestore> tenantDatabase(LocalBackend& engine, const std::string& tenant)
{
    return tenant == "default" ? engine.firestore() : engine.firestore(tenant);
}
bool metaIs(const AnyValue& record, std::string_view key, std::string_view expected)
{
    const auto* meta = record["_fl_meta_"];
    const auto* value = meta ? text(*meta, key) : nullptr;
    return value && *value == expected;
}

// Whose list a call is about, after the caller's rights to it are checked.
struct ListScope {
    std::string tenant;
    std::optional<std::string> school;
    // "tenant" or "school:<id>": what a file's mark names.
    std::string key() const { return school ? "school:" + *school : "tenant"; }
};

// `board`: the organisation's list is the board's; a file's analysis is any administrator's of the tenant.
std::expected<ListScope, BackendError> listScope(LocalBackend& engine, const CallContext& context, const AnyValue& payload,
                                                 bool board = true)
{
    if (!context.uid) return std::unexpected(callError(StatusCode::unauthenticated, "sign in first"));
    const AnyValue claims(context.claims);
    auto callerTenant = callerTenantKey(engine, claims);
    if (!callerTenant) return std::unexpected(callerTenant.error());
    if (!*callerTenant) return std::unexpected(callError(StatusCode::failedPrecondition, "the account's tenant is unknown"));
    const auto* tenant = text(payload, "tenant");
    if (!tenant || !isValidPathSegmentID(*tenant)) return std::unexpected(callError(StatusCode::invalidArgument, "name the tenant"));
    const auto* env = text(payload, "env");
    if (!env || *env != "production") return std::unexpected(callError(StatusCode::invalidArgument, "env must be production"));
    const bool rootSuper = **callerTenant == "default" && flag(claims, "super");
    const bool own = **callerTenant == *tenant && *tenant != "default";
    ListScope scope{*tenant, std::nullopt};
    if (const auto* school = payload["schoolId"]) {
        if (!school->stringValue() || !isValidPathSegmentID(*school->stringValue()) || school->stringValue()->size() > 128)
            return std::unexpected(callError(StatusCode::invalidArgument, "schoolId is not a plain identifier"));
        scope.school = *school->stringValue();
        if (!rootSuper && !(own && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"))))
            return std::unexpected(callError(StatusCode::permissionDenied, "administrators of the school only"));
        auto record = tenantDatabase(engine, *tenant)->document("scholen/" + *scope.school).get(Source::server);
        if (!record) return std::unexpected(record.error());
        const AnyValue data(record->data());
        if (!record->exists() || !metaIs(data, "schema", "scholen") || !metaIs(data, "status", "publish") || !metaIs(data, "locale", *tenant))
            return std::unexpected(callError(StatusCode::notFound, "no such school"));
        return scope;
    }
    const bool allowed = board ? flag(claims, "badmin") || flag(claims, "super")
                               : flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super");
    if (!rootSuper && !(own && allowed)) return std::unexpected(callError(StatusCode::permissionDenied, "administrators only"));
    return scope;
}

// The file ids the stored list names, as the console reads them: "fileId" when set, else "id".
std::expected<std::set<std::string>, BackendError> namedFiles(LocalBackend& engine, const ListScope& scope)
{
    AnyValue record;
    if (scope.school) {
        auto found = tenantDatabase(engine, scope.tenant)->document("scholen/" + *scope.school).get(Source::server);
        if (!found) return std::unexpected(found.error());
        record = AnyValue(found->data());
    } else {
        auto found = engine.firestore()->collection("tenants").where("tenant", FilterOperator::equal, AnyValue(scope.tenant)).get(Source::server);
        if (!found) return std::unexpected(found.error());
        if (!found->documents.empty()) record = AnyValue(found->documents.front().data());
    }
    std::set<std::string> ids;
    const auto* branding = record["branding"];
    const auto* list = branding ? (*branding)["documentTemplates"] : nullptr;
    if (!list || !list->arrayValue()) return ids;
    for (const auto& entry : *list->arrayValue()) {
        if (const auto* fileId = text(entry, "fileId"); fileId && !fileId->empty()) ids.insert(*fileId);
        else if (const auto* id = text(entry, "id")) ids.insert(*id);
    }
    return ids;
}

Reply adopt(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = listScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    const auto* ids = payload["fileIds"];
    if (!ids || !ids->arrayValue() || ids->arrayValue()->empty() || ids->arrayValue()->size() > maximumFiles)
        return std::unexpected(callError(StatusCode::invalidArgument, "fileIds: 1 to 100 identifiers"));
    for (const auto& id : *ids->arrayValue())
        if (!id.stringValue() || !isValidPathSegmentID(*id.stringValue()))
            return std::unexpected(callError(StatusCode::invalidArgument, "a file id is not a plain identifier"));
    auto database = engine.firestore();
    std::int64_t adopted = 0;
    for (const auto& id : *ids->arrayValue()) {
        auto file = database->document("bestanden/" + *id.stringValue());
        auto stored = file.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        // A template without a Word file of its own, or another tenant's file, names no record to keep.
        const auto* owner = stored->get("tenant");
        if (!stored->exists() || !owner || owner->stringValue() == nullptr || *owner->stringValue() != scope->tenant) continue;
        if (auto written = file.update({{"documentTemplateScope", AnyValue(scope->key())}, {"documentTemplateInUse", AnyValue(true)}}); !written)
            return std::unexpected(written.error());
        ++adopted;
    }
    return AnyValue(AnyValue::Map{{"success", AnyValue(true)}, {"adopted", AnyValue(adopted)}});
}

Reply release(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    auto scope = listScope(engine, context, payload);
    if (!scope) return std::unexpected(scope.error());
    auto named = namedFiles(engine, *scope);
    if (!named) return std::unexpected(named.error());
    auto database = engine.firestore();
    auto marked = database->collection("bestanden")
                      .where("tenant", FilterOperator::equal, AnyValue(scope->tenant))
                      .where("documentTemplateScope", FilterOperator::equal, AnyValue(scope->key()))
                      .get(Source::server);
    if (!marked) return std::unexpected(marked.error());
    std::int64_t released = 0;
    for (const auto& document : marked->documents) {
        if (named->contains(std::string(document.id()))) continue;
        const auto* inUse = document.get("documentTemplateInUse");
        if (!inUse || inUse->boolValue() != true) continue;
        if (auto written = database->document(document.path).update({{"documentTemplateInUse", AnyValue(false)}}); !written)
            return std::unexpected(written.error());
        ++released;
    }
    return AnyValue(AnyValue::Map{{"success", AnyValue(true)}, {"released", AnyValue(released)}});
}

// The main part of a Word file, bounded whatever the archive claims.
std::expected<std::string, BackendError> documentPart(const DesktopCore::Bytes& bytes)
{
    constexpr std::size_t maximumPart = 64u << 20;
    auto* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    const auto refuse = [&](const char* message) {
        archive_read_free(reader);
        return std::unexpected(callError(StatusCode::invalidArgument, std::string("not a Word file: ") + message));
    };
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) != ARCHIVE_OK) return refuse("no ZIP archive");
    archive_entry* entry = nullptr;
    for (;;) {
        const auto status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return refuse("an unreadable entry");
        const char* name = archive_entry_pathname(entry);
        if (!name || std::string_view(name) != "word/document.xml") continue;
        std::string part;
        char buffer[65536];
        for (;;) {
            const auto got = archive_read_data(reader, buffer, sizeof buffer);
            if (got < 0) return refuse("unreadable data");
            if (got == 0) break;
            part.append(buffer, static_cast<std::size_t>(got));
            if (part.size() > maximumPart) return refuse("too large once unpacked");
        }
        archive_read_free(reader);
        return part;
    }
    return refuse("no word/document.xml");
}

// The fields a template asks for: each "{{name}}" of the document's text, once, in order. Word
// splits text into runs anywhere, so the markup is dropped per paragraph before searching.
AnyValue::Array placeholderFields(const std::string& part)
{
    static const std::regex placeholder("\\{\\{\\s*([A-Za-z0-9_]{1,64})\\s*\\}\\}");
    AnyValue::Array fields;
    std::set<std::string> seen;
    std::string text;
    const auto search = [&] {
        for (auto name = std::sregex_iterator(text.begin(), text.end(), placeholder); name != std::sregex_iterator(); ++name) {
            const auto key = (*name)[1].str();
            if (fields.size() >= 100 || !seen.insert(key).second) continue;
            fields.emplace_back(AnyValue::Map{{"name", AnyValue(key)}, {"title", AnyValue(key)}, {"type", AnyValue("text")},
                                              {"required", AnyValue(false)}});
        }
        text.clear();
    };
    for (std::size_t at = 0; at < part.size();) {
        if (part[at] != '<') {
            text += part[at++];
            continue;
        }
        const auto close = part.find('>', at);
        if (close == std::string::npos) break;
        const std::string_view tag(part.data() + at, close - at + 1);
        // A paragraph's end closes its text; a placeholder never spans two paragraphs.
        if (tag.starts_with("</w:p>")) search();
        at = close + 1;
    }
    search();
    return fields;
}

Reply analyse(LocalBackend& engine, const AnyValue& payload, const CallContext& context)
{
    AnyValue::Map named{{"env", AnyValue("production")}};
    if (const auto* tenant = payload["tenant"]) named.insert_or_assign("tenant", *tenant);
    auto scope = listScope(engine, context, AnyValue(std::move(named)), false);
    if (!scope) return std::unexpected(scope.error());
    const auto* fileId = text(payload, "fileId");
    if (!fileId || !isValidPathSegmentID(*fileId)) return std::unexpected(callError(StatusCode::invalidArgument, "name the file"));
    auto record = engine.firestore()->document("bestanden/" + *fileId).get(Source::server);
    if (!record) return std::unexpected(record.error());
    const AnyValue data(record->data());
    const auto* owner = text(data, "tenant");
    const auto* folder = text(data, "storagePath");
    const auto* object = text(data, "file");
    if (!record->exists() || !owner || *owner != scope->tenant || !folder || !object)
        return std::unexpected(callError(StatusCode::notFound, "no such template file"));
    const auto path = *folder + *object;
    if (!path.starts_with("tenantDocs/" + scope->tenant + "/adminDocs/files/") || path.find("..") != std::string::npos)
        return std::unexpected(callError(StatusCode::permissionDenied, "not an administration document of the tenant"));
    auto bytes = engine.storage()->download(path, 8'388'608, {});
    if (!bytes) return std::unexpected(bytes.error());
    auto part = documentPart(*bytes);
    if (!part) return std::unexpected(part.error());
    return AnyValue(AnyValue::Map{{"fields", AnyValue(placeholderFields(*part))}});
}

} // namespace

std::expected<AdministeredScope, BackendError> administeredScope(LocalBackend& engine, const CallContext& context, const AnyValue& payload,
                                                                 bool board)
{
    auto scope = listScope(engine, context, payload, board);
    if (!scope) return std::unexpected(scope.error());
    return AdministeredScope{scope->tenant, scope->school};
}

namespace {

template <typename Handler> FunctionHandler served(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                  const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        return handler(*engine, callPayload(request), context);
    };
}

} // namespace

void registerDocumentTemplateFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("adoptDocumentTemplateFiles", served(backend, adopt));
    registry.registerFunction("releaseDocumentTemplateFiles", served(backend, release));
    registry.registerFunction("analyseerWordTemplate", served(backend, analyse));
}

} // namespace CloudBackend

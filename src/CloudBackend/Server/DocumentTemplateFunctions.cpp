#include "CloudBackend/Server/DocumentTemplateFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <algorithm>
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

std::expected<ListScope, BackendError> listScope(LocalBackend& engine, const CallContext& context, const AnyValue& payload)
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
    if (!rootSuper && !(own && (flag(claims, "badmin") || flag(claims, "super"))))
        return std::unexpected(callError(StatusCode::permissionDenied, "board administrators only"));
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
    auto database = tenantDatabase(engine, scope->tenant);
    std::int64_t adopted = 0;
    for (const auto& id : *ids->arrayValue()) {
        auto file = database->document("bestanden/" + *id.stringValue());
        auto stored = file.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        // A template without a Word file of its own names no record to keep.
        if (!stored->exists()) continue;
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
    auto database = tenantDatabase(engine, scope->tenant);
    auto marked = database->collection("bestanden").where("documentTemplateScope", FilterOperator::equal, AnyValue(scope->key())).get(Source::server);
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
}

} // namespace CloudBackend

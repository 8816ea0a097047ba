#include "CloudBackend/Server/TenantFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"
#include "DesktopCore/Digest.h"

#include <openssl/rand.h>

#include <array>
#include <string>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

BackendError callError(StatusCode code, std::string message) { return BackendError(Service::functions, code, std::move(message)); }

const std::string* text(const AnyValue& payload, std::string_view key)
{
    const auto* value = payload[key];
    return value ? value->stringValue() : nullptr;
}

template <typename Handler> FunctionHandler platformSuperOnly(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return [weak = std::weak_ptr<LocalBackend>(backend), handler](const AnyValue& request, const CallContext& context,
                                                                 const StreamMessageHandler&) -> Reply {
        const auto engine = weak.lock();
        if (!engine) return std::unexpected(callError(StatusCode::unavailable, "the backend is shutting down"));
        if (!context.uid) return std::unexpected(callError(StatusCode::unauthenticated, "sign in first"));
        const AnyValue claims(context.claims);
        const auto* super = claims["super"];
        const auto tenant = callerTenantKey(*engine, claims);
        if (!tenant) return std::unexpected(tenant.error());
        if (!super || super->boolValue() != true || !*tenant || **tenant != "default")
            return std::unexpected(callError(StatusCode::permissionDenied, "super administrators of the platform only"));
        return handler(*engine, callPayload(request));
    };
}

std::string newOpenAIKey()
{
    std::array<unsigned char, 24> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string key = "sk-proj-";
    for (const auto byte : random) {
        key += digits[byte >> 4];
        key += digits[byte & 0x0f];
    }
    return key;
}

Reply rotateOpenAIKey(LocalBackend& engine, const AnyValue& payload)
{
    const auto* persist = payload["persistToConfig"];
    const auto* id = text(payload, "apiConfigId");
    const auto* tenant = text(payload, "tenant");
    const auto* project = text(payload, "projectId");
    const auto* digest = text(payload, "expectedKeyDigest");
    if (!persist || persist->boolValue() != true || !id || !isValidPathSegmentID(*id) || !tenant || !project || !digest ||
        digest->size() != 64)
        return std::unexpected(callError(StatusCode::invalidArgument, "name the key record, tenant, project and digest"));
    const auto key = newOpenAIKey();
    if (key.empty()) return std::unexpected(callError(StatusCode::internal, "no random key"));
    const auto document = engine.firestore()->document("apiSleutels/" + *id);
    bool stale = false;
    const auto written = engine.firestore()->runTransaction([&](Transaction& transaction) -> std::expected<void, BackendError> {
        auto stored = transaction.get(document);
        if (!stored) return std::unexpected(stored.error());
        const auto* storedTenant = stored->exists() ? stored->get("tenant") : nullptr;
        const auto* storedProject = stored->exists() ? stored->get("openAiProjectId") : nullptr;
        const auto* storedKey = stored->exists() ? stored->get("openAi") : nullptr;
        const std::string current = storedKey && storedKey->stringValue() ? *storedKey->stringValue() : std::string();
        stale = !storedTenant || storedTenant->stringValue() == nullptr || *storedTenant->stringValue() != *tenant ||
                (storedProject && storedProject->stringValue() ? *storedProject->stringValue() : std::string()) != *project ||
                DesktopCore::sha256Hex(current) != *digest;
        if (stale) return std::unexpected(callError(StatusCode::failedPrecondition, "the key changed meanwhile"));
        transaction.update(document, {{"openAi", AnyValue(key)}, {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}});
        return {};
    });
    if (!written && stale) return std::unexpected(callError(StatusCode::failedPrecondition, "the key record is not the one shown"));
    if (!written) return std::unexpected(written.error());
    return AnyValue::map({{"persisted", AnyValue(true)}});
}

} // namespace

void registerTenantFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    backend->functionRegistry().registerFunction("rotateOpenAIApiKey", platformSuperOnly(backend, rotateOpenAIKey));
}

} // namespace CloudBackend

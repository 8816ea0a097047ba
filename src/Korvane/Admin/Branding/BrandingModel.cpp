// How the house style record is read for editing and its changed keys saved.

#include "Korvane/Admin/Branding/BrandingModel.h"

#include "Korvane/Admin/Policy/AiPolicyModel.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"

#include <QPointer>

#include <algorithm>
#include <set>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Loads the house style of an organisation or school, works out who may change it, saves changed
// keys in a transaction and calls the logo functions. fetchBrandingTarget is the centre: it reads
// the records and adds "_native" keys for the rights and the parent's style to the data in memory.
// Both writeBranding and the blocking callBrandingFunction run it again before acting, so an old
// target grants nothing. The functions taking a NativeAdminModel move this blocking work off the
// calling thread and report through a callback.
const BrandingMap* mapIn(const BrandingMap& record, std::string_view key)
{
    const auto found = record.find(key);
    return found != record.end() ? found->second.mapValue() : nullptr;
}
std::string metaText(const BrandingMap& record, std::string_view key)
{
    // A missing map or key gives an empty text, so comparing with a fixed word simply fails.
    const auto* meta = mapIn(record, "_fl_meta_");
    const auto* text = meta ? recordTextAt(*meta, key) : nullptr;
    return text ? *text : std::string();
}
bool holds(const std::vector<AdminSchool>& schools, std::string_view id)
{
    // An empty id never matches, even if a school in the list had one.
    return !id.empty() && std::ranges::any_of(schools, [&](const AdminSchool& school) { return school.id == id; });
}
// A published production record of this tenant under the schema; the shared organisation records
// leave their locale empty and name the tenant in "tenant".
bool isPublishedHere(const BrandingMap& record, const AdminScope& scope, std::string_view schema)
{
    // All three must fit before the tenant is looked at: a draft, or a record from another
    // environment, is refused whoever owns it.
    if (metaText(record, "env") != "production" || metaText(record, "schema") != schema || metaText(record, "status") != "publish")
        return false;
    const auto& tenant = scope.context.tenant.tenant;
    if (metaText(record, "locale") == tenant) return true;
    const auto* key = recordTextAt(record, "tenant");
    return schema == "tenant" && key && *key == tenant;
}
// Null means the key is not stored, which differs from any stored value; the conflict check in
// writeBranding relies on that difference.
const AnyValue* brandingValue(const BrandingMap& record, std::string_view key)
{
    const auto* branding = mapIn(record, "branding");
    if (!branding) return nullptr;
    const auto found = branding->find(key);
    return found != branding->end() ? &found->second : nullptr;
}
bool canWrite(const NativeAiPolicyTarget& target)
{
    // An absent or non-boolean flag counts as no right to write.
    const auto found = target.data.find("_nativeCanWriteModels");
    return found != target.data.end() && found->second.boolValue().value_or(false);
}
bool fail(const std::function<void(bool)>& done)
{
    // Calls back before returning, so a caller of saveBranding can get its answer while still
    // inside that call.
    if (done) done(false);
    return false;
}

} // namespace

BrandingMap targetBranding(const NativeAiPolicyTarget& target)
{
    const auto* branding = mapIn(target.data, "branding");
    return branding ? *branding : BrandingMap{};
}

BrandingMap parentBranding(const NativeAiPolicyTarget& target)
{
    // fetchBrandingTarget sets this key for a school; without it the result is an empty map.
    const auto* parent = mapIn(target.data, "_nativeParentBranding");
    return parent ? *parent : BrandingMap{};
}

AdminResult<NativeAiPolicyTarget> fetchBrandingTarget(const AdminScope& scope, const std::string& schoolID,
                                                const std::vector<AdminSchool>& schools)
{
    // Needed for a school too: its parent style and the "allowSchoolBranding" permission come from
    // the organisation's record.
    auto organisation = fetchTenantRecord(scope);
    if (!organisation) return std::unexpected(organisation.error());
    if (schoolID.empty()) {
        // The organisation's house style is the board's.
        if (!scope.hasRole("badmin") && !scope.hasRole("super"))
            organisation->data.insert_or_assign("_nativeCanWriteModels", AnyValue(false));
        return organisation;
    }
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // Asks the server, not a local cache, because the rights below depend on what this record
    // holds now.
    auto school = database->document("scholen/" + schoolID).get(Source::server);
    if (!school) return std::unexpected(errorInfo(school.error()));
    // A school of another tenant fails on its locale and gets the same answer as one that does not
    // exist.
    if (!school->exists() || !isPublishedHere(school->data(), scope, "scholen")) return std::unexpected(unavailableFailure());
    auto data = school->data();
    const auto parent = targetBranding(*organisation);
    const auto allowed = parent.find("allowSchoolBranding");
    // A super administrator only needs the school to be in the list. An "admin" also needs the
    // organisation's "allowSchoolBranding" to be true and the right to update this record; if that
    // key is absent, the school is read-only for them.
    bool writable = scope.hasRole("super") && holds(schools, schoolID);
    if (!writable && scope.hasRole("admin"))
        writable = allowed != parent.end() && allowed->second.boolValue().value_or(false) && holds(schools, schoolID)
                   && canUpdateSchoolRecord(scope, data);
    // Added after the rights were judged on the stored data, and overwriting any stored keys of
    // the same names, so the record cannot supply its own rights.
    data.insert_or_assign("_nativeParentBranding", AnyValue(parent));
    data.insert_or_assign("_nativeCanWriteModels", AnyValue(writable));
    // Access may have ended during the reads, so it is asked again before the data is handed out.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    // Must be taken before the data is moved into the result.
    const auto title = recordName(data, schoolID);
    return NativeAiPolicyTarget{"school", schoolID, title, std::move(data)};
}

AdminResult<void> writeBranding(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                const NativeAiPolicyTarget& target, const BrandingMap& payload)
{
    const bool tenant = target.scope == "tenant";
    if (payload.empty() || !isValidBrandingPayload(payload) || (!tenant && target.scope != "school") || !isValidRecordID(target.sourceID))
        return std::unexpected(unavailableFailure());
    // This permission is read from the organisation alone, so a school may not save it.
    if (!tenant && payload.contains("allowSchoolBranding")) return std::unexpected(unavailableFailure());
    // The rights are read again: a role or the organisation's permission may have changed since the load.
    auto fresh = fetchBrandingTarget(scope, tenant ? std::string() : target.sourceID, schools);
    if (!fresh) return std::unexpected(fresh.error());
    if (fresh->scope != target.scope || fresh->sourceID != target.sourceID || !canWrite(*fresh)) return std::unexpected(unavailableFailure());
    if (!tenant && !holds(schools, target.sourceID)) return std::unexpected(unavailableFailure());

    // The two kinds of record live in different databases: organisations under "tenants/" in the
    // global one, schools under "scholen/" in the tenant's.
    auto database = tenant ? scope.global() : scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    const auto document = database->document((tenant ? "tenants/" : "scholen/") + target.sourceID);
    // Compared inside the transaction, so a record that was replaced by another creator's under
    // the same id since the load is refused.
    const auto creator = metaText(target.data, "createdBy");
    // Carries the refusal out of the transaction, whose body can only return a backend error.
    std::optional<AdminError> refusal;
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // Should the body run again on a retry, a refusal from an earlier attempt must not outlive
        // it.
        refusal.reset();
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        const auto& record = snapshot->data();
        const auto refuse = [&] {
            refusal = unavailableFailure();
            return std::unexpected(transactionRefusal("refused"));
        };
        if (!snapshot->exists() || !isPublishedHere(record, scope, tenant ? "tenant" : "scholen") || metaText(record, "createdBy") != creator)
            return refuse();
        // A key another administrator changed since the load wins; keys this save leaves alone may differ.
        for (const auto& [key, value] : payload) {
            const auto* stored = brandingValue(record, key);
            const auto* loaded = brandingValue(target.data, key);
            // A key absent both then and now passes, as does an equal value. A key that appeared,
            // vanished or changed stops the whole save, so no part of the payload is written.
            if ((stored == nullptr) != (loaded == nullptr) || (stored && *stored != *loaded)) return refuse();
        }
        CloudBackend::DocumentData fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()}};
        // The dotted path replaces one key inside "branding" and leaves its neighbours alone;
        // writing the map whole would drop keys that are not in the payload.
        for (const auto& [key, value] : payload) fields.insert_or_assign("branding." + key, value);
        transaction.update(document, fields);
        return {};
    });
    // Comes before the commit result: a refusal also fails the commit, but with a placeholder
    // error.
    if (refusal) return std::unexpected(*refusal);
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    return {};
}

void loadBrandingTarget(NativeAdminModel& model, const std::string& schoolID, std::function<void(AdminResult<NativeAiPolicyTarget>)> done)
{
    // Without access the callback runs at once, on the calling thread.
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    // Scope and schools are taken from the model here, so the pool thread does not read the model
    // itself.
    inBackground([scope = model.scope(), schoolID, schools = model.schools(), guard = QPointer<NativeAdminModel>(&model),
                  done = std::move(done)] {
        auto result = fetchBrandingTarget(*scope, schoolID, schools);
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

AdminResult<BrandingMap> callBrandingFunction(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                              const std::string& name, const NativeAiPolicyTarget& target, BrandingMap payload)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    static const std::set<std::string, std::less<>> logoFunctions{"detecteerHuisstijlVanWebsite", "uploadBrandingLogo",
                                                                   "prepareBrandingLogo", "downloadBrandingLogo"};
    // Only the four listed functions may be called this way; another name fails before anything is
    // sent.
    if (!logoFunctions.contains(name) || (target.scope != "tenant" && target.scope != "school")) return std::unexpected(unavailableFailure());
    // The right to change the house style is read again: logos are stored for the target on the way.
    auto fresh = fetchBrandingTarget(scope, target.scope == "tenant" ? std::string() : target.sourceID, schools);
    if (!fresh) return std::unexpected(fresh.error());
    if (fresh->sourceID != target.sourceID || !canWrite(*fresh)) return std::unexpected(unavailableFailure());
    // Set after the caller's payload, so its own "tenant" is replaced and its "schoolId" replaced
    // or dropped; the function is asked about the target that was just checked.
    payload.insert_or_assign("tenant", AnyValue(scope.context.tenant.tenant));
    if (target.scope == "school") payload.insert_or_assign("schoolId", AnyValue(target.sourceID));
    else payload.erase("schoolId");
    auto reply = BackendCallable(scope.services.functions, name, 65.0).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    // The call may take long; if access ended meanwhile, the reply is discarded.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!reply->mapValue()) return std::unexpected(unavailableFailure());
    return *reply->mapValue();
}

void callBrandingFunction(NativeAdminModel& model, const std::string& name, const NativeAiPolicyTarget& target, BrandingMap payload,
                          std::function<void(AdminResult<BrandingMap>)> done)
{
    inBackground([scope = model.scope(), schools = model.schools(), name, target, payload = std::move(payload),
                  guard = QPointer<NativeAdminModel>(&model), done = std::move(done)]() mutable {
        // Passing the scope first selects the blocking overload above, which does the checks.
        auto result = callBrandingFunction(*scope, schools, name, target, std::move(payload));
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

bool saveBranding(NativeAdminModel& model, const NativeAiPolicyTarget& target, const BrandingMap& payload, std::function<void(bool)> done)
{
    // Bad input or a busy model is turned down before any work starts, with false both returned
    // and sent to the callback.
    if (payload.empty() || !isValidBrandingPayload(payload) || (target.scope != "tenant" && target.scope != "school") || model.busy())
        return fail(done);
    return model.performWithScope(
        [scope = model.scope(), schools = model.schools(), target, payload]() -> AdminResult<NativeAdminModel::Apply> {
            // A failed write returns here, so the notice that it was saved is set only after a
            // commit.
            if (auto written = writeBranding(*scope, schools, target, payload); !written) return std::unexpected(written.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("BRANDING.SAVED")); };
        },
        std::move(done));
}

} // namespace Korvane::Admin

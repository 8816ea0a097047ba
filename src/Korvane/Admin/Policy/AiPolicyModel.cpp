// The console's AI policy operations: loading the targets and active accesses, and the guarded saves.

#include "Korvane/Admin/Policy/AiPolicyModel.h"

#include "Korvane/Admin/Model/AdminWorkspace.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <QPointer>

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

bool isPublishedHere(const PolicyMap& record, const AdminScope& scope, std::string_view schema)
{
    const auto meta = record.find("_fl_meta_");
    if (meta == record.end() || !meta->second.mapValue()) return false;
    const auto& fields = *meta->second.mapValue();
    const auto is = [&](std::string_view key, std::string_view expected) {
        const auto* text = recordTextAt(fields, key);
        return text && *text == expected;
    };
    if (!is("env", "production") || !is("schema", schema) || !is("status", "publish")) return false;
    const auto& tenant = scope.context.tenant.tenant;
    if (is("locale", tenant)) return true;
    // The shared tenant records leave their locale empty and name the tenant in "tenant".
    const auto* key = recordTextAt(record, "tenant");
    return schema == "tenant" && key && *key == tenant;
}
// The limits record's meta as its collection's writer keeps it, stamped now.
AnyValue::Map limitsMeta(const PolicyMap& stored, const std::string& id, const AdminScope& scope)
{
    const auto found = stored.find("_fl_meta_");
    const auto* existing = found != stored.end() ? found->second.mapValue() : nullptr;
    return writtenCmsDocumentMeta(existing, id, "limieten", scope.context.tenant.tenant, scope.uid, "publish");
}
// The same meta as one dotted field a key, for an update: the meta's other keys stay.
void addLimitsMeta(CloudBackend::DocumentData& fields, const PolicyMap& stored, const std::string& id, const AdminScope& scope)
{
    for (auto& [key, value] : limitsMeta(stored, id, scope)) fields.insert_or_assign("_fl_meta_." + key, value);
}
bool fail(const std::function<void(bool)>& done)
{
    if (done) done(false);
    return false;
}

// The limits record's edit right of the account the model serves, as the console's workspace judges it.
bool mayEditLimits(const NativeAdminModel& model)
{
    return AdminWorkspace::canEditLimits(AdminWorkspace::makeAudience(model.context(), model.tenant().tenant, DesktopBrand::school));
}
// The organisation's saves write its limits record, which also drives the desktop's command
// policy: the edit right is checked here, not only by the screens that hide Save.
bool mayWriteLimits(const NativeAdminModel& model, const NativeAiPolicyTarget& target)
{
    return target.scope != "tenant" || mayEditLimits(model);
}

} // namespace

AdminResult<void> writeAiPolicy(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                const NativeAiPolicyTarget& target, const PolicyMap& policy, const PolicyMap& limitsFields)
{
    const auto collection = policyCollection(target.scope);
    if (!collection || !isValidRecordID(target.sourceID)) return std::unexpected(unavailableFailure());
    const bool tenant = target.scope == "tenant";
    if (tenant && !scope.hasRole("badmin") && !scope.hasRole("super")) return std::unexpected(unavailableFailure());
    if (!tenant && !limitsFields.empty()) return std::unexpected(unavailableFailure());
    auto database = tenant ? scope.global() : scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    // The organisation's mirrored switches need its one limits record; refuse two before writing anything.
    std::optional<CloudBackend::DocumentSnapshot> limits;
    if (tenant) {
        auto found = policyLimitsRecords(scope);
        if (!found) return std::unexpected(found.error());
        if (found->size() > 1) return std::unexpected(unavailableFailure());
        if (!found->empty()) limits = found->front();
    }
    // The saved policy alone decides the older store: switches the loaded (effective) policy set and
    // the new one leaves to inherit are deleted there, else the next load would fill them back in.
    const auto flat = tenant ? flatFeatureLimits(policy) : PolicyMap{};
    const auto withdrawn = tenant ? withdrawnFlatFeatureKeys(effectiveFeatureSwitches(target), policy) : std::vector<std::string>{};
    const bool mirrors = tenant && !(flat.empty() && withdrawn.empty() && limitsFields.empty());
    if (mirrors && !limits) return std::unexpected(unavailableFailure());

    const auto document = database->document(std::string(*collection) + "/" + target.sourceID);
    const auto loaded = target.aiPolicy();
    std::optional<AdminError> refusal;
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        refusal.reset();
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        const auto& record = snapshot->data();
        const auto refuse = [&] {
            refusal = unavailableFailure();
            return std::unexpected(transactionRefusal("refused"));
        };
        if (!snapshot->exists() || !isPublishedHere(record, scope, tenant ? "tenant" : *collection)) return refuse();
        const auto stored = record.find("aiPolicy");
        const auto storedPolicy = stored != record.end() && stored->second.mapValue() ? *stored->second.mapValue() : PolicyMap{};
        // Another administrator's save since this target was loaded wins; the same save repeated passes.
        if (storedPolicy != loaded && storedPolicy != policy) return refuse();
        if (!tenant) {
            const auto school = target.scope == "school" ? std::optional<std::string>(target.sourceID)
                                                          : referenceID(record.contains("school") ? &record.at("school") : nullptr);
            if (!school || !holdsSchool(schools, *school)) return refuse();
        }
        CloudBackend::DocumentData fields{{"aiPolicy", AnyValue(policy)},
                                          {"hasAiPolicyOverride", AnyValue(aiPolicyHasOverride(policy))},
                                          {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                                          {"_fl_meta_.lastModifiedBy", AnyValue(scope.uid)}};
        if (target.scope == "leerling")
            for (auto& [field, value] : pupilAccessFields(policy, record)) fields.insert_or_assign(field, value);
        transaction.update(document, fields);
        return {};
    });
    if (refusal) return std::unexpected(*refusal);
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    if (!mirrors) return {};

    // The two records live in different databases: the policy stays saved when the limits write
    // after it fails, and the error says so.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    auto limitsDocument = scope.db()->document(limits->path);
    CloudBackend::DocumentData fields;
    for (const auto& key : withdrawn) fields.insert_or_assign(key, FieldValue::deleteField());
    for (const auto& [key, value] : flat) fields.insert_or_assign(key, value);
    for (const auto& [key, value] : limitsFields) fields.insert_or_assign(key, value);
    auto mirrored = scope.db()->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        auto snapshot = transaction.get(limitsDocument);
        if (!snapshot) return std::unexpected(snapshot.error());
        if (!snapshot->exists()) return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                                                   CloudBackend::StatusCode::notFound, "gone"));
        addLimitsMeta(fields, snapshot->data(), std::string(limits->id()), scope);
        transaction.update(limitsDocument, fields);
        return {};
    });
    if (!mirrored) return std::unexpected(errorInfo(mirrored.error()));
    return {};
}

bool saveAiPolicy(NativeAdminModel& model, const NativeAiPolicyTarget& target, const PolicyMap& policy, std::function<void(bool)> done,
                  const PolicyMap& limitsFields)
{
    if (!isValidAiPolicy(policy) || !policyCollection(target.scope) || !mayWriteLimits(model, target) || model.busy() ||
        (!limitsFields.empty() && target.scope != "tenant"))
        return fail(done);
    return model.performWithScope(
        [scope = model.scope(), schools = model.schools(), target, policy, limitsFields]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = writeAiPolicy(*scope, schools, target, policy, limitsFields); !written)
                return std::unexpected(written.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ADMIN.AI_POLICY.SAVED")); };
        },
        std::move(done));
}

bool saveAccessTimes(NativeAdminModel& model, const NativeAiPolicyTarget& target, const PolicyMap& policy,
                     const PolicyMap& limitsFields, std::function<void(bool)> done)
{
    if (target.scope == "tenant") {
        const auto limits = target.data.find("_nativeLimits");
        const bool loaded =
            limits != target.data.end() && limits->second.mapValue() && !limits->second.mapValue()->empty();
        if (!loaded) return fail(done);
    } else if (!limitsFields.empty()) {
        return fail(done);
    }
    // Hours are checked only where the policy carries them (weekly hours): in any other mode the
    // organisation's hours go into its limits record as they were read.
    if (!isValidAiPolicy(policy) || !policyCollection(target.scope) || !mayWriteLimits(model, target) || model.busy()) return fail(done);
    return model.performWithScope(
        [scope = model.scope(), schools = model.schools(), target, policy,
         fields = limitsFields]() -> AdminResult<NativeAdminModel::Apply> {
            // The organisation's hours go into its limits record first; a refused write there saves no
            // policy, and a refused policy after it leaves the hours written.
            if (!fields.empty()) {
                auto record = NativeAdminModel::tenantLimitsRecord(*scope);
                if (!record) return std::unexpected(record.error());
                if (!*record) return std::unexpected(unavailableFailure());
                if (auto written = NativeAdminModel::saveLimitsRecord(*scope, (*record)->id, (*record)->data, fields);
                    !written)
                    return std::unexpected(written.error());
            }
            if (auto written = writeAiPolicy(*scope, schools, target, policy, {}); !written)
                return std::unexpected(written.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ADMIN.AI_POLICY.SAVED")); };
        },
        std::move(done));
}

void loadActiveAccess(NativeAdminModel& model, std::function<void(std::optional<std::vector<ActiveAccessEntry>>)> done)
{
    inBackground([functions = model.services().functions, tenant = model.tenant().tenant, guard = QPointer<NativeAdminModel>(&model),
                  done = std::move(done)] {
        std::optional<std::vector<ActiveAccessEntry>> entries;
        if (functions)
            if (auto reply = BackendCallable(functions, "listActiveAiAccess").call(AnyValue(PolicyMap{{"tenantId", AnyValue(tenant)}})))
                entries = activeAccessEntries(*reply);
        onMainThread(guard, [entries = std::move(entries), done](NativeAdminModel&) mutable { done(std::move(entries)); });
    });
}

bool runAiAccessAction(NativeAdminModel& model, const NativeAiPolicyTarget& target, const std::string& action,
                       const PolicyMap& payload, std::function<void(bool)> done)
{
    static const std::vector<std::string> actions{"start", "extend", "stop", "schedule", "remove-window"};
    if (std::ranges::find(actions, action) == actions.end() || model.busy()) return fail(done);
    auto sent = payload;
    sent.insert_or_assign("tenantId", AnyValue(model.tenant().tenant));
    sent.insert_or_assign("targetType", AnyValue(target.scope));
    sent.insert_or_assign("targetId", AnyValue(target.sourceID));
    sent.insert_or_assign("action", AnyValue(action));
    return model.performWithScope(
        [functions = model.services().functions, sent = std::move(sent)]() -> AdminResult<NativeAdminModel::Apply> {
            auto reply = BackendCallable(functions, "manageAiAccess", 600.0).call(AnyValue(sent));
            if (!reply) return std::unexpected(errorInfo(reply.error()));
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ADMIN.AI_POLICY.SAVED")); };
        },
        std::move(done));
}

AdminResult<std::optional<AdminManagedRecord>> NativeAdminModel::tenantLimitsRecord(const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    auto query = scope.publishedQuery("limieten");
    if (!query.firestore()) return std::unexpected(unavailableFailure());
    // The first published record the database returns is the organisation's, however many there are.
    auto found = query.limit(1).get(CloudBackend::Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    if (found->documents.empty()) return std::optional<AdminManagedRecord>();
    const auto& first = found->documents.front();
    return std::optional<AdminManagedRecord>(AdminManagedRecord{std::string(first.id()), first.data()});
}

AdminResult<void> NativeAdminModel::saveLimitsRecord(const AdminScope& scope, const std::string& id,
                                                     const Record& existing, const Record& fields)
{
    // The id becomes a path below "limieten": one that is not a single well-formed id would write
    // another document. An empty `fields` still renews the meta.
    if (!isValidRecordID(id)) return std::unexpected(unavailableFailure());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    auto document = database->document("limieten/" + id);
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        // A merge would create a record deleted since it was loaded; the console never creates one.
        if (!snapshot->exists()) return std::unexpected(CloudBackend::BackendError(CloudBackend::Service::firestore,
                                                                                   CloudBackend::StatusCode::notFound, "gone"));
        // Merged: fields not named stay, maps merge key by key (the meta's other keys too), lists are replaced.
        auto merged = fields;
        merged.insert_or_assign("_fl_meta_", AnyValue(limitsMeta(existing, id, scope)));
        transaction.set(document, merged, true);
        return {};
    });
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    return {};
}

void NativeAdminModel::tenantLimitsRecord(std::function<void(AdminResult<std::optional<AdminManagedRecord>>)> done)
{
    inBackground([scope = scope_, guard = QPointer<NativeAdminModel>(this), done = std::move(done)] {
        auto result = NativeAdminModel::tenantLimitsRecord(*scope);
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

bool guardedLimitsSave(NativeAdminModel& model, const AdminManagedRecord& loaded, const PolicyMap& fields,
                       std::function<void(bool)> done)
{
    if (model.busy()) return fail(done);
    // The record also drives the desktop's command policy, so the edit right is checked here too, not
    // only by the screens: its refusal is told as the refused access it is.
    return model.performWithScope(
        [scope = model.scope(), allowed = mayEditLimits(model), loaded,
         fields]() -> AdminResult<NativeAdminModel::Apply> {
            if (!allowed) return std::unexpected(accessRefused());
            if (auto written = NativeAdminModel::saveLimitsRecord(*scope, loaded.id, loaded.data, fields); !written)
                return std::unexpected(written.error());
            return [](NativeAdminModel&) {};
        },
        std::move(done));
}

} // namespace Korvane::Admin

// The published tenants a super administrator chooses from on the usage and prepayment screens.

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "Korvane/Backend/ModelThreads.h"

#include <QPointer>

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::FilterOperator;
using DesktopCore::AnyValue;

namespace {

using TenantChoices = AdminResult<std::vector<NativeInsightRecord>>;

// Every published production tenant whose "tenant" key is a valid identifier, by display name.
TenantChoices readTenantChoices(const AdminScope& scope)
{
    auto database = scope.global();
    // Without the shared database the whole read fails with the general failure, so callers never
    // mistake this for an empty list of tenants.
    if (!database) return std::unexpected(unavailableFailure());
    auto documents = scope.fetchAllDocuments(database->collection("tenants")
                                                 .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                                                 .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                                                 .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant")));
    if (!documents) return std::unexpected(documents.error());
    std::vector<NativeInsightRecord> records;
    for (const auto& document : *documents) {
        auto data = document.data();
        const auto* key = recordTextAt(data, "tenant");
        // A tenant without a usable key is left out rather than failing the list, since the key
        // becomes the record's identifier.
        if (!key || !isValidRecordID(*key)) continue;
        const auto* title = recordTextAt(data, "titel");
        // A copy, because data itself is moved into the record two steps below.
        std::string id = *key;
        // The screens get a name in every case: a tenant "abc" without a "titel" is listed as
        // "abc".
        data.insert_or_assign("scopeName", AnyValue(title ? *title : id));
        records.push_back({std::move(id), std::move(data)});
    }
    insightNameOrder(records);
    return records;
}

void readTenantChoices(NativeAdminModel& model, bool checkAfter, std::function<void(TenantChoices)> done)
{
    // Both refusals call done directly, before any background work starts; the other results
    // arrive through the main-thread step below.
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    if (!model.canOpen() || !model.hasRole("super")) return done(std::unexpected(unavailableFailure()));
    inBackground([scope = model.scope(), checkAfter, guard = QPointer<NativeAdminModel>(&model), done = std::move(done)] {
        auto result = readTenantChoices(*scope);
        // The read can take a while, so with checkAfter a list that was fetched is replaced by the
        // error if access was lost meanwhile. A failed read keeps its own error.
        if (result && checkAfter)
            if (auto access = scope->requireAccess(); !access) result = std::unexpected(access.error());
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) { done(result); });
    });
}

} // namespace

// Relies on the access check made before the read only.
void NativeAdminModel::loadUsageTenants(std::function<void(AdminResult<std::vector<NativeInsightRecord>>)> done)
{
    readTenantChoices(*this, false, std::move(done));
}

// Same list as loadUsageTenants, but access is checked a second time once the read is done.
void NativeAdminModel::listAllTenants(std::function<void(AdminResult<std::vector<NativeInsightRecord>>)> done)
{
    readTenantChoices(*this, true, std::move(done));
}

} // namespace Korvane::Admin

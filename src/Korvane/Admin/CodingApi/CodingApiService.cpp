#include "Korvane/Admin/CodingApi/CodingApiService.h"

#include "Korvane/Backend/BackendCallable.h"

namespace Korvane::Admin {

using DesktopCore::AnyValue;

AdminResult<CodingRecord> callCodingFunction(const AdminScope& scope, const std::string& name, CodingRecord payload)
{
    auto reply = BackendCallable(scope.services.functions, name).call(AnyValue(std::move(payload)));
    if (!reply) return std::unexpected(errorInfo(reply.error()));
    const auto* record = reply->mapValue();
    return record ? *record : CodingRecord{};
}

namespace {

std::optional<std::vector<CodingRecord>> recordList(const CodingRecord& reply, std::string_view key)
{
    const auto found = reply.find(std::string(key));
    if (found == reply.end() || !found->second.arrayValue()) return std::nullopt;
    std::vector<CodingRecord> records;
    for (const auto& entry : *found->second.arrayValue()) {
        const auto* record = entry.mapValue();
        if (!record) return std::nullopt;
        records.push_back(*record);
    }
    return records;
}

} // namespace

AdminResult<CodingManagement> loadCodingManagement(const AdminScope& scope)
{
    auto reply = callCodingFunction(scope, "getCoderenApiBeheer", {{"tenantId", AnyValue(scope.context.tenant.tenant)}});
    if (!reply) return std::unexpected(reply.error());
    CodingManagement management;
    if (const auto found = reply->find("integratie"); found != reply->end() && found->second.mapValue())
        management.integration = *found->second.mapValue();
    management.keys = recordList(*reply, "sleutels").value_or(std::vector<CodingRecord>{});
    return management;
}

AdminResult<CodingKeyOutcome> performKeyAction(const AdminScope& scope, const std::vector<CodingUser>& users,
                                               const CodingRecord& change)
{
    auto call = planKeyCall(scope.context.tenant.tenant, users, change);
    auto reply = callCodingFunction(scope, call.function, std::move(call.payload));
    if (!reply) return std::unexpected(reply.error());
    CodingKeyOutcome outcome{call.function, {}, {}, {}};
    if (call.function == "createCoderenApiKey") {
        outcome.newKeyName = users.front().name;
        outcome.newKey = codingText(*reply, "apiKey");
    } else if (call.function == "bulkCreateCoderenApiKeys") {
        outcome.bulkResults = recordList(*reply, "results").value_or(std::vector<CodingRecord>{});
    }
    return outcome;
}

RevokeCounts revokeCodingKeys(const AdminScope& scope, const std::vector<CodingUser>& users)
{
    RevokeCounts counts;
    for (const auto& user : users) {
        const auto* id = user.key ? recordTextAt(*user.key, "id") : nullptr;
        if (!id) continue;
        auto reply = callCodingFunction(scope, "revokeCoderenApiKey",
                                        {{"tenantId", AnyValue(scope.context.tenant.tenant)}, {"sleutelId", AnyValue(*id)}});
        ++(reply ? counts.revoked : counts.errors);
    }
    return counts;
}

} // namespace Korvane::Admin

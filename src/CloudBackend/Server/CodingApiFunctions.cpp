// The organisation's coding API for the console: its integration record, keys and their budgets, and usage reports.

#include "CloudBackend/Server/CodingApiFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/AdminCaller.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace CloudBackend {
namespace {

using namespace AdminCalls;

// The caller, for a function whose payload names a tenant per element.
template <typename Handler> FunctionHandler signedIn(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    return engineFunction(backend, [handler](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
        auto tenant = signedInTenant(engine, context);
        if (!tenant) return std::unexpected(tenant.error());
        return handler(engine, Caller{std::move(*tenant), AnyValue(context.claims), *context.uid}, payload);
    });
}

Reply codingIntegration(LocalBackend& engine, const Caller&, const std::string& tenant, const AnyValue&)
{
    auto document = tenantDatabase(engine, tenant)->document("integraties/coderen").get(Source::server);
    if (!document) return std::unexpected(document.error());
    return AnyValue(AnyValue::Map{{"integratie", AnyValue(document->data())}});
}

// The organisation's coding API: one integration record ("integraties/coderen") and its keys
// ("coderenSleutels"). A key is handed out once; only its visible beginning is kept.
bool managesCoding(const Caller& who) { return who.rootSuper() || flag(who.claims, "badmin") || flag(who.claims, "super"); }

BackendError codingManagersOnly() { return functionsError(StatusCode::permissionDenied, "board administrators only"); }

std::optional<std::int64_t> wholeNumber(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    if (!member) return std::nullopt;
    if (auto whole = member->intValue()) return whole;
    if (auto number = member->numberValue(); number && std::isfinite(*number)) return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

std::string newSecret()
{
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string secret = "kvc-";
    for (int i = 0; i < 40; ++i) secret.push_back(digits[source() % 16]);
    return secret;
}

std::expected<AnyValue::Map, BackendError> codingRecord(LocalBackend& engine, const std::string& tenant)
{
    auto document = tenantDatabase(engine, tenant)->document("integraties/coderen").get(Source::server);
    if (!document) return std::unexpected(document.error());
    return document->exists() ? document->data() : AnyValue::Map{};
}

// The schools whose keys and usage the caller sees: every school for a board administrator, those of
// his staff record for a plain one.
std::optional<std::set<std::string>> codingReach(LocalBackend& engine, const Caller& who, const std::string& tenant)
{
    if (managesCoding(who)) return std::nullopt;
    return staffSchoolReach(engine, tenant, textOr(who.claims, "email"));
}

std::expected<std::vector<AnyValue::Map>, BackendError> codingKeys(LocalBackend& engine, const Caller& who,
                                                                   const std::string& tenant)
{
    auto found = tenantDatabase(engine, tenant)->collection("coderenSleutels").get(Source::server);
    if (!found) return std::unexpected(found.error());
    const auto reach = codingReach(engine, who, tenant);
    std::vector<AnyValue::Map> keys;
    for (const auto& document : found->documents) {
        auto data = document.data();
        if (reach && !reach->contains(textOr(AnyValue(data), "schoolId"))) continue;
        data["id"] = AnyValue(std::string(document.id()));
        keys.push_back(std::move(data));
    }
    return keys;
}

Reply codingManagement(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue&)
{
    auto document = tenantDatabase(engine, tenant)->document("integraties/coderen").get(Source::server);
    if (!document) return std::unexpected(document.error());
    auto keys = codingKeys(engine, who, tenant);
    if (!keys) return std::unexpected(keys.error());
    AnyValue::Array list;
    for (auto& key : *keys) list.push_back(AnyValue(std::move(key)));
    AnyValue::Map reply{{"sleutels", AnyValue(std::move(list))}};
    if (document->exists()) reply["integratie"] = AnyValue(document->data());
    return AnyValue(std::move(reply));
}

Reply writeIntegration(LocalBackend& engine, const std::string& tenant, AnyValue::Map changes)
{
    auto record = codingRecord(engine, tenant);
    if (!record) return std::unexpected(record.error());
    for (auto& [key, value] : changes) (*record)[key] = std::move(value);
    (*record)["tenantId"] = AnyValue(tenant);
    if (auto written = tenantDatabase(engine, tenant)->document("integraties/coderen").set(*record); !written)
        return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"integratie", AnyValue(std::move(*record))}});
}

Reply setCodingEnabled(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    const auto* enabled = payload["enabled"];
    if (!enabled || !enabled->boolValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "enabled is a Boolean"));
    return writeIntegration(engine, tenant, {{"enabled", *enabled},
                                             {"provisioningStatus", AnyValue(*enabled->boolValue() ? "ready" : "disabled")}});
}

template <bool schools> Reply setCodingAllowed(LocalBackend& engine, const Caller& who, const std::string& tenant,
                                               const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    const char* key = schools ? "allowedSchoolIds" : "allowedModelIds";
    const auto* list = payload[key];
    if (!list || !list->arrayValue() ||
        std::ranges::any_of(*list->arrayValue(), [](const AnyValue& entry) { return !entry.stringValue(); }))
        return std::unexpected(functionsError(StatusCode::invalidArgument, std::string(key) + " is a list of texts"));
    return writeIntegration(engine, tenant, {{key, *list}});
}

// The key fields a caller may set, checked: a budget above 0 cents, renewals of 0 or more, dates as text or null.
std::expected<AnyValue::Map, BackendError> budgetFields(const AnyValue& payload)
{
    const auto invalid = [](std::string message) { return std::unexpected(functionsError(StatusCode::invalidArgument, std::move(message))); };
    const auto budget = wholeNumber(payload, "budgetCents");
    if (!budget || *budget <= 0) return invalid("budgetCents above 0");
    AnyValue::Map fields{{"budgetCents", AnyValue(*budget)}, {"autoRenew", AnyValue(flag(payload, "autoRenew"))}};
    if (flag(payload, "autoRenew")) {
        const auto amount = wholeNumber(payload, "autoRenewAmountCents");
        const auto limit = wholeNumber(payload, "autoRenewLimitCents");
        if (!amount || *amount <= 0 || !limit || *limit < 0) return invalid("renewal amounts in cents");
        fields["autoRenewAmountCents"] = AnyValue(*amount);
        fields["autoRenewLimitCents"] = AnyValue(*limit);
    }
    for (const char* key : {"validFrom", "validUntil"}) {
        const auto* value = payload[key];
        if (value && !value->isNull() && !value->stringValue()) return invalid(std::string(key) + " is a date text or null");
        fields[key] = value ? *value : AnyValue();
    }
    if (const auto* from = fields["validFrom"].stringValue(), *until = fields["validUntil"].stringValue();
        from && until && *until <= *from)
        return invalid("validUntil after validFrom");
    return fields;
}

struct IssuedKey {
    std::string secret;
    std::string id;
};

// One new key for the actor the payload describes; a person with a key in force keeps it ("skipped").
std::expected<std::optional<IssuedKey>, BackendError> issueKey(LocalBackend& engine, const Caller& who,
                                                               const std::string& tenant, const AnyValue& actor)
{
    const auto invalid = [](std::string message) { return std::unexpected(functionsError(StatusCode::invalidArgument, std::move(message))); };
    const auto actorID = textOr(actor, "actorId");
    const auto type = textOr(actor, "actorType");
    if (!isValidPathSegmentID(actorID)) return invalid("name the actor");
    if (type != "medewerker" && type != "leerling") return invalid("actorType is medewerker or leerling");
    auto fields = budgetFields(actor);
    if (!fields) return std::unexpected(fields.error());
    auto record = codingRecord(engine, tenant);
    if (!record) return std::unexpected(record.error());
    if (!flag(AnyValue(*record), "enabled")) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the coding API is switched off"));
    auto keys = codingKeys(engine, who, tenant);
    if (!keys) return std::unexpected(keys.error());
    if (std::ranges::any_of(*keys, [&](const AnyValue::Map& key) {
            const AnyValue value(key);
            return textOr(value, "actorId") == actorID && textOr(value, "status") != "revoked";
        }))
        return std::optional<IssuedKey>{};
    IssuedKey issued{newSecret(), {}};
    auto data = std::move(*fields);
    for (const char* key : {"accountId", "actorType", "actorId", "actorName", "actorEmail", "schoolId", "schoolName",
                            "groepId", "groepName"})
        if (const auto* value = text(actor, key)) data[key] = AnyValue(*value);
    data["tenantId"] = AnyValue(tenant);
    data["env"] = AnyValue("production");
    data["status"] = AnyValue("active");
    data["keyPrefix"] = AnyValue(issued.secret.substr(0, 12));
    data["spentCents"] = AnyValue(std::int64_t{0});
    data["createdBy"] = AnyValue(who.uid);
    auto added = tenantDatabase(engine, tenant)->collection("coderenSleutels").add(data);
    if (!added) return std::unexpected(added.error());
    issued.id = std::string(added->id());
    return std::optional<IssuedKey>(std::move(issued));
}

Reply createCodingKey(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    auto issued = issueKey(engine, who, tenant, payload);
    if (!issued) return std::unexpected(issued.error());
    if (!*issued) return std::unexpected(functionsError(StatusCode::alreadyExists, "the person has a key in force"));
    return AnyValue(AnyValue::Map{{"apiKey", AnyValue((*issued)->secret)}, {"sleutelId", AnyValue((*issued)->id)}});
}

// Each element names its own tenant, which must be the caller's.
Reply bulkCreateCodingKeys(LocalBackend& engine, const Caller& who, const AnyValue& payload)
{
    const auto* keys = payload["keys"];
    if (!keys || !keys->arrayValue() || keys->arrayValue()->empty() || keys->arrayValue()->size() > 500)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "keys is a list of 1 to 500 people"));
    AnyValue::Array results;
    for (const auto& element : *keys->arrayValue()) {
        const auto tenant = textOr(element, "tenantId");
        if (!isValidPathSegmentID(tenant) || !who.administers(tenant) || !managesCoding(who))
            return std::unexpected(codingManagersOnly());
        AnyValue::Map result{{"actorId", AnyValue(textOr(element, "actorId"))}, {"actorName", AnyValue(textOr(element, "actorName"))},
                             {"actorEmail", AnyValue(textOr(element, "actorEmail"))}};
        auto issued = issueKey(engine, who, tenant, element);
        if (!issued) {
            result["status"] = AnyValue("error");
            result["reason"] = AnyValue(issued.error().message);
        } else if (!*issued) {
            result["status"] = AnyValue("skipped");
            result["reason"] = AnyValue("has an active key");
        } else {
            result["status"] = AnyValue("created");
            result["apiKey"] = AnyValue((*issued)->secret);
            result["sleutelId"] = AnyValue((*issued)->id);
        }
        results.push_back(AnyValue(std::move(result)));
    }
    return AnyValue(AnyValue::Map{{"results", AnyValue(std::move(results))}});
}

std::expected<DocumentReference, BackendError> liveKey(LocalBackend& engine, const std::string& tenant, const AnyValue& payload)
{
    const auto id = textOr(payload, "sleutelId");
    if (!isValidPathSegmentID(id)) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the key"));
    auto document = tenantDatabase(engine, tenant)->collection("coderenSleutels").document(id);
    auto stored = document.get(Source::server);
    if (!stored) return std::unexpected(stored.error());
    if (!stored->exists()) return std::unexpected(functionsError(StatusCode::notFound, "no such key"));
    if (textOr(AnyValue(stored->data()), "status") == "revoked")
        return std::unexpected(functionsError(StatusCode::failedPrecondition, "the key is revoked"));
    return document;
}

Reply updateCodingBudget(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    auto document = liveKey(engine, tenant, payload);
    if (!document) return std::unexpected(document.error());
    auto fields = budgetFields(payload);
    if (!fields) return std::unexpected(fields.error());
    if (!flag(payload, "autoRenew")) {
        (*fields)["autoRenewAmountCents"] = AnyValue();
        (*fields)["autoRenewLimitCents"] = AnyValue();
    }
    if (auto written = document->set(*fields, true); !written) return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"ok", AnyValue(true)}});
}

Reply revokeCodingKey(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    auto document = liveKey(engine, tenant, payload);
    if (!document) return std::unexpected(document.error());
    if (auto written = document->set(AnyValue::Map{{"status", AnyValue("revoked")}}, true); !written)
        return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"ok", AnyValue(true)}});
}

// Usage per person from the keys' seeded figures ("usage": [{date, requests, weightedTokens, costCents}]),
// the days from "from" to "to" (ISO dates) inclusive, for one school or "all" in reach.
Reply codingReport(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    const auto from = textOr(payload, "from");
    const auto to = textOr(payload, "to");
    if (from.size() != 10 || to.size() != 10 || to < from)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "from and to as YYYY-MM-DD"));
    const auto school = textOr(payload, "schoolId");
    auto keys = codingKeys(engine, who, tenant);
    if (!keys) return std::unexpected(keys.error());
    std::int64_t requests = 0, tokens = 0, cost = 0;
    std::map<std::string, AnyValue::Map> people;
    std::vector<std::string> order;
    for (const auto& map : *keys) {
        const AnyValue key(map);
        if (school != "all" && textOr(key, "schoolId") != school) continue;
        const auto* usage = key["usage"];
        if (!usage || !usage->arrayValue()) continue;
        const auto actor = textOr(key, "actorId");
        auto [entry, fresh] = people.try_emplace(actor, AnyValue::Map{{"actorId", AnyValue(actor)},
                                                                      {"actorName", AnyValue(textOr(key, "actorName"))},
                                                                      {"schoolName", AnyValue(textOr(key, "schoolName"))},
                                                                      {"requests", AnyValue(std::int64_t{0})},
                                                                      {"weightedTokens", AnyValue(std::int64_t{0})},
                                                                      {"costCents", AnyValue(std::int64_t{0})}});
        if (fresh) order.push_back(actor);
        if (const auto* group = text(key, "groepName")) entry->second["groepName"] = AnyValue(*group);
        for (const auto& day : *usage->arrayValue()) {
            const auto date = textOr(day, "date");
            if (date < from || date > to) continue;
            const auto add = [&](const char* field, std::int64_t& total) {
                const auto amount = wholeNumber(day, field).value_or(0);
                entry->second[field] = AnyValue(*entry->second[field].intValue() + amount);
                total += amount;
            };
            add("requests", requests);
            add("weightedTokens", tokens);
            add("costCents", cost);
        }
    }
    AnyValue::Array users;
    for (const auto& actor : order) users.push_back(AnyValue(people[actor]));
    return AnyValue(AnyValue::Map{{"from", AnyValue(from)}, {"to", AnyValue(to)}, {"users", AnyValue(std::move(users))},
                                  {"total", AnyValue(AnyValue::Map{{"requests", AnyValue(requests)},
                                                                   {"weightedTokens", AnyValue(tokens)},
                                                                   {"costCents", AnyValue(cost)}})}});
}

} // namespace

void registerCodingApiFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("getCoderenApiIntegratie", administering(backend, "tenantId", codingIntegration));
    registry.registerFunction("getCoderenApiBeheer", administering(backend, "tenantId", codingManagement));
    registry.registerFunction("setCoderenApiEnabled", administering(backend, "tenantId", setCodingEnabled));
    registry.registerFunction("setCoderenAllowedSchools", administering(backend, "tenantId", setCodingAllowed<true>));
    registry.registerFunction("setCoderenAllowedModels", administering(backend, "tenantId", setCodingAllowed<false>));
    registry.registerFunction("createCoderenApiKey", administering(backend, "tenantId", createCodingKey));
    registry.registerFunction("updateCoderenApiKeyBudget", administering(backend, "tenantId", updateCodingBudget));
    registry.registerFunction("revokeCoderenApiKey", administering(backend, "tenantId", revokeCodingKey));
    registry.registerFunction("getCoderenRapportage", administering(backend, "tenantId", codingReport));
    registry.registerFunction("bulkCreateCoderenApiKeys", signedIn(backend, bulkCreateCodingKeys));
}

} // namespace CloudBackend

// The local server's console functions: the directory search, the coding API and its keys, invoice processing and
// connectors.

#include "CloudBackend/Server/AdminFunctions.h"

#include "CloudBackend/Server/AccountAdminFunctions.h"
#include "CloudBackend/Server/BudgetFunctions.h"
#include "CloudBackend/Server/BrandingLogoFunctions.h"
#include "CloudBackend/Server/CallValues.h"
#include "CloudBackend/Server/DocumentTemplateFunctions.h"
#include "CloudBackend/Server/EngineFunction.h"
#include "CloudBackend/Server/LogbookFunctions.h"
#include "CloudBackend/Server/OrganisationFunctions.h"
#include "CloudBackend/Server/SchoolSyncFunctions.h"
#include "CloudBackend/Server/TextForms.h"
#include "CloudBackend/Server/UsageFunctions.h"

#include "CloudBackend/Firestore.h"
#include "CloudBackend/ResourcePaths.h"
#include "CloudBackend/Server/CallerTenant.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace CloudBackend {

using DesktopCore::AnyValue;

namespace {

using Reply = std::expected<AnyValue, BackendError>;

// Serves the console's calls on the local engine, from the directory search to coding keys,
// invoice work and connector registration. registerAdminFunctions binds the handlers to their
// function names, mostly through administering, which turns a call into a Caller and a checked
// tenant before the handler runs; bulkCreateCodingKeys comes through signedIn and checks the
// tenant of each element itself. The handlers here hold no state between calls: they read
// documents, test them, write them back and return refusals as BackendError values. The record
// "integraties/coderen" decides whether keys may be issued into "coderenSleutels", and invoice
// documents carry a version that a writer must name.
constexpr std::size_t maximumHits = 50;

// Gives an empty text for a member that text() does not find, so a caller cannot tell a missing
// member from an empty one. Where that difference matters, as with "state" in invoiceProcessing,
// the code calls text() itself.
std::string textOr(const AnyValue& value, std::string_view key)
{
    const auto* found = text(value, key);
    return found ? *found : std::string();
}

// Floors the clock to whole seconds before describing it, so the history entries that use it carry
// no fraction of a second.
std::string describeNow()
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return AnyValue(DesktopCore::Timestamp::fromTimePoint(seconds)).describe();
}

// Cuts white space from both ends and leaves the inside alone. For " ab " the first kept position
// is 1 and the last is 2, so 2 - 1 + 1 = 2 characters remain. A text of nothing but space returns
// early, because there is no first position to count from.
std::string trimmed(std::string_view value)
{
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = value.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return std::string(value.substr(first, value.find_last_not_of(space) - first + 1));
}

// Who makes the call, as administering or signedIn builds it: the tenant comes from
// signedInTenant, the claims and uid from the call's context. The payload has no part in it, so a
// handler can test rights against it.
struct Caller {
    std::string tenant;
    AnyValue claims;
    std::string uid;

    bool rootSuper() const { return tenant == "default" && flag(claims, "super"); }
    bool administers(const std::string& target) const
    {
        // The platform's own tenant is administered by its super administrators only.
        if (rootSuper()) return true;
        // Reached only by callers who are not super administrators of "default". Without this line
        // an "admin" whose own tenant is "default" would pass the comparison below.
        if (target == "default") return false;
        return tenant == target && (flag(claims, "admin") || flag(claims, "badmin") || flag(claims, "super"));
    }
};

// Maps "default" to the engine's default database and any other tenant to the database named after
// it. The name goes on as given, so callers pass a tenant that has been through
// isValidPathSegmentID.
std::shared_ptr<Firestore> tenantDatabase(LocalBackend& engine, const std::string& tenant)
{
    return tenant == "default" ? engine.firestore() : engine.firestore(tenant);
}

// The collection's name is also the schema its documents must carry, so "scholen" finds documents
// of schema "scholen". The locale is asked for as well, although the database is already the
// tenant's own.
Query published(LocalBackend& engine, const std::string& tenant, std::string_view collection)
{
    return tenantDatabase(engine, tenant)
        ->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
}

// Checks the caller against the tenant the payload names; gives that tenant.
template <typename Handler> FunctionHandler administering(const std::shared_ptr<LocalBackend>& backend,
                                                          std::string_view tenantKey, Handler handler)
{
    // The key is copied into a string because the returned handler outlives this call, while a
    // string_view would still point at the argument's characters.
    return engineFunction(backend, [tenantKey = std::string(tenantKey), handler](LocalBackend& engine, const AnyValue& payload,
                                                                                 const CallContext& context) -> Reply {
        auto tenant = signedInTenant(engine, context);
        if (!tenant) return std::unexpected(tenant.error());
        // The uid is dereferenced without a test of its own and relies on signedInTenant having
        // succeeded just above.
        Caller who{std::move(*tenant), AnyValue(context.claims), *context.uid};
        const auto* target = text(payload, tenantKey);
        if (!target || !isValidPathSegmentID(*target))
            return std::unexpected(functionsError(StatusCode::invalidArgument, "name the tenant"));
        // The payload's tenant is compared with the caller's rights before the handler sees it, so
        // handlers behind administering can use their tenant argument without asking again whether
        // the caller administers it. Narrower rights, such as those of managesCoding, remain the
        // handler's own task.
        if (!who.administers(*target))
            return std::unexpected(functionsError(StatusCode::permissionDenied, "administrators of the tenant only"));
        return handler(engine, who, *target, payload);
    });
}

// The caller, for a function whose payload names a tenant per element.
template <typename Handler> FunctionHandler signedIn(const std::shared_ptr<LocalBackend>& backend, Handler handler)
{
    // Settles who is calling and nothing more. A handler registered this way receives no tenant
    // argument and has to test each tenant it finds in the payload with administers before using
    // it.
    return engineFunction(backend, [handler](LocalBackend& engine, const AnyValue& payload, const CallContext& context) -> Reply {
        auto tenant = signedInTenant(engine, context);
        if (!tenant) return std::unexpected(tenant.error());
        return handler(engine, Caller{std::move(*tenant), AnyValue(context.claims), *context.uid}, payload);
    });
}

// Searches one tenant and appends to the list the caller passes in, so hits from tenants searched
// earlier count towards the limit. The needle must already be in lower case. A collection that
// cannot be read is passed over and the next one is tried.
void searchTenant(LocalBackend& engine, const std::string& tenant, const std::string& title, const std::string& needle,
                  AnyValue::Array& results)
{
    // Decides on a candidate and adds it. The needle may lie anywhere in the label or the address,
    // so "jan" finds "Marjan". searchValue prefers the address and falls back to the label.
    const auto add = [&](std::string type, std::string_view id, std::string label, std::string context,
                         const std::string& email) {
        if (results.size() >= maximumHits) return;
        if (lowered(label).find(needle) == std::string::npos && lowered(email).find(needle) == std::string::npos) return;
        AnyValue::Map hit{{"type", AnyValue(std::move(type))},
                          {"id", AnyValue(std::string(id))},
                          {"label", AnyValue(label)},
                          {"context", AnyValue(std::move(context))},
                          {"searchValue", AnyValue(email.empty() ? label : email)},
                          {"targetTenant", AnyValue(AnyValue::Map{{"tenant", AnyValue(tenant)}})}};
        results.push_back(AnyValue(std::move(hit)));
    };
    std::map<std::string, std::string, std::less<>> schools;
    if (auto found = published(engine, tenant, "scholen").get(Source::server))
        for (const auto& document : found->documents) {
            const AnyValue data(document.data());
            // Each school is remembered whether or not it matches, because staff and pupils found
            // below are shown with the name of theirs. This loop therefore has to run before
            // theirs.
            schools[std::string(document.id())] = textOr(data, "naam");
            add("school", document.id(), textOr(data, "naam"), title, "");
        }
    // Finds the school's name for a staff member or pupil through the id at the end of the
    // reference's path, so "scholen/s1" gives "s1". A path without a slash is used whole, since
    // npos + 1 wraps to 0. When nothing is found the tenant's title is shown.
    const auto schoolOf = [&](const AnyValue& data, std::string_view key) {
        const auto* reference = data[key];
        if (!reference || !reference->referenceValue()) return title;
        const auto& path = reference->referenceValue()->path;
        const auto found = schools.find(path.substr(path.rfind('/') + 1));
        return found == schools.end() ? title : found->second;
    };
    for (const auto& [collection, type, schoolKey] :
         {std::tuple{"medewerkers", "employee", "hoofdvestiging"}, std::tuple{"leerlingen", "student", "school"}})
        if (auto found = published(engine, tenant, collection).get(Source::server))
            for (const auto& document : found->documents) {
                const AnyValue data(document.data());
                auto name = trimmed(textOr(data, "voornaam") + " " + textOr(data, "tussenvoegsel") + " " +
                                    textOr(data, "achternaam"));
                // With no middle part the join leaves two spaces, "Jan  Jansen", and one is
                // erased. A missing first or last name leaves its spaces at the ends, where
                // trimmed has already removed them.
                if (name.find("  ") != std::string::npos) name.erase(name.find("  "), 1);
                // Documents without the three name parts fall back to the single "naam" field.
                if (name.empty()) name = textOr(data, "naam");
                add(type, document.id(), name, schoolOf(data, schoolKey), textOr(data, "email"));
            }
    // Accounts of all tenants share the default database, so the locale filter separates them. The
    // publish state that published() asks for plays no part here.
    auto accounts = engine.firestore()->collection("accounts").where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant));
    if (auto found = accounts.get(Source::server))
        for (const auto& document : found->documents) {
            const AnyValue data(document.data());
            auto name = textOr(data, "displayName");
            if (name.empty()) name = textOr(data, "email");
            add("account", document.id(), name, title, textOr(data, "email"));
        }
}

Reply searchDirectory(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    const auto* query = text(payload, "query");
    const auto needle = lowered(trimmed(query ? *query : std::string()));
    // The query is trimmed before it is measured, so " a " counts as one character and is refused.
    if (needle.size() < 2) return std::unexpected(functionsError(StatusCode::invalidArgument, "search for 2 characters or more"));
    AnyValue::Array results;
    std::vector<std::pair<std::string, std::string>> tenants;
    auto listed = engine.firestore()
                      ->collection("tenants")
                      .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                      .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
                      .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                      .get(Source::server);
    if (!listed) return std::unexpected(listed.error());
    for (const auto& document : listed->documents) {
        const AnyValue data(document.data());
        auto key = textOr(data, "tenant");
        // A tenant document without a "tenant" field is known by its document id, and one without
        // "titel" by its "naam".
        if (key.empty()) key = std::string(document.id());
        auto title = textOr(data, "titel");
        if (title.empty()) title = textOr(data, "naam");
        tenants.emplace_back(std::move(key), std::move(title));
    }
    // A tenant that is missing from the published list can still be searched; its key then serves
    // as its title.
    const auto titleOf = [&](const std::string& key) {
        const auto found = std::ranges::find(tenants, key, &std::pair<std::string, std::string>::first);
        return found == tenants.end() ? key : found->second;
    };
    // Only a super administrator of "default" who also names "default" gets the search over all
    // listed tenants. The same caller naming "demo" takes the other branch and searches "demo"
    // alone.
    if (who.rootSuper() && tenant == "default") {
        for (const auto& [key, title] : tenants) {
            // Boards are pushed without going through add in searchTenant, so the limit is tested
            // here as well. They come first and leave the remaining places to the hits from within
            // the tenants.
            if (results.size() >= maximumHits) break;
            if (key != "default" && lowered(title).find(needle) != std::string::npos)
                results.push_back(AnyValue(AnyValue::Map{{"type", AnyValue("board")},
                                                         {"id", AnyValue(key)},
                                                         {"label", AnyValue(title)},
                                                         {"context", AnyValue(key)},
                                                         {"targetTenant", AnyValue(AnyValue::Map{{"tenant", AnyValue(key)}})}}));
        }
        // The keys were read from stored documents and have not passed administering's test, so
        // each is checked before it selects a database.
        for (const auto& [key, title] : tenants)
            if (isValidPathSegmentID(key)) searchTenant(engine, key, title, needle, results);
    } else {
        searchTenant(engine, tenant, titleOf(tenant), needle, results);
    }
    return AnyValue(AnyValue::Map{{"results", AnyValue(std::move(results))}});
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

// Gives no value for a member that is missing or not a number. A finite number that intValue does
// not give is cut towards zero by the cast, as 12.9 to 12. Budgets are compared after this step,
// so 0.5 cents becomes 0 and is refused.
std::optional<std::int64_t> wholeNumber(const AnyValue& value, std::string_view key)
{
    const auto* member = value[key];
    if (!member) return std::nullopt;
    if (auto whole = member->intValue()) return whole;
    if (auto number = member->numberValue(); number && std::isfinite(*number)) return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

// Builds "kvc-" and 40 hexadecimal digits, 44 characters in all. The range of random_device
// divides evenly by 16, so taking the remainder favours no digit.
std::string newSecret()
{
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device source;
    std::string secret = "kvc-";
    for (int i = 0; i < 40; ++i) secret.push_back(digits[source() % 16]);
    return secret;
}

// Gives an empty map when the record does not exist yet. writeIntegration can then create it with
// its first change, and issueKey reads the missing "enabled" as switched off.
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
    // No value means no limit, which is different from an empty set: with an empty set codingKeys
    // leaves out every key.
    if (managesCoding(who)) return std::nullopt;
    return staffSchoolReach(engine, tenant, textOr(who.claims, "email"));
}

// Reads the whole collection and drops the keys outside the caller's reach. A key without a school
// compares as an empty text, so a limited caller sees it only if the set holds that text.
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
        // The document's id is added to the copy that is returned, not to the stored key. It is
        // the value liveKey later expects as "sleutelId".
        data["id"] = AnyValue(std::string(document.id()));
        keys.push_back(std::move(data));
    }
    return keys;
}

// Gives the integration record and the keys together. The keys pass through the caller's reach, so
// a plain administrator gets those of his own schools. "integratie" is left out of the reply when
// no record exists, which tells that case from an empty record.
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

// Changes some fields of the integration record and keeps the rest. The whole record is read,
// changed in memory and written back, so leaving out the read would lose the fields that are not
// in changes: switching the API on would drop "allowedSchoolIds".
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
    // Tests whether the member is a Boolean, not whether it is true; false passes and switches the
    // API off.
    if (!enabled || !enabled->boolValue()) return std::unexpected(functionsError(StatusCode::invalidArgument, "enabled is a Boolean"));
    // Both fields are written together so that the status follows the switch: true stores "ready"
    // and false stores "disabled". Keys are not touched, but issueKey refuses new ones while
    // "enabled" is false.
    return writeIntegration(engine, tenant, {{"enabled", *enabled},
                                             {"provisioningStatus", AnyValue(*enabled->boolValue() ? "ready" : "disabled")}});
}

// One body for two lists, with the template argument choosing the field. The list sent replaces
// the stored one as a whole, so a caller adding one school sends the others again. An empty list
// passes the check and is stored as such.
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
    // Also refuses a budget that is missing or not a number, for which wholeNumber gives no value.
    if (!budget || *budget <= 0) return invalid("budgetCents above 0");
    AnyValue::Map fields{{"budgetCents", AnyValue(*budget)}, {"autoRenew", AnyValue(flag(payload, "autoRenew"))}};
    // The renewal amounts are demanded only when renewal is on, and left out of the result
    // otherwise. A new key then simply lacks them, while updateCodingBudget has to clear the old
    // ones itself.
    if (flag(payload, "autoRenew")) {
        const auto amount = wholeNumber(payload, "autoRenewAmountCents");
        const auto limit = wholeNumber(payload, "autoRenewLimitCents");
        if (!amount || *amount <= 0 || !limit || *limit < 0) return invalid("renewal amounts in cents");
        fields["autoRenewAmountCents"] = AnyValue(*amount);
        fields["autoRenewLimitCents"] = AnyValue(*limit);
    }
    // A date that is left out is stored as null, so the result holds both fields in either case.
    // On an update this means that leaving out "validUntil" removes the earlier end date.
    for (const char* key : {"validFrom", "validUntil"}) {
        const auto* value = payload[key];
        if (value && !value->isNull() && !value->stringValue()) return invalid(std::string(key) + " is a date text or null");
        fields[key] = value ? *value : AnyValue();
    }
    // The dates are compared as texts, which follows the calendar for ISO dates: "2025-02-01"
    // comes after "2025-01-31". Equal dates are refused, and a null on either side skips the
    // comparison.
    if (const auto* from = fields["validFrom"].stringValue(), *until = fields["validUntil"].stringValue();
        from && until && *until <= *from)
        return invalid("validUntil after validFrom");
    return fields;
}

// Carries the full secret from issueKey to the reply. The stored key holds no more than its
// beginning, so this is the one moment at which the secret can be handed over.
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
    // The actor and budget are checked before anything is read, and the switch before the keys, so
    // a refused request writes nothing and creates no secret.
    auto record = codingRecord(engine, tenant);
    if (!record) return std::unexpected(record.error());
    if (!flag(AnyValue(*record), "enabled")) return std::unexpected(functionsError(StatusCode::failedPrecondition, "the coding API is switched off"));
    auto keys = codingKeys(engine, who, tenant);
    if (!keys) return std::unexpected(keys.error());
    // Both callers of issueKey have required managesCoding, so codingKeys applies no reach here
    // and a key at another school counts too. A revoked key does not count, which lets the person
    // receive a new one. A key past its "validUntil" still does, since only the status is read.
    if (std::ranges::any_of(*keys, [&](const AnyValue::Map& key) {
            const AnyValue value(key);
            return textOr(value, "actorId") == actorID && textOr(value, "status") != "revoked";
        }))
        return std::optional<IssuedKey>{};
    IssuedKey issued{newSecret(), {}};
    // The checked budget fields form the base of the document. The describing fields are copied by
    // name from the payload, so other members the caller sends are not stored, and the fields set
    // after them, such as status and spentCents, do not come from the payload.
    auto data = std::move(*fields);
    for (const char* key : {"accountId", "actorType", "actorId", "actorName", "actorEmail", "schoolId", "schoolName",
                            "groepId", "groepName"})
        if (const auto* value = text(actor, key)) data[key] = AnyValue(*value);
    data["tenantId"] = AnyValue(tenant);
    data["env"] = AnyValue("production");
    data["status"] = AnyValue("active");
    // Twelve characters are "kvc-" and the first 8 of the 40 digits: enough to recognise a key in
    // a list, while the other 32 digits are not stored.
    data["keyPrefix"] = AnyValue(issued.secret.substr(0, 12));
    data["spentCents"] = AnyValue(std::int64_t{0});
    data["createdBy"] = AnyValue(who.uid);
    auto added = tenantDatabase(engine, tenant)->collection("coderenSleutels").add(data);
    if (!added) return std::unexpected(added.error());
    // The id exists only once the document has been added, so it is filled in last.
    issued.id = std::string(added->id());
    return std::optional<IssuedKey>(std::move(issued));
}

Reply createCodingKey(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    auto issued = issueKey(engine, who, tenant, payload);
    if (!issued) return std::unexpected(issued.error());
    // issueKey reports a person who already has a key as success without a key. For a single
    // request that is turned into an error; the bulk function makes it a "skipped" row.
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
    // Elements are handled one after another and issueKey reads the stored keys again for each, so
    // a person named twice gets a key from the first element and "skipped" from the second.
    for (const auto& element : *keys->arrayValue()) {
        const auto tenant = textOr(element, "tenantId");
        // Stands in for the check that administering makes elsewhere, since signedIn passes no
        // tenant on. The id is tested first because the tenant goes on to name a database.
        if (!isValidPathSegmentID(tenant) || !who.administers(tenant) || !managesCoding(who))
            return std::unexpected(codingManagersOnly());
        AnyValue::Map result{{"actorId", AnyValue(textOr(element, "actorId"))}, {"actorName", AnyValue(textOr(element, "actorName"))},
                             {"actorEmail", AnyValue(textOr(element, "actorEmail"))}};
        auto issued = issueKey(engine, who, tenant, element);
        // An error on one element, such as a budget of 0, becomes a row with its reason and the
        // loop goes on. The rows keep the order of the request and repeat the actor's id, name and
        // address, so the console can match them.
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

// Finds a key that may still be changed and gives its reference for the write. Both the budget
// update and the revocation pass through here, which makes "revoked" final: neither can alter such
// a key, and revoking it a second time is failed-precondition.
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
    // The write below merges, so fields left out keep their old value. budgetFields gives no
    // renewal amounts when renewal is off, and without these nulls a key once renewed by 500 cents
    // would go on showing that amount.
    if (!flag(payload, "autoRenew")) {
        (*fields)["autoRenewAmountCents"] = AnyValue();
        (*fields)["autoRenewLimitCents"] = AnyValue();
    }
    // Merging keeps what the payload does not carry, such as the actor, "keyPrefix" and the
    // "spentCents" counted so far.
    if (auto written = document->set(*fields, true); !written) return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"ok", AnyValue(true)}});
}

Reply revokeCodingKey(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    if (!managesCoding(who)) return std::unexpected(codingManagersOnly());
    auto document = liveKey(engine, tenant, payload);
    if (!document) return std::unexpected(document.error());
    // The key stays stored with a new status instead of being deleted. codingReport does not look
    // at the status, so the usage of a revoked key still counts, and issueKey may now give the
    // person another one.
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
    // Checks the length and the order, not the digits. Texts of the same ISO form compare like the
    // dates they stand for, which the test of each day below relies on as well.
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
        // The school narrows what codingKeys has already limited to the caller's reach, so naming
        // a school outside it gives an empty report and not an error.
        if (school != "all" && textOr(key, "schoolId") != school) continue;
        const auto* usage = key["usage"];
        if (!usage || !usage->arrayValue()) continue;
        const auto actor = textOr(key, "actorId");
        // Keys are gathered per person: a revoked key and its successor add up in one row.
        // try_emplace leaves an existing row alone, so the names come from the first key met,
        // while "groepName" is taken from the last key that has one.
        auto [entry, fresh] = people.try_emplace(actor, AnyValue::Map{{"actorId", AnyValue(actor)},
                                                                      {"actorName", AnyValue(textOr(key, "actorName"))},
                                                                      {"schoolName", AnyValue(textOr(key, "schoolName"))},
                                                                      {"requests", AnyValue(std::int64_t{0})},
                                                                      {"weightedTokens", AnyValue(std::int64_t{0})},
                                                                      {"costCents", AnyValue(std::int64_t{0})}});
        // The map sorts by actor id; this list keeps the order in which people were first met, and
        // the reply follows it.
        if (fresh) order.push_back(actor);
        if (const auto* group = text(key, "groepName")) entry->second["groepName"] = AnyValue(*group);
        for (const auto& day : *usage->arrayValue()) {
            const auto date = textOr(day, "date");
            // Both ends count: from "2025-03-01" to "2025-03-31" takes in 31 days. The row was
            // made before this test, so a person whose days all fall outside the period is still
            // listed, with zeros.
            if (date < from || date > to) continue;
            // Adds one figure to the person's row and to the total in the same step, so the total
            // equals the sum of the rows. The row's figure can be dereferenced because each of the
            // three fields started as a whole 0. A figure missing from a day counts as 0.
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

// Invoice processing: the tenant's administrations ("factuurAdministraties") and the pipeline's work items
// ("factuurWerk", one document per administration, mailbox and message key). Refusals are "INVOICE." keys.
BackendError invoiceError(StatusCode code, std::string key) { return functionsError(code, std::move(key)); }

// Joins the three parts that identify a work item: administration "a1", mailbox "m1" and key "k1"
// give "a1__m1__k1". The order and the double underscores are part of the stored ids, so changing
// them would leave existing items unfound.
std::string workDocumentID(const AnyValue& payload)
{
    return textOr(payload, "administrationId") + "__" + textOr(payload, "mailboxId") + "__" + textOr(payload, "key");
}

// One function serves the whole invoice screen and picks its branch by "action"; an action that
// matches none ends in the refusal at the bottom. Lists are returned as a bare array, the other
// replies as a map. Changes to administrations and work items must name the version they were
// based on, so that two people editing at once do not overwrite each other.
Reply invoiceProcessing(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    const auto action = textOr(payload, "action");
    const auto database = tenantDatabase(engine, tenant);
    // Reads a whole collection and keeps the documents that the test accepts. The test runs before
    // the document is moved into the list, since it would be empty afterwards.
    const auto list = [&](std::string_view collection, const std::function<bool(const AnyValue&)>& keep) -> Reply {
        auto found = database->collection(collection).get(Source::server);
        if (!found) return std::unexpected(found.error());
        AnyValue::Array items;
        for (const auto& document : found->documents) {
            AnyValue data(document.data());
            if (keep(data)) items.push_back(std::move(data));
        }
        return AnyValue(std::move(items));
    };
    if (action == "availability") {
        auto document = database->document("integraties/factuurverwerking").get(Source::server);
        if (!document) return std::unexpected(document.error());
        // A record without the field reads as not available.
        return AnyValue(AnyValue::Map{{"available", AnyValue(flag(AnyValue(document->data()), "available"))}});
    }
    if (action == "bootstrap") {
        auto document = database->document("integraties/factuurverwerking").get(Source::server);
        if (!document) return std::unexpected(document.error());
        const bool board = who.rootSuper() || flag(who.claims, "badmin") || flag(who.claims, "super");
        return AnyValue(AnyValue::Map{{"environment", AnyValue(document->data())},
                                      {"capabilities", AnyValue(AnyValue::Map{{"read", AnyValue(true)},
                                                                              {"create", AnyValue(board)},
                                                                              {"update", AnyValue(true)}})}});
    }
    if (action == "administrations") return list("factuurAdministraties", [](const AnyValue&) { return true; });
    if (action == "workItems") {
        const auto* state = text(payload, "state");
        // A missing state is refused, while an empty one is accepted and lists the items of all
        // states.
        if (!state) return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.STATE_REQUIRED"));
        return list("factuurWerk", [&](const AnyValue& item) { return state->empty() || textOr(item, "state") == *state; });
    }
    if (action == "saveAdministration") {
        const auto* config = payload["config"];
        const auto* expectedValue = payload["expectedVersion"];
        const auto expectedOptional = expectedValue ? expectedValue->intValue() : std::nullopt;
        // A version that is missing or not a whole number becomes -1, so the single test below 0
        // refuses it together with negative ones.
        const std::int64_t expected = expectedOptional.value_or(-1);
        if (!config || !config->mapValue() || expected < 0) return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.INVALID"));
        const auto id = trimmed(textOr(*config, "id"));
        const auto destination = trimmed(textOr(*config, "destination"));
        const auto at = destination.find('@');
        if (!isValidPathSegmentID(id) || trimmed(textOr(*config, "name")).empty() || trimmed(textOr(*config, "mailboxId")).empty() ||
            at == std::string::npos || at == 0 || destination.find('.', at) == std::string::npos || destination.back() == '.')
            return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.INVALID"));
        auto document = database->collection("factuurAdministraties").document(id);
        auto stored = document.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        const AnyValue storedData(stored->exists() ? stored->data() : AnyValue::Map{});
        const auto* current = storedData["version"];
        // Nothing stored counts as version 0, the version a caller names to create an
        // administration.
        const std::int64_t storedVersion = current && current->intValue() ? *current->intValue() : 0;
        // A new administration is written at version 0 only when nothing is stored under its id.
        if (storedVersion != expected || (stored->exists() && expected == 0))
            return std::unexpected(invoiceError(StatusCode::failedPrecondition, "INVOICE.VERSION_CONFLICT"));
        // Starts from the configuration as sent and then sets the id, version and editor, so
        // values the caller sent for those three do not survive. Stored fields that the
        // configuration lacks are not carried over.
        auto record = *config->mapValue();
        record["id"] = AnyValue(id);
        // The step up is what makes the conflict test work. With 3 stored and 3 expected the
        // record is written as 4; a second editor who also read 3 is then refused.
        record["version"] = AnyValue(expected + 1);
        record["updatedBy"] = AnyValue(who.uid);
        if (auto written = document.set(record); !written) return std::unexpected(written.error());
        return AnyValue(std::move(record));
    }
    // The three actions on a single work item share the lookup, so an unknown item gets the same
    // not-found answer in each.
    if (action == "workDetail" || action == "workArtifact" || action == "reviewWork") {
        auto document = database->collection("factuurWerk").document(workDocumentID(payload));
        auto stored = document.get(Source::server);
        if (!stored) return std::unexpected(stored.error());
        if (!stored->exists()) return std::unexpected(invoiceError(StatusCode::notFound, "INVOICE.NOT_FOUND"));
        auto item = stored->data();
        // A copy taken before any change. The review below edits item and goes on reading the
        // earlier history and version from here.
        const AnyValue read(item);
        if (action == "workDetail") return AnyValue(std::move(item));
        if (action == "workArtifact") {
            const auto name = textOr(payload, "name");
            const auto* artifacts = read["artifacts"];
            if (artifacts && artifacts->arrayValue())
                for (const auto& artifact : *artifacts->arrayValue())
                    if (textOr(artifact, "name") == name)
                        return AnyValue(AnyValue::Map{{"name", AnyValue(name)}, {"base64", AnyValue(textOr(artifact, "base64"))}});
            return std::unexpected(invoiceError(StatusCode::notFound, "INVOICE.NOT_FOUND"));
        }
        const auto decision = textOr(payload, "decision");
        // "dryRun" is accepted like the others but sets no state below; it leaves a history entry
        // and a higher version.
        if (decision != "approve" && decision != "dryRun" && decision != "retry" && decision != "reject")
            return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.INVALID"));
        if (trimmed(textOr(payload, "reason")).empty())
            return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.REASON_REQUIRED"));
        // A review answers the version it was read at; an item changed since is refused.
        const auto* version = read["version"];
        const auto* expected = payload["expectedVersion"];
        // An item without a version counts as 0, so its first review must name 0. An
        // expectedVersion that is not a whole number gives no value, which is unequal to any
        // version and is refused as a conflict.
        const auto storedVersion = version && version->intValue() ? *version->intValue() : 0;
        if (!expected || expected->intValue() != storedVersion)
            return std::unexpected(invoiceError(StatusCode::failedPrecondition, "INVOICE.VERSION_CONFLICT"));
        // Approval alone depends on the item's condition: it must be "ready" and have
        // "accountingReady" set. Rejecting and retrying are accepted from any state.
        if (decision == "approve" && (textOr(AnyValue(item), "state") != "ready" || !flag(AnyValue(item), "accountingReady")))
            return std::unexpected(invoiceError(StatusCode::failedPrecondition, "INVOICE.NOT_READY"));
        if (decision == "approve") item["state"] = AnyValue("approved");
        if (decision == "reject") item["state"] = AnyValue("rejected");
        if (decision == "retry") item["state"] = AnyValue("queued");
        AnyValue::Array history;
        // Earlier entries are copied first, so the new one comes last. A history that is missing
        // or not a list starts empty.
        if (const auto* old = read["history"]; old && old->arrayValue()) history = *old->arrayValue();
        // The decision is put before the given reason, as in "reject: wrong supplier", because the
        // entry has no field of its own for it.
        history.push_back(AnyValue(AnyValue::Map{{"createdAt", AnyValue(describeNow())},
                                                 {"actor", AnyValue(textOr(who.claims, "email"))},
                                                 {"reason", AnyValue(decision + ": " + textOr(payload, "reason"))}}));
        item["history"] = AnyValue(std::move(history));
        // Goes up for each decision, "dryRun" included, so anyone who read the item before must
        // read it again before deciding.
        item["version"] = AnyValue(storedVersion + 1);
        if (auto written = document.set(item); !written) return std::unexpected(written.error());
        return AnyValue(std::move(item));
    }
    return std::unexpected(invoiceError(StatusCode::invalidArgument, "INVOICE.UNKNOWN_ACTION"));
}

// An organisation's tool server: its address and scopes stay here, under an identifier the console
// chose, so the tenant's "mcpServers" record refers to it by that identifier alone.
Reply registerTenantConnector(LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload)
{
    // administering lets a plain "admin" through for his own tenant; registering a server needs
    // one of the two wider claims as well.
    if (!flag(who.claims, "badmin") && !flag(who.claims, "super"))
        return std::unexpected(functionsError(StatusCode::permissionDenied, "board administrators only"));
    const auto connectorID = textOr(payload, "connectorId");
    if (!isValidPathSegmentID(connectorID) || connectorID.size() > 128)
        return std::unexpected(functionsError(StatusCode::invalidArgument, "connectorId is not a plain identifier"));
    const auto baseURL = textOr(payload, "baseUrl");
    const auto authType = textOr(payload, "authType");
    if (textOr(payload, "name").empty()) return std::unexpected(functionsError(StatusCode::invalidArgument, "name the server"));
    if (!lowered(baseURL).starts_with("https://")) return std::unexpected(functionsError(StatusCode::invalidArgument, "baseUrl must be https"));
    if (authType != "none" && authType != "oauth" && authType != "bearer" && authType != "api-key")
        return std::unexpected(functionsError(StatusCode::invalidArgument, "unknown authType"));
    // Connectors of all tenants share one collection in the default database, so an identifier can
    // be taken by only one of them. The ownership test below has to come before the write, which
    // would otherwise replace another tenant's registration.
    auto document = engine.firestore()->collection("mcpConnectors").document(connectorID);
    auto existing = document.get(Source::server);
    if (!existing) return std::unexpected(existing.error());
    if (existing->exists()) {
        const auto* owner = existing->get("tenant");
        // A stored connector without a readable owner is refused too, instead of going to whoever
        // asks first. The owner itself may register again and so change the address or scopes.
        if (!owner || !owner->stringValue() || *owner->stringValue() != tenant)
            return std::unexpected(functionsError(StatusCode::permissionDenied, "the identifier belongs to another organisation"));
    }
    AnyValue::Map registration{{"tenant", AnyValue(tenant)}, {"name", AnyValue(textOr(payload, "name"))},
                               {"baseUrl", AnyValue(baseURL)}, {"authType", AnyValue(authType)},
                               {"registeredBy", AnyValue(who.uid)}};
    // Copies the optional settings that are present. The write below does not merge, so a setting
    // left out of a repeated registration is gone afterwards.
    for (const char* key : {"tenantId", "allowedTools", "requiredScopes", "allowedRoles", "apiKeyHeader"})
        if (const AnyValue* value = payload[key]) registration[key] = *value;
    if (auto written = document.set(registration); !written) return std::unexpected(written.error());
    return AnyValue(AnyValue::Map{{"connectorId", AnyValue(connectorID)}, {"status", AnyValue("active")}});
}

} // namespace

// The second argument of administering is the payload member that holds the tenant. It differs
// between functions, "tenant" for some and "tenantId" for others; with the wrong one a call is
// refused with "name the tenant" before its handler runs.
void registerAdminFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    auto& registry = backend->functionRegistry();
    registry.registerFunction("searchAdminDirectoryFn", administering(backend, "tenant", searchDirectory));
    registry.registerFunction("getCoderenApiIntegratie", administering(backend, "tenantId", codingIntegration));
    registry.registerFunction("getCoderenApiBeheer", administering(backend, "tenantId", codingManagement));
    registry.registerFunction("setCoderenApiEnabled", administering(backend, "tenantId", setCodingEnabled));
    registry.registerFunction("setCoderenAllowedSchools", administering(backend, "tenantId", setCodingAllowed<true>));
    registry.registerFunction("setCoderenAllowedModels", administering(backend, "tenantId", setCodingAllowed<false>));
    registry.registerFunction("createCoderenApiKey", administering(backend, "tenantId", createCodingKey));
    registry.registerFunction("updateCoderenApiKeyBudget", administering(backend, "tenantId", updateCodingBudget));
    registry.registerFunction("revokeCoderenApiKey", administering(backend, "tenantId", revokeCodingKey));
    registry.registerFunction("getCoderenRapportage", administering(backend, "tenantId", codingReport));
    // Registered through signedIn because its payload names a tenant in each element and none at
    // the top.
    registry.registerFunction("bulkCreateCoderenApiKeys", signedIn(backend, bulkCreateCodingKeys));
    registry.registerFunction("invoiceProcessing", administering(backend, "tenant", invoiceProcessing));
    registry.registerFunction("registerMcpHttpConnector", administering(backend, "tenant", registerTenantConnector));
    registerWelcomeMailFunction(*backend);
    // Fits operations that take the caller's claims to the shape administering calls, which passes
    // a Caller. The operation is captured by value, because the registered function is called long
    // after this one has returned.
    const auto moves = [](auto operation) {
        return [operation](LocalBackend& engine, const Caller& who, const std::string& tenant, const AnyValue& payload) {
            return operation(engine, who.claims, tenant, payload);
        };
    };
    registry.registerFunction("moveStudentsToGroup", administering(backend, "tenant", moves(moveStudentsToGroup)));
    registry.registerFunction("assignEmployeesToSchool", administering(backend, "tenant", moves(assignEmployeesToSchool)));
    registerDocumentTemplateFunctions(backend);
    registerBrandingLogoFunctions(backend);
    registerBudgetFunctions(backend);
    registerLogbookFunctions(backend);
    registerSchoolSyncFunctions(backend);
    registerUsageFunctions(backend);
}

} // namespace CloudBackend

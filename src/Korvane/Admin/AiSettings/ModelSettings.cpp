// The rules over the organisation's stored AI model settings and prompts, and their load and save.

#include "Korvane/Admin/AiSettings/ModelSettings.h"

#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Records/AdminRecords.h"

#include "Korvane/Backend/ModelThreads.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Session/RoleRights.h"

#include <QPointer>

#include <algorithm>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;
using DesktopCore::JSONValue;

namespace {

// Reads stored records as loose maps in which a value of the wrong type counts as absent, and
// turns them into complete provider settings, prompts and write permissions. The fetch functions
// query records and add a "_native" flag that says whether the user may write. The write functions
// take such a target back, read the record again in a transaction and refuse if the values they
// compare have changed since the load. The model's functions at the end run these with a captured
// scope and pass on the outcome.
const SettingsMap* mapAt(const SettingsMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.mapValue();
}
bool contains(const std::vector<std::string>& values, std::string_view value)
{
    return std::ranges::find(values, value) != values.end();
}
// The list of string-keyed maps under `key`; anything else (or a list holding anything else) is empty.
AnyValue::Array selectionsOf(const SettingsMap& settings)
{
    const auto found = settings.find("providerSelections");
    if (found == settings.end() || !found->second.arrayValue()) return {};
    const auto& list = *found->second.arrayValue();
    if (!std::ranges::all_of(list, [](const AnyValue& entry) { return entry.mapValue() != nullptr; })) return {};
    return list;
}
// Each entry needs a provider that is known after renaming and a known quality, so "mistral" with
// "combined" passes and an entry without a provider fails. A missing or malformed list passes,
// because selectionsOf then gives nothing to check.
bool selectionsValid(const SettingsMap& settings)
{
    for (const auto& entry : selectionsOf(settings)) {
        const auto& selection = *entry.mapValue();
        const auto* provider = recordTextAt(selection, "provider");
        const auto* quality = recordTextAt(selection, "quality");
        if (!contains(chatProviders(), canonicalProvider(provider ? *provider : std::string())) || !quality
            || !contains(providerTiers(), *quality))
            return false;
    }
    return true;
}
AnyValue::Array toArray(const std::vector<SettingsMap>& maps)
{
    AnyValue::Array array;
    for (const auto& map : maps) array.emplace_back(map);
    return array;
}
AnyValue::Array toArray(const std::vector<std::string>& texts)
{
    AnyValue::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return array;
}
// Descends through section, collection and "update"; a missing level grants nothing. The flags
// alleRecords and tenantRecords are each enough alone, while eigenRecords also needs the record's
// createdBy to equal the user's uid.
bool grantsUpdate(const JSONValue::Object& rights, const AdminScope& scope, const SettingsMap& record,
                  std::string_view section = "default", std::string_view collection = "tenants")
{
    const auto* defaults = rights.find(section);
    const auto* tenants = defaults && defaults->objectValue() ? defaults->objectValue()->find(collection) : nullptr;
    const auto* update = tenants && tenants->objectValue() ? tenants->objectValue()->find("update") : nullptr;
    if (!update || !update->objectValue()) return false;
    // A flag that is missing or not a boolean counts as false.
    const auto flag = [&](std::string_view key) {
        const auto* value = update->objectValue()->find(key);
        return value && value->boolValue().value_or(false);
    };
    if (flag("alleRecords") || flag("tenantRecords")) return true;
    const auto* meta = mapAt(record, "_fl_meta_");
    const auto* creator = meta ? recordTextAt(*meta, "createdBy") : nullptr;
    // The empty uid is ruled out first, so a record whose createdBy is empty does not count as the
    // user's own.
    return flag("eigenRecords") && creator && !scope.uid.empty() && *creator == scope.uid;
}
// A record without settings gives an empty map, so the comparison in writeModelSettings treats
// absent and empty settings alike.
SettingsMap storedModelSettings(const SettingsMap& record)
{
    const auto* stored = mapAt(record, "aiModelConfig");
    return stored ? *stored : SettingsMap{};
}
AdminError refused() { return unavailableFailure(); }
// Gives empty text when no creator is stored, so two reads of a record without one still compare
// equal in writePrompts.
std::string creatorOf(const SettingsMap& record)
{
    const auto* meta = mapAt(record, "_fl_meta_");
    const auto* creator = meta ? recordTextAt(*meta, "createdBy") : nullptr;
    return creator ? *creator : std::string();
}
// Reads the "tenant" section of the rights, where canUpdateTenantRecord reads "default", and does
// not add the guest and pupil roles. One granting entry among the user's roles is enough.
bool rightsGrant(const AdminScope& scope, const SettingsMap& record, std::string_view collection)
{
    const auto roles = scope.context.roles();
    return std::ranges::any_of(allRoleRights(), [&](const JSONValue::Object& entry) {
        const auto* id = entry.find("id");
        return id && id->stringValue() && contains(roles, *id->stringValue()) && grantsUpdate(entry, scope, record, "tenant", collection);
    });
}
// A school target is its own school; for another target the reference in its "school" field
// decides.
std::optional<std::string> schoolOf(const NativeAiPolicyTarget& target)
{
    if (target.scope == "school") return target.sourceID;
    const auto found = target.data.find("school");
    return referenceID(found == target.data.end() ? nullptr : &found->second);
}
// The tenant's prompts need the role badmin or super first and the right to update the tenant
// record second. A school or group must lie in one of the given schools, which holds for super as
// well; after that super may write and others need an update right on the collection. Other scopes
// are refused.
bool canWritePrompts(const AdminScope& scope, const std::vector<AdminSchool>& schools, const NativeAiPolicyTarget& target)
{
    if (target.scope == "tenant") {
        if (!scope.hasRole("badmin") && !scope.hasRole("super")) return false;
        return canUpdateTenantRecord(scope, target.data, allRoleRights());
    }
    if (target.scope != "school" && target.scope != "groep") return false;
    const auto school = schoolOf(target);
    if (!school || !holdsSchool(schools, *school)) return false;
    if (scope.hasRole("super")) return true;
    return rightsGrant(scope, target.data, target.scope == "school" ? "scholen" : "groepen");
}

} // namespace

// The transactions read a document by its path, which tests none of the conditions
// fetchTenantRecord puts in its query, so they are checked here on the data itself.
bool isTenantRecordHere(const SettingsMap& record, const AdminScope& scope)
{
    const auto* meta = mapAt(record, "_fl_meta_");
    if (!meta) return false;
    const auto is = [&](const SettingsMap& fields, std::string_view key, std::string_view expected) {
        const auto* text = recordTextAt(fields, key);
        return text && *text == expected;
    };
    if (!is(*meta, "env", "production") || !is(*meta, "schema", "tenant") || !is(*meta, "status", "publish")) return false;
    const auto& tenant = scope.context.tenant.tenant;
    // The shared tenant records leave their locale empty and name the tenant in "tenant".
    return is(*meta, "locale", tenant) || is(record, "tenant", tenant);
}

// Serves both as the set of accepted names and as the default order that providerOrder falls back
// on, so rearranging it changes what users without a stored order see.
const std::vector<std::string>& chatProviders()
{
    static const std::vector<std::string> providers{"openai", "anthropic", "google", "european"};
    return providers;
}
const std::vector<std::string>& providerTiers()
{
    static const std::vector<std::string> tiers{"highQuality", "costEffective", "combined", "disabled"};
    return tiers;
}
// Names it does not know come back unchanged, so a caller that needs a valid provider must still
// look the result up in chatProviders.
std::string canonicalProvider(std::string_view provider)
{
    if (provider == "mistral" || provider == "blackForestLabs") return "european";
    return std::string(provider);
}

// Puts the stored order first, appends the default one and keeps the first occurrence of each
// known name, so the result holds each chat provider exactly once. A stored "mistral", "google",
// "european", "foo" gives european, google, openai, anthropic. A stored list with one entry that
// is not text is ignored as a whole.
std::vector<std::string> providerOrder(const SettingsMap& settings)
{
    std::vector<std::string> candidates;
    if (const auto found = settings.find("providerOrder"); found != settings.end() && found->second.arrayValue()) {
        const auto& list = *found->second.arrayValue();
        if (std::ranges::all_of(list, [](const AnyValue& entry) { return entry.stringValue() != nullptr; }))
            for (const auto& entry : list) candidates.push_back(canonicalProvider(*entry.stringValue()));
    }
    std::ranges::copy(chatProviders(), std::back_inserter(candidates));
    std::vector<std::string> order;
    for (auto& candidate : candidates)
        if (contains(chatProviders(), candidate) && !contains(order, candidate)) order.push_back(std::move(candidate));
    return order;
}

SettingsMap selectionForProvider(std::string_view provider, const AnyValue::Array& selections)
{
    SettingsMap chosen;
    for (const auto& entry : selections) {
        const auto* selection = entry.mapValue();
        const auto* stored = selection ? recordTextAt(*selection, "provider") : nullptr;
        // The loop runs on after a match, so when "mistral" and "european" are both stored the
        // later entry wins as a whole; the two are not merged.
        if (stored && canonicalProvider(*stored) == provider) chosen = *selection;
    }
    // Replaces a stored older name by the one asked for, because settingSelectionValue compares
    // names exactly.
    chosen.insert_or_assign("provider", AnyValue(provider));
    const auto* quality = recordTextAt(chosen, "quality");
    // A provider without a stored selection, or with an unknown quality, ends up as highQuality;
    // other keys of a stored entry are kept.
    if (!quality || !contains(providerTiers(), *quality)) chosen.insert_or_assign("quality", AnyValue("highQuality"));
    return chosen;
}

// Gives one selection per chat provider in display order, including those for which nothing is
// stored.
std::vector<SettingsMap> providerSelections(const SettingsMap& settings)
{
    const auto stored = selectionsOf(settings);
    std::vector<SettingsMap> selections;
    for (const auto& provider : providerOrder(settings)) selections.push_back(selectionForProvider(provider, stored));
    return selections;
}

// A selection of another provider comes back untouched, which lets withProviderChoice pass its
// whole list through here.
SettingsMap settingSelectionValue(SettingsMap selection, std::string_view provider, std::string_view key,
                                  AnyValue value)
{
    const auto* stored = recordTextAt(selection, "provider");
    if (!stored || *stored != provider) return selection;
    // Worked out before the value is moved into the selection, since it could not be read reliably
    // afterwards. Choosing "disabled" switches includeTopModel off, while "combined" leaves it as
    // it was.
    const bool clearsTopModel = key == "quality" && !(value.stringValue() && *value.stringValue() == "combined");
    selection.insert_or_assign(std::string(key), std::move(value));
    if (clearsTopModel) selection.insert_or_assign("includeTopModel", AnyValue(false));
    return selection;
}

// Swaps the provider with the one `step` places away: google with step -1 turns openai, anthropic,
// google, european into openai, google, anthropic, european. Only the order is written, because
// providerSelections arranges the selections by it when they are read.
SettingsMap movingProvider(SettingsMap settings, std::string_view provider, int step)
{
    auto order = providerOrder(settings);
    const auto found = std::ranges::find(order, provider);
    if (found == order.end()) return settings;
    const auto from = static_cast<long>(found - order.begin());
    // Signed arithmetic, so that moving the first provider up gives -1 and is caught by the range
    // check instead of wrapping round.
    const auto to = from + step;
    if (to < 0 || to >= static_cast<long>(order.size())) return settings;
    std::swap(order[static_cast<std::size_t>(from)], order[static_cast<std::size_t>(to)]);
    settings.insert_or_assign("providerOrder", AnyValue(toArray(order)));
    return settings;
}

// Stores the full order and a selection for each provider, even when only one choice changes, so
// gaps and older names in the stored settings are filled in and replaced on the way.
SettingsMap withProviderChoice(SettingsMap settings, std::string_view provider, std::string_view key, AnyValue value)
{
    auto selections = providerSelections(settings);
    // The value is copied in each round; moving it would leave nothing for the matching provider
    // if that comes later in the list.
    for (auto& selection : selections)
        selection = settingSelectionValue(std::move(selection), provider, key, value);
    settings.insert_or_assign("providerOrder", AnyValue(toArray(providerOrder(settings))));
    settings.insert_or_assign("providerSelections", AnyValue(toArray(selections)));
    return settings;
}

// Falls back to openai when no provider is stored. Another name is returned even if it cannot
// serve here, such as "google", and workingModelSettings deals with that.
std::string backgroundProvider(const SettingsMap& settings)
{
    const auto* provider = recordTextAt(settings, "provider");
    return provider ? canonicalProvider(*provider) : std::string("openai");
}

// The background provider may be absent, openai or a name that becomes european. The pupils'
// settings under "students" are optional, and only their selections are checked.
bool modelSettingsValid(const SettingsMap& settings)
{
    if (const auto* provider = recordTextAt(settings, "provider");
        provider && *provider != "openai" && canonicalProvider(*provider) != "european")
        return false;
    if (!selectionsValid(settings)) return false;
    const auto* students = mapAt(settings, "students");
    return !students || selectionsValid(*students);
}

// A stored background provider that modelSettingsValid would refuse, such as "anthropic", is
// replaced by openai, so that it does not block a later save. A stored "mistral" is kept as it is.
SettingsMap workingModelSettings(const SettingsMap& record)
{
    auto settings = storedModelSettings(record);
    if (const auto background = backgroundProvider(settings); background != "openai" && background != "european")
        settings.insert_or_assign("provider", AnyValue("openai"));
    return settings;
}

// A group has no prompt for staff, so promptsValid refuses medewerkerSysteemprompt there.
std::vector<std::string> storablePromptKeys(std::string_view scope)
{
    if (scope == "groep") return {"leerlingSysteemprompt"};
    return {"leerlingSysteemprompt", "medewerkerSysteemprompt"};
}

// An empty map is refused, as there would be nothing to write. The limit counts bytes and not
// characters: in UTF-8 an accented letter takes two or more.
bool promptsValid(std::string_view scope, const std::map<std::string, std::string, std::less<>>& prompts)
{
    if (prompts.empty()) return false;
    const auto allowed = storablePromptKeys(scope);
    return std::ranges::all_of(prompts, [&](const auto& entry) {
        return contains(allowed, entry.first) && entry.second.size() <= maximumPromptBytes;
    });
}

std::string_view promptScopeCaptionKey(std::string_view scope)
{
    if (scope == "tenant") return "ADMIN.POLICY_COMMON.ENVIRONMENT";
    if (scope == "school") return "ADMIN.POLICY_COMMON.SCHOOL";
    if (scope == "groep") return "ADMIN.POLICY_COMMON.GROUP";
    return "ADMIN.PROMPTS.TITLE";
}

// A missing prompt reads as empty text, so writePrompts sees no change between a field that is
// absent and one that is empty.
std::string storedPrompt(const SettingsMap& record, std::string_view key)
{
    const auto* text = recordTextAt(record, key);
    return text ? *text : std::string();
}

// Super passes without a look at the rights; for others one entry that belongs to a counted role
// and grants the update is enough.
bool canUpdateTenantRecord(const AdminScope& scope, const SettingsMap& record, const std::vector<JSONValue::Object>& rights)
{
    if (scope.hasRole("super")) return true;
    auto roles = scope.context.roles();
    // The guest and pupil rights count for everyone, so a catalogue granting them counts too.
    roles.insert(roles.end(), {"gast", "leerling"});
    return std::ranges::any_of(rights, [&](const JSONValue::Object& entry) {
        const auto* id = entry.find("id");
        return id && id->stringValue() && contains(roles, *id->stringValue()) && grantsUpdate(entry, scope, record);
    });
}

// Has no shortcut for super, unlike canUpdateTenantRecord: the rights entries alone decide.
bool canUpdateSchoolRecord(const AdminScope& scope, const SettingsMap& record) { return rightsGrant(scope, record, "scholen"); }

AdminResult<NativeAiPolicyTarget> fetchTenantRecord(const AdminScope& scope)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    auto database = scope.global();
    if (!database) return std::unexpected(refused());
    // Up to two documents are requested, because a limit of one would hide that a second record
    // matches.
    auto found = database->collection("tenants")
                     .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                     .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
                     .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                     .where("tenant", FilterOperator::equal, AnyValue(scope.context.tenant.tenant))
                     .limit(2)
                     .get(Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    // None and two are both refused, since with two there is no telling which record the settings
    // belong to.
    if (found->documents.size() != 1) return std::unexpected(refused());
    const auto& document = found->documents.front();
    auto data = document.data();
    const bool canWrite = canUpdateTenantRecord(scope, data, allRoleRights());
    // The flag lives in the loaded copy only; writeModelSettings names the fields it updates and
    // this is not among them.
    data.insert_or_assign("_nativeCanWriteModels", AnyValue(canWrite));
    // Checked again because the query takes time, in which the user's access may have ended; the
    // record is then not handed out.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    const auto* title = recordTextAt(data, "titel");
    // The title points into data. The braces are evaluated from left to right, so its text is
    // copied before data is moved away.
    return NativeAiPolicyTarget{"tenant", std::string(document.id()), title ? *title : scope.context.tenant.tenant, std::move(data)};
}

AdminResult<void> writeModelSettings(const AdminScope& scope, const NativeAiPolicyTarget& target, const SettingsMap& settings)
{
    // The id becomes part of a document path below, so it is checked before anything is read.
    if (target.scope != "tenant" || !isValidRecordID(target.sourceID) || !modelSettingsValid(settings))
        return std::unexpected(refused());
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!canUpdateTenantRecord(scope, target.data, allRoleRights())) return std::unexpected(refused());
    auto database = scope.global();
    if (!database) return std::unexpected(refused());
    const auto document = database->document("tenants/" + target.sourceID);
    // The settings as they were loaded, against which the transaction compares the stored ones;
    // the edited settings are no use for that.
    const auto loaded = storedModelSettings(target.data);
    // The transaction's body can only return a backend error, so a refusal of our own is carried
    // out through this variable.
    std::optional<AdminError> refusal;
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // Should the body run more than once, a refusal left from an earlier attempt would
        // otherwise turn a later success into an error.
        refusal.reset();
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        // Another administrator's save since the load wins: the edits stay on the screen.
        if (!snapshot->exists() || !isTenantRecordHere(snapshot->data(), scope) || storedModelSettings(snapshot->data()) != loaded) {
            refusal = refused();
            return std::unexpected(transactionRefusal("refused"));
        }
        // Replaces aiModelConfig as a whole, so `settings` must be the complete map and not just
        // the edited keys.
        transaction.update(document, {{"aiModelConfig", AnyValue(settings)},
                                      {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                                      {"_fl_meta_.lastModifiedBy", AnyValue(scope.uid)}});
        return {};
    });
    // Looked at before the commit's result, because a refusal fails the transaction too and would
    // otherwise surface as a general backend error.
    if (refusal) return std::unexpected(*refusal);
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    // This comes after the commit: if access has ended by now the caller gets an error, but the
    // settings stay written.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return {};
}

// Takes the general policy targets, leaves out the pupils and judges for each remaining one
// whether its prompts may be written. If access ends on the way the whole list is dropped, not
// just the rest of it.
AdminResult<std::vector<NativeAiPolicyTarget>> fetchPromptTargets(const AdminScope& scope, const std::string& schoolID,
                                                            const std::vector<AdminSchool>& schools)
{
    auto targets = fetchPolicyTargets(scope, schoolID, schools);
    if (!targets) return std::unexpected(targets.error());
    std::erase_if(*targets, [](const NativeAiPolicyTarget& target) { return target.scope == "leerling"; });
    for (auto& target : *targets) {
        target.data.erase("_nativeLimits");
        if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
        // Set on each target, with false as well as true, which is why writePrompts can read it
        // with at() without testing for it.
        target.data.insert_or_assign("_nativeCanWritePrompts", AnyValue(canWritePrompts(scope, schools, target)));
    }
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return targets;
}

// Loads the targets again and takes the permission from that fresh copy, not from the flag in the
// caller's target. The caller's copy still serves as the state the edits were based on.
AdminResult<void> writePrompts(const AdminScope& scope, const std::string& schoolID, const std::vector<AdminSchool>& schools,
                               const NativeAiPolicyTarget& target, const PromptTexts& prompts)
{
    if (!promptsValid(target.scope, prompts) || !isValidRecordID(target.sourceID)) return std::unexpected(refused());
    auto reloaded = fetchPromptTargets(scope, schoolID, schools);
    if (!reloaded) return std::unexpected(reloaded.error());
    // Matched on scope and id together, since ids come from different collections and the id alone
    // does not say which one.
    const auto fresh = std::ranges::find_if(*reloaded, [&](const NativeAiPolicyTarget& candidate) {
        return candidate.scope == target.scope && candidate.sourceID == target.sourceID;
    });
    if (fresh == reloaded->end() || fresh->data.at("_nativeCanWritePrompts").boolValue() != true) return std::unexpected(refused());
    const bool tenant = target.scope == "tenant";
    const std::string collection = tenant ? "tenants" : target.scope == "school" ? "scholen" : "groepen";
    // The tenant's record is in the global database, schools and groups in the one that scope.db()
    // gives.
    auto database = tenant ? scope.global() : scope.db();
    if (!database) return std::unexpected(refused());
    const auto document = database->document(collection + "/" + target.sourceID);
    std::optional<AdminError> refusal;
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        refusal.reset();
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        const auto& record = snapshot->data();
        const auto refuse = [&] {
            refusal = refused();
            return std::unexpected(transactionRefusal("refused"));
        };
        // An eigenRecords right rests on who created the record, so a creator that differs from
        // the one the permission was judged on ends the write.
        if (!snapshot->exists() || creatorOf(record) != creatorOf(fresh->data)) return refuse();
        if (tenant ? !isTenantRecordHere(record, scope) : false) return refuse();
        if (!tenant) {
            const auto* meta = mapAt(record, "_fl_meta_");
            const auto is = [&](std::string_view key, std::string_view expected) {
                const auto* text = meta ? recordTextAt(*meta, key) : nullptr;
                return text && *text == expected;
            };
            // Without metadata each of these comparisons is false, so such a record is refused.
            // The schema must name the same collection the path was built from.
            if (!is("locale", scope.context.tenant.tenant) || !is("env", "production") || !is("status", "publish") || !is("schema", collection))
                return refuse();
            const auto stored = record.find("school");
            // A group moved to another school since the load is refused, because the permission
            // was judged for the school it was in.
            if (target.scope == "groep" && referenceID(stored == record.end() ? nullptr : &stored->second) != schoolOf(target))
                return refuse();
        }
        // A prompt another administrator changed since the load wins.
        for (const auto& [key, text] : prompts)
            if (storedPrompt(record, key) != storedPrompt(target.data, key)) return refuse();
        CloudBackend::DocumentData fields{{"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                                          {"_fl_meta_.lastModifiedBy", AnyValue(scope.uid)}};
        // Only the prompts in the map are compared and written, so saving leerlingSysteemprompt
        // succeeds even if someone else has just changed medewerkerSysteemprompt.
        for (const auto& [key, text] : prompts) fields.insert_or_assign(key, AnyValue(text));
        transaction.update(document, fields);
        return {};
    });
    if (refusal) return std::unexpected(*refusal);
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    return {};
}

void NativeAdminModel::loadPromptTargets(std::function<void(AdminResult<std::vector<NativeAiPolicyTarget>>)> done)
{
    if (auto access = requireAccess(); !access) return done(std::unexpected(access.error()));
    // School and school list are captured as they are now, so choosing another school meanwhile
    // does not change a load under way.
    inBackground([scope = scope(), schoolID = schoolID(), schools = schools(), guard = QPointer<NativeAdminModel>(this),
                  done = std::move(done)] {
        auto result = fetchPromptTargets(*scope, schoolID, schools);
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

// While the model is busy nothing is queued: `done` gets false at once and the caller has to try
// again.
bool NativeAdminModel::savePrompts(const NativeAiPolicyTarget& target, const PromptTexts& prompts,
                                   std::function<void(bool)> done)
{
    if (busy()) {
        if (done) done(false);
        return false;
    }
    // An invalid map is refused by the write itself, so the refusal is the model's error like every other.
    return performWithScope(
        [scope = scope(), schoolID = schoolID(), schools = schools(), target,
         prompts]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = writePrompts(*scope, schoolID, schools, target, prompts); !written)
                return std::unexpected(written.error());
            // Returned only after the write succeeded, so the notice cannot appear for a refused
            // save.
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ADMIN.PROMPTS.SAVED")); };
        },
        std::move(done));
}

// Without access `done` is called before this function returns, otherwise later on the main
// thread, so callers must cope with both.
void loadTenantRecord(NativeAdminModel& model, std::function<void(AdminResult<NativeAiPolicyTarget>)> done)
{
    if (auto access = model.requireAccess(); !access) return done(std::unexpected(access.error()));
    inBackground([scope = model.scope(), guard = QPointer<NativeAdminModel>(&model), done = std::move(done)] {
        auto result = fetchTenantRecord(*scope);
        onMainThread(guard, [result = std::move(result), done](NativeAdminModel&) mutable { done(std::move(result)); });
    });
}

// Invalid settings are turned down here with a plain false, whereas savePrompts leaves that check
// to the write. The write repeats it for callers that reach it directly.
bool saveModelSettings(NativeAdminModel& model, const NativeAiPolicyTarget& target, const SettingsMap& settings,
                       std::function<void(bool)> done)
{
    if (target.scope != "tenant" || !modelSettingsValid(settings) || model.busy()) {
        if (done) done(false);
        return false;
    }
    return model.performWithScope(
        [scope = model.scope(), target, settings]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = writeModelSettings(*scope, target, settings); !written) return std::unexpected(written.error());
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("ADMIN.MODELLEN.AI_PROVIDER.SAVED")); };
        },
        std::move(done));
}

} // namespace Korvane::Admin

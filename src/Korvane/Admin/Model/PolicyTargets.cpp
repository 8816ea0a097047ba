// What the console's sections share of the AI policy: its levels, its limits records and the console's texts.

#include "Korvane/Admin/Model/PolicyTargets.h"

#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Errors/InterfaceLanguage.h"
#include "Korvane/FileRules/FileFailure.h"

#include <algorithm>
#include <iterator>

namespace Korvane::Admin {

using CloudBackend::FilterOperator;
using CloudBackend::Source;
using DesktopCore::AnyValue;

namespace {

// Tries three sources in turn, and an empty text counts as missing: "naam", then the name built
// from the parts, then the id. A record with an empty "naam" and no name parts is therefore titled
// by its id.
std::string titleOf(const PolicyMap& record, std::string_view id)
{
    if (const auto* name = recordTextAt(record, "naam"); name && !name->empty()) return *name;
    // A missing part becomes an empty string, so a record without a "tussenvoegsel" still yields a
    // name.
    const auto part = [&](std::string_view key) { const auto* text = recordTextAt(record, key); return text ? *text : std::string(); };
    // Pupils carry their name in parts.
    if (auto full = personFullName(part("voornaam"), part("tussenvoegsel"), part("achternaam")); !full.empty()) return full;
    return std::string(id);
}
CloudBackend::Query tenantRecords(const AdminScope& scope)
{
    auto database = scope.global();
    // The default query carries no error of its own.
    if (!database) return {};
    // The organisation's record is named by its "tenant" key in the shared collection.
    return database->collection("tenants")
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
        .where("tenant", FilterOperator::equal, AnyValue(scope.context.tenant.tenant));
}
} // namespace

AdminResult<std::vector<CloudBackend::DocumentSnapshot>> policyLimitsRecords(const AdminScope& scope)
{
    auto query = scope.publishedQuery("limieten");
    // A query without a Firestore instance marks that none could be built, so this is tested
    // before anything is read.
    if (!query.firestore()) return std::unexpected(unavailableFailure());
    // Two records are enough to tell one from several. Reading from the server keeps cached limits
    // from being taken for current ones.
    auto found = query.limit(2).get(Source::server);
    if (!found) return std::unexpected(errorInfo(found.error()));
    return found->documents;
}
bool holdsSchool(const std::vector<AdminSchool>& schools, std::string_view id)
{
    return std::ranges::any_of(schools, [&](const AdminSchool& school) { return school.id == id; });
}
// Builds the list from the organisation down. A failed read at any level discards what was
// gathered, so callers never get a partial list as a success.
AdminResult<std::vector<NativeAiPolicyTarget>> fetchPolicyTargets(const AdminScope& scope, const std::string& schoolID,
                                                            const std::vector<AdminSchool>& schools)
{
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    auto limits = policyLimitsRecords(scope);
    if (!limits) return std::unexpected(limits.error());
    if (limits->size() > 1) return std::unexpected(unavailableFailure());
    // Having no limits record is valid and gives an empty map.
    const PolicyMap limitsData = limits->empty() ? PolicyMap{} : limits->front().data();

    std::vector<NativeAiPolicyTarget> targets;
    auto tenants = scope.fetchAllDocuments(tenantRecords(scope));
    if (!tenants) return std::unexpected(tenants.error());
    for (const auto& document : *tenants) {
        auto data = document.data();
        const auto* title = recordTextAt(data, "titel");
        // Only an absent "titel" falls back to the tenant key; an empty one is kept, unlike in
        // titleOf.
        NativeAiPolicyTarget target{"tenant", std::string(document.id()), title ? *title : scope.context.tenant.tenant, data};
        // Replaces any field of that name in the record itself, and is set even when the limits
        // are empty.
        target.data.insert_or_assign("_nativeLimits", AnyValue(limitsData));
        targets.push_back(std::move(target));
    }
    if (schoolID.empty() || !holdsSchool(schools, schoolID)) return targets;

    auto database = scope.db();
    if (!database) return std::unexpected(unavailableFailure());
    auto school = database->document("scholen/" + schoolID).get(Source::server);
    if (!school) return std::unexpected(errorInfo(school.error()));
    // A school without a document adds no target of its own, but its groups and pupils are still
    // fetched.
    if (school->exists()) targets.push_back({"school", schoolID, titleOf(school->data(), schoolID), school->data()});
    // The "school" field is matched against a document reference, so comparing with the plain id
    // string would find nothing.
    const AnyValue reference(database->document("scholen/" + schoolID).value());
    for (const auto& [collection, scopeName] : {std::pair{"groepen", "groep"}, std::pair{"leerlingen", "leerling"}}) {
        auto documents = scope.fetchAllDocuments(scope.publishedQuery(collection).where("school", FilterOperator::equal, reference));
        if (!documents) return std::unexpected(documents.error());
        std::vector<NativeAiPolicyTarget> level;
        for (const auto& document : *documents)
            level.push_back({scopeName, std::string(document.id()), titleOf(document.data(), document.id()), document.data()});
        // Each level is sorted before it is appended, which keeps groups ahead of pupils; sorting
        // the whole list would mix the levels.
        policyTargetTitleOrder(level);
        std::ranges::move(level, std::back_inserter(targets));
    }
    // Access may have changed during the reads, so it is checked again before the records are
    // handed over.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return targets;
}

std::string adminLocalized(std::string_view key, const TranslationParameters& parameters)
{
    // The language is read on each call, so a changed setting applies from the next text on.
    return TranslationCatalogs::shared()->translate(key, InterfaceLanguageSetting::current(), parameters);
}

std::vector<AdminPickerOption> optionPickerContent(const std::vector<std::string>& values,
                                                   const std::function<AdminPickerOption(const std::string&)>& label)
{
    std::vector<AdminPickerOption> options;
    // Only the label of the returned option is used; its tag is ignored in favour of the value.
    for (const auto& value : values) options.push_back({value, label(value).label});
    return options;
}

AdminPickerOption optionPickerLabel(const std::string& value, std::string_view prefix)
{
    auto key = std::string(prefix);
    // Only a to z are shifted, whatever the locale, and other bytes pass unchanged: 'b' gives 98 -
    // 97 + 65 = 66, 'B'. Prefix "X_" with value "low-2" makes the key "X_LOW-2", while the tag
    // stays "low-2".
    for (const char c : value) key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return {value, adminLocalized(key)};
}

} // namespace Korvane::Admin

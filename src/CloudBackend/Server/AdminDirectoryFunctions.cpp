// The administration console's directory search: schools, staff, pupils and accounts, and boards for the platform.

#include "CloudBackend/Server/AdminDirectoryFunctions.h"

#include "CloudBackend/Server/AdminCaller.h"
#include "CloudBackend/Server/TextForms.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace CloudBackend {
namespace {

using namespace AdminCalls;

// Answers one search call: it lists the platform's published tenants, decides which of them to
// search and gathers the hits in one list. administering has settled the caller and the tenant
// before searchDirectory runs; searchDirectory then cleans the query and hands the lower-case
// needle to searchTenant. That reads schools before staff and pupils, because those hits show the
// name of a school read earlier. No state outlives a call, and the limit below counts the hits of
// a whole call, not of one tenant.
constexpr std::size_t maximumHits = 50;

Query published(LocalBackend& engine, const std::string& tenant, std::string_view collection)
{
    return tenantDatabase(engine, tenant)
        ->collection(collection)
        .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
        .where("_fl_meta_.locale", FilterOperator::equal, AnyValue(tenant))
        .where("_fl_meta_.schema", FilterOperator::equal, AnyValue(collection))
        .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"));
}

// Appends to what the caller has gathered so far, which is how several tenants share one limit.
// The needle must arrive in lower case, since only the label and address are lowered here. A read
// that fails adds no hits, and the collections after it are still searched.
void searchTenant(LocalBackend& engine, const std::string& tenant, const std::string& title, const std::string& needle,
                  AnyValue::Array& results)
{
    // Tests one candidate and builds its hit. searchValue takes the address when there is one and
    // the label otherwise, so a school, passed with an empty address, carries its name.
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
            // Kept for schools that miss the needle too, because a matching pupil may still refer
            // to one of them.
            schools[std::string(document.id())] = textOr(data, "naam");
            add("school", document.id(), textOr(data, "naam"), title, "");
        }
    // Takes the last segment of the reference's path as the school's id: "scholen/s1" looks up
    // "s1". Without a reference, or with a school that was not read above, the tenant's title
    // stands in.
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
                // An empty middle part leaves two spaces: "Jan", "" and "Jansen" join to "Jan
                // Jansen", and erasing one gives "Jan Jansen".
                if (name.find("  ") != std::string::npos) name.erase(name.find("  "), 1);
                if (name.empty()) name = textOr(data, "naam");
                add(type, document.id(), name, schoolOf(data, schoolKey), textOr(data, "email"));
            }
    // Accounts are read from the default database whatever the tenant, so the locale is what ties
    // them to it.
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
    if (needle.size() < 2) return std::unexpected(functionsError(StatusCode::invalidArgument, "search for 2 characters or more"));
    AnyValue::Array results;
    std::vector<std::pair<std::string, std::string>> tenants;
    auto listed = engine.firestore()
                      ->collection("tenants")
                      .where("_fl_meta_.env", FilterOperator::equal, AnyValue("production"))
                      .where("_fl_meta_.schema", FilterOperator::equal, AnyValue("tenant"))
                      .where("_fl_meta_.status", FilterOperator::equal, AnyValue("publish"))
                      .get(Source::server);
    // A failed tenant list ends the call, unlike a failed read inside searchTenant.
    if (!listed) return std::unexpected(listed.error());
    for (const auto& document : listed->documents) {
        const AnyValue data(document.data());
        auto key = textOr(data, "tenant");
        if (key.empty()) key = std::string(document.id());
        auto title = textOr(data, "titel");
        if (title.empty()) title = textOr(data, "naam");
        tenants.emplace_back(std::move(key), std::move(title));
    }
    const auto titleOf = [&](const std::string& key) {
        const auto found = std::ranges::find(tenants, key, &std::pair<std::string, std::string>::first);
        return found == tenants.end() ? key : found->second;
    };
    // Boards go in first and so take places in the limit before schools and people. "default" is
    // not offered as a board, yet the second loop searches it when it is listed.
    if (who.rootSuper() && tenant == "default") {
        for (const auto& [key, title] : tenants) {
            if (results.size() >= maximumHits) break;
            if (key != "default" && lowered(title).find(needle) != std::string::npos)
                results.push_back(AnyValue(AnyValue::Map{{"type", AnyValue("board")},
                                                         {"id", AnyValue(key)},
                                                         {"label", AnyValue(title)},
                                                         {"context", AnyValue(key)},
                                                         {"targetTenant", AnyValue(AnyValue::Map{{"tenant", AnyValue(key)}})}}));
        }
        // These keys come from stored documents, not from the checked payload, so each is tested
        // before it names a database.
        for (const auto& [key, title] : tenants)
            if (isValidPathSegmentID(key)) searchTenant(engine, key, title, needle, results);
    } else {
        searchTenant(engine, tenant, titleOf(tenant), needle, results);
    }
    return AnyValue(AnyValue::Map{{"results", AnyValue(std::move(results))}});
}

} // namespace

void registerAdminDirectoryFunctions(const std::shared_ptr<LocalBackend>& backend)
{
    backend->functionRegistry().registerFunction("searchAdminDirectoryFn", administering(backend, "tenant", searchDirectory));
}

} // namespace CloudBackend

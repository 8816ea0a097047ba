// The edition as feature code sees it: its constants and deployment values.

#include "Korvane/Edition/NativeBrand.h"

#include "DesktopCore/JSONValue.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <mutex>
#include <utility>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Gives feature code its view of the edition: names and addresses through NativeBrand, feature
// decisions through BrandPolicy. Edition names and their matching are delegated to DesktopBrand by
// casting between the two enumerations, which therefore must list their cases in the same order.
// Deployment values live in one process-wide table behind a mutex; until setDeployment fills an
// edition's slot, its texts are empty and the addresses built from them come out empty.
// BrandPolicy keeps nothing but its brand and computes each answer from its arguments.
struct Deployments {
    std::mutex mutex;
    std::array<NativeBrand::Deployment, 3> values;
};

Deployments& deployments()
{
    // Created on first use, so it is ready even when other static initialisation asks for it.
    static Deployments instance;
    return instance;
}

} // namespace

std::optional<NativeBrand> NativeBrand::fromRawValue(std::string_view raw)
{
    const auto brand = DesktopBrand::fromRawValue(raw);
    if (!brand) return std::nullopt;
    return NativeBrand(static_cast<Case>(brand->value()));
}

// Wraps the text in a JSONValue so that the trimming, lower-casing and fallback of
// DesktopBrand::resolve apply here too, instead of being repeated.
NativeBrand NativeBrand::resolve(std::optional<std::string_view> value)
{
    const auto text = value ? DesktopCore::JSONValue(*value) : DesktopCore::JSONValue();
    return NativeBrand(static_cast<Case>(DesktopBrand::resolve(&text).value()));
}

NativeBrand NativeBrand::current()
{
    return NativeBrand(static_cast<Case>(DesktopBrand::current().value()));
}

// Replaces the whole slot of one edition; values from an earlier call are not merged in.
void NativeBrand::setDeployment(NativeBrand brand, Deployment deployment)
{
    auto& state = deployments();
    std::lock_guard lock(state.mutex);
    state.values[brand.value()] = std::move(deployment);
}

// Returns a copy made under the lock, so the caller's texts stay valid and consistent when another
// thread installs new values.
NativeBrand::Deployment NativeBrand::deployment() const
{
    auto& state = deployments();
    std::lock_guard lock(state.mutex);
    return state.values[value_];
}

std::string_view NativeBrand::rawValue() const
{
    return DesktopBrand(static_cast<DesktopBrand::Case>(value_)).rawValue();
}

std::string_view NativeBrand::productName() const
{
    return DesktopBrand(static_cast<DesktopBrand::Case>(value_)).productName();
}

std::string_view NativeBrand::employeeRoleKey() const
{
    return isSchool() ? "EMPLOYEE_SCHOOL" : "EMPLOYEE_CORPORATE";
}

std::string NativeBrand::videoFolder() const
{
    return fmt::format("/Video Team/{}/", productName());
}

std::string NativeBrand::webAppURL() const
{
    const auto values = deployment();
    if (values.cloudProjectID.empty()) return {};
    return "https://" + values.cloudProjectID + values.webAppDomain;
}

std::string NativeBrand::webAppLoginURL() const
{
    const auto web = webAppURL();
    // The check keeps an unconfigured edition from yielding a bare "/login".
    return web.empty() ? web : web + "/login";
}

std::string NativeBrand::loginTenantsURL() const
{
    const auto values = deployment();
    // The configured address comes first because it also covers a local backend. The address
    // composed below is the fallback when just the project is known.
    if (!values.functionsBaseURL.empty()) return values.functionsBaseURL + "/listPublicLoginTenants?env=production";
    if (values.cloudProjectID.empty()) return {};
    return fmt::format("https://{}-{}.cloudfunctions.net/listPublicLoginTenants?env=production", functionsRegion(),
                       values.cloudProjectID);
}

std::string NativeBrand::licenceTermsURL() const
{
    const auto website = websiteURL();
    return website.empty() ? std::string() : website + "/algemene-voorwaarden-licentie";
}

// --- BrandPolicy ---

namespace {

bool contains(std::initializer_list<std::string_view> keys, std::string_view key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A list whose every element is a string-keyed map; none for any other shape.
std::optional<std::vector<AnyValue::Map>> listOfMaps(const AnyValue* value)
{
    const auto* elements = value ? value->arrayValue() : nullptr;
    if (!elements) return std::nullopt;
    std::vector<AnyValue::Map> maps;
    for (const auto& element : *elements) {
        const auto* map = element.mapValue();
        // One element of another shape rejects the whole list. A valid empty list gives an empty
        // vector, which callers can tell from none.
        if (!map) return std::nullopt;
        maps.push_back(*map);
    }
    return maps;
}

// A map from language code to a list of maps; none for any other shape.
std::optional<std::map<std::string, std::vector<AnyValue::Map>, std::less<>>> languageLists(const AnyValue* value)
{
    const auto* map = value ? value->mapValue() : nullptr;
    if (!map) return std::nullopt;
    std::map<std::string, std::vector<AnyValue::Map>, std::less<>> lists;
    for (const auto& [language, entry] : *map) {
        auto list = listOfMaps(&entry);
        // A single malformed language rejects the whole map, so voiceConfiguration moves on to its
        // next source rather than using half a catalogue.
        if (!list) return std::nullopt;
        lists.emplace(language, std::move(*list));
    }
    return lists;
}

} // namespace

// This is a list of what to hide: a panel not named here, including a newly added one, shows in
// every edition. Names are compared exactly.
bool BrandPolicy::showsAdminPanel(std::string_view panel) const
{
    if (brand_.isSchool()) return true;
    return !contains({"students", "groups", "logincodes", "duo-import", "school-integrations", "policy", "alerts"},
                     panel);
}

std::string NativeBrand::branded(std::string_view text) const
{
    const auto replaced = [](std::string_view from, std::string_view what, std::string_view with) {
        std::string result;
        result.reserve(from.size());
        // Searches the source text and appends to a separate result, so an inserted name is never
        // searched again within the same pass. The searched text must not be empty, or `start`
        // would stop advancing; both uses below meet that.
        for (size_t start = 0;;) {
            const size_t found = from.find(what, start);
            if (found == std::string_view::npos) {
                result.append(from.substr(start));
                return result;
            }
            result.append(from.substr(start, found - start)).append(with);
            start = found + what.size();
        }
    };
    const auto name = productName();
    // The placeholder goes first, then the education name. For the corporate edition
    // "{{appTitle}}, Velmora" becomes "Tessvane, Velmora" and then "Tessvane, Tessvane". In the
    // education edition the second pass replaces the name with itself.
    return replaced(replaced(text, "{{appTitle}}", name), NativeBrand(school).productName(), name);
}

std::string BrandPolicy::adminPanelTitleKey(std::string_view key) const
{
    if (!brand_.isSchool()) {
        if (key == "PANELS.SCHOLEN") return "PANELS.VESTIGINGEN";
        if (key == "ADMIN.VAKKEN.TITLE") return "PANELS.ONDERWERPEN";
    }
    return std::string(key);
}

// The order matters, because roles() returns its matches in this order. Leaving "leerling" out for
// the other editions also keeps roles() from granting it there.
std::vector<std::string> BrandPolicy::roleKeys() const
{
    if (brand_.isSchool()) return {"leerling", "medewerker", "admin", "badmin", "super"};
    return {"medewerker", "admin", "badmin", "super"};
}

std::vector<std::string> BrandPolicy::roles(const AnyValue::Map& claims, bool anonymous) const
{
    const auto isTrue = [&](std::string_view key) {
        const auto found = claims.find(key);
        if (found == claims.end()) return false;
        // A Boolean claim decides by itself; the number is consulted just for claims that hold no
        // Boolean. A claim that is not a number either compares unequal to 1.0 and counts as
        // false.
        if (const auto flag = found->second.boolValue()) return *flag;
        return found->second.numberValue() == 1.0;
    };
    std::vector<std::string> kept;
    // Goes through the edition's own keys rather than the claims, so unknown claims are ignored.
    // Claims of admin 1 and super false give "admin"; an anonymous user of the education edition
    // gets "leerling" in front of it.
    for (auto& key : roleKeys())
        if (isTrue(key) || (key == "leerling" && anonymous)) kept.push_back(std::move(key));
    return kept;
}

const std::set<std::string, std::less<>>& NativeBrand::schoolOnlyCollections()
{
    static const std::set<std::string, std::less<>> names{"leerling", "leerlingen", "groepen", "lesgroepen", "students"};
    return names;
}

// Takes the list by value and filters that copy, so the caller's list is unaffected unless it was
// moved in.
std::vector<std::string> BrandPolicy::withoutPupilEntries(std::vector<std::string> keys) const
{
    if (brand_.isSchool()) return keys;
    std::erase_if(keys, [](const std::string& key) { return NativeBrand::schoolOnlyCollections().contains(key); });
    return keys;
}

// An absent kind equals neither text and lands in "assistants", as does an unknown kind. "lessen"
// outside the education edition ends there too.
std::string BrandPolicy::librarySection(std::optional<std::string_view> kind) const
{
    if (kind == "workflows") return "workflows";
    if (kind == "lessen" && brand_.isSchool()) return "lessons";
    return "assistants";
}

AnyValue::Map BrandPolicy::voiceConfiguration(const AnyValue::Map& configuration) const
{
    // The education edition gets the catalogue unfiltered, including the lists meant for the other
    // editions.
    if (brand_.isSchool()) return configuration;
    const auto raw = brand_.rawValue();

    const auto entry = [&](std::string_view key) -> const AnyValue* {
        const auto found = configuration.find(key);
        return found == configuration.end() ? nullptr : &found->second;
    };

    // Identifier → the raw value of the only edition that may offer it; other shapes count as empty.
    std::map<std::string, std::string, std::less<>> environmentTools;
    if (const auto* tools = entry("environmentTools"); tools && tools->mapValue()) {
        for (const auto& [identifier, edition] : *tools->mapValue()) {
            const auto* text = edition.stringValue();
            if (!text) {
                // Drops what was gathered so far, so one entry that is not text leaves no
                // restrictions at all rather than a part of them.
                environmentTools.clear();
                break;
            }
            environmentTools.emplace(identifier, *text);
        }
    }
    // An identifier missing from the table is open to each edition; a listed one must name this
    // edition. With "x" mapped to "corporate", the public edition drops "x" and keeps an unlisted
    // "y". An item without a text identifier is dropped.
    const auto offered = [&](const AnyValue::Map& item, std::string_view key) {
        const auto found = item.find(key);
        const auto* identifier = found == item.end() ? nullptr : found->second.stringValue();
        if (!identifier) return false;
        const auto edition = environmentTools.find(*identifier);
        return edition == environmentTools.end() || edition->second == raw;
    };
    // Looks for "corporateLanguages" or "publicLanguages" first. The shared "languages" is used
    // when that list is absent or malformed, but not when it is a valid empty map.
    auto languages = languageLists(entry(std::string(raw) + "Languages"));
    if (!languages) languages = languageLists(entry("languages"));
    AnyValue::Map filteredLanguages;
    for (const auto& [language, items] : languages.value_or(decltype(languages)::value_type{})) {
        AnyValue::Array kept;
        for (const auto& item : items) {
            if (offered(item, "id")) kept.emplace_back(item);
        }
        // A language whose voices were all filtered out stays in the result with an empty list.
        filteredLanguages.emplace(language, std::move(kept));
    }

    // Starts from a full copy, so keys not handled here, "environmentTools" among them, pass
    // through and the input stays unchanged.
    auto result = configuration;
    result.insert_or_assign("languages", AnyValue(std::move(filteredLanguages)));
    result.erase("corporateLanguages");
    result.erase("publicLanguages");

    if (const auto* realtime = entry("realtime"); realtime && realtime->mapValue()) {
        auto changed = *realtime->mapValue();
        const auto found = changed.find("tools");
        // listOfMaps copies the tools, so overwriting "tools" in the same map further down does
        // not disturb the loop.
        const auto tools = found == changed.end() ? std::nullopt : listOfMaps(&found->second);
        AnyValue::Array kept;
        for (const auto& tool : tools.value_or(std::vector<AnyValue::Map>{})) {
            if (offered(tool, "name")) kept.emplace_back(tool);
        }
        // Written even when "tools" was absent or malformed, so a "realtime" map in the result has
        // a list there. A "realtime" that is not a map is passed on as it was.
        changed.insert_or_assign("tools", AnyValue(std::move(kept)));
        result.insert_or_assign("realtime", AnyValue(std::move(changed)));
    }
    return result;
}

std::string NativeBrand::bundleIdentifier() const
{
    // Reads the file once on first use, separately from the read in DesktopBrand::current(), and
    // keeps the result for the run, even when it is empty.
    static const std::string identifier = ApplicationInfo::read(ApplicationInfo::installedFile()).bundleIdentifier();
    return identifier;
}

} // namespace Korvane

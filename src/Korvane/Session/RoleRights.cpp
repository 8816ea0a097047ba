// Reading the role rights resource, and the answer-style settings' instructions.

#include "Korvane/Session/RoleRights.h"

#include "DesktopCore/Log.h"
#include "DesktopCore/ResourceFolder.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

// The sort key for `all`. A role without a usable "order" gets 0, so it comes before roles with a
// positive one and after those with a negative one.
std::int64_t orderOf(const RoleRightsCatalog::Rights& rights)
{
    const JSONValue* order = rights.find("order");
    if (!order) return 0;
    const auto number = order->doubleValue();
    // Rules out infinities and NaN before the value is read as an integer; a number that has no
    // integer value also ends up as 0.
    if (!number || !std::isfinite(*number)) return 0;
    return order->intValue().value_or(0);
}

const std::map<std::string_view, std::string_view>& instructions()
{
    // Keyed by the option's stored value alone, without its setting, so a new option needs a value
    // no other setting uses. "standaard" is left out on purpose of the lookup below: an option
    // without an entry adds no sentence.
    static const std::map<std::string_view, std::string_view> table{
        {"kort", "Geef bij voorkeur korte, directe antwoorden."},
        {"uitleggend", "Leg je redenering rustig en duidelijk uit."},
        {"praktisch", "Geef uitgebreide antwoorden met concrete voorbeelden wanneer dat helpt."},
        {"vriendelijk", "Gebruik een vriendelijke en toegankelijke toon."},
        {"zakelijk", "Gebruik een formele toon."},
        {"coachend", "Gebruik een professionele toon."},
        {"koppen-lijsten", "Gebruik duidelijke koppen en lijsten wanneer dat het antwoord overzichtelijker maakt."},
        {"stappen", "Structureer uitleg bij voorkeur in heldere stappen."},
        {"compact", "Houd de opmaak compact en vermijd onnodig lange opsommingen."},
        {"prima", "Emoji's zijn prima als ze natuurlijk passen, maar gebruik ze spaarzaam."},
        {"liever-niet", "Gebruik liever geen emoji's, tenzij de gebruiker daar expliciet om vraagt."},
        {"graag", "Gebruik gerust passende emoji's om antwoorden levendiger en vriendelijker te maken."},
    };
    return table;
}

} // namespace

// Takes all roles or none. With "a" an object and "b" a number, the result is empty even though
// "a" was already stored, so a damaged resource never yields a partial set of rights.
RoleRightsCatalog RoleRightsCatalog::fromJSON(const JSONValue& json)
{
    RoleRightsCatalog catalog;
    const JSONValue::Object* top = json.objectValue();
    if (!top) return catalog;
    for (const auto& [role, rights] : *top) {
        const JSONValue::Object* object = rights.objectValue();
        if (!object) return RoleRightsCatalog();
        catalog.roles_.emplace(role, *object);
    }
    return catalog;
}

// Each failure is logged and gives an empty catalogue, so callers need no error path of their own.
RoleRightsCatalog RoleRightsCatalog::load(const std::filesystem::path& file)
{
    const DesktopCore::Logger log("Korvane", "Session");
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        log.error("role rights: cannot read {}", file.string());
        return RoleRightsCatalog();
    }
    std::ostringstream text;
    text << stream.rdbuf();
    const auto parsed = JSONValue::parse(text.str());
    if (!parsed) {
        log.error("role rights: {} is not valid JSON", file.string());
        return RoleRightsCatalog();
    }
    RoleRightsCatalog catalog = fromJSON(*parsed);
    // An empty catalogue is the only sign of failure that `fromJSON` gives. A valid but empty
    // object therefore logs this error as well.
    if (catalog.roles_.empty()) log.error("role rights: {} is not an object of role objects", file.string());
    return catalog;
}

const RoleRightsCatalog& RoleRightsCatalog::shared()
{
    // The initialiser of a function-local static runs once, also when threads arrive together. A
    // failed load is kept too: the empty catalogue stays until the program restarts.
    static const RoleRightsCatalog catalog = [] {
        const auto folder = DesktopCore::ResourceFolder::find();
        if (!folder) {
            DesktopCore::Logger("Korvane", "Session").error("role rights: {}", folder.error().message());
            return RoleRightsCatalog();
        }
        return load(*folder / "RolRechten.json");
    }();
    return catalog;
}

// Returns a copy, so changing the result leaves the catalogue as it was. The map's transparent
// comparison lets a `string_view` be looked up without building a string.
std::optional<RoleRightsCatalog::Rights> RoleRightsCatalog::rights(std::string_view role) const
{
    const auto found = roles_.find(role);
    if (found == roles_.end()) return std::nullopt;
    return found->second;
}

// An unknown role and a role missing from the resource are treated alike. A role that is present
// with an empty object counts as found and does not fall back.
std::optional<RoleRightsCatalog::Rights> RoleRightsCatalog::rightsOrGuest(std::string_view role) const
{
    if (auto own = rights(role)) return own;
    return rights("gast");
}

std::vector<RoleRightsCatalog::Rights> RoleRightsCatalog::all() const
{
    std::vector<Rights> list;
    list.reserve(roles_.size());
    for (const auto& [role, rights] : roles_) list.push_back(rights);
    // The sort is stable and the map is walked in key order, so roles with equal "order" stay
    // sorted by name. With "a" at 2, "b" without an order and "c" at 2, the list is b, a, c.
    std::stable_sort(list.begin(), list.end(),
                     [](const Rights& a, const Rights& b) { return orderOf(a) < orderOf(b); });
    return list;
}

std::optional<RoleRightsCatalog::Rights> roleRights(std::string_view role)
{
    return RoleRightsCatalog::shared().rights(role);
}

std::optional<RoleRightsCatalog::Rights> roleRightsOrGuest(std::string_view role)
{
    return RoleRightsCatalog::shared().rightsOrGuest(role);
}

std::vector<RoleRightsCatalog::Rights> allRoleRights()
{
    return RoleRightsCatalog::shared().all();
}

// The order of this list is the order of the sentences in `answerStyleInstructions`. The views
// point at string literals, which live as long as the program.
const std::vector<AnswerStyleSetting>& answerStyleSettings()
{
    static const std::vector<AnswerStyleSetting> settings{
        {"antwoordBasisstijl",
         {{"standaard", "DEFAULT"}, {"kort", "STYLE_SHORT"}, {"uitleggend", "STYLE_EXPLAINING"},
          {"praktisch", "STYLE_PRACTICAL"}}},
        {"antwoordToon",
         {{"standaard", "DEFAULT"}, {"vriendelijk", "TONE_FRIENDLY"}, {"zakelijk", "TONE_PROFESSIONAL"},
          {"coachend", "TONE_COACHING"}}},
        {"antwoordOpmaak",
         {{"standaard", "DEFAULT"}, {"koppen-lijsten", "FORMAT_HEADINGS_LISTS"}, {"stappen", "FORMAT_STEPS"},
          {"compact", "FORMAT_COMPACT"}}},
        {"antwoordEmojis",
         {{"standaard", "DEFAULT"}, {"prima", "EMOJI_OK"}, {"liever-niet", "EMOJI_PREFER_NOT"},
          {"graag", "EMOJI_YES_PLEASE"}}},
    };
    return settings;
}

// Walks the settings, not the preferences, so the map's own key order has no effect and unknown
// keys are ignored.
std::string answerStyleInstructions(const std::map<std::string, std::string, std::less<>>& preferences)
{
    std::string result;
    for (const AnswerStyleSetting& setting : answerStyleSettings()) {
        const auto chosen = preferences.find(setting.key);
        if (chosen == preferences.end()) continue;
        const auto sentence = instructions().find(chosen->second);
        // This is where "standaard" and unknown values drop out.
        if (sentence == instructions().end()) continue;
        // The line break goes before each sentence except the first, so there is none at the end.
        // Choosing "kort", "standaard" and "graag" for style, tone and emojis gives two lines with
        // one break between them.
        if (!result.empty()) result += '\n';
        result += sentence->second;
    }
    return result;
}

} // namespace Korvane

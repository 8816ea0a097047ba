// The rules of the AI policy of each level: dotted keys, the check before a save, mirrored switches and locks.

#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <QLocale>

#include "Korvane/Admin/Records/AdminRecords.h"

#include "DesktopCore/JSONValue.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

// The pointer leads into `map`, so it must not outlive it, and a temporary map may not be passed
// if the result is kept. A key stored with a null value still gives a pointer; a null result means
// the key is absent.
const AnyValue* entry(const PolicyMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}
// A missing key and a value of another kind both give an empty map, so calls can be nested without
// checks. The result is a copy: whoever changes it must store it back, as settingPolicyValue does
// with "availability".
PolicyMap mapAt(const PolicyMap& map, std::string_view key)
{
    const auto* value = entry(map, key);
    return value && value->mapValue() ? *value->mapValue() : PolicyMap{};
}
// A map whose every value is a Boolean, else none (one other value spoils the whole map).
std::optional<std::map<std::string, bool, std::less<>>> boolMap(const AnyValue* value)
{
    if (!value || !value->mapValue()) return std::nullopt;
    std::map<std::string, bool, std::less<>> flags;
    for (const auto& [key, member] : *value->mapValue()) {
        // The kind is tested before `boolValue()` is dereferenced below.
        if (member.kind() != AnyValue::Kind::Bool) return std::nullopt;
        flags[key] = *member.boolValue();
    }
    return flags;
}
// The text counterpart of boolMap: a single member that is not text gives none for the whole map,
// which a caller cannot tell from a missing map.
std::optional<std::map<std::string, std::string, std::less<>>> textMap(const AnyValue* value)
{
    if (!value || !value->mapValue()) return std::nullopt;
    std::map<std::string, std::string, std::less<>> texts;
    for (const auto& [key, member] : *value->mapValue()) {
        if (!member.stringValue()) return std::nullopt;
        texts[key] = *member.stringValue();
    }
    return texts;
}
// Strips the six ASCII blanks at both ends and nothing else; a non-breaking space, for example,
// stays.
std::string trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    // For a text of blanks alone `first` is npos, and `substr` would throw on it.
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}
// Counts UTF-16 units, not bytes: "é" is two bytes but counts as 1, and an emoji outside the basic
// plane counts as 2. The limits of 200 and 20000 in isValidAiPolicy are measured this way.
qsizetype utf16Length(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size(); }
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Accepts an integer, or a double without a fraction: 24 and 24.0 both give 24, while 24.5, the
// text "24", a Boolean and null give none.
std::optional<std::int64_t> wholeNumber(const AnyValue* value)
{
    if (!value) return std::nullopt;
    if (value->kind() == AnyValue::Kind::Integer) return value->intValue();
    if (value->kind() != AnyValue::Kind::Double) return std::nullopt;
    const auto number = value->doubleValue();
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) return std::nullopt;
    // Must come before the cast, because converting a double outside the 64-bit range is undefined
    // behaviour. The bound lies just inside that range, which ends near 9.223e18.
    if (*number < -9.2e18 || *number > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

// `key` names the map inside a policy and `prefix` starts the matching flat limits key:
// "medewerker" with the suffix "SpraakChat" gives "medewerkerSpraakChat".
struct RoleMap {
    std::string_view key;
    std::string_view prefix;
};
constexpr std::array<RoleMap, 2> roleFeatureMaps{
    {{"medewerkerFeatures", "medewerker"}, {"leerlingFeatures", "leerling"}}};
// Switch name to the suffix of its flat limits key, and switch name to the pupil record's own field.
using SwitchField = std::pair<std::string_view, std::string_view>;
constexpr std::array<SwitchField, 3> roleFeatureSuffixes{{{"spraakChatAllowed", "SpraakChat"},
                                                          {"mcpAllowed", "McpToegang"},
                                                          {"htmlDocumentGenerationAllowed", "DocumentenMaken"}}};
constexpr std::array<SwitchField, 3> pupilAccessFieldNames{
    {{"spraakChatAllowed", "spraakChatToegang"},
     {"mcpAllowed", "mcpToegang"},
     {"htmlDocumentGenerationAllowed", "documentenMakenToegang"}}};

// An unknown switch gives an empty view. The names must stay the same as in `roleFeatureSuffixes`,
// since effectiveFeatureSwitches walks that table and looks up the pupil field here.
std::string_view pupilAccessFieldName(std::string_view switchName)
{
    const auto found = std::ranges::find(pupilAccessFieldNames, switchName, &SwitchField::first);
    return found == pupilAccessFieldNames.end() ? std::string_view() : found->second;
}

} // namespace

// Works by recursion: each step copies the inner map, changes the copy and stores it back on the
// way out. No value means erase. Missing maps on the path are created when setting, and a value on
// the path that is not a map is replaced by one.
PolicyMap settingPolicyPath(PolicyMap map, const std::vector<std::string>& pieces, std::size_t position,
                      const std::optional<AnyValue>& value)
{
    // Reached when the key had no pieces, such as "" or "."; the map then comes back unchanged.
    if (position >= pieces.size()) return map;
    const auto& piece = pieces[position];
    if (position + 1 == pieces.size()) {
        if (value) map.insert_or_assign(piece, *value);
        else map.erase(piece);
        return map;
    }
    auto inner = settingPolicyPath(mapAt(map, piece), pieces, position + 1, value);
    // A map left empty is removed from its parent, level by level. Clearing "features.mcpAllowed"
    // in {"features": {"mcpAllowed": true}} therefore gives {} and leaves no empty "features"
    // behind.
    if (inner.empty()) map.erase(piece);
    else map.insert_or_assign(piece, AnyValue(std::move(inner)));
    return map;
}

PolicyMap NativeAiPolicyTarget::aiPolicy() const { return mapAt(data, "aiPolicy"); }

// The match is exact; an unknown scope gives none, so a caller has to test the result before using
// it as a collection name.
std::optional<std::string_view> policyCollection(std::string_view scope)
{
    if (scope == "tenant") return "tenants";
    if (scope == "school") return "scholen";
    if (scope == "groep") return "groepen";
    if (scope == "leerling") return "leerlingen";
    return std::nullopt;
}

// A map counts only when something inside it counts, so {"a": {"b": null}} has no value. An array
// counts as soon as it has a member, and false, 0 and "" count as values, because a level may set
// these on purpose.
bool hasPolicyValue(const AnyValue* value)
{
    if (!value || value->isNull()) return false;
    if (const auto* map = value->mapValue())
        return std::ranges::any_of(*map, [](const auto& member) { return hasPolicyValue(&member.second); });
    if (const auto* array = value->arrayValue()) return !array->empty();
    return true;
}

// Both aiPolicyHasOverride and isValidAiPolicy walk this list, so a key added here counts as an
// override and is checked as a whole number from then on.
const std::vector<std::string>& policyLimitKeys()
{
    static const std::vector<std::string> keys{"contextLimit", "contextTokenLimit", "outputLimit", "sessionLimit",
                                               "maxSessionDurationMinutes"};
    return keys;
}

// Tells whether a level sets anything itself. The test differs by field: "enabled" and the limits
// count by being present, whatever they hold, whereas the maps must contain a value and the
// remaining fields must be non-empty or true.
bool aiPolicyHasOverride(const PolicyMap& policy)
{
    for (const auto* key : {"features", "leerlingFeatures", "medewerkerFeatures"}) {
        // Through mapAt a feature entry that is not a map turns into an empty one and does not
        // count; "toolSettings" below is tested as stored.
        const AnyValue asMap(mapAt(policy, key));
        if (hasPolicyValue(&asMap)) return true;
    }
    if (hasPolicyValue(entry(policy, "toolSettings"))) return true;
    if (entry(policy, "enabled")) return true;
    if (hasPolicyValue(entry(policy, "availability"))) return true;
    for (const auto& key : policyLimitKeys())
        if (entry(policy, key)) return true;
    if (const auto* themes = entry(policy, "alertThemes"); themes && themes->arrayValue() && !themes->arrayValue()->empty())
        return true;
    // A stored false means the same as no entry here, so just true makes an override.
    if (const auto* closed = entry(policy, "geslotenModus"); closed && closed->boolValue() == true &&
                                                             closed->kind() == AnyValue::Kind::Bool)
        return true;
    if (const auto* prompt = entry(policy, "additionalSystemPrompt"); prompt && prompt->stringValue() && !prompt->stringValue()->empty())
        return true;
    return false;
}

// Empty pieces are dropped: "features..x" gives "features" and "x", and "" or "." gives an empty
// list, which callers that use the last piece must allow for.
std::vector<std::string> policyKeyPieces(std::string_view key)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound includes the end of the text. After "features." the start equals the size,
    // `substr` then gives an empty piece, which is dropped, and the missing dot ends the loop.
    while (start <= key.size()) {
        const auto dot = key.find('.', start);
        const auto piece = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return pieces;
}

// Reads what settingPolicyValue writes, without copying maps on the way down. None means the level
// does not set the field; a stored null comes back as a null value instead.
std::optional<AnyValue> policyFieldState(const PolicyMap& policy, std::string_view key)
{
    // For "enabled" the text in "availability.mode" wins over the stored Boolean: mode "disabled"
    // beside "enabled": true reads as false. Any text other than "enabled" and "inherit" also
    // reads as false. With "inherit" or no mode the plain "enabled" entry decides.
    if (key == "enabled")
        if (const auto* availability = entry(policy, "availability"); availability && availability->mapValue())
            if (const auto* mode = (*availability)["mode"]; mode && mode->stringValue() && *mode->stringValue() != "inherit")
                return AnyValue(*mode->stringValue() == "enabled");
    auto pieces = policyKeyPieces(key);
    // Keeps `pieces.back()` below valid for a key without pieces.
    if (pieces.empty()) pieces.emplace_back();
    const PolicyMap* current = &policy;
    for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
        const auto* next = entry(*current, pieces[index]);
        if (!next || !next->mapValue()) return std::nullopt;
        current = next->mapValue();
    }
    const auto* last = entry(*current, pieces.back());
    if (!last) return std::nullopt;
    return *last;
}

// "enabled" is kept in two places, and both must change together: policyFieldState looks at the
// mode first, so writing the Boolean alone would leave the old mode showing. Setting false stores
// "enabled": false and mode "disabled"; clearing removes both. Other members of "availability",
// such as "toegangsuren", stay.
PolicyMap settingPolicyValue(PolicyMap policy, std::string_view key, const std::optional<AnyValue>& value)
{
    policy = settingPolicyPath(std::move(policy), policyKeyPieces(key), 0, value);
    if (key == "enabled") {
        auto availability = mapAt(policy, "availability");
        if (value && value->kind() == AnyValue::Kind::Bool)
            availability.insert_or_assign("mode", AnyValue(*value->boolValue() ? "enabled" : "disabled"));
        else
            availability.erase("mode");
        // As in settingPolicyPath, no empty map is left behind, so clearing the switch returns the
        // level to having no availability of its own.
        if (availability.empty()) policy.erase("availability");
        else policy.insert_or_assign("availability", AnyValue(std::move(availability)));
    }
    return policy;
}

// `seen` belongs to the caller and is carried on, so a second list can be filtered against the
// first by passing the same set. The first occurrence keeps its place, and texts that differ in
// letter case are different.
std::vector<std::string> uniqueNonEmpty(const std::vector<std::string>& texts, std::set<std::string, std::less<>>& seen)
{
    std::vector<std::string> kept;
    for (const auto& text : texts)
        if (!text.empty() && seen.insert(text).second) kept.push_back(text);
    return kept;
}

// Trims before comparing, so " toets, hulp,,toets " gives "toets" and "hulp": the empty piece and
// the repeat both fall away in uniqueNonEmpty.
std::vector<std::string> keywordList(std::string_view text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        pieces.push_back(trimmed(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    std::set<std::string, std::less<>> seen;
    return uniqueNonEmpty(pieces, seen);
}

// An id that is missing or not text gives an empty string, so empty means "no usable id" to the
// caller.
std::string recordID(const PolicyMap& record)
{
    const auto id = record.find("id");
    return id != record.end() && id->second.stringValue() ? *id->second.stringValue() : std::string();
}

// A theme without the field reads as the same 90 days that newAlertTheme stores. A stored value is
// put into text as it is; its range is checked in isValidAiPolicy.
std::string retentionText(const PolicyMap& theme)
{
    const auto retention = theme.find("retentionDays");
    return retention == theme.end() ? std::string("90") : retention->second.describe();
}

// The name starts empty, so isValidAiPolicy refuses the policy until one is filled in. The fresh
// UUID meets the rule there that no two themes share an id.
PolicyMap newAlertTheme()
{
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return PolicyMap{{"id", AnyValue(id)},
                     {"name", AnyValue("")},
                     {"enabled", AnyValue(true)},
                     {"keywords", AnyValue(AnyValue::Array{})},
                     {"action", AnyValue("signaleren")},
                     {"severity", AnyValue("middel")},
                     {"detectionMode", AnyValue("keywords")},
                     {"summaryInstruction", AnyValue("")},
                     {"recipients", AnyValue(AnyValue::Array{})},
                     {"notificationChannels", AnyValue::array({AnyValue("in_app")})},
                     {"retentionDays", AnyValue(90)}};
}

// All or nothing: one preset lacking any of the six texts makes the whole list none. Empty texts
// are accepted, and an empty array gives an empty list rather than none.
std::optional<std::vector<NativeAiAlertPreset>> decodeAlertPresets(std::string_view json)
{
    const auto parsed = DesktopCore::JSONValue::parse(std::string(json));
    if (!parsed || !parsed->arrayValue()) return std::nullopt;
    std::vector<NativeAiAlertPreset> presets;
    for (const auto& member : *parsed->arrayValue()) {
        const auto text = [&](const char* key) -> const std::string* {
            const auto* value = member[key];
            return value ? value->stringValue() : nullptr;
        };
        const auto *id = text("id"), *name = text("nameKey"), *summary = text("summaryInstructionKey"), *keywords = text("keywords"),
                   *action = text("action"), *severity = text("severity");
        if (!id || !name || !summary || !keywords || !action || !severity) return std::nullopt;
        presets.push_back({*id, *name, *summary, *keywords, *action, *severity});
    }
    return presets;
}

// Id, recipients, channels and retention come from newAlertTheme; the preset replaces the rest.
// Name and instruction are passed in as finished text because the preset holds just translation
// keys for them. The action is copied unchecked and judged at isValidAiPolicy.
PolicyMap presetAlertTheme(const NativeAiAlertPreset& preset, const std::string& name, const std::string& summaryInstruction)
{
    auto theme = newAlertTheme();
    AnyValue::Array keywords;
    for (auto& keyword : keywordList(preset.keywords)) keywords.emplace_back(std::move(keyword));
    theme.insert_or_assign("name", AnyValue(name));
    theme.insert_or_assign("keywords", AnyValue(std::move(keywords)));
    theme.insert_or_assign("action", AnyValue(preset.action));
    theme.insert_or_assign("severity", AnyValue(preset.severity));
    theme.insert_or_assign("detectionMode", AnyValue("hybride"));
    theme.insert_or_assign("summaryInstruction", AnyValue(summaryInstruction));
    return theme;
}

// Stops at the first broken rule and does not tell which. Fields that are absent pass, and keys
// not named here are not looked at.
bool isValidAiPolicy(const PolicyMap& policy)
{
    for (const auto& key : policyLimitKeys())
        if (const auto* limit = entry(policy, key)) {
            // A limit of 0 passes. A key that is present with null or text fails, so clearing a
            // limit means removing its key.
            const auto number = wholeNumber(limit);
            if (!number || *number < 0) return false;
        }

    const auto hours = mapAt(mapAt(policy, "availability"), "toegangsuren");
    for (const auto& [day, window] : hours) {
        if (!window.mapValue()) return false;
        const auto from = wholeNumber(window["van"]);
        const auto to = wholeNumber(window["tot"]);
        // Hours are whole and run from 0 to 24: 0 to 24 covers the full day and 8 to 8 passes, but
        // 22 to 6 is refused, so a window cannot run past midnight.
        if (!from || !to || *from < 0 || *from > *to || *to > 24) return false;
    }

    std::vector<const PolicyMap*> themes;
    if (const auto* list = entry(policy, "alertThemes"); list && list->arrayValue()) {
        for (const auto& theme : *list->arrayValue()) {
            if (!theme.mapValue()) {
                themes.clear();
                break;
            }
            themes.push_back(theme.mapValue());
        }
    }
    // Fifty themes pass; the fifty-first refuses the whole policy.
    if (themes.size() > 50) return false;
    std::set<std::string, std::less<>> ids;
    for (const auto* theme : themes)
        if (const auto* id = entry(*theme, "id"); id && id->stringValue()) ids.insert(*id->stringValue());
    // Set size against theme count finds both faults at once: ids "a", "b", "a" give 2 for 3
    // themes, and a theme without a text id adds nothing to the set.
    if (ids.size() != themes.size()) return false;
    for (const auto* theme : themes) {
        if (theme->empty()) return false;
        const auto* id = entry(*theme, "id");
        // After the count check each theme has its own text id, so what this can still catch is an
        // empty one.
        if (!id || !id->stringValue() || id->stringValue()->empty()) return false;
        const auto* name = entry(*theme, "name");
        // A name of blanks alone is refused, but the length is taken from the untrimmed name, so
        // blanks at the ends use up part of the 200.
        if (!name || !name->stringValue() || trimmed(*name->stringValue()).empty() || utf16Length(*name->stringValue()) > 200)
            return false;
        const auto* action = entry(*theme, "action");
        // A missing action counts as "signaleren", the value newAlertTheme starts with, and
        // passes.
        const std::string chosen = action && action->stringValue() ? *action->stringValue() : "signaleren";
        if (chosen != "signaleren" && chosen != "blokkeren" && chosen != "escaleren") return false;
        // The field may be absent; when present it must be a whole number from 1 to 365.
        if (const auto* retention = entry(*theme, "retentionDays")) {
            const auto days = wholeNumber(retention);
            if (!days || *days < 1 || *days > 365) return false;
        }
        const auto strings = [&](std::string_view key) {
            std::vector<std::string> texts;
            const auto* list = entry(*theme, key);
            if (!list || !list->arrayValue()) return texts;
            for (const auto& member : *list->arrayValue()) {
                if (!member.stringValue()) return std::vector<std::string>{};
                texts.push_back(*member.stringValue());
            }
            return texts;
        };
        if (strings("keywords").size() > 1000) return false;
        // A check of form, not of existence: "a@b" passes, while a text without "@" or with a
        // space refuses the policy.
        for (const auto& recipient : strings("recipients"))
            if (recipient.find('@') == std::string::npos || recipient.find(' ') != std::string::npos) return false;
    }

    if (const auto* prompt = entry(policy, "additionalSystemPrompt"); prompt && prompt->stringValue() &&
                                                                      utf16Length(*prompt->stringValue()) > 20000)
        return false;
    return true;
}

// Fills switches that the policy leaves out from their flat copies: the tenant's from
// "_nativeLimits", a pupil's from the pupil record. With "medewerkerMcpToegang": false there and
// no own switch, a tenant gets "medewerkerFeatures.mcpAllowed" false. Schools and groups gain
// nothing. The target itself is not changed.
PolicyMap effectiveFeatureSwitches(const NativeAiPolicyTarget& target)
{
    auto policy = target.aiPolicy();
    const auto limits = mapAt(target.data, "_nativeLimits");
    for (const auto& role : roleFeatureMaps) {
        auto flags = mapAt(policy, role.key);
        for (const auto& [name, suffix] : roleFeatureSuffixes) {
            // A switch in the policy itself wins over its flat copy, also when the two disagree.
            if (flags.contains(name)) continue;
            const AnyValue* stored = nullptr;
            if (target.scope == "tenant")
                stored = entry(limits, std::string(role.prefix) + std::string(suffix));
            else if (target.scope == "leerling" && role.key == "leerlingFeatures")
                stored = entry(target.data, pupilAccessFieldName(name));
            if (!stored) continue;
            // Both a Boolean and the texts "toegestaan" and "niet-toegestaan" are understood. Any
            // other text, such as the "standaard" written by pupilAccessFields, leaves the switch
            // unset.
            if (stored->kind() == AnyValue::Kind::Bool)
                flags.insert_or_assign(std::string(name), *stored);
            else if (const auto* text = stored->stringValue(); text && (*text == "toegestaan" || *text == "niet-toegestaan"))
                flags.insert_or_assign(std::string(name), AnyValue(*text == "toegestaan"));
        }
        if (!flags.empty()) policy.insert_or_assign(std::string(role.key), AnyValue(std::move(flags)));
    }
    return policy;
}

// The way back from effectiveFeatureSwitches: "leerlingFeatures.htmlDocumentGenerationAllowed"
// true becomes "leerlingDocumentenMaken" true. Switches outside the three in the table have no
// flat key and are left out.
PolicyMap flatFeatureLimits(const PolicyMap& policy)
{
    PolicyMap flat;
    for (const auto& role : roleFeatureMaps) {
        const auto flags = boolMap(entry(policy, role.key));
        if (!flags) continue;
        for (const auto& [name, suffix] : roleFeatureSuffixes)
            if (const auto found = flags->find(name); found != flags->end())
                flat.insert_or_assign(std::string(role.prefix) + std::string(suffix), AnyValue(found->second));
    }
    return flat;
}

// Compares keys, not values: a switch going from true to false is not withdrawn, one that
// disappears is. A key left in the limits would be read back by effectiveFeatureSwitches as though
// the switch were still set.
std::vector<std::string> withdrawnFlatFeatureKeys(const PolicyMap& loadedPolicy, const PolicyMap& newPolicy)
{
    const auto before = flatFeatureLimits(loadedPolicy);
    const auto after = flatFeatureLimits(newPolicy);
    std::vector<std::string> withdrawn;
    for (const auto& [key, value] : before)
        if (!after.contains(key)) withdrawn.push_back(key);
    return withdrawn;
}

// Gives three outcomes per switch: a chosen one becomes "toegestaan" or "niet-toegestaan", one no
// longer chosen becomes "standaard", and one that was never set yields no field, so an untouched
// record gains none.
PolicyMap pupilAccessFields(const PolicyMap& policy, const PolicyMap& pupilRecord)
{
    PolicyMap fields;
    const auto stored = mapAt(mapAt(pupilRecord, "aiPolicy"), "leerlingFeatures");
    const auto chosen = boolMap(entry(policy, "leerlingFeatures"));
    for (const auto& [name, pupilField] : pupilAccessFieldNames) {
        const std::string field(pupilField);
        if (chosen && chosen->contains(name))
            fields.insert_or_assign(field, AnyValue(chosen->find(name)->second ? "toegestaan" : "niet-toegestaan"));
        else if (stored.contains(name) || pupilRecord.contains(field))
            fields.insert_or_assign(field, AnyValue("standaard"));
    }
    return fields;
}

// `key` is the full dotted key and `switchName` its last piece. Both are needed: the section
// decides which maps apply, the name is looked up inside them.
bool policyLocksField(const PolicyMap& policy, std::string_view key, std::string_view switchName)
{
    // Closed mode decides alone and returns at once: it locks itself, the feature switches and the
    // tools, but not, say, "contextLimit". The capital in "Features." matches the two role maps;
    // the plain "features." therefore needs its own prefix test.
    if (const auto* closed = entry(policy, "geslotenModus"); closed && closed->kind() == AnyValue::Kind::Bool && *closed->boolValue())
        return key == "geslotenModus" || key.find("Features.") != std::string_view::npos || startsWith(key, "features.") ||
               startsWith(key, "toolSettings.");
    // Just an explicit false blocks. A switch that is true or missing leaves the level below free
    // to choose.
    const auto blocks = [&](std::string_view map) {
        const auto flags = boolMap(entry(policy, map));
        if (!flags) return false;
        const auto found = flags->find(switchName);
        return found != flags->end() && !found->second;
    };
    // The general map reaches into each section: "features.mcpAllowed" false also locks
    // "medewerkerFeatures.mcpAllowed".
    if (blocks("features")) return true;
    // Keys outside "medewerkerFeatures", the general "features" ones included, are held against
    // the pupil map.
    if (blocks(startsWith(key, "medewerkerFeatures.") ? "medewerkerFeatures" : "leerlingFeatures")) return true;
    if (startsWith(key, "toolSettings.")) {
        const auto tools = textMap(entry(policy, "toolSettings"));
        if (!tools) return false;
        const auto found = tools->find(switchName);
        return found != tools->end() && (found->second == "disabled" || found->second == "hidden");
    }
    return false;
}

// Takes the last piece as the switch name, so "leerlingFeatures.mcpAllowed" is looked up as
// "mcpAllowed". One locking policy is enough, and the order of the list does not matter.
bool anyPolicyLocksField(const std::vector<PolicyMap>& policies, std::string_view key)
{
    const auto pieces = policyKeyPieces(key);
    const std::string switchName = pieces.empty() ? std::string(key) : pieces.back();
    return std::ranges::any_of(policies, [&](const PolicyMap& policy) { return policyLocksField(policy, key, switchName); });
}

// The own policy is cut down to what outranks the field. Passed whole, a switch turned off here
// would lock itself and could not be turned on again. With own "features.mcpAllowed" false, that
// switch stays editable while "leerlingFeatures.mcpAllowed" is locked.
bool policyFieldLocked(const PolicyMap& ownPolicy, const std::vector<PolicyMap>& above, std::string_view key)
{
    PolicyMap reduced;
    // Closed mode is left out for its own key, so the level that switched it on can switch it off;
    // a level above can still lock it.
    if (key != "geslotenModus")
        if (const auto* closed = entry(ownPolicy, "geslotenModus")) reduced.insert_or_assign("geslotenModus", *closed);
    if (startsWith(key, "medewerkerFeatures.") || startsWith(key, "leerlingFeatures."))
        if (const auto* features = entry(ownPolicy, "features")) reduced.insert_or_assign("features", *features);
    std::vector<PolicyMap> levels{std::move(reduced)};
    levels.insert(levels.end(), above.begin(), above.end());
    return anyPolicyLocksField(levels, key);
}

std::string_view policyScopeLabelKey(std::string_view scope)
{
    if (scope == "tenant") return "ADMIN.POLICY_COMMON.ENVIRONMENT";
    if (scope == "school") return "ADMIN.POLICY_COMMON.SCHOOL";
    if (scope == "groep") return "ADMIN.POLICY_COMMON.GROUP";
    if (scope == "leerling") return "ADMIN.POLICY_COMMON.STUDENT";
    return "ADMIN.AI_POLICY.TITLE";
}

// The tenant appears for the roles "badmin" and "super" alone. A blank search shows every target
// the role allows; otherwise the title must contain it, for tenant and schools as well, unlike in
// policyTargetSections.
std::vector<NativeAiPolicyTarget> visibleTargets(const std::vector<NativeAiPolicyTarget>& targets, std::string_view search,
                                                 const std::vector<std::string>& roles, const QLocale& locale)
{
    const bool board = std::ranges::find(roles, "badmin") != roles.end() || std::ranges::find(roles, "super") != roles.end();
    const auto query = locale.toLower(QString::fromStdString(trimmed(search)));
    std::vector<NativeAiPolicyTarget> shown;
    for (const auto& target : targets) {
        if (target.scope == "tenant" && !board) continue;
        if (!query.isEmpty() && !locale.toLower(QString::fromStdString(target.title)).contains(query)) continue;
        shown.push_back(target);
    }
    return shown;
}

// Tenant and school are matched by level alone; a group is also compared with the pupil's home
// group. A pupil without one has no group above, and a target is never its own ancestor.
bool isAncestorTarget(const NativeAiPolicyTarget& candidate, const NativeAiPolicyTarget& target, const std::optional<std::string>& homeGroup)
{
    if (candidate.identity() == target.identity()) return false;
    if (candidate.scope == "tenant") return target.scope != "tenant";
    if (candidate.scope == "school") return target.scope == "groep" || target.scope == "leerling";
    if (candidate.scope == "groep") return target.scope == "leerling" && homeGroup && *homeGroup == candidate.sourceID;
    return false;
}

// Each ancestor adds two policies: its switches with the flat copies filled in, so that those lock
// too, and its "docentAiPolicy". When the latter is missing an empty map is added, which locks
// nothing.
std::vector<PolicyMap> ancestorPolicies(const std::vector<NativeAiPolicyTarget>& targets, const NativeAiPolicyTarget& target)
{
    const auto* home = entry(target.data, "stamgroep");
    // The home group counts only when stored as a reference; otherwise no group is taken as an
    // ancestor.
    const auto homeGroup = home && home->referenceValue() ? referenceID(home) : std::nullopt;
    std::vector<PolicyMap> policies;
    for (const auto& candidate : targets) {
        if (!isAncestorTarget(candidate, target, homeGroup)) continue;
        policies.push_back(effectiveFeatureSwitches(candidate));
        policies.push_back(mapAt(candidate.data, "docentAiPolicy"));
    }
    return policies;
}

// One member without text for key, label and kind makes the whole list none, so a caller never
// gets a partial form. The kind itself is not checked against known values.
std::optional<std::vector<NativeAiPolicyField>> decodePolicyFields(std::string_view json)
{
    const auto parsed = DesktopCore::JSONValue::parse(std::string(json));
    if (!parsed) return std::nullopt;
    const auto list = parsed->anyValue();
    if (!list.arrayValue()) return std::nullopt;
    std::vector<NativeAiPolicyField> fields;
    for (const auto& member : *list.arrayValue()) {
        const auto* key = member["key"];
        const auto* label = member["label"];
        const auto* kind = member["kind"];
        if (!member.mapValue() || !key || !key->stringValue() || !label || !label->stringValue() || !kind || !kind->stringValue())
            return std::nullopt;
        fields.push_back({*key->stringValue(), *label->stringValue(), *kind->stringValue()});
    }
    return fields;
}

std::vector<std::string> policySectionKeys(std::string_view scope)
{
    // The empty name stands for the fields whose key has no dot; sectionFields treats it the same
    // way.
    std::vector<std::string> sections{"", "features"};
    if (scope == "tenant") sections.emplace_back("medewerkerFeatures");
    sections.emplace_back("leerlingFeatures");
    sections.emplace_back("toolSettings");
    return sections;
}

std::string_view policySectionTitleKey(std::string_view section)
{
    if (section == "features") return "ADMIN.FEATURES.TITLE";
    if (section == "medewerkerFeatures") return "ADMIN.FEATURES.EMPLOYEES";
    if (section == "leerlingFeatures") return "ADMIN.FEATURES.STUDENTS";
    if (section == "toolSettings") return "NATIVE_POLICY_TOOL.TITLE";
    return "ADMIN.AI_POLICY.TITLE";
}

// A dotted key goes to the section before its dot, an undotted one such as "contextLimit" to the
// empty section. A dotted key whose prefix is not a section that is asked for appears nowhere. The
// dot in `prefix` keeps longer names with the same start apart.
std::vector<NativeAiPolicyField> sectionFields(const std::vector<NativeAiPolicyField>& fields, std::string_view section)
{
    std::vector<NativeAiPolicyField> inSection;
    const std::string prefix = std::string(section) + ".";
    for (const auto& field : fields) {
        const bool dotted = field.key.find('.') != std::string::npos;
        if (dotted ? startsWith(field.key, prefix) : section.empty()) inSection.push_back(field);
    }
    return inSection;
}

// Takes an optional sign and ASCII digits: "+5" gives 5, while "", "-", " 5" and "1.5" give none.
std::optional<std::int64_t> wholeNumberText(std::string_view text)
{
    if (text.empty()) return std::nullopt;
    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    // `std::from_chars` reads a leading minus but not a plus, so the sign is taken off first and
    // just the minus is put back.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Catches overflow: "9223372036854775808" is one too large for 64 bits and gives none instead
    // of a wrapped number.
    if (error != std::errc{} || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// An empty input is not an error, since it stands for no limit entered. "-1", "1.5" and a number
// too large are invalid; "-0" reads as 0 and passes.
bool invalidNumberInput(std::string_view text)
{
    if (text.empty()) return false;
    const auto number = wholeNumberText(text);
    return !number || *number < 0;
}

// Rows are positions in `targets`, not copies, so they hold only while that list keeps its order.
// The first section is returned even when empty, and the query does not filter it.
std::vector<PolicyTargetSection> policyTargetSections(const std::vector<NativeAiPolicyTarget>& targets, bool includeTenant,
                                                      std::string_view query)
{
    auto needle = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
    while (!needle.isEmpty() && (needle.front() == u' ' || needle.front() == u'\t')) needle.remove(0, 1);
    while (!needle.isEmpty() && (needle.back() == u' ' || needle.back() == u'\t')) needle.chop(1);
    // Letter case by the user's locale (a Turkish "I" is a dotless "ı"); accents still count.
    const QLocale locale;
    needle = locale.toLower(needle);
    const auto passes = [&](const NativeAiPolicyTarget& target) {
        return needle.isEmpty() || locale.toLower(QString::fromStdString(target.title)).contains(needle);
    };
    std::vector<PolicyTargetSection> sections{{includeTenant ? "ADMIN.POLICY_COMMON.ENVIRONMENT" : "ADMIN.POLICY_COMMON.SCHOOL", {}}};
    PolicyTargetSection groups{"ADMIN.POLICY_COMMON.GROUPS", {}};
    PolicyTargetSection pupils{"ADMIN.POLICY_COMMON.STUDENTS", {}};
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const auto& scope = targets[index].scope;
        // `includeTenant` chooses the section's title and nothing more; a tenant in `targets` gets
        // its row either way.
        if (scope == "tenant" || scope == "school") sections.front().rows.push_back(index);
        else if (scope == "groep" && passes(targets[index])) groups.rows.push_back(index);
        else if (scope == "leerling" && passes(targets[index])) pupils.rows.push_back(index);
    }
    // Groups come before pupils, and a section without matches is left out, so no bare heading
    // remains after a search.
    for (auto* section : {&groups, &pupils})
        if (!section->rows.empty()) sections.push_back(std::move(*section));
    return sections;
}

// An unknown scope gets the same symbol as a pupil.
std::string_view policyTargetSymbol(std::string_view scope)
{
    if (scope == "tenant") return "building.2";
    if (scope == "school") return "building.columns";
    if (scope == "groep") return "person.3";
    return "person";
}

} // namespace Korvane::Admin

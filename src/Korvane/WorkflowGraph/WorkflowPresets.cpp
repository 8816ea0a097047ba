// Reading the ready-made workflows from their resource and translating their definitions.

#include "Korvane/WorkflowGraph/WorkflowPresets.h"

#include "Korvane/Localisation/L10n.h"
#include "Korvane/WorkflowGraph/WorkflowGraph.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/ResourceFolder.h"

#include <algorithm>
#include <map>
#include <regex>

namespace Korvane {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

namespace {

// Turns a JSON resource into ready-made workflow definitions and makes fresh copies of them. parse
// checks the document and hands its one key list to each preset; all keeps the parsed presets for
// the run, and available filters them by edition. instantiate first translates the listed keys
// inside texts, then collects the ids of nodes and edges and swaps them throughout. Both passes
// build a new value tree recursively, so the stored definition stays as it was.
std::optional<std::vector<std::string>> strings(const AnyValue* value)
{
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& item) { return item.stringValue() != nullptr; })) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *list) out.push_back(*item.stringValue());
    return out;
}

// Map member names and values that are no text, list or map come back unchanged; only texts are
// searched for keys, and a key may stand in the middle of one.
AnyValue translated(const AnyValue& value, const std::set<std::string, std::less<>>& keys, const L10n& l10n)
{
    if (const auto* text = value.stringValue()) {
        // The pattern requires a dot, so a text without one can skip the regex search.
        if (text->find('.') == std::string::npos) return value;
        static const std::regex key("[A-Z][A-Z0-9_]*(?:\\.[A-Z0-9_]+)+");
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        for (auto it = std::sregex_iterator(text->begin(), text->end(), key); it != std::sregex_iterator(); ++it)
            runs.emplace_back(static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->length()));
        auto result = *text;
        // Going from the last run to the first keeps the earlier positions valid: with runs at 0
        // and 20, a longer text put in at 20 does not move the one at 0.
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            const auto found = result.substr(run->first, run->second);
            // The whole run has to be listed. If only A.B is a key, the run A.B.C stays as it is.
            if (keys.contains(found)) result.replace(run->first, run->second, l10n.text(found));
        }
        return AnyValue(std::move(result));
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        for (const auto& item : *list) out.push_back(translated(item, keys, l10n));
        return AnyValue(std::move(out));
    }
    if (const auto* members = value.mapValue()) {
        Map out;
        for (const auto& [name, item] : *members) out.emplace(name, translated(item, keys, l10n));
        return AnyValue(std::move(out));
    }
    return value;
}

// Replaces a text only when all of it equals an old id, at whatever depth it stands; an id inside
// a longer text and the member names of maps are left alone.
AnyValue renamed(const AnyValue& value, const std::map<std::string, std::string, std::less<>>& ids)
{
    if (const auto* text = value.stringValue()) {
        const auto found = ids.find(*text);
        return found != ids.end() ? AnyValue(found->second) : value;
    }
    if (const auto* list = value.arrayValue()) {
        AnyValue::Array out;
        for (const auto& item : *list) out.push_back(renamed(item, ids));
        return AnyValue(std::move(out));
    }
    if (const auto* members = value.mapValue()) {
        Map out;
        for (const auto& [name, item] : *members) out.emplace(name, renamed(item, ids));
        return AnyValue(std::move(out));
    }
    return value;
}

} // namespace

std::vector<WorkflowPreset> WorkflowPreset::parse(std::string_view text)
{
    const auto parsed = DesktopCore::JSONValue::parse(text);
    if (!parsed) return {};
    const auto document = parsed->anyValue();
    if (!document.mapValue()) return {};
    const auto keyList = strings(document["keys"]).value_or(std::vector<std::string>{});
    const std::set<std::string, std::less<>> keys(keyList.begin(), keyList.end());
    const auto* list = document["presets"] ? document["presets"]->arrayValue() : nullptr;
    // One entry that is no map rejects the whole list, whereas a map without a text id or a
    // definition map is skipped on its own below.
    if (!list || !std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; })) return {};
    std::vector<WorkflowPreset> presets;
    for (const auto& item : *list) {
        const auto* id = item["id"] ? item["id"]->stringValue() : nullptr;
        const auto* definition = item["definition"] ? item["definition"]->mapValue() : nullptr;
        if (!id || !definition) continue;
        WorkflowPreset preset;
        preset.id = *id;
        const auto* label = item["labelKey"] ? item["labelKey"]->stringValue() : nullptr;
        preset.labelKey = label ? *label : *id;
        if (const auto* description = item["descriptionKey"] ? item["descriptionKey"]->stringValue() : nullptr) preset.descriptionKey = *description;
        // Without a usable list the preset has no environments, so available() offers it to no
        // edition.
        preset.environments = strings(item["environments"]).value_or(std::vector<std::string>{});
        preset.definition = *definition;
        // Each preset carries its own copy of the keys, so instantiate needs nothing but the
        // preset and the translations.
        preset.keys = keys;
        presets.push_back(std::move(preset));
    }
    return presets;
}

const std::vector<WorkflowPreset>& WorkflowPreset::all()
{
    // The initialiser runs once, on the first call. If the resource cannot be read, the list stays
    // empty for the rest of the run.
    static const std::vector<WorkflowPreset> presets = [] {
        const auto text = DesktopCore::ResourceFolder::readText("WorkflowPresets.json");
        return text ? parse(*text) : std::vector<WorkflowPreset>{};
    }();
    return presets;
}

std::vector<WorkflowPreset> WorkflowPreset::available(std::string_view edition)
{
    std::vector<WorkflowPreset> offered;
    for (const auto& preset : all())
        if (std::ranges::find(preset.environments, edition) != preset.environments.end()) offered.push_back(preset);
    return offered;
}

Map WorkflowPreset::instantiate(const L10n& l10n) const
{
    const auto texts = translated(AnyValue(definition), keys, l10n);
    // Ids of both lists are collected before anything is renamed, so an edge that names a node
    // gets the same new id as the node itself, in a single pass.
    std::map<std::string, std::string, std::less<>> ids;
    for (const auto* part : {"nodes", "edges"}) {
        const auto* list = texts[part] ? texts[part]->arrayValue() : nullptr;
        if (!list || !std::ranges::all_of(*list, [](const AnyValue& item) { return item.mapValue() != nullptr; })) continue;
        for (const auto& item : *list)
            if (const auto* id = item["id"] ? item["id"]->stringValue() : nullptr) ids.insert_or_assign(*id, WorkflowGraph::newID());
    }
    // The definition is a map and both passes return a map for a map, so the pointer is not null;
    // the map is copied out before the temporary that owns it ends.
    return *renamed(texts, ids).mapValue();
}

} // namespace Korvane

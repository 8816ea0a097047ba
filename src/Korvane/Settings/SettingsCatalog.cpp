// Decoding the settings catalogue, and merging and comparing tool states.

#include "Korvane/Settings/SettingsCatalog.h"

#include "Korvane/Localisation/NamedStringTable.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace Korvane {

using DesktopCore::JSONValue;

namespace {

// Reads one JSON value into a field; the first fault keeps its path and every later read is skipped.
class Reader {
public:
    bool failed() const { return error_.has_value(); }
    // Call this after failed() has returned true: dereferencing the empty optional is undefined.
    const std::string& error() const { return *error_; }

    // A JSON null counts as absent. An absent required key records a fault, such as "$.languages:
    // missing", while an absent optional one yields nullptr without a fault. nullptr can also mean
    // that an earlier read failed, so callers simply stop there. The object must have passed
    // expectObject before, which decode and arrayOf see to.
    const JSONValue* member(const JSONValue& object, std::string_view key, const std::string& path, bool required)
    {
        if (failed()) return nullptr;
        const auto* found = object[key];
        if (found && found->kind() != JSONValue::Kind::Null) return found;
        if (required) fail(path + "." + std::string(key), "missing");
        return nullptr;
    }

    // On a wrong type `into` keeps its old value and the fault is recorded under `path`, which
    // already names the value itself; the overload with a key appends that key first.
    void text(const JSONValue& value, const std::string& path, std::string& into)
    {
        if (failed()) return;
        if (const auto* found = value.stringValue()) into = *found;
        else fail(path, "not a text");
    }

    void text(const JSONValue& object, std::string_view key, const std::string& path, std::string& into)
    {
        if (const auto* found = member(object, key, path, true)) text(*found, path + "." + std::string(key), into);
    }

    void optionalText(const JSONValue& object, std::string_view key, const std::string& path,
                      std::optional<std::string>& into)
    {
        if (const auto* found = member(object, key, path, false)) {
            std::string value;
            text(*found, path + "." + std::string(key), value);
            into = std::move(value);
        }
    }

    void texts(const JSONValue& value, const std::string& path, std::vector<std::string>& into)
    {
        const auto* array = expectArray(value, path);
        if (!array) return;
        into.clear();
        // The index goes into the path, so a number as the third entry of "providers" reads
        // "$.providers[2]: not a text". The loop ends at the first fault, with an empty entry left
        // behind for it.
        for (std::size_t i = 0; i < array->size() && !failed(); ++i)
            text((*array)[i], path + "[" + std::to_string(i) + "]", into.emplace_back());
    }

    void texts(const JSONValue& object, std::string_view key, const std::string& path, std::vector<std::string>& into)
    {
        if (const auto* found = member(object, key, path, true)) texts(*found, path + "." + std::string(key), into);
    }

    // Hands each member to `each` with its path and a slot created under its name, so `each` fills
    // the map in place. Names are not checked here; an empty object gives no entries and no fault.
    template <typename Value, typename Each>
    void objectOf(const JSONValue& object, std::string_view key, const std::string& path,
                  std::map<std::string, Value, std::less<>>& into, Each each)
    {
        const auto* found = member(object, key, path, true);
        if (!found) return;
        const auto inner = path + "." + std::string(key);
        const auto* members = expectObject(*found, inner);
        if (!members) return;
        for (const auto& [name, value] : *members) {
            if (failed()) return;
            each(value, inner + "." + name, into[name]);
        }
    }

    // An element has to be an object, because `each` looks keys up in it; that is checked before a
    // record is appended. A text at index 1 of "pairs" ends the loop with "$.pairs[1]: not an
    // object".
    template <typename Record, typename Each>
    void arrayOf(const JSONValue& object, std::string_view key, const std::string& path, std::vector<Record>& into,
                 Each each)
    {
        const auto* found = member(object, key, path, true);
        if (!found) return;
        const auto inner = path + "." + std::string(key);
        const auto* array = expectArray(*found, inner);
        if (!array) return;
        for (std::size_t i = 0; i < array->size() && !failed(); ++i) {
            const auto at = inner + "[" + std::to_string(i) + "]";
            if (expectObject((*array)[i], at)) each((*array)[i], at, into.emplace_back());
        }
    }

    // nullptr means the caller has to stop: either this value has the wrong type or an earlier
    // read already failed.
    const JSONValue::Object* expectObject(const JSONValue& value, const std::string& path)
    {
        if (failed()) return nullptr;
        if (const auto* object = value.objectValue()) return object;
        fail(path, "not an object");
        return nullptr;
    }

    const JSONValue::Array* expectArray(const JSONValue& value, const std::string& path)
    {
        if (failed()) return nullptr;
        if (const auto* array = value.arrayValue()) return array;
        fail(path, "not an array");
        return nullptr;
    }

private:
    void fail(const std::string& path, std::string_view what)
    {
        if (!failed()) error_ = path + ": " + std::string(what);
    }

    std::optional<std::string> error_;
};

// nullopt means that the file could not be opened; an empty file gives an empty string. Binary
// mode hands the bytes on without newline translation.
std::optional<std::string> readFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// "hidden" is a state the catalogue can give but not one a user can choose, so it is refused here.
bool isAccepted(std::string_view state)
{
    return state == "auto" || state == "enabled" || state == "disabled";
}

bool hides(const ToolStates& base, std::string_view tool)
{
    const auto found = base.find(tool);
    return found != base.end() && found->second == "hidden";
}

} // namespace

// One Reader serves the reads below, and the lambdas share it by reference. After a fault the
// remaining reads do nothing, so they need no checks of their own and a single test at the end
// decides. Their order settles which of several faults gets reported.
std::expected<NativeSettingsCatalog, std::string> NativeSettingsCatalog::decode(const JSONValue& json)
{
    NativeSettingsCatalog catalog;
    Reader read;
    const std::string root = "$";
    if (!read.expectObject(json, root)) return std::unexpected(read.error());

    read.arrayOf(json, "languages", root, catalog.languages, [&](const JSONValue& value, const std::string& at, Language& into) {
        read.text(value, "code", at, into.code);
        read.text(value, "name", at, into.name);
    });
    read.arrayOf(json, "models", root, catalog.models, [&](const JSONValue& value, const std::string& at, ImageModel& into) {
        read.text(value, "identifier", at, into.identifier);
        read.text(value, "label", at, into.label);
    });
    read.arrayOf(json, "pairs", root, catalog.pairs, [&](const JSONValue& value, const std::string& at, Pair& into) {
        read.text(value, "provider", at, into.provider);
        read.optionalText(value, "topQualityTextModel", at, into.topQualityTextModel);
        read.optionalText(value, "highQualityTextModel", at, into.highQualityTextModel);
        read.optionalText(value, "costEffectiveTextModel", at, into.costEffectiveTextModel);
        read.optionalText(value, "highQualityImageModel", at, into.highQualityImageModel);
        read.optionalText(value, "costEffectiveImageModel", at, into.costEffectiveImageModel);
    });
    read.texts(json, "providers", root, catalog.providers);
    read.objectOf(json, "nativeTools", root, catalog.nativeTools,
                  [&](const JSONValue& value, const std::string& at, std::vector<std::string>& into) { read.texts(value, at, into); });
    read.texts(json, "universalTools", root, catalog.universalTools);
    // The list is created only when the key is there: absent or null leaves the optional empty,
    // while [] gives a present, empty list.
    if (const auto* workflowOnly = read.member(json, "assistantWorkflowOnlyTools", root, false))
        read.texts(*workflowOnly, root + ".assistantWorkflowOnlyTools", catalog.assistantWorkflowOnlyTools.emplace());
    read.objectOf(json, "competing", root, catalog.competing,
                  [&](const JSONValue& value, const std::string& at, std::string& into) { read.text(value, at, into); });
    read.objectOf(json, "competingUniversal", root, catalog.competingUniversal,
                  [&](const JSONValue& value, const std::string& at, std::vector<std::string>& into) { read.texts(value, at, into); });
    // Two levels: family name, then tool name to state. A state only has to be a text; its wording
    // is not checked against the known states.
    read.objectOf(json, "defaults", root, catalog.defaults, [&](const JSONValue& value, const std::string& at, ToolStates& into) {
        const auto* members = read.expectObject(value, at);
        if (!members) return;
        for (const auto& [tool, state] : *members) read.text(state, at + "." + tool, into[tool]);
    });
    // The outer name is a language, the inner one a tool. Both "name" and "description" are
    // required for a tool, so a label lacking one of them fails the catalogue.
    read.objectOf(json, "labels", root, catalog.labels,
                  [&](const JSONValue& value, const std::string& at, std::map<std::string, ToolLabel, std::less<>>& into) {
                      const auto* members = read.expectObject(value, at);
                      if (!members) return;
                      for (const auto& [tool, label] : *members) {
                          const auto path = at + "." + tool;
                          if (!read.expectObject(label, path)) return;
                          read.text(label, "name", path, into[tool].name);
                          read.text(label, "description", path, into[tool].description);
                      }
                  });
    read.arrayOf(json, "connectors", root, catalog.connectors, [&](const JSONValue& value, const std::string& at, Connector& into) {
        read.text(value, "type", at, into.type);
        read.text(value, "displayName", at, into.displayName);
        read.text(value, "description", at, into.description);
        read.text(value, "oauthProvider", at, into.oauthProvider);
        read.texts(value, "requiredScopes", at, into.requiredScopes);
    });
    read.arrayOf(json, "presets", root, catalog.presets, [&](const JSONValue& value, const std::string& at, Preset& into) {
        read.text(value, "id", at, into.id);
        read.text(value, "name", at, into.name);
        read.text(value, "description", at, into.description);
        if (const auto* server = read.member(value, "serverTemplate", at, false)) {
            const auto path = at + ".serverTemplate";
            if (!read.expectObject(*server, path)) return;
            // An empty object still makes a template, one with four empty fields, which differs
            // from a preset without a template.
            auto& made = into.serverTemplate.emplace();
            read.optionalText(*server, "name", path, made.name);
            read.optionalText(*server, "description", path, made.description);
            read.optionalText(*server, "url", path, made.url);
            read.optionalText(*server, "authType", path, made.authType);
        }
    });
    read.arrayOf(json, "suites", root, catalog.suites, [&](const JSONValue& value, const std::string& at, Suite& into) {
        read.text(value, "id", at, into.id);
        read.text(value, "name", at, into.name);
        read.text(value, "description", at, into.description);
        read.texts(value, "connectorTypes", at, into.connectorTypes);
    });
    if (read.failed()) return std::unexpected(read.error());
    return catalog;
}

std::expected<NativeSettingsCatalog, std::string> NativeSettingsCatalog::decodeText(std::string_view text)
{
    auto json = JSONValue::parse(text);
    if (!json) return std::unexpected(std::string("not JSON"));
    return decode(*json);
}

// The fault text from decodeText is dropped; call decodeText directly when the reason matters.
std::optional<NativeSettingsCatalog> NativeSettingsCatalog::load(const std::filesystem::path& file)
{
    const auto text = readFile(file);
    if (!text) return std::nullopt;
    auto decoded = decodeText(*text);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::optional<NativeSettingsCatalog> NativeSettingsCatalog::load()
{
    const auto folder = NamedStringTable::resourcesFolder();
    if (!folder) return std::nullopt;
    return load(*folder / resourceName);
}

std::set<std::string, std::less<>> NativeSettingsCatalog::allToolNames() const
{
    std::set<std::string, std::less<>> names(universalTools.begin(), universalTools.end());
    for (const auto& [family, tools] : nativeTools) names.insert(tools.begin(), tools.end());
    return names;
}

// With base {a: hidden, b: auto} and overrides {a: enabled, b: disabled, c: enabled} the result is
// {a: hidden, b: disabled, c: enabled}. Tools that stand in just one of the maps are kept.
ToolStates mergedToolSettings(const ToolStates& base, const ToolStates& overrides)
{
    auto result = base;
    for (const auto& [tool, state] : overrides) result.insert_or_assign(tool, state);
    // Has to come after the overrides, which may have replaced a hidden state just above.
    for (const auto& [tool, state] : base)
        if (state == "hidden") result.insert_or_assign(tool, state);
    return result;
}

// A known tool that the base does not list counts as an override, as there is no base state it
// could equal. With base {a: auto} and a and b known, a=auto is none, a=disabled is one and b=auto
// is one.
bool isToolOverride(const std::set<std::string, std::less<>>& known, std::string_view tool, std::string_view state,
                    const ToolStates& base)
{
    if (!known.contains(tool) || state == "hidden") return false;
    const auto found = base.find(tool);
    return found == base.end() || (found->second != "hidden" && found->second != state);
}

bool NativeSettingsCatalog::acceptsToolSetting(std::string_view tool, std::string_view value, const ToolStates& base)
{
    return isAccepted(value) && !hides(base, tool);
}

// Works on the full effective map first and then reduces it to what differs from the base. Take
// base {a: auto, b: auto}, b as a's competitor and an empty `current`: setting a to "enabled"
// gives {a: enabled, b: disabled}. Setting a back to "auto" then gives {b: disabled}, since a
// equals the base again and b is switched off once more.
ToolStates NativeSettingsCatalog::changedToolSettings(std::string_view tool, std::string_view value, const ToolStates& base,
                                                      const ToolStates& current) const
{
    if (!acceptsToolSetting(tool, value, base)) return current;
    auto merged = mergedToolSettings(base, current);
    merged.insert_or_assign(std::string(tool), std::string(value));
    // "auto" counts as switched on too, so it also disables competitors.
    if (value != "disabled") {
        std::vector<std::string> competitors;
        if (const auto found = competing.find(tool); found != competing.end()) competitors.push_back(found->second);
        if (const auto found = competingUniversal.find(tool); found != competingUniversal.end())
            competitors.insert(competitors.end(), found->second.begin(), found->second.end());
        for (const auto& competitor : competitors)
            if (!hides(base, competitor)) merged.insert_or_assign(competitor, "disabled");
    }
    const auto known = allToolNames();
    // Entries equal to the base are not kept, so such a tool follows the base if its default later
    // changes.
    ToolStates result;
    for (const auto& [name, state] : merged)
        if (isToolOverride(known, name, state, base)) result.emplace(name, state);
    // Taken from `current`, not `merged`: a tool the catalogue does not know keeps its old entry,
    // and a new value just set for such a tool is not stored.
    for (const auto& [name, state] : current)
        if (!known.contains(name)) result.emplace(name, state);
    return result;
}

} // namespace Korvane

// How the tools catalogue is read and the organisation's tool settings checked and saved.

#include "Korvane/Admin/AiSettings/ToolSettings.h"

#include "Korvane/Admin/AiSettings/ToolServers.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Records/AdminRecords.h"
#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/RoleRights.h"

#include "DesktopCore/JSONValue.h"

#include <QString>

#include <algorithm>
#include <set>
#include <tuple>

namespace Korvane::Admin {

using CloudBackend::FieldValue;
using DesktopCore::AnyValue;

namespace {

using Failure = std::unexpected<std::string>;

// Decodes the tools catalogue from JSON, works out each provider's tool values against it and
// saves the organisation's tool settings. The catalogue is accepted whole or not at all, and the
// functions that change values return a new settings map. A provider's stored map with a value
// that is not text is treated as absent throughout. saveToolSettings runs writeToolSettings
// through the model; it checks the servers first and then replaces three fields in one
// transaction, provided they still equal the ones the target was loaded with.
const SettingsMap* mapOf(const SettingsMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.mapValue();
}
// The value as a list of texts, or nothing when it is another shape.
std::optional<std::vector<std::string>> texts(const AnyValue* value)
{
    const auto* list = value ? value->arrayValue() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& entry : *list) {
        // One entry of another type refuses the whole list. An empty list is a valid result,
        // distinct from nothing.
        if (!entry.stringValue()) return std::nullopt;
        out.push_back(*entry.stringValue());
    }
    return out;
}
// A provider's stored map counts only when every value is text.
const SettingsMap* textMap(const SettingsMap& settings, std::string_view provider)
{
    const auto* map = mapOf(settings, provider);
    if (!map) return nullptr;
    // An empty map passes. {"a": "auto", "b": 3} is dropped as a whole, including the usable "a",
    // and callers then go on as if nothing were stored.
    return std::ranges::all_of(*map, [](const auto& entry) { return entry.second.stringValue() != nullptr; }) ? map : nullptr;
}
bool contains(const std::vector<std::string>& values, std::string_view value) { return std::ranges::find(values, value) != values.end(); }
// A missing key and a JSON null both give nullptr. Whether that is an error is left to the caller,
// which lets the same helper read optional keys.
const AnyValue* required(const SettingsMap& object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() || found->second.isNull() ? nullptr : &found->second;
}
// A value of another type gives nothing, just as a missing one does; an empty text is accepted.
std::optional<std::string> text(const SettingsMap& object, std::string_view key)
{
    const auto* value = required(object, key);
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}
// Unlike `required`, this returns a stored null as it is and uses the fallback only for a missing
// key.
AnyValue fieldOr(const SettingsMap& record, std::string_view key, AnyValue fallback)
{
    const auto found = record.find(key);
    return found == record.end() ? std::move(fallback) : found->second;
}

} // namespace

// Stops at the first problem and returns the top-level key at fault, so a bad entry inside
// "suites" is reported as "suites". Unknown keys are ignored.
std::expected<NativeAdminToolsCatalog, std::string> decodeToolsCatalog(std::string_view json)
{
    auto parsed = DesktopCore::JSONValue::parse(json);
    if (!parsed) return Failure("not JSON");
    // The pointers used below lead into this value, so it has to live until the end of the
    // function; the catalogue itself receives copies.
    const auto any = parsed->anyValue();
    const auto* root = any.mapValue();
    if (!root) return Failure("not an object");
    NativeAdminToolsCatalog catalog;
    const auto list = [&](std::string_view key, std::vector<std::string>& into) -> bool {
        auto found = texts(required(*root, key));
        if (found) into = std::move(*found);
        return found.has_value();
    };
    if (!list("providers", catalog.providers)) return Failure("providers");
    if (!list("universalTools", catalog.universalTools)) return Failure("universalTools");
    // The one list that may be missing or null, which leaves it empty. When present it must still
    // be a list of texts.
    if (required(*root, "assistantWorkflowOnlyTools") && !list("assistantWorkflowOnlyTools", catalog.assistantWorkflowOnlyTools))
        return Failure("assistantWorkflowOnlyTools");
    if (!list("microsoftWriteActions", catalog.microsoftWriteActions)) return Failure("microsoftWriteActions");

    const auto* native = required(*root, "nativeTools");
    if (!native || !native->mapValue()) return Failure("nativeTools");
    // The provider names are not compared with "providers"; an extra one is simply kept under its
    // own name.
    for (const auto& [provider, tools] : *native->mapValue()) {
        auto names = texts(&tools);
        if (!names) return Failure("nativeTools");
        catalog.nativeTools.emplace(provider, std::move(*names));
    }
    const auto* defaults = required(*root, "defaults");
    if (!defaults || !defaults->mapValue()) return Failure("defaults");
    // applyingToolDefaults and settingToolValue copy these maps without looking at the values
    // again. A value that is not text let through here would make textMap reject the provider's
    // whole map after the next edit.
    for (const auto& [provider, values] : *defaults->mapValue())
        if (!values.mapValue() || !textMap(*defaults->mapValue(), provider)) return Failure("defaults");
    catalog.defaults = *defaults->mapValue();
    const auto* competing = required(*root, "competing");
    if (!competing || !competing->mapValue()) return Failure("competing");
    // One tool names one other. The pair works in the direction given: settingToolValue looks up
    // only the tool being set, so two tools that exclude each other both ways must each be listed.
    for (const auto& [tool, other] : *competing->mapValue()) {
        if (!other.stringValue()) return Failure("competing");
        catalog.competing.emplace(tool, *other.stringValue());
    }
    const auto* universal = required(*root, "competingUniversal");
    if (!universal || !universal->mapValue()) return Failure("competingUniversal");
    // The same relation as "competing", but one tool may name several others.
    for (const auto& [tool, others] : *universal->mapValue()) {
        auto names = texts(&others);
        if (!names) return Failure("competingUniversal");
        catalog.competingUniversal.emplace(tool, std::move(*names));
    }
    const auto* actionConnectors = required(*root, "microsoftActionConnectors");
    if (!actionConnectors || !actionConnectors->mapValue()) return Failure("microsoftActionConnectors");
    for (const auto& [action, type] : *actionConnectors->mapValue()) {
        if (!type.stringValue()) return Failure("microsoftActionConnectors");
        catalog.microsoftActionConnectors.emplace(action, *type.stringValue());
    }

    const auto records = [&](std::string_view key) -> const AnyValue::Array* {
        const auto* value = required(*root, key);
        return value ? value->arrayValue() : nullptr;
    };
    const auto* connectors = records("connectors");
    if (!connectors) return Failure("connectors");
    for (const auto& entry : *connectors) {
        // An entry that is not a map leaves all the values below empty, so the single check after
        // them covers it.
        const auto* map = entry.mapValue();
        const auto type = map ? text(*map, "type") : std::nullopt;
        const auto name = map ? text(*map, "displayName") : std::nullopt;
        const auto description = map ? text(*map, "description") : std::nullopt;
        if (!type || !name || !description) return Failure("connectors");
        catalog.connectors.push_back({*type, *name, *description});
    }
    const auto* suites = records("suites");
    if (!suites) return Failure("suites");
    for (const auto& entry : *suites) {
        const auto* map = entry.mapValue();
        const auto id = map ? text(*map, "id") : std::nullopt;
        const auto name = map ? text(*map, "name") : std::nullopt;
        auto types = map ? texts(required(*map, "connectorTypes")) : std::nullopt;
        if (!id || !name || !types) return Failure("suites");
        catalog.suites.push_back({*id, *name, std::move(*types)});
    }
    const auto* presets = records("presets");
    if (!presets) return Failure("presets");
    for (const auto& entry : *presets) {
        const auto* map = entry.mapValue();
        const auto id = map ? text(*map, "id") : std::nullopt;
        const auto name = map ? text(*map, "name") : std::nullopt;
        if (!id || !name) return Failure("presets");
        NativeAdminToolsCatalog::Preset preset{*id, *name, std::nullopt};
        // A missing or null template leaves the preset without one. An empty object still creates
        // a template, with both of its fields as they are by default.
        if (const auto* templ = required(*map, "serverTemplate")) {
            if (!templ->mapValue()) return Failure("presets");
            const auto* url = required(*templ->mapValue(), "url");
            const auto* auth = required(*templ->mapValue(), "authType");
            if ((url && !url->stringValue()) || (auth && !auth->stringValue())) return Failure("presets");
            auto& serverTemplate = preset.serverTemplate.emplace();
            if (url) serverTemplate.url = *url->stringValue();
            if (auth) serverTemplate.authType = *auth->stringValue();
        }
        catalog.presets.push_back(std::move(preset));
    }
    return catalog;
}

const std::vector<std::string>& toolValues()
{
    static const std::vector<std::string> values{"auto", "enabled", "disabled", "hidden"};
    return values;
}

// The provider's own tools come first, then the universal ones. A provider without an entry in
// nativeTools gets the universal tools alone, and a name found in both lists appears twice.
std::vector<std::string> providerTools(const NativeAdminToolsCatalog& catalog, std::string_view provider)
{
    std::vector<std::string> tools;
    if (const auto found = catalog.nativeTools.find(provider); found != catalog.nativeTools.end()) tools = found->second;
    tools.insert(tools.end(), catalog.universalTools.begin(), catalog.universalTools.end());
    return tools;
}

// Stored values win over defaults tool by tool: defaults {"search": "auto", "code": "disabled"}
// with stored {"search": "hidden"} give {"search": "hidden", "code": "disabled"}. A stored tool
// the defaults do not name is kept, and keys outside the catalogue's providers pass through
// untouched.
SettingsMap applyingToolDefaults(const SettingsMap& settings, const NativeAdminToolsCatalog& catalog)
{
    auto result = settings;
    for (const auto& provider : catalog.providers) {
        const auto* defaults = mapOf(catalog.defaults, provider);
        SettingsMap merged = defaults ? *defaults : SettingsMap{};
        if (const auto* stored = textMap(settings, provider))
            for (const auto& [tool, value] : *stored) merged.insert_or_assign(tool, value);
        result.insert_or_assign(provider, AnyValue(std::move(merged)));
    }
    return result;
}

SettingsMap settingToolValue(SettingsMap settings, std::string_view provider, std::string_view tool, std::string_view value,
                             const NativeAdminToolsCatalog& catalog)
{
    // An unknown value, provider or tool returns the settings unchanged and without a signal, so a
    // caller that needs to know must compare.
    if (!contains(toolValues(), value) || !contains(catalog.providers, provider) || !contains(providerTools(catalog, provider), tool))
        return settings;
    const auto* stored = textMap(settings, provider);
    const auto* defaults = mapOf(catalog.defaults, provider);
    // The defaults are a starting point only when no usable map is stored; they are not merged
    // into an existing one. Tools missing from a stored map stay missing here, and
    // applyingToolDefaults is what fills them.
    SettingsMap current = stored ? *stored : (defaults ? *defaults : SettingsMap{});
    current.insert_or_assign(std::string(tool), AnyValue(std::string(value)));
    // Set after the tool itself, so a tool listed among its own competitors ends disabled.
    if (value == "auto" || value == "enabled") {
        // With "a" competing with "b", setting "a" to "auto" also writes "b" as "disabled".
        // Setting "a" back to "disabled" or "hidden" does not bring "b" back, since its earlier
        // value is not kept.
        if (const auto other = catalog.competing.find(tool); other != catalog.competing.end())
            current.insert_or_assign(other->second, AnyValue("disabled"));
        // These are universal tools, yet the change is written under this provider only; the other
        // providers keep their values.
        if (const auto others = catalog.competingUniversal.find(tool); others != catalog.competingUniversal.end())
            for (const auto& other : others->second) current.insert_or_assign(other, AnyValue("disabled"));
    }
    settings.insert_or_assign(std::string(provider), AnyValue(std::move(current)));
    return settings;
}

// Looks only at tools the catalogue offers for this provider, so an odd value under any other name
// does not fail. A missing map, or one with a value that is not text, counts as valid because the
// other functions ignore it too.
bool hasValidToolValues(std::string_view provider, const SettingsMap& settings, const NativeAdminToolsCatalog& catalog)
{
    const auto* stored = textMap(settings, provider);
    if (!stored) return true;
    return std::ranges::all_of(providerTools(catalog, provider), [&](const std::string& tool) {
        const auto found = stored->find(tool);
        // The dereference relies on textMap, which returned the map only after finding text in
        // every value.
        return found == stored->end() || contains(toolValues(), *found->second.stringValue());
    });
}

// Prefers "id" over "connectorId", the same order decodeMcpServers uses, so an entry has the same
// identity before and after decoding. writeToolSettings finds duplicates and matches local entries
// by it.
std::string connectorID(const SettingsMap& record)
{
    if (const auto* id = recordTextAt(record, "id")) return *id;
    if (const auto* connector = recordTextAt(record, "connectorId")) return *connector;
    return {};
}

// `target.data` must be the record as it was loaded: it decides the write right, supplies the
// local entries to compare with and is the base for spotting a change made since. All servers are
// checked before the database is opened, so one refused entry means nothing is written.
AdminResult<void> writeToolSettings(const AdminScope& scope, const NativeAiPolicyTarget& target, const std::vector<SettingsMap>& servers,
                                    const SettingsMap& connectors, const SettingsMap& settings)
{
    const auto refused = [] { return std::unexpected(unavailableFailure()); };
    // The id becomes part of the document path below, hence the check before anything else.
    if (target.scope != "tenant" || !isValidRecordID(target.sourceID) || servers.size() > maximumToolServers) return refused();
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    if (!canUpdateTenantRecord(scope, target.data, allRoleRights())) return refused();

    // A missing field reads as an empty list. If the field holds something other than a list,
    // loadedList is null and every local entry is refused.
    const auto storedServers = [](const SettingsMap& record) {
        const auto found = record.find("mcpServers");
        return found == record.end() ? AnyValue(AnyValue::Array{}) : found->second;
    };
    const auto loadedServers = storedServers(target.data);
    const auto* loadedList = loadedServers.arrayValue();
    AnyValue::Array normal;
    std::set<std::string> ids;
    for (const auto& entry : servers) {
        auto decoded = decodeMcpServers(entry);
        if (!decoded) {
            // A local entry passes only as it was stored, its switch aside.
            const auto* transport = recordTextAt(entry, "transport");
            // For a stored local server with command "a", an entry that differs only in "enabled"
            // matches, while one with command "b" does not. A local server can therefore be
            // switched or left out of the list, but not added or altered.
            const auto same = [&](const AnyValue& stored) {
                const auto* map = stored.mapValue();
                if (!map || connectorID(*map) != connectorID(entry)) return false;
                // Copies, so that the entry keeps its own "enabled" value for the save.
                auto a = *map, b = entry;
                a.erase("enabled");
                b.erase("enabled");
                return a == b;
            };
            if (!transport || *transport != "stdio" || !loadedList || std::ranges::none_of(*loadedList, same)) return refused();
            // Taken as it is, without the normal form, so keys that decodeMcpServers would drop
            // are kept.
            decoded = entry;
        }
        // Remote and local servers share one set of ids: a remote "crm" next to a local "crm"
        // refuses the save. An entry without any id counts as the empty id, so a second one is
        // refused as well.
        if (!ids.insert(connectorID(*decoded)).second) return refused();
        normal.emplace_back(std::move(*decoded));
    }

    auto database = scope.global();
    if (!database) return refused();
    const auto document = database->document("tenants/" + target.sourceID);
    // Taken from the raw record, not from the normalised list, which could differ from the stored
    // form without anyone having changed it. The same fallback is used on both sides, so a field
    // missing then and now counts as unchanged.
    const auto loaded = std::tuple(fieldOr(target.data, "providerToolSettings", AnyValue()), fieldOr(target.data, "mcpConnectors", AnyValue()),
                                   fieldOr(target.data, "mcpServers", AnyValue()));
    // The callback can return only a backend error, so the refusal meant for the caller is carried
    // out through this variable.
    std::optional<AdminError> refusal;
    auto committed = database->runTransaction([&](CloudBackend::Transaction& transaction) -> std::expected<void, CloudBackend::BackendError> {
        // Cleared at the start of every run, so a refusal from an earlier run cannot turn a later
        // successful one into a failure.
        refusal.reset();
        // Read through the transaction, so that the comparison and the update belong to the same
        // unit.
        auto snapshot = transaction.get(document);
        if (!snapshot) return std::unexpected(snapshot.error());
        const auto now = snapshot->exists() ? snapshot->data() : SettingsMap{};
        // Only the three fields this save replaces are compared; a change elsewhere in the tenant
        // record does not stop it.
        const auto current = std::tuple(fieldOr(now, "providerToolSettings", AnyValue()), fieldOr(now, "mcpConnectors", AnyValue()),
                                        fieldOr(now, "mcpServers", AnyValue()));
        // Another administrator's save since the load wins: the edits stay on the screen.
        if (!snapshot->exists() || !isTenantRecordHere(now, scope) || current != loaded) {
            // A missing document, a record that isTenantRecordHere rejects and a changed field all
            // end in this one failure. The error returned next only ends the transaction.
            refusal = unavailableFailure();
            return std::unexpected(transactionRefusal("refused"));
        }
        // The three fields go in together, so no reader finds new servers beside old connectors.
        // Each is replaced whole, which is why the caller has to pass complete values and not just
        // the edits.
        transaction.update(document, {{"providerToolSettings", AnyValue(settings)},
                                      {"mcpConnectors", AnyValue(connectors)},
                                      {"mcpServers", AnyValue(normal)},
                                      {"_fl_meta_.lastModifiedDate", FieldValue::serverTimestamp()},
                                      {"_fl_meta_.lastModifiedBy", AnyValue(scope.uid)}});
        return {};
    });
    // Looked at before `committed`, which has failed too in this case; the other order would show
    // the caller the placeholder error "refused" instead.
    if (refusal) return std::unexpected(*refusal);
    if (!committed) return std::unexpected(errorInfo(committed.error()));
    // The write is already stored by now, so a failure here speaks of the access and does not undo
    // the save.
    if (auto access = scope.requireAccess(); !access) return std::unexpected(access.error());
    return {};
}

bool saveToolSettings(NativeAdminModel& model, const NativeAiPolicyTarget& target, const std::vector<SettingsMap>& servers,
                      const SettingsMap& connectors, const SettingsMap& settings, std::function<void(bool)> done)
{
    // Settled on the calling thread, with `done` called before the return. writeToolSettings
    // repeats the scope and size checks for callers that reach it directly.
    if (target.scope != "tenant" || servers.size() > maximumToolServers || model.busy()) {
        if (done) done(false);
        return false;
    }
    // The arguments are captured as copies, so edits made while the save runs do not alter what it
    // writes.
    return model.performWithScope(
        [scope = model.scope(), target, servers, connectors, settings]() -> AdminResult<NativeAdminModel::Apply> {
            if (auto written = writeToolSettings(*scope, target, servers, connectors, settings); !written)
                return std::unexpected(written.error());
            // The notice is handed back as a change for the model to apply, and only after a
            // successful write.
            return [](NativeAdminModel& model) { model.setNotice(adminLocalized("TOOLS.SAVE_SUCCESS")); };
        },
        std::move(done));
}

} // namespace Korvane::Admin

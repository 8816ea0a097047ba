// The features screen's rules: which level allows or blocks a feature, and what a save stores.

#include "Korvane/Admin/Policy/FeatureSwitches.h"

#include "Korvane/Admin/Records/AdminRecords.h"

#include <algorithm>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

const AnyValue* entry(const PolicyMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Once a key is false, no later merge lifts it, so callers must merge from the highest level down.
// With tenant false and then school true, the key stays false with source "tenant"; with tenant
// true and then school false, it becomes false with source "school". A null map or a value that is
// no map adds nothing.
void merge(ResolvedSwitches& result, const AnyValue* map, const std::string& scope)
{
    if (!map || !map->mapValue()) return;
    for (const auto& [key, value] : *map->mapValue()) {
        // A value of another kind counts as no entry, so whatever an earlier level decided for the
        // key stands.
        if (value.kind() != AnyValue::Kind::Bool) continue;
        const auto held = result.values.find(key);
        // Read before the writes below, because the source line in the block branch must know
        // whether the key was already false before this level.
        const bool blocked = held != result.values.end() && !held->second;
        if (*value.boolValue()) {
            if (blocked) continue;
            result.values[key] = true;
            result.sources[key] = scope;
        } else {
            result.values[key] = false;
            // A repeated block keeps the scope that blocked first. A repeated allow, by contrast,
            // takes the scope of the latest level that allowed.
            if (!blocked) result.sources[key] = scope;
        }
    }
}

// Takes the first match in list order. The pointer goes into the caller's vector, so it holds only
// while that vector lives and is not resized; null when no target has the scope.
const NativeAiPolicyTarget* firstOf(const std::vector<NativeAiPolicyTarget>& targets, std::string_view scope)
{
    const auto found = std::ranges::find(targets, scope, &NativeAiPolicyTarget::scope);
    return found == targets.end() ? nullptr : &*found;
}

} // namespace

const std::vector<FeatureSwitch>& allFeatures()
{
    static const std::vector<FeatureSwitch> features{
        {"spraakChatAllowed", "SPEECH", "mic"},
        {"internetSearchAllowed", "INTERNET", "globe"},
        {"imageGenerationAllowed", "IMAGE_GENERATION", "photo"},
        {"imageSearchAllowed", "IMAGE_SEARCH", "photo.badge.magnifyingglass"},
        {"htmlDocumentGenerationAllowed", "DOCUMENTS", "doc.richtext"},
        {"codeGenerationAllowed", "CODE_GENERATION", "chevron.left.forwardslash.chevron.right"},
        {"codeExecutionAllowed", "CODE_EXECUTION", "terminal"},
        {"mcpAllowed", "MCP", "point.3.connected.trianglepath.dotted"},
        {"hackingHelpAllowed", "HACKING", "lock.open"},
        {"projectSharingAllowed", "PROJECT_SHARING", "folder.badge.person.crop"},
        {"transcriptionAllowed", "TRANSCRIPTION", "waveform"},
    };
    return features;
}

const std::vector<FeatureSwitch>& employeeFeatures()
{
    // Filtering the full list gives the staff rows the same order, labels and symbols as there.
    // The keys are compared as text, so a key renamed in allFeatures() must be renamed here too,
    // or its row drops out of the staff list.
    static const auto features = [] {
        std::vector<FeatureSwitch> kept;
        for (const auto& feature : allFeatures())
            if (feature.key == "spraakChatAllowed" || feature.key == "mcpAllowed" || feature.key == "htmlDocumentGenerationAllowed")
                kept.push_back(feature);
        return kept;
    }();
    return features;
}

const std::vector<std::string>& closedModeFeatureKeys()
{
    // Holds the eleven keys of allFeatures() plus the two for creating assistants. The lists are
    // separate, so a feature added there needs its key here as well for closed mode to block it.
    static const std::vector<std::string> keys{"assistantCreationAllowed", "assistantAiCreationAllowed", "spraakChatAllowed",
                                               "internetSearchAllowed", "imageGenerationAllowed", "imageSearchAllowed",
                                               "htmlDocumentGenerationAllowed", "codeGenerationAllowed", "codeExecutionAllowed",
                                               "mcpAllowed", "hackingHelpAllowed", "projectSharingAllowed", "transcriptionAllowed"};
    return keys;
}

// The levels must come highest first, as policyChain() returns them, since both the lasting block
// and its reported source depend on the order.
ResolvedSwitches resolveFeatureSwitches(const std::vector<PolicyLevel>& levels, std::string_view audience)
{
    ResolvedSwitches result;
    for (const auto& level : levels) {
        // Only a stored Boolean true closes a level. False or absent merely skips this step and
        // does not reopen what a level above closed.
        if (const auto* closed = entry(level.policy, "geslotenModus"); closed && closed->kind() == AnyValue::Kind::Bool && *closed->boolValue()) {
            PolicyMap blocked;
            for (const auto& key : closedModeFeatureKeys()) blocked.insert_or_assign(key, AnyValue(false));
            const AnyValue map(std::move(blocked));
            // Merged before the level's own maps, so an allow beside it has no effect: a school
            // with "geslotenModus" true and "mcpAllowed" true under "features" resolves to false
            // with source "school".
            merge(result, &map, level.scope);
        }
        merge(result, entry(level.policy, "features"), level.scope);
        // Every audience other than "leerling" reads the staff map. As merge() keeps blocks, a
        // role map's allow does not lift a block from "features" here, whereas the overlay in
        // selectFeatureTarget() lets the role map's value replace it.
        merge(result, entry(level.policy, audience == "leerling" ? "leerlingFeatures" : "medewerkerFeatures"), level.scope);
    }
    return result;
}

// A pupil with a known home group yields tenant, school, group, pupil; a school yields tenant,
// school. Levels whose target is not in the list are left out. The chain only points into the
// arguments, and the returned levels own their policies.
std::vector<PolicyLevel> policyChain(const std::vector<NativeAiPolicyTarget>& targets, const NativeAiPolicyTarget& current,
                                            const std::optional<PolicyMap>& pending)
{
    std::vector<const NativeAiPolicyTarget*> chain;
    if (const auto* tenant = firstOf(targets, "tenant")) chain.push_back(tenant);
    if (current.scope == "groep" || current.scope == "leerling")
        if (const auto* school = firstOf(targets, "school")) chain.push_back(school);
    if (current.scope == "leerling") {
        const auto home = current.data.find("stamgroep");
        // Only a reference value names a home group. If the field is absent, of another kind or
        // matches no "groep" target, the pupil's chain goes on without a group level.
        if (home != current.data.end() && home->second.referenceValue())
            if (const auto id = referenceID(&home->second))
                for (const auto& candidate : targets)
                    if (candidate.scope == "groep" && candidate.sourceID == *id) {
                        chain.push_back(&candidate);
                        break;
                    }
    }
    // When the target is the tenant itself it is already in the chain, and the identity check
    // keeps it from counting twice. After this line the last member is the target, which the
    // handling of `pending` below relies on.
    if (chain.empty() || chain.back()->identity() != current.identity()) chain.push_back(&current);
    std::vector<PolicyLevel> levels;
    for (const auto* member : chain) levels.push_back({member->scope, effectiveFeatureSwitches(*member)});
    // A pending policy replaces the target's own entirely rather than merging with it. Without one
    // the last level is dropped, so a lone tenant yields an empty list.
    if (pending) levels.back().policy = *pending;
    else levels.pop_back();
    return levels;
}

// The result has an entry for each feature passed in and for no other stored key. A stored value
// that is not a Boolean reads as if it were absent.
FeatureChoices choices(const AnyValue* stored, const std::vector<FeatureSwitch>& features, bool environment)
{
    FeatureChoices choices;
    for (const auto& feature : features) {
        const auto* value = stored && stored->mapValue() ? (*stored)[feature.key] : nullptr;
        if (value && value->kind() == AnyValue::Kind::Bool) choices[feature.key] = *value->boolValue() ? "allow" : "block";
        else choices[feature.key] = environment ? "allow" : "inherit";
    }
    return choices;
}

// Walks the features, not the choices, so choices for other keys are ignored. A missing choice or
// an unknown text is handled like "inherit".
PolicyMap switchMap(const FeatureChoices& choices, const std::vector<FeatureSwitch>& features, bool environment)
{
    PolicyMap switches;
    for (const auto& feature : features) {
        const auto found = choices.find(feature.key);
        const std::string choice = found == choices.end() ? std::string() : found->second;
        if (choice == "allow") switches.insert_or_assign(feature.key, AnyValue(true));
        else if (choice == "block") switches.insert_or_assign(feature.key, AnyValue(false));
        else if (environment) switches.insert_or_assign(feature.key, AnyValue(true));
    }
    return switches;
}

FeatureSelection selectFeatureTarget(const std::vector<NativeAiPolicyTarget>& targets, const NativeAiPolicyTarget& target)
{
    const bool environment = target.scope == "tenant";
    const auto policy = effectiveFeatureSwitches(target);
    // Here the role map wins key by key: "features" false with "leerlingFeatures" true shows as
    // "allow". A role value that is no Boolean also replaces the older one and then reads as
    // absent in choices().
    const auto overlaid = [&](std::string_view roleMap) {
        PolicyMap combined;
        if (const auto* both = entry(policy, "features"); both && both->mapValue()) combined = *both->mapValue();
        if (const auto* own = entry(policy, roleMap); own && own->mapValue())
            for (const auto& [key, value] : *own->mapValue()) combined.insert_or_assign(key, value);
        return AnyValue(std::move(combined));
    };
    // The older "features" map also under the staff choices: the save drops that map, so a block
    // stored only there would otherwise be lifted for staff by a save that showed it as allowed.
    const auto staff = overlaid("medewerkerFeatures");
    const auto pupils = overlaid("leerlingFeatures");
    FeatureSelection selection{choices(&staff, employeeFeatures(), environment), choices(&pupils, allFeatures(), environment)};
    if (!environment) {
        // Passing no pending policy leaves the target's own level out, so only blocks from above
        // can turn an allow into "inherit".
        const auto above = resolveFeatureSwitches(policyChain(targets, target, std::nullopt), "leerling");
        for (auto& [key, choice] : selection.student) {
            const auto found = above.values.find(key);
            // An allow under a higher block would have no effect, and as "inherit" it is not
            // written by buildPolicy() either. The target's own "block" stays visible even when a
            // level above blocks as well.
            if (choice == "allow" && found != above.values.end() && !found->second) choice = "inherit";
        }
    }
    return selection;
}

PolicyMap buildPolicy(const NativeAiPolicyTarget& target, const FeatureSelection& selection)
{
    const bool environment = target.scope == "tenant";
    auto policy = target.aiPolicy();
    PolicyMap pupils;
    if (const auto* stored = entry(policy, "leerlingFeatures"); stored && stored->mapValue()) pupils = *stored->mapValue();
    // All eleven are erased before the chosen ones go in, because "inherit" yields no entry below
    // the tenant: a stored "mcpAllowed" false would otherwise survive a change to "inherit". Keys
    // outside the eleven stay.
    for (const auto& feature : allFeatures()) pupils.erase(feature.key);
    for (auto& [key, value] : switchMap(selection.student, allFeatures(), environment)) pupils.insert_or_assign(key, value);
    if (pupils.empty()) policy.erase("leerlingFeatures");
    else policy.insert_or_assign("leerlingFeatures", AnyValue(std::move(pupils)));
    // Blocks stored only in "features" survive through the selection, so it should come from
    // selectFeatureTarget(), which has already overlaid that map.
    policy.erase("features");
    if (!environment) {
        policy.erase("medewerkerFeatures");
    } else {
        // Unlike the pupil map, the staff map is rebuilt from the selection alone, so stored keys
        // outside the three staff features are not carried over.
        auto staff = switchMap(selection.employee, employeeFeatures(), true);
        if (staff.empty()) policy.erase("medewerkerFeatures");
        else policy.insert_or_assign("medewerkerFeatures", AnyValue(std::move(staff)));
    }
    return policy;
}

const std::vector<DesktopCapability>& desktopCapabilityRows()
{
    static const std::vector<DesktopCapability> rows{{"lokaleCommandosToegestaan", "ALLOWED"},
                                                     {"lokaleCommandosAutomatischToegestaan", "AUTO"},
                                                     {"lokaleOfficePythonToegestaan", "OFFICE_PYTHON"},
                                                     {"offlineModusToegestaan", "OFFLINE"}};
    return rows;
}

DesktopCapabilities desktopCapabilities(const PolicyMap& limits)
{
    const auto flag = [&](std::string_view key) -> std::optional<bool> {
        const auto found = limits.find(key);
        return found == limits.end() ? std::nullopt : found->second.boolValue();
    };
    DesktopCapabilities out;
    // Read first because Office Python falls back to it. With commands stored as false and no
    // Office entry, Office is false too; a stored Office true stays true even while commands are
    // off.
    const bool commands = flag("lokaleCommandosToegestaan").value_or(true);
    out.emplace("lokaleCommandosToegestaan", commands);
    out.emplace("lokaleCommandosAutomatischToegestaan", flag("lokaleCommandosAutomatischToegestaan").value_or(true));
    out.emplace("lokaleOfficePythonToegestaan", flag("lokaleOfficePythonToegestaan").value_or(commands));
    out.emplace("offlineModusToegestaan", flag("offlineModusToegestaan").value_or(true));
    return out;
}

// A capability missing from the argument is written as true. Commands false with the other three
// true writes false, false, true, true: only the automatic run follows commands, and Office Python
// gets an explicit value, so its fallback no longer applies when the record is read back.
PolicyMap desktopCapabilityFields(const DesktopCapabilities& capabilities)
{
    const auto value = [&](std::string_view key) {
        const auto found = capabilities.find(key);
        return found == capabilities.end() || found->second;
    };
    const bool commands = value("lokaleCommandosToegestaan");
    return PolicyMap{{"lokaleCommandosToegestaan", AnyValue(commands)},
                     {"lokaleCommandosAutomatischToegestaan", AnyValue(commands && value("lokaleCommandosAutomatischToegestaan"))},
                     {"lokaleOfficePythonToegestaan", AnyValue(value("lokaleOfficePythonToegestaan"))},
                     {"offlineModusToegestaan", AnyValue(value("offlineModusToegestaan"))}};
}

} // namespace Korvane::Admin

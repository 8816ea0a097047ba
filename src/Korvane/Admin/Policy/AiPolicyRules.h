// The rules of the AI policy of an organisation, school, group or pupil.

#pragma once

#include "Korvane/Admin/Records/PolicyTarget.h"
#include "Korvane/Session/SignedInContext.h"

#include "DesktopCore/AnyValue.h"

#include <QLocale>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The AI policy of an organisation, school, group or pupil: the target record, reading and writing
// dotted keys, the check before a save, the role switches mirrored into the older stores and the
// fields a level above locks. Pure; any thread.
namespace Korvane::Admin {

// The record's collection: "tenants" (the platform database), "scholen", "groepen", "leerlingen"; none otherwise.
std::optional<std::string_view> policyCollection(std::string_view scope);

// Set: not null, a map with a set value, a non-empty array, any other value.
bool hasPolicyValue(const DesktopCore::AnyValue* value);
bool aiPolicyHasOverride(const PolicyMap& policy);
// The dotted key split at ".", empty pieces dropped.
std::vector<std::string> policyKeyPieces(std::string_view key);
// The stored value at the dotted key; "enabled" answers "availability"."mode" unless that is "inherit".
std::optional<DesktopCore::AnyValue> policyFieldState(const PolicyMap& policy, std::string_view key);
// Sets (or, without a value, removes) the value at pieces[position..] in the map, pruning maps left empty.
PolicyMap settingPolicyPath(PolicyMap map, const std::vector<std::string>& pieces, std::size_t position,
                            const std::optional<DesktopCore::AnyValue>& value);
// The policy with the value set, or removed (emptied maps pruned) without one; "enabled" keeps the mode in step.
PolicyMap settingPolicyValue(PolicyMap policy, std::string_view key, const std::optional<DesktopCore::AnyValue>& value);

// The five limits, in order.
const std::vector<std::string>& policyLimitKeys();
// The texts that are not empty and not yet in `seen`, in their order; each one kept joins `seen`.
std::vector<std::string> uniqueNonEmpty(const std::vector<std::string>& texts, std::set<std::string, std::less<>>& seen);
// Comma-separated keywords: trimmed, empty and repeated ones dropped, first order kept.
std::vector<std::string> keywordList(std::string_view text);
// A new alert theme with a fresh upper-case UUID.
PolicyMap newAlertTheme();
// The record's "id" when it is text, else empty: the identity of theme rows and of record rows.
std::string recordID(const PolicyMap& record);
// The theme's stored "retentionDays" printed as text, whatever its kind; "90" when absent.
std::string retentionText(const PolicyMap& theme);

// A ready-made alert theme of the resource "AiAlertPresets".
struct NativeAiAlertPreset {
    std::string id;
    std::string nameKey;
    std::string summaryInstructionKey;
    // One comma-separated text.
    std::string keywords;
    std::string action;
    std::string severity;
};
// A JSON list of objects with all six texts; anything else is none.
std::optional<std::vector<NativeAiAlertPreset>> decodeAlertPresets(std::string_view json);
// A new theme filled from the preset: its translated name and instruction, its keywords, action and
// severity, and the combined detection.
PolicyMap presetAlertTheme(const NativeAiAlertPreset& preset, const std::string& name, const std::string& summaryInstruction);
// Whether the policy may be saved: whole limits from 0, hours 0-24 with "van" not above "tot", up
// to 50 themes with unique ids, names up to 200 UTF-16 units, known actions, retention 1-365,
// up to 1,000 keywords, recipients with "@", a prompt up to 20,000 units.
bool isValidAiPolicy(const PolicyMap& policy);

// The policy with its role maps completed from the tenant's limits record (data "_nativeLimits")
// or the pupil's access fields, never overriding a switch the policy sets.
PolicyMap effectiveFeatureSwitches(const NativeAiPolicyTarget& target);
// The six flat limits keys of the three mirrored switches, for the role maps that hold Booleans only.
PolicyMap flatFeatureLimits(const PolicyMap& policy);
// The flat keys the stored policy set and the new one no longer does: deleted from "limieten" so
// that a switch set back to inherit does not return from the older store on the next load.
std::vector<std::string> withdrawnFlatFeatureKeys(const PolicyMap& storedPolicy, const PolicyMap& newPolicy);
// The pupil's access fields for the new policy: "toegestaan", "niet-toegestaan", or "standaard" once withdrawn.
PolicyMap pupilAccessFields(const PolicyMap& policy, const PolicyMap& pupilRecord);
bool policyLocksField(const PolicyMap& policy, std::string_view key, std::string_view switchName);
bool anyPolicyLocksField(const std::vector<PolicyMap>& policies, std::string_view key);
// Locked by the level itself (closed mode, "features") or any level above.
bool policyFieldLocked(const PolicyMap& ownPolicy, const std::vector<PolicyMap>& above, std::string_view key);

// The screen's rules over the loaded targets.
std::string_view policyScopeLabelKey(std::string_view scope);
// The tenant row only for "badmin" or "super"; the trimmed query found in the title, letter case
// ignored by `locale`'s rules (a Turkish "I" is a dotless "ı").
std::vector<NativeAiPolicyTarget> visibleTargets(const std::vector<NativeAiPolicyTarget>& targets, std::string_view search,
                                                 const std::vector<std::string>& roles, const QLocale& locale = QLocale());
bool isAncestorTarget(const NativeAiPolicyTarget& candidate, const NativeAiPolicyTarget& target, const std::optional<std::string>& homeGroup);
// Two maps per level above, outermost first: its effective policy and its "docentAiPolicy".
std::vector<PolicyMap> ancestorPolicies(const std::vector<NativeAiPolicyTarget>& targets, const NativeAiPolicyTarget& target);

// The editor's fields, from the resource "AiPolicyFields".
struct NativeAiPolicyField {
    std::string key;
    std::string label;
    std::string kind;
    friend bool operator==(const NativeAiPolicyField&, const NativeAiPolicyField&) = default;
};
// The whole list, or none when one entry lacks a text "key", "label" or "kind".
std::optional<std::vector<NativeAiPolicyField>> decodePolicyFields(std::string_view json);
// The editor's sections: "", "features", "medewerkerFeatures" (organisation only), "leerlingFeatures", "toolSettings".
std::vector<std::string> policySectionKeys(std::string_view scope);
std::string_view policySectionTitleKey(std::string_view section);
std::vector<NativeAiPolicyField> sectionFields(const std::vector<NativeAiPolicyField>& fields, std::string_view section);
// The side list's sections of the policy screens: first the organisation and schools (headed by the
// environment, or by the school when the environment is not offered; never filtered), then the groups
// and the pupils that pass the search (trimmed of spaces and tabs; a title containing it, case
// ignored), each left out when nothing passes. Indices into `targets`, in its order; a scope other
// than the four is in no section.
struct PolicyTargetSection {
    std::string headingKey;
    std::vector<std::size_t> rows;
    friend bool operator==(const PolicyTargetSection&, const PolicyTargetSection&) = default;
};
std::vector<PolicyTargetSection> policyTargetSections(const std::vector<NativeAiPolicyTarget>& targets, bool includeTenant,
                                                      std::string_view query);
// The row's symbol: "building.2", "building.columns", "person.3", else "person".
std::string_view policyTargetSymbol(std::string_view scope);

// An optional sign and decimal digits within 64 bits.
std::optional<std::int64_t> wholeNumberText(std::string_view text);
// A typed limit that is not empty and is no whole number from 0.
bool invalidNumberInput(std::string_view text);

} // namespace Korvane::Admin

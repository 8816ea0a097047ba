// The features screen's rules: which level allows or blocks a feature, and what a save stores.

#pragma once

#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The features screen's rules: which level allows or blocks a feature for staff and for pupils,
// the choices a target's stored policy shows, and the policy a save stores. Pure; any thread.
namespace Korvane::Admin {

struct FeatureSwitch {
    std::string key;
    std::string label;
    std::string symbol;
};
// The eleven switchable features in display order; staff get speech, documents and connectors.
const std::vector<FeatureSwitch>& allFeatures();
const std::vector<FeatureSwitch>& employeeFeatures();
// What closed mode blocks, two of them without a row of their own.
const std::vector<std::string>& closedModeFeatureKeys();

struct PolicyLevel {
    std::string scope;
    PolicyMap policy;
};
struct ResolvedSwitches {
    std::map<std::string, bool, std::less<>> values;
    std::map<std::string, std::string, std::less<>> sources;
};
// Level by level: closed mode, then "features", then the audience's role map ("leerling" or
// staff). A block is never lifted below; its source is the first level that blocked.
ResolvedSwitches resolveFeatureSwitches(const std::vector<PolicyLevel>& levels, std::string_view audience);

// The levels governing `current`: organisation, school (below it), home group (of a pupil), and
// the target itself with `pending` as its policy; without `pending` only the levels above.
std::vector<PolicyLevel> policyChain(const std::vector<NativeAiPolicyTarget>& targets, const NativeAiPolicyTarget& current,
                                            const std::optional<PolicyMap>& pending);

using FeatureChoices = std::map<std::string, std::string, std::less<>>;
// Stored Booleans as "allow" and "block"; anything else "allow" at the organisation, else "inherit".
FeatureChoices choices(const DesktopCore::AnyValue* stored, const std::vector<FeatureSwitch>& features, bool environment);
// Choices back as Booleans; "inherit" is true at the organisation and no entry below it.
PolicyMap switchMap(const FeatureChoices& choices, const std::vector<FeatureSwitch>& features, bool environment);

struct FeatureSelection {
    FeatureChoices employee;
    FeatureChoices student;
};
// The choices a target shows: staff from "features" overlaid by "medewerkerFeatures" (so a block
// of both audiences survives the save that drops "features"), pupils from "features" overlaid by
// "leerlingFeatures"; a pupil "allow" a level above blocks shows as "inherit".
FeatureSelection selectFeatureTarget(const std::vector<NativeAiPolicyTarget>& targets, const NativeAiPolicyTarget& target);
// The target's stored policy with its pupil switches replaced (other keys kept), "features"
// removed, and staff switches written at the organisation only.
PolicyMap buildPolicy(const NativeAiPolicyTarget& target, const FeatureSelection& selection);

// The organisation's desktop capabilities in its limits record, with the suffix of their texts
// ("DESKTOP_COMMAND_SAFETY.ADMIN." + suffix): local commands, their automatic run, Office work with
// the local Python runtime, offline work. The desktop's own command policy reads the same keys.
struct DesktopCapability {
    std::string key;
    std::string suffix;
};
const std::vector<DesktopCapability>& desktopCapabilityRows();
using DesktopCapabilities = std::map<std::string, bool, std::less<>>;
// Every row's stored Boolean, else true; Office-Python absent copies the local-commands value.
DesktopCapabilities desktopCapabilities(const PolicyMap& limits);
// The four Booleans to write; the automatic run is false while local commands are off.
PolicyMap desktopCapabilityFields(const DesktopCapabilities& capabilities);

} // namespace Korvane::Admin

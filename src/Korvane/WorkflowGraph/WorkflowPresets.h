// The ready-made workflows an author starts a new one from.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

class L10n;

// A ready-made workflow an author starts a new one from, shipped in resources/WorkflowPresets.json.
struct WorkflowPreset {
    std::string id;
    std::string labelKey;
    std::string descriptionKey;
    // The editions that offer it: "school", "corporate", "public".
    std::vector<std::string> environments;
    DesktopCore::AnyValue::Map definition;
    // The localisation keys that may be translated inside the definition.
    std::set<std::string, std::less<>> keys;

    // The presets of a resource text, in file order; anything malformed gives none or skips one.
    static std::vector<WorkflowPreset> parse(std::string_view text);
    // The resource's presets, read once per run.
    static const std::vector<WorkflowPreset>& all();
    static std::vector<WorkflowPreset> available(std::string_view edition);

    // The definition with its keys translated and fresh ids for every node and edge, also where
    // a step's settings name them; two uses share no id.
    DesktopCore::AnyValue::Map instantiate(const L10n& l10n) const;
};

} // namespace Korvane

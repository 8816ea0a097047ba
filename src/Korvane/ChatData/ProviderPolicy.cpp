// The organisation's AI provider policy resolved for one user.

#include "Korvane/ChatData/ProviderPolicy.h"

#include "Korvane/Backend/RecordFields.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// Resolves an organisation's policy for one user's roles, then derives from it which providers are
// enabled and which catalogue models may be offered. Both queries start from
// resolveProviderPolicy, so the pupil overlay, the merged provider names and the completed order
// apply to them alike. Providers missing from the policy are still listed, and one without a
// selection counts as enabled at high quality.
constexpr std::array<std::string_view, 4> knownProviders{"openai", "anthropic", "google", "european"};
constexpr std::array<std::string_view, 4> staffRoles{"medewerker", "admin", "badmin", "super"};

// "mistral" and "blackForestLabs" are sold under the European provider.
std::string canonicalProvider(std::string name)
{
    if (name == "mistral" || name == "blackForestLabs") return "european";
    return name;
}

bool isPupilOnly(const std::vector<std::string>& roles)
{
    // Matching is exact. Roles "leerling" and "medewerker" together give false, as does an empty
    // list, so both keep the organisation's own policy.
    const bool pupil = std::find(roles.begin(), roles.end(), "leerling") != roles.end();
    const bool staff = std::any_of(roles.begin(), roles.end(), [](const std::string& role) {
        return std::find(staffRoles.begin(), staffRoles.end(), role) != staffRoles.end();
    });
    return pupil && !staff;
}

} // namespace

ProviderPolicy resolveProviderPolicy(const AnyValue::Map& organisationPolicy, const std::vector<std::string>& roles)
{
    // The overlay works on a copy and replaces whole top-level entries. A pupil
    // "providerSelections" with one provider therefore drops the organisation's selections for the
    // others instead of merging with them; keys the overlay lacks keep the organisation's value.
    AnyValue::Map policy = organisationPolicy;
    if (isPupilOnly(roles)) {
        if (const auto students = organisationPolicy.find("students"); students != organisationPolicy.end()) {
            if (const AnyValue::Map* overlay = students->second.mapValue())
                for (const auto& [key, value] : *overlay)
                    policy.insert_or_assign(key, value);
        }
    }
    const AnyValue policyValue(std::move(policy));

    ProviderPolicy resolved;
    std::vector<std::string> candidates;
    for (std::string& name : textList(policyValue["providerOrder"]))
        candidates.push_back(canonicalProvider(std::move(name)));
    // Appending the known providers after the policy's own completes a partial order. With
    // "providerOrder" of "mistral", "google" the result is european, google, openai, anthropic.
    candidates.insert(candidates.end(), knownProviders.begin(), knownProviders.end());
    for (const std::string& name : candidates) {
        const bool known = std::find(knownProviders.begin(), knownProviders.end(), name) != knownProviders.end();
        // Unknown names are dropped and the first mention fixes a provider's place, so "mistral"
        // followed by "european" yields one entry.
        if (known && std::find(resolved.order.begin(), resolved.order.end(), name) == resolved.order.end())
            resolved.order.push_back(name);
    }

    for (const AnyValue* selection : mapList(policyValue["providerSelections"])) {
        const std::string* provider = textField(*selection, "provider");
        if (!provider) continue;
        // The last selection for a provider replaces an earlier one entirely, also when the two
        // used different names for it, such as "mistral" and then "european". The dereference
        // relies on mapList returning maps only.
        resolved.selections.insert_or_assign(canonicalProvider(*provider), *selection->mapValue());
    }
    return resolved;
}

std::vector<std::string> enabledProviders(const AnyValue::Map& policy, const std::vector<std::string>& roles)
{
    const ProviderPolicy resolved = resolveProviderPolicy(policy, roles);
    std::vector<std::string> enabled;
    for (const std::string& provider : resolved.order) {
        const auto selection = resolved.selections.find(provider);
        if (selection != resolved.selections.end()) {
            const auto quality = selection->second.find("quality");
            // Only the exact text "disabled" removes a provider; a missing quality or one that is
            // not a text leaves it enabled.
            if (quality != selection->second.end() && quality->second.stringValue() &&
                *quality->second.stringValue() == "disabled")
                continue;
        }
        enabled.push_back(provider);
    }
    return enabled;
}

std::vector<ChatModelOption> allowedChatModels(const AnyValue::Map& policy, const std::vector<std::string>& roles,
                                               const std::vector<ChatModelOption>& models,
                                               const std::vector<ChatCatalog::Pair>& pairs)
{
    const ProviderPolicy resolved = resolveProviderPolicy(policy, roles);
    std::vector<ChatModelOption> allowed;
    for (const std::string& provider : resolved.order) {
        const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                       [&](const ChatCatalog::Pair& p) { return p.provider == provider; });
        // A provider without a catalogue pair offers no models, even when the policy enables it.
        if (pair == pairs.end()) continue;

        const auto found = resolved.selections.find(provider);
        // An empty map stands in for a missing selection, so the defaults below apply to it as
        // well.
        const AnyValue selection =
            found == resolved.selections.end() ? AnyValue(AnyValue::Map{}) : AnyValue(found->second);
        const std::string quality = textOr(selection, "quality", "highQuality");

        // "disabled" offers nothing; any level the policy does not name counts as high quality.
        std::vector<std::optional<std::string>> candidates;
        if (quality == "costEffective") {
            candidates = {pair->costEffectiveTextModel};
        } else if (quality == "combined") {
            candidates = {pair->costEffectiveTextModel, pair->highQualityTextModel};
            // The top model joins only under "combined" and only when the flag is present as true;
            // an absent flag compares unequal to true.
            if (boolField(selection, "includeTopModel") == true) candidates.push_back(pair->topQualityTextModel);
        } else if (quality != "disabled") {
            candidates = {pair->highQualityTextModel};
        }

        for (const auto& identifier : candidates) {
            // A pair may leave a level without a model, and a named model may be missing from the
            // catalogue; both are skipped without falling back to another level.
            if (!identifier) continue;
            const auto model = std::find_if(models.begin(), models.end(),
                                            [&](const ChatModelOption& m) { return m.identifier == *identifier; });
            if (model == models.end()) continue;
            // Two levels can name the same model, so it is added at its first position only.
            if (std::find(allowed.begin(), allowed.end(), *model) == allowed.end()) allowed.push_back(*model);
        }
    }
    return allowed;
}

} // namespace Korvane

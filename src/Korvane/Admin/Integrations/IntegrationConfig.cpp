// The checks of a school's Somtoday and Edu-V settings before they are saved or tested.

#include "Korvane/Admin/Integrations/IntegrationConfig.h"

#include "DesktopCore/TextMeasures.h"
#include "Korvane/Localisation/HorizontalSpace.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>

namespace Korvane::Admin {

namespace {

// Decides whether a settings map may be saved or tested, by its keys, value types and text
// contents, and answers only yes or no. The small lookups treat a missing key and a value of the
// wrong type alike, so the public checks refuse both without telling them apart. Later lines
// dereference values on the strength of earlier checks, so the checks must keep their order.
const std::string* textAt(const Record& settings, std::string_view key)
{
    const auto found = settings.find(std::string(key));
    return found == settings.end() ? nullptr : found->second.stringValue();
}

bool holdsBool(const Record& settings, std::string_view key)
{
    const auto found = settings.find(std::string(key));
    return found != settings.end() && found->second.boolValue().has_value();
}

template <std::size_t N>
bool textOneOf(const Record& settings, std::string_view key, const std::array<std::string_view, N>& allowed)
{
    const auto* text = textAt(settings, key);
    return text && std::ranges::find(allowed, std::string_view(*text)) != allowed.end();
}

bool isUUID(const std::string& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}$"));
    return pattern.match(QString::fromStdString(text)).hasMatch();
}

} // namespace

bool somtodayConfigValid(const Record& settings)
{
    constexpr std::array<std::string_view, 4> keys{"enabled", "environment", "organizationUuid", "vestigingUuid"};
    // Equal size plus the presence of each key means exactly these four: a fifth key fails here,
    // and a misspelt one fails in the loop below.
    if (settings.size() != keys.size()) return false;
    for (const auto key : keys)
        if (!settings.contains(std::string(key))) return false;
    if (!holdsBool(settings, "enabled")) return false;
    if (!textOneOf(settings, "environment", somtodayEnvironments)) return false;
    const auto* organisation = textAt(settings, "organizationUuid");
    const auto* location = textAt(settings, "vestigingUuid");
    if (!organisation || !location) return false;
    const bool enabled = *settings.at("enabled").boolValue();
    // Only a switched-off configuration may leave the ids out, and then both. Off with one id
    // filled still goes on to the UUID test and fails on the empty one.
    if (!enabled && organisation->empty() && location->empty()) return true;
    return isUUID(*organisation) && isUUID(*location);
}

bool somtodayConfigTestable(const Record& settings)
{
    // The validity check must come first: it proves both texts exist, which makes the dereferences
    // after it possible.
    return somtodayConfigValid(settings) && !textAt(settings, "organizationUuid")->empty() &&
           !textAt(settings, "vestigingUuid")->empty();
}

bool eduVConfigValid(const Record& settings)
{
    constexpr std::array<std::string_view, 6> keys{"enabled", "partner", "environment", "orgId", "orgIdType", "filterByOrgId"};
    // Unknown keys are refused here. A missing key needs no check of its own, as each of the six
    // is demanded by one of the tests below.
    for (const auto& [key, value] : settings)
        if (std::ranges::find(keys, std::string_view(key)) == keys.end()) return false;
    if (!holdsBool(settings, "enabled") || !holdsBool(settings, "filterByOrgId")) return false;
    if (!textOneOf(settings, "environment", std::array<std::string_view, 2>{"test", "production"})) return false;
    if (!textOneOf(settings, "orgIdType", std::array<std::string_view, 5>{"DD_ID", "AS_ID", "V_ID", "OIE_CODE", "BP_ID"}))
        return false;
    const auto* partner = textAt(settings, "partner");
    // Counted in graphemes, so an accented letter built from two code points uses one of the 100
    // places, not two.
    if (!partner || partner->empty() || DesktopCore::graphemeCount(*partner) > 100) return false;
    const auto* orgID = textAt(settings, "orgId");
    if (!orgID || DesktopCore::graphemeCount(*orgID) > 200) return false;
    // A pasted no-break or em space is as blank as a typed one; a line break is content.
    return !isHorizontallyBlank(std::string_view(*orgID));
}

} // namespace Korvane::Admin

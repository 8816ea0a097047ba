#include "Korvane/Admin/Onboarding/OnboardingPopups.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace Korvane::Admin {

using DesktopCore::AnyValue;

namespace {

constexpr const char* audiences[] = {"medewerker", "leerling"};

const AnyValue* at(const PopupMap& map, std::string_view key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

const std::vector<std::string>& onboardingPopupKeys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        for (const char* audience : audiences)
            for (const char* suffix : {"PopupTekst", "PopupFrequentie", "PopupIntervalMaanden", "VerplichteEersteInlogVideoId"})
                all.push_back(std::string(audience) + suffix);
        return all;
    }();
    return keys;
}

PopupMap onboardingPopupValues(const PopupMap& record, const std::map<std::string, std::string, std::less<>>& defaultTexts)
{
    PopupMap values;
    for (const std::string audience : audiences) {
        const auto text = [&](const std::string& key, AnyValue fallback) {
            const auto* stored = at(record, key);
            values.insert_or_assign(key, stored && stored->stringValue() ? *stored : std::move(fallback));
        };
        const auto fallbackText = defaultTexts.find(audience);
        text(audience + "PopupTekst", AnyValue(fallbackText == defaultTexts.end() ? std::string() : fallbackText->second));
        text(audience + "PopupFrequentie", AnyValue("eenmalig"));
        const auto* interval = at(record, audience + "PopupIntervalMaanden");
        // A stored number stays as it is, fractional or out of range, for the check to refuse.
        values.insert_or_assign(audience + "PopupIntervalMaanden",
                                interval && !interval->boolValue() && interval->numberValue() ? *interval : AnyValue(3));
        text(audience + "VerplichteEersteInlogVideoId", AnyValue(""));
    }
    return values;
}

bool onboardingPopupSettingsValid(const PopupMap& settings)
{
    const auto& keys = onboardingPopupKeys();
    if (settings.size() != keys.size() || !std::ranges::all_of(keys, [&](const auto& key) { return settings.contains(key); }))
        return false;
    for (const std::string audience : audiences) {
        const auto* text = settings.at(audience + "PopupTekst").stringValue();
        if (!text || QString::fromStdString(*text).size() > 20'000) return false;
        const auto* frequency = settings.at(audience + "PopupFrequentie").stringValue();
        if (!frequency || (*frequency != "eenmalig" && *frequency != "periodiek")) return false;
        const auto& interval = settings.at(audience + "PopupIntervalMaanden");
        const auto months = interval.boolValue() ? std::nullopt : interval.numberValue();
        if (!months || *months != std::floor(*months) || *months < 1 || *months > 120) return false;
        const auto* video = settings.at(audience + "VerplichteEersteInlogVideoId").stringValue();
        if (!video) return false;
        if (!video->empty() && (video->find('/') != std::string::npos || *video == "." || *video == ".."
                                || QString::fromStdString(*video).size() > 200))
            return false;
    }
    return true;
}

} // namespace Korvane::Admin

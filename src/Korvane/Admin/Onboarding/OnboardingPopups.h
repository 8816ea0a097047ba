// The organisation's first-login pop-ups per audience: their fields, checks, videos and their save.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Knowledge/KnowledgeHub.h"

#include "DesktopCore/AnyValue.h"

#include <functional>

#include <map>
#include <string>
#include <vector>

// The first-login pop-ups of the organisation: eight fields of its tenant record, per audience
// ("medewerker", "leerling") a text, a frequency, an interval in months and a mandatory video.
namespace Korvane::Admin {

using PopupMap = DesktopCore::AnyValue::Map;

// For "medewerker" then "leerling": "PopupTekst", "PopupFrequentie", "PopupIntervalMaanden",
// "VerplichteEersteInlogVideoId", each after the audience.
const std::vector<std::string>& onboardingPopupKeys();
// Exactly the eight keys from the record: stored values of the right kind kept as they are, else
// the audience's default text, "eenmalig", 3 and no video.
PopupMap onboardingPopupValues(const PopupMap& record, const std::map<std::string, std::string, std::less<>>& defaultTexts);
// Exactly the eight keys; texts of at most 20,000 UTF-16 units; "eenmalig" or "periodiek"; a whole
// number of months from 1 to 120 (not a Boolean); a video id empty or at most 200 characters without
// "/" and neither "." nor "..".
bool isValidOnboardingPopupSettings(const PopupMap& settings);

// "medewerker" then "leerling": the record holds both in every edition.
const std::vector<std::string>& onboardingAudiences();

// Whether a video is marked as one a new user of `audience` may be asked to watch.
bool isOnboardingVideoFor(const NativeContentItem& video, std::string_view audience);
// The published videos marked for staff or pupils: the organisation's own, then the platform's
// (only the platform's for "default"), each identifier once, as items in `language`. Any thread.
AdminResult<std::vector<NativeContentItem>> loadOnboardingVideos(const AdminScope& scope, const std::string& language);

// One transaction writing the eight fields: refused for invalid settings, without "badmin" or
// "super" and the tenant update right, for a mandatory video that is no onboarding video of its
// audience, or when any of the eight stored fields changed since the load (another administrator's
// save wins). Any thread.
AdminResult<void> writeOnboardingPopupSettings(const AdminScope& scope, const NativeAiPolicyTarget& target, const PopupMap& settings);
// Main thread. False at once for another target, invalid settings or a busy model; notice
// "ADMIN.WAARSCHUWINGEN.SAVED".
bool saveOnboardingPopupSettings(NativeAdminModel& model, const NativeAiPolicyTarget& target, const PopupMap& settings,
                                 std::function<void(bool)> done = {});

} // namespace Korvane::Admin

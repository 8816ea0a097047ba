// The organisation's chat inspection permissions and personal-data protection, as the screens read and send them.

#pragma once

#include "Korvane/Admin/Model/AdminRoutes.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The organisation's chat-inspection permissions and personal-data protection: what the screens
// show, what they send and how a reply or stored record is read.
namespace Korvane::Admin {

struct InspectionSetting {
    std::string key;
    std::string titleKey;
    bool schoolOnly = false;
    std::vector<std::string> presets;
};
// The four settings in display order: pupils' chats, staff chats, pupils' files, staff files.
const std::vector<InspectionSetting>& inspectionSettings();

struct InspectionPolicy {
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> exceptions;
};
// None unless the reply is a map with each of the four settings as text; "afwijkingen" of any
// other form than lists of texts counts as none.
std::optional<InspectionPolicy> inspectionPolicyFromReply(const DesktopCore::AnyValue& reply);
// "badmin", else "super", and never in the platform's own "default".
bool inspectionEditAllowed(const AdminAudience& audience, std::string_view tenantKey);

// Main thread. One "manageAccountInspection" call ("chat-policy", or "save-chat-policy" with
// `changes`) as a guarded operation; `done` gets the policy the reply holds, none on failure (the
// model's error then says why). A reply `accept` refuses fails the operation as well.
bool callInspectionPolicy(NativeAdminModel& model, const std::optional<PolicyMap>& changes,
                          std::function<void(std::optional<InspectionPolicy>)> done, NativeAdminModel::Accept accept = {});

// The twelve personal-data categories, in display order.
const std::vector<std::string>& piiCategoryKeys();
// The default action of each category, used where the stored settings hold no list of categories.
const std::map<std::string, std::string>& piiDefaultActions();
// "niets", "anonimiseren", "maskeren", "blokkeren".
const std::vector<std::string>& piiActionKeys();
// The action's symbol; "eye" for an unknown action.
std::string piiActionSymbol(std::string_view action);

struct PiiSettings {
    bool active = true;
    std::map<std::string, std::string> actions;
};
// From a limits record's data ("ppiInstellingen"); none gives protection on with the defaults.
PiiSettings readPiiSettings(const Record* limits);
// {"ppiInstellingen": {"actief", "categorieen": twelve {sleutel, actie} in display order}}.
PolicyMap piiSettingsFields(const PiiSettings& settings);

} // namespace Korvane::Admin

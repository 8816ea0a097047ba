// The console's AI policy operations over its model: the targets, the limits record and the guarded saves.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Model/PolicyTargets.h"
#include "Korvane/Admin/Policy/AccessTimes.h"
#include "Korvane/Admin/Policy/AiPolicyRules.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The console's AI-policy operations over its model: the targets of the policy screens and the
// guarded save of one target's "aiPolicy".
namespace Korvane::Admin {

// One transaction on the target's record: refused when it is not a published production record
// of the tenant, when its stored "aiPolicy" is neither the loaded one nor the new one, or (below
// the tenant) when its school is not one of `schools`; the tenant needs "badmin" or "super". The
// organisation's switches then go into its one limits record, the withdrawn ones deleted, with
// `limitsFields` beside them; fields to write without a limits record refuse before anything is
// written. Any thread.
AdminResult<void> writeAiPolicy(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                const NativeAiPolicyTarget& target, const PolicyMap& policy, const PolicyMap& limitsFields = {});

// Main thread. False at once, changing nothing, for an invalid policy, an unknown scope, the
// organisation without the limits record's edit right (`AdminWorkspace::canEditLimits`) or a busy model;
// otherwise the guarded write, its failure shown as the model's error, success as its notice.
// `limitsFields` (the organisation only) go into its limits record beside the mirrored switches.
bool saveAiPolicy(NativeAdminModel& model, const NativeAiPolicyTarget& target, const PolicyMap& policy,
                  std::function<void(bool)> done = {}, const PolicyMap& limitsFields = {});

// Main thread. The access-times setting of one target: its policy, and for the organisation the
// hours fields of its limits record (`limitsFields`, written first). The policy, with the weekly
// hours it carries, is checked before anything is written, so a refused save leaves the stored
// records as they were; false at once, changing nothing, for an invalid policy, an organisation
// without a limits record or without its edit right, fields for a target below the organisation,
// or a busy model.
bool saveAccessTimes(NativeAdminModel& model, const NativeAiPolicyTarget& target, const PolicyMap& policy,
                     const PolicyMap& limitsFields, std::function<void(bool)> done = {});

// Main thread. The accesses granted at this moment in the model's tenant ("listActiveAiAccess");
// none when the call fails, so the caller keeps what it showed.
void loadActiveAccess(NativeAdminModel& model, std::function<void(std::optional<std::vector<ActiveAccessEntry>>)> done);

// Main thread. False at once for an action other than "start", "extend", "stop", "schedule" or
// "remove-window" and while busy; otherwise the guarded call of "manageAiAccess" for the target,
// its notice "ADMIN.AI_POLICY.SAVED".
bool runAiAccessAction(NativeAdminModel& model, const NativeAiPolicyTarget& target, const std::string& action,
                       const PolicyMap& payload, std::function<void(bool)> done = {});

// Main thread. The guarded save of limits-record fields through `NativeAdminModel::saveLimitsRecord`:
// false at once, changing nothing, while busy; otherwise the guarded write, in which a missing edit
// right fails as a refused access; a failure becomes the model's error.
bool guardedLimitsSave(NativeAdminModel& model, const AdminManagedRecord& loaded, const PolicyMap& fields,
                       std::function<void(bool)> done = {});

} // namespace Korvane::Admin

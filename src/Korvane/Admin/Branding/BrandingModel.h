// The house style of the organisation or a school: the record to edit and the save of its changes.

#pragma once

#include "Korvane/Admin/AiSettings/ModelSettings.h"
#include "Korvane/Admin/Branding/BrandingRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <functional>
#include <string>
#include <vector>

// The house style of the organisation or one school over the console's model: the record to edit
// and the save of its changed keys.
namespace Korvane::Admin {

// Without a school the organisation's record, writable for "badmin" or "super" with the right to
// update it. With one, that school (one of `schools`) with "_nativeParentBranding" (the
// organisation's map), writable for "super", or for an "admin" when the organisation allows school
// branding and the role may update the school record. "_nativeCanWriteModels" says which. Any thread.
AdminResult<NativeAiPolicyTarget> fetchBrandingTarget(const AdminScope& scope, const std::string& schoolID,
                                                const std::vector<AdminSchool>& schools);
// One transaction writing each payload key at "branding.<key>": refused for an empty or invalid
// payload, a target no longer writable or no longer the same record, "allowSchoolBranding" for a
// school, a stored record of another tenant, schema or creator, or a key whose stored value differs
// from the loaded one. Other keys are left as stored. Any thread.
AdminResult<void> writeBranding(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                const NativeAiPolicyTarget& target, const BrandingMap& payload);

// Main thread: the target loaded on the pool (the school empty for the organisation).
void loadBrandingTarget(NativeAdminModel& model, const std::string& schoolID, std::function<void(AdminResult<NativeAiPolicyTarget>)> done);
// Main thread. False at once, changing nothing, for an empty or invalid payload, an unknown scope or
// a busy model; otherwise the guarded write, its notice "BRANDING.SAVED".
bool saveBranding(NativeAdminModel& model, const NativeAiPolicyTarget& target, const BrandingMap& payload,
                  std::function<void(bool)> done = {});

// Blocking: one of the four logo functions ("detecteerHuisstijlVanWebsite", "uploadBrandingLogo",
// "prepareBrandingLogo", "downloadBrandingLogo", 65 s) for a target reloaded and still writable,
// with "tenant" and a school's "schoolId" added; the reply must be a map. Other names, a target no
// longer the same or writable, and other replies are refused. Any thread.
AdminResult<BrandingMap> callBrandingFunction(const AdminScope& scope, const std::vector<AdminSchool>& schools,
                                              const std::string& name, const NativeAiPolicyTarget& target, BrandingMap payload);
// Main thread: the same on the pool, without touching the model's busy flag.
void callBrandingFunction(NativeAdminModel& model, const std::string& name, const NativeAiPolicyTarget& target, BrandingMap payload,
                          std::function<void(AdminResult<BrandingMap>)> done);

// The branding map of a loaded target, and the map it inherits from (empty for the organisation).
BrandingMap targetBranding(const NativeAiPolicyTarget& target);
BrandingMap parentBranding(const NativeAiPolicyTarget& target);

} // namespace Korvane::Admin

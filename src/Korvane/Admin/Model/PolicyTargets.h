// What the console's sections share of the AI policy: its levels, its limits records and the console's texts.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Records/PolicyTarget.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "CloudBackend/Firestore.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What the console's sections share of the AI policy: the levels whose policy and settings they edit,
// and the console's texts in the interface language.
namespace Korvane::Admin {

// The organisation (with its one limits record under "_nativeLimits"), the selected school when it
// is one of `schools`, and that school's groups and pupils by title. Refuses a tenant with two
// published "limieten" records. Any thread.
AdminResult<std::vector<NativeAiPolicyTarget>> fetchPolicyTargets(const AdminScope& scope, const std::string& schoolID,
                                                            const std::vector<AdminSchool>& schools);
// A text of the interface catalogue in the interface language, placeholders filled; the console's
// notices are its keys, which the "Chat" table does not hold. Any thread.
std::string adminLocalized(std::string_view key, const TranslationParameters& parameters = {});

// One option of a console picker: the value it selects, and what it reads.
struct AdminPickerOption {
    std::string tag;
    std::string label;
    friend bool operator==(const AdminPickerOption&, const AdminPickerOption&) = default;
};
// The picker's options: one per value, in order, each tagged with its value.
std::vector<AdminPickerOption> optionPickerContent(const std::vector<std::string>& values,
                                                   const std::function<AdminPickerOption(const std::string&)>& label);
// The option for `value`: the console's text for `prefix` followed by the value in upper case.
AdminPickerOption optionPickerLabel(const std::string& value, std::string_view prefix);

// The tenant's published "limieten" records (at most two are read: more than one is refused by the callers).
AdminResult<std::vector<CloudBackend::DocumentSnapshot>> policyLimitsRecords(const AdminScope& scope);
// Whether `id` is one of `schools`.
bool holdsSchool(const std::vector<AdminSchool>& schools, std::string_view id);

} // namespace Korvane::Admin

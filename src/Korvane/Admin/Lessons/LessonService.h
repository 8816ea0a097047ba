// The backend reads and writes behind the console's lessons.

#pragma once

#include "Korvane/Admin/Lessons/LessonRecords.h"
#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Admin/Organisation/OrganisationStore.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The reads and writes behind the console's lessons. Blocking; any thread but the main one.
namespace Korvane::Admin {

// The production lessons of the tenant, of the chosen school only when one is chosen, read from the
// server in the order it answers. The platform's own tenant ("default") reads nothing.
AdminResult<std::vector<AdminManagedRecord>> loadAdminLessons(const AdminScope& scope, std::string_view audienceTenant,
                                                              std::string_view schoolID);
// "saveLesson" with the record and status; a reply without "success" true is refused with the text
// `refusal` gives for "ASSISTANTS.OWNERSHIP.ERROR".
AdminResult<void> saveLessonRecord(const AdminScope& scope, const LessonRecord& record, std::string_view status,
                                   const std::function<std::string(std::string_view)>& translate);
// One document after the other; the first failure stops the rest.
AdminResult<void> deleteAdminLessons(const AdminScope& scope, const std::set<std::string>& ids);
// The chosen school's published class groups by "naam"; none without a school.
AdminResult<std::vector<AdminGroup>> loadPublishedGroups(const AdminScope& scope, const OrganisationSelection& selection);

} // namespace Korvane::Admin

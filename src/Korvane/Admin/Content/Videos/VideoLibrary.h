#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The organisation's video library ("videos" of the tenant database): the record's keys and
// rules, and the admin model's load, save and delete. Administrators work on the videos of the
// school selected in the console; in the tenant "default" only a super administrator.
namespace Korvane::Admin {

extern const std::array<std::string_view, 27> videoRecordKeys;
// The five categories with their "Admin" label keys, in the order the editor offers them.
extern const std::array<std::pair<std::string_view, std::string_view>, 5> videoCategoryLabels;
struct VideoSwitch {
    std::string_view key;
    std::string_view labelKey;
    bool initial = false;
};
extern const std::array<VideoSwitch, 6> videoRecordSwitches;

// A stored record the console may show and change for `schoolID` (see the source for the rules).
bool videoRecordInScope(const AdminScope& scope, std::string_view schoolID, const Record& data);
// The editor's working copy of a stored record (empty `stored`: a new video).
Record videoEditorValues(const Record& stored, std::string_view tenant);
// Whether the values may be saved; `processingChanged` asks for the quiz to be checked too.
bool isValidVideoRecord(const Record& values, bool processingChanged);
// A new record, or an edited one whose switch or quiz differs from the stored one.
bool videoProcessingChanged(const Record& values, const std::optional<AdminManagedRecord>& original);

// The videos of the school, ascending by "order". Refused when the selection changed meanwhile
// (`currentSchool` answers the selection at the end of the query). Any thread.
AdminResult<std::vector<AdminManagedRecord>> loadVideos(const AdminScope& scope, const std::string& schoolID,
                                                        const std::function<std::string()>& currentSchool = {});
// Stores the values as the video `id`: a new one in the school (its order after the last), or an
// update of `original`, which must still be stored as read and in the school's scope; the stored
// "school" is never rewritten by an update. Any thread.
AdminResult<void> saveVideo(const AdminScope& scope, const std::string& schoolID, const std::string& id, const Record& values,
                            const std::optional<AdminManagedRecord>& original);
AdminResult<void> deleteVideo(const AdminScope& scope, const std::string& schoolID, const AdminManagedRecord& record);

} // namespace Korvane::Admin

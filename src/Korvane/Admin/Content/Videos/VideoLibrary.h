// The console's video library records: the editor's working copy, their filters, and their load, save and delete.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"
#include "Korvane/Video/VideoRecord.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The organisation's video library ("videos" of the tenant database): the editor's working copy,
// and the admin model's load, save and delete; the record's keys and content check are the shared
// ones of Korvane/Video/VideoRecord.h. Administrators work on the videos of the
// school selected in the console; in the tenant "default" only a super administrator.
namespace Korvane::Admin {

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
// A stored attachment as the editor holds it: none without a text "id"; its "displayName", else its
// "originalFileName", else its "file", as stored, else the id.
std::optional<DesktopCore::AnyValue> attachmentEntry(const DesktopCore::AnyValue& entry);
// The order field's text: the stored whole number in decimal, else empty.
std::string videoOrderText(const Record& values);
// What was typed goes under "order" when it is a whole decimal number (optional sign, 64-bit);
// anything else removes "order", so the record cannot be saved until a number is typed.
void setVideoOrder(Record& values, std::string_view typed);
// The subject picker's choices after "no subject" (an empty id): the loaded subjects by name, then
// the chosen id itself when no loaded subject has it.
struct VideoSubjectOption {
    std::string id;
    std::string label;
};
// A row of the library passes a chosen category (a record without a text "categorie" does not) and
// the search in "titel" and "beschrijving", case ignored; blanks around the query do not count.
bool videoMatchesFilter(const AdminManagedRecord& record, const std::string& category, std::string_view query);
std::vector<VideoSubjectOption> videoSubjectOptions(const std::vector<AdminManagedRecord>& subjects, const std::string& chosen);
// A new record, or an edited one whose switch or quiz differs from the stored one.
bool videoProcessingChanged(const Record& values, const std::optional<AdminManagedRecord>& original);

// The videos of the school, ascending by "order". Refused when the selection changed meanwhile
// (`currentSchool` answers the selection at the end of the query). Any thread.
AdminResult<std::vector<AdminManagedRecord>> loadVideos(const AdminScope& scope, const std::string& schoolID,
                                                        const std::function<std::string()>& currentSchool = {});
// What a save keeps besides the video: a knowledge entry "documentatie"/"native-video-<id>" that
// shows it, and (a super administrator of "default" only) a news item that links it.
struct RelatedVideoContent {
    bool knowledge = false;
    bool news = false;
    std::string newsCategory = "Update";
};

// Stores the values as the video `id`: a new one in the school (its order after the last), or an
// update of `original`, which must still be stored as read and in the school's scope; the stored
// "school" is never rewritten by an update. Any thread.
// With its files authorised for the video (and the knowledge entry) through "authorizeContentMedia";
// an e-learning video of "default" has its course files protected first.
AdminResult<void> saveVideo(const AdminScope& scope, const std::string& schoolID, const std::string& id, const Record& values,
                            const std::optional<AdminManagedRecord>& original, const RelatedVideoContent& related = {});
AdminResult<void> deleteVideo(const AdminScope& scope, const std::string& schoolID, const AdminManagedRecord& record);

// The file ids a stored video shows: its images ("afbeelding"), then those of "videoFiles" and
// "bestanden", each once. `images` receives the images alone.
std::vector<std::string> videoMediaFileIDs(const Record& stored, std::vector<std::string>* images = nullptr);

// The two workflows a super administrator of "default" starts for the library.
inline constexpr std::string_view videoCreateWorkflow = "videoCreate";
inline constexpr std::string_view videoPublishWorkflow = "videoYoutubePublish";
// Production on a folder of the workflow storage (`record` none), or publication of a video, which
// must still be stored exactly as `record` holds it. Gives the chat or run the reply names. Any thread.
AdminResult<std::optional<std::string>> triggerVideoWorkflow(const AdminScope& scope, const std::string& schoolID, std::string_view workflow,
                                                             const std::optional<AdminManagedRecord>& record, std::string_view folder);
// The run of a workflow reply: none inside when it names none; none outside when the reply is
// another workflow's or its status is not a success.
std::optional<std::optional<std::string>> workflowRunFromReply(const DesktopCore::AnyValue& reply, std::string_view workflow);

} // namespace Korvane::Admin

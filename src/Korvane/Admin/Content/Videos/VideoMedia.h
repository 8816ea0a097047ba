// What the video editor brings into a record besides typing: media files, YouTube metadata, translations, folders.

#pragma once

#include "Korvane/Admin/Model/NativeAdminModel.h"

#include "CloudBackend/Storage.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the video editor brings into a record besides typing: media files of the library (own
// uploads in the platform-wide "bestanden"), the YouTube metadata of a link, machine translations of the
// title and description, and the folders a production workflow may start from.
namespace Korvane::Admin {

// The languages with a video file of their own, in the editor's order.
extern const std::array<std::string_view, 4> videoFileLanguages;

// The media records ("images", "videos" or "files") the user stored for this tenant in the
// platform-wide "bestanden", where a video's references point. Any thread.
AdminResult<std::vector<AdminManagedRecord>> loadMediaRecords(const AdminScope& scope, std::string_view type);
// The organisation's published subjects that belong to no school or to `schoolID`; none in the
// tenant "default". Refused without a chosen school unless a root super administrator asks.
AdminResult<std::vector<AdminManagedRecord>> loadSubjects(const AdminScope& scope, const std::string& schoolID);

// Stores a local file as a media record of `type`: size and kind are checked first (videos up to
// 512 MiB and movie content, images up to 10 MiB and no SVG, files up to 64 MiB), then the object
// "tenantDocs/<tenant>/media/<uuid>.<ext>" and its record. `started` names the record's identifier
// before the transfer begins; it and the progress come on the calling thread. Any thread.
AdminResult<AdminManagedRecord> uploadMedia(const AdminScope& scope, CloudBackend::Storage& storage, const std::filesystem::path& file,
                                            std::string_view type, const CloudBackend::ProgressHandler& progress = {},
                                            const std::function<void(const std::string& id)>& started = {});

// The metadata of the link's video from "getYouTubeMetadata"; refused without a video identifier
// in the link or when the reply names another video. Any thread.
AdminResult<Record> youTubeMetadata(const AdminScope& scope, std::string_view link);

// Title and description translated by "translateContent" (the client's default time-out): language →
// {field: text}, every language one of the twenty content languages. Any thread.
AdminResult<Record> translateVideo(const AdminScope& scope, const std::string& id, const Record& values);

struct WorkflowFolders {
    std::string current;
    std::optional<std::string> parent;
    std::vector<std::pair<std::string, std::string>> folders; // name, path
};
// The sub-folders of a folder of the workflow storage, for a super administrator; an unsafe path is
// refused before any call. Any thread.
AdminResult<WorkflowFolders> listWorkflowFolders(const AdminScope& scope, std::string_view path);
// The reply of the folder workflow, or none when anything in it is malformed.
std::optional<WorkflowFolders> workflowFoldersFromReply(const DesktopCore::AnyValue& reply);

// Edits of the editor's working copy.
// "videoFiles" when it maps every language to a list of ids (text); any other shape counts as no
// files at all, so that one malformed entry never mixes with well-formed ones.
DesktopCore::AnyValue::Map videoFilesByLanguage(const Record& values);
// The uploaded video becomes the language's only file.
void setVideoFile(Record& values, std::string_view language, const std::string& id);
std::string videoFile(const Record& values, std::string_view language);
// The record's attachment entry at the end, named after the record.
// The attachments under "bestanden" when a list of maps, else none.
DesktopCore::AnyValue::Array selectedAttachments(const Record& values);
void attachFile(Record& values, const AdminManagedRecord& record);
// Off removes every entry of the id, entries without a text id stay.
void detachFile(Record& values, std::string_view id);
bool isAttached(const Record& values, std::string_view id);
// The title, description, link and YouTube keys from the metadata; absent ones removed or emptied.
void applyYouTubeMetadata(Record& values, const Record& metadata, std::string_view link);
// Each language of the reply merged into the stored translations: its fields replace, others stay.
void mergeVideoTranslations(Record& values, const Record& reply);
std::string videoTranslation(const Record& values, std::string_view language, std::string_view field);
void setVideoTranslation(Record& values, std::string_view language, std::string_view field, std::string text);

} // namespace Korvane::Admin

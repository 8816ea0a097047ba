// How published videos and courses are read for one reader, with the school and subscription checks.

#include "Korvane/Knowledge/NativeInspirationModel.h"

#include "Korvane/Knowledge/CourseProgress.h"
#include "Korvane/Records/PublishedAudience.h"

#include <algorithm>

namespace Korvane {
namespace {

using DesktopCore::AnyValue;
using Map = AnyValue::Map;

// Gives null both for an absent key and for a value that is not text, so callers treat a wrongly
// typed field as missing. The pointer is borrowed, so the map must outlive its use.
const std::string* text(const Map& map, std::string_view key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.stringValue();
}

bool hasRole(const std::vector<std::string>& roles, std::string_view role) { return std::ranges::find(roles, role) != roles.end(); }

} // namespace

bool isDocumentIdentifier(std::string_view id)
{
    // The length counts bytes, and 128 is still accepted. Refusing "/" matters most: `published`
    // joins the id into a path, and an id such as "a/b" would add a segment and address another
    // document.
    if (id.empty() || id.size() > 128) return false;
    return std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<std::string> recordSchool(const Map& data)
{
    const auto it = data.find("school");
    if (it == data.end()) return std::nullopt;
    if (const auto* reference = it->second.referenceValue()) {
        // Only the last path segment counts: "schools/s12" gives "s12", and a path without a slash
        // is returned whole.
        const auto slash = reference->path.rfind('/');
        return slash == std::string::npos ? reference->path : reference->path.substr(slash + 1);
    }
    if (const auto* map = it->second.mapValue())
        if (const auto* id = text(*map, "id")) return *id;
    return std::nullopt;
}

std::string NativeInspirationModel::language() const
{
    if (reader_.languageOverride) return *reader_.languageOverride;
    // An absent preference, or one that is not text, falls through to the default instead of
    // failing.
    if (reader_.account)
        if (const auto found = reader_.account->find("languagePreference"); found != reader_.account->end())
            if (const auto* preference = found->second.stringValue()) return *preference;
    return "nl";
}

CourseLoad<void> NativeInspirationModel::verifySession() const
{
    // A reader without the `sameAccount` hook passes every time; only a hook that answers false
    // refuses.
    if (reader_.sameAccount && !reader_.sameAccount())
        return std::unexpected(CourseLoadError(AccountLoadFailure::accountMissing));
    return {};
}

CourseLoad<Map> NativeInspirationModel::published(const std::string& database, const std::string& collection, const std::string& id) const
{
    // Nothing is read until the id can stand in a path and the database is the shared one or the
    // reader's own. A reader without a `document` hook gets the same refusal.
    if (!isDocumentIdentifier(id) || (database != "default" && database != reader_.tenant) || !reader_.document)
        return std::unexpected(CourseLoadError(FileFailure::unavailable));
    if (auto checked = verifySession(); !checked) return std::unexpected(checked.error());
    auto read = reader_.document(database, collection + "/" + id);
    // The read blocks, so the account can change while it runs. This second check comes before the
    // result is looked at, so neither the record nor its error reaches another user.
    if (auto checked = verifySession(); !checked) return std::unexpected(checked.error());
    if (!read) return std::unexpected(CourseLoadError(read.error()));
    // The outer result holds a failed read, the inner optional a document that does not exist; the
    // latter gets the general refusal.
    if (!*read) return std::unexpected(CourseLoadError(FileFailure::unavailable));
    const auto& data = **read;
    const auto metaIt = data.find("_fl_meta_");
    const auto* meta = metaIt == data.end() ? nullptr : metaIt->second.mapValue();
    // False as well when the metadata map is absent or the field is not text, so a record must
    // carry all four fields to pass. A video read from "default" needs the locale "default" and
    // the schema "videos".
    const auto is = [&](std::string_view key, std::string_view value) {
        const auto* found = meta ? text(*meta, key) : nullptr;
        return found && *found == value;
    };
    // The locale names the database a record was published for: a shared record copied into a
    // school's database does not count.
    if (!is("env", "production") || !is("status", "publish") || !is("locale", database) || !is("schema", collection))
        return std::unexpected(CourseLoadError(FileFailure::unavailable));
    return data;
}

CourseLoad<Map> NativeInspirationModel::subscriptionRecord() const
{
    if (auto checked = verifySession(); !checked) return std::unexpected(checked.error());
    // Without a `subscription` hook the record is an empty map, not an error; the module check
    // then decides on that empty record.
    auto record = reader_.subscription ? reader_.subscription() : std::expected<Map, CloudBackend::BackendError>(Map{});
    if (auto checked = verifySession(); !checked) return std::unexpected(checked.error());
    if (!record) return std::unexpected(CourseLoadError(record.error()));
    return std::move(*record);
}

bool NativeInspirationModel::matchesSchool(const Map& data) const
{
    const auto school = recordSchool(data);
    // A reader without a school is refused a record that names one: school "s12" against no
    // `schoolID` gives false.
    return !school || (reader_.schoolID && *reader_.schoolID == *school);
}

CourseLoad<NativeContentItem> NativeInspirationModel::loadVideo(const NativeContentItem& video) const
{
    if (auto checked = verifySession(); !checked) return std::unexpected(checked.error());
    if (video.kind != NativeContentItem::Kind::video) return std::unexpected(CourseLoadError(FileFailure::unavailable));
    auto data = published(video.database, "videos", video.sourceID);
    if (!data) return std::unexpected(data.error());
    if (!matchesSchool(*data)) return std::unexpected(CourseLoadError(FileFailure::unavailable));
    // The record is copied, not moved, because its visibility is still read below.
    NativeContentItem result{video.sourceID, video.database, NativeContentItem::Kind::video, *data, language()};
    const auto* visibility = text(*data, "visibility");
    // A video without a visibility, or with any value but "e-learning", needs no course and is
    // returned here.
    if (!visibility || *visibility != "e-learning") return result;
    // A course-only video opens only through a course that lists it.
    const auto* courseID = text(video.data, "_nativeCourseId");
    // The course id comes from the caller's item, not from the stored video, so it proves nothing
    // yet: the course must load and list this video first.
    if (!courseID || !isDocumentIdentifier(*courseID))
        return std::unexpected(CourseLoadError(FileFailure::unavailable));
    // Loading the course applies its role, school and subscription rules to the video too. The
    // course is looked up in the video's own database.
    auto course = loadCourse(NativeContentItem{*courseID, video.database, NativeContentItem::Kind::knowledge, {}, language()});
    if (!course) return std::unexpected(course.error());
    const auto skills = courseSkills(course->data);
    const bool listed = std::ranges::any_of(skills, [&](const NativeCourseSkill& skill) {
        const auto* id = text(skill.data, "videoId");
        return id && *id == video.sourceID;
    });
    if (!listed) return std::unexpected(CourseLoadError(FileFailure::unavailable));
    // The data now comes from the server record, so the course id is put back. Without it, passing
    // this result to `loadVideo` again, as a quiz submission does, would be refused.
    result.data.insert_or_assign("_nativeCourseId", AnyValue(*courseID));
    return result;
}

CourseLoad<NativeContentItem> NativeInspirationModel::loadCourse(const NativeContentItem& item) const
{
    if (auto checked = verifySession(); !checked) return std::unexpected(checked.error());
    auto data = published(item.database, "documentatie", item.sourceID);
    if (!data) return std::unexpected(data.error());
    const auto* linkType = text(*data, "linkType");
    if (!linkType || *linkType != "e-learning") return std::unexpected(CourseLoadError(FileFailure::unavailable));
    // The reader's roles select which flag of the record is tested, and it must be the Boolean
    // true; an absent flag or another type refuses.
    const auto flag = data->find(audienceRoleKey(reader_.roles));
    if (flag == data->end() || flag->second.boolValue() != true)
        return std::unexpected(CourseLoadError(FileFailure::unavailable));
    // Unlike `matchesSchool`, this check also takes the roles into account.
    if (!schoolScopeAllows(recordSchool(*data), reader_.schoolID, reader_.roles))
        return std::unexpected(CourseLoadError(FileFailure::unavailable));
    if (item.database == "default") {
        // A shared course needs the organisation's module, except for the platform's own people.
        auto subscription = subscriptionRecord();
        // The subscription is read before the exemption below is tested, so a failed read refuses
        // a shared course even to exempt readers.
        if (!subscription) return std::unexpected(subscription.error());
        if (!hasRole(reader_.roles, "super") && reader_.tenant != "default") {
            const AnyValue record(*subscription);
            const bool module = isELearningModuleEnabled(item.sourceID, record, reader_.schoolID);
            // A record that names a source course is a preview. It needs a staff role and the
            // enabled module; other shared courses need the module alone.
            if (previewSourceID(*data)) {
                const bool staff = hasRole(reader_.roles, "medewerker") || hasRole(reader_.roles, "admin") ||
                                   hasRole(reader_.roles, "badmin") || hasRole(reader_.roles, "super");
                if (!staff || !module) return std::unexpected(CourseLoadError(FileFailure::unavailable));
            } else if (!module) {
                return std::unexpected(CourseLoadError(FileFailure::unavailable));
            }
        }
    }
    return NativeContentItem{item.sourceID, item.database, NativeContentItem::Kind::knowledge, std::move(*data), language()};
}

CourseLoad<NativeContentItem> NativeInspirationModel::loadFullCourse(const NativeContentItem& preview) const
{
    // The reader's role, school and subscription are tested on the preview. The source course it
    // names is then only checked for being published and an e-learning.
    auto course = loadCourse(preview);
    if (!course) return std::unexpected(course.error());
    const auto source = previewSourceID(course->data);
    // Only a preview in the default database that names a usable source has a full course behind
    // it.
    if (course->database != "default" || !source || !isDocumentIdentifier(*source))
        return std::unexpected(CourseLoadError(FileFailure::unavailable));
    auto data = published("default", "documentatie", *source);
    if (!data) return std::unexpected(data.error());
    const auto* linkType = text(*data, "linkType");
    if (!linkType || *linkType != "e-learning") return std::unexpected(CourseLoadError(FileFailure::unavailable));
    // The result carries the source's id, not the preview's, so later reads address the full
    // course.
    return NativeContentItem{*source, "default", NativeContentItem::Kind::knowledge, std::move(*data), language()};
}

CourseLoad<NativeContentItem> NativeInspirationModel::loadCourseVideo(const NativeContentItem& course, const std::string& skillID) const
{
    auto loaded = loadCourse(course);
    if (!loaded) return std::unexpected(loaded.error());
    // The skills come from the course just read, so a skill removed since the caller loaded its
    // copy is no longer found.
    const auto skills = courseSkills(loaded->data);
    const auto skill = std::ranges::find(skills, skillID, &NativeCourseSkill::id);
    const auto* videoID = skill == skills.end() ? nullptr : text(skill->data, "videoId");
    if (!videoID || !isDocumentIdentifier(*videoID)) return std::unexpected(CourseLoadError(FileFailure::unavailable));
    auto data = published("default", "videos", *videoID);
    if (!data) return std::unexpected(data.error());
    // The course id travels with the video, because `loadVideo` demands it for a video whose
    // visibility is "e-learning".
    data->insert_or_assign("_nativeCourseId", AnyValue(loaded->sourceID));
    return NativeContentItem{*videoID, "default", NativeContentItem::Kind::video, std::move(*data), language()};
}

} // namespace Korvane

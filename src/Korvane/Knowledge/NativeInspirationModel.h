// Reading the published videos and e-learning courses one reader may open.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Knowledge/CourseSkills.h"
#include "Korvane/Knowledge/KnowledgeHub.h"
#include "Korvane/Session/LoginMessages.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Korvane {

// Why a published record was not returned: refused as an unavailable file (one answer for every
// reason, so a caller cannot probe), the signed-in account changed, or the database's own error.
using CourseLoadError = std::variant<FileFailure, AccountLoadFailure, CloudBackend::BackendError>;

class NativeContentMedia;

template <typename T> using CourseLoad = std::expected<T, CourseLoadError>;

// Who reads, and what the loader reads through. Every hook blocks; the loader runs off the main thread.
struct CourseReader {
    using Map = DesktopCore::AnyValue::Map;
    std::vector<std::string> roles;
    std::optional<std::string> schoolID;
    // The tenant's key: its own database's name.
    std::string tenant;
    // A language that replaces the account's preference: the knowledge base sets the interface's.
    std::optional<std::string> languageOverride;
    // The session's account record, whose "languagePreference" is the language without an override.
    std::optional<Map> account;

    // One document from the server: `database` "default" or the tenant's; none when missing.
    std::function<std::expected<std::optional<Map>, CloudBackend::BackendError>(const std::string& database, const std::string& path)>
        document;
    // The organisation's published subscription record, none found: empty.
    std::function<std::expected<Map, CloudBackend::BackendError>()> subscription;
    // The account the loader was made for is still signed in.
    std::function<bool()> sameAccount;
    // "getBeoordelingFeedback" with the payload: a video quiz graded; the reply's data. None: a
    // quiz cannot be graded (a preview).
    std::function<std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>(const Map& payload)> gradeQuiz;
};

// The published videos and e-learning courses one reader may open, and the resolver of the
// tenant's content media. Every call reads the server.
class NativeInspirationModel {
public:
    explicit NativeInspirationModel(CourseReader reader, std::shared_ptr<NativeContentMedia> media = {})
        : reader_(std::move(reader)), media_(std::move(media))
    {
    }

    // The resolver its holder made it with, shared by every copy; none for a course's own reader.
    const std::shared_ptr<NativeContentMedia>& media() const { return media_; }
    void setLanguageOverride(std::optional<std::string> language) { reader_.languageOverride = std::move(language); }

    // The language every returned record carries: the override, else the account's preference, else "nl".
    std::string language() const;
    // Refuses with `accountMissing` once another user (or nobody) is signed in.
    CourseLoad<void> verifySession() const;
    // The organisation's subscription record; empty for the shared tenant or when none is found.
    CourseLoad<DesktopCore::AnyValue::Map> subscriptionRecord() const;
    // A record without a school passes; one with a school only in that school's session.
    bool matchesSchool(const DesktopCore::AnyValue::Map& data) const;

    // A video record (`sourceID`, `database`, and for a course video "_nativeCourseId" in its data).
    CourseLoad<NativeContentItem> loadVideo(const NativeContentItem& video) const;
    // The course `item` names by `sourceID` and `database`.
    CourseLoad<NativeContentItem> loadCourse(const NativeContentItem& item) const;
    // The full course behind a preview of the default database.
    CourseLoad<NativeContentItem> loadFullCourse(const NativeContentItem& preview) const;
    // The video of one skill of the course, from the default database.
    CourseLoad<NativeContentItem> loadCourseVideo(const NativeContentItem& course, const std::string& skillID) const;

    // Sends a learner's answers to a video's quiz for grading, after reading the video again from
    // the server under every rule that decides who may watch it (the course it is opened in
    // included) and checking that the quiz answered is the stored one. The checked reply
    // {feedback, score, passed, ...}, or the error to show. Blocking: callers run it off the main
    // thread (defined beside the reply's checks, VideoQuizFeedback.cpp).
    std::expected<DesktopCore::AnyValue::Map, ErrorInfo> requestQuizFeedback(const NativeContentItem& video,
                                                                             const DesktopCore::AnyValue::Map& submission) const;

    const CourseReader& reader() const { return reader_; }

private:
    CourseLoad<DesktopCore::AnyValue::Map> published(const std::string& database, const std::string& collection,
                                                     const std::string& id) const;

    CourseReader reader_;
    std::shared_ptr<NativeContentMedia> media_;
};

// "^[A-Za-z0-9_-]{1,128}$": an identifier that may become part of a document path.
bool isDocumentIdentifier(std::string_view id);
// The school a record is meant for: a reference's document id or a map's "id".
std::optional<std::string> recordSchool(const DesktopCore::AnyValue::Map& data);

} // namespace Korvane

/*
 * Reads a video afresh from the server, checks that the learner may see it and answered the stored
 * quiz, and has the backend grade the answers. request runs loadVideo first, compares the quizzes,
 * makes the call and passes the reply through checkedReply; the first failing step ends the run
 * with its error. All backend access goes through the Services hooks. The signed-in user is
 * compared before the read and again after the read and the grading call, so a result is not
 * handed to another account.
 */
#include "Korvane/Learning/VideoQuizFeedback.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Surveys/SurveySchema.h"

#include "CloudBackend/Functions.h"
#include "CloudBackend/ResourcePaths.h"

#include <algorithm>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// One and the same error stands for a missing video, a refused one and a malformed reply, so the
// caller cannot tell them apart.
std::unexpected<ErrorInfo> unavailable()
{
    return std::unexpected(errorInfo(FileFailure::unavailable));
}

// The pointer reaches into the map, so it holds only while that map lives unchanged. A missing key
// and a value that is no text both give null.
const std::string* textAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

bool flagAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    return found != map.end() && found->second.boolValue() == true;
}

// The result is the key of the Boolean on the video that opens it to an audience. The widest role
// wins: "leerling" with "medewerker" gives "medewerker", and a list without a known role falls
// back to "leerling".
std::string audienceKey(const std::vector<std::string>& roles)
{
    auto has = [&](std::string_view role) { return std::find(roles.begin(), roles.end(), role) != roles.end(); };
    if (has("admin") || has("badmin") || has("super"))
        return "admin";
    if (has("medewerker"))
        return "medewerker";
    return "leerling";
}

// A video naming no school passes. Otherwise the account's own school must match or its roles hold
// "badmin" or "super"; "admin" alone does not pass, though audienceKey puts it in the admin
// audience.
bool schoolAllowed(const std::string* named, const std::optional<std::string>& own, const std::vector<std::string>& roles)
{
    if (!named || named->empty())
        return true;
    if (own && *own == *named)
        return true;
    return std::find(roles.begin(), roles.end(), "badmin") != roles.end() ||
           std::find(roles.begin(), roles.end(), "super") != roles.end();
}

} // namespace

std::string VideoExerciseItem::title() const
{
    auto found = data.find("titel");
    return localizedFieldText(found == data.end() ? nullptr : &found->second, language);
}

VideoQuizFeedback::Services VideoQuizFeedback::Services::over(
    std::function<std::expected<std::optional<Map>, CloudBackend::BackendError>(std::optional<std::string>, const std::string&)> document,
    std::shared_ptr<CloudBackend::Functions> functions, std::function<std::optional<std::string>()> currentUser)
{
    Services services;
    services.document = std::move(document);
    // The captured shared pointer keeps the functions object alive as long as this hook.
    services.call = [functions](const Map& payload) -> std::expected<AnyValue, CloudBackend::BackendError> {
        return BackendCallable(functions, std::string(functionName), static_cast<double>(timeout.count())).call(AnyValue(payload));
    };
    services.currentUser = std::move(currentUser);
    return services;
}

VideoQuizFeedback::VideoQuizFeedback(SignedInContext context, Services services, std::string language)
    : context_(std::move(context)), services_(std::move(services)), language_(std::move(language))
{
}

// An empty hook counts as no match; calling it would throw.
bool VideoQuizFeedback::sameUser() const
{
    return services_.currentUser && services_.currentUser() == context_.uid;
}

std::expected<VideoQuizFeedback::Map, ErrorInfo> VideoQuizFeedback::loadVideo(const VideoExerciseItem& item) const
{
    if (!sameUser())
        return std::unexpected(ErrorInfo{"Korvane.AccountLoadFailure", 1, localizedDescription(FileFailure::unavailable)});
    // Published content lives in the shared database and the organisation's own, nowhere else.
    if ((item.database != "default" && item.database != context_.tenant.tenant) || !CloudBackend::isValidPathSegmentID(item.sourceID))
        return unavailable();
    auto read = services_.document(item.database == "default" ? std::nullopt : std::optional(item.database), "videos/" + item.sourceID);
    if (!read)
        return std::unexpected(errorInfo(read.error()));
    if (!*read)
        return unavailable();
    const Map& video = **read;
    auto meta = video.find("_fl_meta_");
    const auto* fields = meta == video.end() ? nullptr : meta->second.mapValue();
    const auto is = [&](std::string_view key, std::string_view expected) {
        const auto* value = fields ? textAt(*fields, key) : nullptr;
        return value && *value == expected;
    };
    // The locale must name the place the document was read from. Without a "_fl_meta_" map each of
    // these tests fails and the video is refused.
    if (!is("env", "production") || !is("status", "publish") || !is("schema", "videos") || !is("locale", item.database))
        return unavailable();
    const auto roles = context_.roles();
    if (!flagAt(video, audienceKey(roles)) || !schoolAllowed(textAt(video, "school"), context_.session.schoolID, roles))
        return unavailable();
    // The read blocks, so the account may have changed since the first check.
    if (!sameUser())
        return std::unexpected(ErrorInfo{"Korvane.AccountLoadFailure", 1, localizedDescription(FileFailure::unavailable)});
    return video;
}

std::expected<VideoQuizFeedback::Map, ErrorInfo> VideoQuizFeedback::checkedReply(const AnyValue& reply)
{
    Map outer = reply.mapValue() ? *reply.mapValue() : Map{};
    Map map = outer;
    // The inner map is copied out of outer, not out of map itself, which this assignment
    // overwrites.
    if (auto inner = outer.find("data"); inner != outer.end() && inner->second.mapValue())
        map = *inner->second.mapValue();
    const auto* feedback = textAt(map, "feedback");
    auto score = map.find("score");
    auto passed = map.find("passed");
    // A Boolean is never a number here, and a text "80" is no score.
    const auto number = score == map.end() ? std::nullopt : score->second.numberValue();
    // Only the presence of a Boolean "passed" is tested, so a failed quiz is a valid reply. Scores
    // 0 and 100 pass, 100.5 does not.
    if (!feedback || !number || !std::isfinite(*number) || *number < 0 || *number > 100 || passed == map.end() ||
        !passed->second.boolValue())
        return unavailable();
    return map;
}

std::expected<VideoQuizFeedback::Map, ErrorInfo> VideoQuizFeedback::request(const VideoExerciseItem& item, const Map& submission) const
{
    auto video = loadVideo(item);
    if (!video)
        return std::unexpected(video.error());
    if (!flagAt(*video, "heeftVerwerking"))
        return unavailable();
    auto stored = video->find("verwerking");
    if (stored == video->end() || !stored->second.mapValue())
        return unavailable();
    auto answered = item.data.find("verwerking");
    // An item without a quiz counts as an empty map, which then equals only an empty stored quiz.
    const AnyValue shown = answered != item.data.end() && answered->second.mapValue() ? answered->second : AnyValue(Map{});
    // The learner must have answered the quiz as it is stored: the backend grades that one.
    if (!jsonValuesEqual(&shown, &stored->second))
        return unavailable();
    const Map payload{
        {"quiz", stored->second},
        {"submission", AnyValue(submission)},
        {"language", AnyValue(language_)},
        {"locale", AnyValue(context_.tenant.tenant)},
        {"env", AnyValue("production")},
    };
    auto reply = services_.call(payload);
    if (!reply)
        return std::unexpected(errorInfo(reply.error()));
    // Grading can take minutes; a reply that arrives after a change of account is dropped.
    if (!sameUser())
        return std::unexpected(ErrorInfo{"Korvane.AccountLoadFailure", 1, localizedDescription(FileFailure::unavailable)});
    return checkedReply(*reply);
}

} // namespace Korvane

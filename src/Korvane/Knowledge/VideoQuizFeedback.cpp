// How a learner's quiz answers are checked against the stored video and sent for grading.

#include "Korvane/Knowledge/VideoQuizFeedback.h"

#include "Korvane/Backend/BackendCallable.h"
#include "Korvane/FileRules/FileFailure.h"
#include "Korvane/Session/LoginMessages.h"
#include "Korvane/Surveys/SurveySchema.h"

#include "CloudBackend/Functions.h"

#include <algorithm>
#include <cmath>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

std::unexpected<ErrorInfo> unavailable()
{
    return std::unexpected(errorInfo(FileFailure::unavailable));
}

const std::string* textAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    return found == map.end() ? nullptr : found->second.stringValue();
}

// True only for a stored Boolean true; an absent key or another type counts as false.
bool flagAt(const AnyValue::Map& map, std::string_view key)
{
    auto found = map.find(key);
    return found != map.end() && found->second.boolValue() == true;
}

ErrorInfo accountMissing()
{
    return ErrorInfo{"Korvane.AccountLoadFailure", static_cast<std::int64_t>(AccountLoadFailure::accountMissing),
                     loginErrorMessage(AccountLoadFailure::accountMissing, NativeBrand::current())};
}

} // namespace

decltype(CourseReader::gradeQuiz) VideoQuizFeedback::over(std::shared_ptr<CloudBackend::Functions> functions)
{
    // The hook shares ownership of `functions`, so it can outlive its maker, and each call builds
    // its own callable.
    return [functions](const Map& payload) -> std::expected<AnyValue, CloudBackend::BackendError> {
        return BackendCallable(functions, std::string(functionName), static_cast<double>(timeout.count())).call(AnyValue(payload));
    };
}

ErrorInfo VideoQuizFeedback::errorOf(const CourseLoadError& error)
{
    if (std::holds_alternative<AccountLoadFailure>(error)) return accountMissing();
    if (const auto* backend = std::get_if<CloudBackend::BackendError>(&error)) return errorInfo(*backend);
    // Only the file failure is left of the three alternatives, so this `get` cannot throw.
    return errorInfo(std::get<FileFailure>(error));
}

std::expected<VideoQuizFeedback::Map, ErrorInfo> VideoQuizFeedback::checkedReply(const AnyValue& reply)
{
    // A reply that is not a map becomes an empty one, which fails the checks below instead of
    // needing its own branch.
    Map outer = reply.mapValue() ? *reply.mapValue() : Map{};
    Map map = outer;
    // The fields may sit directly in the reply or one level down: {"data": {"score": 80, ...}} and
    // {"score": 80, ...} are read alike.
    if (auto inner = outer.find("data"); inner != outer.end() && inner->second.mapValue())
        map = *inner->second.mapValue();
    const auto* feedback = textAt(map, "feedback");
    auto score = map.find("score");
    auto passed = map.find("passed");
    // A Boolean is never a number here, and a text "80" is no score.
    const auto number = score == map.end() ? std::nullopt : score->second.numberValue();
    // Scores 0 and 100 are both accepted. For `passed` only the presence of a Boolean is tested,
    // so a failed quiz, with false, is still a sound reply.
    if (!feedback || !number || !std::isfinite(*number) || *number < 0 || *number > 100 || passed == map.end() ||
        !passed->second.boolValue())
        return unavailable();
    return map;
}

std::expected<AnyValue::Map, ErrorInfo> NativeInspirationModel::requestQuizFeedback(const NativeContentItem& item,
                                                                                   const AnyValue::Map& submission) const
{
    using Map = AnyValue::Map;
    // The video is read afresh, so a learner who lost access since opening it is refused before
    // anything is graded.
    auto loaded = loadVideo(item);
    if (!loaded)
        return std::unexpected(VideoQuizFeedback::errorOf(loaded.error()));
    const Map& video = loaded->data;
    if (!flagAt(video, "heeftVerwerking"))
        return unavailable();
    auto stored = video.find("verwerking");
    if (stored == video.end() || !stored->second.mapValue())
        return unavailable();
    auto answered = item.data.find("verwerking");
    // A missing or malformed quiz in the caller's item is compared as an empty map, so it cannot
    // match a stored quiz that has content.
    const AnyValue shown = answered != item.data.end() && answered->second.mapValue() ? answered->second : AnyValue(Map{});
    // The learner must have answered the quiz as it is stored: the backend grades that one.
    if (!jsonValuesEqual(&shown, &stored->second))
        return unavailable();
    const auto& reader = reader_;
    // The quiz sent is the stored one, never the caller's copy; only the answers come from the
    // caller.
    const Map payload{
        {"quiz", stored->second},
        {"submission", AnyValue(submission)},
        {"language", AnyValue(language())},
        {"locale", AnyValue(reader.tenant)},
        {"env", AnyValue("production")},
    };
    // A reader made without a grading hook gets the general refusal, after the video's own checks.
    if (!reader.gradeQuiz)
        return unavailable();
    auto reply = reader.gradeQuiz(payload);
    // Whoever signed in meanwhile gets no answer meant for the learner, not even its error.
    if (reader.sameAccount && !reader.sameAccount())
        return std::unexpected(accountMissing());
    // Looked at only after the account check above, which must stay first.
    if (!reply)
        return std::unexpected(errorInfo(reply.error()));
    return VideoQuizFeedback::checkedReply(*reply);
}

} // namespace Korvane

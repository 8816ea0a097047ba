// Grading a learner's answers to a video's quiz.

#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Knowledge/NativeInspirationModel.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace CloudBackend {
class Functions;
}

namespace Korvane {

// The grading call of a video's quiz and the checks of its reply, which
// `NativeInspirationModel::requestQuizFeedback` applies.
struct VideoQuizFeedback {
    using Map = DesktopCore::AnyValue::Map;
    static constexpr std::string_view functionName = "getBeoordelingFeedback";
    // The backend grades with a language model: generous, but never endless, since the sheet
    // cannot be closed while it waits.
    static constexpr std::chrono::seconds timeout{300};

    // The backend function with its payload; the reply's data. It goes into `CourseReader::gradeQuiz`.
    static decltype(CourseReader::gradeQuiz) over(std::shared_ptr<CloudBackend::Functions> functions);

    // The reply's map, from under "data" when it holds one; unavailable when a key is missing or
    // mistyped ("score" a finite number from 0 to 100, not a Boolean).
    static std::expected<Map, ErrorInfo> checkedReply(const DesktopCore::AnyValue& reply);
    // What a refused or failed load tells the learner.
    static ErrorInfo errorOf(const CourseLoadError& error);
};

} // namespace Korvane

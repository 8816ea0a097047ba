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

// Sends a learner's answers to a video's quiz for grading, after reading the video again from the
// server under every rule that decides who may watch it (the course it is opened in included) and
// checking that the quiz answered is the stored one. Blocking: callers run it off the main thread.
class VideoQuizFeedback {
public:
    using Map = DesktopCore::AnyValue::Map;
    static constexpr std::string_view functionName = "getBeoordelingFeedback";
    // The backend grades with a language model: generous, but never endless, since the sheet
    // cannot be closed while it waits.
    static constexpr std::chrono::seconds timeout{300};

    // The backend function with its payload; the reply's data.
    using Call = std::function<std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>(const Map& payload)>;
    static Call over(std::shared_ptr<CloudBackend::Functions> functions);

    // The loader's reader gives the language sent and the organisation ("locale").
    VideoQuizFeedback(NativeInspirationModel loader, Call call);

    // The checked reply {feedback, score, passed, ...}, or the error to show.
    std::expected<Map, ErrorInfo> requestQuizFeedback(const NativeContentItem& video, const Map& submission) const;

    // The reply's map, from under "data" when it holds one; unavailable when a key is missing or
    // mistyped ("score" a finite number from 0 to 100, not a Boolean).
    static std::expected<Map, ErrorInfo> checkedReply(const DesktopCore::AnyValue& reply);
    // What a refused or failed load tells the learner.
    static ErrorInfo errorOf(const CourseLoadError& error);

    const NativeInspirationModel& loader() const { return loader_; }

private:
    NativeInspirationModel loader_;
    Call call_;
};

} // namespace Korvane

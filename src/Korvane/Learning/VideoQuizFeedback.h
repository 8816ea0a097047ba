#pragma once

#include "Korvane/Errors/ErrorMessages.h"
#include "Korvane/Session/SignedInContext.h"

#include "CloudBackend/BackendError.h"
#include "DesktopCore/AnyValue.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace CloudBackend {
class Functions;
}

namespace Korvane {

// A published video of the content system as the exercise shows it.
struct VideoExerciseItem {
    std::string sourceID;
    // "default" or the organisation's tenant key: the two places published content lives.
    std::string database = "default";
    DesktopCore::AnyValue::Map data;
    std::string language = "nl";

    // "titel" in the language, else its Dutch text, else the plain text.
    std::string title() const;
};

// Sends a learner's answers to a video's quiz for grading, after reading the video again from the
// server under its audience and school rules and checking that the quiz answered is the stored one.
// Blocking: callers run it off the main thread.
class VideoQuizFeedback {
public:
    using Map = DesktopCore::AnyValue::Map;
    static constexpr std::string_view functionName = "getBeoordelingFeedback";
    // The backend grades with a language model: generous, but never endless.
    static constexpr std::chrono::seconds timeout{300};

    struct Services {
        // One document read from the server; `database` none: the default one.
        std::function<std::expected<std::optional<Map>, CloudBackend::BackendError>(std::optional<std::string> database,
                                                                                    const std::string& path)>
            document;
        // The backend function with its payload, within `timeout`; the reply's data.
        std::function<std::expected<DesktopCore::AnyValue, CloudBackend::BackendError>(const Map& payload)> call;
        // The authentication service's user now.
        std::function<std::optional<std::string>()> currentUser;

        static Services over(std::function<std::expected<std::optional<Map>, CloudBackend::BackendError>(
                                 std::optional<std::string>, const std::string&)>
                                 document,
                             std::shared_ptr<CloudBackend::Functions> functions,
                             std::function<std::optional<std::string>()> currentUser);
    };

    VideoQuizFeedback(SignedInContext context, Services services, std::string language);

    // The checked reply {feedback, score, passed, ...}, or the error to show.
    std::expected<Map, ErrorInfo> request(const VideoExerciseItem& item, const Map& submission) const;

    // The video as the learner may see it, read from the server; unavailable otherwise.
    std::expected<Map, ErrorInfo> loadVideo(const VideoExerciseItem& item) const;
    // The reply's map, from under "data" when it holds one; unavailable when a key is missing or
    // mistyped ("score" a finite number from 0 to 100, not a Boolean).
    static std::expected<Map, ErrorInfo> checkedReply(const DesktopCore::AnyValue& reply);

private:
    bool sameUser() const;

    SignedInContext context_;
    Services services_;
    std::string language_;
};

} // namespace Korvane

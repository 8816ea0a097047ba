// The older recogniser's dictated text, and when dictation in silence stops restarting.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The dictated text of the older recogniser, built from partial results that keep revising one
// hypothesis: the settled text, the hypothesis in progress, and when that hypothesis began.
struct DictationTranscript {
    std::string finished;
    std::string current;
    std::optional<double> currentStart; // seconds

    // finished and current joined by one space, empty parts left out.
    std::string text() const;

    // Takes one result's best text and the offset of its first segment; a result that starts a new
    // utterance settles the old hypothesis first. Returns the new text.
    std::string update(std::string_view result, std::optional<double> start);

    // At the end of a recognition task: everything becomes settled.
    void settle();

    friend bool operator==(const DictationTranscript&, const DictationTranscript&) = default;
};

// Counts recognition tasks in a row that ended quickly without speech, so that dictation in
// silence stops instead of restarting for ever.
struct DictationRestartPolicy {
    std::int64_t emptyRestarts = 0;

    static constexpr std::chrono::seconds quietTaskLimit{5};
    static constexpr std::int64_t maximumEmptyRestarts = 4;

    enum class Decision {
        restart,
        stop,
        // Stop and report "CHAT.SPEECH_RECOGNITION_UNAVAILABLE": the quiet tasks ended in errors.
        stopUnavailable,
    };

    Decision taskEnded(std::chrono::steady_clock::duration lasted, bool heardSpeech, bool endedInError);

    friend bool operator==(const DictationRestartPolicy&, const DictationRestartPolicy&) = default;
};

} // namespace Korvane

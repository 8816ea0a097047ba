// The older recogniser's dictated text, and when dictation in silence stops restarting.

#include "Korvane/Dictation/DictationTranscript.h"

#include "Korvane/Backend/RecordFields.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <vector>

namespace Korvane {

namespace {

// Builds one running text from recogniser results that keep revising themselves, and limits
// restarts during silence. Each result either replaces the current utterance or, when it looks
// like a new one, first moves the current text to the finished part. settle() makes that move
// unconditionally.
std::vector<std::string> lowerCasedWords(std::string_view text)
{
    std::string lower;
    // The root locale keeps the word comparison independent of the system language.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin <= lower.size()) {
        const auto space = lower.find(' ', begin);
        const auto end = space == std::string::npos ? lower.size() : space;
        if (end > begin) words.push_back(lower.substr(begin, end - begin));
        if (space == std::string::npos) break;
        begin = space + 1;
    }
    return words;
}

} // namespace

std::string DictationTranscript::text() const
{
    if (finished.empty()) return current;
    if (current.empty()) return finished;
    return finished + " " + current;
}

std::string DictationTranscript::update(std::string_view result, std::optional<double> start)
{
    const std::string_view trimmed = trimmedText(result);
    // A blank result is ignored, so it cannot wipe words already heard.
    if (trimmed.empty()) return text();
    if (current.empty()) {
        current = std::string(trimmed);
        currentStart = start;
        return text();
    }

    bool newUtterance = false;
    // With a current start of 1.0, a result at 1.4 is still a revision and one at 1.6 a new
    // utterance.
    if (currentStart && start && *start > *currentStart + 0.5) {
        newUtterance = true;
    } else {
        // The recogniser revises from the first word; a result that begins differently and is
        // shorter is a fresh utterance rather than a revision.
        const auto before = lowerCasedWords(current);
        const auto after = lowerCasedWords(trimmed);
        // After "ik ga naar huis", "morgen" starts a new utterance, but "wij gaan naar huis" has
        // as many words and replaces it.
        if (!before.empty() && !after.empty() && before.front() != after.front())
            newUtterance = after.size() < before.size();
    }
    // Must run before current is overwritten, or the old utterance is lost.
    if (newUtterance) finished = text();
    current = std::string(trimmed);
    currentStart = start;
    return text();
}

void DictationTranscript::settle()
{
    finished = text();
    current.clear();
    currentStart.reset();
}

DictationRestartPolicy::Decision DictationRestartPolicy::taskEnded(std::chrono::steady_clock::duration lasted,
                                                                   bool heardSpeech, bool endedInError)
{
    // A long task or heard speech clears the count, so only consecutive short, silent tasks lead
    // to a stop.
    if (lasted >= quietTaskLimit || heardSpeech) {
        emptyRestarts = 0;
        return Decision::restart;
    }
    ++emptyRestarts;
    if (emptyRestarts >= maximumEmptyRestarts) return endedInError ? Decision::stopUnavailable : Decision::stop;
    return Decision::restart;
}

} // namespace Korvane

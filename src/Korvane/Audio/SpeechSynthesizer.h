// The platform's speech synthesis and its voices.

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

struct SpeechVoice {
    // What `speak` takes to choose it.
    std::string identifier;
    // A language tag as the engine writes it ("en-gb", "nl").
    std::string language;
    std::string name;
    friend bool operator==(const SpeechVoice&, const SpeechVoice&) = default;
};

// The platform's speech synthesis (espeak-ng in KorvaneMedia), played through AudioPlayback.
// Main thread.
class SpeechSynthesizer {
public:
    // One text being spoken; destroying it stops the speech.
    class Utterance {
    public:
        virtual ~Utterance() = default;
        // Stops when the word being heard has ended.
        virtual void pauseAtWordEnd() = 0;
        // Goes on from the next word.
        virtual void resume() = 0;
        // Stops at once; no handler runs afterwards.
        virtual void stop() = 0;
    };

    // Each on the main thread, following what is heard, not what is computed.
    struct Handlers {
        // The word about to be heard: its first code point (0-based) and its length in code points.
        std::function<void(std::size_t first, std::size_t length)> word;
        // The whole text has been heard.
        std::function<void()> finished;
    };

    virtual ~SpeechSynthesizer() = default;
    // The installed voices in the engine's order.
    virtual std::vector<SpeechVoice> voices() const = 0;
    // Speaks the text with the voice (none: the engine's default voice); none when no audio output
    // could be opened.
    virtual std::unique_ptr<Utterance> speak(const std::string& text, const std::optional<std::string>& voice,
                                             Handlers handlers) = 0;
};

} // namespace Korvane

// Cutting one utterance out of the microphone's audio by its loudness.

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Korvane {

// Cuts one utterance out of 16 kHz mono audio by its loudness: speech starts after 60 ms above the
// level (three times the noise floor, at least `minimumLevel`) and ends after `pause` below it, or
// when `longest` is held; `quiet` without speech ends it empty. The samples live in one buffer made
// up front, so `take` never allocates. One thread at a time.
class UtteranceDetector {
public:
    static constexpr int sampleRate = 16000;
    static constexpr std::size_t frameSamples = sampleRate / 50; // 20 ms
    static constexpr std::size_t preRollSamples = sampleRate * 3 / 10;
    static constexpr double minimumLevel = 300;

    enum class State { listening, speaking, ended };

    UtteranceDetector(std::chrono::milliseconds pause, std::chrono::milliseconds longest, std::chrono::milliseconds quiet);

    State take(std::span<const std::int16_t> samples);
    // Ends the utterance as it is.
    void end() { state_ = State::ended; }
    State state() const { return state_; }
    bool heardSpeech() const { return heardSpeech_; }
    // The utterance with up to 0.3 s before its first word; empty without speech.
    std::span<const std::int16_t> utterance() const;

private:
    void frame(double rms);

    std::size_t pauseSamples_;
    std::size_t quietSamples_;
    std::vector<std::int16_t> buffer_;
    std::size_t count_ = 0;
    std::size_t listened_ = 0;
    std::size_t silentRun_ = 0;
    int loudFrames_ = 0;
    double frameEnergy_ = 0;
    std::size_t frameFill_ = 0;
    double noiseFloor_ = 100;
    bool heardSpeech_ = false;
    State state_ = State::listening;
};

} // namespace Korvane

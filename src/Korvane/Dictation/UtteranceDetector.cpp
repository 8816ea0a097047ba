// Cutting one utterance out of the microphone's audio by its loudness.

#include "Korvane/Dictation/UtteranceDetector.h"

#include <algorithm>
#include <cmath>

namespace Korvane {

namespace {

std::size_t samplesIn(std::chrono::milliseconds span)
{
    // 16 samples per millisecond: 300 ms gives 4800.
    return static_cast<std::size_t>(span.count()) * UtteranceDetector::sampleRate / 1000;
}

} // namespace

// The extra pre-roll keeps `longest` whole for speech. With 10 s the buffer holds 164800 samples:
// 4800 before the first loud frame and 160000 from it on.
UtteranceDetector::UtteranceDetector(std::chrono::milliseconds pause, std::chrono::milliseconds longest,
                                     std::chrono::milliseconds quiet)
    : pauseSamples_(samplesIn(pause)), quietSamples_(samplesIn(quiet)),
      buffer_(samplesIn(longest) + preRollSamples)
{
}

UtteranceDetector::State UtteranceDetector::take(std::span<const std::int16_t> samples)
{
    while (!samples.empty() && state_ != State::ended) {
        // With that buffer the move happens once count_ passes 82080. A partly filled frame is not
        // disturbed, as its energy and fill are kept apart from the buffer.
        if (state_ == State::listening && count_ + frameSamples > buffer_.size() / 2 && count_ > preRollSamples) {
            // Before speech only the last moments are kept, for the first word's onset.
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(count_ - preRollSamples),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(count_), buffer_.begin());
            count_ = preRollSamples;
        }
        const auto room = buffer_.size() - count_;
        if (room == 0) {
            state_ = State::ended;
            break;
        }
        // Never crosses a frame boundary: 500 samples on an empty frame are taken as 320, which
        // are judged, and 180, which wait for the next call.
        const auto step = std::min({samples.size(), frameSamples - frameFill_, room});
        std::copy_n(samples.data(), step, buffer_.data() + count_);
        for (std::size_t i = 0; i < step; ++i) frameEnergy_ += static_cast<double>(samples[i]) * samples[i];
        count_ += step;
        frameFill_ += step;
        samples = samples.subspan(step);
        if (frameFill_ == frameSamples) {
            frame(std::sqrt(frameEnergy_ / static_cast<double>(frameSamples)));
            frameEnergy_ = 0;
            frameFill_ = 0;
        }
    }
    return state_;
}

void UtteranceDetector::frame(double rms)
{
    // A floor of 100 gives a level of 300, a floor of 200 one of 600. Only frames that are not
    // loud move the floor, so speech does not raise its own threshold.
    const bool loud = rms > std::max(minimumLevel, 3 * noiseFloor_);
    if (!loud) noiseFloor_ = 0.95 * noiseFloor_ + 0.05 * rms;
    if (state_ == State::listening) {
        listened_ += frameSamples;
        // One quiet frame resets the count, so a short click does not start an utterance.
        loudFrames_ = loud ? loudFrames_ + 1 : 0;
        if (loudFrames_ >= 3) {
            state_ = State::speaking;
            heardSpeech_ = true;
            silentRun_ = 0;
            // The utterance starts a moment before its first loud frames.
            const auto keep = preRollSamples + 3 * frameSamples;
            if (count_ > keep) {
                std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(count_ - keep),
                          buffer_.begin() + static_cast<std::ptrdiff_t>(count_), buffer_.begin());
                count_ = keep;
            }
        } else if (listened_ >= quietSamples_) {
            state_ = State::ended;
        }
        return;
    }
    // The closing silence stays in the buffer, so utterance() includes it.
    silentRun_ = loud ? 0 : silentRun_ + frameSamples;
    if (silentRun_ >= pauseSamples_) state_ = State::ended;
}

std::span<const std::int16_t> UtteranceDetector::utterance() const
{
    if (!heardSpeech_) return {};
    // A view into buffer_, not a copy: it must not outlive the detector.
    return std::span(buffer_).first(count_);
}

} // namespace Korvane

// The local voice stand-ins' ear: where an utterance in 16 kHz audio starts and ends.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace CloudBackend {

// 20 ms blocks: loud ones start or continue an utterance, and 0.6 s of quiet after one ends it. An
// utterance keeps at most 15 s.
class UtteranceListener {
public:
    static constexpr std::size_t sampleRate = 16000;

    // The utterance, without the quiet that ended it, when this audio ended one.
    std::optional<std::vector<std::int16_t>> hear(std::span<const std::int16_t> samples);
    // As hear(), from little-endian 16-bit bytes.
    std::optional<std::vector<std::int16_t>> hearBytes(std::span<const std::uint8_t> pcm);
    // Whether an utterance has started and not yet ended.
    bool speaking() const { return speaking_; }

private:
    bool finishBlock();

    std::vector<std::int16_t> block_;
    std::vector<std::int16_t> utterance_;
    int quiet_ = 0;
    bool speaking_ = false;
};

// 16 kHz samples to 24 kHz, by linear interpolation.
std::vector<std::int16_t> resampledTo24kHz(const std::vector<std::int16_t>& samples);

} // namespace CloudBackend

// How the local voice stand-ins tell speech from quiet and resample what they say back.

#include "CloudBackend/Server/UtteranceListener.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace CloudBackend {

namespace {

// At 16,000 samples a second, 320 samples last 20 ms.
constexpr std::size_t blockSamples = 320;
// Compared with a block's root mean square, on the 16-bit scale that runs to 32767.
constexpr double speechLevel = 500;
constexpr int quietBlocksToAnswer = 30;
constexpr std::size_t longestUtterance = UtteranceListener::sampleRate * 15;

} // namespace

// Samples that do not fill a block wait in `block_` for the next call, so the size of the pieces
// does not matter: 500 samples and then 140 make exactly two blocks. If one call ends two
// utterances, the later one is returned.
std::optional<std::vector<std::int16_t>> UtteranceListener::hear(std::span<const std::int16_t> samples)
{
    std::optional<std::vector<std::int16_t>> ended;
    for (const auto sample : samples) {
        block_.push_back(sample);
        if (block_.size() == blockSamples && finishBlock()) ended = std::exchange(utterance_, {});
    }
    return ended;
}

std::optional<std::vector<std::int16_t>> UtteranceListener::hearBytes(std::span<const std::uint8_t> pcm)
{
    std::vector<std::int16_t> samples;
    samples.reserve(pcm.size() / 2);
    // An odd byte at the end is dropped, not kept for the next call.
    for (std::size_t at = 0; at + 1 < pcm.size(); at += 2) samples.push_back(static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8)));
    return hear(samples);
}

bool UtteranceListener::finishBlock()
{
    double sum = 0;
    for (const auto sample : block_) sum += double(sample) * double(sample);
    const bool loud = std::sqrt(sum / double(block_.size())) >= speechLevel;
    if (loud) {
        // A loud block starts the count of quiet again, so a short pause does not split an
        // utterance.
        quiet_ = 0;
        speaking_ = true;
    } else if (speaking_) {
        ++quiet_;
    }
    // Quiet blocks are kept too, which preserves pauses between words; quiet before the first loud
    // block is not.
    if (speaking_ && utterance_.size() < longestUtterance) utterance_.insert(utterance_.end(), block_.begin(), block_.end());
    block_.clear();
    if (!speaking_ || quiet_ < quietBlocksToAnswer) return false;
    speaking_ = false;
    quiet_ = 0;
    const auto quiet = std::size_t(quietBlocksToAnswer) * blockSamples;
    // Takes off 30 * 320 = 9,600 samples: one loud block and the quiet after it make 9,920, of
    // which 320 remain.
    utterance_.resize(utterance_.size() > quiet ? utterance_.size() - quiet : 0);
    return !utterance_.empty();
}

std::vector<std::int16_t> resampledTo24kHz(const std::vector<std::int16_t>& samples)
{
    std::vector<std::int16_t> out;
    if (samples.empty()) return out;
    const auto count = samples.size() * 3 / 2;
    out.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // Each output step is two thirds of an input step. Index 1 falls at 0.667, so it takes a
        // third of sample 0 and two thirds of sample 1.
        const double position = double(index) * 2.0 / 3.0;
        const auto left = std::min(static_cast<std::size_t>(position), samples.size() - 1);
        // Past the last sample there is no right neighbour, so the last one is used for both
        // sides.
        const auto right = std::min(left + 1, samples.size() - 1);
        const double fraction = position - double(left);
        out.push_back(static_cast<std::int16_t>(std::lround(samples[left] * (1 - fraction) + samples[right] * fraction)));
    }
    return out;
}

} // namespace CloudBackend

// How a media file's first audio stream is decoded with FFmpeg and resampled to 16 kHz mono.

#include "OfflineSpeech/AudioDecoding.h"

#include "MediaCodecs/MediaCodecs.h"

namespace OfflineSpeech {

std::expected<std::vector<std::int16_t>, std::string> decodeTo16kMono(std::span<const std::uint8_t> file,
                                                                       std::size_t largestSampleCount)
{
    auto codecs = MediaCodecs::codecs();
    if (!codecs) return std::unexpected(codecs.error());
    return (*codecs)->decodeTo16kMono(file, largestSampleCount);
}

} // namespace OfflineSpeech

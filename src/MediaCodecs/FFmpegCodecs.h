// The FFmpeg side of the codecs module: what its entry point hands out. Only the module includes it.

#pragma once

#include "MediaCodecs/MediaCodecs.h"

namespace MediaCodecs {

std::expected<std::unique_ptr<MediaSource>, std::string> openFFmpegSource(int descriptor);
std::expected<std::vector<std::int16_t>, std::string> decodeTo16kMono(std::span<const std::uint8_t> file,
                                                                       std::size_t largestSampleCount);

} // namespace MediaCodecs

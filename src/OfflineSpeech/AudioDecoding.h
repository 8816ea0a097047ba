// Decoding a media file's first audio stream to the 16 kHz mono samples the speech decoder takes.

#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace OfflineSpeech {

// The first audio stream of a media file in memory (MP3, WAV, M4A, AAC, FLAC, Ogg, Opus, WebM, MP4,
// MOV: whatever FFmpeg opens), mixed down to mono and resampled to 16 kHz 16-bit: what the decoder
// takes. A file without audio, or one FFmpeg cannot read, is an error saying why. At most
// `largestSampleCount` samples are made (longer audio is an error, never a silent cut).
std::expected<std::vector<std::int16_t>, std::string> decodeTo16kMono(std::span<const std::uint8_t> file,
                                                                       std::size_t largestSampleCount);

} // namespace OfflineSpeech

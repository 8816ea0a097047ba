// Reading the samples of a 16 kHz mono 16-bit WAVE file.

#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace OfflineSpeech {

// The samples of a RIFF/WAVE file holding 16-bit PCM, mono, 16 kHz: what the decoder takes. Any
// other layout, and every damaged header, is an error saying what is wrong; nothing is guessed.
std::expected<std::vector<std::int16_t>, std::string> readWave16kMono(std::span<const std::uint8_t> file);

} // namespace OfflineSpeech

// Reading the samples of a 16 kHz mono 16-bit WAVE file.

#include "OfflineSpeech/WaveAudio.h"

#include <cstring>

namespace OfflineSpeech {
namespace {

// Lowest byte first: 80 3E 00 00 reads as 0x3E80, or 16000. The caller must make sure that four
// bytes exist at the offset. Widening before the shift keeps a top byte of 128 or more out of the
// sign bit of an int.
std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t little16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

} // namespace

std::expected<std::vector<std::int16_t>, std::string> readWave16kMono(std::span<const std::uint8_t> file)
{
    // The length test comes first because the comparisons read up to byte 11.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return std::unexpected("not a RIFF/WAVE file");
    bool formatSeen = false;
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const auto id = file.subspan(at, 4);
        const std::size_t size = little32(file, at + 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees that body is at most the file size, so the subtraction
        // cannot wrap.
        if (size > file.size() - body) return std::unexpected("a chunk runs past the end of the file");
        if (std::memcmp(id.data(), "fmt ", 4) == 0) {
            // The last field read below, the bit depth, occupies bytes 14 and 15 of the chunk.
            if (size < 16) return std::unexpected("the format chunk is too short");
            const auto encoding = little16(file, body);
            const auto channels = little16(file, body + 2);
            const auto rate = little32(file, body + 4);
            const auto bits = little16(file, body + 14);
            if (encoding != 1 || channels != 1 || rate != 16000 || bits != 16)
                return std::unexpected("not 16-bit PCM, mono, 16 kHz");
            formatSeen = true;
        } else if (std::memcmp(id.data(), "data", 4) == 0) {
            if (!formatSeen) return std::unexpected("the data chunk comes before the format chunk");
            // An odd last byte is dropped: a size of 5 gives two samples. An empty chunk gives an
            // empty vector, not an error.
            std::vector<std::int16_t> samples(size / 2);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<std::int16_t>(little16(file, body + 2 * i));
            return samples;
        }
        // Chunks are padded to an even length that their size leaves out: a 5-byte body at 20 puts
        // the next header at 26. Unknown chunks are skipped this way too.
        at = body + size + (size & 1);
    }
    return std::unexpected(formatSeen ? "no data chunk" : "no format chunk");
}

} // namespace OfflineSpeech

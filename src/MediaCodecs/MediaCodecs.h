// The interface to the FFmpeg decoders, which live in a module opened on first use.

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace MediaCodecs {

// FFmpeg and the codec libraries it links are some sixty shared libraries; loading and relocating
// them at start cost a window that shows no media a third of its start. They stay in the module
// below, which the first media read opens; nothing else of the programs links them.

struct PCM {
    std::string bytes; // 16 kHz, mono, signed 16-bit little-endian
    bool truncated = false;
};

struct Still {
    double at = 0;
    std::string jpeg;
};

// An audio or video file FFmpeg opened from a descriptor. One owner, one thread.
class MediaSource {
public:
    virtual ~MediaSource() = default;
    virtual double duration() const = 0;
    virtual std::optional<std::pair<int, int>> displaySize() const = 0;
    virtual bool hasAudio() const = 0;
    virtual std::expected<PCM, std::string> readPCM(std::size_t limit, const std::function<bool()>& cancelled) = 0;
    virtual std::optional<Still> still(double seconds, double tolerance, int bound, int quality) = 0;
};

// What the module offers; see ToolsFiles::MediaFile and OfflineSpeech::decodeTo16kMono for the rules.
class Codecs {
public:
    virtual ~Codecs() = default;
    virtual std::expected<std::unique_ptr<MediaSource>, std::string> open(int descriptor) const = 0;
    virtual std::expected<std::vector<std::int16_t>, std::string> decodeTo16kMono(std::span<const std::uint8_t> file,
                                                                               std::size_t largestSampleCount) const = 0;
};

// The module's codecs, opened once (thread-safe) and kept for the process's life; the error says
// where the module was looked for and why it could not be opened.
std::expected<const Codecs*, std::string> codecs();

} // namespace MediaCodecs

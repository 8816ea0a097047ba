// An audio or video file opened with FFmpeg from a descriptor: its sound and its stills.

#pragma once

#include "MediaCodecs/MediaCodecs.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToolsFiles {

// An audio or video file opened with FFmpeg from a descriptor the caller opened (so the path is
// never resolved again). One owner, one thread. FFmpeg itself is in the codecs module, opened by the
// first file.
class MediaFile {
public:
    using PCM = MediaCodecs::PCM;
    using Still = MediaCodecs::Still;

    // The error is FFmpeg's text (or why the codecs module cannot be opened). The descriptor stays the caller's.
    static std::expected<MediaFile, std::string> open(int descriptor);
    MediaFile(MediaFile&&) noexcept;
    ~MediaFile();

    // Seconds; 0 when the container does not tell.
    double duration() const;
    // The picture as displayed (pixel aspect and rotation applied); none without a video stream.
    std::optional<std::pair<int, int>> displaySize() const;
    bool hasAudio() const;

    // Every sound stream decoded, mixed and resampled, at most `limit` bytes; a read error anywhere
    // fails it with FFmpeg's text. It runs to its end whatever the caller's run does meanwhile.
    std::expected<PCM, std::string> readPCM(std::size_t limit);
    // The first frame at or after `seconds - tolerance`, rotated as displayed, scaled to fit a
    // `bound` square, as JPEG at `quality` (0 to 100); none when no frame can be had.
    std::optional<Still> still(double seconds, double tolerance, int bound, int quality);

private:
    explicit MediaFile(std::unique_ptr<MediaCodecs::MediaSource> source);
    std::unique_ptr<MediaCodecs::MediaSource> source_;
};

} // namespace ToolsFiles

// How an audio or video file is opened with FFmpeg, its sound decoded and its stills taken.

#include "ToolsFiles/MediaFile.h"

namespace ToolsFiles {

// Forwards every call to one source object opened by the codecs module, so no decoding happens
// here. open gets the module first and then has it open the descriptor. Moving a MediaFile hands
// over that source, so the methods of the moved-from object may no longer be called.
MediaFile::MediaFile(std::unique_ptr<MediaCodecs::MediaSource> source) : source_(std::move(source)) {}
MediaFile::MediaFile(MediaFile&&) noexcept = default;
MediaFile::~MediaFile() = default;

std::expected<MediaFile, std::string> MediaFile::open(int descriptor)
{
    auto codecs = MediaCodecs::codecs();
    if (!codecs) return std::unexpected(codecs.error());
    // Either failure, of the module or of the file, returns its own error text unchanged.
    auto source = (*codecs)->open(descriptor);
    if (!source) return std::unexpected(source.error());
    return MediaFile(std::move(*source));
}

double MediaFile::duration() const
{
    return source_->duration();
}

std::optional<std::pair<int, int>> MediaFile::displaySize() const
{
    return source_->displaySize();
}

bool MediaFile::hasAudio() const
{
    return source_->hasAudio();
}

std::expected<MediaFile::PCM, std::string> MediaFile::readPCM(std::size_t limit)
{
    return source_->readPCM(limit, {});
}

std::optional<MediaFile::Still> MediaFile::still(double seconds, double tolerance, int bound, int quality)
{
    return source_->still(seconds, tolerance, bound, quality);
}

} // namespace ToolsFiles

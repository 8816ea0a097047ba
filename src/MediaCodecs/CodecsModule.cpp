// The codecs module's entry point: the one symbol the programs look up in it.

#include "MediaCodecs/FFmpegCodecs.h"
#include "MediaCodecs/MediaCodecs.h"

#include <new>

namespace {

class FFmpegCodecs final : public MediaCodecs::Codecs {
public:
    std::expected<std::unique_ptr<MediaCodecs::MediaSource>, std::string> open(int descriptor) const override
    {
        return MediaCodecs::openFFmpegSource(descriptor);
    }
    std::expected<std::vector<std::int16_t>, std::string> decodeTo16kMono(std::span<const std::uint8_t> file,
                                                                       std::size_t largestSampleCount) const override
    {
        return MediaCodecs::decodeTo16kMono(file, largestSampleCount);
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* korvaneMediaCodecs()
{
    // Never destroyed, and in the module's own storage: work a pool still runs while the process exits
    // may call it after the module's exit work.
    alignas(FFmpegCodecs) static unsigned char storage[sizeof(FFmpegCodecs)];
    static auto* const codecs = new (storage) FFmpegCodecs;
    return static_cast<MediaCodecs::Codecs*>(codecs);
}

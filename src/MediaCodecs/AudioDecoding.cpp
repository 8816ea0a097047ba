// FFmpeg's decoding of a whole media file in memory to the recogniser's 16 kHz mono.

#include "MediaCodecs/FFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace MediaCodecs {

namespace {

// Decodes in one pass: a memory cursor feeds FFmpeg's demuxer through read and seek callbacks,
// packets of the chosen audio stream go to the decoder, and each decoded frame is resampled and
// appended to one growing vector. FFmpeg objects are held by unique_ptr with small deleters, so an
// early return releases whatever exists by then. Failures come back as Dutch texts, some with
// FFmpeg's own description of the status. The length limit is tested while decoding, so an
// overlong file stops early.
constexpr int outputRate = 16000;
constexpr int bufferSize = 64 * 1024;

std::string describe(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    return text;
}

// The file as FFmpeg reads it: a cursor over the bytes in memory.
struct Source {
    std::span<const std::uint8_t> bytes;
    // Stays between 0 and bytes.size(); readSource subtracts it unsigned and relies on that.
    std::size_t at = 0;
};

int readSource(void* opaque, std::uint8_t* buffer, int size)
{
    auto& source = *static_cast<Source*>(opaque);
    const std::size_t left = source.bytes.size() - source.at;
    // The end must be reported as AVERROR_EOF, not as a count of 0. With requests of 65536, a file
    // of 100000 bytes gives 65536, then 34464, then this.
    if (left == 0) return AVERROR_EOF;
    const std::size_t count = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, source.bytes.data() + source.at, count);
    source.at += count;
    return static_cast<int>(count);
}

std::int64_t seekSource(void* opaque, std::int64_t offset, int whence)
{
    auto& source = *static_cast<Source*>(opaque);
    const auto size = static_cast<std::int64_t>(source.bytes.size());
    std::int64_t target;
    // AVSEEK_FORCE is only a hint mixed into whence, so it is masked off before the cases are
    // compared. AVSEEK_SIZE asks for the length and must leave the cursor alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<std::int64_t>(source.at) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return AVERROR(EINVAL);
    }
    // A target equal to size is allowed: the next read then reports the end. In a file of 1000
    // bytes, SEEK_END with -128 lands on 872.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    source.at = static_cast<std::size_t>(target);
    return target;
}

struct IoContextFree {
    void operator()(AVIOContext* context) const
    {
        // The buffer is freed through the context because FFmpeg may have replaced the one first
        // handed over; avio_context_free does not free it.
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
};
struct FormatFree {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct ResamplerFree {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

} // namespace

// The limit counts output samples, so one minute of sound is 960000, whatever the file's own rate
// or channel count.
std::expected<std::vector<std::int16_t>, std::string> decodeTo16kMono(std::span<const std::uint8_t> file,
                                                                       std::size_t largestSampleCount)
{
    using Failure = std::unexpected<std::string>;
    if (file.empty()) return Failure("het bestand is leeg");
    // This level holds for the whole process, not just for this call.
    av_log_set_level(AV_LOG_QUIET);
    // The I/O context keeps a pointer to this local, so it is declared first and outlives
    // everything that reads through it.
    Source source{file};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) return Failure("geen geheugen");
    std::unique_ptr<AVIOContext, IoContextFree> io(
        avio_alloc_context(buffer, bufferSize, 0, &source, readSource, nullptr, seekSource));
    if (!io) {
        av_free(buffer);
        return Failure("geen geheugen");
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) return Failure("geen geheugen");
    opened->pb = io.get();
    // Keeps FFmpeg from closing the I/O context with the format; io frees it, after format because
    // it was declared earlier.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (const int status = avformat_open_input(&opened, nullptr, nullptr, nullptr); status < 0)
        return Failure("geen geluidsbestand (" + describe(status) + ")");
    std::unique_ptr<AVFormatContext, FormatFree> format(opened);
    if (const int status = avformat_find_stream_info(format.get(), nullptr); status < 0)
        return Failure("de inhoud is niet te lezen (" + describe(status) + ")");

    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return Failure("het bestand bevat geen geluid");
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder) return Failure("geen geheugen");
    if (avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return Failure(std::string("de geluidscodec ") + codec->name + " start niet");
    // Some files give only a channel count. The resampler needs a real layout, so two unspecified
    // channels become stereo.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&decoder->ch_layout, std::max(1, decoder->ch_layout.nb_channels));

    SwrContext* made = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int status = swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, outputRate, &decoder->ch_layout,
                                     decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    std::unique_ptr<SwrContext, ResamplerFree> resampler(made);
    if (status >= 0) status = swr_init(resampler.get());
    if (status < 0) return Failure("het geluid is niet om te zetten (" + describe(status) + ")");

    std::vector<std::int16_t> samples;
    bool tooLong = false;
    const auto convert = [&](const AVFrame* frame) {
        const int room = swr_get_out_samples(resampler.get(), frame ? frame->nb_samples : 0);
        if (room <= 0) return;
        const std::size_t before = samples.size();
        // room is an upper estimate, so one second of slack is allowed here; the exact limit is
        // tested after decoding.
        if (before + static_cast<std::size_t>(room) > largestSampleCount + outputRate) {
            tooLong = true;
            return;
        }
        samples.resize(before + static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(samples.data() + before);
        const int count = swr_convert(resampler.get(), &out, room,
                                      frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                      frame ? frame->nb_samples : 0);
        // Cuts the vector back to what was really written; a failed conversion adds nothing.
        samples.resize(before + static_cast<std::size_t>(std::max(0, count)));
    };
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) return Failure("geen geheugen");
    // Takes out every frame that is ready, since one packet may yield several or none, and leaves
    // the decoder able to accept the next packet.
    const auto drain = [&] {
        while (!tooLong && avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // A read error ends the loop just as the end of the file does, and the samples gathered so far
    // are kept.
    while (!tooLong && av_read_frame(format.get(), packet.get()) >= 0) {
        // A damaged packet is skipped, as a player would; the rest of the file still counts.
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    if (!tooLong) {
        // The null packet makes the decoder release the frames it still holds back. Only after
        // those are converted may convert(nullptr) fetch the resampler's remaining samples, or the
        // tail would be out of order.
        avcodec_send_packet(decoder.get(), nullptr);
        drain();
        convert(nullptr);
    }
    if (tooLong || samples.size() > largestSampleCount) return Failure("het geluid is te lang");
    if (samples.empty()) return Failure("het bestand bevat geen geluid dat te decoderen is");
    return samples;
}

} // namespace MediaCodecs

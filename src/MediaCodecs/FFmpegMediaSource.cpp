// An audio or video file read with FFmpeg from a descriptor: its streams, its sound as PCM, its stills.

#include "MediaCodecs/FFmpegCodecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace MediaCodecs {

namespace {

// Reads media through FFmpeg from a descriptor, by way of custom I/O callbacks instead of a path.
// openFFmpegSource builds the State, probes the container and picks the picture stream; the source
// it returns answers questions from the probed headers and decodes only in readPCM and still.
// Those two share one demuxer and one file position, so each seeks before it reads and makes its
// own decoders, which lets them be called repeatedly and in either order, though not at the same
// time. Failing FFmpeg calls become either error text or an empty optional.
std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The AVIO read callback. It may return fewer bytes than asked for, which FFmpeg accepts, and it
// advances the descriptor's own offset, so nothing else may read or seek that descriptor
// meanwhile.
int readFromDescriptor(void* opaque, std::uint8_t* buffer, int size)
{
    const int descriptor = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, static_cast<std::size_t>(size));
        // A signal that interrupts the read is no failure; without the retry it would end the
        // demuxing as an I/O error.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return AVERROR(errno);
        // FFmpeg expects the end of the file as an error code, not as a count of zero.
        if (count == 0) return AVERROR_EOF;
        return static_cast<int>(count);
    }
}

std::int64_t seekDescriptor(void* opaque, std::int64_t offset, int whence)
{
    const int descriptor = *static_cast<int*>(opaque);
    // FFmpeg asks for the total size through the same callback; this answers without moving the
    // file position.
    if (whence == AVSEEK_SIZE) {
        struct stat info {};
        return ::fstat(descriptor, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is an FFmpeg hint that lseek does not know, so it is masked out. A descriptor
    // that cannot seek, such as a pipe, gives a negative error here.
    const off_t position = ::lseek(descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<std::int64_t>(position);
}

// FFmpeg's free functions take the address of a pointer and null it. The deleters pass their own
// parameter, so the unique_ptr's copy is not touched.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, ResamplerDeleter>;

// Returns an opened decoder owned by the caller, or null when the codec is unknown or any step
// fails; a half-built context is freed on the way out. Callers treat null as a stream they cannot
// read.
CodecContext openDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return nullptr;
    // Set before avcodec_open2, which is where FFmpeg would start worker threads.
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

// Counter-clockwise degrees of the stream's display matrix, as a multiple of 90 in [0, 360).
int rotationOf(const AVStream* stream)
{
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix) return 0;
    const double degrees = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (std::isnan(degrees)) return 0;
    // Rounding to the nearest quarter turn absorbs small deviations: 89.9 becomes 1. The remainder
    // keeps its sign in C++, so -90 gives -1, which the next line turns into 3, or 270 degrees.
    int quarter = static_cast<int>(std::lround(degrees / 90.0)) % 4;
    if (quarter < 0) quarter += 4;
    return quarter * 90;
}

// Expects tightly packed rows, top row first, with width * height * 3 bytes in rgb and both sides
// at least 1.
std::string encodeJPEG(const std::vector<std::uint8_t>& rgb, int width, int height, int quality)
{
    jpeg_compress_struct compressor{};
    jpeg_error_mgr errors{};
    compressor.err = jpeg_std_error(&errors);
    // libjpeg's default error handler exits the process; the input here is our own RGB buffer of
    // checked size, so the only failures left are allocation failures.
    jpeg_create_compress(&compressor);
    // A null buffer of size 0 makes libjpeg allocate the output with malloc and enlarge it as
    // needed, which is why it is released with std::free below.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compressor, &output, &size);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 3;
    compressor.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that must be set first. They also reset
    // the quantisation tables, so the quality has to come after them.
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        // libjpeg's row type is not const, but compression only reads the row. The loop ends
        // because jpeg_write_scanlines advances next_scanline.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(compressor.next_scanline) * static_cast<std::size_t>(width) * 3);
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    // Only after this call do output and size describe the complete image, so the copy must wait
    // for it.
    jpeg_finish_compress(&compressor);
    std::string jpeg(reinterpret_cast<const char*>(output), size);
    jpeg_destroy_compress(&compressor);
    std::free(output);
    return jpeg;
}

// Turns an RGB picture by a multiple of 90 degrees counter-clockwise.
std::vector<std::uint8_t> rotated(const std::vector<std::uint8_t>& rgb, int& width, int& height, int degrees)
{
    if (degrees == 0) return rgb;
    const int w = width, h = height;
    // A quarter turn exchanges the sides. For a 3x2 picture turned by 90 the result is 2x3, and
    // the top right pixel (2, 0) lands at (0, 0).
    const bool swaps = degrees == 90 || degrees == 270;
    const int outWidth = swaps ? h : w, outHeight = swaps ? w : h;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int nx = x, ny = y;
            if (degrees == 90) nx = y, ny = w - 1 - x;
            else if (degrees == 180) nx = w - 1 - x, ny = h - 1 - y;
            else if (degrees == 270) nx = h - 1 - y, ny = x;
            std::memcpy(&out[(static_cast<std::size_t>(ny) * static_cast<std::size_t>(outWidth) + static_cast<std::size_t>(nx)) * 3],
                        &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3], 3);
        }
    // Width and height are in-out parameters: the caller's values describe the returned picture
    // from here on.
    width = outWidth;
    height = outHeight;
    return out;
}

// Owns the FFmpeg objects, but not the descriptor, which it does not close. The I/O context holds
// the address of the descriptor field, so a State must stay where it was made; it is therefore
// passed around by unique_ptr.
struct State {
    int descriptor = -1;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    int video = -1;

    ~State()
    {
        // The format context reads through io, so it goes first. With custom I/O, closing it
        // leaves io for us to free.
        if (format) avformat_close_input(&format);
        if (io) {
            // FFmpeg may have replaced the buffer it was given, so the current one is freed
            // through io, not through the pointer first allocated.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

class FFmpegMediaSource final : public MediaSource {
public:
    explicit FFmpegMediaSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
    double duration() const override;
    std::optional<std::pair<int, int>> displaySize() const override;
    bool hasAudio() const override;
    std::expected<PCM, std::string> readPCM(std::size_t limit, const std::function<bool()>& cancelled) override;
    std::optional<Still> still(double seconds, double tolerance, int bound, int quality) override;

private:
    std::unique_ptr<State> state_;
};

} // namespace

std::expected<std::unique_ptr<MediaSource>, std::string> openFFmpegSource(int descriptor)
{
    // This level holds for the whole process, not just for this source.
    av_log_set_level(AV_LOG_QUIET);
    auto state = std::make_unique<State>();
    state->descriptor = descriptor;
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer) return std::unexpected(errorText(AVERROR(ENOMEM)));
    state->io = avio_alloc_context(buffer, bufferSize, 0, &state->descriptor, readFromDescriptor, nullptr, seekDescriptor);
    if (!state->io) {
        // Until the I/O context exists the buffer has no other owner. From then on State's
        // destructor frees both, so the later error returns need no cleanup.
        av_free(buffer);
        return std::unexpected(errorText(AVERROR(ENOMEM)));
    }
    state->format = avformat_alloc_context();
    if (!state->format) return std::unexpected(errorText(AVERROR(ENOMEM)));
    state->format->pb = state->io;
    // Tells FFmpeg that pb belongs to the caller and must not be closed along with the format
    // context.
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (int status = avformat_open_input(&state->format, nullptr, nullptr, nullptr); status < 0) {
        state->format = nullptr; // freed by the failed open
        return std::unexpected(errorText(status));
    }
    // Some containers give sizes or duration only after packets are read. This step moves the file
    // position, one reason readPCM seeks back first.
    if (int status = avformat_find_stream_info(state->format, nullptr); status < 0) return std::unexpected(errorText(status));
    for (unsigned i = 0; i < state->format->nb_streams; ++i) {
        const AVStream* stream = state->format->streams[i];
        // Cover art of a sound file is no picture track.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
            stream->codecpar->width > 0 && stream->codecpar->height > 0) {
            // The first usable picture stream wins. When there is none the index stays -1, and
            // displaySize and still return nothing.
            state->video = static_cast<int>(i);
            break;
        }
    }
    return std::make_unique<FFmpegMediaSource>(std::move(state));
}

double FFmpegMediaSource::duration() const
{
    // Counted in microseconds, so 12500000 gives 12.5 seconds. An unknown duration is reported as
    // 0.
    const std::int64_t value = state_->format->duration;
    if (value == AV_NOPTS_VALUE || value < 0) return 0;
    return static_cast<double>(value) / AV_TIME_BASE;
}

std::optional<std::pair<int, int>> FFmpegMediaSource::displaySize() const
{
    if (state_->video < 0) return std::nullopt;
    const AVStream* stream = state_->format->streams[state_->video];
    double width = stream->codecpar->width;
    const double height = stream->codecpar->height;
    // The container's pixel shape takes precedence over the codec's. Only the width is stretched:
    // 720x576 with 64:45 pixels shows as 1024x576.
    const AVRational aspect = stream->sample_aspect_ratio.num > 0 ? stream->sample_aspect_ratio : stream->codecpar->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) width = width * aspect.num / aspect.den;
    int shownWidth = static_cast<int>(std::floor(width + 0.5)), shownHeight = static_cast<int>(std::floor(height + 0.5));
    // The swap comes after the stretch, because the pixel shape describes the stored, unrotated
    // frame.
    if (const int degrees = rotationOf(stream); degrees == 90 || degrees == 270) std::swap(shownWidth, shownHeight);
    return std::pair{shownWidth, shownHeight};
}

bool FFmpegMediaSource::hasAudio() const
{
    for (unsigned i = 0; i < state_->format->nb_streams; ++i)
        if (state_->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
    return false;
}

// Decodes every readable sound stream in one pass over the file, each into its own buffer, and
// mixes them at the end. The limit is in bytes, not samples.
std::expected<PCM, std::string> FFmpegMediaSource::readPCM(std::size_t limit, const std::function<bool()>& cancelled)
{
    struct Track {
        int index = -1;
        CodecContext decoder;
        Resampler resampler;
        std::string pcm;
    };
    std::vector<Track> tracks;
    std::string firstError;
    for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
        const AVStream* stream = state_->format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        Track track;
        track.index = static_cast<int>(i);
        track.decoder = openDecoder(stream);
        // A stream without a working decoder is skipped, so one odd track does not silence the
        // others. It leaves firstError empty; only resampler failures fill that.
        if (!track.decoder) continue;
        // The resampler needs a real channel layout to mix down to mono. Streams that give only a
        // count get the default one for it, such as stereo for 2.
        if (track.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&track.decoder->ch_layout, std::max(1, track.decoder->ch_layout.nb_channels));
        SwrContext* resampler = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        int status = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, 16000, &track.decoder->ch_layout, track.decoder->sample_fmt,
                                         track.decoder->sample_rate, 0, nullptr);
        // Taken over before the status is looked at, so the resampler is freed on the failing path
        // too.
        track.resampler.reset(resampler);
        if (status >= 0) status = swr_init(resampler);
        if (status < 0) {
            if (firstError.empty()) firstError = errorText(status);
            continue;
        }
        tracks.push_back(std::move(track));
    }
    if (tracks.empty()) return std::unexpected(firstError.empty() ? std::string("De geluidssporen kunnen niet worden gelezen.") : firstError);
    // Probing or an earlier still may have left the demuxer elsewhere. Formats that cannot seek by
    // time are rewound to byte 0 instead.
    if (av_seek_frame(state_->format, -1, 0, AVSEEK_FLAG_BACKWARD) < 0) avio_seek(state_->io, 0, SEEK_SET);

    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame) return std::unexpected(errorText(AVERROR(ENOMEM)));
    // One byte past the limit tells whether the sound went on.
    const std::size_t wanted = limit + 1;
    // Takes all frames the decoder has ready and appends them as 16-bit mono. Once a track is full
    // its frames are still taken out but no longer converted.
    auto drain = [&](Track& track, bool flush) {
        for (;;) {
            const int status = avcodec_receive_frame(track.decoder.get(), frame.get());
            if (status < 0) break;
            if (track.pcm.size() < wanted) {
                // An upper bound that includes samples the resampler holds back. The buffer grows
                // by that much, at 2 bytes a sample, and is then cut to what was really made; a
                // failed conversion adds nothing.
                const int room = swr_get_out_samples(track.resampler.get(), frame->nb_samples);
                if (room > 0) {
                    const std::size_t old = track.pcm.size();
                    track.pcm.resize(old + static_cast<std::size_t>(room) * 2);
                    auto* out = reinterpret_cast<std::uint8_t*>(track.pcm.data() + old);
                    const int made = swr_convert(track.resampler.get(), &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                                 frame->nb_samples);
                    track.pcm.resize(old + static_cast<std::size_t>(std::max(made, 0)) * 2);
                }
            }
            av_frame_unref(frame.get());
        }
        if (flush && track.pcm.size() < wanted) {
            // Room for 4096 samples of 2 bytes. Calling swr_convert without input releases the
            // samples it still holds, until it returns 0.
            std::uint8_t tail[8192];
            std::uint8_t* out = tail;
            for (int made; (made = swr_convert(track.resampler.get(), &out, 4096, nullptr, 0)) > 0;)
                track.pcm.append(reinterpret_cast<const char*>(tail), static_cast<std::size_t>(made) * 2);
        }
    };
    // Reading goes on until the slowest track is full, so that no stream is missing from the later
    // part of the mix.
    auto allFull = [&] { return std::ranges::all_of(tracks, [&](const Track& t) { return t.pcm.size() >= wanted; }); };
    std::string readError;
    while (!allFull()) {
        // Asked once per packet, so a cancel takes effect between packets and drops the sound
        // decoded so far. An empty function means the read cannot be cancelled.
        if (cancelled && cancelled()) return std::unexpected(std::string("cancelled"));
        const int status = av_read_frame(state_->format, packet.get());
        if (status == AVERROR_EOF) break;
        if (status < 0) {
            readError = errorText(status);
            break;
        }
        auto track = std::ranges::find(tracks, packet->stream_index, &Track::index);
        if (track != tracks.end() && track->pcm.size() < wanted) {
            // A packet the decoder refuses is passed over, so a damaged spot costs its own sound
            // and not the whole read.
            if (avcodec_send_packet(track->decoder.get(), packet.get()) >= 0) drain(*track, false);
        }
        av_packet_unref(packet.get());
    }
    for (Track& track : tracks) {
        // A null packet tells the decoder that the input has ended, so it gives out the frames it
        // was still holding.
        avcodec_send_packet(track.decoder.get(), nullptr);
        drain(track, true);
    }
    // A read error other than the end of the file discards everything decoded, so a partial result
    // is not taken for the whole sound.
    if (!readError.empty()) return std::unexpected(readError);

    PCM result;
    std::size_t longest = 0;
    for (const Track& track : tracks) longest = std::max(longest, track.pcm.size());
    // With a limit of 10 bytes, a track of exactly 10 is complete, while one of 12 is truncated.
    result.truncated = longest > limit;
    if (tracks.size() == 1) {
        result.bytes = std::move(tracks.front().pcm);
    } else {
        // Several sound streams play together: their samples add up, held within 16 bits.
        std::vector<std::int32_t> sum(longest / 2, 0);
        for (const Track& track : tracks)
            for (std::size_t i = 0; i + 1 < track.pcm.size(); i += 2) {
                // The bytes go through uint8_t because a negative char would spread its sign over
                // the upper bits. FE FF thus becomes 0xFFFE, or -2.
                const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(track.pcm[i]) |
                                                              (static_cast<std::uint16_t>(static_cast<std::uint8_t>(track.pcm[i + 1])) << 8));
                // Summed in 32 bits, so loud passages do not wrap: 30000 + 10000 gives 40000,
                // which is clamped to 32767 below. Tracks shorter than the longest count as
                // silence after their end.
                sum[i / 2] += sample;
            }
        result.bytes.resize(sum.size() * 2);
        for (std::size_t i = 0; i < sum.size(); ++i) {
            const auto clipped = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(sum[i], -32768, 32767)));
            result.bytes[2 * i] = static_cast<char>(clipped & 0xFF);
            result.bytes[2 * i + 1] = static_cast<char>(clipped >> 8);
        }
    }
    if (result.bytes.size() > limit) result.bytes.resize(limit);
    // An odd limit would cut a sample in half: 11 bytes become 10.
    result.bytes.resize(result.bytes.size() & ~std::size_t{1});
    return result;
}

// Gives the first decoded frame at or after seconds - tolerance, or the last frame before it when
// the stream ends sooner. Each failure gives an empty optional, without a reason.
std::optional<Still> FFmpegMediaSource::still(double seconds, double tolerance, int bound, int quality)
{
    if (state_->video < 0) return std::nullopt;
    AVStream* stream = state_->format->streams[state_->video];
    CodecContext decoder = openDecoder(stream);
    if (!decoder) return std::nullopt;
    const double base = av_q2d(stream->time_base);
    if (base <= 0) return std::nullopt;
    // Streams need not start at 0, while callers count from the start of the picture. With a time
    // base of 1/90000 and a start time of 180000 the offset is 2 seconds, so second 10 is sought
    // at stamp 1080000.
    const double startOffset = stream->start_time != AV_NOPTS_VALUE ? static_cast<double>(stream->start_time) * base : 0.0;
    const auto target = static_cast<std::int64_t>((seconds + startOffset) / base);
    // Decoding has to begin at a key frame, so the seek goes to one at or before the target and
    // the frames between are decoded. If it fails, the search starts at the beginning.
    if (av_seek_frame(state_->format, state_->video, target, AVSEEK_FLAG_BACKWARD) < 0) av_seek_frame(state_->format, -1, 0, AVSEEK_FLAG_BACKWARD);

    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    Frame chosen(av_frame_alloc());
    if (!packet || !frame || !chosen) return std::nullopt;
    bool haveChosen = false;
    double chosenAt = 0;
    // A damaged index could make the decoder walk the whole file for one still.
    int framesLeft = 3000;
    auto take = [&]() -> bool {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            // The inverse of the target calculation, back to the caller's seconds. A frame without
            // any timestamp counts as being at the requested time, so it is accepted.
            const double at = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * base - startOffset : seconds;
            // av_frame_move_ref overwrites its destination without releasing it, so the previous
            // candidate must be let go first.
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            haveChosen = true;
            chosenAt = at;
            // With seconds 10 and tolerance 0.5, a frame at 9.4 is kept only as a fallback and one
            // at 9.52 ends the search. Only frames that come too early use up framesLeft.
            if (at >= seconds - tolerance || --framesLeft <= 0) return true;
        }
        return false;
    };
    bool done = false;
    while (!done) {
        const int status = av_read_frame(state_->format, packet.get());
        if (status < 0) {
            // The end of the file and a read error are handled alike: the decoder gives up its
            // delayed frames, and the latest candidate stands.
            avcodec_send_packet(decoder.get(), nullptr);
            take();
            break;
        }
        if (packet->stream_index == state_->video && avcodec_send_packet(decoder.get(), packet.get()) >= 0) done = take();
        av_packet_unref(packet.get());
    }
    if (!haveChosen || chosen->width <= 0 || chosen->height <= 0) return std::nullopt;

    auto size = displaySize();
    if (!size) return std::nullopt;
    const int degrees = rotationOf(stream);
    const bool swaps = degrees == 90 || degrees == 270;
    // The displayed size fitted into the bound square, then taken back to the unrotated frame.
    const double scale = std::min({1.0, static_cast<double>(bound) / size->first, static_cast<double>(bound) / size->second});
    // The scale is at most 1, so small pictures are not enlarged. A very narrow picture keeps at
    // least one pixel on each side.
    int shownWidth = std::max(1, static_cast<int>(std::lround(size->first * scale)));
    int shownHeight = std::max(1, static_cast<int>(std::lround(size->second * scale)));
    // Scaling happens before the turn. A picture shown as 1080x1920 with a bound of 480 becomes
    // 270x480, so a frame stored sideways is scaled to 480x270 and turned afterwards. The same
    // step evens out non-square pixels.
    int width = swaps ? shownHeight : shownWidth, height = swaps ? shownWidth : shownHeight;
    SwsContext* scaler = sws_getContext(chosen->width, chosen->height, static_cast<AVPixelFormat>(chosen->format), width, height, AV_PIX_FMT_RGB24,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler) return std::nullopt;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint8_t* planes[1] = {rgb.data()};
    // No padding between rows, because rotated and encodeJPEG both index rows as width * 3 bytes.
    const int strides[1] = {width * 3};
    const int rows = sws_scale(scaler, chosen->data, chosen->linesize, 0, chosen->height, planes, strides);
    sws_freeContext(scaler);
    if (rows <= 0) return std::nullopt;
    rgb = rotated(rgb, width, height, degrees);
    // The time returned is that of the frame found, which can differ from the one asked for.
    return Still{chosenAt, encodeJPEG(rgb, width, height, quality)};
}

} // namespace MediaCodecs

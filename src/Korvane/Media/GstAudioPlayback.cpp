// How the speaker pipeline is fed with samples, paused and closed.

#include "Korvane/Media/GstAudioPlayback.h"

#include "Korvane/Media/GStreamer.h"

#include "DesktopCore/Log.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <string>

namespace Korvane {

GstAudioPlayback::GstAudioPlayback()
{
    restTimer_.setSingleShot(true);
    connect(&restTimer_, &QTimer::timeout, this, &GstAudioPlayback::restWhenPlayed);
}

GstAudioPlayback::~GstAudioPlayback() { close(); }

bool GstAudioPlayback::open(int sampleRate, std::function<void()> drained)
{
    close();
    std::string error;
    if (!ensureGStreamer(&error)) {
        DesktopCore::Logger("Korvane", "Media").error("playback: {}", error);
        return false;
    }
    const auto caps = std::string("audio/x-raw,format=S16LE,layout=interleaved,channels=1,rate=") + std::to_string(sampleRate);
    // A voice playback sounds only while there is speech: between turns it rests in READY (no stream,
    // no wakeups), and each turn starts a fresh stream, so its samples play when their time stamps
    // say and the echo probe, which goes by them, lines the canceller up with what the microphone
    // hears. A stream kept open over a pause would fall behind by the length of the pause; one kept
    // running on silence costs the CPU of a second live pipeline while the user talks.
    const auto description =
        voiceProcessing_
            ? std::string("appsrc name=source format=time is-live=true caps=") + caps +
                  " ! queue ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! "
                  "webrtcechoprobe name=" +
                  voiceEchoProbeName + " ! audioconvert ! autoaudiosink"
            : std::string("appsrc name=source format=time is-live=false caps=") + caps + " ! audioconvert ! audioresample ! autoaudiosink";
    GError* parseError = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &parseError);
    if (parseError) {
        DesktopCore::Logger("Korvane", "Media").error("playback pipeline: {}", parseError->message);
        g_error_free(parseError);
        close();
        return false;
    }
    source_ = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
    if (voiceProcessing_) useVoiceClock(pipeline_);
    sampleRate_ = sampleRate;
    written_ = 0;
    lastPlayed_ = 0;
    drained_ = std::move(drained);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            const auto type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
                if (type == GST_MESSAGE_ERROR) {
                    GError* error = nullptr;
                    gst_message_parse_error(message, &error, nullptr);
                    DesktopCore::Logger("Korvane", "Media").notice("playback failed: {}", error ? error->message : "unknown error");
                    if (error) g_error_free(error);
                }
                auto* playback = static_cast<QPointer<GstAudioPlayback>*>(data);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [playback = *playback] {
                        if (!playback || !playback->pipeline_) return;
                        if (auto drained = std::exchange(playback->drained_, {})) drained();
                    },
                    Qt::QueuedConnection);
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new QPointer<GstAudioPlayback>(this), [](gpointer data) { delete static_cast<QPointer<GstAudioPlayback>*>(data); });
    gst_object_unref(bus);
    // The stream starts with the first samples: one opened earlier counts its time from the opening
    // and plays them that much later. READY connects to the sound server, so a missing output fails here.
    if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        close();
        return false;
    }
    resting_ = true;
    paused_ = false;
    return true;
}

void GstAudioPlayback::write(std::span<const std::int16_t> samples)
{
    if (samples.empty()) return;
    const std::lock_guard lock(writing_);
    if (!source_) return;
    GstBuffer* buffer = gst_buffer_new_memdup(samples.data(), samples.size_bytes());
    const bool waking = std::exchange(resting_, false);
    if (waking) gst_element_set_state(pipeline_, paused_ ? GST_STATE_PAUSED : GST_STATE_PLAYING);
    if (voiceProcessing_) {
        // Speech arrives in bursts with pauses between: a burst plays from now, so its running
        // time is when it sounds, which is what the echo probe reports. A waking stream's first
        // samples leave it the time to start.
        const auto lead = waking ? wakingLead : 20 * GST_MSECOND;
        const auto now = static_cast<std::int64_t>(
            gst_util_uint64_scale(voiceRunningTime() + lead, static_cast<guint64>(sampleRate_), GST_SECOND));
        written_ = std::max(written_, now);
    }
    {
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(static_cast<guint64>(written_), GST_SECOND, static_cast<guint64>(sampleRate_));
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(samples.size(), GST_SECOND, static_cast<guint64>(sampleRate_));
        written_ += static_cast<std::int64_t>(samples.size());
        gst_app_src_push_buffer(GST_APP_SRC(source_), buffer);
    }
    if (voiceProcessing_) QMetaObject::invokeMethod(this, &GstAudioPlayback::restWhenPlayed, Qt::QueuedConnection);
}

void GstAudioPlayback::restWhenPlayed()
{
    const std::lock_guard lock(writing_);
    if (!pipeline_ || resting_ || paused_) return;
    // The echo of the last samples still reaches the microphone for a moment after they played.
    const auto end = gst_util_uint64_scale(static_cast<guint64>(written_), GST_SECOND, static_cast<guint64>(sampleRate_)) + echoTail;
    const auto now = voiceRunningTime();
    if (now < end) {
        restTimer_.start(static_cast<int>((end - now) / GST_MSECOND) + 1);
        return;
    }
    gst_element_set_state(pipeline_, GST_STATE_READY);
    resting_ = true;
}

void GstAudioPlayback::endOfStream()
{
    const std::lock_guard lock(writing_);
    if (!source_) return;
    if (resting_) {
        // Nothing is left to play.
        QMetaObject::invokeMethod(
            this, [this] { if (auto drained = std::exchange(drained_, {})) drained(); }, Qt::QueuedConnection);
        return;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source_));
}

void GstAudioPlayback::pause()
{
    const std::lock_guard lock(writing_);
    paused_ = true;
    if (pipeline_ && !resting_) gst_element_set_state(pipeline_, GST_STATE_PAUSED);
}

void GstAudioPlayback::resume()
{
    const std::lock_guard lock(writing_);
    paused_ = false;
    if (!pipeline_ || resting_) return;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    if (voiceProcessing_) QMetaObject::invokeMethod(this, &GstAudioPlayback::restWhenPlayed, Qt::QueuedConnection);
}

std::int64_t GstAudioPlayback::playedSamples() const
{
    gint64 position = 0;
    if (!pipeline_ || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) || position < 0)
        return lastPlayed_;
    // The sink reports what the device has played; it never goes back within one stream.
    const auto played = static_cast<std::int64_t>(gst_util_uint64_scale(static_cast<guint64>(position),
                                                                         static_cast<guint64>(sampleRate_), GST_SECOND));
    if (played > lastPlayed_) lastPlayed_ = played;
    return lastPlayed_;
}

void GstAudioPlayback::close()
{
    drained_ = {};
    restTimer_.stop();
    {
        // A writer on another thread finds the source gone.
        const std::lock_guard lock(writing_);
        if (source_) gst_object_unref(source_);
        source_ = nullptr;
    }
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
}

} // namespace Korvane

#include "Korvane/Media/GStreamer.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <mutex>

namespace Korvane {

bool ensureGStreamer(std::string* error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* initError = nullptr;
        if (!gst_init_check(nullptr, nullptr, &initError))
            failure = initError ? initError->message : "GStreamer did not initialise";
        if (initError) g_error_free(initError);
    });
    if (error) *error = failure;
    return failure.empty();
}

namespace {

GstClockTime voiceBaseTime()
{
    static const GstClockTime base = [] {
        GstClock* clock = gst_system_clock_obtain();
        const auto now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        return now;
    }();
    return base;
}

} // namespace

void useVoiceClock(GstElement* pipeline)
{
    GstClock* clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
    gst_object_unref(clock);
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, voiceBaseTime());
}

std::uint64_t voiceRunningTime()
{
    const auto base = voiceBaseTime();
    GstClock* clock = gst_system_clock_obtain();
    const auto now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    return now > base ? now - base : 0;
}

void useDevicePeriod(GstElement* pipeline, std::chrono::microseconds period)
{
    g_signal_connect(pipeline, "deep-element-added",
                     G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer data) {
                         if (!GST_IS_AUDIO_BASE_SRC(element) && !GST_IS_AUDIO_BASE_SINK(element)) return;
                         g_object_set(element, "latency-time", static_cast<gint64>(GPOINTER_TO_SIZE(data)), nullptr);
                     }),
                     GSIZE_TO_POINTER(static_cast<gsize>(period.count())));
}

} // namespace Korvane

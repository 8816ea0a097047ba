// Starting GStreamer once, and the clock the voice capture and playback share.

#include "Korvane/Media/GStreamer.h"

#include <gst/gst.h>

#include <mutex>

namespace Korvane {

bool ensureGStreamer(std::string* error)
{
    static std::once_flag once;
    static std::string failure;
    // The reason is written only inside the call_once, which concurrent callers wait for, so all
    // of them read the same result. A failed start is not tried again.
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
    // Taken once, by whichever voice function runs first, and then fixed, so that running times of
    // both pipelines stay comparable.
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
    // Without this the pipeline would work out its own base time on going to PLAYING and replace
    // the one set next.
    gst_element_set_start_time(pipeline, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(pipeline, voiceBaseTime());
}

std::uint64_t voiceRunningTime()
{
    const auto base = voiceBaseTime();
    GstClock* clock = gst_system_clock_obtain();
    const auto now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    // The times are unsigned, so a plain difference could wrap round.
    return now > base ? now - base : 0;
}

} // namespace Korvane

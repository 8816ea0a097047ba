// How the microphone pipeline hands samples on and reports devices coming and going.

#include "Korvane/Media/GstAudioCapture.h"

#include "Korvane/Media/GStreamer.h"

#include "DesktopCore/Log.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace Korvane {
namespace {

// Whatever the device delivers is converted to 16 kHz mono 16-bit samples. With sync=false they
// are handed on as they arrive, not held back to their time stamps. When 64 buffers are queued the
// oldest is dropped, so a slow receiver loses audio and does not block the source.
constexpr auto pipelineDescription =
    "autoaudiosrc name=source ! audioconvert ! audioresample ! "
    "appsink name=sink caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved "
    "sync=false max-buffers=64 drop=true";

// Voice processing runs at 16 kHz, the rate the relay takes, against the playback's probe at the same rate.
// The canceller is lined up by the probe's time stamps; its own delay search (delay-agnostic) wanders
// off a right alignment and leaves the echo in.
std::string voicePipelineDescription()
{
    return std::string("autoaudiosrc name=source ! audioconvert ! audioresample ! "
                       "audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! "
                       "webrtcdsp name=dsp probe=") +
           voiceEchoProbeName +
           " echo-cancel=true extended-filter=true delay-agnostic=false noise-suppression=true gain-control=false ! audioconvert ! audioresample ! "
           "appsink name=sink caps=audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved "
           "sync=false max-buffers=64 drop=true";
}

DesktopCore::Logger logger() { return DesktopCore::Logger("Korvane", "Media"); }

constexpr auto formatWait = std::chrono::seconds(2);

// The device's format as the source's first caps tell it, while the start still waits for it.
struct StartFormat {
    // Guards waiting and format, which the streaming thread and start() both touch.
    std::mutex lock;
    std::condition_variable arrived;
    bool waiting = true;
    std::optional<std::pair<int, int>> format;
};

// What the pad probe owns. The probe outlives start(), hence the shared StartFormat; the QPointer
// turns null when the capture is destroyed.
struct FormatProbe {
    QPointer<GstAudioCapture> capture;
    std::shared_ptr<StartFormat> start;
};

std::string deviceName(GstDevice* device)
{
    // The name is a fresh allocation that belongs to the caller, so it is copied and freed.
    gchar* name = gst_device_get_display_name(device);
    std::string result = name ? name : "";
    g_free(name);
    return result;
}

// Runs on GStreamer's streaming thread, so the samples handler is called there and not on the main
// thread. The data is the capture's own handlers_, which must stay unchanged while the pipeline
// runs.
GstFlowReturn newSample(GstAppSink* sink, gpointer data)
{
    auto* handlers = static_cast<AudioCapture::Handlers*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The span points into the mapped buffer and ends with the unmap below: a handler that
        // keeps samples must copy them. The map's size is in bytes, so 640 bytes are 320 samples,
        // or 20 ms.
        if (handlers->samples)
            handlers->samples(std::span(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t)));
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The failure an error message of the source stands for.
AudioCapture::Failure failureOf(GError* error)
{
    // Error codes are numbered per domain, so the code means something only after the domain has
    // matched.
    if (error && error->domain == GST_RESOURCE_ERROR) {
        if (error->code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) return AudioCapture::Failure::accessDenied;
        if (error->code == GST_RESOURCE_ERROR_NOT_FOUND || error->code == GST_RESOURCE_ERROR_OPEN_READ ||
            error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE)
            return AudioCapture::Failure::noDevice;
    }
    return AudioCapture::Failure::failed;
}

} // namespace

GstAudioCapture::GstAudioCapture() = default;

GstAudioCapture::~GstAudioCapture() { stop(); }

std::expected<void, AudioCapture::Failure> GstAudioCapture::start(Handlers handlers)
{
    // A second start replaces the first. The failure paths below call stop() too, which copes with
    // a capture that is only partly set up.
    stop();
    std::string error;
    if (!ensureGStreamer(&error)) {
        logger().error("capture: {}", error);
        return std::unexpected(Failure::failed);
    }
    // The input devices there are now; none at all is "no device" before anything opens.
    monitor_ = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor_, "Audio/Source", nullptr);
    if (gst_device_monitor_start(monitor_)) {
        GList* devices = gst_device_monitor_get_devices(monitor_);
        for (GList* item = devices; item; item = item->next) devices_.insert(deviceName(GST_DEVICE(item->data)));
        g_list_free_full(devices, gst_object_unref);
    }
    // A monitor that did not start leaves the set empty as well, and ends here with the same
    // failure.
    if (devices_.empty()) {
        stop();
        return std::unexpected(Failure::noDevice);
    }
    const QPointer<GstAudioCapture> self(this);
    GstBus* monitorBus = gst_device_monitor_get_bus(monitor_);
    // The handler runs on whichever thread posts the message. It therefore only reads the device's
    // name there and queues the rest to the main thread, where the QPointer is checked just before
    // use.
    gst_bus_set_sync_handler(
        monitorBus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            const auto type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED) {
                GstDevice* device = nullptr;
                if (type == GST_MESSAGE_DEVICE_ADDED)
                    gst_message_parse_device_added(message, &device);
                else
                    gst_message_parse_device_removed(message, &device);
                const auto name = device ? deviceName(device) : std::string();
                if (device) gst_object_unref(device);
                auto* capture = static_cast<QPointer<GstAudioCapture>*>(data);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [capture = *capture, added = type == GST_MESSAGE_DEVICE_ADDED, name] {
                        if (capture) capture->deviceEvent(added, name);
                    },
                    Qt::QueuedConnection);
            }
            // A sync handler that drops a message keeps its reference and has to release it.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new QPointer<GstAudioCapture>(self), [](gpointer data) { delete static_cast<QPointer<GstAudioCapture>*>(data); });
    gst_object_unref(monitorBus);

    GError* parseError = nullptr;
    // The temporary description lives until the end of this full expression, so its c_str() holds
    // for the call. GStreamer can return a partly built pipeline together with an error, so the
    // error decides, and stop() releases what was returned.
    pipeline_ = gst_parse_launch(handlers.voiceProcessing ? voicePipelineDescription().c_str() : pipelineDescription, &parseError);
    if (parseError) {
        logger().error("capture pipeline: {}", parseError->message);
        g_error_free(parseError);
        stop();
        return std::unexpected(Failure::failed);
    }
    // Has to come before PLAYING, when the pipeline settles its clock and base time.
    if (handlers.voiceProcessing) useVoiceClock(pipeline_);
    // From here on only handlers_ may be used, as the parameter has been moved from. The sink
    // callback below is given the member's address.
    handlers_ = std::move(handlers);
    // The device's own format shows in the first caps the source sends on, before any conversion.
    // While the start waits for it, it is handed to the start; later ones go to the main thread.
    auto startFormat = std::make_shared<StartFormat>();
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "source")) {
        if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
            // Installed before the pipeline plays, so the first caps cannot slip past. Each return
            // of GST_PAD_PROBE_OK lets the event travel on unchanged.
            gst_pad_add_probe(
                pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
                    GstCaps* caps = nullptr;
                    gst_event_parse_caps(event, &caps);
                    // A field the caps lack stays 0 and is reported as 0.
                    int rate = 0;
                    int channels = 0;
                    if (const GstStructure* format = caps ? gst_caps_get_structure(caps, 0) : nullptr) {
                        gst_structure_get_int(format, "rate", &rate);
                        gst_structure_get_int(format, "channels", &channels);
                    }
                    auto* probe = static_cast<FormatProbe*>(data);
                    {
                        // The flag is read under the lock in which start() clears it, so a format
                        // is either stored for start() or queued to the main thread, never both
                        // and never lost between them. If several caps arrive during the wait, the
                        // last one counts.
                        const std::lock_guard hold(probe->start->lock);
                        if (probe->start->waiting) {
                            probe->start->format = std::pair(rate, channels);
                            probe->start->arrived.notify_all();
                            return GST_PAD_PROBE_OK;
                        }
                    }
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [capture = probe->capture, rate, channels] {
                            // By the time this runs the capture may be gone, or stopped with its
                            // handlers emptied; both are checked.
                            if (capture && capture->handlers_.inputFormat)
                                capture->handlers_.inputFormat(double(rate), unsigned(std::max(channels, 0)));
                        },
                        Qt::QueuedConnection);
                    return GST_PAD_PROBE_OK;
                },
                new FormatProbe{self, startFormat}, [](gpointer data) { delete static_cast<FormatProbe*>(data); });
            gst_object_unref(pad);
        }
        gst_object_unref(source);
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = newSample;
    // No destroy function is passed: the sink merely borrows handlers_, which remains the
    // capture's.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &handlers_, nullptr);
    gst_object_unref(sink);

    // A source that fails while running has lost its device.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                auto* capture = static_cast<QPointer<GstAudioCapture>*>(data);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [capture = *capture] {
                        if (!capture) return;
                        capture->running_ = false;
                        if (capture->handlers_.deviceChanged) capture->handlers_.deviceChanged();
                    },
                    Qt::QueuedConnection);
            }
            // Passing the message on keeps it in the bus queue, where the failure branch of
            // start() looks for the reason.
            return GST_BUS_PASS;
        },
        new QPointer<GstAudioCapture>(self), [](gpointer data) { delete static_cast<QPointer<GstAudioCapture>*>(data); });

    const auto change = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    auto reached = change;
    // A change still under way is waited for, for at most five seconds. Only FAILURE ends the
    // start: NO_PREROLL, the usual answer of a live source, goes on as running.
    if (change == GST_STATE_CHANGE_ASYNC)
        reached = gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND);
    if (reached == GST_STATE_CHANGE_FAILURE) {
        auto failure = Failure::failed;
        // The reason has to be fetched before stop(), which takes the pipeline down. Without a
        // message the failure stays the general one.
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* gerror = nullptr;
            gst_message_parse_error(message, &gerror, nullptr);
            failure = failureOf(gerror);
            logger().notice("capture did not open: {}", gerror ? gerror->message : "unknown error");
            if (gerror) g_error_free(gerror);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        stop();
        return std::unexpected(failure);
    }
    gst_object_unref(bus);
    running_ = true;
    // A live source negotiates once it plays, so a start that is asked for the format waits a
    // bounded time for it; a device slower than that tells it later.
    std::optional<std::pair<int, int>> format;
    {
        std::unique_lock hold(startFormat->lock);
        // The wait gives up the lock, so the probe can store the format meanwhile, and returns at
        // once if it is already there. Without an inputFormat handler nothing is waited for.
        // Otherwise the caller's thread can be held for up to formatWait.
        if (handlers_.inputFormat)
            startFormat->arrived.wait_for(hold, formatWait, [&] { return startFormat->format.has_value(); });
        startFormat->waiting = false;
        format = startFormat->format;
    }
    // Called with the lock released, so the streaming thread is not held up by the handler. A
    // stereo device at 48 kHz is reported as 48000.0 and 2.
    if (format && handlers_.inputFormat)
        handlers_.inputFormat(double(format->first), unsigned(std::max(format->second, 0)));
    return {};
}

// The set of names decides what is news: with "Mic" known, another "added" for it is ignored, its
// removal is reported, and a second removal is ignored again.
void GstAudioCapture::deviceEvent(bool added, const std::string& name)
{
    // A device already known when the capture started comes again as "added" on some providers.
    if (added ? !devices_.insert(name).second : devices_.erase(name) == 0) return;
    if (handlers_.deviceChanged) handlers_.deviceChanged();
}

// Can be called at any time and repeatedly, since each part is released only if it exists.
void GstAudioCapture::stop()
{
    running_ = false;
    if (pipeline_) {
        // Returns once the streaming thread has stopped: no sample is handed over afterwards.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline_);
        // Replacing the handler also runs its destroy function, which deletes the QPointer
        // allocated in start().
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    if (monitor_) {
        // The monitor is taken down separately, because start() can fail after creating it and
        // before there is a pipeline.
        gst_device_monitor_stop(monitor_);
        GstBus* bus = gst_device_monitor_get_bus(monitor_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(monitor_);
        monitor_ = nullptr;
    }
    devices_.clear();
    // Cleared only after the pipeline has stopped, as the sink's callback reads this member. Calls
    // still queued to the main thread then find no handler to call.
    handlers_ = {};
}

} // namespace Korvane

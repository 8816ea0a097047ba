// How the realtime stand-in answers a WebRTC offer over webrtcbin and carries its texts and audio.

#include "CloudBackend/Server/RealtimeCallPeer.h"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace CloudBackend {

namespace {

using Weak = std::weak_ptr<RealtimeCallPeer::State>;

// The division by 50 gives 20 ms of sound: 480 samples at the 24000 a second named in the appsrc
// caps. It must agree with the 20 ms step in pace(), or the queue drains faster or slower than it
// is heard.
constexpr std::size_t blockSamples = RealtimeCallPeer::playbackRate / 50;
// Candidates of loopback and local interfaces come at once; a caller waits for the answer meanwhile.
constexpr auto gatheringLimit = std::chrono::seconds(5);

// The check runs once per process and its outcome is kept, so later calls get the same verdict
// even if a missing plugin has been installed since. An empty failure text means ready.
bool gstreamerReady(std::string& error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* initError = nullptr;
        if (!gst_init_check(nullptr, nullptr, &initError)) {
            failure = initError ? initError->message : "GStreamer does not start";
            if (initError) g_error_free(initError);
            return;
        }
        // Only the first missing element is reported. Looking them up here gives a readable reason
        // before any pipeline is built.
        for (const char* element : {"webrtcbin", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "appsrc", "appsink"})
            if (GstElementFactory* factory = gst_element_factory_find(element)) gst_object_unref(factory);
            else if (failure.empty()) failure = std::string("the GStreamer element ") + element + " is missing";
    });
    error = failure;
    return failure.empty();
}

} // namespace

// What one call shares between the peer's methods, GStreamer's threads and the pacer thread. The
// peer owns it; signal handlers hold it weakly, so a signal arriving after the peer is gone finds
// nothing and returns. Three mutexes split the work: one for callbacks and the channel, one for
// the wait on candidates, one for the playback queue.
struct RealtimeCallPeer::State {
    Callbacks callbacks;
    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstElement* mouth = nullptr;
    // Holds its own reference, set in onDataChannel and given up in close(), both under the
    // callback mutex.
    GObject* channel = nullptr;
    // Held while a callback runs, so close() returns only once none does.
    std::mutex calling;
    // Set once, under the callback mutex, and never reset. It is atomic because the pacer and some
    // handlers read it without that mutex.
    std::atomic<bool> closed{false};
    std::atomic<bool> channelOpen{false};
    std::mutex gathering;
    std::condition_variable gathered;
    // Guarded by the gathering mutex, and kept as a flag so that a completion before answer()
    // starts waiting is not lost.
    bool gatheringComplete = false;
    mutable std::mutex playing;
    std::condition_variable wake;
    // Mono samples at the playback rate, guarded by the playing mutex: play() appends at the back,
    // pace() takes from the front.
    std::deque<std::int16_t> queued;
    std::thread pacer;

    // Runs the call with the mutex held, and the mutex is not recursive. A callback must therefore
    // not call send() or close() on its own thread, as both take the same mutex; it has to hand
    // that work to another thread.
    template <typename Call> void notify(Call call)
    {
        const std::lock_guard lock(calling);
        if (!closed) call(callbacks);
    }
    void pace();
};

namespace {

// Each connected signal gets its own heap copy, which GLib releases through deleteWeak when the
// handler is disconnected or its object dies.
Weak* weakCopy(const std::shared_ptr<RealtimeCallPeer::State>& state) { return new Weak(state); }
void deleteWeak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }
std::shared_ptr<RealtimeCallPeer::State> lockState(gpointer data) { return static_cast<Weak*>(data)->lock(); }

void onChannelMessage(GObject*, gchar* text, gpointer data)
{
    const auto state = lockState(data);
    if (!state || !text) return;
    // The text belongs to the signal's emitter, so it is copied into a string before being passed
    // on.
    state->notify([message = std::string(text)](RealtimeCallPeer::Callbacks& callbacks) {
        if (callbacks.onMessage) callbacks.onMessage(message);
    });
}

void onChannelOpen(GObject*, gpointer data)
{
    if (const auto state = lockState(data)) state->channelOpen = true;
}

void onChannelClose(GObject*, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return;
    state->channelOpen = false;
    state->notify([](RealtimeCallPeer::Callbacks& callbacks) {
        if (callbacks.onClosed) callbacks.onClosed();
    });
}

// Takes the first channel the caller opens and ignores later ones. The signals are connected after
// the mutex is released, so a handler that fires at once can take it.
void onDataChannel(GstElement*, GObject* channel, gpointer data)
{
    const auto state = lockState(data);
    if (!state || state->closed) return;
    {
        const std::lock_guard lock(state->calling);
        // One channel a call: the events' one.
        if (state->channel) return;
        state->channel = G_OBJECT(g_object_ref(channel));
    }
    g_signal_connect_data(channel, "on-message-string", G_CALLBACK(onChannelMessage), weakCopy(state), deleteWeak, GConnectFlags(0));
    g_signal_connect_data(channel, "on-open", G_CALLBACK(onChannelOpen), weakCopy(state), deleteWeak, GConnectFlags(0));
    g_signal_connect_data(channel, "on-close", G_CALLBACK(onChannelClose), weakCopy(state), deleteWeak, GConnectFlags(0));
    // The channel may have opened before the handler above was connected, in which case no signal
    // follows. Reading the state afterwards covers that; without it send() would keep refusing.
    GstWebRTCDataChannelState ready = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
    g_object_get(channel, "ready-state", &ready, nullptr);
    if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) state->channelOpen = true;
}

void onIceConnection(GstElement* webrtc, GParamSpec*, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return;
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "ice-connection-state", &ice, nullptr);
    // A disconnected state is passed over, since ICE can recover from it. This path is independent
    // of the channel's closing, so onClosed can run more than once for a call.
    if (ice != GST_WEBRTC_ICE_CONNECTION_STATE_FAILED && ice != GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED) return;
    state->notify([](RealtimeCallPeer::Callbacks& callbacks) {
        if (callbacks.onClosed) callbacks.onClosed();
    });
}

void onIceGathering(GstElement* webrtc, GParamSpec*, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &gathering, nullptr);
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
    // The flag is set under the mutex the waiter uses, so the change cannot slip between its check
    // and its sleep.
    const std::lock_guard lock(state->gathering);
    state->gatheringComplete = true;
    state->gathered.notify_all();
}

// Runs on a GStreamer streaming thread for each decoded buffer. When the state is gone the sample
// is still pulled and released, so the flow goes on undisturbed.
GstFlowReturn onHeard(GstAppSink* sink, gpointer data)
{
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    const auto state = lockState(data);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (state && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Two bytes make one sample, so a 640-byte buffer gives 320 samples, or 20 ms at 16 kHz.
        // The span points into the mapped buffer and is valid only during the callback; a receiver
        // that keeps the audio must copy it.
        const std::span samples(reinterpret_cast<const std::int16_t*>(map.data), map.size / 2);
        state->notify([samples](RealtimeCallPeer::Callbacks& callbacks) {
            if (callbacks.onAudio) callbacks.onAudio(samples);
        });
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The caller's audio: depayloaded, decoded and handed over at 16 kHz.
void onIncomingPad(GstElement*, GstPad* pad, gpointer data)
{
    const auto state = lockState(data);
    if (!state || state->closed || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GError* error = nullptr;
    // The TRUE asks for ghost pads on the unlinked ends, which gives the bin the "sink" pad linked
    // below. With sync=false the samples are handed over as they arrive instead of waiting for the
    // clock.
    GstElement* ear = gst_parse_bin_from_description(
        "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample"
        " ! audio/x-raw,format=S16LE,rate=16000,channels=1,layout=interleaved ! appsink name=ear sync=false",
        TRUE, &error);
    if (!ear) {
        if (error) g_error_free(error);
        return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(ear), "ear");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onHeard;
    // The appsink owns this weak copy and frees it through the last argument.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new Weak(state), [](gpointer weak) { delete static_cast<Weak*>(weak); });
    gst_object_unref(sink);
    gst_bin_add(GST_BIN(state->pipeline), ear);
    // An element added to a running pipeline does not start by itself; without this the branch
    // would stay stopped and pass no audio.
    gst_element_sync_state_with_parent(ear);
    GstPad* sinkPad = gst_element_get_static_pad(ear, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Runs a webrtcbin action that answers through a promise; its reply, none when it failed.
template <typename... Arguments>
std::optional<const GstStructure*> await(GstPromise*& promise, GstElement* webrtc, const char* action, Arguments... arguments)
{
    // The promise goes back to the caller because it owns the reply: the caller reads the reply
    // first and then unrefs the promise, also after a failure. A successful action may have an
    // empty reply, so a null pointer inside the optional still means success.
    promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, action, arguments..., promise);
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return std::nullopt;
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) return std::nullopt;
    return reply;
}

} // namespace

void RealtimeCallPeer::State::pace()
{
    // 20 ms a block, with silence when nothing waits, so the caller's track runs evenly.
    auto next = std::chrono::steady_clock::now();
    std::vector<std::int16_t> block(blockSamples);
    for (;;) {
        {
            std::unique_lock lock(playing);
            // True means the call closed; false means the block's time has come. The first
            // deadline is now, so the first block goes out at once.
            if (wake.wait_until(lock, next, [this] { return closed.load(); })) return;
            // With 1000 samples queued, the blocks take 480, 480 and 40, and the last is filled up
            // with 440 zeros.
            const auto taken = std::min(queued.size(), blockSamples);
            std::copy_n(queued.begin(), taken, block.begin());
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(taken), block.end(), std::int16_t(0));
            queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        // Steps from the planned time, not from the current one, so small delays do not add up;
        // after a longer stall the blocks due go out back to back.
        next += std::chrono::milliseconds(20);
        // The samples are copied, so the block can be reused, and the push takes over the buffer.
        // A refused push ends the thread only once the call is closed.
        GstBuffer* buffer = gst_buffer_new_memdup(block.data(), block.size() * sizeof(std::int16_t));
        if (gst_app_src_push_buffer(GST_APP_SRC(mouth), buffer) != GST_FLOW_OK && closed) return;
    }
}

// Parses the offer, builds the pipeline, sets the offer as remote description, creates an answer,
// sets it as local description and waits for the candidates. webrtcbin needs that order. It blocks
// the calling thread throughout, and each failure comes back as a text.
std::expected<std::unique_ptr<RealtimeCallPeer>, std::string> RealtimeCallPeer::answer(const std::string& offer, Callbacks callbacks)
{
    std::string error;
    if (!gstreamerReady(error)) return std::unexpected(error);
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(offer.c_str(), &message) != GST_SDP_OK) return std::unexpected(std::string("the offer is not SDP"));
    auto state = std::make_shared<State>();
    state->callbacks = std::move(callbacks);
    GError* parseError = nullptr;
    state->pipeline = gst_parse_launch(
        "webrtcbin name=webrtc bundle-policy=max-bundle"
        " appsrc name=mouth is-live=true do-timestamp=true format=time"
        " caps=audio/x-raw,format=S16LE,rate=24000,channels=1,layout=interleaved"
        " ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111"
        " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111 ! webrtc.",
        &parseError);
    // The parser can return a pipeline and an error together, so either sign counts as failure and
    // whatever was made is released.
    if (!state->pipeline || parseError) {
        error = parseError ? parseError->message : "the call's pipeline cannot be made";
        if (parseError) g_error_free(parseError);
        if (state->pipeline) gst_object_unref(state->pipeline);
        gst_sdp_message_free(message);
        return std::unexpected(error);
    }
    state->webrtc = gst_bin_get_by_name(GST_BIN(state->pipeline), "webrtc");
    state->mouth = gst_bin_get_by_name(GST_BIN(state->pipeline), "mouth");
    // The handlers are connected before the pipeline plays and before the offer is set, so no
    // channel, pad or state change is missed.
    g_signal_connect_data(state->webrtc, "on-data-channel", G_CALLBACK(onDataChannel), weakCopy(state), deleteWeak, GConnectFlags(0));
    g_signal_connect_data(state->webrtc, "pad-added", G_CALLBACK(onIncomingPad), weakCopy(state), deleteWeak, GConnectFlags(0));
    g_signal_connect_data(state->webrtc, "notify::ice-connection-state", G_CALLBACK(onIceConnection), weakCopy(state), deleteWeak,
                          GConnectFlags(0));
    g_signal_connect_data(state->webrtc, "notify::ice-gathering-state", G_CALLBACK(onIceGathering), weakCopy(state), deleteWeak,
                          GConnectFlags(0));
    // From here the peer owns the pipeline: a failure closes it on the way out.
    std::unique_ptr<RealtimeCallPeer> peer(new RealtimeCallPeer(state, {}));
    if (gst_element_set_state(state->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return std::unexpected(std::string("the call's pipeline does not play"));
    // The raw pointer holds because close(), which the destructor also calls, joins this thread
    // before the peer gives up its state.
    state->pacer = std::thread([raw = state.get()] { raw->pace(); });

    GstPromise* promise = nullptr;
    // The description takes over the parsed message, so freeing it below frees both.
    GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    const bool remoteSet = await(promise, state->webrtc, "set-remote-description", remote).has_value();
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(remote);
    if (!remoteSet) return std::unexpected(std::string("the offer was refused"));

    const auto created = await(promise, state->webrtc, "create-answer", static_cast<GstStructure*>(nullptr));
    GstWebRTCSessionDescription* local = nullptr;
    // This copies the answer out of the reply, so it outlives the promise released next and has to
    // be freed separately.
    if (created && *created) gst_structure_get(*created, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &local, nullptr);
    gst_promise_unref(promise);
    if (!local) return std::unexpected(std::string("no answer to the offer"));
    const bool localSet = await(promise, state->webrtc, "set-local-description", local).has_value();
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(local);
    if (!localSet) return std::unexpected(std::string("the answer was refused"));

    // The caller offers no candidates and sends none later: the answer carries all of this side's.
    {
        std::unique_lock lock(state->gathering);
        // Running out of time is no failure: the answer then goes out with the candidates found so
        // far.
        state->gathered.wait_for(lock, gatheringLimit, [&] { return state->gatheringComplete; });
    }
    GstWebRTCSessionDescription* described = nullptr;
    // The description is read back from webrtcbin because the one made by "create-answer" predates
    // the gathering and lacks its candidates.
    g_object_get(state->webrtc, "local-description", &described, nullptr);
    if (!described) return std::unexpected(std::string("no answer to the offer"));
    gchar* text = gst_sdp_message_as_text(described->sdp);
    peer->answer_ = text;
    g_free(text);
    gst_webrtc_session_description_free(described);
    return peer;
}

RealtimeCallPeer::RealtimeCallPeer(std::shared_ptr<State> state, std::string answer) : state_(std::move(state)), answer_(std::move(answer)) {}

RealtimeCallPeer::~RealtimeCallPeer() { close(); }

// False means there is no open channel or the call is closed, and the text is dropped, not queued.
// True means it was handed to the channel, not that the caller received it.
bool RealtimeCallPeer::send(const std::string& text)
{
    GObject* channel = nullptr;
    {
        const std::lock_guard lock(state_->calling);
        if (state_->closed || !state_->channel || !state_->channelOpen) return false;
        // The extra reference keeps the channel alive if close() releases its own while the text
        // is being sent.
        channel = G_OBJECT(g_object_ref(state_->channel));
    }
    // Outside the lock: a signal the sending raises on this thread may call back into the peer.
    g_signal_emit_by_name(channel, "send-string", text.c_str());
    g_object_unref(channel);
    return true;
}

// Only appends and returns at once. The pacer needs no waking, as it looks at the queue every 20
// ms anyway.
void RealtimeCallPeer::play(std::vector<std::int16_t> samples)
{
    const std::lock_guard lock(state_->playing);
    state_->queued.insert(state_->queued.end(), samples.begin(), samples.end());
}

// Counts what the pacer has not yet taken: 12000 samples at 24000 a second are 0.5 seconds. Blocks
// already pushed into the pipeline are not included.
double RealtimeCallPeer::queuedSeconds() const
{
    const std::lock_guard lock(state_->playing);
    return double(state_->queued.size()) / playbackRate;
}

// The order matters: stop callbacks, stop the pacer, close the channel, then take down the
// pipeline. It must not run on a GStreamer streaming thread, since stopping the pipeline waits for
// those threads.
void RealtimeCallPeer::close()
{
    {
        // Waits for a callback that runs now; none starts after.
        const std::lock_guard lock(state_->calling);
        if (state_->closed.exchange(true)) return;
    }
    {
        // Taking the mutex before waking closes a gap: the pacer either sees the closed flag or is
        // already asleep and gets the wake-up.
        const std::lock_guard lock(state_->playing);
        state_->wake.notify_all();
    }
    // The pacer pushes into the appsrc, so it must have ended before that element is released.
    if (state_->pacer.joinable()) state_->pacer.join();
    GObject* channel = nullptr;
    {
        const std::lock_guard lock(state_->calling);
        // The channel is taken out under the mutex but closed outside it, because handlers raised
        // by the closing may need the same mutex.
        channel = std::exchange(state_->channel, nullptr);
    }
    if (channel) {
        // Matches by function alone, since the weak copy the handler was connected with is not
        // kept anywhere.
        g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, reinterpret_cast<gpointer>(onChannelClose), nullptr);
        g_signal_emit_by_name(channel, "close");
        // The caller learns of the end from the channel's closing: it gets a moment to go out before
        // the connection is torn down.
        for (int wait = 0; wait < 50; ++wait) {
            GstWebRTCDataChannelState ready = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
            g_object_get(channel, "ready-state", &ready, nullptr);
            // Ends the wait as soon as the channel reports closed; otherwise 50 rounds of 20 ms
            // bound it to about a second.
            if (ready == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        g_object_unref(channel);
    }
    if (state_->pipeline) {
        // Stopping comes first, so no element is still streaming when the references go. The two
        // named elements were looked up with references of their own, which are released besides
        // the pipeline's.
        gst_element_set_state(state_->pipeline, GST_STATE_NULL);
        if (state_->webrtc) gst_object_unref(state_->webrtc);
        if (state_->mouth) gst_object_unref(state_->mouth);
        gst_object_unref(state_->pipeline);
        state_->pipeline = state_->webrtc = state_->mouth = nullptr;
    }
}

} // namespace CloudBackend

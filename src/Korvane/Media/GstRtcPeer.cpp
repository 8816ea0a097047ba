// How the WebRTC peer's pipeline, offer, data channel and audio level are run over webrtcbin.

#include "Korvane/Media/GstRtcPeer.h"

#include "Korvane/Media/GStreamer.h"

#include "DesktopCore/Log.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cmath>
#include <mutex>

namespace Korvane {

namespace {

// Runs one live voice connection over webrtcbin: the microphone is measured, muted or passed,
// encoded as Opus and sent, while incoming audio gets a playback bin of its own. The connection's
// data lives in a shared State; GStreamer's callbacks hold only weak references to it and hand
// their results to the main thread through post. An offer passes through two promises, created and
// then applied as the local description, before the caller gets its text; the remote answer comes
// after that. Closing sets a flag first, and from then on callbacks and queued work find the peer
// closed and do nothing.
const DesktopCore::Logger mediaLog("Korvane", "Voice");

using Weak = std::weak_ptr<GstRtcPeer::State>;

} // namespace

// Shared by the peer object, which holds it strongly, and by callbacks on GStreamer's threads,
// which hold it weakly. A callback arriving after the peer is gone therefore finds nothing to lock
// instead of a dangling pointer.
struct GstRtcPeer::State {
    Callbacks callbacks;
    GstElement* pipeline = nullptr;
    // This element, the volume and the channel are references of their own, beside the one the
    // pipeline holds, and close gives each back.
    GstElement* webrtc = nullptr;
    GstElement* volume = nullptr;
    GObject* channel = nullptr;
    // The tail of a pipeline description, kept because the playback bin is only built when remote
    // audio arrives.
    std::string sink;
    // Written on a GStreamer thread with each level message and read by audioLevel on the
    // caller's, hence atomic. It is linear, not in dB.
    std::atomic<double> level{0};
    std::atomic<bool> closed{false};
    // The last value asked for with setMicrophoneEnabled. It starts false to match the mute=true
    // in the pipeline description.
    bool microphone = false;
    // Filled in by create, since post needs a weak reference to hand on. A strong one here would
    // make the state own itself and never be freed.
    Weak self;

    // Runs `work` on the main thread while the peer is open.
    template <typename Work> void post(Work work)
    {
        // Work is queued even when the caller is already on the main thread, so it never runs
        // inside the call that posted it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = self, work = std::move(work)]() mutable {
                // Checked again here because the peer may have closed between queueing and
                // running. Work that comes too late is dropped, and with it any completion
                // callback it carries.
                const auto state = weak.lock();
                if (state && !state->closed) work(*state);
            },
            Qt::QueuedConnection);
    }
};

namespace {

// Each signal connection and the bus handler owns its own heap copy, freed by the matching deleter
// when the handler is removed. Two deleters exist because GObject closures pass a second argument
// and the bus's destroy notification does not.
Weak* weakCopy(const Weak& weak) { return new Weak(weak); }
void deleteWeak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }
void deleteWeakPlain(gpointer data) { delete static_cast<Weak*>(data); }

// Gives null both when the state is gone and when it is closed, so callers need one test. The
// returned pointer keeps the state alive until the callback ends.
std::shared_ptr<GstRtcPeer::State> lockState(gpointer data)
{
    auto state = static_cast<Weak*>(data)->lock();
    return state && !state->closed ? state : nullptr;
}

RtcPeer::IceState iceState(GstWebRTCICEConnectionState state)
{
    switch (state) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_NEW: return RtcPeer::IceState::fresh;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CHECKING: return RtcPeer::IceState::checking;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED: return RtcPeer::IceState::connected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED: return RtcPeer::IceState::completed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED: return RtcPeer::IceState::failed;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED: return RtcPeer::IceState::disconnected;
    case GST_WEBRTC_ICE_CONNECTION_STATE_CLOSED: return RtcPeer::IceState::closed;
    }
    // Reached only for a value outside the cases above; it counts as a connection that has not
    // begun.
    return RtcPeer::IceState::fresh;
}

// A channel that was never made, or was released by close, counts as closed, so callers need no
// null check of their own.
RtcPeer::ChannelState channelState(GObject* channel)
{
    if (!channel) return RtcPeer::ChannelState::closed;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return RtcPeer::ChannelState::open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return RtcPeer::ChannelState::closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return RtcPeer::ChannelState::closed;
    default: return RtcPeer::ChannelState::connecting;
    }
}

void onChannelChange(GObject*, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return;
    // The ready state is read when the main thread handles this, not now.
    state->post([](GstRtcPeer::State& peer) {
        if (peer.callbacks.onChannelStateChanged) peer.callbacks.onChannelStateChanged();
    });
}

void onChannelMessage(GObject*, gchar* text, gpointer data)
{
    const auto state = lockState(data);
    // Without a decoder there is nothing to deliver, so the message is dropped before its text is
    // copied. The decoder is called off the main thread and must be able to run there.
    if (!state || !text || !state->callbacks.decodeMessage) return;
    // Decoded here, on GStreamer's thread: only the finished dictionary goes to the main thread.
    auto message = state->callbacks.decodeMessage(std::string(text));
    if (!message) return;
    state->post([message = std::move(*message)](GstRtcPeer::State& peer) mutable {
        if (peer.callbacks.onMessage) peer.callbacks.onMessage(std::move(message));
    });
}

void onIceConnection(GstElement* webrtc, GParamSpec*, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return;
    GstWebRTCICEConnectionState ice = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    // The notification says only that the property changed. The value is read now and travels with
    // the posted work, so the main thread gets the state seen here even if it has moved on since.
    g_object_get(webrtc, "ice-connection-state", &ice, nullptr);
    state->post([value = iceState(ice)](GstRtcPeer::State& peer) {
        if (peer.callbacks.onIceState) peer.callbacks.onIceState(value);
    });
}

void onIceGathering(GstElement* webrtc, GParamSpec*, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &gathering, nullptr);
    // The steps before completion are not reported; iceGatheringComplete answers the same question
    // for a caller who asks instead of waiting.
    if (gathering != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
    state->post([](GstRtcPeer::State& peer) {
        if (peer.callbacks.onGatheringComplete) peer.callbacks.onGatheringComplete();
    });
}

// The remote audio: depayloaded, decoded and played.
void onIncomingPad(GstElement*, GstPad* pad, gpointer data)
{
    const auto state = lockState(data);
    if (!state || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GError* error = nullptr;
    const auto description = "queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! " + state->sink;
    // TRUE exposes the unlinked end of the queue as a pad of the bin named "sink", which is looked
    // up below for linking.
    GstElement* playback = gst_parse_bin_from_description(description.c_str(), TRUE, &error);
    if (!playback) {
        mediaLog.error("remote audio cannot play: {}", error ? error->message : "unknown");
        if (error) g_error_free(error);
        return;
    }
    gst_bin_add(GST_BIN(state->pipeline), playback);
    // A bin added to a running pipeline does not take over its state by itself; left in NULL it
    // would accept no audio. It is brought up before the pad is linked, so it is ready for the
    // first buffer.
    gst_element_sync_state_with_parent(playback);
    GstPad* sinkPad = gst_element_get_static_pad(playback, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) mediaLog.error("remote audio pad did not link");
    gst_object_unref(sinkPad);
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    const auto state = lockState(data);
    if (!state) return GST_BUS_DROP;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT) {
        const GstStructure* structure = gst_message_get_structure(message);
        if (structure && gst_structure_has_name(structure, "level")) {
            // "peak" per channel in dB; the loudest channel counts.
            const GValue* peaks = gst_structure_get_value(structure, "peak");
            const auto* array = peaks ? static_cast<const GValueArray*>(g_value_get_boxed(peaks)) : nullptr;
            // A floor far below any audible level: with no peaks in the message the result is
            // practically 0.
            double loudest = -700;
            for (guint index = 0; array && index < array->n_values; ++index)
                loudest = std::max(loudest, g_value_get_double(&array->values[index]));
            // Decibels become a linear amplitude: a peak of 0 dB gives 1.0, and -20 dB gives 10^-1
            // = 0.1.
            state->level = std::pow(10.0, loudest / 20.0);
        }
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        mediaLog.error("voice pipeline failed: {}", error ? error->message : "unknown");
        if (error) g_error_free(error);
        // A pipeline error is reported as a failed ICE connection, so the owner handles both
        // through the same callback.
        state->post([](GstRtcPeer::State& peer) {
            if (peer.callbacks.onIceState) peer.callbacks.onIceState(RtcPeer::IceState::failed);
        });
    }
    return GST_BUS_DROP;
}

// Carries the caller's callback through both promises of an offer. Whoever holds it last passes it
// to finishOffer, which deletes it.
struct OfferRequest {
    Weak state;
    std::function<void(std::expected<std::string, std::string>)> done;
};

void finishOffer(OfferRequest* request, const std::shared_ptr<GstRtcPeer::State>& state,
                 std::expected<std::string, std::string> result)
{
    // The callback is moved out before the request is deleted. If the state no longer exists, the
    // callback is dropped without being called.
    if (state)
        state->post([result = std::move(result), done = std::move(request->done)](GstRtcPeer::State&) mutable {
            done(std::move(result));
        });
    delete request;
}

// webrtcbin names the stream of an "msid" but the track after its own pad: the microphone's track is "microphone"
// in the offer, in the media's "msid" and in each source's "msid" alike.
void nameMicrophoneTrack(GstSDPMessage* sdp)
{
    // The trailing space belongs to the match: it ends the stream's name, so a longer name that
    // merely begins the same way is left alone. What follows it is the track's name.
    const std::string stream = "velmora-voice ";
    for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            if (!attribute->key || !attribute->value) continue;
            // Key and value are copied because replacing the attribute below frees the strings
            // they come from.
            std::string value = attribute->value;
            const std::string key = attribute->key;
            const auto at = key == "msid" ? (value.starts_with(stream) ? 0 : std::string::npos)
                                          : (key == "ssrc" ? value.find(" msid:" + stream) : std::string::npos);
            if (at == std::string::npos) continue;
            // The 6 is the length of " msid:", and the stream with its space has 14 characters. In
            // "1234 msid:velmora-voice abc" the match is at 4, so the track starts at 4 + 6 + 14 =
            // 24, and "abc" becomes "microphone".
            const auto track = at + (key == "msid" ? stream.size() : 6 + stream.size());
            value = value.substr(0, track) + "microphone";
            GstSDPAttribute renamed;
            gst_sdp_attribute_set(&renamed, key.c_str(), value.c_str());
            // The media takes over the strings of the new attribute, so they are not freed here.
            gst_sdp_media_replace_attribute(media, a, &renamed);
        }
    }
}

// Holds the offer's text while webrtcbin applies it, together with the request that is still to be
// answered.
struct LocalDescriptionRequest {
    OfferRequest* offer;
    std::string sdp;
};

// The offer is handed on only once it is the local description; a refusal fails the call with it.
void onLocalDescriptionSet(GstPromise* promise, gpointer data)
{
    auto* request = static_cast<LocalDescriptionRequest*>(data);
    const auto state = request->offer->state.lock();
    std::expected<std::string, std::string> result = std::move(request->sdp);
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED)
        result = std::unexpected(std::string("the offer was not applied"));
    else if (const GstStructure* reply = gst_promise_get_reply(promise);
             reply && gst_structure_has_field(reply, "error"))
        result = std::unexpected(std::string("the offer was refused"));
    gst_promise_unref(promise);
    // This frees the inner request; the wrapper around it is deleted separately just after.
    finishOffer(request->offer, state, std::move(result));
    delete request;
}

void onOfferCreated(GstPromise* promise, gpointer data)
{
    auto* request = static_cast<OfferRequest*>(data);
    const auto state = request->state.lock();
    std::expected<std::string, std::string> result = std::unexpected(std::string("no offer"));
    if (state && !state->closed && gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure* reply = gst_promise_get_reply(promise);
        GstWebRTCSessionDescription* offer = nullptr;
        if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        // A reply holding neither an offer nor an error.
        if (!offer && !(reply && gst_structure_has_field(reply, "error"))) result = std::string();
        if (offer) {
            // Renamed before both the text is made and the description is applied, so the caller's
            // offer and the local description name the same track.
            nameMicrophoneTrack(offer->sdp);
            gchar* text = gst_sdp_message_as_text(offer->sdp);
            auto* applied = new LocalDescriptionRequest{request, std::string(text)};
            g_free(text);
            // Waiting here would hold webrtcbin's own thread, which applies the description: its promise answers.
            g_signal_emit_by_name(state->webrtc, "set-local-description", offer,
                                  gst_promise_new_with_change_func(onLocalDescriptionSet, applied, nullptr));
            gst_webrtc_session_description_free(offer);
            gst_promise_unref(promise);
            // The request now belongs to the second promise. Going on to finishOffer here would
            // answer the caller early and delete the request twice.
            return;
        }
    }
    gst_promise_unref(promise);
    finishOffer(request, state, std::move(result));
}

struct AnswerRequest {
    Weak state;
    std::function<void(std::expected<void, std::string>)> done;
};

void onAnswerSet(GstPromise* promise, gpointer data)
{
    auto* request = static_cast<AnswerRequest*>(data);
    const auto state = request->state.lock();
    std::expected<void, std::string> result;
    if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) result = std::unexpected(std::string("not applied"));
    else if (const GstStructure* reply = gst_promise_get_reply(promise); reply && gst_structure_has_field(reply, "error"))
        result = std::unexpected(std::string("the answer was refused"));
    gst_promise_unref(promise);
    // The answer's result goes through the main thread like the offer's, and is dropped if the
    // peer has closed by then.
    if (state)
        state->post([result, done = std::move(request->done)](GstRtcPeer::State&) mutable { done(result); });
    delete request;
}

} // namespace

GstRtcPeer::GstRtcPeer(std::shared_ptr<State> state) : state_(std::move(state)) {}

GstRtcPeer::~GstRtcPeer() { close(); }

// Gives null when GStreamer is missing, the pipeline cannot be parsed or started, or the data
// channel cannot be made.
std::unique_ptr<RtcPeer> GstRtcPeer::create(Callbacks callbacks, Options options)
{
    std::string error;
    if (!ensureGStreamer(&error)) {
        mediaLog.error("no GStreamer for live voice: {}", error);
        return nullptr;
    }
    auto state = std::make_shared<State>();
    state->self = state;
    state->callbacks = std::move(callbacks);
    state->sink = options.sink;
    // The offer names the track's media stream only beside its source identifier, so the sender's
    // identifier is fixed in the caps the offer is made from.
    const auto ssrc = std::to_string(g_random_int_range(1, G_MAXINT32));
    // The level is measured before the volume element, so audioLevel follows the microphone even
    // while it is muted. Measurements come every 200,000,000 ns, five a second. The same ssrc
    // stands in the payloader and in the caps, which must agree to link.
    const auto description =
        "webrtcbin name=webrtc bundle-policy=max-bundle " + options.source +
        " ! audioconvert ! audioresample ! level name=level interval=200000000 post-messages=true"
        " ! volume name=microphone mute=true ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=111 ssrc=" + ssrc +
        " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,ssrc=(uint)" + ssrc + " ! webrtc.";
    GError* parseError = nullptr;
    state->pipeline = gst_parse_launch(description.c_str(), &parseError);
    // A parse error can come with a partly built pipeline, so both are checked. No peer owns it
    // yet, so it is released by hand.
    if (!state->pipeline || parseError) {
        mediaLog.error("live voice pipeline cannot be made: {}", parseError ? parseError->message : "unknown");
        if (parseError) g_error_free(parseError);
        if (state->pipeline) gst_object_unref(state->pipeline);
        return nullptr;
    }
    state->webrtc = gst_bin_get_by_name(GST_BIN(state->pipeline), "webrtc");
    // The microphone's one media stream, named in the offer as every connection names it.
    gst_element_foreach_sink_pad(
        state->webrtc,
        [](GstElement*, GstPad* pad, gpointer) -> gboolean {
            g_object_set(pad, "msid", "velmora-voice", nullptr);
            return TRUE;
        },
        nullptr);
    state->volume = gst_bin_get_by_name(GST_BIN(state->pipeline), "microphone");
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(state->pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, weakCopy(state), deleteWeakPlain);
    gst_object_unref(bus);
    // The handlers are connected before the pipeline starts, so no early change of state is
    // missed.
    g_signal_connect_data(state->webrtc, "notify::ice-connection-state", G_CALLBACK(onIceConnection), weakCopy(state), deleteWeak,
                          GConnectFlags(0));
    g_signal_connect_data(state->webrtc, "notify::ice-gathering-state", G_CALLBACK(onIceGathering), weakCopy(state), deleteWeak,
                          GConnectFlags(0));
    g_signal_connect_data(state->webrtc, "pad-added", G_CALLBACK(onIncomingPad), weakCopy(state), deleteWeak, GConnectFlags(0));
    // From here on the peer owns the pipeline: a failure closes it on the way out.
    auto peer = std::unique_ptr<GstRtcPeer>(new GstRtcPeer(state));
    if (gst_element_set_state(state->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        mediaLog.error("live voice pipeline does not play (no microphone?)");
        return nullptr;
    }
    // webrtcbin must have left NULL before it makes a channel, so this follows the start. Made
    // before the caller can ask for an offer, the channel is part of that offer.
    g_signal_emit_by_name(state->webrtc, "create-data-channel", "oai-events", nullptr, &state->channel);
    if (!state->channel) return nullptr;
    g_signal_connect_data(state->channel, "on-open", G_CALLBACK(onChannelChange), weakCopy(state), deleteWeak, GConnectFlags(0));
    g_signal_connect_data(state->channel, "on-close", G_CALLBACK(onChannelChange), weakCopy(state), deleteWeak, GConnectFlags(0));
    g_signal_connect_data(state->channel, "on-message-string", G_CALLBACK(onChannelMessage), weakCopy(state), deleteWeak,
                          GConnectFlags(0));
    return peer;
}

RtcPeerFactory GstRtcPeer::factory(Options options)
{
    // The options are copied into the factory, so it can outlive its caller's and make several
    // peers.
    return [options](Callbacks callbacks) { return create(std::move(callbacks), options); };
}

void GstRtcPeer::createOffer(std::function<void(std::expected<std::string, std::string>)> done)
{
    // On a closed peer the callback runs at once, inside this call; otherwise it comes later, on
    // the main thread.
    if (state_->closed) return done(std::unexpected(std::string("closed")));
    auto* request = new OfferRequest{state_, std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(onOfferCreated, request, nullptr);
    g_signal_emit_by_name(state_->webrtc, "create-offer", nullptr, promise);
}

void GstRtcPeer::setRemoteAnswer(const std::string& sdp, std::function<void(std::expected<void, std::string>)> done)
{
    GstSDPMessage* message = nullptr;
    if (state_->closed || gst_sdp_message_new_from_text(sdp.c_str(), &message) != GST_SDP_OK)
        return done(std::unexpected(std::string("unreadable answer")));
    // The description takes ownership of the parsed message, so freeing the description below
    // frees both.
    GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    auto* request = new AnswerRequest{state_, std::move(done)};
    GstPromise* promise = gst_promise_new_with_change_func(onAnswerSet, request, nullptr);
    g_signal_emit_by_name(state_->webrtc, "set-remote-description", answer, promise);
    gst_webrtc_session_description_free(answer);
}

bool GstRtcPeer::iceGatheringComplete() const
{
    // A closed peer gathers nothing more, so it answers true and nobody keeps waiting for it.
    if (state_->closed) return true;
    GstWebRTCICEGatheringState gathering = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(state_->webrtc, "ice-gathering-state", &gathering, nullptr);
    return gathering == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
}

// Read from webrtcbin at each call, so after gathering it also holds the candidates found since
// createOffer handed out its text. Empty when the peer is closed or no description is set yet.
std::string GstRtcPeer::localDescription() const
{
    if (state_->closed) return {};
    GstWebRTCSessionDescription* description = nullptr;
    g_object_get(state_->webrtc, "local-description", &description, nullptr);
    if (!description) return {};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string result(text);
    g_free(text);
    gst_webrtc_session_description_free(description);
    return result;
}

RtcPeer::ChannelState GstRtcPeer::channelState() const
{
    return state_->closed ? ChannelState::closed : Korvane::channelState(state_->channel);
}

bool GstRtcPeer::send(const std::string& text)
{
    // Also covers a closed peer, whose channel counts as closed, so the channel pointer is valid
    // below.
    if (channelState() != ChannelState::open) return false;
    // What the channel reports: a refused message is a failed send, not a silent one.
    GError* error = nullptr;
    const bool sent =
        gst_webrtc_data_channel_send_string_full(GST_WEBRTC_DATA_CHANNEL(state_->channel), text.c_str(), &error);
    if (error) {
        mediaLog.notice("a data-channel message was refused: {}", error->message);
        g_error_free(error);
    }
    return sent;
}

void GstRtcPeer::setMicrophoneEnabled(bool enabled)
{
    if (state_->closed) return;
    state_->microphone = enabled;
    // Muting leaves the pipeline running: silence is encoded instead of speech, and nothing has to
    // be negotiated again.
    g_object_set(state_->volume, "mute", enabled ? FALSE : TRUE, nullptr);
}

bool GstRtcPeer::microphoneEnabled() const { return state_->microphone; }

double GstRtcPeer::audioLevel() const { return state_->level; }

void GstRtcPeer::close()
{
    // The exchange lets only the first call through, as the destructor calls this again after an
    // explicit close. Setting the flag before anything is released makes later callbacks and
    // queued work turn back.
    if (state_->closed.exchange(true)) return;
    // The channel is closed while the pipeline still runs. Its state handlers are taken off first,
    // so a close made here is not reported as a change.
    if (state_->channel) {
        g_signal_handlers_disconnect_matched(state_->channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(onChannelChange), nullptr);
        g_signal_emit_by_name(state_->channel, "close");
        g_object_unref(state_->channel);
        state_->channel = nullptr;
    }
    if (state_->pipeline) {
        // Going to NULL stops the streaming threads, so it comes before the references are given
        // back.
        gst_element_set_state(state_->pipeline, GST_STATE_NULL);
        if (state_->webrtc) gst_object_unref(state_->webrtc);
        if (state_->volume) gst_object_unref(state_->volume);
        gst_object_unref(state_->pipeline);
        state_->pipeline = state_->webrtc = state_->volume = nullptr;
    }
}

} // namespace Korvane

// The voice conversation's WebRTC peer over GStreamer.

#pragma once

#include "Korvane/Audio/RtcPeer.h"

#include <memory>
#include <string>

namespace Korvane {

// A WebRTC peer over GStreamer's webrtcbin (with libnice): the microphone as an Opus track (a
// muted volume stands for the disabled track), the data channel "oai-events", and the remote audio
// decoded to the default output. webrtcbin reports no audio level: a `level` element on the capture
// branch measures it (peak dB to 10^(dB/20)). Notifications of GStreamer's threads reach the
// callbacks on the Qt main thread; a data-channel message is decoded on GStreamer's thread first.
class GstRtcPeer final : public RtcPeer {
public:
    struct Options {
        // The capture source, as a launch description; tests use a test tone.
        std::string source = "autoaudiosrc";
        // Where the remote audio goes.
        std::string sink = "autoaudiosink";
    };

    // None when GStreamer or one of its elements (webrtcbin, opusenc, ...) is missing.
    static std::unique_ptr<RtcPeer> create(Callbacks callbacks, Options options);
    static RtcPeerFactory factory(Options options);
    static RtcPeerFactory factory() { return factory(Options()); }

    ~GstRtcPeer() override;

    void createOffer(std::function<void(std::expected<std::string, std::string>)> done) override;
    void setRemoteAnswer(const std::string& sdp, std::function<void(std::expected<void, std::string>)> done) override;
    bool iceGatheringComplete() const override;
    std::string localDescription() const override;
    ChannelState channelState() const override;
    bool send(const std::string& text) override;
    void setMicrophoneEnabled(bool enabled) override;
    bool microphoneEnabled() const override;
    double audioLevel() const override;
    void close() override;

    struct State;

private:
    explicit GstRtcPeer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace Korvane

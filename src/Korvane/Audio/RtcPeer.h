// The WebRTC peer connection of a live voice call.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Korvane {

// One WebRTC peer connection of a live voice call: an outgoing audio track "microphone" (created
// disabled), the data channel "oai-events" and the remote audio, which the peer plays by itself.
// Main thread only: an implementation hands every notification of its own threads to the main
// thread before it calls back, and stops calling back once closed. The one exception is
// `decodeMessage`, which runs on the peer's own thread so that only the decoded message crosses.
class RtcPeer {
public:
    enum class IceState { fresh, checking, connected, completed, failed, disconnected, closed };
    enum class ChannelState { connecting, open, closing, closed };

    struct Callbacks {
        // The data channel's ready state changed; `channelState()` tells what it is by the time this
        // runs (a channel that opened and closed at once is closed for both notifications).
        std::function<void()> onChannelStateChanged;
        // Decodes a text message of the data channel on the peer's own thread, before the hop; it
        // must touch no state. None drops the message. Binary messages never arrive here.
        std::function<std::optional<DesktopCore::AnyValue::Map>(const std::string&)> decodeMessage;
        // A decoded message, on the main thread, in the order the messages arrived.
        std::function<void(DesktopCore::AnyValue::Map)> onMessage;
        std::function<void(IceState)> onIceState;
        std::function<void()> onGatheringComplete;
    };

    virtual ~RtcPeer() = default;

    // Makes the offer (receiving audio) and sets it as the local description; the SDP text or why not
    // (an empty text: the peer answered with neither).
    virtual void createOffer(std::function<void(std::expected<std::string, std::string>)> done) = 0;
    virtual void setRemoteAnswer(const std::string& sdp, std::function<void(std::expected<void, std::string>)> done) = 0;
    virtual bool iceGatheringComplete() const = 0;
    // The local description with the candidates gathered so far; empty before the offer.
    virtual std::string localDescription() const = 0;
    virtual ChannelState channelState() const = 0;
    // False when the channel is not open or refused the message.
    virtual bool send(const std::string& text) = 0;
    virtual void setMicrophoneEnabled(bool enabled) = 0;
    virtual bool microphoneEnabled() const = 0;
    // The capture level last measured, 0 and up (the stand-in for the "media-source" statistic).
    virtual double audioLevel() const = 0;
    virtual void close() = 0;
};

using RtcPeerFactory = std::function<std::unique_ptr<RtcPeer>(RtcPeer::Callbacks)>;

} // namespace Korvane

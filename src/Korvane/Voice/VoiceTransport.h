// The audio-session flag a transport owns: created inactive, set inactive again by close().
class NativeVoiceAudioSession {
public:
    bool active = false;
};

// The contract every voice transport keeps with the voice session, and why a connection attempt fails.

#pragma once

#include "Korvane/Voice/VoiceConfiguration.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace Korvane {

// Why a connection attempt failed; the owner shows only its own generic text. `peer`: the WebRTC
// peer itself reported an error making the offer or setting a description.
enum class TransportFailure { invalidEndpoint, connection, cancelled, network, peer };

// The contract every voice transport keeps with the voice session. Main thread only; callbacks are
// set before connect() and called on the main thread.
class NativeVoiceTransport {
public:
    using Done = std::function<void(std::expected<void, TransportFailure>)>;

    virtual ~NativeVoiceTransport() = default;

    std::function<void()> onOpen;
    std::function<void(VoiceEvent)> onEvent;
    std::function<void()> onFailure;

    // `secret`: the credential the backend issued for this conversation.
    virtual void connect(const std::string& secret, Done done) = 0;
    virtual bool send(const VoiceEvent& event) = 0;
    virtual void setMicrophoneEnabled(bool enabled) = 0;
    // Safe at any time, also twice; never makes onOpen or onFailure fire.
    virtual void close() = 0;
};

} // namespace Korvane

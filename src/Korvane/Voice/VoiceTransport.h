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

// Why a connection attempt failed. `network`, `peer` and `exchange`: the HTTPS request, the WebRTC
// peer (making the offer or setting a description) or the backend's exchange failed it.
enum class TransportFailure { invalidEndpoint, connection, cancelled, network, peer, exchange };

// The error a connect fails with: the transport's own (type "TransportFailure", its kind as code),
// or the error of the step that failed, passed on with its own type name, code and text, so the
// owner can name the cause.
struct TransportError {
    // Implicit: the transport's own failures are written as their kind.
    TransportError(TransportFailure failure) : kind(failure), code(static_cast<long>(failure)) {}
    TransportError(TransportFailure failure, std::string type, long code, std::string message)
        : kind(failure), type(std::move(type)), code(code), message(std::move(message))
    {
    }
    TransportFailure kind;
    std::string type = "TransportFailure";
    long code = 0;
    std::string message;
    friend bool operator==(const TransportError&, const TransportError&) = default;
};

// The contract every voice transport keeps with the voice session. Main thread only; callbacks are
// set before connect() and called on the main thread.
class NativeVoiceTransport {
public:
    using Done = std::function<void(std::expected<void, TransportError>)>;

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

// The local stand-in of the generative-model service's live voice endpoint.

#pragma once

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Local/LocalBackend.h"

#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

namespace CloudBackend {

// The path of the generative-model service's live endpoint; the service location follows it.
inline constexpr std::string_view liveSessionPath = "/ws/google.firebase.vertexai.v1beta.LlmBidiService/BidiGenerateContent/locations/";

struct LiveSessionOptions {
    // On 127.0.0.1; 0: a free port.
    int port = 0;
    // Each accepted setup, as the client sent it (tests look at it); called on the session's thread.
    std::function<void(const DesktopCore::JSONValue& setup)> onSetup;
};

// A stand-in of the generative-model service's live endpoint, so direct voice conversations run
// locally: WebSocket sessions (RFC 6455) for callers with a valid ID token of the engine
// ("Authorization: Firebase <token>"). The first message must be a "setup" naming a model; it is
// answered with "setupComplete". From then on the stand-in listens to the realtime audio and, once
// an utterance is followed by 0.6 s of quiet, says it back: the utterance as the model's 24 kHz
// audio, then a completed turn with usage figures. Context, tool responses and other messages are
// taken and not answered. One thread a session; stopping closes every session.
class LiveSessionServer {
public:
    static std::expected<std::unique_ptr<LiveSessionServer>, BackendError> start(std::shared_ptr<LocalBackend> backend,
                                                                                 LiveSessionOptions options = {});
    ~LiveSessionServer();
    LiveSessionServer(const LiveSessionServer&) = delete;
    LiveSessionServer& operator=(const LiveSessionServer&) = delete;

    // "ws://127.0.0.1:<port>".
    std::string baseURL() const;
    void stop();

private:
    struct State;
    explicit LiveSessionServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace CloudBackend

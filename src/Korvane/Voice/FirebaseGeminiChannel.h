// The direct Gemini route of a voice conversation: the live endpoint, its credentials and the channel over it.

#pragma once

#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/Voice/GeminiChannel.h"
#include "Korvane/Voice/GeminiEventInbox.h"
#include "Korvane/Voice/GeminiLiveProtocol.h"
#include "Korvane/Voice/VoiceTimers.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace Korvane {

// Where and as whom a direct conversation reaches the generative-model service's live endpoint.
struct GeminiLiveService {
    using Headers = RelaySocket::Headers;
    // The WebSocket address of the live endpoint in the service location.
    std::string url;
    // The live model's full resource name.
    std::string model;
    // The request headers of one connection (the project's key, the signed-in user's token, an
    // attestation token where the edition has one), worked out off the main thread and handed back
    // on it; none when the user cannot be vouched for.
    std::function<void(std::function<void(std::optional<Headers>)>)> headers;
};

// The direct route: one live session of the generative-model service over a WebSocket of our
// own. Open once the service has answered the setup; the stream of events ends when the session
// closes or sends what cannot be read.
class FirebaseGeminiChannel final : public GeminiChannel {
public:
    using Connected = std::function<void(std::expected<std::unique_ptr<FirebaseGeminiChannel>, GeminiFailure>)>;

    static void connect(const RelaySocketFactory& sockets, std::shared_ptr<VoiceTimers> timers, const GeminiLiveService& service,
                        const NativeVoiceConfiguration& configuration, Connected done);
    ~FirebaseGeminiChannel() override;

    void setHandlers(Handlers handlers) override;
    void sendAudio(std::span<const std::uint8_t> pcm) override;
    void sendTurns(const std::vector<GeminiTurn>& turns, bool turnComplete) override;
    void sendToolResponse(const std::string& name, const std::string& id, const std::string& output) override;
    void close() override;

private:
    struct Route;
    explicit FirebaseGeminiChannel(std::unique_ptr<RelaySocket> socket);
    void receive(std::string_view text);
    void end(std::optional<GeminiFailure> failure);

    std::unique_ptr<RelaySocket> socket_;
    std::shared_ptr<Route> route_;
    GeminiEventInbox inbox_;
};

} // namespace Korvane

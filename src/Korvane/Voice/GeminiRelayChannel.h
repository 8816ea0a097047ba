// The channel of a Gemini voice conversation through the platform's relay.

#pragma once

#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/Voice/GeminiChannel.h"
#include "Korvane/Voice/GeminiEventInbox.h"
#include "Korvane/Voice/VoiceTimers.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Korvane {

// The relay route: ticket first, open on "ready"; a first answer other than "ready" closes with
// 1008, none within 30 s with 1001, the end of the conversation with 1000.
class GeminiRelayChannel final : public GeminiChannel {
public:
    static constexpr std::chrono::milliseconds handshakeLimit{30'000};
    using Connected = std::function<void(std::expected<std::unique_ptr<GeminiRelayChannel>, GeminiFailure>)>;

    static void connect(const RelaySocketFactory& sockets, std::shared_ptr<VoiceTimers> timers, const std::string& url,
                        const std::string& origin, const std::string& ticket, Connected done);
    ~GeminiRelayChannel() override;

    void setHandlers(Handlers handlers) override;
    void sendAudio(std::span<const std::uint8_t> pcm) override;
    void sendTurns(const std::vector<GeminiTurn>& turns, bool turnComplete) override;
    void sendToolResponse(const std::string& name, const std::string& id, const std::string& output) override;
    void close() override;

private:
    struct Handshake;
    explicit GeminiRelayChannel(std::unique_ptr<RelaySocket> socket);
    void receive(std::string text);
    void end(GeminiFailure failure);

    std::unique_ptr<RelaySocket> socket_;
    std::shared_ptr<Handshake> route_;
    GeminiEventInbox inbox_;
};

} // namespace Korvane

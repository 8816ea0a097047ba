// The channels a Gemini voice conversation speaks through: their common contract, the event inbox and the relay
// channel.

#pragma once

#include "Korvane/Audio/RelaySocket.h"
#include "Korvane/Voice/GeminiRelayProtocol.h"
#include "Korvane/Voice/VoiceTimers.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace Korvane {

// Why the Gemini transport could not go on.
enum class GeminiFailure {
    // The audio engine cannot be prepared.
    audio,
    // A context file name is not acceptable.
    context,
    // The relay did not accept the connection, or reported a failure later.
    relay,
    // The model service's live session could not be opened, or ended.
    session,
    // A context file could not be loaded.
    contextLoad,
    cancelled,
};

// A live connection to the model: audio, context turns and tool answers out, events in.
class GeminiChannel {
public:
    struct Handlers {
        std::function<void(GeminiLiveEvent)> onEvent;
        // The stream of events ended: with a failure, or none when it finished normally (the
        // service closed the session). Never called after close().
        std::function<void(std::optional<GeminiFailure>)> onEnd;
    };

    virtual ~GeminiChannel() = default;
    // Events that arrived before are delivered now, in order.
    virtual void setHandlers(Handlers handlers) = 0;
    virtual void sendAudio(std::span<const std::uint8_t> pcm) = 0;
    virtual void sendTurns(const std::vector<GeminiTurn>& turns, bool turnComplete) = 0;
    virtual void sendToolResponse(const std::string& name, const std::string& id, const std::string& output) = 0;
    virtual void close() = 0;
};

// The receiving side every channel keeps: events wait until the handlers are set and then arrive in
// order, the end is told once, and nothing is told after close.
class GeminiEventInbox {
public:
    void setHandlers(GeminiChannel::Handlers handlers);
    void deliver(GeminiLiveEvent event);
    void end(std::optional<GeminiFailure> failure);
    void close() { closed_ = true; }
    bool closed() const { return closed_; }
    // Ended or closed: nothing more goes out or comes in.
    bool over() const { return closed_ || ended_; }

private:
    GeminiChannel::Handlers handlers_;
    std::deque<GeminiLiveEvent> waiting_;
    bool ended_ = false;
    std::optional<GeminiFailure> endedWith_;
    bool closed_ = false;
};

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

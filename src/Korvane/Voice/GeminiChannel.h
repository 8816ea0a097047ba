// The contract of a channel a Gemini voice conversation speaks through, with the failures it ends on.

#pragma once

#include "Korvane/Voice/GeminiRelayProtocol.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

} // namespace Korvane

// The application's relay to the backend's streaming AI function.

#pragma once

#include "DesktopAgent/Model/AgentError.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <functional>
#include <string_view>

namespace DesktopAgent {

// The application's relay to the backend's streaming AI function, through which every cloud model
// turn and every backend-side tool call travels.
class ProviderTransport {
public:
    // Receives each message the backend streams; may be called from any thread, one at a time.
    using ChunkHandler = std::function<void(const DesktopCore::JSONValue& message)>;

    virtual ~ProviderTransport() = default;

    // Sends the payload (always an object) for `mode` ("model", "retrieval", "image",
    // "provider-files", "task-completion", "chat-title") and blocks until the call ends. Every
    // streamed message reaches onChunk, in arrival order, before this returns; the result is the
    // call's final answer as it came. A backend failure is AgentError::Provider with the backend's
    // canonical code name ("unavailable", "deadline-exceeded", "internal", ...) and its structured
    // data as details; a cancelled `token` ends the call with a stop (AgentError::isStop: the
    // backend relay reports it as aborted).
    virtual std::expected<DesktopCore::JSONValue, AgentError> stream(std::string_view mode,
                                                                     const DesktopCore::JSONValue& body,
                                                                     const ChunkHandler& onChunk,
                                                                     const DesktopCore::CancellationToken& token) = 0;
};

} // namespace DesktopAgent

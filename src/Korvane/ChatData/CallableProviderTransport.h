// The agent's road to cloud models through the backend's streaming response function.

#pragma once

#include "DesktopAgent/Model/ProviderTransport.h"

#include "CloudBackend/BackendError.h"
#include "CloudBackend/Functions.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Korvane {

class FunctionGroupRouter;

// The agent's road to cloud models: every relay request goes to the backend function
// "generateAIResponse" as a streaming call (920 s), and its streamed messages come back while they
// arrive. Holds no state of its own; safe to share between threads.
class CallableProviderTransport final : public DesktopAgent::ProviderTransport {
public:
    using FunctionsProvider = std::function<std::shared_ptr<CloudBackend::Functions>()>;

    static constexpr std::string_view functionName = "generateAIResponse";
    static constexpr double timeoutSeconds = 920;
    // User-perceived characters of the body's compact JSON text; exactly this many pass.
    static constexpr std::size_t maximumBodyCharacters = 12'000'000;

    // `functions` none: the configured backend's functions of the edition's region; `router`
    // none: FunctionGroupRouter::shared().
    explicit CallableProviderTransport(FunctionsProvider functions = {}, const FunctionGroupRouter* router = nullptr);

    // "model", "retrieval", "image", "provider-files", "task-completion", "chat-title".
    static const std::set<std::string, std::less<>>& relayModes();
    // The refusal of a request before anything is sent: a mode outside relayModes or a body that
    // is no object ("INVALID_REQUEST"), or a body whose JSON text is too long ("PAYLOAD_TOO_LARGE").
    static std::optional<DesktopAgent::AgentError> checkRequest(std::string_view mode,
                                                                const DesktopCore::JSONValue& body);
    // Whether the text has at most maximumBodyCharacters user-perceived characters, counted once.
    static bool bodyFits(std::string_view jsonText);
    // A backend failure as the agent reports it: the callable's status as its code text
    // ("invalid-argument", ..., "unknown" for 0, 2 and anything else), its message and details; a
    // transport failure is "deadline-exceeded" when it timed out, else "unavailable".
    static DesktopAgent::AgentError providerError(const CloudBackend::BackendError& error);

    // A cancelled token or cancelled routing ends the call with AgentError::aborted().
    std::expected<DesktopCore::JSONValue, DesktopAgent::AgentError> stream(std::string_view mode,
                                                                           const DesktopCore::JSONValue& body,
                                                                           const ChunkHandler& onChunk,
                                                                           const DesktopCore::CancellationToken& token) override;
    // As stream(), with the streamed messages dropped.
    std::expected<DesktopCore::JSONValue, DesktopAgent::AgentError> request(std::string_view mode,
                                                                            const DesktopCore::JSONValue& body,
                                                                            const DesktopCore::CancellationToken& token = {});

private:
    FunctionsProvider functions_;
    const FunctionGroupRouter* router_;
};

} // namespace Korvane

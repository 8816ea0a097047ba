// The backend relay paired with the chat turn it serves.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Model/ProviderTransport.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"
#include "DesktopCore/JSONValue.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace DesktopAgent {

// The backend context of the chat turn the agent works for.
struct ProviderTurn {
    std::string chatId;
    std::string chatberichtId;
    std::string interactionId;
    std::string locale;
    // The application passes "production".
    std::string env;
    std::string language;
    // Nothing may be sent to the backend.
    bool offline = false;

    friend bool operator==(const ProviderTurn&, const ProviderTurn&) = default;
};

// A transport paired with the turn it serves. Stamps the turn's context and a fresh request id on
// every payload, refuses to send offline, turns an answer that reports failure into an error, and
// retries transient failures while nothing has been streamed. Holds no mutable state; copies share
// the transport.
struct ProviderBridge {
    std::shared_ptr<ProviderTransport> transport;
    ProviderTurn turn;
    // Times the waits between attempts.
    std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared();
    // Makes each attempt's "requestId".
    IdentifierSource newRequestId = newUUIDString;

    // Sends the payload for `mode` and gives the answer's "data" (the whole answer when it has
    // none). Fails with AgentError::offline() without calling the transport when the turn is
    // offline; with AgentError::Provider "failed-precondition" when the answer's "success" is
    // false; with the transport's error otherwise. A provider error coded "unavailable",
    // "deadline-exceeded" or "internal" is retried, after 0.5 s and then 1.0 s, as long as no
    // message was streamed and its details do not name "CONNECTION_LOST_AFTER_SLEEP" or
    // "MODEL_STEP_TIMEOUT": at most three attempts.
    std::expected<DesktopCore::JSONValue, AgentError> request(std::string_view mode,
                                                              DesktopCore::JSONValue::Object payload,
                                                              const ProviderTransport::ChunkHandler& onChunk,
                                                              const DesktopCore::CancellationToken& token) const;
};

} // namespace DesktopAgent

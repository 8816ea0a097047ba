// A chat model served by the local Ollama server.

#pragma once

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Ollama/OllamaClient.h"

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// A model served by the local Ollama server. Each stream sends one "api/chat" request, passes text
// and reasoning on as chunks while they arrive, gathers the tool calls, and ends with one final AI
// message. The value is immutable and may serve several streams at once.
class OllamaChatModel final : public ChatModel {
public:
    static constexpr std::string_view providerName = "Ollama";
    // Output limit when the request sets none; also the context size when none usable is known.
    static constexpr std::int64_t defaultTokens = 8192;
    static constexpr std::int64_t smallestContextTokens = 2048;
    static constexpr std::int64_t largestContextTokens = 32768;
    static constexpr std::string_view toolImagesText = "Images from the tool results above:";

    // A leading "ollama:" is dropped from the identifier. `identifiers` makes the message ids and
    // the ids of tool calls that arrive without one.
    OllamaChatModel(std::string_view identifier, std::shared_ptr<const OllamaClient> client,
                    std::int64_t contextTokens, bool supportsVision,
                    IdentifierSource identifiers = randomIdentifiers());

    // The context size to use for a model whose server reports `reported`: 8192 when unknown or
    // below 2048, else the reported length capped at 32768.
    static std::int64_t effectiveContextTokens(std::optional<std::int64_t> reported);

    std::string identifier() const override { return identifier_; }
    std::string provider() const override { return std::string(providerName); }
    bool isLocal() const override { return true; }
    std::optional<std::int64_t> maxInputTokens() const override { return contextTokens_; }
    bool supportsVision() const { return supportsVision_; }

    std::expected<void, AgentError> stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                           const DesktopCore::CancellationToken& token) const override;

    // The "api/chat" body of a request.
    DesktopCore::JSONValue requestBody(const ModelRequest& request) const;

    // The server's chat messages for an agent history. Images travel only when `includeImages`:
    // a user message carries its own; those that tool results return are gathered into one user
    // message placed after the run of tool results.
    static DesktopCore::JSONValue::Array ollamaMessages(const std::vector<AgentMessage>& messages, bool includeImages);
    // Appends the user message carrying the pending tool images, if there are any, and empties the
    // pending list.
    static void flushToolImages(std::vector<std::string>& pendingImages, DesktopCore::JSONValue::Array& messages);

private:
    std::string identifier_;
    std::shared_ptr<const OllamaClient> client_;
    std::int64_t contextTokens_;
    bool supportsVision_;
    IdentifierSource identifiers_;
};

} // namespace DesktopAgent

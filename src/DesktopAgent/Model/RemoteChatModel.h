// A cloud model reached through the backend relay.

#pragma once

#include "DesktopAgent/Model/ChatModel.h"
#include "DesktopAgent/Model/ModelStream.h"
#include "DesktopAgent/Model/ProviderBridge.h"

#include "DesktopCore/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace DesktopAgent {

// A cloud model, reached through the backend relay in mode "model". Its stream: the relayed
// "model_chunk" messages as chunk events, at most one chunk made from the final text when nothing
// was streamed, then the final AI message.
class RemoteChatModel final : public ChatModel {
public:
    static constexpr std::size_t maximumStopSequences = 8;

    RemoteChatModel(std::string identifier, std::string provider, std::optional<std::int64_t> maxInputTokens,
                    ProviderBridge bridge);

    std::string identifier() const override { return identifier_; }
    std::string provider() const override { return provider_; }
    bool isLocal() const override { return false; }
    std::optional<std::int64_t> maxInputTokens() const override { return maxInputTokens_; }
    const ProviderBridge& bridge() const { return bridge_; }

    std::expected<void, AgentError> stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                           const DesktopCore::CancellationToken& token) const override;

    // The relay payload of a turn, before the bridge stamps turn and request id on it.
    DesktopCore::JSONValue::Object payload(const ModelRequest& request) const;

private:
    std::expected<void, AgentError> runTurn(const ModelRequest& request, const ModelEventSink& emit,
                                            const DesktopCore::CancellationToken& token) const;

    std::string identifier_;
    std::string provider_;
    std::optional<std::int64_t> maxInputTokens_;
    ProviderBridge bridge_;
};

} // namespace DesktopAgent

// A chat model as the agent calls it: the request, the streamed events and the model.

#pragma once

#include "DesktopAgent/Model/AgentError.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Model/ModelChunk.h"
#include "DesktopAgent/Tools/ToolContract.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace DesktopAgent {

// One call of a model.
struct ModelRequest {
    // Which part of the agent asks.
    enum class Role { main, subagent, auxiliary };

    // Oldest first.
    std::vector<AgentMessage> messages;
    std::vector<ToolDefinition> tools;
    // The provider's own tool declarations, passed through unchanged.
    std::vector<DesktopCore::JSONValue> nativeTools;
    Role role = Role::main;
    std::optional<std::int64_t> maxOutputTokens;
    // Handed to the provider as it is.
    std::optional<std::string> reasoningEffort;
    std::vector<std::string> stop;

    static std::string_view rawValue(Role role);
    static std::optional<Role> roleFromRawValue(std::string_view text);

    friend bool operator==(const ModelRequest&, const ModelRequest&) = default;
};

inline std::string_view rawValue(ModelRequest::Role role) { return ModelRequest::rawValue(role); }

// What a model stream delivers: pieces of the answer, then the complete AI message.
struct ModelEvent {
    std::variant<ModelChunk, AgentMessage> value;

    static ModelEvent chunk(ModelChunk chunk) { return ModelEvent{std::move(chunk)}; }
    static ModelEvent final(AgentMessage message) { return ModelEvent{std::move(message)}; }

    // The payload when the event is of that case, else null.
    const ModelChunk* chunkValue() const { return std::get_if<ModelChunk>(&value); }
    const AgentMessage* finalValue() const { return std::get_if<AgentMessage>(&value); }

    friend bool operator==(const ModelEvent&, const ModelEvent&) = default;
};

// Takes the event as an rvalue: a handler may move from it, and a stream that delivers many
// events passes each without a copy or a move of its own.
using ModelEventHandler = std::function<void(ModelEvent&& event)>;

// The one interface through which the run talks to a language model.
class ChatModel {
public:
    virtual ~ChatModel() = default;

    // The model's identifier as its provider knows it.
    virtual std::string identifier() const = 0;
    // The provider's name ("Ollama" for the local model).
    virtual std::string provider() const = 0;
    // True only for a model that runs on this computer.
    virtual bool isLocal() const = 0;
    // The context window in tokens, when known.
    virtual std::optional<std::int64_t> maxInputTokens() const = 0;

    // One model call, blocking until its stream ends. onEvent receives, on the calling thread and in
    // order, zero or more chunks and then one final message; the result is the error that ended the
    // stream, if any (events already delivered stay delivered). Cancelling `token` is how a
    // consumer stops reading: the call ends promptly with an error and no further events.
    virtual std::expected<void, AgentError> stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                                   const DesktopCore::CancellationToken& token) const = 0;

    // The final message of one call, for callers that need only that: the last final event, or
    // AgentError::model("Het model gaf geen antwoord.") when there was none; a stream error unchanged.
    std::expected<AgentMessage, AgentError> complete(const ModelRequest& request,
                                                     const DesktopCore::CancellationToken& token) const;
};

} // namespace DesktopAgent

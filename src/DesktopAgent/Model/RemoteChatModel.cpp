// How a cloud model's turn is sent through the relay and its streamed messages turned into events.

#include "DesktopAgent/Model/RemoteChatModel.h"

#include "DesktopAgent/Model/ToolCallAccumulator.h"

#include <algorithm>
#include <mutex>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// What the relay's streamed messages have told so far; filled on the transport's thread.
struct StreamState {
    std::mutex lock;
    ToolCallAccumulator accumulator;
    // Set once a chunk brought non-empty text; runTurn then makes no chunk from the final message.
    bool text = false;

    void record(const ModelChunk& chunk)
    {
        // The transport may deliver from any thread, so both members are written under the lock
        // that runTurn takes to read them.
        const std::lock_guard guard(lock);
        if (!chunk.text.empty()) text = true;
        for (const auto& fragment : chunk.toolCallChunks) accumulator.add(fragment);
    }
};

// Reasoning parts are the model's own; they are not sent back to the provider.
AgentMessage withoutThoughts(AgentMessage message)
{
    if (message.role != AgentMessage::Role::ai) return message;
    if (auto* parts = message.content.arrayValue()) {
        // Only a part whose "thought" is boolean true goes; a part without that member stays.
        // Content that is a plain string has no parts and passes unchanged.
        std::erase_if(*parts, [](const JSONValue& part) {
            const JSONValue* thought = part["thought"];
            return thought && thought->boolValue() == true;
        });
    }
    return message;
}

std::string lowercased(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

RemoteChatModel::RemoteChatModel(std::string identifier, std::string provider,
                                 std::optional<std::int64_t> maxInputTokens, ProviderBridge bridge)
    : identifier_(std::move(identifier)), provider_(std::move(provider)), maxInputTokens_(maxInputTokens),
      bridge_(std::move(bridge))
{
}

JSONValue::Object RemoteChatModel::payload(const ModelRequest& request) const
{
    JSONValue::Object model{{"identifier", identifier_}};
    if (request.reasoningEffort) model.insertOrAssign("reasoningEffort", *request.reasoningEffort);

    // Native tools alone count too. Without either kind the requested role is replaced by
    // auxiliary and the payload has no "tools" key; with native tools only, "functions" is an
    // empty array.
    const bool offersTools = !request.tools.empty() || !request.nativeTools.empty();
    JSONValue::Array messages;
    messages.reserve(request.messages.size());
    for (const auto& message : request.messages) messages.push_back(withoutThoughts(message).providerJSON());

    JSONValue::Object payload{
        {"model", JSONValue(std::move(model))},
        {"role", offersTools ? ModelRequest::rawValue(request.role) : ModelRequest::rawValue(ModelRequest::Role::auxiliary)},
        {"messages", JSONValue(std::move(messages))},
    };
    if (offersTools) {
        JSONValue::Array functions;
        functions.reserve(request.tools.size());
        for (const auto& tool : request.tools) functions.push_back(tool.providerJSON());
        payload.insertOrAssign("tools", JSONValue::object({
                                            {"functions", JSONValue(std::move(functions))},
                                            {"native", JSONValue(JSONValue::Array(request.nativeTools))},
                                        }));
    }

    JSONValue::Object callOptions;
    if (request.maxOutputTokens) callOptions.insertOrAssign("maxOutputTokens", *request.maxOutputTokens);
    if (!request.stop.empty()) {
        JSONValue::Array stop;
        // Sequences past the limit are left out without an error: of 10 given, the first 8 are
        // sent.
        const std::size_t count = std::min(request.stop.size(), maximumStopSequences);
        for (std::size_t i = 0; i < count; ++i) stop.emplace_back(request.stop[i]);
        callOptions.insertOrAssign("stop", JSONValue(std::move(stop)));
    }
    // The comparison ignores ASCII case, so "Anthropic" matches as well. This entry alone makes
    // callOptions non-empty, so such a payload has the key on every turn; other providers get it
    // only with an output limit or a stop sequence.
    if (lowercased(provider_) == "anthropic")
        callOptions.insertOrAssign("cache_control", JSONValue::object({{"type", "ephemeral"}}));
    if (!callOptions.empty()) payload.insertOrAssign("callOptions", JSONValue(std::move(callOptions)));
    return payload;
}

std::expected<void, AgentError> RemoteChatModel::stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                                        const DesktopCore::CancellationToken& token) const
{
    // The turn runs on the worker thread of runModelStream, while onEvent is called on this one.
    // runTurn gets the producer's token, so it is also told to stop when the consumer leaves
    // early.
    return runModelStream(
        [&](const ModelEventSink& emit, const DesktopCore::CancellationToken& producerToken) {
            return runTurn(request, emit, producerToken);
        },
        onEvent, token);
}

std::expected<void, AgentError> RemoteChatModel::runTurn(const ModelRequest& request, const ModelEventSink& emit,
                                                         const DesktopCore::CancellationToken& token) const
{
    // The handler refers to this local and to emit, which works because the transport delivers
    // every message before request returns.
    StreamState state;
    const auto handleStreamMessage = [&](const JSONValue& message) {
        const JSONValue* type = message["type"];
        const JSONValue* chunkValue = message["chunk"];
        // Other messages are dropped here, but the bridge has already counted them, so they too
        // rule out a retry.
        if (!type || type->stringValue() == nullptr || *type->stringValue() != "model_chunk" || !chunkValue) return;
        ModelChunk chunk = ModelChunk::fromJSON(*chunkValue);
        // Must come before the emit below, which moves the chunk away.
        state.record(chunk);
        emit(ModelEvent::chunk(std::move(chunk)));
    };

    auto answer = bridge_.request("model", payload(request), handleStreamMessage, token);
    if (!answer) return std::unexpected(std::move(answer).error());

    const JSONValue* messageValue = (*answer)["message"];
    auto message = messageValue ? AgentMessage::fromProviderJSON(*messageValue) : std::nullopt;
    if (!message) return std::unexpected(AgentError::model("Het model gaf een onleesbaar antwoord."));

    bool streamedText = false;
    {
        const std::lock_guard guard(state.lock);
        // The final message's own calls win; the streamed fragments are used only when it has
        // none, so a call is not listed twice.
        if (message->toolCalls.empty()) message->toolCalls = state.accumulator.calls();
        streamedText = state.text;
    }
    // A message with tool calls gets no such chunk even if it has text; text that was not streamed
    // then reaches the consumer only in the final event.
    if (!streamedText && message->toolCalls.empty()) {
        std::string text = message->text();
        if (!text.empty()) emit(ModelEvent::chunk(ModelChunk::make(message->id, std::move(text))));
    }
    emit(ModelEvent::final(std::move(*message)));
    return {};
}

} // namespace DesktopAgent

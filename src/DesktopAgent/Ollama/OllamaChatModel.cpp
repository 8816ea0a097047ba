#include "DesktopAgent/Ollama/OllamaChatModel.h"

#include "DesktopAgent/Model/ModelStream.h"

#include "DesktopCore/Expected.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

// The base64 payloads of the message's data-URL images; other addresses are dropped.
std::vector<std::string> imagePayloads(const AgentMessage& message)
{
    std::vector<std::string> payloads;
    for (const auto& url : message.imageURLs()) {
        if (!url.starts_with("data:image/")) continue;
        const auto comma = url.find(',');
        if (comma == std::string::npos) continue;
        payloads.push_back(url.substr(comma + 1));
    }
    return payloads;
}

JSONValue stringArray(std::vector<std::string> texts)
{
    JSONValue::Array array;
    array.reserve(texts.size());
    for (auto& text : texts) array.emplace_back(std::move(text));
    return array;
}

// What one answer line adds to the turn.
struct LinePieces {
    std::string content;
    std::string thinking;
    std::vector<ToolCall> calls;
};

LinePieces readLine(JSONValue& line, const IdentifierSource& identifiers)
{
    LinePieces pieces;
    JSONValue* message = line["message"];
    if (!message) return pieces;
    if (auto* content = (*message)["content"]; content && content->stringValue())
        pieces.content = std::move(*content->stringValue());
    if (auto* thinking = (*message)["thinking"]; thinking && thinking->stringValue())
        pieces.thinking = std::move(*thinking->stringValue());
    auto* calls = (*message)["tool_calls"];
    if (!calls || !calls->arrayValue()) return pieces;
    for (auto& element : *calls->arrayValue()) {
        JSONValue* function = element["function"];
        const JSONValue* name = function ? (*function)["name"] : nullptr;
        if (!name || !name->stringValue()) continue;
        ToolCall call;
        call.name = *name->stringValue();
        call.args = JSONValue::Object();
        if (JSONValue* arguments = (*function)["arguments"]) {
            if (const std::string* text = arguments->stringValue()) {
                if (auto parsed = JSONValue::parse(*text)) call.args = std::move(*parsed);
            } else {
                call.args = std::move(*arguments);
            }
        }
        if (const JSONValue* id = element["id"]; id && id->stringValue()) {
            call.id = *id->stringValue();
        } else {
            call.id = "call_" + identifiers().substr(0, 12);
            call.madeID = true;
        }
        pieces.calls.push_back(std::move(call));
    }
    return pieces;
}

} // namespace

OllamaChatModel::OllamaChatModel(std::string_view identifier, std::shared_ptr<const OllamaClient> client,
                                 std::int64_t contextTokens, bool supportsVision, IdentifierSource identifiers)
    : identifier_(OllamaClient::bareName(identifier)),
      client_(std::move(client)),
      contextTokens_(contextTokens),
      supportsVision_(supportsVision),
      identifiers_(std::move(identifiers))
{
    assert(client_ && "OllamaChatModel needs a client");
}

std::int64_t OllamaChatModel::effectiveContextTokens(std::optional<std::int64_t> reported)
{
    if (!reported || *reported < smallestContextTokens) return defaultTokens;
    return std::min(*reported, largestContextTokens);
}

void OllamaChatModel::flushToolImages(std::vector<std::string>& pendingImages, JSONValue::Array& messages)
{
    if (pendingImages.empty()) return;
    messages.push_back(JSONValue::object({
        {"role", "user"},
        {"content", toolImagesText},
        {"images", stringArray(std::move(pendingImages))},
    }));
    pendingImages.clear();
}

JSONValue::Array OllamaChatModel::ollamaMessages(const std::vector<AgentMessage>& messages, bool includeImages)
{
    JSONValue::Array converted;
    converted.reserve(messages.size());
    std::vector<std::string> pending;
    for (const auto& message : messages) {
        std::vector<std::string> images = includeImages ? imagePayloads(message) : std::vector<std::string>();
        switch (message.role) {
        case AgentMessage::Role::human: {
            flushToolImages(pending, converted);
            JSONValue::Object object{{"role", "user"}, {"content", message.text()}};
            if (!images.empty()) object.insertOrAssign("images", stringArray(std::move(images)));
            converted.emplace_back(std::move(object));
            break;
        }
        case AgentMessage::Role::ai: {
            flushToolImages(pending, converted);
            JSONValue::Object object{{"role", "assistant"}, {"content", message.text()}};
            if (!message.toolCalls.empty()) {
                JSONValue::Array calls;
                calls.reserve(message.toolCalls.size());
                for (const auto& call : message.toolCalls)
                    calls.push_back(JSONValue::object(
                        {{"function", JSONValue::object({{"name", call.name}, {"arguments", call.args}})}}));
                object.insertOrAssign("tool_calls", std::move(calls));
            }
            converted.emplace_back(std::move(object));
            break;
        }
        case AgentMessage::Role::tool: {
            std::string text = message.text();
            converted.push_back(JSONValue::object({
                {"role", "tool"},
                {"content", text.empty() ? std::string("(no text output)") : std::move(text)},
                {"tool_name", message.name.value_or(std::string())},
            }));
            // Gathered so that the images of a run of tool results follow the last of them.
            std::ranges::move(images, std::back_inserter(pending));
            break;
        }
        case AgentMessage::Role::system:
            flushToolImages(pending, converted);
            converted.push_back(JSONValue::object({{"role", "system"}, {"content", message.text()}}));
            break;
        }
    }
    flushToolImages(pending, converted);
    return converted;
}

JSONValue OllamaChatModel::requestBody(const ModelRequest& request) const
{
    const bool think = request.reasoningEffort == "medium" || request.reasoningEffort == "high";
    JSONValue::Object options{
        {"num_predict", request.maxOutputTokens.value_or(defaultTokens)},
        {"num_ctx", contextTokens_},
    };
    if (!request.stop.empty()) options.insertOrAssign("stop", stringArray(request.stop));

    JSONValue::Object body{
        {"model", identifier_},
        {"messages", ollamaMessages(request.messages, supportsVision_)},
        {"stream", true},
        {"think", think},
        {"options", std::move(options)},
    };
    if (!request.tools.empty()) {
        JSONValue::Array tools;
        tools.reserve(request.tools.size());
        for (const auto& tool : request.tools) tools.push_back(tool.providerJSON());
        body.insertOrAssign("tools", std::move(tools));
    }
    return body;
}

std::expected<void, AgentError> OllamaChatModel::stream(const ModelRequest& request, const ModelEventHandler& onEvent,
                                                        const DesktopCore::CancellationToken& token) const
{
    const auto produce = [&](const ModelEventSink& emit,
                             const DesktopCore::CancellationToken& producerToken) -> std::expected<void, AgentError> {
        const JSONValue body = requestBody(request);
        const SharedText messageID(identifiers_());
        std::string text;
        std::string reasoning;
        std::vector<ToolCall> toolCalls;

        const auto onLine = [&](OllamaClient::ChatLine& line) {
            if (line.value) {
                LinePieces pieces = readLine(*line.value, identifiers_);
                std::ranges::move(pieces.calls, std::back_inserter(toolCalls));
                text += pieces.content;
                reasoning += pieces.thinking;
                if (pieces.content.empty() && pieces.thinking.empty()) return;
                emit.queue(ModelEvent::chunk(ModelChunk::make(messageID, std::move(pieces.content), std::move(pieces.thinking))));
                return;
            }
            text += line.content;
            reasoning += line.thinking;
            if (line.content.empty() && line.thinking.empty()) return;
            // ModelChunk::make's chunk, built where it waits.
            ModelChunk& chunk = emit.queueChunk();
            chunk.messageID = messageID;
            chunk.text = line.content;
            chunk.leadingText = line.content;
            chunk.reasoning = line.thinking;
        };
        // The chunks of one piece of the answer go over together, before the next piece is awaited.
        TRY(client_->chatLines(body, onLine, producerToken, [&emit] { emit.flush(); }));

        AgentMessage message;
        message.id = *messageID;
        message.role = AgentMessage::Role::ai;
        message.content = JSONValue(std::move(text));
        message.toolCalls = std::move(toolCalls);
        if (!reasoning.empty())
            message.additionalKwargs = JSONValue::object({{"reasoning_content", std::move(reasoning)}});
        emit(ModelEvent::finalMessage(std::move(message)));
        return {};
    };
    return runModelStream(produce, onEvent, token);
}

} // namespace DesktopAgent

// How a streamed chunk of a model's answer is read from its JSON form.

#include "DesktopAgent/Model/ModelChunk.h"

#include <fmt/format.h>

#include <algorithm>

namespace DesktopAgent {

using DesktopCore::JSONValue;

namespace {

const std::string* stringAt(const JSONValue& value, std::string_view key)
{
    const JSONValue* member = value[key];
    return member ? member->stringValue() : nullptr;
}

bool isCompleted(const JSONValue& item)
{
    const std::string* status = stringAt(item, "status");
    return status && *status == "completed";
}

struct ChunkReader {
    ModelChunk chunk;
    std::optional<std::string> capturedLeadingText;
    bool commentary = false;

    void readContentItem(const JSONValue& item)
    {
        if (const auto* text = item.stringValue()) {
            chunk.text += *text;
            return;
        }
        const std::string* type = stringAt(item, "type");
        if (!type) return;
        if (*type == "text") {
            const JSONValue* thought = item["thought"];
            const std::string* text = stringAt(item, "text");
            if (thought && thought->boolValue() == true) {
                if (text) chunk.reasoning += *text;
                return;
            }
            if (text) chunk.text += *text;
            const std::string* phase = stringAt(item, "phase");
            if (phase && *phase == "commentary") commentary = true;
        } else if (*type == "reasoning") {
            if (const std::string* reasoning = stringAt(item, "reasoning"))
                chunk.reasoning += *reasoning;
            else if (const std::string* text = stringAt(item, "text"))
                chunk.reasoning += *text;
        } else if (*type == "thinking") {
            if (const std::string* thinking = stringAt(item, "thinking")) chunk.reasoning += *thinking;
        } else if (*type == "server_tool_use" || *type == "server_tool_call" || *type == "web_search_call") {
            readServerTool(item, *type);
        }
    }

    void readServerTool(const JSONValue& item, const std::string& type)
    {
        const std::string* givenName = stringAt(item, "name");
        std::string name = givenName ? *givenName : type;
        if (const std::string* label = stringAt(item, "server_label"); label && name.find(*label) == std::string::npos)
            name = fmt::format("{}:{}", *label, name);
        const std::string* id = stringAt(item, "id");
        chunk.serverTools.push_back({id ? *id : name, name, isCompleted(item)});
        if (!capturedLeadingText) capturedLeadingText = chunk.text;
    }

    void readToolOutputs(const JSONValue* outputs)
    {
        if (!outputs) return;
        if (const auto* items = outputs->arrayValue()) {
            for (const auto& item : *items) readToolOutput(item);
        } else if (outputs->objectValue()) {
            readToolOutput(*outputs);
        }
    }

    void readToolOutput(const JSONValue& item)
    {
        const std::string* type = stringAt(item, "type");
        const std::string* id = stringAt(item, "id");
        constexpr std::string_view suffix = "_call";
        if (!type || !id || *type == "function_call" || !std::string_view(*type).ends_with(suffix)) return;
        const bool listed = std::any_of(chunk.serverTools.begin(), chunk.serverTools.end(),
                                        [&](const ModelChunk::ServerTool& tool) { return tool.id == *id; });
        if (listed) return;
        chunk.serverTools.push_back({*id, type->substr(0, type->size() - suffix.size()), isCompleted(item)});
    }

    void readFragments(const JSONValue* fragments)
    {
        const auto* items = fragments ? fragments->arrayValue() : nullptr;
        if (!items) return;
        for (const auto& item : *items) {
            ModelChunk::ToolCallChunk fragment;
            if (item.objectValue()) {
                if (const JSONValue* index = item["index"]) fragment.index = index->intValue();
                const auto text = [&](std::string_view key) {
                    const std::string* value = stringAt(item, key);
                    return value ? std::optional<std::string>(*value) : std::nullopt;
                };
                fragment.id = text("id");
                fragment.name = text("name");
                fragment.args = text("args");
            }
            chunk.toolCallChunks.push_back(std::move(fragment));
        }
    }
};

} // namespace

ModelChunk ModelChunk::make(std::optional<std::string> messageID, std::string text, std::string reasoning,
                            std::vector<ToolCallChunk> toolCallChunks, std::vector<ServerTool> serverTools)
{
    ModelChunk chunk = make(messageID ? SharedText(std::move(*messageID)) : SharedText(), std::move(text),
                            std::move(reasoning));
    chunk.toolCallChunks = std::move(toolCallChunks);
    chunk.serverTools = std::move(serverTools);
    return chunk;
}

ModelChunk ModelChunk::make(SharedText messageID, std::string text, std::string reasoning)
{
    ModelChunk chunk;
    chunk.messageID = std::move(messageID);
    chunk.leadingText = text;
    chunk.text = std::move(text);
    chunk.reasoning = std::move(reasoning);
    return chunk;
}

ModelChunk ModelChunk::fromJSON(const JSONValue& json)
{
    ChunkReader reader;
    if (const JSONValue* content = json["content"]) {
        if (const auto* text = content->stringValue()) {
            reader.chunk.text = *text;
        } else if (const auto* items = content->arrayValue()) {
            for (const auto& item : *items) reader.readContentItem(item);
        }
    }

    const JSONValue* extras = json["additional_kwargs"];
    if (extras) {
        if (const std::string* reasoning = stringAt(*extras, "reasoning_content")) reader.chunk.reasoning += *reasoning;
        reader.readToolOutputs((*extras)["tool_outputs"]);
    }
    if (const JSONValue* metadata = json["response_metadata"]) reader.readToolOutputs((*metadata)["tool_outputs"]);

    reader.readFragments(json["tool_call_chunks"]);
    if (const std::string* id = stringAt(json, "id")) reader.chunk.messageID = SharedText(*id);

    ModelChunk& chunk = reader.chunk;
    if (chunk.serverTools.empty() || (!reader.capturedLeadingText && reader.commentary))
        chunk.leadingText = chunk.text;
    else if (reader.capturedLeadingText)
        chunk.leadingText = *reader.capturedLeadingText;
    return std::move(reader.chunk);
}

} // namespace DesktopAgent

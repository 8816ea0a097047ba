// One streamed chunk of the AI message being written.

#pragma once

#include "DesktopAgent/Support/SharedText.h"

#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {

// The sizes of one chunk's text and reasoning, where many chunks' bytes lie one after another
// (each text, then its reasoning).
struct ChunkTextLengths {
    std::uint32_t text = 0;
    std::uint32_t reasoning = 0;
};

// One streamed piece of the AI message being written: visible text, reasoning, tool-call fragments
// and the provider's own server-side tools.
struct ModelChunk {
    // One tool-call fragment; a call's fragments are joined by ToolCallAccumulator.
    struct ToolCallChunk {
        // The call's position in the answer.
        std::optional<std::int64_t> index;
        std::optional<std::string> id;
        std::optional<std::string> name;
        // A piece of the arguments' JSON text.
        std::optional<std::string> args;

        friend bool operator==(const ToolCallChunk&, const ToolCallChunk&) = default;
    };

    // A tool the provider runs itself, such as its web search.
    struct ServerTool {
        std::string id;
        std::string name;
        bool completed = false;

        friend bool operator==(const ServerTool&, const ServerTool&) = default;
    };

    // The chunk's "id": the message being streamed. Shared by a stream's chunks.
    SharedText messageID;
    std::string text;
    std::string reasoning;
    std::vector<ToolCallChunk> toolCallChunks;
    // In the order met; an id is listed once.
    std::vector<ServerTool> serverTools;
    // The part of `text` before the chunk's server-side tools.
    std::string leadingText;

    // A chunk made from finished text: leadingText equals text.
    static ModelChunk make(std::optional<std::string> messageID, std::string text, std::string reasoning = {},
                           std::vector<ToolCallChunk> toolCallChunks = {}, std::vector<ServerTool> serverTools = {});
    // The same for a stream's many chunks: they share the one id.
    static ModelChunk make(SharedText messageID, std::string text, std::string reasoning = {});

    // Reads one streamed chunk object. Never fails: what it does not understand adds nothing.
    static ModelChunk fromJSON(const DesktopCore::JSONValue& chunk);

    friend bool operator==(const ModelChunk&, const ModelChunk&) = default;
};

} // namespace DesktopAgent

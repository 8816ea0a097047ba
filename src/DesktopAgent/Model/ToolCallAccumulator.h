// The joining of one answer's streamed tool-call fragments into calls.

#pragma once

#include "DesktopAgent/Support/AgentIdentifiers.h"
#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Model/ModelChunk.h"

#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {

// Joins the streamed tool-call fragments of one answer into calls. A plain value: an owner that
// fills it from one thread and reads it from another guards it.
class ToolCallAccumulator {
public:
    struct Entry {
        // "i" and the index, "id" and the id, or "i" and the position for a fragment with neither.
        std::string key;
        std::optional<std::string> id;
        std::string name;
        std::string args;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Merges a fragment into the entry with its key (or its id), or starts a new entry. Ids and
    // names are never overwritten once set; argument pieces are appended in arrival order.
    void add(const ModelChunk::ToolCallChunk& fragment);

    // The calls so far, in first-seen order; entries without a name are dropped. Arguments that
    // are empty give {}, arguments that are not JSON give {"__raw_arguments": text}; a call
    // without an id gets "call_" and the first 12 characters of a fresh identifier.
    std::vector<ToolCall> calls(const IdentifierSource& newIdentifier = newUUIDString) const;

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

} // namespace DesktopAgent

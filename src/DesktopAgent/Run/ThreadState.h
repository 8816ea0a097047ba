// The snapshot of an agent thread that a checkpoint stores.

#pragma once

#include "DesktopAgent/Model/AgentMessage.h"
#include "DesktopAgent/Run/AgentTodo.h"
#include "DesktopAgent/Support/JSONCoding.h"

#include "DesktopCore/JSONValue.h"
#include "DesktopCore/JSONWriter.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

// The snapshot of an agent thread that a checkpoint stores.
struct ThreadState {
    // The conversation as the model sees it.
    std::vector<AgentMessage> messages;
    std::vector<AgentTodo> todos;
    // The run's virtual files: path → content.
    std::map<std::string, std::string> files;
    // A summary of the earlier part of the conversation.
    std::optional<std::string> summary;
    // How many leading messages the summary stands for.
    std::int64_t summarizedCount = 0;

    // {"messages", "todos", "files", "summary"?, "summarizedCount"}; all but "summary" required.
    DesktopCore::JSONValue toJSON() const;
    // The text of toJSON() written straight into the writer, without building the value.
    void writeJSON(DesktopCore::JSONBytesWriter& writer) const;
    // About the size of that text, to size a buffer for it.
    std::size_t jsonSizeHint() const;
    // Takes the messages' contents and the files over instead of copying them.
    static std::expected<ThreadState, CodingError> fromJSON(DesktopCore::JSONValue&& value);
    // fromJSON of the text's JSONValue, read straight from the text (padded as JSONParser reads
    // it) without building that value. None for any text but a thread state fromJSON reads (an
    // error of either kind) and for a member given twice: fromJSON of parse() then reads it, which
    // says why it fails or which of the two it takes.
    static std::optional<ThreadState> readJSON(DesktopCore::JSONParser& parser, std::string_view text);

    friend bool operator==(const ThreadState&, const ThreadState&) = default;
};

} // namespace DesktopAgent

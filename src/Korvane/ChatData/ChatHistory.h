// What a run takes from a chat's stored messages: earlier turns, checkpoints and pictures.

#pragma once

#include "Korvane/ChatData/ChatMessage.h"
#include "Korvane/ChatData/ChatTextAnnotation.h"

#include "DesktopAgent/Model/AgentMessage.h"

#include "ToolsIntegrations/ServerBridgedTools.h"

#include "DesktopCore/AnyValue.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Korvane {

// What a run takes from a chat's stored messages: the earlier turns the model sees, the checkpoints
// those messages still name, and the pictures of earlier turns. Pure; the caller reads the messages.
struct ChatHistory {
    // Messages read for the history, earlier turns kept, messages read for image sources, earlier
    // pictures offered.
    static constexpr std::size_t historyReadLimit = 60;
    static constexpr std::size_t priorTurnLimit = 5;
    static constexpr std::size_t imageReadLimit = 24;
    static constexpr std::size_t ownImageLimit = 8;

    // The prompt a run gets: the annotated text and, for repeated documents, the instruction to answer
    // each one separately, named without a stored file's UUID prefix.
    static std::string perDocumentPrompt(std::string_view text, const std::vector<ChatTextAnnotation>& annotations,
                                         const std::vector<std::string>& repeatDocuments);

    // A human message per turn with a non-blank prompt, an AI message per finished non-empty answer.
    static std::vector<DesktopAgent::AgentMessage> history(const std::vector<ChatMessage>& turns);

    // "inputCheckpointId" then "outputCheckpointId" of each message's "deepAgent", first occurrence only.
    static std::vector<std::string> retainedCheckpointIDs(const std::vector<DesktopCore::AnyValue::Map>& documents);

    // The storage path of an image attachment (by "isImage", "type" or the file name's extension),
    // with the file name appended when the path does not end with it.
    static std::optional<std::string> imageAttachmentPath(const DesktopCore::AnyValue& attachment);
    static std::vector<std::string> imageAttachmentPaths(const DesktopCore::AnyValue::Array& attachments);
    // The same for a picture of a message sent again, which counts as one by its "type" or its
    // file name's extension only.
    static std::optional<std::string> imageAttachmentStoragePath(const DesktopCore::AnyValue& attachment);
    // The stored pictures of a message to send again: its image attachments, then its image paths,
    // each once, at most ten.
    static std::vector<std::string> resubmittedImagePaths(const ChatMessage& message);
    static constexpr std::size_t resubmittedImageLimit = 10;

    // The user's own file area: "tenantDocs/<tenant>/userDocs/<uid>/".
    static std::string ownFilePrefix(std::string_view tenant, std::string_view uid);
    // Paths under the prefix without "..", first occurrence only, the last `limit` of them.
    static std::vector<std::string> ownImagePaths(const std::vector<std::string>& paths, std::string_view prefix,
                                                  std::size_t limit = ownImageLimit);

    // What an image-generation call may build on: the turn's own pictures, and the pictures attached
    // to and generated in the earlier messages (by document id, oldest first; the turn's own message
    // left out) that lie in the user's own file area. `resolve` gives a generated picture's storage
    // path from its stored reference, none when it cannot.
    using StoragePathResolver = std::function<std::optional<std::string>(std::string_view reference)>;
    static ToolsIntegrations::ImageGenerationSources
    imageSources(const DesktopCore::AnyValue::Array& turnAttachments,
                 const std::vector<std::pair<std::string, DesktopCore::AnyValue::Map>>& earlier,
                 std::string_view messageId, std::string_view ownPrefix, std::optional<std::string> imageModel,
                 const StoragePathResolver& resolve);
};

} // namespace Korvane

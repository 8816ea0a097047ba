// The chat work the cloud projects pages ask of their host: the project's chats, opening, starting
// and moving one.

#pragma once

#include "Korvane/ChatData/FlamelinkStore.h"
#include "Korvane/ChatData/NativeChatSummary.h"
#include "Korvane/Workspace/NativeProjectsModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

class L10n;
class WorkspaceModel;

// The chat work the cloud projects pages ask of their host.
struct ProjectChatActions {
    std::function<void(const std::string& projectId, std::function<void(NativeProjectsModel::Result<std::vector<NativeChatSummary>>)>)> chats;
    // Opens the chat; `done` gets the text to show when it could not, none when it did.
    std::function<void(const std::string& chatId, std::function<void(std::optional<std::string>)> done)> open;
    std::function<bool(const Project&)> start;
    // Starts a chat with one of the project's assistants in the project; `done` gets the text to
    // show when it could not start, none when it did.
    std::function<void(const ProjectAssistant&, const Project&, std::function<void(std::optional<std::string>)> done)> startAssistant;
    std::function<void(const std::string& chatId, const std::optional<std::string>& projectId)> moved;

    // Bound to the window: the user's own chats of the project from "chats", opening and starting;
    // an assistant's record is read through the library's backend functions.
    static ProjectChatActions over(WorkspaceModel& workspace, FlamelinkStore::DatabaseProvider databases,
                                   std::shared_ptr<CloudBackend::Functions> functions, L10n& l10n);
};

} // namespace Korvane

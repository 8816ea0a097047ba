// Everything a local run's system prompts are built from.

#pragma once

#include "DesktopAgent/Goals/DesktopGoal.h"
#include "DesktopAgent/Store/StoreRecords.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DesktopAgent {

// Everything a run's system prompts are built from.
struct DesktopPromptInput {
    std::string systemPrompt;
    // Placed after systemPrompt.
    std::string additionalSystemPrompt;
    // Picks the catalogue texts and the day and month names.
    std::string language;
    // Host path of the chat's approved folder.
    std::optional<std::string> workspacePath;
    bool commandsEnabled = false;
    bool officePython = false;
    bool localModel = false;
    bool offline = false;
    bool planMode = false;
    // Names of the files attached to the prompt, in attaching order.
    std::vector<std::string> fileNames;
    std::optional<DesktopProject> project;
    // The project's further folders by mount name; tools see them under "/project-folders/".
    std::map<std::string, std::filesystem::path> projectMounts;
    std::optional<DesktopGoal> goal;
    std::optional<std::string> localDocumentsPrompt;
    std::optional<std::string> offlineAttachmentsPrompt;
    // Installed integrations are chosen anew for each model call.
    bool dynamicTools = false;
    // Gives every date in the prompt.
    std::chrono::system_clock::time_point now;
};

} // namespace DesktopAgent

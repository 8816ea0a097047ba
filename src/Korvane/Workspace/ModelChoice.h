// Which model a chat's turn runs on when nobody picks one, and how local models are named.

#pragma once

#include "Korvane/Workspace/DesktopModel.h"

#include "DesktopAgent/Ollama/OllamaClient.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// Which model a chat's turn runs on when nobody picks one now, and how the local server's models
// are named. Pure rules; the workspace holds the inputs.
class ModelChoice {
public:
    static constexpr std::string_view newChatKey = "__new__";
    static constexpr std::string_view defaultLocalModel = "qwen3-vl:4b-instruct";
    static constexpr std::string_view offlinePrefix = "offline-";
    static constexpr std::int64_t localContextDefault = 8192;
    static constexpr std::int64_t localContextCeiling = 32768;

    struct Inputs {
        // The user's picks in this window, by chat id or the new-chat key.
        const std::map<std::string, DesktopModel, std::less<>>* picks = nullptr;
        // The identifier stored with each chat.
        const std::map<std::string, std::string, std::less<>>* stored = nullptr;
        bool offlineMode = false;
        const std::vector<DesktopModel>* localModels = nullptr;
        // The cloud models the tenant allows now.
        std::vector<DesktopModel> available;
        // The account's favourite model identifier, for a new chat online.
        std::optional<std::string> favourite;
    };

    static std::optional<DesktopModel> model(const std::optional<std::string>& chatId, const Inputs& inputs);
    // A model of the local server: its name, " (geen tools)" when it cannot call tools, and its
    // context length kept between 2,048 (else 8,192) and 32,768 tokens.
    static DesktopModel localModel(const DesktopAgent::OllamaModelInfo& info);
};

} // namespace Korvane

// Choosing the model of a chat's turn and naming the local server's models.

#include "Korvane/Workspace/ModelChoice.h"

#include "Korvane/Workspace/ModelCatalog.h"

#include <algorithm>

namespace Korvane {

using DesktopCore::JSONValue;

// The first rule that yields a model wins: this window's pick, the stored identifier, the local
// rules when offline, the favourite, then the first cloud model.
std::optional<DesktopModel> ModelChoice::model(const std::optional<std::string>& chatId, const Inputs& inputs)
{
    static const std::vector<DesktopModel> none;
    const auto& local = inputs.localModels ? *inputs.localModels : none;
    const std::string key = chatId.value_or(std::string(newChatKey));
    if (inputs.picks)
        if (const auto found = inputs.picks->find(key); found != inputs.picks->end()) return found->second;
    // A stored identifier that matches neither a local nor a cloud model falls through to the
    // defaults below.
    if (chatId && inputs.stored)
        if (const auto found = inputs.stored->find(*chatId); found != inputs.stored->end()) {
            const auto localMatch = std::ranges::find(local, found->second, &DesktopModel::identifier);
            if (localMatch != local.end()) return *localMatch;
            if (auto cloud = ModelCatalog::model(found->second, inputs.available)) return cloud;
        }
    // From here an offline chat gets a local model or none; it does not fall on to the cloud list.
    if (inputs.offlineMode || (chatId && chatId->starts_with(offlinePrefix))) {
        const auto preferred = std::ranges::find(local, defaultLocalModel, &DesktopModel::identifier);
        if (preferred != local.end()) return *preferred;
        if (!local.empty()) return local.front();
        return std::nullopt;
    }
    // An existing chat skips the favourite and takes the first available model.
    if (!chatId && inputs.favourite)
        if (auto favourite = ModelCatalog::model(*inputs.favourite, inputs.available)) return favourite;
    if (!inputs.available.empty()) return inputs.available.front();
    return std::nullopt;
}

DesktopModel ModelChoice::localModel(const DesktopAgent::OllamaModelInfo& info)
{
    auto model = DesktopModel::local(info.name);
    model.provider = "Ollama";
    if (!info.supportsTools) model.label += " (geen tools)";
    // A missing length counts as 0, so both nothing and 1024 give 8192; 4096 stays 4096 and 131072
    // becomes 32768.
    const auto length = info.contextLength.value_or(0);
    const auto tokens = length < 2048 ? localContextDefault : std::min(length, localContextCeiling);
    // Uses the keys a catalogue entry has, as ModelCatalog::model also looks under "profile".
    model.raw = JSONValue::object({{"identifier", JSONValue(info.name)},
                                   {"profile", JSONValue::object({{"maxInputTokens", JSONValue(static_cast<double>(tokens))}})}});
    return model;
}

} // namespace Korvane

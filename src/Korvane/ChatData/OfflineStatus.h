// The offline card's line on the local model server.

#pragma once

#include <cstddef>
#include <string_view>

namespace Korvane {

// The offline card's line on the local model server, and whether it offers a retry.
struct OfflineStatus {
    // The local model the workspace prefers in offline mode.
    static constexpr std::string_view preferredModel = "qwen3-vl:4b-instruct";

    std::string_view key;
    bool offersRetry = false;

    static OfflineStatus of(bool serverReachable, std::size_t localModels)
    {
        if (serverReachable && localModels > 0) return {"OFFLINE_MODE.ACTIVE_DESCRIPTION", false};
        if (serverReachable) return {"OFFLINE_MODE.OLLAMA_NO_MODEL", true};
        return {"OFFLINE_MODE.OLLAMA_NOT_RUNNING", true};
    }
};

} // namespace Korvane

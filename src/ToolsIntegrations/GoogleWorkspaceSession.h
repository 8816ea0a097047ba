// Where the Google connector tools send their requests, and how long they wait.

#pragma once

#include "DesktopCore/HttpClient.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ToolsIntegrations {

// Where the Google connector tools send their requests. The base is a setting so that tests reach
// a local server; certificates are always checked.
struct GoogleWorkspaceSession {
    std::shared_ptr<DesktopCore::HttpClient> client = std::make_shared<DesktopCore::HttpClient>();
    std::string base = "https://www.googleapis.com";
    std::optional<std::filesystem::path> certificateAuthorities;
    std::chrono::milliseconds jsonTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds downloadTimeout = std::chrono::seconds(300);
};

} // namespace ToolsIntegrations

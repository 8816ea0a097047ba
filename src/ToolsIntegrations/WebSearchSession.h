// Where the searches the application carries out itself go, and how.

#pragma once

#include "DesktopCore/HttpClient.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ToolsIntegrations {

// Where the searches the application carries out itself go, and how. The addresses are settings
// so that a test can point them at local servers; certificates are always checked (a test hands
// its own authority).
struct WebSearchSession {
    std::shared_ptr<DesktopCore::HttpClient> client = std::make_shared<DesktopCore::HttpClient>();
    // The Wikimedia REST interface's Wikipedia base; the language edition follows.
    std::string wikimediaBase = "https://api.wikimedia.org/core/v1/wikipedia/";
    // The article address shown to the model: "{language}" is replaced, the key appended.
    std::string wikipediaArticleBase = "https://{language}.wikipedia.org/wiki/";
    // Edurep's JSON search.
    std::string edurepSearch = "https://wszoeken.edurep.kennisnet.nl/jsonsearch";
    std::optional<std::filesystem::path> certificateAuthorities;
    // Each request's whole exchange.
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // A reply larger than this is refused rather than read into memory.
    std::int64_t maximumReplyBytes = 8 * 1024 * 1024;
};

} // namespace ToolsIntegrations

// The system prompts of a local run and the catalogue and time zone they are built with.

#pragma once

#include "DesktopAgent/Prompt/DesktopPromptInput.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DesktopAgent {

class RuntimeCatalog;

// Where a prompt finds its catalogue texts and the time zone of its local date values.
struct DesktopPromptSources {
    // The catalogue texts (RuntimeCatalog::shared()); never null.
    const RuntimeCatalog* catalog = nullptr;
    // An IANA zone for the day, month and year values; none: the system's time zone.
    std::optional<std::string> timeZone;
};

// The two system prompts of a local run: the full one and a short one with only the essential
// rules (for small local models). Pure functions of their input and the catalogue.
namespace DesktopPrompt {

std::string systemPrompt(const DesktopPromptInput& input, const DesktopPromptSources& sources);
std::string compactSystemPrompt(const DesktopPromptInput& input, const DesktopPromptSources& sources);

// The base instructions, then the tool-usage and formatting guidelines and today's date.
std::string withGuidelines(std::string_view base, std::string_view language,
                           std::chrono::system_clock::time_point now, const DesktopPromptSources& sources);
// Empty without files.
std::string attachedFilesBlock(const std::vector<std::string>& fileNames);
std::string filesystemBlock(const DesktopPromptInput& input, const DesktopPromptSources& sources);
std::string projectBlock(const DesktopProject& project, std::string_view workspacePath,
                         const std::map<std::string, std::filesystem::path>& mounts);

// The catalogue language: the code when it is "nl", "en", "de" or "fr", else "en".
std::string_view catalogLanguage(std::string_view language);

} // namespace DesktopPrompt

} // namespace DesktopAgent

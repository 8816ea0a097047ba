// The rules behind the settings window's local tab.

#pragma once

#include "Korvane/Connectors/ServerAddress.h"
#include "Korvane/Localisation/TranslationCatalogs.h"

#include "DesktopAgent/Ollama/OllamaClient.h"
#include "ToolsIntegrations/MCPServerConfig.h"
#include "ToolsIntegrations/MCPServerInfo.h"

#include <QUrl>


#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::LocalMode {

using Translate = std::function<std::string(std::string_view key, const TranslationParameters& parameters)>;

// The separator of short fact lists.
inline constexpr std::string_view factSeparator = " \u00B7 ";

// The approval alert's nine lines: environment names only (sorted), never their values.
std::vector<std::string> approvalLines(const ToolsIntegrations::MCPServerConfig& config, const Translate& translate);

// "32k context · tools · vision · thinking", fixed English words.
std::string modelDetails(const DesktopAgent::OllamaModelInfo& model);

std::string_view statusKey(ToolsIntegrations::MCPServerInfo::Status status);
// The status text, the tool count while running, then any error.
std::string serverStatusLine(const ToolsIntegrations::MCPServerInfo& server, const Translate& translate);

using Korvane::validatedServerURL;

bool isSecretField(std::string_view field);
// "LOCAL.MCP.SUITES." and the preset id upper-cased, "-" as "_".
std::string suiteKey(std::string_view presetID);
// Every required field non-blank; for "nextcloud" also a valid https host.
bool canInstall(std::string_view presetID, const std::map<std::string, std::string>& values);
// Trimmed values; empty ones left out.
std::map<std::string, std::string> cleanedValues(const std::map<std::string, std::string>& values);

// A folder's last path component ("\\" read as "/"); the path itself without one.
std::string folderName(std::string_view path);
// The command-safety section's folder: the chosen one while approved, else the default, else the
// first approved one.
std::optional<std::string> commandFolder(const std::optional<std::string>& chosen, const std::vector<std::string>& roots,
                                         const std::optional<std::string>& defaultRoot);

} // namespace Korvane::LocalMode

// Why a changed file must stay out of a saved version: a secret name or content.

#pragma once

#include "DesktopCore/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace ToolsGit {

namespace SecretReason {
inline constexpr std::string_view fileName = "secret file name";
inline constexpr std::string_view content = "contains a password, key or token";
} // namespace SecretReason

// Why a changed file must stay out of a saved version, or none. `path` is relative to the
// repository root; `content` is none when the file could not be read. Contents above 50 MiB and
// binary contents are not scanned (their names still are).
std::optional<std::string> secretReason(std::string_view path, const std::optional<DesktopCore::Bytes>& content);

} // namespace ToolsGit

// Text and file-system helpers that turn a model's path into one safe to hand to git.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsGit {

// Text and file-system helpers that turn a model's path into one safe to hand to git. None runs git.

// Split at "/", empty pieces and "." dropped, ".." folding the piece before it; leading ".." kept.
std::vector<std::string> normalizedPathComponents(std::string_view path);
// `path` (its leading slashes and backslashes dropped) read against `base`, made relative to
// `root`: "" for the root itself, none when it climbs out or lands outside `root`. Both folders are
// absolute without a trailing "/" (root may be "/").
std::optional<std::string> relativePathInside(std::string_view base, std::string_view root, std::string_view path);
// The path itself when something exists there (links followed), else its nearest existing
// ancestor; "/" at the latest.
std::string nearestExistingFolder(std::string path);
// The real path (every link resolved), or none when it cannot be resolved.
std::optional<std::string> realPath(const std::string& path);
// Equal to `root` or below it ("/" contains every absolute path).
bool isInside(std::string_view path, std::string_view root);

} // namespace ToolsGit

// Small list and path rules the run pipeline shares: text-only settings, own storage paths, unique texts and tools.

#pragma once

#include "DesktopAgent/Tools/ToolContract.h"
#include "DesktopCore/AnyValue.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The entries whose value is a text; any other value is left out.
std::map<std::string, std::string> stringValues(const DesktopCore::AnyValue::Map& map);

// In order, the paths that begin with `prefix`, hold no ".." and are not yet in `seen`; kept paths join `seen`.
std::vector<std::string> pathsUnderPrefix(const std::vector<std::string>& paths, std::string_view prefix,
                                          std::set<std::string, std::less<>>& seen);

// The texts, in order, without those equal to `excluded`.
std::vector<std::string> removingText(const std::vector<std::string>& texts, std::string_view excluded);

// In order, the texts not yet in `seen`; kept texts join `seen`.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts, std::set<std::string, std::less<>>& seen);
// The texts, in order, each once: the first of equal texts is kept.
std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts);

// In order, the tools whose name is not yet in `seen`: of two tools with one name the first wins.
DesktopAgent::ToolList uniqueToolsByName(const DesktopAgent::ToolList& tools, std::set<std::string, std::less<>>& seen);

// Whether `path` is `folder` or lies within it; exact on the characters, nothing normalised.
bool isInsideFolder(std::string_view folder, std::string_view path);

} // namespace Korvane

// Paths, relationships and media entries inside an Office package.

#pragma once

#include "ToolsDocuments/ZipArchive.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ToolsDocuments {

// The lower-case picture extensions the readers count and hand on; made once, on first use.
const std::set<std::string, std::less<>>& imageExtensions();
// The text after the last "." of the last path component, or "" when there is none (".png" gives "png").
std::string pathExtension(std::string_view path);
std::string lastPathComponent(std::string_view path);

// Relationship Id to resolved part path for one source part; external targets left out. Never fails.
std::map<std::string, std::string> relationshipTargets(const ZipArchive& archive, std::string_view partPath);
std::string resolveRelationshipTarget(std::string_view target, std::string_view folder);
// (path, file name) of the pictures under folder + "/media/", in entry order.
std::vector<std::pair<std::string, std::string>> mediaEntries(const ZipArchive& archive, std::string_view folder);

} // namespace ToolsDocuments

// An Office document's charts as Markdown: headings, axes and their cached data.

#pragma once

#include "ToolsDocuments/ZipArchive.h"

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsDocuments {

// The Markdown of every chart part under folder + "/charts/", in entry order; unreadable charts are skipped.
std::vector<std::string> chartTexts(const ZipArchive& archive, std::string_view folder);
// One chart part as a heading, axis lines and a table of its cached data; none when it shows nothing.
std::optional<std::string> chartMarkdown(pugi::xml_node root);
// Point index to text, indexes 0 to 9999 only.
std::vector<std::string> chartPointValues(pugi::xml_node element);

} // namespace ToolsDocuments

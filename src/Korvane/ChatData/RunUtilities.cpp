// Small list and path rules the run pipeline shares.

#include "Korvane/ChatData/RunUtilities.h"

namespace Korvane {

// Filters lists and maps while keeping the input order of lists, and tests whether a path lies in
// a folder. The functions that take a seen set add what they keep to it, so passing one set
// through several calls removes duplicates across all those lists.
std::map<std::string, std::string> stringValues(const DesktopCore::AnyValue::Map& map)
{
    std::map<std::string, std::string> texts;
    for (const auto& [key, value] : map)
        if (const auto* text = value.stringValue()) texts.emplace(key, *text);
    return texts;
}

std::vector<std::string> pathsUnderPrefix(const std::vector<std::string>& paths, std::string_view prefix,
                                          std::set<std::string, std::less<>>& seen)
{
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        // This test comes before the insertion, so a rejected path never enters the set. Any ".."
        // counts, even inside a name such as "a..b".
        if (!path.starts_with(prefix) || path.find("..") != std::string::npos) continue;
        if (seen.insert(path).second) kept.push_back(path);
    }
    return kept;
}

std::vector<std::string> removingText(const std::vector<std::string>& texts, std::string_view excluded)
{
    std::vector<std::string> kept;
    for (const auto& text : texts)
        if (text != excluded) kept.push_back(text);
    return kept;
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts, std::set<std::string, std::less<>>& seen)
{
    std::vector<std::string> kept;
    for (const auto& text : texts)
        if (seen.insert(text).second) kept.push_back(text);
    return kept;
}

std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts)
{
    std::set<std::string, std::less<>> seen;
    // A fresh set limits the comparison to this one list.
    return uniqueStrings(texts, seen);
}

DesktopAgent::ToolList uniqueToolsByName(const DesktopAgent::ToolList& tools, std::set<std::string, std::less<>>& seen)
{
    DesktopAgent::ToolList kept;
    for (const auto& tool : tools)
        if (seen.insert(tool->definition().name).second) kept.push_back(tool);
    return kept;
}

bool isInsideFolder(std::string_view folder, std::string_view path)
{
    if (path == folder) return true;
    // The closing slash stops a sibling from matching: "/a/bc" does not lie in "/a/b". A folder
    // that already ends in one, such as "/", gets no second.
    const std::string within = folder.ends_with('/') ? std::string(folder) : std::string(folder) + '/';
    return path.starts_with(within);
}

} // namespace Korvane

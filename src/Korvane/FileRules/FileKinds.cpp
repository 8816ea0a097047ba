// Which kinds of file the filter words of the user's file library select.

#include "Korvane/FileRules/FileKinds.h"

namespace Korvane {

bool libraryCategoryAccepts(std::string_view category, NativeFileKind kind)
{
    if (category == "images") return kind == NativeFileKind::image;
    if (category == "audio") return kind == NativeFileKind::audio;
    if (category == "document") return kind == NativeFileKind::document;
    if (category == "files") return kind != NativeFileKind::image;
    return true;
}

std::optional<std::string> libraryTypeFilter(std::string_view category)
{
    if (category == "images") return "images";
    if (category == "files" || category == "document" || category == "audio") return "files";
    return std::nullopt;
}

} // namespace Korvane

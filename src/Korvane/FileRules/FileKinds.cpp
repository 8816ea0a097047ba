// Which kinds of file the filter words of the user's file library select.

#include "Korvane/FileRules/FileKinds.h"

namespace Korvane {

bool fileKindMatchesFilter(std::string_view filter, NativeFileKind kind)
{
    if (filter == "images") return kind == NativeFileKind::image;
    if (filter == "audio") return kind == NativeFileKind::audio;
    if (filter == "documents") return kind == NativeFileKind::document;
    if (filter == "files") return kind != NativeFileKind::image;
    return true;
}

std::optional<std::string> storedFileTypeForFilter(std::string_view filter)
{
    if (filter == "images") return "images";
    if (filter == "files" || filter == "documents" || filter == "audio") return "files";
    return std::nullopt;
}

} // namespace Korvane

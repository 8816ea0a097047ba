// Which kinds of file the filter words of the user's file library select.

#include "Korvane/FileRules/FileKinds.h"

namespace Korvane {

bool fileKindMatchesFilter(std::string_view word, NativeFileKind kind)
{
    if (word == "images") return kind == NativeFileKind::image;
    if (word == "audio") return kind == NativeFileKind::audio;
    if (word == "documents") return kind == NativeFileKind::document;
    if (word == "files") return kind != NativeFileKind::image;
    return true;
}

std::optional<std::string> storedFileTypeForFilter(std::string_view word)
{
    if (word == "images") return "images";
    if (word == "files" || word == "documents" || word == "audio") return "files";
    return std::nullopt;
}

} // namespace Korvane

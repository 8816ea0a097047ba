// Which kinds of file the filter words of the user's file library select, and each kind's symbol.

#include "Korvane/FileRules/FileKinds.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace Korvane {

// Answers three separate questions about library files: whether a kind passes a filter word, which
// stored type to ask the backend for, and which symbol a name gets. The stored type is coarser
// than the filter, so records fetched for "audio" or "documents" still need fileKindMatchesFilter
// to part them. fileKindSymbol looks only at the name's extension and does not use NativeFileKind.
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
    // Three words share one stored type, so the word itself must be kept for the later match by
    // kind.
    if (word == "files" || word == "documents" || word == "audio") return "files";
    return std::nullopt;
}

std::string_view fileKindSymbol(std::string_view file)
{
    // Built once, on first use. The views returned point at string literals and stay valid for the
    // whole run. Keys must be lower-case, because the extension is lowered before the lookup.
    static const std::map<std::string, std::string_view, std::less<>> symbols{
        {"pdf", "doc.richtext"},
        {"doc", "doc.text"}, {"docx", "doc.text"}, {"odt", "doc.text"}, {"rtf", "doc.text"}, {"txt", "doc.text"}, {"md", "doc.text"},
        {"xls", "tablecells"}, {"xlsx", "tablecells"}, {"csv", "tablecells"}, {"ods", "tablecells"},
        {"ppt", "rectangle.on.rectangle"}, {"pptx", "rectangle.on.rectangle"}, {"odp", "rectangle.on.rectangle"},
        {"key", "rectangle.on.rectangle"},
        {"png", "photo"}, {"jpg", "photo"}, {"jpeg", "photo"}, {"gif", "photo"}, {"webp", "photo"}, {"heic", "photo"},
        {"mp3", "waveform"}, {"wav", "waveform"}, {"m4a", "waveform"}, {"aac", "waveform"},
        {"mp4", "film"}, {"mov", "film"}, {"webm", "film"}};
    // The folders are cut off before the dot is sought, so "v1.2/readme" has no extension and
    // gives "doc".
    const auto name = file.substr(file.find_last_of('/') == std::string_view::npos ? 0 : file.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "doc";
    // For "report." this is empty, which is not in the table and gives "doc"; "a.tar.PDF" gives
    // "pdf".
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = symbols.find(extension);
    return found == symbols.end() ? std::string_view("doc") : found->second;
}

} // namespace Korvane

// The kinds of a file in the user's file library, the filter words that select them and their symbols.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The kind of a file in the user's file library.
enum class NativeFileKind { document, image, audio };

// The filter words of the user's file library, compared exactly: "images", "audio" and
// "documents" pass their own kind, "files" every kind but images, any other word every kind.
bool fileKindMatchesFilter(std::string_view word, NativeFileKind kind);
// The stored "type" of the "bestanden" records a filter word asks the backend for: "images" for
// "images", "files" for "files", "documents" and "audio", none for any other word (no restriction).
std::optional<std::string> storedFileTypeForFilter(std::string_view word);

// The symbol of a file's kind, chosen by the lower-cased last extension of its last path component;
// "doc" for any other extension or none.
std::string_view fileKindSymbol(std::string_view file);

} // namespace Korvane

// The kinds of a file in the user's file library and the filter words that select them.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane {

// The kind of a file in the user's file library.
enum class NativeFileKind { document, image, audio };

// The library categories of the user's file library, compared exactly: "images", "audio" and
// "document" pass their own kind, "files" every kind but images, any other category every kind.
bool libraryCategoryAccepts(std::string_view category, NativeFileKind kind);
// The stored "type" of the "bestanden" records a category asks the backend for: "images" for
// "images", "files" for "files", "document" and "audio", none for any other category (no restriction).
std::optional<std::string> libraryTypeFilter(std::string_view category);

} // namespace Korvane

// The documents of the approved work folder that a prompt names, read for the model's context.

#pragma once

#include "ToolsDocuments/DocumentReader.h"
#include "ToolsDocuments/LocalRetrieval.h"

#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsDocuments {

// The documents of the approved work folder that a prompt names, read on this computer for the
// model's context.
namespace WorkspaceDocuments {

inline constexpr std::size_t maxFiles = 5;
inline constexpr int maxDepth = 4;
inline constexpr std::size_t maxCandidates = 5000;
inline constexpr std::int64_t readLimit = 52'428'800;
// Folders never entered, besides every hidden one.
const std::set<std::string, std::less<>>& skippedFolders();

struct Unreadable {
    std::string file;
    std::string error;
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

struct Context {
    std::string prompt;
    std::vector<std::string> files; // display names ("/" and the path in the folder), in reading order
    std::vector<Unreadable> unreadable;
    friend bool operator==(const Context&, const Context&) = default;
};

// None when the prompt names no readable file of the folder. Fails when cancelled or when the
// composer fails; a file that cannot be read is an entry of `unreadable`. Passages are ranked with
// the process's shared embedder and vector cache when `embedding` asks for embeddings.
std::expected<std::optional<Context>, ExtractionError> context(const std::filesystem::path& workFolder, const std::string& prompt,
                                                               const DocumentReader& reader, std::optional<std::int64_t> maxChars, bool fullyLocal,
                                                               const EmbeddingChoice& embedding, const DesktopCore::CancellationToken& token = {});

// Readable documents of the folder, breadth first, as paths relative to it ("rapporten/begroting.xlsx").
// Links inside it are never followed, though the work folder may be one; hidden and skipped folders are
// never entered.
std::vector<std::string> candidates(const std::filesystem::path& workFolder, int deepestLevel);
// The texts of the prompt's "@" mentions, in order.
std::vector<std::string> mentions(std::string_view prompt);
// The candidates the prompt names, in the order they were chosen: mentions, paths, file names, base names.
std::vector<std::string> mentionedFiles(std::string_view prompt, std::vector<std::string> candidates, std::size_t limit);
// Both texts normalised; the word stands between non-word characters or the text's ends.
bool containsWord(std::string_view normalisedText, std::string_view normalisedWord);

// Whether a prompt asks for a file to be created, changed, moved or removed (Dutch, English, German, French).
bool requestsFileChange(std::string_view prompt);

} // namespace WorkspaceDocuments

} // namespace ToolsDocuments

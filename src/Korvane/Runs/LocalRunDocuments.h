// What a local model reads of a turn's documents besides the text.

#pragma once

#include "ToolsDocuments/DocumentReader.h"
#include "ToolsDocuments/LocalAttachments.h"
#include "ToolsDocuments/LocalRetrieval.h"
#include "ToolsDocuments/WorkspaceDocuments.h"

#include "DesktopCore/CancellationToken.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane {

// What a local model reads of a turn's documents besides the text: the files the person attached
// from this computer and the documents of the work folder the text names, read here within the
// model's context. A cloud model gets attachments through their upload instead.
namespace LocalRunDocuments {

// The work folder's documents that a text names, in the form of `WorkspaceDocuments::context`.
using MentionedDocuments = std::function<std::expected<std::optional<ToolsDocuments::WorkspaceDocuments::Context>,
                                                       ToolsDocuments::ExtractionError>(
    const std::filesystem::path& workFolder, const std::string& text, const ToolsDocuments::DocumentReader& reader,
    std::int64_t maxChars, const DesktopCore::CancellationToken& token)>;

struct Input {
    std::string text;
    // Each file was picked by the person, which allows its own folder.
    std::vector<ToolsDocuments::LocalAttachmentInput> files;
    // The run's approved folder; none: no mentions are looked for.
    std::optional<std::filesystem::path> workFolder;
    // The model's context; none: the usual local default.
    std::optional<std::int64_t> contextTokens;
    // None: `WorkspaceDocuments::context`, fully local, ranked as `embedding` asks.
    MentionedDocuments mentioned;
    // Whether a long document's passages are ranked with embeddings from this computer's Ollama
    // server as well as by their words.
    ToolsDocuments::EmbeddingChoice embedding = ToolsDocuments::EmbeddingChoice::none();
};

// The text followed by the blocks of what was read; the text alone when there is nothing. A text
// asking for files to be made or changed gets no mention block: the run's file tools do that work,
// and the block would tell the model it cannot. Named documents that could not be brought in are
// a block saying so and why, as unreadable files are, so that the model tells the person. Fails
// only when cancelled.
std::expected<std::string, DesktopAgent::ToolError> prompt(const Input& input, const ToolsDocuments::DocumentReader& reader,
                                                           const DesktopCore::CancellationToken& token = {});

} // namespace LocalRunDocuments

} // namespace Korvane

// How a local model's prompt takes in the turn's attached and named documents.

#include "Korvane/Runs/LocalRunDocuments.h"

#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "ToolsDocuments/LocalDocumentStore.h"
#include "ToolsDocuments/TextTools.h"
#include "ToolsDocuments/WorkspaceDocuments.h"

#include "DesktopAgent/Model/AgentError.h"

#include <algorithm>

namespace Korvane::LocalRunDocuments {

namespace Budget = ToolsDocuments::LocalContextBudget;

// Builds the prompt by appending blocks to the user's text: first the attached files, then the
// work folder's documents that the text names. Both draw on one character budget, worked out from
// the model's context and the text's own length, so the attachments come first and the mentions
// get what is left. A failed attachment read ends the call, while a failed mention lookup becomes
// a block in the prompt unless the run was cancelled.
std::expected<std::string, DesktopAgent::ToolError> prompt(const Input& input, const ToolsDocuments::DocumentReader& reader,
                                                           const DesktopCore::CancellationToken& token)
{
    const auto tokens = input.contextTokens.value_or(Budget::defaultContextTokens);
    std::int64_t budget = Budget::documentCharacters(tokens, Budget::usedCharacters(input.text, {}, {}, {}, {}), Budget::reservedTokens);
    std::string result = input.text;

    if (!input.files.empty()) {
        std::vector<std::string> roots;
        for (const auto& file : input.files) {
            const auto folder = std::filesystem::path(file.localPath).parent_path().string();
            // A bare file name has no parent folder and adds no root.
            if (!folder.empty()) roots.push_back(ToolsDocuments::LocalAttachments::canonicalRoot(folder));
        }
        // The deleter does nothing because the caller owns the reader; the readers made here must
        // not outlive this call.
        const auto readers = ToolsDocuments::LocalAttachments::defaultReaders(
            std::shared_ptr<const ToolsDocuments::DocumentReader>(&reader, [](const ToolsDocuments::DocumentReader*) {}));
        auto read = ToolsDocuments::LocalAttachments::read(input.files, roots, readers, budget, token);
        if (!read) return std::unexpected(read.error());
        if (auto block = ToolsDocuments::LocalAttachments::promptBlock(*read); !block.empty()) {
            // The block's length in UTF-16 units is taken off the budget, but a large attachment
            // cannot push it below the minimum, so named documents still get some room.
            budget = std::max(budget - ToolsDocuments::TextTools::utf16Length(block), Budget::minimumCharacters);
            result += "\n\n" + block;
        }
    }

    if (input.workFolder && !ToolsDocuments::WorkspaceDocuments::requestsFileChange(input.text)) {
        auto mentioned =
            input.mentioned
                ? input.mentioned(*input.workFolder, input.text, reader, budget, token)
                : ToolsDocuments::WorkspaceDocuments::context(*input.workFolder, input.text, reader, budget, true, input.embedding, token);
        if (!mentioned) {
            // The token is asked as well as the error, so a failure that arrives after a
            // cancellation ends the run instead of being written into the prompt.
            if (mentioned.error().isCancelled() || token.isCancelled()) return std::unexpected(DesktopAgent::AgentError::cancelled());
            // The run goes on without the documents, and the model hears why, so it does not answer
            // as if the folder had nothing.
            result += "\n\n<local_attachments>\nDe vraag noemt bestanden uit de werkmap, maar de app kon ze niet inlezen: " +
                      ToolsDocuments::LocalDocumentContextComposer::neutralizeTags(mentioned.error().description()) +
                      " Zeg dat eerlijk.\n</local_attachments>";
        } else if (*mentioned) {
            // An empty result without an error means there is nothing to add, and the prompt stays
            // as it is.
            result += "\n\n" + (*mentioned)->prompt;
        }
    }
    return result;
}

} // namespace Korvane::LocalRunDocuments

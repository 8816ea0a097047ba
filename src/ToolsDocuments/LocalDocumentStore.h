// The store of extracted local documents and the context a chat's composer builds from them.

#pragma once

#include "ToolsDocuments/LocalDocumentExtractor.h"
#include "ToolsDocuments/LocalRetrieval.h"
#include "ToolsDocuments/OllamaEmbedder.h"

#include "DesktopAgent/Run/ChatScope.h"

#include "DesktopCore/Clock.h"
#include "DesktopCore/DataProtection.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ToolsDocuments {

// A document as the composer needs it.
struct ContextDocument {
    std::string id;
    std::string fileName;
    LocalDocumentFormat format = LocalDocumentFormat::text;
    std::string text;
    std::vector<std::string> warnings;
    LocalDocumentOCRInfo ocr;
};

struct LocalDocumentContext {
    // What the composer included of one document.
    struct Entry {
        enum class Mode { full, excerpts };
        std::string id;
        std::string fileName;
        Mode mode = Mode::full;
        std::optional<std::vector<std::int64_t>> pages;
        std::optional<RetrievalMethod> retrieval;

        DesktopCore::JSONValue toJSON() const;
        static std::expected<Entry, DecodingError> fromJSON(const DesktopCore::JSONValue& value);
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::string prompt;
    std::vector<Entry> documents;
    std::vector<std::string> images;
    std::vector<std::string> missing;
};

struct ComposeOptions {
    std::optional<std::int64_t> maxChars;
    EmbeddingChoice embedding = EmbeddingChoice::automatic();
    std::shared_ptr<TextEmbedding> embedder = OllamaEmbedder::shared(); // none: keyword ranking only
    std::optional<std::string> intro;
    std::shared_ptr<ChunkVectorCache> vectorCache;
    bool fullyLocal = false;
};

// One "<local_attachments>" block: whole documents when they fit the budget, else the fragments that best match the question.
namespace LocalDocumentContextComposer {
inline constexpr std::int64_t defaultMaxChars = 24'000;
std::expected<std::pair<std::string, std::vector<LocalDocumentContext::Entry>>, ExtractionError>
compose(const std::vector<ContextDocument>& documents, const std::string& question, const ComposeOptions& options,
        const DesktopCore::CancellationToken& token = {});
std::string documentBlock(const ContextDocument& document, const std::string& label, const std::string& body);
std::string neutralizeTags(const std::string& text);
} // namespace LocalDocumentContextComposer

struct LocalDocumentSummary;

struct StoredLocalDocument {
    std::string id;
    DesktopAgent::AccountScope scope;
    std::int64_t createdAt = 0;
    std::string fileName;
    std::string mimeType;
    LocalDocumentFormat format = LocalDocumentFormat::text;
    std::string text;
    std::int64_t pageCount = 0;
    std::vector<std::string> warnings;
    LocalDocumentOCRInfo ocr;
    std::vector<std::int64_t> visionPages;
    bool incomplete = false;
    std::optional<std::string> image;
    std::optional<std::string> chatId;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<StoredLocalDocument, DecodingError> fromJSON(const DesktopCore::JSONValue& value);
    // What callers see of the document: everything but its text, scope, chat and picture, with the
    // text's length in UTF-16 code units and whether there is a picture.
    LocalDocumentSummary summary() const;
};

struct LocalDocumentSummary {
    std::string id;
    std::int64_t createdAt = 0;
    std::string fileName;
    std::string mimeType;
    LocalDocumentFormat format = LocalDocumentFormat::text;
    std::int64_t pageCount = 0;
    std::vector<std::string> warnings;
    LocalDocumentOCRInfo ocr;
    std::vector<std::int64_t> visionPages;
    bool incomplete = false;
    std::int64_t chars = 0;
    bool hasImage = false;

    // Every field under its own name, always present.
    DesktopCore::JSONValue toJSON() const;
    static std::expected<LocalDocumentSummary, DecodingError> fromJSON(const DesktopCore::JSONValue& value);
    friend bool operator==(const LocalDocumentSummary&, const LocalDocumentSummary&) = default;
};

// Documents extracted on this computer, one sealed JSON file each in "local-documents", with the
// chunk vectors beside them in a sealed ".vectors" file. Without a data key everything lives in
// memory for the life of the object and nothing touches the disk.
class LocalDocumentStore : public std::enable_shared_from_this<LocalDocumentStore> {
public:
    LocalDocumentStore(const std::filesystem::path& baseFolder, DesktopCore::DataProtection protection,
                       std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());

    bool isMemoryOnly() const { return !protection_.key().has_value(); }
    static bool isValidScope(const DesktopAgent::AccountScope& scope);
    // Whether the identifier matches the document identifier pattern, the only names files get.
    static bool isValidIdentifier(std::string_view id);

    // Fails with the extraction's error unchanged, or as writeFile does.
    std::expected<LocalDocumentSummary, ExtractionError> importDocument(const DesktopAgent::AccountScope& scope, const std::string& data,
                                                                        const std::string& fileName, std::optional<std::string> mimeType,
                                                                        std::optional<std::string> chatId, LocalDocumentExtractionOptions options,
                                                                        const DesktopCore::CancellationToken& token = {},
                                                                        LocalDocumentExtractor::Environment environment = {});
    std::optional<std::pair<LocalDocumentSummary, std::string>> read(const DesktopAgent::AccountScope& scope, const std::string& id) const;
    bool remove(const DesktopAgent::AccountScope& scope, const std::string& id);
    std::int64_t deleteDocuments(const DesktopAgent::AccountScope& scope, const std::optional<std::vector<std::string>>& chatIds);
    std::vector<StoredLocalDocument> documents(const DesktopAgent::AccountScope& scope) const;
    std::expected<LocalDocumentContext, ExtractionError> context(const DesktopAgent::AccountScope& scope, const std::vector<std::string>& ids,
                                                                 const std::string& prompt, ComposeOptions options,
                                                                 const DesktopCore::CancellationToken& token = {});
    std::shared_ptr<ChunkVectorCache> vectorCache();
    std::int64_t removeExpired(DesktopCore::Clock::WallTime now, std::int64_t days);

    // The ".vectors" content of one document: model to (text hash to vector).
    std::map<std::string, std::map<std::string, Vector>> loadVectors(const std::string& id) const;
    // A failure of the folder or of sealing comes as the file system or the data protection gave it.
    std::expected<void, ExtractionError> writeFile(const std::string& bytes, const std::string& name);

private:
    std::expected<StoredLocalDocument, ExtractionError> storeExtraction(const DesktopAgent::AccountScope& scope,
                                                                        const LocalDocumentResult& result,
                                                                        const std::optional<std::string>& picture,
                                                                        std::optional<std::string> chatId);
    std::optional<StoredLocalDocument> document(const DesktopAgent::AccountScope& scope, const std::string& id) const;
    std::optional<std::string> readEntry(const std::string& name) const;
    void removeFiles(const std::string& id);
    std::vector<std::string> fileNames() const;

    std::filesystem::path directory_;
    DesktopCore::DataProtection protection_;
    std::shared_ptr<const DesktopCore::Clock> clock_;
    mutable std::mutex lock_;
    std::map<std::string, std::string> memory_;
    std::mutex writeLock_; // one writer of a name at a time, so no writer renames another's temporary file
};

} // namespace ToolsDocuments

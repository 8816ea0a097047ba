// The agent's reader of local documents and images as text, its options, progress and extraction cache.

#pragma once

#include "ToolsDocuments/LocalDocumentExtractor.h"

#include "DesktopAgent/Run/AgentEvent.h"
#include "DesktopAgent/Tools/ToolServices.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DesktopAgent {
class ChatModel;
}

namespace ToolsDocuments {

struct LocalDocumentReadOptions {
    LocalOCRMode ocr = LocalOCRMode::automatic;
    bool imagesAsText = false;
    std::optional<LocalVisionOptions> vision;
    std::vector<OCRLanguage> languages;

    // Local Ollama models read pictures as text, and describe them when the model sees images.
    static LocalDocumentReadOptions forModel(const DesktopAgent::ChatModel* model, std::optional<LocalOCRMode> ocr = std::nullopt,
                                             std::optional<LocalVisionMode> vision = std::nullopt);
    friend bool operator==(const LocalDocumentReadOptions&, const LocalDocumentReadOptions&) = default;
};

} // namespace ToolsDocuments

// Over all four fields, as equality is.
template <> struct std::hash<ToolsDocuments::LocalDocumentReadOptions> {
    std::size_t operator()(const ToolsDocuments::LocalDocumentReadOptions& options) const noexcept;
};

namespace ToolsDocuments {

struct DocumentReadProgress {
    std::string fileName;
    LocalDocumentProgress progress;

    // Sends the report to a run's event stream as one document progress event.
    static void emit(const DocumentReadProgress& progress, const DesktopAgent::AgentEventHandler& emit);
    friend bool operator==(const DocumentReadProgress&, const DocumentReadProgress&) = default;
};

// Shares one running extraction per file state and settings between readers, and keeps finished
// results for half an hour, at most eight of them once a trim runs.
class DocumentExtractionCache : public std::enable_shared_from_this<DocumentExtractionCache> {
public:
    using Operation = std::function<std::expected<LocalDocumentResult, ExtractionError>(
        const std::function<void(const LocalDocumentProgress&)>& onProgress, const DesktopCore::CancellationToken& token)>;

    explicit DocumentExtractionCache(std::shared_ptr<const DesktopCore::Clock> clock = DesktopCore::SystemClock::shared());
    static std::shared_ptr<DocumentExtractionCache> shared();

    std::expected<LocalDocumentResult, ExtractionError> value(const std::string& key,
                                                             std::function<void(const LocalDocumentProgress&)> onProgress,
                                                             const Operation& read, const DesktopCore::CancellationToken& token);
    // Drops every entry; running extractions go on for the callers waiting on them.
    void removeAll();
    std::size_t size() const;

private:
    struct Entry;
    // Removes the key only while `entry` is still the one stored under it.
    void discard(const std::string& key, const std::shared_ptr<Entry>& entry);
    std::shared_ptr<const DesktopCore::Clock> clock_;
    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::vector<std::string> order_;
};

// The run's document service: reads a document file into text for the model, numbered in line windows.
class DocumentReader final : public DesktopAgent::DocumentReading {
public:
    static constexpr std::int64_t maxFileBytes = 52'428'800;

    DocumentReader(LocalDocumentReadOptions options, std::shared_ptr<VisionTranscribing> visionReader = nullptr,
                   std::shared_ptr<DocumentExtractionCache> cache = DocumentExtractionCache::shared(),
                   LocalDocumentExtractor::Environment environment = {});

    const LocalDocumentReadOptions& options() const { return options_; }

    bool canRead(const std::string& fileLocation) const override;
    std::expected<std::string, DesktopAgent::ToolError> readForTool(const std::string& fileLocation, const std::string& shownPath,
                                                             std::int64_t offset, std::int64_t limit, const DesktopAgent::ToolContext& context,
                                                             const DesktopCore::CancellationToken& token) override;
    std::expected<std::optional<std::string>, DesktopAgent::ToolError> documentText(const std::string& fileLocation,
                                                                                 const DesktopCore::CancellationToken& token) override;

    // One read through the cache; a file whose attributes cannot be read fails with its system error text.
    std::expected<LocalDocumentResult, ExtractionError> read(const std::string& fileLocation,
                                                                     std::function<void(const DocumentReadProgress&)> onProgress,
                                                                     const DesktopCore::CancellationToken& token) const;

    struct ReadOutcome {
        bool isError = false;
        std::string text;
        friend bool operator==(const ReadOutcome&, const ReadOutcome&) = default;
    };
    std::expected<ReadOutcome, DesktopAgent::ToolError> readLines(const std::string& fileLocation, std::int64_t offset, std::int64_t limit,
                                                                  std::function<void(const DocumentReadProgress&)> onProgress,
                                                                  const DesktopCore::CancellationToken& token) const;
    static std::string numberedLines(const std::string& text, std::int64_t offset, std::int64_t limit, const std::string& shownPath);

private:
    // The reader's own extensions, lower case with the leading dot.
    static const std::set<std::string, std::less<>> documentExtensions;
    static const std::set<std::string, std::less<>> imageExtensions;

    LocalDocumentReadOptions options_;
    std::shared_ptr<VisionTranscribing> visionReader_;
    std::shared_ptr<DocumentExtractionCache> cache_;
    LocalDocumentExtractor::Environment environment_;
};

} // namespace ToolsDocuments

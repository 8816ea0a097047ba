// The local document extractor: a file's text through the reader for its kind, gathered run by run.

#pragma once

#include "ToolsDocuments/LocalDocumentModel.h"
#include "ToolsDocuments/TextRecognition.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/Clock.h"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsDocuments {

// What one extraction run gathers; the handlers fill it, the pipeline finishes it.
class Extraction {
public:
    Extraction(LocalDocumentExtractionOptions options, std::shared_ptr<TextRecognizer> recognizer,
               std::shared_ptr<const DesktopCore::Clock> clock, DesktopCore::CancellationToken token);

    LocalDocumentExtractionOptions options;
    std::vector<OCRLanguage> languages;
    std::vector<LocalDocumentPage> pages;
    std::vector<std::string> warnings;
    std::vector<std::int64_t> visionPages;
    std::vector<std::pair<std::int64_t, std::int64_t>> confidences;
    bool incomplete = false;
    std::int64_t visionCalls = 0;
    DesktopCore::Clock::MonotonicTime deadline;

    std::shared_ptr<TextRecognizer> recognizer;
    std::shared_ptr<const DesktopCore::Clock> clock;
    DesktopCore::CancellationToken token;

    bool cancelled() const { return token.isCancelled(); }
    bool pastDeadline() const { return clock->monotonicNow() >= deadline; }
    double secondsLeft() const;
    void report(LocalDocumentProgress::Stage stage, std::optional<std::int64_t> page, std::optional<std::int64_t> total, double progress) const;
};

// Recognition raced against the budget: none when the budget ran out first (the recognition is then stopped).
std::expected<std::optional<OCRResult>, ExtractionError> recognizeWithDeadline(const Extraction& extraction, std::shared_ptr<Bitmap> image,
                                                                               double budgetSeconds);
// The vision model's text for one image, or none; fails only with a cancellation.
std::expected<std::optional<std::string>, ExtractionError> describeWithVision(const Bitmap& image, std::int64_t number, std::int64_t total,
                                                                              double progress, Extraction& extraction);
// "1-3, 5, 9-10"; "geen" for none.
std::string pageRanges(std::vector<std::int64_t> numbers);

// Turns a document file or bytes into page-marked text with warnings, on this computer.
class LocalDocumentExtractor {
public:
    struct Environment {
        std::shared_ptr<TextRecognizer> recognizer; // none: the shared Tesseract recognizer
        std::shared_ptr<const DesktopCore::Clock> clock; // none: the system clock
    };

    static std::expected<LocalDocumentResult, ExtractionError> extractFile(const std::string& path, LocalDocumentExtractionOptions options,
                                                                           const DesktopCore::CancellationToken& token = {},
                                                                           Environment environment = {});
    static std::expected<LocalDocumentResult, ExtractionError> extractData(const std::string& bytes, LocalDocumentExtractionOptions options,
                                                                           const DesktopCore::CancellationToken& token = {},
                                                                           Environment environment = {});

    static std::string normalizedExtension(std::string_view fileName, const std::optional<std::string>& mimeType);
    static std::optional<LocalDocumentFormat> formatForExtension(std::string_view extension);
    // Whether a file of that name (and content type, for a name without a known extension) can be read.
    static bool canRead(std::string_view fileName, const std::optional<std::string>& mimeType);
    static bool isImage(std::string_view fileName, const std::optional<std::string>& mimeType);
    static std::string composeText(const std::vector<LocalDocumentPage>& pages, LocalDocumentFormat format);
    static std::string stripHTML(const std::string& text);
};

// The token budget rule of document text in a prompt.
namespace LocalContextBudget {
inline constexpr std::int64_t defaultContextTokens = 32768;
inline constexpr std::int64_t reservedTokens = 8192;
inline constexpr double charactersPerToken = 3.2;
inline constexpr std::int64_t minimumCharacters = 2000;
inline constexpr std::int64_t maximumCharacters = 100000;
std::int64_t estimatedTokens(std::int64_t characters);
std::int64_t documentCharacters(std::int64_t contextTokens, std::int64_t usedCharacters, std::int64_t reserveTokens);
// Everything else the prompt holds, in UTF-16 code units.
std::int64_t usedCharacters(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                            const std::vector<std::string>& others);
} // namespace LocalContextBudget

} // namespace ToolsDocuments

// The records of local document extraction: formats, modes, pages, progress, results and errors.

#pragma once

#include "DesktopAgent/Model/AgentError.h"

#include "DesktopCore/CancellationToken.h"
#include "DesktopCore/DataProtection.h"
#include "DesktopCore/JSONValue.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ToolsDocuments {

// The kind of document, decided from the file name or MIME type.
enum class LocalDocumentFormat { pdf, docx, pptx, xlsx, odf, rtf, image, text, legacyOffice };
// When text recognition runs.
enum class LocalOCRMode { automatic, off, force };
// Where the text of one page came from.
enum class LocalPageSource { textLayer, ocr, vision, office, spreadsheet, plainText };
// The classification of one PDF page.
enum class PDFPageKind { text, scan, mixed, empty };
// A text-recognition language; the cases are in the order of the full list.
class OCRLanguage {
public:
    enum Case : std::uint8_t { nld, eng, deu, fra };

    constexpr OCRLanguage(Case value) : value_(value) {}
    constexpr Case value() const { return value_; }

    // The languages a reading starts from when none is asked for: Dutch and English.
    static const std::vector<OCRLanguage> defaultLanguages;
    // Languages named by their raw values in any case, blanks around them ignored, each taken once in
    // order of first mention; the default languages when none is named.
    static std::vector<OCRLanguage> parse(const std::vector<std::string>& names);
    // The same from one text whose names are separated by "+", ",", spaces or tabs, such as "nld+eng".
    static std::vector<OCRLanguage> parse(std::optional<std::string_view> text);

    friend constexpr bool operator==(OCRLanguage, OCRLanguage) = default;

private:
    Case value_;
};
inline const std::vector<OCRLanguage> OCRLanguage::defaultLanguages{OCRLanguage::nld, OCRLanguage::eng};

std::string_view rawValue(LocalDocumentFormat value);
std::string_view rawValue(LocalOCRMode value);
std::string_view rawValue(LocalPageSource value);
std::string_view rawValue(PDFPageKind value);
std::string_view rawValue(OCRLanguage value);
// Exactly one of the raw values; a case name such as "legacyOffice" is none.
std::optional<LocalDocumentFormat> localDocumentFormat(std::string_view raw);
std::optional<LocalOCRMode> localOCRMode(std::string_view raw);
std::optional<LocalPageSource> localPageSource(std::string_view raw);
std::optional<PDFPageKind> pdfPageKind(std::string_view raw);
std::optional<OCRLanguage> ocrLanguage(std::string_view raw);

// Why a stored or received record did not decode.
struct DecodingError {
    std::string message;
    friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

struct LocalDocumentPage {
    std::int64_t page = 1;
    LocalPageSource source = LocalPageSource::plainText;
    std::string text;
    std::optional<std::int64_t> confidence;
    std::optional<PDFPageKind> kind;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<LocalDocumentPage, DecodingError> fromJSON(const DesktopCore::JSONValue& value);
    friend bool operator==(const LocalDocumentPage&, const LocalDocumentPage&) = default;
};

struct LocalDocumentProgress {
    enum class Stage { reading, ocr, vision, converting };
    Stage stage = Stage::reading;
    std::optional<std::int64_t> page;
    std::optional<std::int64_t> totalPages;
    double progress = 0;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<LocalDocumentProgress, DecodingError> fromJSON(const DesktopCore::JSONValue& value);
    friend bool operator==(const LocalDocumentProgress&, const LocalDocumentProgress&) = default;
};
std::string_view rawValue(LocalDocumentProgress::Stage value);
std::optional<LocalDocumentProgress::Stage> localDocumentProgressStage(std::string_view raw);

struct LocalDocumentOCRInfo {
    std::int64_t pages = 0;
    std::optional<std::int64_t> averageConfidence;
    std::vector<std::int64_t> lowConfidencePages;
    std::vector<OCRLanguage> languages;

    DesktopCore::JSONValue toJSON() const;
    static std::expected<LocalDocumentOCRInfo, DecodingError> fromJSON(const DesktopCore::JSONValue& value);
    friend bool operator==(const LocalDocumentOCRInfo&, const LocalDocumentOCRInfo&) = default;
};

struct LocalDocumentResult {
    std::string fileName;
    LocalDocumentFormat format = LocalDocumentFormat::text;
    std::string mimeType;
    std::string text;
    std::vector<LocalDocumentPage> pages;
    std::int64_t pageCount = 0;
    std::vector<std::string> warnings;
    LocalDocumentOCRInfo ocr;
    std::vector<std::int64_t> visionPages;
    bool incomplete = false;
    std::int64_t durationMs = 0;

    friend bool operator==(const LocalDocumentResult&, const LocalDocumentResult&) = default;
};

// The one error of a document that cannot be read; its description is `message`, shown as is.
struct LocalDocumentError {
    enum class Code { unsupported, tooLarge, unreadable, empty, needsLibreOffice };
    std::string message;
    Code code = Code::unreadable;

    const std::string& description() const { return message; }
    friend bool operator==(const LocalDocumentError&, const LocalDocumentError&) = default;
};
std::string_view rawValue(LocalDocumentError::Code value);
std::optional<LocalDocumentError::Code> localDocumentErrorCode(std::string_view raw);

// What an extraction fails with: the document's error, or a stop. Keeping an extracted document
// may also fail in the file system or in sealing; those failures come as their source gave them.
struct ExtractionError {
    enum class Kind { document, cancelled, recognition, model, fileSystem, protection };
    Kind kind = Kind::document;
    LocalDocumentError document;
    std::string detail; // the recognizer's own failure
    // The vision model's stream failure, as the model client gave it.
    std::optional<DesktopAgent::AgentError> modelError;
    std::error_code fileSystemError;
    std::optional<DesktopCore::DataProtectionError> protectionError;

    static ExtractionError cancelled() { return {Kind::cancelled, {}, {}}; }
    static ExtractionError recognition(std::string detail) { return {Kind::recognition, {}, std::move(detail)}; }
    static ExtractionError model(DesktopAgent::AgentError error)
    {
        ExtractionError result(Kind::model, {}, {});
        result.modelError = std::move(error);
        return result;
    }
    static ExtractionError fileSystem(std::error_code error)
    {
        ExtractionError result(Kind::fileSystem, {}, {});
        result.fileSystemError = error;
        return result;
    }
    static ExtractionError protection(DesktopCore::DataProtectionError error)
    {
        ExtractionError result(Kind::protection, {}, {});
        result.protectionError = std::move(error);
        return result;
    }
    ExtractionError() = default;
    ExtractionError(LocalDocumentError error) : kind(Kind::document), document(std::move(error)) {}
    ExtractionError(Kind k, LocalDocumentError d, std::string t) : kind(k), document(std::move(d)), detail(std::move(t)) {}
    bool isCancelled() const { return kind == Kind::cancelled; }
    std::string description() const;
    friend bool operator==(const ExtractionError&, const ExtractionError&) = default;
};

enum class LocalVisionMode { off, images, imagesAndPages };
std::string_view rawValue(LocalVisionMode value);
std::optional<LocalVisionMode> localVisionMode(std::string_view raw);

struct LocalVisionOptions {
    static constexpr std::int64_t defaultMaxCalls = 6;
    std::string model;
    LocalVisionMode mode = LocalVisionMode::images;
    std::int64_t maxCalls = defaultMaxCalls;

    // None for a blank or over-long name, or mode off; strips "ollama:" and clamps the budget.
    static std::optional<LocalVisionOptions> make(std::string_view model, LocalVisionMode mode,
                                                  std::optional<std::int64_t> maxCalls);
    friend bool operator==(const LocalVisionOptions&, const LocalVisionOptions&) = default;
};

} // namespace ToolsDocuments

// By case, as equality is.
template <> struct std::hash<ToolsDocuments::OCRLanguage> {
    std::size_t operator()(ToolsDocuments::OCRLanguage language) const noexcept
    {
        return std::hash<ToolsDocuments::OCRLanguage::Case>{}(language.value());
    }
};

// Over all three fields, as equality is.
template <> struct std::hash<ToolsDocuments::LocalVisionOptions> {
    std::size_t operator()(const ToolsDocuments::LocalVisionOptions& options) const noexcept;
};

namespace ToolsDocuments {

// Turns an image (JPEG bytes) into text with a named local vision model.
class VisionTranscribing {
public:
    virtual ~VisionTranscribing() = default;
    virtual std::expected<std::string, ExtractionError> transcribe(const std::string& model, const std::string& jpeg,
                                                                   const DesktopCore::CancellationToken& token) = 0;
};

struct LocalDocumentExtractionOptions {
    static constexpr std::int64_t defaultMaxBytes = 52'428'800;
    static constexpr std::int64_t defaultMaxOCRPages = 100;
    static constexpr double defaultTimeout = 900.0;

    std::optional<std::string> fileName;
    std::optional<std::string> mimeType;
    LocalOCRMode ocr = LocalOCRMode::automatic;
    std::vector<OCRLanguage> languages;
    std::optional<std::int64_t> maxOCRPages;
    double timeout = defaultTimeout;
    std::int64_t maxBytes = defaultMaxBytes;
    std::optional<LocalVisionOptions> vision;
    std::shared_ptr<VisionTranscribing> visionReader;
    std::function<void(const LocalDocumentProgress&)> onProgress;
};

} // namespace ToolsDocuments

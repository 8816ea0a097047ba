// The names and JSON forms of the local document extraction's records.

#include "ToolsDocuments/LocalDocumentModel.h"

#include "DesktopAgent/Support/Hashing.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "DesktopCore/Expected.h"
#include "DesktopCore/TextMeasures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ToolsDocuments {

using DesktopCore::JSONValue;

namespace {

template <class E, std::size_t N>
std::optional<E> fromRaw(std::string_view raw, const std::array<std::string_view, N>& names)
{
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == raw) return static_cast<E>(i);
    return std::nullopt;
}

constexpr std::array<std::string_view, 9> formatNames{"pdf", "docx", "pptx", "xlsx", "odf", "rtf", "image", "text", "legacy-office"};
constexpr std::array<std::string_view, 3> ocrModeNames{"auto", "off", "force"};
constexpr std::array<std::string_view, 6> sourceNames{"text-layer", "ocr", "vision", "office", "spreadsheet", "plain-text"};
constexpr std::array<std::string_view, 4> kindNames{"text", "scan", "mixed", "empty"};
constexpr std::array<std::string_view, 4> languageNames{"nld", "eng", "deu", "fra"};
constexpr std::array<std::string_view, 4> stageNames{"reading", "ocr", "vision", "converting"};
constexpr std::array<std::string_view, 5> codeNames{"unsupported", "too-large", "unreadable", "empty", "needs-libreoffice"};
constexpr std::array<std::string_view, 3> visionModeNames{"off", "images", "images-and-pages"};

std::unexpected<DecodingError> failure(std::string message) { return std::unexpected(DecodingError{std::move(message)}); }

std::expected<std::int64_t, DecodingError> requiredInt(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object[key];
    if (!value) return failure("missing \"" + std::string(key) + "\"");
    auto number = value->intValue();
    if (!number || value->doubleValue() != static_cast<double>(*number)) return failure("\"" + std::string(key) + "\" is not an integer");
    return *number;
}

std::expected<std::optional<std::int64_t>, DecodingError> optionalInt(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object[key];
    if (!value || value->isNull()) return std::optional<std::int64_t>{};
    auto number = requiredInt(object, key);
    if (!number) return std::unexpected(number.error());
    return std::optional<std::int64_t>{*number};
}

std::expected<std::string, DecodingError> requiredString(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object[key];
    if (!value || !value->stringValue()) return failure("missing text \"" + std::string(key) + "\"");
    return *value->stringValue();
}

template <class E>
std::expected<E, DecodingError> requiredEnum(const JSONValue& object, std::string_view key,
                                             std::optional<E> (*parse)(std::string_view))
{
    auto text = requiredString(object, key);
    if (!text) return std::unexpected(text.error());
    auto value = parse(*text);
    if (!value) return failure("unknown value of \"" + std::string(key) + "\": " + *text);
    return *value;
}

std::expected<std::vector<std::int64_t>, DecodingError> intList(const JSONValue& object, std::string_view key)
{
    const JSONValue* value = object[key];
    if (!value || !value->arrayValue()) return failure("missing list \"" + std::string(key) + "\"");
    std::vector<std::int64_t> list;
    for (const JSONValue& element : *value->arrayValue()) {
        auto number = element.intValue();
        if (!number || element.doubleValue() != static_cast<double>(*number)) return failure("\"" + std::string(key) + "\" holds a non-integer");
        list.push_back(*number);
    }
    return list;
}

JSONValue intArray(const std::vector<std::int64_t>& numbers)
{
    JSONValue::Array array;
    for (std::int64_t number : numbers) array.emplace_back(number);
    return JSONValue(std::move(array));
}

} // namespace

std::string_view rawValue(LocalDocumentFormat value) { return formatNames[static_cast<std::size_t>(value)]; }
std::string_view rawValue(LocalOCRMode value) { return ocrModeNames[static_cast<std::size_t>(value)]; }
std::string_view rawValue(LocalPageSource value) { return sourceNames[static_cast<std::size_t>(value)]; }
std::string_view rawValue(PDFPageKind value) { return kindNames[static_cast<std::size_t>(value)]; }
std::string_view rawValue(OCRLanguage value)
{
    return languageNames[static_cast<std::size_t>(value.value())];
}
std::string_view rawValue(LocalDocumentProgress::Stage value) { return stageNames[static_cast<std::size_t>(value)]; }
std::string_view rawValue(LocalDocumentError::Code value) { return codeNames[static_cast<std::size_t>(value)]; }
std::string_view rawValue(LocalVisionMode value) { return visionModeNames[static_cast<std::size_t>(value)]; }

std::optional<LocalDocumentFormat> localDocumentFormat(std::string_view raw) { return fromRaw<LocalDocumentFormat>(raw, formatNames); }
std::optional<LocalOCRMode> localOCRMode(std::string_view raw) { return fromRaw<LocalOCRMode>(raw, ocrModeNames); }
std::optional<LocalPageSource> localPageSource(std::string_view raw) { return fromRaw<LocalPageSource>(raw, sourceNames); }
std::optional<PDFPageKind> pdfPageKind(std::string_view raw) { return fromRaw<PDFPageKind>(raw, kindNames); }
std::optional<OCRLanguage> ocrLanguage(std::string_view raw)
{
    return fromRaw<OCRLanguage::Case>(raw, languageNames);
}
std::optional<LocalDocumentProgress::Stage> localDocumentProgressStage(std::string_view raw)
{
    return fromRaw<LocalDocumentProgress::Stage>(raw, stageNames);
}
std::optional<LocalDocumentError::Code> localDocumentErrorCode(std::string_view raw) { return fromRaw<LocalDocumentError::Code>(raw, codeNames); }
std::optional<LocalVisionMode> localVisionMode(std::string_view raw) { return fromRaw<LocalVisionMode>(raw, visionModeNames); }

std::vector<OCRLanguage> OCRLanguage::parse(const std::vector<std::string>& names)
{
    std::vector<OCRLanguage> languages;
    for (const std::string& name : names) {
        const auto first = name.find_first_not_of(" \t");
        const std::string_view trimmed =
            first == std::string::npos ? std::string_view() : std::string_view(name).substr(first, name.find_last_not_of(" \t") - first + 1);
        std::string lowered(trimmed);
        std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto language = ocrLanguage(lowered);
        if (language && std::ranges::find(languages, *language) == languages.end()) languages.push_back(*language);
    }
    return languages.empty() ? defaultLanguages : languages;
}

std::vector<OCRLanguage> OCRLanguage::parse(std::optional<std::string_view> text)
{
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text.value_or(std::string_view())) {
        if (c == '+' || c == ',' || c == ' ' || c == '\t') {
            if (!piece.empty()) pieces.push_back(std::exchange(piece, {}));
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return parse(pieces);
}

JSONValue LocalDocumentPage::toJSON() const
{
    JSONValue::Object object{{"page", page}, {"source", std::string(rawValue(source))}, {"text", text}};
    if (confidence) object.insertOrAssign("confidence", *confidence);
    if (kind) object.insertOrAssign("kind", std::string(rawValue(*kind)));
    return JSONValue(std::move(object));
}

std::expected<LocalDocumentPage, DecodingError> LocalDocumentPage::fromJSON(const JSONValue& value)
{
    if (!value.objectValue()) return failure("a page is not an object");
    LocalDocumentPage page;
    page.page = TRY(requiredInt(value, "page"));
    page.source = TRY(requiredEnum<LocalPageSource>(value, "source", &localPageSource));
    page.text = TRY(requiredString(value, "text"));
    page.confidence = TRY(optionalInt(value, "confidence"));
    if (const JSONValue* kind = value["kind"]; kind && !kind->isNull())
        page.kind = TRY(requiredEnum<PDFPageKind>(value, "kind", &pdfPageKind));
    return page;
}

JSONValue LocalDocumentProgress::toJSON() const
{
    JSONValue::Object object{{"stage", std::string(rawValue(stage))}};
    if (page) object.insertOrAssign("page", *page);
    if (totalPages) object.insertOrAssign("totalPages", *totalPages);
    object.insertOrAssign("progress", progress);
    return JSONValue(std::move(object));
}

std::expected<LocalDocumentProgress, DecodingError> LocalDocumentProgress::fromJSON(const JSONValue& value)
{
    if (!value.objectValue()) return failure("a progress report is not an object");
    LocalDocumentProgress report;
    report.stage = TRY(requiredEnum<Stage>(value, "stage", &localDocumentProgressStage));
    report.page = TRY(optionalInt(value, "page"));
    report.totalPages = TRY(optionalInt(value, "totalPages"));
    const JSONValue* progress = value["progress"];
    const auto fraction = progress ? progress->doubleValue() : std::nullopt;
    if (!fraction) return failure("missing number \"progress\"");
    report.progress = *fraction;
    return report;
}

JSONValue LocalDocumentOCRInfo::toJSON() const
{
    JSONValue::Array names;
    for (OCRLanguage language : languages) names.emplace_back(std::string(rawValue(language)));
    JSONValue::Object object{{"pages", pages}, {"lowConfidencePages", intArray(lowConfidencePages)}, {"languages", JSONValue(std::move(names))}};
    if (averageConfidence) object.insertOrAssign("averageConfidence", *averageConfidence);
    return JSONValue(std::move(object));
}

std::expected<LocalDocumentOCRInfo, DecodingError> LocalDocumentOCRInfo::fromJSON(const JSONValue& value)
{
    if (!value.objectValue()) return failure("the recognition summary is not an object");
    LocalDocumentOCRInfo info;
    info.pages = TRY(requiredInt(value, "pages"));
    info.averageConfidence = TRY(optionalInt(value, "averageConfidence"));
    info.lowConfidencePages = TRY(intList(value, "lowConfidencePages"));
    const JSONValue* languages = value["languages"];
    if (!languages || !languages->arrayValue()) return failure("missing list \"languages\"");
    for (const JSONValue& element : *languages->arrayValue()) {
        auto language = element.stringValue() ? ocrLanguage(*element.stringValue()) : std::nullopt;
        if (!language) return failure("unknown recognition language");
        info.languages.push_back(*language);
    }
    return info;
}

std::string ExtractionError::description() const
{
    switch (kind) {
    case Kind::document: return document.message;
    case Kind::cancelled: return "Stopped.";
    case Kind::recognition: return detail;
    case Kind::model: return modelError ? modelError->message() : detail;
    case Kind::fileSystem: return fileSystemError.message();
    case Kind::protection: return protectionError ? protectionError->description() : detail;
    }
    return detail;
}

std::optional<LocalVisionOptions> LocalVisionOptions::make(std::string_view model, LocalVisionMode mode,
                                                          std::optional<std::int64_t> maxCalls)
{
    // White space and line breaks of any script go from both ends (a no-break space too).
    const auto isBlank = [](UChar32 c) { return u_isUWhiteSpace(c) != 0; };
    std::int32_t start = 0;
    const auto length = static_cast<std::int32_t>(model.size());
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(model.data(), next, length, c);
        if (c < 0 || !isBlank(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(model.data(), start, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    if (start >= end) return std::nullopt;
    model = model.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (DesktopCore::graphemeCount(model) > 200 || mode == LocalVisionMode::off) return std::nullopt;
    if (model.starts_with("ollama:")) model.remove_prefix(7);
    LocalVisionOptions options;
    options.model = std::string(model);
    options.mode = mode;
    options.maxCalls = maxCalls ? std::clamp<std::int64_t>(*maxCalls, 1, 20) : defaultMaxCalls;
    return options;
}

} // namespace ToolsDocuments

std::size_t std::hash<ToolsDocuments::LocalVisionOptions>::operator()(const ToolsDocuments::LocalVisionOptions& options) const noexcept
{
    return DesktopAgent::Hashing::all(options.model, options.mode, options.maxCalls);
}

// How a document file or its bytes are recognised by format and extracted into page-marked text.

#include "ToolsDocuments/LocalDocumentExtractor.h"

#include "ToolsDocuments/ExtractionHandlers.h"
#include "ToolsDocuments/OfficePackage.h"
#include "ToolsDocuments/TextTools.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace ToolsDocuments {

namespace {

// Decides a document's format from its name or MIME type and turns its bytes into one text with
// page markers, along with warnings and figures about the reading. extractFile loads a file within
// the size limit and passes the bytes to extractData, which can also be called directly.
// extractData picks one handler by format, and the handlers share an Extraction object from which
// pages, warnings and recognition confidences are then taken. composeText joins the pages, and a
// document without readable text ends as an error. LocalContextBudget stands apart and works out
// how many characters of document text fit in a context.
const std::map<std::string, LocalDocumentFormat, std::less<>>& formatByExtension()
{
    using F = LocalDocumentFormat;
    // Keys are lower-case and start with a dot, the form normalizedExtension produces. The table
    // also decides what is supported at all: canRead and both extract methods refuse an extension
    // that is not in it. ".xls" shares the spreadsheet handler with ".xlsx", while ".doc" and
    // ".ppt" share a format and are told apart again in extractData.
    static const std::map<std::string, LocalDocumentFormat, std::less<>> table{
        {".pdf", F::pdf}, {".docx", F::docx}, {".pptx", F::pptx}, {".xlsx", F::xlsx}, {".xls", F::xlsx},
        {".odt", F::odf}, {".odp", F::odf}, {".ods", F::odf}, {".rtf", F::rtf}, {".doc", F::legacyOffice},
        {".ppt", F::legacyOffice}, {".png", F::image}, {".jpg", F::image}, {".jpeg", F::image}, {".webp", F::image},
        {".tif", F::image}, {".tiff", F::image}, {".gif", F::image}, {".bmp", F::image}, {".heic", F::image},
        {".heif", F::image}, {".txt", F::text}, {".md", F::text}, {".markdown", F::text}, {".csv", F::text},
        {".tsv", F::text}, {".json", F::text}, {".html", F::text}, {".htm", F::text}, {".xml", F::text}};
    return table;
}

const std::map<std::string, std::string, std::less<>>& extensionByMIMEType()
{
    // Every value here must also be a key of formatByExtension, because normalizedExtension
    // returns it without checking again.
    static const std::map<std::string, std::string, std::less<>> table{
        {"application/pdf", ".pdf"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
        {"application/vnd.ms-excel", ".xls"}, {"application/msword", ".doc"}, {"application/vnd.ms-powerpoint", ".ppt"},
        {"application/vnd.oasis.opendocument.text", ".odt"}, {"application/vnd.oasis.opendocument.presentation", ".odp"},
        {"application/vnd.oasis.opendocument.spreadsheet", ".ods"}, {"application/rtf", ".rtf"}, {"text/rtf", ".rtf"},
        {"image/png", ".png"}, {"image/jpeg", ".jpg"}, {"image/webp", ".webp"}, {"image/tiff", ".tiff"}, {"image/gif", ".gif"},
        {"image/bmp", ".bmp"}, {"image/heic", ".heic"}, {"image/heif", ".heif"}, {"text/plain", ".txt"},
        {"text/markdown", ".md"}, {"text/csv", ".csv"}, {"application/json", ".json"}, {"text/html", ".html"}};
    return table;
}

std::string mimeTypeForExtension(const std::string& ext)
{
    // Used only when the caller gave no MIME type. It knows PDF and images; another supported
    // type, such as ".docx", is reported as "application/octet-stream".
    static const std::map<std::string, std::string, std::less<>> table{
        {".pdf", "application/pdf"}, {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
        {".webp", "image/webp"}, {".tif", "image/tiff"}, {".tiff", "image/tiff"}, {".gif", "image/gif"},
        {".bmp", "image/bmp"}, {".heic", "image/heic"}, {".heif", "image/heif"}};
    auto found = table.find(ext);
    return found == table.end() ? "application/octet-stream" : found->second;
}

LocalDocumentError unsupportedExtension(const std::string& ext)
{
    // An empty extension is put into words, so the message still reads as a sentence for a name
    // without one.
    return {"Het bestandstype " + (ext.empty() ? std::string("zonder extensie") : ext) + " kan niet lokaal worden gelezen.",
            LocalDocumentError::Code::unsupported};
}

LocalDocumentError tooLarge(std::int64_t maxBytes)
{
    // The limit is rounded to whole megabytes for the message only: 1,572,864 bytes is 1.5 and
    // reads as 2 MB. The comparisons use the exact byte count.
    const double megabytes = static_cast<double>(maxBytes) / 1024.0 / 1024.0;
    return {"Dit bestand is groter dan de lokale leeslimiet van " + std::to_string(static_cast<std::int64_t>(std::llround(megabytes))) + " MB.",
            LocalDocumentError::Code::tooLarge};
}

} // namespace

// A known extension wins over the MIME type, which only helps when the name says nothing useful:
// "Report.PDF" gives ".pdf" whatever the type, and "scan.dat" with "application/pdf; x=y" gives
// ".pdf" as well.
std::string LocalDocumentExtractor::normalizedExtension(std::string_view fileName, const std::optional<std::string>& mimeType)
{
    std::string extension = pathExtension(fileName);
    std::string ext = extension.empty() ? std::string() : "." + TextTools::lowercased(extension);
    if (formatByExtension().contains(ext)) return ext;
    if (mimeType) {
        for (const std::string& piece : TextTools::split(*mimeType, ';')) {
            // Only the first non-empty piece is the type itself; what follows a semicolon is a
            // parameter, so the loop stops after one lookup whether it succeeds or not.
            if (piece.empty()) continue;
            std::string key = TextTools::lowercased(TextTools::trimWhitespace(piece));
            if (auto found = extensionByMIMEType().find(key); found != extensionByMIMEType().end()) return found->second;
            break;
        }
    }
    // The unknown extension is returned as it is, possibly empty, so that the caller can name it
    // in the error message. A returned value is therefore no proof of support.
    return ext;
}

std::optional<LocalDocumentFormat> LocalDocumentExtractor::formatForExtension(std::string_view extension)
{
    auto found = formatByExtension().find(extension);
    if (found == formatByExtension().end()) return std::nullopt;
    return found->second;
}

bool LocalDocumentExtractor::isImage(std::string_view fileName, const std::optional<std::string>& mimeType)
{
    // An unknown type gives an empty optional, which never equals a format, so the answer is then
    // false.
    return formatForExtension(normalizedExtension(fileName, mimeType)) == LocalDocumentFormat::image;
}

std::string LocalDocumentExtractor::composeText(const std::vector<LocalDocumentPage>& pages, LocalDocumentFormat format)
{
    // Blank pages are left out, but the others keep their own numbers: when page 2 of 3 is blank,
    // the markers read 1 and 3. The pointers refer into `pages`, which outlives them.
    std::vector<const LocalDocumentPage*> kept;
    for (const auto& page : pages)
        if (TextTools::hasNonWhitespaceScalar(page.text)) kept.push_back(&page);
    // Outside PDF a single page with text is returned without a marker, since there is nothing to
    // tell apart. A PDF keeps its marker even for one page, so a page number can still be cited.
    if (format != LocalDocumentFormat::pdf) {
        if (kept.empty()) return {};
        if (kept.size() == 1) return TextTools::trimWhitespace(kept.front()->text);
    }
    const char* label = format == LocalDocumentFormat::pdf ? "Pagina" : format == LocalDocumentFormat::image ? "Afbeelding" : "Deel";
    std::vector<std::string> blocks;
    for (const auto* page : kept)
        blocks.push_back(std::string("--- ") + label + " " + std::to_string(page->page) + " ---\n" + TextTools::trimWhitespace(page->text));
    return TextTools::join(blocks, "\n\n");
}

bool LocalDocumentExtractor::canRead(std::string_view fileName, const std::optional<std::string>& mimeType)
{
    return formatForExtension(normalizedExtension(fileName, mimeType)).has_value();
}

std::expected<LocalDocumentResult, ExtractionError> LocalDocumentExtractor::extractFile(const std::string& path,
                                                                                        LocalDocumentExtractionOptions options,
                                                                                        const DesktopCore::CancellationToken& token,
                                                                                        Environment environment)
{
    // Filled in before the options are passed on, because extractData sees no path and would fall
    // back to "document", losing the extension. A name given by the caller decides the format:
    // "/tmp/upload.bin" with the name "brief.docx" is read as docx.
    if (!options.fileName) options.fileName = lastPathComponent(path);
    const std::string ext = normalizedExtension(*options.fileName, options.mimeType);
    // An unsupported type is refused before the disk is touched.
    if (!formatByExtension().contains(ext)) return std::unexpected(ExtractionError(unsupportedExtension(ext)));
    struct stat info{};
    // A failed stat counts as size 0 and is no error yet; opening and reading the file below
    // decides whether it is readable.
    const std::int64_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
    if (size > options.maxBytes) return std::unexpected(ExtractionError(tooLarge(options.maxBytes)));
    std::ifstream stream(path, std::ios::binary);
    std::string bytes;
    if (stream) {
        // The whole file, whatever size it reported: one that grew since the check, or whose size could not
        // be read, is read to its end, and stops one byte past the limit so that it is refused as too large
        // instead of being cut short.
        bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(size, options.maxBytes) + 1));
        std::array<char, 65536> buffer{};
        // With a limit of 100 bytes, one buffer fill may bring in far more; the bytes are then
        // trimmed to 101, enough for extractData to refuse them.
        while (stream && static_cast<std::int64_t>(bytes.size()) <= options.maxBytes) {
            stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last, short fill puts the stream in a failed state but still delivers bytes, so
            // they are appended by the count actually read.
            bytes.append(buffer.data(), static_cast<std::size_t>(stream.gcount()));
        }
        if (static_cast<std::int64_t>(bytes.size()) > options.maxBytes) bytes.resize(static_cast<std::size_t>(options.maxBytes) + 1);
    }
    // Reaching the end also marks the stream as failed, so only a failure without end of file is
    // an error. A file that could not be opened lands here too.
    if (!stream && !stream.eof())
        return std::unexpected(ExtractionError(LocalDocumentError{"Het bestand kon niet worden gelezen: " + std::string(std::strerror(errno)),
                                                                  LocalDocumentError::Code::unreadable}));
    return extractData(bytes, std::move(options), token, std::move(environment));
}

std::expected<LocalDocumentResult, ExtractionError> LocalDocumentExtractor::extractData(const std::string& bytes,
                                                                                        LocalDocumentExtractionOptions options,
                                                                                        const DesktopCore::CancellationToken& token,
                                                                                        Environment environment)
{
    // Without a clock in the environment the shared system clock is used. The same clock goes to
    // the Extraction, so the handlers and the duration below measure time alike.
    auto clock = environment.clock ? environment.clock : DesktopCore::SystemClock::shared();
    const auto start = clock->monotonicNow();
    // Without a file name the fallback has no extension, so the format then depends on the MIME
    // type alone.
    const std::string fileName = options.fileName.value_or("document");
    const std::string ext = normalizedExtension(fileName, options.mimeType);
    auto format = formatForExtension(ext);
    if (!format) return std::unexpected(ExtractionError(unsupportedExtension(ext)));
    // Repeated here because bytes can arrive without passing through extractFile, and because a
    // file that grew while being read is caught at this point.
    if (static_cast<std::int64_t>(bytes.size()) > options.maxBytes) return std::unexpected(ExtractionError(tooLarge(options.maxBytes)));
    if (token.isCancelled()) return std::unexpected(ExtractionError::cancelled());

    // Copied now because the options are moved into the Extraction two lines further, while these
    // values are still needed for the messages and the result.
    const std::optional<std::string> mimeType = options.mimeType;
    const LocalOCRMode ocrMode = options.ocr;
    Extraction extraction(std::move(options), environment.recognizer ? environment.recognizer : TextRecognizer::shared(), clock, token);
    extraction.report(LocalDocumentProgress::Stage::reading, std::nullopt, std::nullopt, 0);

    // Starts out as success. The plain text handler returns nothing, so for that format this
    // initial value is what the check after the switch sees.
    std::expected<void, ExtractionError> handled;
    switch (*format) {
    case LocalDocumentFormat::pdf: handled = extractPDF(bytes, extraction); break;
    case LocalDocumentFormat::image: handled = extractImage(bytes, ext, extraction); break;
    case LocalDocumentFormat::docx:
    case LocalDocumentFormat::pptx: handled = extractOfficeDocument(bytes, *format, extraction); break;
    case LocalDocumentFormat::odf: handled = extractOpenDocument(bytes, extraction); break;
    case LocalDocumentFormat::rtf: handled = extractAttributedText(bytes, AttributedType::rtf, extraction); break;
    case LocalDocumentFormat::legacyOffice:
        // Both old Office types arrive here; ".ppt" is refused with advice to save it as PPTX, and
        // what remains is read as a Word document.
        if (ext == ".ppt")
            return std::unexpected(ExtractionError(LocalDocumentError{
                ".ppt is een oud PowerPoint-formaat dat niet lokaal kan worden gelezen. Sla het bestand op als PPTX en probeer het opnieuw.",
                LocalDocumentError::Code::unsupported}));
        handled = extractAttributedText(bytes, AttributedType::word97, extraction);
        break;
    case LocalDocumentFormat::xlsx: handled = extractSpreadsheet(bytes, extraction); break;
    case LocalDocumentFormat::text: extractText(bytes, ext, extraction); break;
    }
    // A failed handler ends the call here, and pages it may already have added are not returned.
    if (!handled) return std::unexpected(handled.error());

    // Stopping early is no failure: the pages that were read are still returned, with a warning
    // that lists them. Pages without text are left out of that list.
    if (extraction.incomplete) {
        std::vector<std::int64_t> read;
        for (const auto& page : extraction.pages)
            if (!page.text.empty()) read.push_back(page.page);
        extraction.warnings.push_back("Niet alle pagina's zijn gelezen (tijd- of paginalimiet); gelezen: " + pageRanges(read) +
                                      ". Vermeld dat de inhoud onvolledig is.");
    }
    // Must come before the pages are moved into the result further down.
    std::string text = composeText(extraction.pages, *format);
    // Blank text is an error rather than an empty result. The message depends on whether
    // recognition was off, since only then could turning it on still help.
    if (!TextTools::hasNonWhitespaceScalar(text))
        return std::unexpected(ExtractionError(LocalDocumentError{
            ocrMode == LocalOCRMode::off
                ? "Geen leesbare tekst gevonden. Het document kan leeg zijn of uit scans bestaan; tekstherkenning (OCR) stond uit."
                : "Geen leesbare tekst gevonden, ook niet met tekstherkenning (OCR). Het document kan leeg zijn of alleen afbeeldingen zonder tekst bevatten.",
            LocalDocumentError::Code::empty}));
    std::vector<std::int64_t> low;
    // The boundary is exclusive: a page at 59 is listed as uncertain, one at 60 is not. Pages read
    // without recognition can only appear here if a handler recorded a confidence for them.
    for (const auto& [page, confidence] : extraction.confidences)
        if (confidence < 60) low.push_back(page);
    if (!low.empty())
        extraction.warnings.push_back("De tekstherkenning is onzeker op " +
                                      (*format == LocalDocumentFormat::pdf ? "pagina " + pageRanges(low) : std::string("deze afbeelding")) +
                                      " (betrouwbaarheid onder 60%): namen, cijfers en bedragen kunnen verkeerd gelezen zijn. Controleer ze in het origineel.");
    extraction.report(LocalDocumentProgress::Stage::reading, std::nullopt, static_cast<std::int64_t>(extraction.pages.size()), 1.0);

    LocalDocumentResult result;
    std::set<std::string> seen;
    for (std::string& warning : extraction.warnings)
        if (seen.insert(warning).second) result.warnings.push_back(std::move(warning));
    // Skipped when nothing was recognised, which also avoids dividing by zero. Confidences of 58
    // and 91 average 74.5, which is rounded to 75, while the page at 58 is still listed as
    // uncertain.
    if (!extraction.confidences.empty()) {
        double sum = 0;
        for (const auto& entry : extraction.confidences) sum += static_cast<double>(entry.second);
        result.ocr.averageConfidence = std::llround(sum / static_cast<double>(extraction.confidences.size()));
    }
    result.fileName = fileName;
    result.format = *format;
    result.mimeType = mimeType ? *mimeType : mimeTypeForExtension(ext);
    result.text = std::move(text);
    // The count is taken before the next line moves the pages away.
    result.pageCount = static_cast<std::int64_t>(extraction.pages.size());
    result.pages = std::move(extraction.pages);
    result.ocr.pages = static_cast<std::int64_t>(extraction.confidences.size());
    result.ocr.lowConfidencePages = std::move(low);
    result.ocr.languages = extraction.languages;
    result.visionPages = std::move(extraction.visionPages);
    result.incomplete = extraction.incomplete;
    result.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - start).count();
    return result;
}

namespace LocalContextBudget {

std::int64_t estimatedTokens(std::int64_t characters)
{
    // Rounds up, so a started token counts as a whole one and the estimate does not come out too
    // low.
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(characters) / charactersPerToken));
}

std::int64_t documentCharacters(std::int64_t contextTokens, std::int64_t used, std::int64_t reserveTokens)
{
    // Goes below zero when the text in use and the reserve exceed the context; the clamp below
    // then lifts the answer to the minimum.
    const std::int64_t free = contextTokens - estimatedTokens(used) - reserveTokens;
    // Rounds down, where the token estimate rounds up, so both roundings lean towards less
    // document text.
    const auto chars = static_cast<std::int64_t>(std::floor(static_cast<double>(free) * charactersPerToken));
    // The result always lies between the two bounds. The minimum is granted even if the context
    // has no room left, so a caller cannot read it as proof that the text fits.
    return std::min(std::max(chars, minimumCharacters), maximumCharacters);
}

std::int64_t usedCharacters(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                            const std::vector<std::string>& others)
{
    std::int64_t total = 0;
    // Counts in UTF-16 code units, the measure the attachment limit uses too, not in bytes.
    // Separators that a caller puts between the texts are not included.
    for (std::string_view text : {a, b, c, d}) total += TextTools::utf16Length(text);
    for (const std::string& text : others) total += TextTools::utf16Length(text);
    return total;
}

} // namespace LocalContextBudget

} // namespace ToolsDocuments

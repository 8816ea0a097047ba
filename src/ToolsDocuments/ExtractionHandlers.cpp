// The extraction pipeline's handlers for PDF, images, Office, OpenDocument, RTF, spreadsheets and text.

#include "ToolsDocuments/ExtractionHandlers.h"

#include "ToolsDocuments/CompoundFile.h"
#include "ToolsDocuments/LegacyWordText.h"
#include "ToolsDocuments/OfficeReaders.h"
#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/SpreadsheetReader.h"
#include "ToolsDocuments/TextTools.h"

#include <unicode/regex.h>

#include <algorithm>
#include <set>

namespace ToolsDocuments {

using Stage = LocalDocumentProgress::Stage;
using TextTools::countNonWhitespaceScalars;

namespace {

const char* const visualsNotJudged = "Afbeeldingen en visuele inhoud zijn niet beoordeeld; presenteer dit document niet als volledig visueel gelezen.";

// A given limit is held between 1 and 1000: 5000 becomes 1000. A missing limit or one below 1,
// such as 0, falls back to the default.
std::int64_t pageLimit(const LocalDocumentExtractionOptions& options)
{
    if (options.maxOCRPages && *options.maxOCRPages >= 1) return std::min<std::int64_t>(*options.maxOCRPages, 1000);
    return LocalDocumentExtractionOptions::defaultMaxOCRPages;
}

LocalDocumentError cannotOpen(const std::string& description)
{
    return {"Dit document kan niet worden geopend: " + TextTools::prefixCharacters(description, 200), LocalDocumentError::Code::unreadable};
}

// The heading marks where recognized text ends and the model's words begin, so it is left out when
// there is no recognized text to separate.
std::string joinVision(const std::string& recognized, const std::string& vision)
{
    return recognized.empty() ? vision : recognized + "\n\n[Lokaal beeldmodel]\n" + vision;
}

} // namespace

// Works on UTF-16 inside ICU and converts back to UTF-8. A failure at any step returns the text
// unchanged, so callers can chain calls without checking. In the replacement, ICU reads a dollar
// sign as a group reference and a backslash as an escape.
std::string regexReplace(const std::string& text, const char* pattern, const char* replacement, bool caseInsensitive)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status));
    if (U_FAILURE(status)) return text;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString output = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    output.toUTF8String(out);
    return out;
}

// Works in three passes: read and classify each page's text layer, choose the pages for OCR, then
// build the page list in order. The choice needs all kinds first, because the page limit and its
// warning depend on the full list of candidates.
std::expected<void, ExtractionError> extractPDF(const std::string& bytes, Extraction& extraction)
{
    auto opened = PDFDocument::open(bytes);
    if (!opened)
        return std::unexpected(ExtractionError(LocalDocumentError{
            opened.error() == PDFDocument::OpenError::locked ? "Deze PDF is met een wachtwoord beveiligd en kan niet worden gelezen."
                                                             : "Deze PDF kan niet worden geopend: het bestand is geen geldige PDF of is beschadigd.",
            LocalDocumentError::Code::unreadable}));
    const PDFDocument& pdf = **opened;
    const std::int64_t count = pdf.pageCount();
    // These two lists run in parallel: index i holds page i + 1. Each turn of the loop that does
    // not return must add to both.
    std::vector<std::string> texts;
    std::vector<PDFPageKind> kinds;
    for (std::int64_t i = 0; i < count; ++i) {
        if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
        auto text = pdf.pageText(i);
        // A page whose text cannot be read still gets an entry, or later pages would shift to the
        // wrong index.
        if (!text) {
            texts.emplace_back();
            kinds.push_back(PDFPageKind::empty);
            continue;
        }
        const auto characters = static_cast<std::int64_t>(countNonWhitespaceScalars(*text));
        // From 200 characters on a page is text whatever it draws, so its content is not scanned.
        ContentCounter counter = characters >= 200 ? ContentCounter{} : pdf.pageContent(i);
        kinds.push_back(classifyPDFPage(characters, counter.images, counter.paths));
        texts.push_back(std::move(*text));
    }
    const LocalOCRMode mode = extraction.options.ocr;
    std::vector<std::int64_t> candidates;
    for (std::int64_t i = 0; i < count; ++i) {
        const PDFPageKind kind = kinds[static_cast<std::size_t>(i)];
        // Automatic mode picks only scans and pages that mix text with images. Force picks each
        // page, also those with a good text layer; the comparison further down then decides which
        // text is kept.
        if ((mode == LocalOCRMode::automatic && (kind == PDFPageKind::scan || kind == PDFPageKind::mixed)) || mode == LocalOCRMode::force)
            candidates.push_back(i + 1);
    }
    const std::int64_t limit = pageLimit(extraction.options);
    // The earliest candidates win. With limit 2 and candidates 3, 5 and 8, pages 3 and 5 are
    // allowed and page 8 ends up in the warning below.
    std::set<std::int64_t> allowed(candidates.begin(), candidates.begin() + std::min<std::int64_t>(limit, static_cast<std::int64_t>(candidates.size())));
    if (static_cast<std::int64_t>(candidates.size()) > limit) {
        extraction.incomplete = true;
        extraction.warnings.push_back("Tekstherkenning is beperkt tot " + std::to_string(limit) + " pagina's; pagina " +
                                      pageRanges({candidates.begin() + limit, candidates.end()}) + " zijn niet met OCR gelezen.");
    }
    // With OCR off there are no candidates, so the visual pages are gathered again here just to
    // tell the reader what was not read.
    if (mode == LocalOCRMode::off) {
        std::vector<std::int64_t> visual;
        for (std::int64_t i = 0; i < count; ++i)
            if (kinds[static_cast<std::size_t>(i)] == PDFPageKind::scan || kinds[static_cast<std::size_t>(i)] == PDFPageKind::mixed) visual.push_back(i + 1);
        if (!visual.empty())
            extraction.warnings.push_back("Pagina " + pageRanges(visual) +
                                          " bevat scans of afbeeldingen; tekstherkenning (OCR) stond uit, dus die inhoud is niet gelezen.");
    }
    std::vector<std::int64_t> tooLarge;
    std::int64_t done = 0;
    // At least 1, so that the progress fractions never divide by zero when no page is allowed.
    const double allowedCount = std::max<double>(1, static_cast<double>(allowed.size()));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t n = i + 1;
        const PDFPageKind kind = kinds[static_cast<std::size_t>(i)];
        // The page goes in with its text layer before any OCR is tried. Each continue below
        // therefore leaves a usable entry, and a better result replaces it through back().
        extraction.pages.push_back({n, LocalPageSource::textLayer, texts[static_cast<std::size_t>(i)], std::nullopt, kind});
        if (!allowed.contains(n)) continue;
        if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
        // This continues instead of breaking, because the remaining pages must still be added with
        // their text layer.
        if (extraction.pastDeadline()) {
            extraction.incomplete = true;
            continue;
        }
        auto size = pdf.pageSize(i);
        if (!size) continue;
        extraction.report(Stage::ocr, n, count, static_cast<double>(done) / allowedCount);
        // No scale means the page is too large to render. It keeps its text layer and is named in
        // a warning after the loop.
        auto scale = pdfRenderScale(size->first, size->second);
        if (!scale) {
            tooLarge.push_back(n);
            ++done;
            continue;
        }
        auto image = pdf.renderPage(i, *scale);
        if (!image) {
            ++done;
            continue;
        }
        // Measured again after rendering, which takes time itself, so that recognition gets only
        // what is really left.
        const double budget = extraction.secondsLeft();
        if (budget <= 0) {
            extraction.incomplete = true;
            ++done;
            continue;
        }
        auto result = recognizeWithDeadline(extraction, image, budget);
        // Cancellation is tested before the result, since a cancelled recognition can also look
        // like a timeout or an error.
        if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
        if (!result) return std::unexpected(result.error());
        // An empty optional means the budget ran out. The page keeps its text layer and the run is
        // marked incomplete.
        if (!*result) {
            extraction.incomplete = true;
            ++done;
            continue;
        }
        const OCRResult& ocr = **result;
        // Stored even when the text layer wins below, so the confidences cover each page that was
        // recognized, not just those whose OCR text is used.
        extraction.confidences.emplace_back(n, ocr.confidence);
        extraction.report(Stage::ocr, n, count, std::min(1.0, static_cast<double>(done + 1) / allowedCount));
        const double before = static_cast<double>(done);
        ++done;
        const auto recognized = static_cast<double>(countNonWhitespaceScalars(ocr.text));
        const auto layer = static_cast<double>(countNonWhitespaceScalars(texts[static_cast<std::size_t>(i)]));
        // On scans and empty pages OCR replaces the layer outright. On other pages it must find
        // clearly more, so that a good layer is not swapped for a slightly noisier copy. With 100
        // characters in the layer, 200 recognized is not enough (100 * 1.5 + 50 = 200) and 201 is.
        const bool replaces = kind == PDFPageKind::scan || kind == PDFPageKind::empty || recognized > layer * 1.5 + 50;
        if (!replaces) continue;
        extraction.pages.back() = {n, LocalPageSource::ocr, ocr.text, ocr.confidence, kind};
        // PDF pages go to the vision model only in the imagesAndPages mode, while the handlers for
        // pictures accept any mode but off. Pages that kept their text layer never get here.
        if (extraction.options.vision && extraction.options.vision->mode == LocalVisionMode::imagesAndPages && needsVision(ocr.text, ocr.confidence)) {
            auto vision = describeWithVision(*image, n, count, (before + 1) / allowedCount, extraction);
            if (!vision) return std::unexpected(vision.error());
            // Without a description the OCR entry set above stays. With one, the page keeps the
            // OCR confidence, as the model gives none.
            if (*vision)
                extraction.pages.back() = {n, LocalPageSource::vision, ocr.text + "\n\n[Lokaal beeldmodel]\n" + **vision, ocr.confidence, kind};
        }
    }
    if (!tooLarge.empty())
        extraction.warnings.push_back("Pagina " + pageRanges(tooLarge) +
                                      " is te groot (meer dan 353 cm) om met tekstherkenning te lezen; alleen de tekstlaag ervan is gebruikt.");
    if (!candidates.empty() && mode != LocalOCRMode::off) {
        std::vector<std::int64_t> recognized;
        // Counts OCR and vision pages alike, because a vision page also holds recognized text.
        for (const auto& page : extraction.pages)
            if (page.source != LocalPageSource::textLayer) recognized.push_back(page.page);
        if (!recognized.empty())
            extraction.warnings.push_back("Pagina " + pageRanges(recognized) +
                                          " is lokaal met tekstherkenning (OCR) gelezen; opmaak, handschrift en afbeeldingen zijn mogelijk niet volledig gelezen.");
    }
    // In force mode each page is a candidate, so this warning can appear only in the automatic and
    // off modes.
    if (candidates.empty() && count > 0 && allPagesEmpty(kinds))
        extraction.warnings.push_back("De PDF bevat geen tekstlaag en geen afbeeldingen.");
    return {};
}

// Treats each frame of the picture as one page. OCR comes first if it is on, and the vision model
// then adds to its text or, with OCR off, stands in for it.
std::expected<void, ExtractionError> extractImage(const std::string& bytes, const std::string& ext, Extraction& extraction)
{
    const auto& options = extraction.options;
    const LocalOCRMode mode = options.ocr;
    if (mode == LocalOCRMode::off && !options.vision)
        return std::unexpected(ExtractionError(LocalDocumentError{
            "Dit is een afbeelding; tekstherkenning (OCR) staat uit, dus de inhoud is niet gelezen.", LocalDocumentError::Code::empty}));
    auto source = ImageSource::open(bytes);
    // The HEIC message depends on the file extension alone and is used only after opening has
    // failed, so a HEIC file that can be decoded is read like any other picture.
    auto unopenable = [&] {
        if (ext == ".heic" || ext == ".heif")
            return ExtractionError(LocalDocumentError{
                "HEIC-foto's kunnen niet lokaal worden gelezen. Exporteer de foto als JPEG of PNG en probeer het opnieuw.",
                LocalDocumentError::Code::unsupported});
        return ExtractionError(LocalDocumentError{"Deze afbeelding is beschadigd of kan niet worden geopend.", LocalDocumentError::Code::unreadable});
    };
    if (!source || source->frameCount < 1) return std::unexpected(unopenable());
    // A file with 30 frames and a limit of 10 gives 10 pages and is marked incomplete on the next
    // line.
    const std::int64_t frames = std::max<std::int64_t>(1, std::min(pageLimit(options), source->frameCount));
    if (frames < source->frameCount) extraction.incomplete = true;
    const bool visionOn = options.vision && options.vision->mode != LocalVisionMode::off;
    for (std::int64_t k0 = 0; k0 < frames; ++k0) {
        const std::int64_t k = k0 + 1;
        if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
        if (extraction.pastDeadline()) {
            extraction.incomplete = true;
            break;
        }
        auto image = TextRecognizer::preparedImage(*source, k0);
        if (!image) {
            // A broken first frame means nothing was read, so that is an error. A broken later
            // frame ends the loop and keeps the frames already read.
            if (k0 == 0)
                return std::unexpected(ExtractionError(
                    LocalDocumentError{"Deze afbeelding is beschadigd of kan niet worden geopend.", LocalDocumentError::Code::unreadable}));
            break;
        }
        const double total = static_cast<double>(frames);
        extraction.report(Stage::ocr, k, frames, static_cast<double>(k - 1) / total);
        std::string recognized;
        std::optional<std::int64_t> confidence;
        std::optional<std::string> vision;
        if (mode != LocalOCRMode::off) {
            const double budget = extraction.secondsLeft();
            if (budget <= 0) {
                extraction.incomplete = true;
                break;
            }
            auto result = recognizeWithDeadline(extraction, image, budget);
            if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
            if (!result) return std::unexpected(result.error());
            if (!*result) {
                extraction.incomplete = true;
                break;
            }
            extraction.confidences.emplace_back(k, (*result)->confidence);
            extraction.report(Stage::ocr, k, frames, std::min(1.0, static_cast<double>(k) / total));
            recognized = (*result)->text;
            confidence = (*result)->confidence;
            // Added before the vision model is asked, so the recognized text remains when that
            // gives no description.
            extraction.pages.push_back({k, LocalPageSource::ocr, recognized, confidence, std::nullopt});
            if (visionOn && needsVision(recognized, *confidence)) {
                auto described = describeWithVision(*image, k, frames, static_cast<double>(k) / total, extraction);
                if (!described) return std::unexpected(described.error());
                vision = *described;
            }
        } else {
            // An empty entry holds the frame's place. It gives the assignment after this branch
            // something to replace, and it stays empty if no description comes.
            extraction.pages.push_back({k, LocalPageSource::ocr, "", std::nullopt, std::nullopt});
            if (visionOn) {
                auto described = describeWithVision(*image, k, frames, static_cast<double>(k) / total, extraction);
                if (!described) return std::unexpected(described.error());
                vision = *described;
            }
        }
        // Both branches above added exactly one page for this frame, so back() is always frame k
        // here.
        if (vision) extraction.pages.back() = {k, LocalPageSource::vision, joinVision(recognized, *vision), confidence, std::nullopt};
    }
    if (mode != LocalOCRMode::off)
        extraction.warnings.push_back(std::string("De tekst in de afbeelding is lokaal met tekstherkenning (OCR) gelezen; wat er verder op staat "
                                                  "(foto, grafiek, schema) is ") +
                                      (extraction.visionPages.empty() ? "niet beoordeeld." : "door het lokale beeldmodel beschreven."));
    return {};
}

// Returns how many pictures gave enough text to become a page; the caller picks its warning from
// that number. Running out of time is not an error: it marks the run incomplete and returns the
// count so far.
static std::expected<std::int64_t, ExtractionError> recognizeEmbeddedImages(const std::vector<EmbeddedImage>& images, Extraction& extraction)
{
    std::vector<std::shared_ptr<Bitmap>> kept;
    for (const EmbeddedImage& picture : images) {
        // The cap counts pictures that were kept, so unreadable or tiny ones do not use up a
        // place.
        if (kept.size() >= 20) break;
        auto source = ImageSource::open(picture.data);
        if (!source) continue;
        auto size = source->frameSize(0);
        // The limit is on the area in pixels: 100 by 150 is 15000 and is skipped, 200 by 80 is
        // exactly 16000 and is kept. This drops small icons and lines before any time goes to
        // recognition.
        if (!size || size->first * size->second < 16000) continue;
        if (auto image = TextRecognizer::preparedImage(*source, 0)) kept.push_back(std::move(image));
    }
    const auto count = static_cast<std::int64_t>(kept.size());
    std::int64_t added = 0;
    for (std::int64_t k = 1; k <= count; ++k) {
        if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
        if (extraction.pastDeadline()) {
            extraction.incomplete = true;
            break;
        }
        extraction.report(Stage::ocr, k, count, static_cast<double>(k - 1) / static_cast<double>(count));
        const double budget = extraction.secondsLeft();
        if (budget <= 0) {
            extraction.incomplete = true;
            break;
        }
        const auto& image = kept[static_cast<std::size_t>(k - 1)];
        auto result = recognizeWithDeadline(extraction, image, budget);
        if (extraction.cancelled()) return std::unexpected(ExtractionError::cancelled());
        if (!result) return std::unexpected(result.error());
        if (!*result) {
            extraction.incomplete = true;
            break;
        }
        const OCRResult& ocr = **result;
        extraction.confidences.emplace_back(k, ocr.confidence);
        extraction.report(Stage::ocr, k, count, std::min(1.0, static_cast<double>(k) / static_cast<double>(count)));
        std::string text = ocr.text;
        if (extraction.options.vision && extraction.options.vision->mode != LocalVisionMode::off && needsVision(ocr.text, ocr.confidence)) {
            auto vision = describeWithVision(*image, k, count, static_cast<double>(k) / static_cast<double>(count), extraction);
            if (!vision) return std::unexpected(vision.error());
            if (*vision) text = joinVision(ocr.text, **vision);
        }
        // Fewer than 10 characters besides whitespace is treated as noise. The picture then gets
        // no page, so page numbers can have gaps.
        if (countNonWhitespaceScalars(text) >= 10) {
            // The document's own text is page 1, so picture k becomes page k + 1. A description is
            // never empty when present, so text that differs from the OCR text proves the model
            // added something.
            extraction.pages.push_back({k + 1, text == ocr.text ? LocalPageSource::ocr : LocalPageSource::vision,
                                        "[Tekst in afbeelding " + std::to_string(k) + "]\n" + text, ocr.confidence, std::nullopt});
            ++added;
        }
    }
    return added;
}

// The body text becomes page 1 before any picture is tried, so a picture that cannot be read never
// costs the text.
std::expected<void, ExtractionError> extractOfficeDocument(const std::string& bytes, LocalDocumentFormat format, Extraction& extraction)
{
    auto archive = ZipArchive::open(bytes);
    if (!archive) return std::unexpected(ExtractionError(cannotOpen(archive.error().description())));
    // Any format other than docx is read as a presentation, so the caller must pass only those two
    // kinds.
    auto read = format == LocalDocumentFormat::docx ? wordDocumentText(*archive) : presentationText(*archive);
    if (!read) {
        // An error that already carries a message for the user is passed on as it is; others are
        // wrapped in the general message that the document cannot be opened.
        if (auto error = read.error().as<LocalDocumentError>()) return std::unexpected(ExtractionError(*error));
        return std::unexpected(ExtractionError(cannotOpen(read.error().description())));
    }
    extraction.pages.push_back({1, LocalPageSource::office, read->text, std::nullopt, std::nullopt});
    for (const std::string& warning : read->warnings) extraction.warnings.push_back(warning);
    // Without visual content there is nothing left unread, so no warning is given.
    if (read->visualCount < 1) return {};
    if (extraction.options.ocr == LocalOCRMode::off) {
        extraction.warnings.push_back(visualsNotJudged);
        return {};
    }
    auto recognized = recognizeEmbeddedImages(read->images, extraction);
    if (!recognized) return std::unexpected(recognized.error());
    // Zero covers both pictures without usable text and visuals that supplied no readable picture.
    if (*recognized == 0) extraction.warnings.push_back(visualsNotJudged);
    else
        extraction.warnings.push_back("Tekst in " + std::to_string(*recognized) +
                                      " afbeelding(en) in het document is lokaal met tekstherkenning (OCR) gelezen; grafieken, schema's en foto's zijn niet visueel beoordeeld.");
    return {};
}

std::expected<void, ExtractionError> extractOpenDocument(const std::string& bytes, Extraction& extraction)
{
    auto archive = ZipArchive::open(bytes);
    if (!archive) return std::unexpected(ExtractionError(cannotOpen(archive.error().description())));
    auto read = openDocumentText(*archive);
    if (!read) return std::unexpected(ExtractionError(cannotOpen(read.error().description())));
    extraction.pages.push_back({1, LocalPageSource::office, read->text, std::nullopt, std::nullopt});
    // Pictures are not looked for in this format, so the warning is given for each document,
    // whatever the OCR setting.
    extraction.warnings.push_back(visualsNotJudged);
    return {};
}

// The RTF signature must stand at the very first byte; leading whitespace or a byte order mark is
// refused. The check also works on input shorter than the signature, which simply does not match.
std::expected<std::string, std::string> readAttributedString(const std::string& bytes, AttributedType type)
{
    if (type == AttributedType::word97) return legacyWordText(bytes);
    if (!std::string_view(bytes).substr(0, 16).starts_with("{\\rtf")) return std::unexpected(std::string("Het bestand is geen RTF-document."));
    return rtfPlainText(bytes);
}

std::expected<void, ExtractionError> extractAttributedText(const std::string& bytes, AttributedType type, Extraction& extraction)
{
    auto read = readAttributedString(bytes, type);
    if (!read) return std::unexpected(ExtractionError(cannotOpen(read.error())));
    std::string text = std::move(*read);
    // U+FFFC is the Unicode placeholder for an embedded object and carries no text.
    text = TextTools::replaceAll(std::move(text), "\uFFFC", "");
    // The pair must go before the single carriage return. In the other order "a\r\nb" would get
    // two line breaks instead of one.
    text = TextTools::replaceAll(std::move(text), "\r\n", "\n");
    text = TextTools::replaceAll(std::move(text), "\r", "\n");
    text = TextTools::replaceAll(std::move(text), "\u2028", "\n");
    // U+2029 separates paragraphs, so it becomes a blank line, while the line separator above
    // becomes a single break.
    text = TextTools::replaceAll(std::move(text), "\u2029", "\n\n");
    extraction.pages.push_back({1, LocalPageSource::office, normalizeMarkdownText(text), std::nullopt, std::nullopt});
    extraction.warnings.push_back(visualsNotJudged);
    return {};
}

std::expected<void, ExtractionError> extractSpreadsheet(const std::string& bytes, Extraction& extraction)
{
    auto workbook = SpreadsheetReader::readWorkbook(bytes);
    if (!workbook) {
        // As with Office files, a ready message for the user goes through unchanged and only other
        // errors get the general wording.
        if (auto error = workbook.error().as<LocalDocumentError>()) return std::unexpected(ExtractionError(*error));
        return std::unexpected(ExtractionError(LocalDocumentError{
            "Deze Excel-werkmap kan niet worden geopend: " + TextTools::prefixCharacters(workbook.error().description(), 200),
            LocalDocumentError::Code::unreadable}));
    }
    extraction.pages.push_back({1, LocalPageSource::spreadsheet, SpreadsheetReader::workbookText(*workbook), std::nullopt, std::nullopt});
    extraction.warnings.push_back("Excel: celwaarden en werkbladnamen zijn gelezen; opmaak, afbeeldingen en grafieken zijn niet visueel beoordeeld.");
    return {};
}

// The order of the steps matters: first the elements whose content must vanish, then the tags that
// mean a line break, then all other tags, then entities, and whitespace last. Plain pattern
// matching is used, not an HTML parser.
std::string LocalDocumentExtractor::stripHTML(const std::string& html)
{
    // Removes the content along with the tags, or scripts and styles would remain as text. The
    // back reference demands the same closing name, and the lazy match stops at the first one, so
    // text between two scripts is kept.
    std::string text = regexReplace(html, "<(script|style)[\\s\\S]*?</\\1>", " ", true);
    // Must run before the general tag removal, which would erase these tags and run paragraphs and
    // table rows together.
    text = regexReplace(text, "<br\\s*/?>|</(p|div|li|h\\d|tr)>", "\n", true);
    text = regexReplace(text, "<[^>]+>", " ");
    // Entities are decoded after the tags are gone. Otherwise an escaped "&lt;b&gt;" would turn
    // into a tag and be removed, where now it stays readable as "<b>".
    text = TextTools::replaceAll(std::move(text), "&nbsp;", " ");
    text = TextTools::replaceAll(std::move(text), "&amp;", "&");
    text = TextTools::replaceAll(std::move(text), "&lt;", "<");
    text = TextTools::replaceAll(std::move(text), "&gt;", ">");
    // Only spaces and tabs are collapsed, so the line breaks made above survive.
    text = regexReplace(text, "[ \\t]+", " ");
    // Three or more line breaks, also with blanks between them, shrink to one empty line; a single
    // empty line is left alone.
    return regexReplace(text, "\\n\\s*\\n\\s*\\n+", "\n\n");
}

// Has no error path: the decoding is lossy, and an empty file still gives one page with empty
// text.
void extractText(const std::string& bytes, const std::string& ext, Extraction& extraction)
{
    std::string text = TextTools::decodeUTF8Lossy(bytes);
    if (ext == ".html" || ext == ".htm") text = LocalDocumentExtractor::stripHTML(text);
    // Drops a UTF-8 byte order mark, which would otherwise count as the first character of the
    // text.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    extraction.pages.push_back({1, LocalPageSource::plainText, std::move(text), std::nullopt, std::nullopt});
}

// Reads the input once from left to right. Braces push and pop group state, control words change
// that state or give a character, and other bytes are text. Nothing is reported as an error:
// unknown control words are ignored and input that is cut off returns the text so far.
std::string rtfPlainText(std::string_view rtf)
{
    // Destinations whose text is not document text.
    static const std::set<std::string, std::less<>> skipped{"fonttbl", "colortbl", "stylesheet", "info", "pict", "object",
                                                            "header", "footer", "headerl", "headerr", "footerl", "footerr",
                                                            "fldinst", "themedata", "colorschememapping", "datastore",
                                                            "latentstyles", "listtable", "listoverridetable", "rsidtbl",
                                                            "generator", "xmlnstbl", "mmathPr", "pgdsctbl"};
    std::string out;
    // The state that RTF scopes to a group: whether its text is dropped, and how many fallback
    // characters follow each Unicode escape.
    struct Group { bool skip; int unicodeSkip; };
    // The bottom entry stands for the level outside all braces and is never popped, so back() is
    // valid even with too many closing braces. One fallback character is the RTF default.
    std::vector<Group> stack{{false, 1}};
    // Fallback characters still to be dropped after a Unicode escape. Plain bytes, hex escapes and
    // escaped braces or backslashes each count as one.
    int pendingSkip = 0;
    std::size_t i = 0;
    auto emit = [&](char32_t c) {
        if (!stack.back().skip) TextTools::appendUTF8(out, c);
    };
    while (i < rtf.size()) {
        char c = rtf[i];
        if (c == '{') {
            // A new group starts as a copy of its parent, so everything nested in a skipped
            // destination is skipped too. The cap bounds the memory that deep nesting can take.
            if (stack.size() < 4096) stack.push_back(stack.back());
            ++i;
            // The mark \* says that a reader may ignore the destination if it does not know it.
            // Here the whole group is dropped, whatever word follows.
            if (rtf.substr(i, 2) == "\\*") stack.back().skip = true;
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1) stack.pop_back();
            ++i;
            continue;
        }
        if (c == '\\') {
            ++i;
            if (i >= rtf.size()) break;
            char next = rtf[i];
            if (next == '\\' || next == '{' || next == '}') {
                if (pendingSkip > 0) --pendingSkip;
                else emit(static_cast<unsigned char>(next));
                ++i;
                continue;
            }
            if (next == '\'') {
                unsigned value = 0;
                // Both digits must lie inside the input before they are read. For \'e9 the value
                // is 233, which is é.
                if (i + 2 < rtf.size() + 0 && std::isxdigit(static_cast<unsigned char>(rtf[i + 1])) && std::isxdigit(static_cast<unsigned char>(rtf[i + 2])))
                    value = static_cast<unsigned>(std::stoul(std::string(rtf.substr(i + 1, 2)), nullptr, 16));
                // Steps over the apostrophe and the two digits; the backslash was already passed.
                i += 3;
                if (pendingSkip > 0) --pendingSkip;
                else emit(value); // Windows-1252 and Latin-1 agree on letters
                continue;
            }
            // Control symbols are one character long and take no number. A tilde is a non-breaking
            // space, the optional hyphen is dropped, a backslash before a line end counts as a
            // line break, and others are ignored.
            if (!std::isalpha(static_cast<unsigned char>(next))) {
                if (next == '~') emit(0xA0);
                else if (next == '-') {}
                else if (next == '\n' || next == '\r') emit('\n');
                ++i;
                continue;
            }
            // A control word is a run of letters, read up to 32 of them so that damaged input
            // cannot give an endless word.
            std::size_t start = i;
            while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i])) && i - start < 32) ++i;
            std::string word(rtf.substr(start, i - start));
            bool hasNumber = false;
            long number = 0;
            std::size_t numberStart = i;
            // The number directly follows the word and may be negative. At most 10 characters are
            // taken, the sign included.
            if (i < rtf.size() && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
                ++i;
                while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i])) && i - numberStart < 10) ++i;
                std::int64_t parsed = 0;
                hasNumber = TextTools::parseInteger(rtf.substr(numberStart, i - numberStart), parsed);
                number = static_cast<long>(parsed);
            }
            // One space after a control word belongs to the word and is not text: "\b bold" gives
            // "bold". A second space would be kept.
            if (i < rtf.size() && rtf[i] == ' ') ++i;
            // The flag is set on the current group, so it ends by itself at the closing brace,
            // when the parent's state returns.
            if (skipped.contains(word)) stack.back().skip = true;
            else if (word == "par" || word == "line" || word == "sect" || word == "row") emit('\n');
            else if (word == "tab" || word == "cell") emit('\t');
            else if (word == "uc" && hasNumber) stack.back().unicodeSkip = static_cast<int>(std::clamp<long>(number, 0, 8));
            else if (word == "u" && hasNumber) {
                // RTF writes these codes as signed 16-bit numbers, so values above 32767 appear
                // negative: -3913 + 65536 = 61623. A result beyond the last Unicode code point
                // becomes the replacement character U+FFFD.
                emit(static_cast<char32_t>(number < 0 ? number + 65536 : number) <= 0x10FFFF ? static_cast<char32_t>(number < 0 ? number + 65536 : number) : 0xFFFD);
                pendingSkip = stack.back().unicodeSkip;
            } else if (word == "emdash") emit(0x2014);
            else if (word == "endash") emit(0x2013);
            else if (word == "bullet") emit(0x2022);
            else if (word == "lquote") emit(0x2018);
            else if (word == "rquote") emit(0x2019);
            else if (word == "ldblquote") emit(0x201C);
            else if (word == "rdblquote") emit(0x201D);
            continue;
        }
        // Line ends in the source only wrap the RTF itself; real breaks come from control words
        // such as \par.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        // A plain byte first pays off an outstanding fallback. Otherwise it is written as the code
        // point with the same value; the cast to unsigned keeps bytes from 0x80 up from turning
        // into huge values where char is signed.
        if (pendingSkip > 0) --pendingSkip;
        else emit(static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : static_cast<char32_t>(static_cast<unsigned char>(c)));
        ++i;
    }
    return out;
}

} // namespace ToolsDocuments

// Naming rendered documents' outputs and reading their page texts and images.

#include "ToolsOffice/RenderOutput.h"

#include "DesktopCore/Base64.h"
#include "DesktopCore/Digest.h"
#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/CellValue.h"
#include "ToolsDocuments/PDFPages.h"
#include "ToolsDocuments/TextRecognition.h"
#include "ToolsOffice/OfficeImage.h"

#include "ImageCodecs/ImageCodecs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace ToolsOffice {

namespace {

// The cast matters because isalnum is undefined for negative char values, which bytes of UTF-8
// text can have.
bool safeCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
}

// A file that cannot be opened reads as an empty string, so callers see it as empty content.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Keeps a name that is already in its normal form and otherwise adds 8 hex digits of the whole
// source's digest. "a b.docx" becomes "a_b-", the digits and ".docx", so it does not collide with
// "a_b.docx".
std::string renderOutputName(std::string_view source)
{
    std::string dotted;
    std::string_view stem = source;
    const auto slash = source.rfind('/');
    const auto dot = source.rfind('.');
    // The dot must lie in the last path component, and be neither its first character nor the last
    // of the source. ".env", "report." and "v1.2/report" therefore have no extension.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) && dot + 1 < source.size() &&
        dot > (slash == std::string_view::npos ? 0 : slash + 1)) {
        dotted = std::string(source.substr(dot));
        stem = source.substr(0, dot);
    }
    std::string safe;
    // Runs of unsafe characters became one "_"; runs of real underscores stay as written.
    bool inRun = false;
    for (char c : stem) {
        if (safeCharacter(c)) {
            safe += c;
            inRun = false;
        } else if (!inRun) {
            safe += '_';
            inRun = true;
        }
    }
    const auto first = safe.find_first_not_of('_');
    safe = first == std::string::npos ? std::string() : safe.substr(first, safe.find_last_not_of('_') - first + 1);
    // Reached when the stem held only unsafe characters or underscores.
    if (safe.empty()) safe = "document";
    std::string lowerDotted = dotted;
    std::ranges::transform(lowerDotted, lowerDotted.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An upper case extension counts as a change too: "A.PDF" gets the digest, "A.pdf" stays as it
    // is.
    if (safe + lowerDotted == source) return std::string(source);
    return safe + "-" + DesktopCore::sha256Hex(source).substr(0, 8) + lowerDotted;
}

std::string renderPageTextLine(std::int64_t page, const std::optional<std::string>& text)
{
    // Folding white space keeps each page on one line. The cut at 400 counts graphemes, so no
    // visible character is split, and the ellipsis appears only when text was dropped.
    std::string folded = collapsedWhitespace(text.value_or(""));
    if (folded.empty()) folded = "(geen tekst: alleen afbeeldingen, of leeg)";
    else if (const auto cut = DesktopCore::prefixGraphemes(folded, 400); cut.size() < folded.size()) folded = std::string(cut) + "\xE2\x80\xA6";
    return "Pagina " + std::to_string(page) + ": " + folded;
}

std::vector<std::string> renderPageTexts(const std::string& pdfPath, std::int64_t first, std::int64_t last)
{
    auto document = ToolsDocuments::PDFDocument::open(readFile(pdfPath));
    if (!document) return {};
    const std::int64_t count = (*document)->pageCount();
    std::vector<std::string> lines;
    // Page numbers are 1-based and inclusive, while pageText counts from 0. Asking for 0 to 9 of a
    // three-page document gives pages 1 to 3.
    for (std::int64_t page = std::max<std::int64_t>(first, 1); page <= std::min(count, last); ++page)
        lines.push_back(renderPageTextLine(page, (*document)->pageText(page - 1)));
    return lines;
}

// Decodes the image, flattens it and wraps it as a JPEG data URL; failure at any step gives
// nothing.
std::optional<DesktopCore::JSONValue> renderImageBlock(const std::string& imagePath, Pix* (*flatten)(Pix*))
{
    const std::string bytes = readFile(imagePath);
    if (bytes.empty()) return std::nullopt;
    const auto* codecs = ToolsDocuments::imageCodecs();
    Pix* pix = codecs ? codecs->decode(bytes) : nullptr;
    if (!pix) return std::nullopt;
    Pix* flat = flatten(pix);
    // The decoded image is released here and the flattened one later, so `flatten` must return an
    // image or reference of its own.
    codecs->release(pix);
    if (!flat) return std::nullopt;
    const auto jpeg = OfficeImage::encode(flat, true, 0.8);
    // Released before the result is tested, so a failed encoding frees it too.
    codecs->release(flat);
    if (!jpeg) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg->data());
    const std::string url = "data:image/jpeg;base64," + DesktopCore::base64Encode(std::span<const std::uint8_t>(data, jpeg->size()));
    return DesktopCore::JSONValue::object(
        {{"type", DesktopCore::JSONValue("image_url")},
         {"image_url", DesktopCore::JSONValue::object({{"url", DesktopCore::JSONValue(url)}})}});
}

} // namespace ToolsOffice

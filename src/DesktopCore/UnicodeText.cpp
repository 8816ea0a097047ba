// How UTF-8 text is checked, repaired and normalised.

#include "DesktopCore/UnicodeText.h"

#include <simdjson.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace DesktopCore {

bool isASCII(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isValidUTF8(std::string_view text)
{
    // simdjson checks many bytes at a time under the same rules (no overlongs, surrogates or values
    // past U+10FFFF), and counts in size_t, so texts past 2 GiB are checked whole.
    return simdjson::validate_utf8(text.data(), text.size());
}

std::string repairedUTF8(std::string_view text)
{
    if (isValidUTF8(text)) return std::string(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
    return out;
}

std::string normalizedNFC(std::string_view text)
{
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return repairedUTF8(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    const auto piece = icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
    if (isValidUTF8(text)) {
        nfc->normalizeUTF8(0, piece, sink, nullptr, status);
        if (U_SUCCESS(status)) return out;
        out.clear();
        status = U_ZERO_ERROR;
    }
    const icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(piece), status);
    if (U_FAILURE(status)) return repairedUTF8(text);
    normalized.toUTF8String(out);
    return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b)
{
    if (a == b) return true;
    if (isASCII(a) && isASCII(b)) return false;
    return normalizedNFC(a) == normalizedNFC(b);
}

} // namespace DesktopCore

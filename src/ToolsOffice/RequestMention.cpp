// How early the user's request mentions a candidate.

#include "ToolsOffice/RequestMention.h"

#include "DesktopCore/TextMeasures.h"
#include "DesktopCore/UnicodeText.h"
#include "ToolsOffice/SlideText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace ToolsOffice {

namespace {

// Full lower-casing, then NFC, so canonically equivalent spellings compare byte for byte.
std::string lowered(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return DesktopCore::normalizedNFC(out);
}

// Runs of user-perceived characters that are letters or numbers: a letter keeps its combining
// marks (Arabic vowel signs, Devanagari matras), which would otherwise cut a word into pieces.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> found;
    std::string word;
    for (const auto& character : graphemeClusters(text)) {
        int32_t offset = 0;
        UChar32 c = 0;
        U8_NEXT(character.data(), offset, static_cast<int32_t>(character.size()), c);
        const bool wordCharacter = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (wordCharacter) {
            word += character;
        } else if (!word.empty()) {
            found.push_back(std::exchange(word, {}));
        }
    }
    if (!word.empty()) found.push_back(word);
    return found;
}

} // namespace

std::size_t requestMentionPosition(std::string_view request, std::string_view candidate)
{
    constexpr auto none = std::numeric_limits<std::size_t>::max();
    if (request.empty()) return none;
    const std::string haystack = lowered(DesktopCore::repairedUTF8(request));
    std::size_t best = none;
    for (auto word : words(lowered(DesktopCore::repairedUTF8(candidate)))) {
        const std::size_t length = DesktopCore::graphemeCount(word);
        if (length <= 2) continue;
        if (length >= 6) word = std::string(DesktopCore::prefixGraphemes(word, length - 2));
        const auto at = haystack.find(word);
        if (at == std::string::npos) continue;
        best = std::min(best, DesktopCore::graphemeCount(std::string_view(haystack).substr(0, at)));
    }
    return best;
}

} // namespace ToolsOffice

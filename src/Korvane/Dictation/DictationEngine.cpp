// The speech engine and locale chosen for dictation, and how recognised pieces join the text.

#include "Korvane/Dictation/DictationEngine.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace Korvane {

namespace {

// Picks an engine and locale for a language tag and decides how recognised pieces are spaced. A
// tag is split into language and region, widened through a fixed table into regions in order of
// preference, and matched against the locales each engine supports. The first engine with a locale
// in that language wins, and the older one takes the normalised tag when none has. Joining text is
// separate: it looks only at the two characters that meet.
struct RegionRow {
    std::string_view key;
    std::string_view language;
    std::vector<std::string_view> regions;
};

// Built once, on first use; never changed.
const std::vector<RegionRow>& speechRegionTable()
{
    // The first region is the default when the tag names none. The key is the language in the tag
    // and the second column the one used from there on, so both "no" and "nb" lead to "nb".
    static const std::vector<RegionRow> table = {
        {"nl", "nl", {"NL", "BE"}},
        {"en", "en", {"US", "GB"}},
        {"de", "de", {"DE", "AT", "CH"}},
        {"fr", "fr", {"FR", "BE", "CA", "CH"}},
        {"es", "es", {"ES", "MX", "US"}},
        {"it", "it", {"IT", "CH"}},
        {"pt", "pt", {"BR", "PT"}},
        {"pl", "pl", {"PL"}},
        {"ro", "ro", {"RO"}},
        {"tr", "tr", {"TR"}},
        {"uk", "uk", {"UA"}},
        {"ru", "ru", {"RU"}},
        {"ar", "ar", {"SA"}},
        {"fa", "fa", {"IR"}},
        {"hi", "hi", {"IN"}},
        {"zh", "zh", {"CN", "TW", "HK"}},
        {"ja", "ja", {"JP"}},
        {"da", "da", {"DK"}},
        {"sv", "sv", {"SE"}},
        {"no", "nb", {"NO"}},
        {"nb", "nb", {"NO"}},
    };
    return table;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 may be.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string asciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Keeps scripts and numeric areas from being taken as a region: "Hant" and "419" fail, "TW"
// passes.
bool isTwoLetters(std::string_view piece)
{
    return piece.size() == 2 && std::isalpha(static_cast<unsigned char>(piece[0])) &&
           std::isalpha(static_cast<unsigned char>(piece[1]));
}

// The first and the last scalar of a non-empty text, as the bytes that spell them.
std::string_view firstCharacter(std::string_view text)
{
    // The macro moves the offset past one whole scalar, so the result is one to four bytes for
    // well-formed text. It reads a byte at once, hence the need for a non-empty text.
    int32_t offset = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
    return text.substr(0, static_cast<std::size_t>(offset));
}

std::string_view lastCharacter(std::string_view text)
{
    int32_t offset = static_cast<int32_t>(text.size());
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, offset, c);
    return text.substr(static_cast<std::size_t>(offset));
}

UChar32 scalarOf(std::string_view character)
{
    int32_t offset = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, static_cast<int32_t>(character.size()), c);
    return c;
}

// The mask covers all Unicode punctuation categories, but not symbols: a comma counts, a plus sign
// does not.
bool isPunctuation(UChar32 c)
{
    return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}

} // namespace

std::string_view DictationEngine::name() const
{
    switch (kind) {
    case Kind::speechTranscriber:
        return "speechTranscriber";
    case Kind::dictationTranscriber:
        return "dictationTranscriber";
    case Kind::legacy:
        return "legacy";
    }
    // Reached only when kind holds a value outside the enumeration.
    return "legacy";
}

// "zh-Hant_TW" splits into zh, Hant and TW and gives language "zh" with region "TW".
LanguageTagParts languageTagParts(std::string_view tag)
{
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    while (begin <= tag.size()) {
        const auto separator = tag.find_first_of("-_", begin);
        const auto end = separator == std::string_view::npos ? tag.size() : separator;
        // Empty pieces are dropped, so "nl--NL" reads like "nl-NL" and a trailing separator does
        // no harm.
        if (end > begin) pieces.push_back(tag.substr(begin, end - begin));
        if (separator == std::string_view::npos) break;
        begin = separator + 1;
    }
    LanguageTagParts parts;
    // A tag with no pieces at all, such as an empty one, becomes the language as it stands.
    parts.language = asciiLower(pieces.empty() ? tag : pieces.front());
    // Runs from the last piece down to index 1. The first piece is the language and is not
    // considered, so "nl" has no region.
    for (std::size_t i = pieces.size(); i-- > 1;) {
        if (isTwoLetters(pieces[i])) {
            parts.region = asciiUpper(pieces[i]);
            break;
        }
    }
    return parts;
}

// "fr-CH" gives CH, FR, BE, CA, and "en-AU" gives AU, US, GB although the table has no AU. A
// language outside the table keeps its own code, with only the tag's region if there is one.
SpeechLocaleCandidates speechLocaleCandidates(std::string_view tag)
{
    const LanguageTagParts parts = languageTagParts(tag);
    SpeechLocaleCandidates candidates{parts.language, {}};
    const auto& table = speechRegionTable();
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const RegionRow& r) { return r.key == parts.language; });
    if (row != table.end()) {
        candidates.language = std::string(row->language);
        candidates.regions.assign(row->regions.begin(), row->regions.end());
    }
    if (parts.region) {
        // Erased before it is put in front, so a region that the table also lists does not appear
        // twice.
        std::erase(candidates.regions, *parts.region);
        candidates.regions.insert(candidates.regions.begin(), *parts.region);
    }
    return candidates;
}

std::string normalizedLanguageTag(std::string_view tag)
{
    const SpeechLocaleCandidates candidates = speechLocaleCandidates(tag);
    if (candidates.regions.empty()) return candidates.language;
    return candidates.language + "-" + candidates.regions.front();
}

// With "nl-BE" and a supported list of "en-US" and "nl_NL", the candidates are BE and NL; BE finds
// nothing and NL returns "nl_NL" in the spelling of the list.
std::optional<std::string> bestSupportedLocale(std::string_view tag, const std::vector<std::string>& supported)
{
    const SpeechLocaleCandidates candidates = speechLocaleCandidates(tag);
    // Holds pointers into the caller's list, which stay valid for this call; the returned
    // identifier is a copy.
    std::vector<std::pair<const std::string*, LanguageTagParts>> kept;
    for (const std::string& identifier : supported) {
        LanguageTagParts parts = languageTagParts(identifier);
        if (parts.language == candidates.language) kept.emplace_back(&identifier, std::move(parts));
    }
    // The regions form the outer loop, so preference decides before the order of the supported
    // list does.
    for (const std::string& region : candidates.regions)
        for (const auto& [identifier, parts] : kept)
            if (parts.region == region) return *identifier;
    if (kept.empty()) return std::nullopt;
    return *kept.front().first;
}

void AnalyzerTranscript::confirm(std::string_view text)
{
    finished = joinedDictationText(finished, text);
    volatileText.clear();
}

DictationEngine chosenDictationEngine(std::string_view tag,
                                      const std::optional<std::vector<std::string>>& speechTranscriberLocales,
                                      const std::optional<std::vector<std::string>>& dictationTranscriberLocales)
{
    using Kind = DictationEngine::Kind;
    // An engine that is present but lacks the language is passed over just like one that is
    // absent, so an empty list and no list have the same effect.
    if (speechTranscriberLocales) {
        if (auto locale = bestSupportedLocale(tag, *speechTranscriberLocales))
            return DictationEngine{Kind::speechTranscriber, std::move(*locale)};
    }
    if (dictationTranscriberLocales) {
        if (auto locale = bestSupportedLocale(tag, *dictationTranscriberLocales))
            return DictationEngine{Kind::dictationTranscriber, std::move(*locale)};
    }
    return DictationEngine{Kind::legacy, normalizedLanguageTag(tag)};
}

bool containsCJK(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        // Kana with CJK punctuation, two blocks of ideographs, the compatibility ideographs and
        // the full-width forms. An ill-formed sequence yields a negative value and matches none of
        // them.
        if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
            (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
            return true;
    }
    return false;
}

// "Hallo" and "wereld" become "Hallo wereld", "Hallo" and ", dus" become "Hallo, dus", and "Hallo"
// and "(dus" become "Hallo (dus".
std::string joinedDictationText(std::string_view text, std::string_view piece)
{
    const auto joined = [&](bool withSpace) {
        std::string out(text);
        if (withSpace) out += ' ';
        out += piece;
        return out;
    };
    // Must come first, because the character helpers below need non-empty text.
    if (text.empty() || piece.empty()) return joined(false);
    const std::string_view lastCharacterOfText = lastCharacter(text);
    const std::string_view firstCharacterOfPiece = firstCharacter(piece);
    const UChar32 last = scalarOf(lastCharacterOfText);
    const UChar32 first = scalarOf(firstCharacterOfPiece);
    if (u_isUWhiteSpace(last) || u_isUWhiteSpace(first)) return joined(false);
    // One CJK character on either side of the seam is enough to leave out the space.
    if (containsCJK(lastCharacterOfText) || containsCJK(firstCharacterOfPiece)) return joined(false);
    // Marks that open something keep the space before them. The straight quotes are listed too, so
    // a piece starting with one is treated as an opening quote.
    constexpr std::array<UChar32, 9> openingMarks{u'(', u'[', u'{', u'"', u'\'', 0x201C, 0x2018, 0x00BF, 0x00A1};
    if (isPunctuation(first) && std::find(openingMarks.begin(), openingMarks.end(), first) == openingMarks.end())
        return joined(false);
    return joined(true);
}

} // namespace Korvane

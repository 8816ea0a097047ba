// How the agent layer trims and folds white space and recognises an error word.

#include "DesktopAgent/Support/AgentText.h"

#include "DesktopCore/TextMeasures.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace DesktopAgent {

namespace {

// The code point that starts at `offset`, and where the next one starts. Ill-formed bytes read as
// U+FFFD, which is no white space.
UChar32 codePointAt(std::string_view text, std::size_t& offset)
{
    UChar32 c = 0;
    auto i = static_cast<int32_t>(offset);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

// The code point that ends at `end`, and where it starts.
UChar32 codePointBefore(std::string_view text, std::size_t& end)
{
    UChar32 c = 0;
    auto i = static_cast<int32_t>(end);
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    end = static_cast<std::size_t>(i);
    return c < 0 ? 0xFFFD : c;
}

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }

bool isSpaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

template <class Predicate> std::string_view trim(std::string_view text, Predicate strip)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!strip(codePointAt(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t previous = end;
        if (!strip(codePointBefore(text, previous))) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

// What the regular expression's \s stands for: [\t\n\f\r\p{Z}].
bool isRegexSpace(UChar32 c)
{
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

const icu::RegexPattern* errorPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8("^\\s*(Error\\b|Error invoking tool|Fout\\b)"), UREGEX_CASE_INSENSITIVE,
            parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

} // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhiteSpace); }

std::string_view trimSpacesAndTabs(std::string_view text) { return trim(text, isSpaceOrTab); }

std::string foldWhitespace(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    bool pendingSpace = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        if (isWhiteSpace(codePointAt(text, offset))) {
            pendingSpace = !folded.empty();
            continue;
        }
        if (pendingSpace) folded.push_back(' ');
        pendingSpace = false;
        folded.append(text.substr(start, offset - start));
    }
    return folded;
}

bool startsWithErrorWord(std::string_view text)
{
    // Only the start of the text can match. Skip the leading spaces here and give the pattern a
    // short window, so a tool output of megabytes is not converted to UTF-16 for it; the window
    // holds the character after the word, which the word boundary looks at.
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t next = offset;
        if (!isRegexSpace(codePointAt(text, next))) break;
        offset = next;
    }
    const std::string_view window = DesktopCore::prefixUTF8(text.substr(offset), 64);

    const icu::RegexPattern* pattern = errorPattern();
    if (!pattern) return false;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(window);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->lookingAt(status);
    return U_SUCCESS(status) && found;
}

} // namespace DesktopAgent

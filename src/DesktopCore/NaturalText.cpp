// How names are collated as a file browser orders them, searches folded and relative times worded.

#include "DesktopCore/NaturalText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/reldatefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <vector>

namespace DesktopCore {

namespace {

// The variant is tested after the default has been resolved, so a process running under a POSIX
// locale gets the root rules even though the caller named no language.
icu::Locale collationLocale(std::string_view language)
{
    icu::Locale locale = language.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(language).c_str());
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    return locale;
}

icu::StringPiece piece(std::string_view text) { return {text.data(), static_cast<int32_t>(text.size())}; }

} // namespace

// Leaves collator_ null when opening or configuring fails, and compare() and sortKey() then both
// fall back to plain bytes, so the two still agree with each other.
NaturalOrder::NaturalOrder(std::string_view language)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(language), status));
    if (U_FAILURE(status) || !collator) return;
    // Secondary strength stops before the level at which letter case differs: "a" and "A" are
    // equal, "e" and "é" are not.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // With normalization on, a precomposed letter and the same letter with a combining accent
    // collate alike.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (U_SUCCESS(status)) collator_ = std::move(collator);
}

// Defined here, where the collator is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
NaturalOrder::~NaturalOrder() = default;
NaturalOrder& NaturalOrder::operator=(NaturalOrder&&) noexcept = default;

int NaturalOrder::compare(std::string_view a, std::string_view b) const
{
    if (collator_) {
        UErrorCode status = U_ZERO_ERROR;
        const auto result = collator_->compareUTF8(piece(a), piece(b), status);
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    return a < b ? -1 : a > b ? 1 : 0;
}

// Keys are comparable only with keys from an equally configured collator. Without one the text
// itself is the key, which gives the byte order compare() falls back to.
std::string NaturalOrder::sortKey(std::string_view text) const
{
    if (!collator_) return std::string(text);
    const auto unicode = icu::UnicodeString::fromUTF8(piece(text));
    std::vector<uint8_t> key(64);
    // ICU returns the length the whole key needs even when the buffer is too small, so a key of
    // 100 bytes fails to fit the first 64, the buffer grows to 100 and the second call fills it.
    auto length = collator_->getSortKey(unicode, key.data(), static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = collator_->getSortKey(unicode, key.data(), length);
    }
    // The key ends in a zero byte, which plain comparison needs no more.
    const auto size = length > 0 ? static_cast<std::size_t>(length - 1) : 0;
    return {reinterpret_cast<const char*>(key.data()), size};
}

// Simple folding maps one code point to one, so "ß" stays "ß" and does not meet "ss". The result
// may differ in byte length from the input, so offsets found in it do not apply to the original
// text.
std::string foldedCase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        std::array<uint8_t, U8_MAX_LENGTH> encoded{};
        int32_t written = 0;
        // The unchecked append has room: U8_MAX_LENGTH bytes hold the encoding of any single code
        // point.
        U8_APPEND_UNSAFE(encoded.data(), written, c);
        out.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(written));
    }
    return out;
}

std::string canonicallyComposed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and must not be deleted. When it is unavailable, or normalizing
    // fails, the text comes back as it was given.
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    const auto unicode = icu::UnicodeString::fromUTF8(piece(text));
    if (U_FAILURE(status) || !nfc) return std::string(text);
    const auto composed = nfc->normalize(unicode, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// Returns a view into the caller's text, so the result lives no longer than that text.
std::string_view trimmedWhiteSpace(std::string_view text)
{
    // By code point, so a leading or trailing no-break or ideographic space goes too.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        if (!u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Stops at begin, which for text made only of white space already equals the length, so the
    // result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV_OR_FFFD(bytes, begin, previous, c);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

FoldedQuery::FoldedQuery(std::string_view query) : folded_(foldedCase(trimmedWhiteSpace(query))) {}

bool foldedContains(std::string_view text, std::string_view query)
{
    const FoldedQuery folded(query);
    // A blank query is answered before the text is folded.
    return folded.isEmpty() || folded.foundIn(foldedCase(text));
}

namespace {

// Counts elapsed time, not calendar days: 25 hours back is 90,000 seconds, which picks the day
// step and gives -1, worded "yesterday" in the named form whatever the dates are.
std::string relativePhrase(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now, std::string_view language,
                           bool named)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
    const auto magnitude = seconds < 0 ? -seconds : seconds;
    struct Step {
        long long size;
        URelativeDateTimeUnit unit;
    };
    // Must run from the largest unit to the smallest, since the first that fits wins. A month
    // counts as 30 days and a year as 365, so 360 days come out as 12 months.
    static constexpr std::array<Step, 7> steps{{{31'536'000, UDAT_REL_UNIT_YEAR}, {2'592'000, UDAT_REL_UNIT_MONTH},
                                                {604'800, UDAT_REL_UNIT_WEEK}, {86'400, UDAT_REL_UNIT_DAY},
                                                {3'600, UDAT_REL_UNIT_HOUR}, {60, UDAT_REL_UNIT_MINUTE}, {1, UDAT_REL_UNIT_SECOND}}};
    // Differences under one second match no step and stay in seconds.
    Step chosen = steps.back();
    for (const auto& step : steps)
        if (magnitude >= step.size) {
            chosen = step;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale(std::string(language).c_str()), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString text;
    // The integer division drops the remainder toward zero and the sign is then turned, as ICU
    // takes the past as negative: 5,400 seconds ago gives -1 hour, 7,200 seconds ahead gives 2
    // hours.
    const auto offset = -static_cast<double>(seconds / chosen.size);
    if (named)
        formatter.format(offset, chosen.unit, text, status);
    else
        formatter.formatNumeric(offset, chosen.unit, text, status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string relativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now, std::string_view language)
{
    return relativePhrase(then, now, language, false);
}

std::string namedRelativeTime(std::chrono::system_clock::time_point then, std::chrono::system_clock::time_point now, std::string_view language)
{
    return relativePhrase(then, now, language, true);
}

} // namespace DesktopCore

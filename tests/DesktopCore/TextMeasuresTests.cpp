/*
 * Checks text lengths and prefixes counted in UTF-8 bytes, UTF-16 units and graphemes. One table
 * of texts with known counts feeds the counting test, the sweep over limits, the random mixes and
 * the threads, so a new row is checked in each of them, except that ill-formed rows stay out of
 * the mixes. An ill-formed sequence is measured as U+FFFD while a prefix keeps its original bytes,
 * so a measured length can exceed the size of the text. For the mixes, ICU run over the whole text
 * gives the expected boundaries.
 */
#include "DesktopCore/TextMeasures.h"

#include "DesktopCore/UnicodeText.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>

#include <string>
#include <thread>
#include <vector>

using namespace DesktopCore;

namespace {

// The unit a case's limit counts in.
enum class TextUnit { utf8Bytes, utf16Units, graphemes };

// The counts are those of the repaired text: the row "stray byte" holds 3 bytes but has utf8 5,
// since its middle byte counts as the three bytes of U+FFFD.
struct MeasureCase {
    const char* name;
    std::string text;
    std::size_t utf8;
    std::size_t utf16;
    std::size_t graphemes;
};

const std::vector<MeasureCase>& measureCases()
{
    // Built once, on the first call, which the language makes safe even when several threads
    // arrive together. In the rows, a literal such as "a\xFF" "b" is in two parts because a hex
    // escape takes in every hex digit after it, and b is one.
    static const std::vector<MeasureCase> cases = {
        {"empty", "", 0, 0, 0},
        {"ascii", "hello", 5, 5, 5},
        {"CR LF is one grapheme", "a\r\nb", 4, 4, 3},
        {"LF CR is two", "\n\r", 2, 2, 2},
        {"precomposed accent", "caf\u00e9", 5, 4, 4},
        {"combining accent", "e\u0301", 3, 2, 1},
        // The last ASCII letter joins the accent after it, past the ASCII fast path.
        {"ascii run then combining accent", "abce\u0301", 6, 5, 4},
        {"accent after CR LF stands alone", "x\r\n\u0301", 5, 4, 3},
        {"Hangul syllables", "\ud55c\uad6d\uc5b4", 9, 3, 3},
        {"Hangul jamo form one syllable", "\u1100\u1161\u11a8", 9, 3, 1},
        {"astral character", "\U0001D11E", 4, 2, 1},
        {"emoji", "\U0001F600", 4, 2, 1},
        {"flag", "\U0001F1F3\U0001F1F1", 8, 4, 1},
        {"two flags", "\U0001F1F3\U0001F1F1\U0001F1E7\U0001F1EA", 16, 8, 2},
        {"odd regional indicator", "\U0001F1F3\U0001F1F1\U0001F1E7", 12, 6, 2},
        {"family ZWJ sequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 25, 11, 1},
        {"skin tone", "\U0001F44D\U0001F3FD", 8, 4, 1},
        {"keycap", "1\uFE0F\u20E3", 7, 3, 1},
        {"mixed", "ok \U0001F44D\U0001F3FD e\u0301!\r\n", 18, 13, 8},
        // Each ill-formed sequence counts as one U+FFFD.
        {"stray byte", "a\xFF" "b", 5, 3, 3},
        {"truncated sequence", "\xE2\x82", 3, 1, 1},
        {"overlong slash", "\xC0\xAF", 6, 2, 2},
        {"encoded surrogate", "\xED\xA0\x80", 9, 3, 3},
        {"truncated emoji between letters", "a\xF0\x9F\x98" "b", 5, 3, 3},
    };
    return cases;
}

} // namespace

TEST(TextMeasures, CountsInAllThreeUnits)
{
    for (const auto& c : measureCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8Length(c.text), c.utf8);
        EXPECT_EQ(utf16Length(c.text), c.utf16);
        EXPECT_EQ(graphemeCount(c.text), c.graphemes);
        // Ill-formed text measures as its repaired form.
        const auto repaired = repairedUTF8(c.text);
        EXPECT_EQ(utf8Length(repaired), c.utf8);
        EXPECT_EQ(utf16Length(repaired), c.utf16);
        EXPECT_EQ(graphemeCount(repaired), c.graphemes);
    }
}

TEST(TextMeasures, LongTextsCrossTheFastPaths)
{
    const std::string ascii(1000, 'x');
    // CR LF adds one grapheme to the 2000 letters. Likewise below, the emoji adds two UTF-16 units
    // and the stray byte three UTF-8 bytes.
    EXPECT_EQ(graphemeCount(ascii + "\r\n" + ascii), 2001u);
    EXPECT_EQ(graphemeCount(ascii + "e\u0301" + ascii), 2001u);
    EXPECT_EQ(utf16Length(ascii + "\U0001F600" + ascii), 2002u);
    EXPECT_EQ(utf8Length(ascii + "\xFF" + ascii), 2003u);
    EXPECT_EQ(prefixGraphemes(ascii + "e\u0301", 1001), ascii + "e\u0301");
    // 1001 bytes end between the e and its accent. The grapheme boundary gives up the e as well,
    // which leaves the 1000 letters.
    EXPECT_EQ(prefixUTF8(ascii + "e\u0301", 1001, TextBoundary::grapheme), ascii);
}

namespace {

// The boundary has no effect when the unit is graphemes, because prefixGraphemes takes none; those
// rows name scalar just to fill the field.
struct PrefixCase {
    const char* name;
    std::string text;
    TextUnit unit;
    std::size_t limit;
    TextBoundary boundary;
    std::string expected;
};

std::string_view prefix(const PrefixCase& c)
{
    switch (c.unit) {
    case TextUnit::utf8Bytes: return prefixUTF8(c.text, c.limit, c.boundary);
    case TextUnit::utf16Units: return prefixUTF16(c.text, c.limit, c.boundary);
    case TextUnit::graphemes: return prefixGraphemes(c.text, c.limit);
    }
    // Reached only if the unit is none of the three enumerators.
    return {};
}

} // namespace

TEST(TextMeasures, PrefixesNeverSplitWhatTheyCount)
{
    constexpr auto scalar = TextBoundary::scalar;
    constexpr auto grapheme = TextBoundary::grapheme;
    constexpr auto utf8 = TextUnit::utf8Bytes;
    constexpr auto utf16 = TextUnit::utf16Units;
    constexpr auto graphemes = TextUnit::graphemes;
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    // The expected text follows from adding up whole characters until the next would pass the
    // limit. For "ab" and a thumb with a skin tone at 5 UTF-16 units, the letters take 2 and the
    // thumb 2, and the tone would make 6. By scalar the thumb stays without its tone; by grapheme
    // both go and "ab" is left. A stray byte costs 3 UTF-8 bytes, so "a" and that byte need a
    // limit of 4, yet the result holds the byte itself and not its replacement.
    const std::vector<PrefixCase> cases = {
        {"zero graphemes", "abc", graphemes, 0, scalar, ""},
        {"more graphemes than there are", "abc", graphemes, 10, scalar, "abc"},
        {"CR LF stays whole", "a\r\nb", graphemes, 2, scalar, "a\r\n"},
        {"family stays whole", family + "x", graphemes, 1, scalar, family},
        {"flags pair up", "\U0001F1F3\U0001F1F1\U0001F1E7\U0001F1EA", graphemes, 1, scalar, "\U0001F1F3\U0001F1F1"},
        {"accent stays on its letter", "e\u0301e\u0301", graphemes, 1, scalar, "e\u0301"},
        {"ill-formed byte is one grapheme", "a\xFF" "b", graphemes, 2, scalar, "a\xFF"},
        {"surrogate pair not split", "a\U0001F600b", utf16, 2, scalar, "a"},
        {"surrogate pair fits", "a\U0001F600b", utf16, 3, scalar, "a\U0001F600"},
        {"whole text fits", "a\U0001F600b", utf16, 4, scalar, "a\U0001F600b"},
        {"skin tone split by scalar", "ab\U0001F44D\U0001F3FD", utf16, 5, scalar, "ab\U0001F44D"},
        {"skin tone kept by grapheme", "ab\U0001F44D\U0001F3FD", utf16, 5, grapheme, "ab"},
        {"two-byte scalar not split", "a\u00e9", utf8, 2, scalar, "a"},
        {"two-byte scalar fits", "a\u00e9", utf8, 3, scalar, "a\u00e9"},
        {"accent dropped by scalar limit", "ae\u0301", utf8, 2, scalar, "ae"},
        {"letter dropped with its accent", "ae\u0301", utf8, 2, grapheme, "a"},
        {"half a flag by scalar", "a\U0001F1F3\U0001F1F1", utf8, 5, scalar, "a\U0001F1F3"},
        {"no half flag by grapheme", "a\U0001F1F3\U0001F1F1", utf8, 5, grapheme, "a"},
        {"CR LF split by bytes", "a\r\nb", utf8, 2, scalar, "a\r"},
        {"CR LF kept by grapheme", "a\r\nb", utf8, 2, grapheme, "a"},
        {"ill-formed byte costs three", "a\xFF" "b", utf8, 3, scalar, "a"},
        {"ill-formed byte fits in four", "a\xFF" "b", utf8, 4, scalar, "a\xFF"},
        {"zero bytes", "abc", utf8, 0, grapheme, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prefix(c), c.expected);
    }
}

// For every text and every limit: within the limit, a true prefix, and cut where the unit allows,
// so the prefix and the rest measure exactly the whole.
TEST(TextMeasures, PrefixesHoldTheirLimitAtEveryLength)
{
    for (const auto& c : measureCases()) {
        SCOPED_TRACE(c.name);
        const std::string_view text = c.text;
        // The UTF-8 count is never below the other two, so this range takes all three units from
        // zero to one past the whole text.
        for (std::size_t limit = 0; limit <= c.utf8 + 1; ++limit) {
            SCOPED_TRACE(limit);
            for (const auto boundary : {TextBoundary::scalar, TextBoundary::grapheme}) {
                const auto bytes = prefixUTF8(text, limit, boundary);
                const auto units = prefixUTF16(text, limit, boundary);
                ASSERT_TRUE(text.starts_with(bytes));
                ASSERT_TRUE(text.starts_with(units));
                EXPECT_LE(utf8Length(bytes), limit);
                EXPECT_LE(utf16Length(units), limit);
                // A cut inside an ill-formed sequence would show here: "\xE2\x82" measures 3 as a
                // whole, but its two bytes measured apart give 3 each, 6 in all.
                EXPECT_EQ(utf8Length(bytes) + utf8Length(text.substr(bytes.size())), c.utf8);
                EXPECT_EQ(utf16Length(units) + utf16Length(text.substr(units.size())), c.utf16);
                // A scalar cut may split a grapheme, so the sum holds only for grapheme cuts: half
                // a flag on each side would count 2 where the whole counts 1.
                if (boundary == TextBoundary::grapheme) {
                    EXPECT_EQ(graphemeCount(bytes) + graphemeCount(text.substr(bytes.size())), c.graphemes);
                    EXPECT_EQ(graphemeCount(units) + graphemeCount(text.substr(units.size())), c.graphemes);
                }
            }
            const auto clusters = prefixGraphemes(text, limit);
            ASSERT_TRUE(text.starts_with(clusters));
            // Equality, not just an upper bound: a prefix that stops too early fails as well.
            EXPECT_EQ(graphemeCount(clusters), std::min(limit, c.graphemes));
            EXPECT_EQ(graphemeCount(text.substr(clusters.size())), c.graphemes - graphemeCount(clusters));
        }
        // The limit that admits the whole text is its measured length, not its size in bytes; the
        // two differ for ill-formed rows.
        EXPECT_EQ(prefixUTF8(text, c.utf8), text);
        EXPECT_EQ(prefixUTF16(text, c.utf16), text);
        EXPECT_EQ(prefixGraphemes(text, c.graphemes), text);
    }
}

namespace {

// Grapheme boundaries (byte offsets, end included) straight from ICU over the whole text.
std::vector<std::size_t> referenceBoundaries(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto utf16 = icu::UnicodeString::fromUTF8(text);
    // The iterator keeps a reference to this string, so the string must stay alive and unchanged
    // until the loop ends.
    iterator->setText(utf16);
    std::vector<std::size_t> boundaries;
    // The start, offset 0, is not recorded. The list then has one entry per grapheme, its size is
    // the grapheme count, and an empty text gives an empty list.
    iterator->first();
    for (int32_t next; (next = iterator->next()) != icu::BreakIterator::DONE;) {
        std::string prefix;
        // ICU reports UTF-16 offsets, so the text up to each one is converted back to learn its
        // size in bytes: after a single emoji, offset 2 becomes 4.
        utf16.tempSubString(0, next).toUTF8String(prefix);
        boundaries.push_back(prefix.size());
    }
    return boundaries;
}

} // namespace

// The fast paths split text at ASCII runs; whatever the mix of runs and other characters, the
// result must be ICU's over the whole text.
TEST(TextMeasures, AgreesWithICUOnMixedTexts)
{
    std::vector<std::string> pieces;
    // Ill-formed rows are left out because ICU's conversion puts the three bytes of U+FFFD in
    // their place, and the reference offsets would no longer match the original bytes.
    for (const auto& c : measureCases())
        if (isValidUTF8(c.text)) pieces.push_back(c.text);
    for (const std::size_t length : {1, 2, 15, 16, 17, 40}) {
        pieces.push_back(std::string(length, 'a'));
        pieces.push_back("\r\n" + std::string(length, 'b'));
        pieces.push_back(std::string(length, 'c') + "\r");
    }
    // These three change the grouping across the seams between pieces: an accent or a joiner
    // attaches to the last letter of a run before it, and a lone regional indicator shifts how the
    // flags after it pair up.
    pieces.push_back("\u0301");
    pieces.push_back("\u200D");
    pieces.push_back("\U0001F1E7");
    // The fixed seed gives the same texts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int n = 0; n < 12; ++n) text += pieces[pick(random)];
        SCOPED_TRACE(text);
        const auto boundaries = referenceBoundaries(text);
        ASSERT_EQ(graphemeCount(text), boundaries.size());
        for (std::size_t n = 0; n < boundaries.size(); ++n)
            ASSERT_EQ(prefixGraphemes(text, n + 1).size(), boundaries[n]) << n;
        std::size_t floor = 0;
        for (std::size_t end = 0, next = 0; end <= text.size(); ++end) {
            // One step per limit is enough, because boundaries strictly increase and the limit
            // grows by one.
            if (next < boundaries.size() && boundaries[next] == end) floor = boundaries[next++];
            ASSERT_EQ(prefixUTF8(text, end, TextBoundary::grapheme).size(), floor) << end;
        }
    }
}

// Each thread reuses its own break iterator; counts must not depend on what other threads do.
TEST(TextMeasures, ThreadsCountIndependently)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the elements never move; each thread writes only its own,
    // and they are read after the joins.
    std::vector<int> mismatches(8, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (const auto& c : measureCases())
                    if (graphemeCount(c.text) != c.graphemes || prefixGraphemes(c.text, 1).size() > c.utf8 + 4)
                        ++mismatches[t];
        });
    for (auto& thread : threads) thread.join();
    for (const int count : mismatches) EXPECT_EQ(count, 0);
}

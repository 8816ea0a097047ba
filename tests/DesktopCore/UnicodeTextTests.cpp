/*
 * Exercises UTF-8 validation, canonical comparison, NFC normalisation and repair on strings
 * spelled as byte escapes, so the results do not depend on the encoding of the source file.
 */
#include "DesktopCore/UnicodeText.h"

#include <gtest/gtest.h>

using namespace DesktopCore;

namespace {

TEST(UnicodeText, RecognisesWellFormedUTF8)
{
    struct Case {
        std::string text;
        bool valid;
    };
    // The last row passes a length of 3 because the plain const char* constructor would stop at
    // the NUL and test just "a".
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},             // astral emoji
        {"\xC3", false},                         // truncated sequence
        {"\xC0\xAF", false},                     // overlong slash
        {"\xED\xA0\x80", false},                 // encoded surrogate
        {"\xF4\x90\x80\x80", false},             // above U+10FFFF
        {std::string("a\0b", 3), true},          // NUL is a valid scalar
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(UnicodeText, CanonicalEquivalenceIgnoresCompositionButNotCase)
{
    const std::string precomposed = "caf\xC3\xA9";   // é as U+00E9
    const std::string decomposed = "cafe\xCC\x81";   // e + U+0301
    EXPECT_TRUE(canonicallyEqual(precomposed, decomposed));
    EXPECT_EQ(normalizedNFC(decomposed), precomposed);
    EXPECT_FALSE(canonicallyEqual("Cafe", "cafe"));
    EXPECT_FALSE(canonicallyEqual(precomposed, "cafe"));
}

TEST(UnicodeText, IllFormedInputIsRepairedNotDropped)
{
    // The literals are split because a hex escape swallows every hex digit after it: "\xFFb" would
    // be one escape, 0xFFB, too large for a char.
    EXPECT_EQ(repairedUTF8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(normalizedNFC("a\xFF"), "a\xEF\xBF\xBD");
}

} // namespace

/*
 * Checks the scanner behind ansiEscapePattern() in three ways: fixed texts with known results,
 * very long runs that would expose repeated scanning, and random texts compared with a std::regex.
 * The first two go through removingMatches, which drops each sequence from a text; the last asks
 * matchEnd for the end of a sequence starting at offset 0. The regex is the reference, so a change
 * to the accepted sequences has to be made in both.
 */
#include "DesktopAgent/Processes/AnsiEscapePattern.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace DesktopAgent {
namespace {

TEST(AnsiEscapePattern, StripsColoursTitlesAndCursorMoves)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\x1B[31mred\x1B[0m", "red"},
        {"\x1B[1;32;40mbold\x1B[m", "bold"},
        {"\x1B]0;build-log\x07text", "text"},
        {"\x1B]8;;https://example.com\x1B\\link\x1B]8;;\x1B\\", "link"},
        {"\xC2\x9B" "2Jcleared", "cleared"},
        {"\x1B[?25lhidden cursor\x1B[?25h", "hidden cursor"},
        {"progress\x1B[2K\x1B[1G done", "progress done"},
        {"caf\xC3\xA9 stays", "caf\xC3\xA9 stays"},
        {"lone \x1B escape", "lone \x1B escape"}, // ESC followed by a space is no sequence
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ansiEscapePattern().removingMatches(text), expected) << text;
}

TEST(AnsiEscapePattern, LongRunsAfterAnEscapeAreScannedOnce)
{
    // Quadratic scanning would not finish these.
    for (const std::string& run : {std::string(400000, ';'), std::string(400000, '['), std::string(400000, '1')}) {
        const std::string text = "\x1B" + run + "x";
        // The size check is loose because removing can only shorten the text; the real test is
        // that the call returns in reasonable time.
        EXPECT_LE(ansiEscapePattern().removingMatches(text).size(), text.size());
    }
}

// The scanner must agree with the pattern it stands for, including its backtracking choices
// ("\x1B[12345" ends at the fifth digit, "\x1B[1;" needs a final character).
TEST(AnsiEscapePattern, AgreesWithThePatternOnRandomInput)
{
    // After the introducer come two alternatives: a string closed by BEL or a string terminator,
    // or up to four digits per first parameter and one final character. The string form is tried
    // first.
    const std::regex pattern(
        "(?:\\x1B|\\xC2\\x9B)[\\[\\]()#;?]*(?:(?:(?:(?:;[-a-zA-Z\\d/#&.:=?%@~_]+)*|[a-zA-Z\\d]+(?:;[-a-zA-Z\\d/#&.:=?%@~_]*)*)?"
        "(?:\\x07|\\x1B\\\\|\\xC2\\x9C))|(?:(?:\\d{1,4}(?:;\\d{0,4})*)?[\\dA-PR-TZcf-ntqry=><~]))");
    // The two-byte introducer and terminator are single entries, so random texts often contain
    // them whole.
    const std::vector<std::string> alphabet = {"\x1B", "\xC2\x9B", "\xC2\x9C", "\x07", "[", "]", "(", ";", "?", "#",
                                               "0",    "1",        "9",        "m",    "A", "Q", "z", "\\", "x", "-",
                                               "_",    "~",        " ",        "t"};
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text = random() % 2 ? "\x1B" : "\xC2\x9B";
        const int length = static_cast<int>(random() % 12);
        for (int index = 0; index < length; ++index) text += alphabet[random() % alphabet.size()];
        std::smatch match;
        // match_continuous ties the match to the start of the text, so its length is also its end
        // offset, which is what matchEnd returns.
        const bool matched = std::regex_search(text, match, pattern, std::regex_constants::match_continuous);
        const auto expected = matched ? std::optional<std::size_t>(match.length(0)) : std::nullopt;
        ASSERT_EQ(ansiEscapePattern().matchEnd(text, 0), expected) << ::testing::PrintToString(text);
    }
}

} // namespace
} // namespace DesktopAgent

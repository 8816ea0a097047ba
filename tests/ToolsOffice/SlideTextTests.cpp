#include "ToolsOffice/PptxWriter.h"
#include "ToolsOffice/SlideText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ToolsOffice;
using Kind = InlineToken::Kind;

namespace {

SlideRun run(std::string text, bool bold = false)
{
    SlideRun result = SlideRun::plain(std::move(text));
    result.bold = bold;
    return result;
}

TEST(SlideTextTests, CharacterWeightsFollowTheWidthTable)
{
    const std::vector<std::pair<std::string, double>> cases{
        {"W", 1.7}, {"A", 1.35}, {"a", 1.0}, {"\u6f22", 2.0}, {"M", 1.7}, {"@", 1.7}, {"\u00c9", 1.0},
        // One user-perceived character: e with a combining accent, and a flag of two scalars.
        {"e\u0301", 1.0}, {"\U0001F1F3\U0001F1F1", 1.0}};
    for (const auto& [grapheme, width] : cases) EXPECT_DOUBLE_EQ(characterWeight(grapheme), width) << grapheme;
}

TEST(SlideTextTests, WrapsWordsAndBreaksWordsWiderThanALine)
{
    struct Case {
        std::string text;
        std::int64_t capacity;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"Hello world", 10, {"Hello", "world"}},
        {"abcdefghijklmnopqrst", 10, {"abcdefghij", "klmnopqrst"}},
        {"", 10, {""}},
        {"een\n\ntwee", 10, {"een", "", "twee"}},
        {"past precies", 12, {"past precies"}},
        // Capitals are wider: three fit in 5 units, the fourth starts a new line.
        {"ABCD", 5, {"ABC", "D"}},
        // A long word after a short one: the short line is trimmed, the broken pieces are not.
        {"a bcdefghijkl", 5, {"a", "bcdef", "ghijk", "l"}},
        {"trailing   ", 20, {"trailing"}},
    };
    for (const auto& c : cases) EXPECT_EQ(wrapText(c.text, c.capacity), c.lines) << c.text;
}

TEST(SlideTextTests, RunsFromInlineTokensCarryStyleLinksAndBreaks)
{
    const InlineTokens tokens{InlineToken::make(Kind::strongOpen),
                              InlineToken::make(Kind::linkOpen, "https://example.org"),
                              InlineToken::plain("klik"),
                              InlineToken::make(Kind::image, "plaatje.png", "logo"),
                              InlineToken::make(Kind::linkClose),
                              InlineToken::make(Kind::strongClose),
                              InlineToken::make(Kind::softBreak),
                              InlineToken::make(Kind::code, "x()"),
                              InlineToken::make(Kind::image, "data:image/png;base64,iVBORw0KGgo=", "ingebed"),
                              InlineToken::make(Kind::image, "data:image/png;base64,", "leeg"),
                              InlineToken::make(Kind::math, "x^2")};
    const auto runs = inlineRuns(tokens);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].text, "klik");
    EXPECT_TRUE(runs[0].bold);
    EXPECT_EQ(runs[0].link, "https://example.org");
    EXPECT_EQ(runs[0].color, "1565C0");
    // A picture that cannot be embedded keeps the link but not the link colour.
    EXPECT_EQ(runs[1].text, "logo");
    EXPECT_EQ(runs[1].link, "https://example.org");
    EXPECT_FALSE(runs[1].color);
    EXPECT_EQ(runs[2].text, "\n");
    EXPECT_FALSE(runs[2].link);
    EXPECT_TRUE(runs[3].code);
    EXPECT_EQ(runs[4].text, "x\u00b2");
}

TEST(SlideTextTests, SlicesStyledRunsAlongWrappedLines)
{
    const std::vector<SlideRun> runs{run("Hello ", true), run("world")};
    EXPECT_EQ(wrapRuns(runs, 7), (std::vector<SlideParagraph>{{run("Hello", true)}, {run("world")}}));
    EXPECT_TRUE(wrapRuns({}, 7).empty());
    // A line feed ends a line and belongs to neither.
    EXPECT_EQ(wrapRuns({run("een"), run("\n"), run("twee", true)}, 20),
              (std::vector<SlideParagraph>{{run("een")}, {run("twee", true)}}));
}

TEST(SlideTextTests, SlicedRunsCoverTheNextOccurrenceFromTheCursor)
{
    const std::vector<SlideRun> runs{run("Hello ", true), run("world")};
    const auto characters = graphemeClusters("Hello world");
    struct Case {
        std::string piece;
        std::int64_t cursor;
        std::vector<SlideRun> expected;
        std::int64_t movedTo;
    };
    const std::vector<Case> cases{
        {"lo wo", 0, {run("lo ", true), run("wo")}, 8},
        {"o", 5, {run("o")}, 8},
        // A piece that does not occur takes the span at the cursor.
        {"xyz", 2, {run("llo", true)}, 5},
        {"", 3, {}, 3},
    };
    for (const auto& [piece, from, expected, movedTo] : cases) {
        std::int64_t cursor = from;
        EXPECT_EQ(PptxWriter::slicedRuns(piece, cursor, characters, runs), expected) << piece;
        EXPECT_EQ(cursor, movedTo) << piece;
    }
    // Counted in user-perceived characters: "e" with a combining accent is one.
    std::int64_t cursor = 0;
    const std::vector<SlideRun> accented{run("Cafe\u0301 ", true), run("noir")};
    EXPECT_EQ(PptxWriter::slicedRuns("e\u0301 n", cursor, graphemeClusters("Cafe\u0301 noir"), accented),
              (std::vector<SlideRun>{run("e\u0301 ", true), run("n")}));
    EXPECT_EQ(cursor, 6);
}

TEST(SlideTextTests, FontScaleFollowsTheLinesOfTheWidthTable)
{
    // One short line fits at full size. At 44 points a line of 11.5 inches holds 36 width units:
    // this title takes three lines until 85 percent, where three lines fit 1.9 inches.
    EXPECT_EQ(estimateFontScale("Kort", 11.5, 1.9, 44), (FontScale{0, true}));
    EXPECT_EQ(estimateFontScale("Kwartaalplan voor het komende jaar met de doelen, de cijfers, de aanpak en een beeld van de groei",
                                11.5, 1.9, 44),
              (FontScale{85000, false}));
    EXPECT_EQ(estimateFontScale("Een titel die net iets te lang is voor een regel op de dia", 11.5, 0.8, 44), (FontScale{60000, false}));
    // Text that never fits gets the floor of 40 percent, a huge single word too.
    std::string wall;
    for (int i = 0; i < 200; ++i) wall += "woorden ";
    EXPECT_EQ(estimateFontScale(wall, 2.0, 0.5, 30), (FontScale{40000, false}));
    EXPECT_EQ(estimateFontScale(wall.substr(0, 100), 2.0, 0.5, 30), (FontScale{40000, false}));
    EXPECT_EQ(estimateFontScale(std::string(200000, 'W'), 11.5, 1.9, 44), (FontScale{40000, false}));
    // Line feeds count as lines: five paragraphs do not fit a box of four lines' height.
    EXPECT_EQ(estimateFontScale("a\nb\nc\nd\ne", 5.0, 4 * 20 * 1.2 / 72.0, 20), (FontScale{80000, false}));
    EXPECT_EQ(estimateFontScale("a\nb\nc\nd", 5.0, 4 * 20 * 1.2 / 72.0, 20), (FontScale{0, true}));
}

TEST(SlideTextTests, DataAddressesOfPicturesDecodeOnlyWhenTheirBase64Does)
{
    // "PNG" is "UE5H"; "PN" is "UE4" without padding, "UE4=" with it.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"data:image/png;base64,UE5H", "PNG"},
        {"data:image/png;base64,UE4=", "PN"},
        {"data:image/png;base64,UE4", "PN"},
        // Wrapped lines and stray characters are skipped; a dangling last character does not decode.
        {"data:image/png;base64,UE\r\n5H UE5H", "PNGPNG"},
        {"data:image/png;base64,UE5HU", std::nullopt},
        {"data:image/png;base64,U", std::nullopt},
        {"data:image/png;base64,UE5H U=", std::nullopt},
        // Spare bits set past the last byte do not reject the picture.
        {"data:image/png;base64,UE5", "PN"},
        // An empty data part decodes to no bytes and still qualifies.
        {"data:image/png;base64,", ""},
        {"data:image/png;base64,=", ""},
        {"data:image/png,UE5H", std::nullopt},
        {"data:text/plain;base64,UE5H", std::nullopt},
        {"plaatje.png", std::nullopt},
    };
    for (const auto& [source, bytes] : cases) EXPECT_EQ(embeddableImageBytes(source), bytes) << source;
}

} // namespace

/*
 * Pins the Dutch text form of a transcript from both sides: writing segments as text, and reading
 * that text back. A small helper builds the loosely typed segments that the writers take. The
 * tables check the time, speaker and colour functions first, then whole texts whose headings
 * contain those labels, then the parser on fixed input. A last test feeds random output of
 * transcriptText to TranscriptSegment::parse, so a change to the heading form on one side must be
 * matched on the other.
 */
#include "Korvane/Transcription/TranscriptText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace Korvane;
using namespace Korvane::TranscriptText;
using DesktopCore::AnyValue;

// An absent optional leaves its key out of the map instead of storing a null, so a test can tell a
// missing speaker from a blank one.
AnyValue segment(std::string text, std::optional<std::string> speaker = {}, std::optional<double> start = {},
                 std::optional<double> end = {})
{
    AnyValue::Map map{{"text", std::move(text)}};
    if (speaker) map.emplace("speaker", *speaker);
    if (start) map.emplace("start", *start);
    if (end) map.emplace("end", *end);
    return AnyValue(std::move(map));
}

TEST(TranscriptTextTest, TimeLabels)
{
    // Fractions are cut off, not rounded, and minutes never roll over into hours: 3725.4 becomes
    // 3725 seconds, 62 * 60 + 5, so "62:05". Negative and non-finite input gives "0:00". A huge
    // value is capped at 2147483647 seconds, the largest 32-bit int, which is 35791394 minutes and
    // 7 seconds.
    const std::vector<std::pair<double, std::string>> cases{
        {0, "0:00"},
        {59.99, "0:59"},
        {60, "1:00"},
        {3725.4, "62:05"},
        {-3, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {1e12, "35791394:07"},
    };
    for (const auto& [seconds, label] : cases) EXPECT_EQ(formatSegmentTime(seconds), label) << seconds;
}

TEST(TranscriptTextTest, SpeakerLabels)
{
    // Numbers count from zero in the input and from one in the label, so "SPEAKER_00" becomes
    // "Spreker 1". The word is matched in any case, but a letter directly behind it, accented ones
    // included, leaves the name alone. Twenty nines do not fit in 64 bits, so that label also
    // stays as it came. A lone letter counts as a speaker; two letters are a name.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A", "Spreker A"},
        {"b", "Spreker B"},
        {"SPEAKER_00", "Spreker 1"},
        {"speaker 3", "Spreker 4"},
        {"Speaker-12", "Spreker 13"},
        {"speaker07", "Spreker 8"},
        {"Speaker A", "Spreker A"},
        {"SPEAKER", "Spreker"},
        {"speakers", "speakers"},
        {"speaker\u00e9", "speaker\u00e9"},
        {"speaker: Jan", "Spreker: Jan"},
        {"speaker_" + std::string(20, '9'), "speaker_" + std::string(20, '9')},
        {"Jan", "Jan"},
        {"ab", "ab"},
    };
    for (const auto& [raw, label] : cases) EXPECT_EQ(speakerLabel(raw), label) << raw;
}

// The digits of a label are joined into one number, and that number minus one, modulo eight, is
// the colour: "1a2" gives 12, and 11 % 8 = 3. Zero wraps backwards to 7 instead of going negative.
TEST(TranscriptTextTest, SpeakerColoursFollowTheSpeakersNumberOrLetters)
{
    // Blue, orange, green, purple, pink, teal, brown, indigo.
    const std::vector<std::pair<std::string, int>> cases{
        {"Spreker 1", 0}, {"Spreker 2", 1}, {"Spreker 3", 2}, {"Spreker 4", 3}, {"Spreker 5", 4}, {"Spreker 6", 5},
        {"Spreker 7", 6}, {"Spreker 8", 7}, {"Spreker 9", 0}, {"Spreker 0", 7}, {"1a2", 3},
        // No digits: the sum of the characters, 65 + 66 = 131.
        {"AB", 131 % 8}, {"", 0},
        // A number beyond 64 bits is read as characters.
        {std::string(25, '9'), int((25 * std::uint64_t('9')) % 8)},
    };
    for (const auto& [speaker, colour] : cases) EXPECT_EQ(speakerColourIndex(speaker), colour) << speaker;
    EXPECT_EQ(speakerColourIndex("Spreker B"), speakerColourIndex("Spreker B")) << "the same in every transcript";
}

TEST(TranscriptTextTest, TextsFromSegments)
{
    struct Case {
        const char* name;
        AnyValue::Array segments;
        std::string text;
    };
    // One segment with a speaker is enough to give the whole text headings, which is why "Twee"
    // gets one without having a speaker itself. Segment numbers count the segments written, so the
    // blank one uses up no number. Times need both a start and an end. A line of the words that
    // looks like a heading gets a backslash, otherwise it would read back as the start of a new
    // block.
    const std::vector<Case> cases{
        {"speakers give blocks",
         {segment(" Goedemorgen allemaal.\n", "SPEAKER_00", 0, 4.5), segment("Welkom.", "SPEAKER_01", 4.5, 65.2)},
         "**0:00 - 0:04 - Spreker 1**\n\nGoedemorgen allemaal.\n\n**0:04 - 1:05 - Spreker 2**\n\nWelkom."},
        {"no speakers give running text",
         {segment(" Goedemorgen allemaal.\n", {}, 0, 4.5), segment("Welkom.", {}, 4.5, 65.2)},
         "Goedemorgen allemaal. Welkom."},
        {"numbers skip blank segments",
         {segment("Een", "A"), segment("  "), segment("Twee")},
         "**Segment 1 - Spreker A**\n\nEen\n\n**Segment 2**\n\nTwee"},
        {"a start without an end", {segment("Een", "A", 3)}, "**Segment 1 - Spreker A**\n\nEen"},
        {"asterisks leave the label", {segment("Een", "**Jan**", 0, 1)}, "**0:00 - 0:01 - Jan**\n\nEen"},
        {"a heading-like line is escaped", {segment("**Let op**\ndit", "A", 0, 1)}, "**0:00 - 0:01 - Spreker A**\n\n\\**Let op**\ndit"},
        {"nothing", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(transcriptText(c.segments), c.text) << c.name;
}

TEST(TranscriptTextTest, OneSegmentByItsPosition)
{
    struct Case {
        const char* name;
        std::size_t position;
        AnyValue segment;
        bool headers;
        std::string text;
    };
    // Here the number comes from the position handed in, so position 4 gives "Segment 5". The last
    // row stores its start as text: that counts as no start, and the numeric end alone is not
    // enough for times.
    const std::vector<Case> cases{
        {"without headers only the words", 4, segment(" Hallo\n", "SPEAKER_00", 0, 4.5), false, "Hallo"},
        {"times and speaker", 4, segment("Hallo", "SPEAKER_00", 0, 4.5), true, "**0:00 - 0:04 - Spreker 1**\n\nHallo"},
        {"no times give the number after the position", 4, segment("Hallo", "b"), true, "**Segment 5 - Spreker B**\n\nHallo"},
        {"a blank speaker gives no label", 0, segment("Hallo", "  ", 61, 62), true, "**1:01 - 1:02**\n\nHallo"},
        {"a speaker of another type is absent", 1,
         AnyValue::map({{"text", "Hallo"}, {"speaker", 3.0}, {"start", "0"}, {"end", 1.0}}), true,
         "**Segment 2**\n\nHallo"},
    };
    for (const auto& c : cases) EXPECT_EQ(transcriptSegmentText(c.position, c.segment, c.headers), c.text) << c.name;
}

TEST(TranscriptTextTest, FinishedRecordsOnly)
{
    const AnyValue transcription = AnyValue::map({{"rawSegments", AnyValue::array({segment("Hallo")})}});
    // A finished record whose segments are all blank gives no text at all rather than an empty
    // string.
    const AnyValue blank = AnyValue::map({{"rawSegments", AnyValue::array({segment(" ")})}});
    EXPECT_EQ(finishedTranscriptText(AnyValue::map({{"status", "afgerond"}, {"transcription", transcription}})), "Hallo");
    EXPECT_EQ(finishedTranscriptText(AnyValue::map({{"status", "verwerken"}, {"transcription", transcription}})), std::nullopt);
    EXPECT_EQ(finishedTranscriptText(AnyValue::map({{"status", "afgerond"}})), std::nullopt);
    EXPECT_EQ(finishedTranscriptText(AnyValue::map({{"status", "afgerond"}, {"transcription", blank}})), std::nullopt);
}

TEST(TranscriptSegmentTest, ParsesTheBlockForm)
{
    using Segments = std::vector<TranscriptSegment>;
    struct Case {
        const char* name;
        std::string text;
        std::optional<Segments> segments;
    };
    // The first line that is not blank must be a heading, otherwise nothing is parsed. Ids follow
    // the order of the blocks from zero and ignore the number in the heading, so "Segment 4" gets
    // id 0. Seconds above 59 are simply added: 1:75 is 60 + 75 = 135. A time with hours does not
    // match the time form, so the whole heading becomes the speaker.
    const std::vector<Case> cases{
        {"empty", "", std::nullopt},
        {"blank lines", "\n  \n\t\n", std::nullopt},
        {"prose first", "Hallo\n**0:05 - 0:12 - Spreker 1**\n\nJa", std::nullopt},
        {"one block", "\n\n**0:05 - 0:12 - Spreker 1**\n\nGoedemorgen",
         Segments{{0, 5.0, 12.0, "Spreker 1", "Goedemorgen"}}},
        {"hours are a label", "**1:00:05 - 1:00:12**\n\nJa", Segments{{0, {}, {}, "1:00:05 - 1:00:12", "Ja"}}},
        {"seconds unbounded", "**0:75 - 1:75**\nJa", Segments{{0, 75.0, 135.0, {}, "Ja"}}},
        {"two headings in a row", "**Segment 1**\n**Segment 2**\nJa",
         Segments{{0, {}, {}, {}, ""}, {1, {}, {}, {}, "Ja"}}},
        {"inner blank lines stay", "**Segment 1**\n\nEen\n\nTwee\n\n", Segments{{0, {}, {}, {}, "Een\n\nTwee"}}},
        {"only asterisks", "****\nJa", std::nullopt},
        {"label trimmed", "**0:01 - 0:02 -   Jan  **\nJa", Segments{{0, 1.0, 2.0, "Jan", "Ja"}}},
        {"a segment number hides the speaker after it", "**Segment 4 - Spreker A**\nJa", Segments{{0, {}, {}, {}, "Ja"}}},
        {"a segment number after spaces is no heading", "**  Segment 4**\nJa", std::nullopt},
        {"a segment label after times is no speaker", "**0:01 - 0:02 - Segment 3**\nJa", Segments{{0, 1.0, 2.0, {}, "Ja"}}},
        {"carriage return before the first heading", "\r\n**Segment 1**\nJa", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptSegment::parse(c.text), c.segments) << c.name;
}

// Whatever the platform sends, the blocks written from it read back as the same segments.
TEST(TranscriptSegmentTest, EveryWrittenBlockParsesBack)
{
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(20261218);
    // These pieces imitate what the parser looks for, such as markers, backslashes, line ends,
    // separators and complete headings, so that unescaped words would split a block or change its
    // label.
    const std::vector<std::string> words{"hallo", "**", "*", "\\", "\\**x**", "\n", "\r\n", "  ", "Segment 2", " - ",
                                         "0:01 - 0:02", "é", "\u00A0", "speaker", "B", "**Segment 1**"};
    auto phrase = [&](int most) {
        std::string text;
        const int count = std::uniform_int_distribution(0, most)(random);
        for (int i = 0; i < count; ++i) text += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(random)];
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        AnyValue::Array segments;
        const int count = std::uniform_int_distribution(1, 6)(random);
        for (int i = 0; i < count; ++i) {
            std::optional<double> start;
            std::optional<double> end;
            // About two in three segments get times, and they get both or neither, because a start
            // alone would be written as a number.
            if (random() % 3 != 0) {
                start = std::uniform_real_distribution(0.0, 10000.0)(random);
                end = *start + std::uniform_real_distribution(0.0, 100.0)(random);
            }
            // The leading "w" and "S" keep words and speaker from being blank. A blank segment
            // would be skipped by the writer, and the indexes compared below would no longer line
            // up.
            segments.push_back(segment("w" + phrase(6), "S" + phrase(3), start, end));
        }
        const std::string text = transcriptText(segments);
        auto parsed = TranscriptSegment::parse(text);
        // These two checks stop the test on failure, since the loop below dereferences the result
        // and indexes it by the written segments.
        ASSERT_TRUE(parsed.has_value()) << text;
        ASSERT_EQ(parsed->size(), segments.size()) << text;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& written = segments[i];
            const auto& read = (*parsed)[i];
            // The writer trims the words, so the expected text comes from its form without headers
            // and not from the raw segment.
            EXPECT_EQ(read.text, transcriptSegmentText(i, written, false)) << text;
            // Headings hold whole seconds, so a start of 4.5 reads back as 4.
            if (written["start"]) {
                EXPECT_EQ(read.start, std::floor(*written["start"]->numberValue())) << text;
                EXPECT_EQ(read.end, std::floor(*written["end"]->numberValue())) << text;
            } else {
                EXPECT_FALSE(read.start.has_value());
            }
            // Without times the heading's label begins with the segment number, which hides the speaker.
            EXPECT_EQ(read.speaker.has_value(), written["start"] != nullptr) << text;
            EXPECT_EQ(read.id, static_cast<int>(i));
        }
    }
}

} // namespace

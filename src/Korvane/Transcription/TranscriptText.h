// The transcript text made from raw segments, and its parsing, times and speakers.

#pragma once

#include "DesktopCore/AnyValue.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane {

// The transcript text written from the platform's raw segments ({"text","speaker","start","end"}):
// running text when no segment names a speaker, else one block per segment,
// "**0:00 - 0:04 - Spreker 1**", an empty line and the words; blocks apart by an empty line.
// Every block it writes parses back with TranscriptSegment::parse (a segment's text is kept on one
// line, a line that would read as a heading is escaped, labels lose their asterisks).
namespace TranscriptText {

// m:ss with the minutes not folded into hours; 0 for negative or non-finite seconds.
std::string formatSegmentTime(double seconds);
// "SPEAKER_00" → "Spreker 1", "b" → "Spreker B", a leading word "speaker" → "Spreker".
std::string speakerLabel(std::string_view rawName);
// The speaker's place (0 to 7) in the eight speaker colours, the same in every transcript: the
// number its digits form, counted from 1, else the sum of its characters.
int speakerColourIndex(std::string_view speaker);
std::string transcriptSegmentText(std::size_t position, const DesktopCore::AnyValue& segment, bool headers);
std::string transcriptText(const DesktopCore::AnyValue::Array& rawSegments);
// The text of a "bestanden" record once it is "afgerond" with a non-empty transcription.
std::optional<std::string> finishedTranscriptText(const DesktopCore::AnyValue& fileRecord);

} // namespace TranscriptText

struct TranscriptSegment {
    int id = 0;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<std::string> speaker;
    std::string text;

    // None unless the text is in the block form.
    static std::optional<std::vector<TranscriptSegment>> parse(std::string_view text);
    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

} // namespace Korvane

// Writing and parsing transcript text, its segment headings, times and speakers.

#include "Korvane/Transcription/TranscriptText.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace Korvane {

using DesktopCore::AnyValue;

namespace {

// The length of a white-space or line-break character at the front (or back) of the UTF-8 text, 0 for none.
std::size_t spaceAtFront(std::string_view text)
{
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // In UTF-8 the first two of these take two bytes and the rest three, so the returned length
    // tells trimmed how many bytes to cut. Cutting one byte would leave a broken character behind.
    static constexpr std::string_view wide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                                "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
                                                "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    for (auto space : wide)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t spaceAtBack(std::string_view text)
{
    if (text.empty()) return 0;
    const auto c = static_cast<unsigned char>(text.back());
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    // The last byte of a wide space means nothing alone, so a tail of two and then of three bytes
    // is tested from its front. The size must match exactly: the tail " ab" starts with a one-byte
    // space, gives 1 instead of 3 and is kept.
    for (std::size_t size : {2u, 3u})
        if (text.size() >= size && spaceAtFront(text.substr(text.size() - size)) == size) return size;
    return 0;
}

// Returns a view into the argument and copies nothing, so the text passed in must outlive the
// result. Text made up only of white space ends as an empty view.
std::string_view trimmed(std::string_view text)
{
    while (auto n = spaceAtFront(text)) text.remove_prefix(n);
    while (auto n = spaceAtBack(text)) text.remove_suffix(n);
    return text;
}

// Narrower than trimmed: a carriage return or a no-break space stays. It is meant for a single
// line or label, where parse uses it to tell a blank line from one with content.
std::string_view trimmedSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// A byte of a multi-byte character counts as a word character: letters beyond ASCII join "speaker" into one word.
bool isWordCharacter(char c) { return isASCIILetter(c) || isDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80; }

bool startsWithSpeakerWord(std::string_view name)
{
    constexpr std::string_view word = "speaker";
    if (name.size() < word.size()) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "SPEAKER", "Speaker" and
    // "speaker" all match without a copy.
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((name[i] | 0x20) != word[i]) return false;
    return true;
}

// A missing key and a value that isn't text both give an empty string, so callers treat them just
// like a blank field.
std::string segmentString(const AnyValue& segment, std::string_view key)
{
    const AnyValue* value = segment[key];
    return value && value->stringValue() ? *value->stringValue() : std::string();
}

std::optional<double> segmentNumber(const AnyValue& segment, std::string_view key)
{
    const AnyValue* value = segment[key];
    return value ? value->numberValue() : std::nullopt;
}

// A line that would read as a heading, or as an escaped one, gets one more backslash in front.
bool looksEscapable(std::string_view line)
{
    while (line.starts_with('\\')) line.remove_prefix(1);
    // Leading backslashes are skipped so that escaping stays reversible. "**a**" is written as
    // "\**a**", and a line that already was "\**a**" becomes "\\**a**"; parse takes off exactly
    // one backslash and gets each back.
    return line.starts_with("**");
}

// The two times are set together or not at all. The label is a view into the line that was parsed,
// so it must be copied before that text goes away.
struct Heading {
    std::optional<double> start;
    std::optional<double> end;
    std::string_view label;
};

// "**" + optional "m:ss - m:ss" + optional " - " + label without "*" + "**", the whole line.
std::optional<Heading> parseHeading(std::string_view line)
{
    // The length check keeps the opening and closing pairs from sharing characters: "***" both
    // starts and ends with "**" but is no heading. "****" passes with an empty label, and parse
    // then refuses it for naming nothing.
    if (line.size() < 4 || !line.starts_with("**") || !line.ends_with("**")) return std::nullopt;
    std::string_view inside = line.substr(2, line.size() - 4);
    // An asterisk between the markers means the line is ordinary text with several bold parts,
    // such as "**a** and **b**".
    if (inside.find('*') != std::string_view::npos) return std::nullopt;
    Heading heading;
    // One time "digits:dd", its value in seconds.
    auto readTime = [](std::string_view& text) -> std::optional<double> {
        std::size_t digits = 0;
        while (digits < text.size() && isDigit(text[digits])) ++digits;
        // The view only moves forward once a whole time has matched, so a failed read leaves the
        // text as it was. The length test comes before the indexing and covers the colon and both
        // second digits.
        if (digits == 0 || text.size() < digits + 3 || text[digits] != ':' || !isDigit(text[digits + 1]) ||
            !isDigit(text[digits + 2]))
            return std::nullopt;
        // Minutes may have any number of digits, and a double takes a long run without integer
        // overflow. "75:09" gives 75 * 60 + 9 = 4509.
        double minutes = 0;
        for (std::size_t i = 0; i < digits; ++i) minutes = minutes * 10 + (text[i] - '0');
        const double seconds = (text[digits + 1] - '0') * 10 + (text[digits + 2] - '0');
        text.remove_prefix(digits + 3);
        return minutes * 60 + seconds;
    };
    // The times are read from a copy, so a half match costs nothing: in "0:05 - Jan" the end time
    // is missing, inside is left untouched and the whole of it becomes the label.
    std::string_view rest = inside;
    if (auto start = readTime(rest); start && rest.starts_with(" - ")) {
        rest.remove_prefix(3);
        if (auto end = readTime(rest)) {
            heading.start = start;
            heading.end = end;
            inside = rest;
        }
    }
    // After "0:00 - 0:04 - Spreker 1" the remainder is " - Spreker 1"; dropping the separator
    // leaves the bare name.
    if (inside.starts_with(" - ")) inside.remove_prefix(3);
    heading.label = inside;
    return heading;
}

} // namespace

namespace TranscriptText {

std::string formatSegmentTime(double seconds)
{
    // Stays 0 for infinities and NaN, which therefore print as "0:00".
    long long total = 0;
    if (std::isfinite(seconds)) {
        const double whole = std::floor(seconds);
        // The bounds are applied while the value is still a double, because casting one that
        // doesn't fit the integer type is undefined. 75.9 is floored to 75 and prints as "1:15";
        // 3723 prints as "62:03".
        total = whole < 0 ? 0 : whole > 2147483647.0 ? 2147483647 : static_cast<long long>(whole);
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", total / 60, total % 60);
    return buffer;
}

std::string speakerLabel(std::string_view name)
{
    // Clearing bit 0x20 makes the letter a capital. It works only for ASCII letters, hence the
    // check before it.
    if (name.size() == 1 && isASCIILetter(name[0]))
        return "Spreker " + std::string(1, static_cast<char>(name[0] & ~0x20));
    if (startsWithSpeakerWord(name)) {
        std::string_view rest = name.substr(7);
        // At most one separator is dropped, so "speaker_3" and "speaker3" are read alike, while
        // "speaker--3" still holds a dash and fails the digit test.
        if (!rest.empty() && (rest.front() == ' ' || rest.front() == '_' || rest.front() == '-')) rest.remove_prefix(1);
        const bool allDigits = !rest.empty() && std::all_of(rest.begin(), rest.end(), isDigit);
        std::int64_t number = 0;
        if (allDigits) {
            const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
            // Numbers are taken as counted from 0, so "speaker 3" becomes "Spreker 4". The
            // addition is unsigned because the largest signed value plus one would overflow.
            // Digits that don't fit 64 bits fail here and go on to the next rule.
            if (error == std::errc() && end == rest.data() + rest.size())
                return "Spreker " + std::to_string(static_cast<std::uint64_t>(number) + 1);
        }
        // Replaces the word only where it stands alone: "Speaker: Jan" becomes "Spreker: Jan", but
        // "speakerphone" is returned unchanged. The size test comes first so that name[7] exists
        // when it is read.
        if (name.size() == 7 || !isWordCharacter(name[7])) return "Spreker" + std::string(name.substr(7));
    }
    return std::string(name);
}

std::string transcriptSegmentText(std::size_t position, const AnyValue& segment, bool headers)
{
    const std::string text(trimmed(segmentString(segment, "text")));
    if (!headers) return text;
    const auto start = segmentNumber(segment, "start");
    const auto end = segmentNumber(segment, "end");
    // Both times are needed for a time range. With one missing, the heading falls back to the
    // position, counted from 1, so position 0 gives "Segment 1".
    std::string header = start && end ? formatSegmentTime(*start) + " - " + formatSegmentTime(*end)
                                      : "Segment " + std::to_string(position + 1);
    // Asterisks and line breaks would end the heading early.
    std::string label;
    for (char c : speakerLabel(trimmed(segmentString(segment, "speaker"))))
        if (c != '*' && c != '\n') label += c;
    // The label is tested again after the removal above, since a speaker named "***" has nothing
    // left and must not leave a dangling " - " in the heading.
    if (!trimmed(segmentString(segment, "speaker")).empty() && !trimmedSpacesAndTabs(label).empty())
        header += " - " + std::string(trimmedSpacesAndTabs(label));

    std::string block = "**" + header + "**\n\n";
    // The bound is inclusive so that an empty text still makes one pass. For "a\nb" the passes
    // start at 0 and 2, and the last sets at to 4, past the size of 3, which ends the loop.
    for (std::size_t at = 0; at <= text.size();) {
        const auto lineEnd = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, lineEnd - at);
        if (at > 0) block += '\n';
        if (looksEscapable(line)) block += '\\';
        block += line;
        at = lineEnd + 1;
    }
    return block;
}

std::string transcriptText(const AnyValue::Array& rawSegments)
{
    // These point into rawSegments and last only for this call. Two passes are needed because a
    // single speaker anywhere turns on headings for all blocks, including those already looked at.
    std::vector<const AnyValue*> kept;
    bool headers = false;
    for (const auto& segment : rawSegments) {
        if (trimmed(segmentString(segment, "text")).empty()) continue;
        kept.push_back(&segment);
        if (!trimmed(segmentString(segment, "speaker")).empty()) headers = true;
    }
    std::string text;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) text += headers ? "\n\n" : " ";
        // The position counts the kept segments, so a blank one that was skipped leaves no gap in
        // the "Segment n" headings.
        text += transcriptSegmentText(i, *kept[i], headers);
    }
    return text;
}

std::optional<std::string> finishedTranscriptText(const AnyValue& fileRecord)
{
    const AnyValue* status = fileRecord["status"];
    if (!status || !status->stringValue() || *status->stringValue() != "afgerond") return std::nullopt;
    const AnyValue* transcription = fileRecord["transcription"];
    if (!transcription || !transcription->mapValue()) return std::nullopt;
    AnyValue::Array segments;
    if (const AnyValue* raw = (*transcription)["rawSegments"]; raw && raw->arrayValue()) {
        const auto& array = *raw->arrayValue();
        // One entry that isn't a map drops the whole list instead of just that entry. The text
        // then comes out empty and the function returns nothing.
        if (std::all_of(array.begin(), array.end(), [](const AnyValue& value) { return value.mapValue() != nullptr; }))
            segments = array;
    }
    std::string text = transcriptText(segments);
    if (text.empty()) return std::nullopt;
    return text;
}

int speakerColourIndex(std::string_view speaker)
{
    const QString text = QString::fromUtf8(speaker.data(), qsizetype(speaker.size()));
    QString digits;
    for (const QChar character : text)
        if (character.isNumber()) digits += character;
    // Digits of any script count; a number too long for 64 bits falls back to the characters.
    bool whole = !digits.isEmpty();
    std::int64_t number = 0;
    for (const QChar digit : digits) {
        const int value = digit.digitValue();
        // Tests for overflow before multiplying. A negative value comes from a character that
        // counts as a number but is no digit, such as "½".
        if (value < 0 || number > (std::numeric_limits<std::int64_t>::max() - value) / 10) {
            whole = false;
            break;
        }
        number = number * 10 + value;
    }
    // Number 1 gets index 0 and 9 gets 0 again. The extra + 8 is for number 0, where -1 % 8 is -1
    // in C++; it ends as 7.
    if (whole) return int(((number - 1) % 8 + 8) % 8);
    std::uint64_t sum = 0;
    // Summing code points keeps a character outside the basic plane as one value. "Jan" gives 74 +
    // 97 + 110 = 281, so index 1.
    for (const uint scalar : text.toUcs4()) sum += scalar;
    return int(sum % 8);
}

} // namespace TranscriptText

// Walks the text by line: a heading closes the segment being built and opens the next, and other
// lines gather in pending until then. One bad heading, or words before the first heading, makes
// the whole parse fail with no partial result.
std::optional<std::vector<TranscriptSegment>> TranscriptSegment::parse(std::string_view text)
{
    std::vector<TranscriptSegment> segments;
    std::optional<TranscriptSegment> current;
    std::string pending;
    bool hasPending = false;
    auto complete = [&] {
        // Trimming removes the empty line after the heading and the one that separates blocks, as
        // both were gathered with the words. Must only be called while current holds a segment.
        current->text = std::string(trimmed(pending));
        segments.push_back(std::move(*current));
        current.reset();
        pending.clear();
        hasPending = false;
    };
    for (std::size_t at = 0; at <= text.size();) {
        const auto lineEnd = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, lineEnd - at);
        at = lineEnd + 1;
        if (auto heading = parseHeading(line)) {
            if (current) complete();
            TranscriptSegment segment;
            // The ids run from 0 without gaps because complete has already pushed the previous
            // segment, so the size is the index this one will get.
            segment.id = static_cast<int>(segments.size());
            segment.start = heading->start;
            segment.end = heading->end;
            const std::string_view label = trimmedSpacesAndTabs(heading->label);
            // "Segment 3" is what the writer puts where times are missing, so it is not taken as a
            // speaker's name.
            if (!label.empty() && !label.starts_with("Segment ")) segment.speaker = std::string(label);
            // A heading must name times, a speaker or its segment number.
            if (!segment.start && !segment.speaker && !heading->label.starts_with("Segment ")) return std::nullopt;
            current = std::move(segment);
            continue;
        }
        if (current) {
            std::string_view kept = line;
            // The writer escapes a words line that would read as a heading; unescaped, it would show its backslash.
            if (kept.starts_with('\\') && looksEscapable(kept)) kept.remove_prefix(1);
            if (hasPending) pending += '\n';
            pending += kept;
            hasPending = true;
        } else if (!trimmedSpacesAndTabs(line).empty()) {
            // Blank lines before the first heading are accepted, but words there mean this is
            // running text.
            return std::nullopt;
        }
    }
    if (current) complete();
    if (segments.empty()) return std::nullopt;
    return segments;
}

} // namespace Korvane

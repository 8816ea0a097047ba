// How UTF-8 text is measured and cut in bytes, UTF-16 units and user-perceived characters.

#include "DesktopCore/TextMeasures.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace DesktopCore {
namespace {

constexpr std::size_t replacementUTF8Length = 3; // U+FFFD

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Leading bytes below 0x80.
std::size_t asciiPrefixLength(std::string_view text)
{
    const auto* bytes = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < size && bytes[i] < 0x80) ++i;
    return i;
}

// A part of the text whose grapheme boundaries do not depend on the text around it. Between two
// ASCII characters there is always a boundary (but inside CR LF), and no grapheme rule looks back
// past an ASCII character, so the text splits there. Simple stretches are all ASCII and need no
// ICU; complex ones hold the other characters (with the ASCII character before them, which an
// accent may join) and short ASCII runs between them, where calling ICU once is cheaper.
struct Stretch {
    std::size_t begin;
    std::size_t end;
    bool simple;
};

// ASCII runs shorter than this stay inside a complex stretch.
constexpr std::size_t minimumSimpleRun = 16;

// Calls visit(stretch) in order until it returns false.
template <typename Visit>
void forEachStretch(std::string_view text, Visit visit)
{
    const std::size_t size = text.size();
    const auto asciiRunAt = [&](std::size_t from) { return asciiPrefixLength(text.substr(from)); };
    std::size_t position = 0;
    while (position < size) {
        const std::size_t other = position + asciiRunAt(position);
        if (other == size) {
            visit(Stretch{position, size, true});
            return;
        }
        // Leave the last ASCII character to the complex stretch, and never split CR LF.
        std::size_t split = other > position ? other - 1 : position;
        if (split > position && text[split - 1] == '\r' && text[split] == '\n') --split;
        if (split > position && !visit(Stretch{position, split, true})) return;

        // The complex stretch ends after the first character of a long enough ASCII run (after
        // CR LF when the run starts with one), or at the end of the text.
        std::size_t end = size;
        for (std::size_t scan = other; scan < size;) {
            while (scan < size && static_cast<unsigned char>(text[scan]) >= 0x80) ++scan;
            if (scan == size) break;
            const std::size_t run = asciiRunAt(scan);
            if (run >= minimumSimpleRun) {
                end = scan + (text[scan] == '\r' && text[scan + 1] == '\n' ? 2 : 1);
                break;
            }
            scan += run;
        }
        if (!visit(Stretch{split, end, false})) return;
        position = end;
    }
}

std::size_t asciiGraphemeCount(std::string_view ascii)
{
    std::size_t count = ascii.size();
    for (std::size_t i = 0; i + 1 < ascii.size(); ++i)
        if (ascii[i] == '\r' && ascii[i + 1] == '\n') --count;
    return count;
}

// Steps through scalars; each ill-formed sequence is one step, measured as U+FFFD. The visitor
// gets (start, end, code point or -1) and returns false to stop; the result is where it stopped.
template <typename Visit>
std::size_t forEachScalar(std::string_view text, std::size_t from, Visit visit)
{
    const auto* bytes = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t i = from;
    while (i < size) {
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        if (!visit(start, i, c)) return start;
    }
    return size;
}

// For whole-text measures: skips ASCII runs a word at a time, calls visit(start, end, code point
// or -1) for each other scalar, and returns the number of ASCII bytes.
template <typename Visit>
std::size_t forEachNonASCII(std::string_view text, Visit visit)
{
    const auto* bytes = bytesOf(text);
    const std::size_t size = text.size();
    std::size_t ascii = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = asciiPrefixLength(text.substr(i));
        ascii += run;
        i += run;
        if (i == size) break;
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, size, c);
        visit(start, i, c);
    }
    return ascii;
}

std::size_t utf16Units(UChar32 c) { return c > 0xFFFF ? 2 : 1; }

// One character break iterator per thread, cloned from a shared prototype: creating one from the
// rules each time costs far more than the counting.
icu::BreakIterator* characterIterator()
{
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) iterator.reset();
        return iterator;
    }();
    thread_local const std::unique_ptr<icu::BreakIterator> iterator(prototype ? prototype->clone() : nullptr);
    return iterator.get();
}

// The thread's iterator set on the text (byte offsets are its indices), or none when ICU has no
// break data; callers then fall back to scalars.
class GraphemeCursor {
public:
    explicit GraphemeCursor(std::string_view text) : iterator_(characterIterator())
    {
        if (!iterator_) return;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&utext_, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_SUCCESS(status)) iterator_->setText(&utext_, status);
        if (U_FAILURE(status)) iterator_ = nullptr;
    }
    ~GraphemeCursor() { utext_close(&utext_); }
    GraphemeCursor(const GraphemeCursor&) = delete;
    GraphemeCursor& operator=(const GraphemeCursor&) = delete;

    icu::BreakIterator* operator->() const { return iterator_; }
    explicit operator bool() const { return iterator_ != nullptr; }

private:
    icu::BreakIterator* iterator_;
    UText utext_ = UTEXT_INITIALIZER;
};

std::size_t scalarCount(std::string_view text)
{
    std::size_t count = 0;
    forEachScalar(text, 0, [&](std::size_t, std::size_t, UChar32) { return ++count, true; });
    return count;
}

// The last grapheme boundary at or before `end`.
std::size_t graphemeFloor(std::string_view text, std::size_t end)
{
    if (end == 0 || end >= text.size()) return std::min(end, text.size());
    std::size_t floor = end;
    forEachStretch(text, [&](const Stretch& stretch) {
        if (end >= stretch.end) return true;
        if (end == stretch.begin) return false;
        if (stretch.simple) {
            if (text[end - 1] == '\r' && text[end] == '\n') floor = end - 1;
            return false;
        }
        const auto part = text.substr(stretch.begin, stretch.end - stretch.begin);
        const auto offset = static_cast<int32_t>(end - stretch.begin);
        GraphemeCursor cursor(part);
        if (!cursor || cursor->isBoundary(offset)) return false;
        const int32_t previous = cursor->preceding(offset);
        floor = stretch.begin + (previous == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(previous));
        return false;
    });
    return floor;
}

} // namespace

std::size_t utf8Length(std::string_view text)
{
    std::size_t other = 0;
    const std::size_t ascii = forEachNonASCII(text, [&](std::size_t start, std::size_t end, UChar32 c) {
        other += c < 0 ? replacementUTF8Length : end - start;
    });
    return ascii + other;
}

std::size_t utf16Length(std::string_view text)
{
    std::size_t other = 0;
    const std::size_t ascii = forEachNonASCII(text, [&](std::size_t, std::size_t, UChar32 c) {
        other += c < 0 ? 1 : utf16Units(c);
    });
    return ascii + other;
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t count = 0;
    forEachStretch(text, [&](const Stretch& stretch) {
        const auto part = text.substr(stretch.begin, stretch.end - stretch.begin);
        if (stretch.simple) {
            count += asciiGraphemeCount(part);
            return true;
        }
        GraphemeCursor cursor(part);
        if (!cursor) {
            count += scalarCount(part);
            return true;
        }
        cursor->first();
        while (cursor->next() != icu::BreakIterator::DONE) ++count;
        return true;
    });
    return count;
}

std::string_view prefixGraphemes(std::string_view text, std::size_t count)
{
    std::size_t end = 0;
    forEachStretch(text, [&](const Stretch& stretch) {
        const auto part = text.substr(stretch.begin, stretch.end - stretch.begin);
        end = stretch.begin;
        if (stretch.simple) {
            for (; count > 0 && end < stretch.end; --count) end += part.substr(end - stretch.begin).starts_with("\r\n") ? 2 : 1;
            return count > 0;
        }
        GraphemeCursor cursor(part);
        if (!cursor) {
            end = forEachScalar(text.substr(0, stretch.end), end, [&](std::size_t, std::size_t, UChar32) {
                if (count == 0) return false;
                --count;
                return true;
            });
            return count > 0;
        }
        cursor->first();
        for (; count > 0; --count) {
            const int32_t next = cursor->next();
            if (next == icu::BreakIterator::DONE) break;
            end = stretch.begin + static_cast<std::size_t>(next);
        }
        return count > 0;
    });
    return text.substr(0, end);
}

std::string_view prefixUTF16(std::string_view text, std::size_t maxUnits, TextBoundary boundary)
{
    const std::size_t ascii = asciiPrefixLength(text);
    std::size_t end;
    if (maxUnits <= ascii) {
        end = maxUnits;
    } else {
        std::size_t units = ascii;
        end = forEachScalar(text, ascii, [&](std::size_t, std::size_t, UChar32 c) {
            units += c < 0 ? 1 : utf16Units(c);
            return units <= maxUnits;
        });
    }
    if (boundary == TextBoundary::grapheme) end = graphemeFloor(text, end);
    return text.substr(0, end);
}

std::string_view prefixUTF8(std::string_view text, std::size_t maxBytes, TextBoundary boundary)
{
    const std::size_t ascii = asciiPrefixLength(text);
    std::size_t end;
    if (maxBytes <= ascii) {
        end = maxBytes;
    } else {
        std::size_t bytes = ascii;
        end = forEachScalar(text, ascii, [&](std::size_t start, std::size_t stop, UChar32 c) {
            bytes += c < 0 ? replacementUTF8Length : stop - start;
            return bytes <= maxBytes;
        });
    }
    if (boundary == TextBoundary::grapheme) end = graphemeFloor(text, end);
    return text.substr(0, end);
}

} // namespace DesktopCore

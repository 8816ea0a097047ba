// Text measures against plain ICU use on the same text: a break iterator made per call over a
// UTF-16 copy (the obvious way), and ICU's own UTF-8 to UTF-16 preflight for the UTF-16 length.
// Argument: the text size in bytes. Compare bytes_per_second between rows of the same size.
#include "DesktopCore/TextMeasures.h"

#include <benchmark/benchmark.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>

namespace {

// Chat-like text: mostly ASCII with accents, emoji with modifiers, a flag and CJK mixed in.
std::string makeText(std::size_t bytes)
{
    // The order matters for small sizes, because a short text stops before it reaches the later
    // pieces. The first two take 39 and 32 bytes in UTF-8, so the 64-byte row holds accents but no
    // emoji, flag or CJK.
    const std::string pieces[] = {
        "Plain ASCII words for the common case. ",
        "Cr\u00e8me br\u00fbl\u00e9e, e\u0301 combining. ",
        "Emoji \U0001F44D\U0001F3FD and family \U0001F468\u200D\U0001F469\u200D\U0001F467. ",
        "Flag \U0001F1F3\U0001F1F1, CJK \u6f22\u5b57\u304b\u306a.\r\n",
    };
    std::string text;
    // Whole pieces are added until the size is reached, so no UTF-8 sequence is cut and the text
    // may run over: 64 asked gives 39 + 32 = 71 bytes.
    for (std::size_t i = 0; text.size() < bytes; ++i) text += pieces[i % 4];
    return text;
}

// Each line is 40 bytes but 39 graphemes, since CR LF counts as one. A request for 64 bytes gives
// two lines: 80 bytes and 78 graphemes, so even here the byte count is not the answer.
std::string makeASCII(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes) text += "Plain ASCII words for the common case.\r\n";
    return text;
}

std::size_t referenceGraphemeCount(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto copy = icu::UnicodeString::fromUTF8(text);
    // The iterator keeps a reference to the string instead of a copy, so `copy` must stay alive
    // and unchanged until the counting ends.
    iterator->setText(copy);
    std::size_t count = 0;
    // Starts at boundary 0, which is not counted; each later boundary closes one grapheme. An
    // empty text gives DONE at once and a count of 0.
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::size_t referenceUTF16Length(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no destination and a capacity of 0, ICU only measures. It reports a buffer overflow in
    // `status` for any non-empty text, which is expected here, and still sets `length`. Malformed
    // bytes count as U+FFFD instead of stopping the call.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return static_cast<std::size_t>(length);
}

template <typename Measure>
void run(benchmark::State& state, const std::string& text, Measure measure)
{
    for (auto _ : state) benchmark::DoNotOptimize(measure(text));
    // Uses the text's real size, not the requested one: the 64-byte row of mixed text counts 71
    // bytes per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void GraphemesOurs(benchmark::State& state)
{
    run(state, makeText(static_cast<std::size_t>(state.range(0))), [](const std::string& t) { return DesktopCore::graphemeCount(t); });
}
void GraphemesICUPerCall(benchmark::State& state)
{
    run(state, makeText(static_cast<std::size_t>(state.range(0))), referenceGraphemeCount);
}
void GraphemesASCIIOurs(benchmark::State& state)
{
    run(state, makeASCII(static_cast<std::size_t>(state.range(0))), [](const std::string& t) { return DesktopCore::graphemeCount(t); });
}
void GraphemesASCIIICUPerCall(benchmark::State& state)
{
    run(state, makeASCII(static_cast<std::size_t>(state.range(0))), referenceGraphemeCount);
}
void UTF16LengthOurs(benchmark::State& state)
{
    run(state, makeText(static_cast<std::size_t>(state.range(0))), [](const std::string& t) { return DesktopCore::utf16Length(t); });
}
void UTF16LengthICU(benchmark::State& state)
{
    run(state, makeText(static_cast<std::size_t>(state.range(0))), referenceUTF16Length);
}
void PrefixGraphemesOurs(benchmark::State& state)
{
    const auto text = makeText(static_cast<std::size_t>(state.range(0)));
    // Counted once, outside the timed loop. The throughput is still worked out over the whole
    // text, although only half of its graphemes are asked for.
    const auto half = DesktopCore::graphemeCount(text) / 2;
    run(state, text, [half](const std::string& t) { return DesktopCore::prefixGraphemes(t, half).size(); });
}

} // namespace

BENCHMARK(GraphemesOurs)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(GraphemesICUPerCall)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(GraphemesASCIIOurs)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(GraphemesASCIIICUPerCall)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(UTF16LengthOurs)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(UTF16LengthICU)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(PrefixGraphemesOurs)->Arg(4096)->Arg(1 << 20);

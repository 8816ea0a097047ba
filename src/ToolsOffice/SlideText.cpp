// Breaking slide text into styled runs and wrapped lines.

#include "ToolsOffice/SlideText.h"

#include "DesktopCore/Base64.h"
#include "ToolsOffice/MathNode.h"
#include "ToolsOffice/PptxWriter.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace ToolsOffice {

namespace {

// Turns inline tokens or plain text into styled runs, wraps them into lines and estimates the
// scale at which text fits its box. All measuring is in grapheme clusters weighted by
// characterWeight, not in bytes or real font metrics. For styled text, wrapRuns joins the runs,
// lets wrapText cut the joined text, and uses PptxWriter::slicedRuns to find each line back in the
// runs and restore its styling. estimateFontScale wraps the same text again at ever smaller sizes
// and needs only the number of lines.
char32_t firstScalar(std::string_view text)
{
    const std::u32string scalars = toScalars(text);
    return scalars.empty() ? U'\0' : scalars.front();
}

bool isWhiteSpace(std::string_view grapheme) { return !grapheme.empty() && u_isUWhiteSpace(static_cast<UChar32>(firstScalar(grapheme))); }

} // namespace

std::vector<std::string> graphemeClusters(std::string_view text)
{
    std::vector<std::string> result;
    if (text.empty()) return result;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a working break iterator each Unicode scalar becomes its own cluster: combined
    // characters fall apart, but no text is lost.
    if (U_FAILURE(status) || !breaks) {
        utext_close(utext);
        for (char32_t scalar : toScalars(text)) result.push_back(toUTF8(std::u32string(1, scalar)));
        return result;
    }
    breaks->setText(utext, status);
    std::int32_t start = breaks->first();
    // The text was opened as UTF-8, so the boundaries are byte offsets and can cut the view
    // directly.
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        result.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    // The iterator reads through the opened text, so it has to go before that text is closed.
    breaks.reset();
    utext_close(utext);
    return result;
}

// Looks at the first scalar only, so combining marks add no width. "Wim" weighs 1.7 + 1 + 1 = 3.7,
// and a scalar from 2E80 to 9FFF, where the CJK blocks lie, counts as two average characters.
double characterWeight(std::string_view grapheme)
{
    const char32_t scalar = firstScalar(grapheme);
    if (scalar >= 0x2E80 && scalar <= 0x9FFF) return 2.0;
    if (scalar == U'M' || scalar == U'W' || scalar == U'@') return 1.7;
    if (scalar >= U'A' && scalar <= U'Z') return 1.35;
    return 1.0;
}

std::optional<std::string> embeddableImageBytes(std::string_view source)
{
    const auto comma = source.find(',');
    if (!source.starts_with("data:image/") || comma == std::string_view::npos ||
        source.substr(0, comma).find(";base64") == std::string_view::npos)
        return std::nullopt;
    // Pasted data addresses come wrapped or padded: characters outside the alphabet are skipped and the
    // spare bits of the last character are not checked. A dangling sixth-bit character cannot decode, so
    // such an address is not a picture and its alt text is written instead.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (const char c : source.substr(comma + 1))
        if (alphabet.find(c) != std::string_view::npos) text.push_back(c);
    // Whole groups have four characters; a remainder of one carries only six bits, too few for a
    // byte.
    if (text.size() % 4 == 1) return std::nullopt;
    if (const auto rest = text.size() % 4; rest > 0) {
        // Two left-over characters hold 12 bits for one byte, leaving 4 spare; three hold 18 for
        // two bytes, leaving 2. The spare bits are set to zero so that a strict decoder accepts
        // them: "QR" becomes "QQ".
        const std::size_t spare = rest == 2 ? 0xF : 0x3;
        text.back() = alphabet[alphabet.find(text.back()) & ~spare];
    }
    // An empty data part still decodes (to no bytes): the picture qualifies, fails to load and shows nothing.
    const auto bytes = DesktopCore::base64Decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// The open and close tokens only change the current state; every text token then copies that state
// into a run of its own. Neighbouring runs of equal style are not merged.
std::vector<SlideRun> inlineRuns(const InlineTokens& tokens)
{
    using Kind = InlineToken::Kind;
    std::vector<SlideRun> runs;
    bool bold = false, italic = false, strike = false;
    std::optional<std::string> link;
    auto run = [&](std::string text, bool code, bool linked, std::optional<std::string> color) {
        // The link and the colour are passed separately: alt text keeps its link without the link
        // colour, and a line break gets neither.
        runs.push_back(SlideRun{std::move(text), bold, italic, strike, code, linked ? link : std::nullopt, std::move(color)});
    };
    const auto linkColor = [&]() -> std::optional<std::string> {
        return link ? std::optional<std::string>(std::string(slideLinkColor)) : std::nullopt;
    };
    for (const auto& token : tokens) {
        switch (token.kind) {
        case Kind::text: run(token.text, false, true, linkColor()); break;
        case Kind::code: run(token.text, true, true, linkColor()); break;
        case Kind::math: {
            std::string text = mathText(parseMath(token.text));
            const auto first = text.find_first_not_of(' ');
            // Only spaces at the ends are cut. Text of nothing but spaces becomes an empty run.
            text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
            run(std::move(text), false, true, linkColor());
            break;
        }
        case Kind::linkOpen: link = token.text; break;
        case Kind::linkClose: link.reset(); break;
        case Kind::strongOpen: bold = true; break;
        case Kind::strongClose: bold = false; break;
        case Kind::emOpen: italic = true; break;
        case Kind::emClose: italic = false; break;
        case Kind::strikeOpen: strike = true; break;
        case Kind::strikeClose: strike = false; break;
        case Kind::softBreak:
        case Kind::hardBreak: run("\n", false, false, std::nullopt); break;
        case Kind::image:
            // A picture that can be embedded leaves no trace in the runs; only other images are
            // replaced by their alt text.
            if (!embeddableImageBytes(token.text)) run(token.alt, false, true, std::nullopt);
            break;
        }
    }
    return runs;
}

std::string trimmingTrailingWhitespace(std::string_view text)
{
    auto graphemes = graphemeClusters(text);
    while (!graphemes.empty() && isWhiteSpace(graphemes.back())) graphemes.pop_back();
    std::string result;
    for (const auto& grapheme : graphemes) result += grapheme;
    return result;
}

// Breaks after white space where it can and inside a word where it must. Every paragraph yields at
// least one line, so empty text gives one empty line and "a\n" gives two lines. The capacity is in
// the units of characterWeight.
std::vector<std::string> wrapText(std::string_view text, std::int64_t capacity)
{
    std::vector<std::string> lines;
    const double limit = static_cast<double>(capacity);
    std::size_t begin = 0;
    while (true) {
        const auto end = text.find('\n', begin);
        const std::string_view paragraph = text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        std::vector<std::vector<std::string>> words;
        std::vector<std::string> word;
        for (auto& grapheme : graphemeClusters(paragraph)) {
            const bool space = isWhiteSpace(grapheme);
            word.push_back(std::move(grapheme));
            // White space ends a word and stays part of it, so joining the words gives back the
            // paragraph unchanged.
            if (space) words.push_back(std::exchange(word, {}));
        }
        if (!word.empty()) words.push_back(std::move(word));
        std::string line;
        double width = 0;
        for (const auto& each : words) {
            double wordWidth = 0;
            for (const auto& grapheme : each) wordWidth += characterWeight(grapheme);
            // The word's trailing space counts too: at capacity 5, "ab " (3) and "cde" (3) make 6,
            // so the lines become "ab" and "cde".
            if (!line.empty() && width + wordWidth > limit) {
                lines.push_back(trimmingTrailingWhitespace(line));
                line.clear();
                width = 0;
            }
            for (const auto& grapheme : each) {
                const double weight = characterWeight(grapheme);
                // A word wider than a whole line is cut between clusters: at capacity 4,
                // "abcdefghij" gives "abcd", "efgh" and "ij". The check for an empty line lets a
                // cluster wider than the limit stand alone instead of producing empty lines.
                if (width + weight > limit && !line.empty()) {
                    lines.push_back(std::exchange(line, {}));
                    width = 0;
                }
                line += grapheme;
                width += weight;
            }
        }
        lines.push_back(trimmingTrailingWhitespace(line));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return lines;
}

// Finds the piece in the clusters from the cursor onwards and returns the parts of the runs it
// covers. The characters must be the clusters of these same runs in order, since positions in one
// are used as offsets in the other.
std::vector<SlideRun> PptxWriter::slicedRuns(std::string_view piece, std::int64_t& cursor, const std::vector<std::string>& characters,
                                             const std::vector<SlideRun>& runs)
{
    const auto pieceClusters = graphemeClusters(piece);
    const auto length = static_cast<std::int64_t>(pieceClusters.size());
    const auto total = static_cast<std::int64_t>(characters.size());
    std::int64_t position = cursor;
    // Searching forward skips the white space and line feeds that wrapping dropped: for "ab cd",
    // "ab" leaves the cursor at 2 and "cd" is found at 3. An empty piece matches at once and
    // leaves the cursor where it is.
    for (std::int64_t p = std::max<std::int64_t>(cursor, 0); p + length <= total; ++p) {
        if (std::equal(pieceClusters.begin(), pieceClusters.end(), characters.begin() + p)) {
            position = p;
            break;
        }
    }
    // The cursor moves on even when nothing matched; the piece then takes its styling from the old
    // position.
    cursor = position + length;
    std::vector<SlideRun> result;
    std::int64_t offset = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto graphemes = graphemeClusters(runs[r].text);
        const auto count = static_cast<std::int64_t>(graphemes.size());
        const std::int64_t from = std::max<std::int64_t>(position - offset, 0);
        // The overlap is in the run's own clusters: a piece at position 3 of length 4 meets a run
        // starting at 5 with from = 0 and to = 2, so it takes the first two clusters.
        const std::int64_t to = std::min<std::int64_t>(position + length - offset, count);
        if (from < to) {
            SlideRun copy = runs[r];
            copy.text.clear();
            for (std::int64_t i = from; i < to; ++i) copy.text += graphemes[static_cast<std::size_t>(i)];
            result.push_back(std::move(copy));
        }
        offset += count;
    }
    return result;
}

std::vector<SlideParagraph> wrapRuns(const std::vector<SlideRun>& runs, std::int64_t capacity)
{
    std::vector<SlideParagraph> result;
    // Without this, wrapping the empty text would give one empty line instead of none.
    if (runs.empty()) return result;
    std::string joined;
    for (const auto& run : runs)
        joined += run.text;
    // Clusters of the runs, so the pieces compare in the same units the lines were cut in.
    std::vector<std::string> characters;
    for (const auto& run : runs) {
        const auto clusters = graphemeClusters(run.text);
        characters.insert(characters.end(), clusters.begin(), clusters.end());
    }
    // One cursor serves all lines, so a line whose text occurs more than once takes the styling of
    // its own place, not of the first occurrence. The lines must therefore be handled in order.
    std::int64_t cursor = 0;
    for (const auto& line : wrapText(joined, capacity))
        result.push_back(PptxWriter::slicedRuns(line, cursor, characters, runs));
    return result;
}

FontScale estimateFontScale(std::string_view text, double width, double height, double size)
{
    // Steps of five percent down to 45 percent; the count keeps the floating-point steps exact.
    for (int step = 0; step < 12; ++step) {
        const double c = 1.0 - 0.05 * step;
        // An average character is taken as 0.52 of the font size: 10 inches at 18 points give 720
        // / 9.36, so 76 units.
        auto capacity = static_cast<std::int64_t>(std::trunc(width * 72.0 / (c * size * 0.52)));
        // A very narrow box still gets a positive capacity to wrap with.
        if (capacity < 5) capacity = 4;
        // wrapText gives each paragraph (text between line feeds) its own lines.
        const auto lines = static_cast<double>(wrapText(text, capacity).size());
        // A line takes 1.2 times the font size: 5 lines at 18 points need 1.5 inches. The 0.02
        // inch lets text that is a hair too tall still pass.
        if (height + 0.02 >= c * size * lines * 1.2 / 72.0) {
            // Fits is true only at full size; text that had to shrink reports its scale with fits
            // false, such as 85000 at the fourth step.
            if (step == 0) return {0, true};
            return {static_cast<std::int64_t>(std::round(std::max(c, 0.4) * 100000.0)), false};
        }
    }
    // Even 45 percent was too large, so the result is a fixed 40 percent, which has not been
    // checked against the box.
    return {40000, false};
}

// Empty text still gives one paragraph holding an empty run, and a line feed at the end adds
// another such paragraph. Nothing is wrapped or trimmed here.
std::vector<SlideParagraph> plainParagraphs(std::string_view text)
{
    std::vector<SlideParagraph> paragraphs;
    std::size_t begin = 0;
    while (true) {
        const auto end = text.find('\n', begin);
        paragraphs.push_back({SlideRun::plain(std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin)))});
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return paragraphs;
}

} // namespace ToolsOffice

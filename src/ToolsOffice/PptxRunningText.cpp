// Running text on slides: paragraphs placed from the cursor, continued on new content slides.
#include "ToolsOffice/PptxWriter.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>

namespace ToolsOffice {

namespace {

// Lowest position in inches that paragraph lines may reach; the slide itself is 6858000 EMU, or
// 7.5 inches, high.
constexpr double bottomLimit = 6.7;

// Strips spaces alone, no tabs or newlines: "12. " becomes "12.". Text of nothing but spaces gives
// an empty string.
std::string trimmedSpaces(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

} // namespace

// A bullet or list number becomes a separate marker beside the text, so wrapped lines align with
// each other. Another prefix, such as the "label: " from addTableBlock(), becomes a plain run at
// the front and wraps with the text.
void PptxWriter::addInlineParagraph(const InlineTokens& inline_, std::string_view prefix, double indent)
{
    // Compiled once on the first call. It wants digits, a dot and one space: "12. " matches, "12."
    // does not.
    static const RE2 numbered{"^\\d+\\. $"};
    if (prefix == "\u2022 " || RE2::FullMatch(re2::StringPiece(prefix.data(), prefix.size()), numbered)) {
        addParagraph(inlineRuns(inline_), false, trimmedSpaces(prefix), std::nullopt, indent);
        return;
    }
    std::vector<SlideRun> runs;
    if (!prefix.empty()) runs.push_back(SlideRun::plain(std::string(prefix)));
    for (auto& run : inlineRuns(inline_)) runs.push_back(std::move(run));
    addParagraph(runs, false, "", std::nullopt, indent);
}

void PptxWriter::addParagraph(const std::vector<SlideRun>& runs, bool code, std::string_view prefix, const std::optional<std::string>& color,
                              double indent)
{
    std::string joined;
    for (const auto& run : runs) joined += run.text;
    // Text of whitespace alone returns before a slide is begun or the cursor moves.
    if (joined.find_first_not_of(" \n\r\t") == std::string::npos) return;
    const bool rtl = isRightToLeft(joined);
    const std::string align = rtl ? "right" : "left";
    // Width reserved for the marker, scaled with the body size. At size 22 the marker "1." takes
    // 0.4 and "10.", with three graphemes, takes 0.55.
    const double p = prefix.empty() ? 0.0 : bodySize * (graphemeClusters(prefix).size() >= 3 ? 0.55 : 0.4) / 22.0;
    const double size = code ? 16.0 : bodySize;
    // Estimated characters per line. Body text of size 22 at width 11.9 gives 1496 / 22 = 68, less
    // 2.4 for a 0.4 marker, so 65 after truncation; code gets 96 at that width. The next line
    // keeps at least 12 for deep indents.
    const double rawCapacity = code ? textWidth * 96.0 / 11.9 : (1496.0 / bodySize) * (textWidth / 11.9) - 6.0 * indent - 6.0 * p;
    const std::int64_t capacity = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc(rawCapacity)), 12);
    const std::vector<SlideParagraph> lines = wrapRuns(runs, capacity);
    if (lines.empty()) return;

    std::size_t next = 0;
    bool first = true;
    while (next < lines.size()) {
        // Checked before each chunk, so text that runs past the bottom continues on a new content
        // slide.
        if (!slide || y + lineHeight > bottomLimit) beginContentSlide();
        // With 0.7 left and a line height of 0.3, two lines fit. The minimum of one makes the loop
        // advance even when no line fits.
        const auto fitting = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc((bottomLimit - y) / lineHeight)), 1);
        const std::size_t take = std::min(static_cast<std::size_t>(fitting), lines.size() - next);
        const std::vector<SlideParagraph> chunk(lines.begin() + static_cast<std::ptrdiff_t>(next),
                                                lines.begin() + static_cast<std::ptrdiff_t>(next + take));
        // Right-to-left text starts at the plain left edge; its narrower width leaves room for the
        // marker and indent on the right.
        const double left = rtl ? textLeft : textLeft + indent + p;
        const double width = textWidth - indent - p;
        // The marker belongs to the first chunk. Later chunks keep the same indent without it, so
        // they read as a continuation.
        if (first && !prefix.empty()) {
            TextOptions marker;
            marker.size = bodySize;
            marker.bold = true;
            marker.color = accent;
            marker.align = align;
            marker.valign = "t";
            std::vector<SlideParagraph> prefixLines;
            // The huge capacity keeps the marker from being wrapped by length.
            for (const auto& line : wrapText(prefix, 1'000'000)) prefixLines.push_back({SlideRun::plain(line)});
            addText(prefixLines, marker, *slide, rtl ? textLeft + textWidth - indent - p : textLeft + indent, y, p, lineHeight);
        }
        TextOptions options;
        options.size = size;
        // A paragraph given its own colour is also set in bold.
        options.bold = color.has_value();
        options.color = color ? *color : code ? ink : body;
        options.fontFace = code ? std::string("Courier New") : font;
        options.align = align;
        options.valign = "t";
        options.rtl = rtl;
        if (code) options.fill = codeFill;
        options.margin = code ? 0.08 : 0.0;
        options.lineSpacing = 1.1;
        options.name = "Velmora paragraph";
        addText(chunk, options, *slide, left, y, width, lineHeight * static_cast<double>(take));
        // The gap is added after each chunk, also when more lines follow on the next slide.
        y += lineHeight * static_cast<double>(take) + gap;
        next += take;
        first = false;
    }
}

} // namespace ToolsOffice

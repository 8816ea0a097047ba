// Slide text as styled runs, wrapped lines and font scales.

#pragma once

#include "ToolsOffice/DocumentBlock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ToolsOffice {

// One run of uniformly styled slide text.
struct SlideRun {
    std::string text;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool code = false;
    std::optional<std::string> link;
    std::optional<std::string> color;
    static SlideRun plain(std::string text) { return SlideRun{std::move(text), false, false, false, false, {}, {}}; }
    friend bool operator==(const SlideRun&, const SlideRun&) = default;
};
using SlideParagraph = std::vector<SlideRun>;

inline constexpr std::string_view slideLinkColor = "1565C0";

// User-perceived characters (extended grapheme clusters) of UTF-8 text, each as its own bytes.
std::vector<std::string> graphemeClusters(std::string_view text);
// Width units of one user-perceived character: about one average character each.
double characterWeight(std::string_view grapheme);

// The bytes of an image token's source when it is a base64 data address of an image.
std::optional<std::string> embeddableImageBytes(std::string_view source);

std::vector<SlideRun> inlineRuns(const InlineTokens& tokens);
// One plain paragraph per line of the text.
std::vector<SlideParagraph> plainParagraphs(std::string_view text);
std::string trimmingTrailingWhitespace(std::string_view text);
std::vector<std::string> wrapText(std::string_view text, std::int64_t capacity);
std::vector<SlideParagraph> wrapRuns(const std::vector<SlideRun>& runs, std::int64_t capacity);

struct FontScale {
    std::int64_t scale = 0; // thousandths of a percent; 0 when the text fits at full size
    bool fits = true;
    friend bool operator==(const FontScale&, const FontScale&) = default;
};
// The autofit scale of a text box, from the lines the width table wraps the text into at each
// step of five percent. Width and height in inches, size in points; both must be positive.
FontScale estimateFontScale(std::string_view text, double width, double height, double size);

} // namespace ToolsOffice

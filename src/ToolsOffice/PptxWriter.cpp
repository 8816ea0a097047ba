// Writing a presentation's slides, shapes and package from Markdown.

#include "ToolsOffice/PptxWriter.h"

#include "ToolsOffice/BlockParser.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace ToolsOffice {

namespace {

// Gives nothing for a missing or non-hex colour, so callers can chain a default with value_or. The
// upper case lets render compare accent and primary as plain strings, whatever case the style
// used.
std::optional<std::string> validColor(const std::optional<std::string>& text)
{
    if (!text || !isHexColor(*text)) return std::nullopt;
    std::string upper = *text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

const std::string noLine = "<a:ln><a:noFill/></a:ln>";

} // namespace

std::int64_t emu(double inches)
{
    // An inch is 914400 EMU, so 0.5 becomes 457200. Rounding comes before the cast, which would
    // otherwise cut off the fraction.
    const double value = std::round(inches * 914400.0);
    // Callers pass finite lengths; anything else is clamped rather than left undefined.
    if (!std::isfinite(value)) return 0;
    // The bounds lie just inside the 64-bit range of about 9.22e18, so the cast is defined for
    // huge lengths too.
    return static_cast<std::int64_t>(std::clamp(value, -9.0e18, 9.0e18));
}

std::string solidFill(std::string_view color, double alpha, bool opaque)
{
    std::string xml = "<a:solidFill><a:srgbClr val=\"" + std::string(color) + "\">";
    // DrawingML counts alpha in thousandths of a percent: 12 is written as 12000.
    if (!opaque) xml += "<a:alpha val=\"" + std::to_string(static_cast<std::int64_t>(std::round(alpha * 1000))) + "\"/>";
    return xml + "</a:srgbClr></a:solidFill>";
}

std::string PptxWriter::Slide::addRelationship(std::string type, std::string target, bool external)
{
    // Numbering starts at rId2, so rId1 is never handed out here. Ids stay unique as long as
    // relationships are only appended.
    std::string id = "rId" + std::to_string(relationships.size() + 2);
    relationships.push_back({id, std::move(type), std::move(target), external});
    return id;
}

PptxWriter PptxWriter::init(const DocumentStyle& style, const std::optional<std::string>& lightColor)
{
    PptxWriter writer;
    std::string face = style.font.value_or("");
    const auto first = face.find_first_not_of(" \t");
    // Trims spaces and tabs at both ends. A name of nothing else becomes empty and falls back to
    // Arial on the next line.
    face = first == std::string::npos ? std::string() : face.substr(first, face.find_last_not_of(" \t") - first + 1);
    writer.font = face.empty() ? "Arial" : face;
    writer.primary = validColor(style.primaryColor).value_or("1976D2");
    writer.light = validColor(lightColor).value_or("E3F2FD");
    // Falls back to the primary colour already resolved above, so this must follow that
    // assignment. render recognises the equal pair and picks other cover colours for it.
    writer.accent = validColor(style.accentColor).value_or(writer.primary);
    writer.dark = style.dark;
    writer.ink = writer.dark ? "F8FAFC" : "1F2937";
    writer.body = writer.dark ? "E2E8F0" : "374151";
    writer.muted = writer.dark ? "94A3B8" : "6B7280";
    writer.background = writer.dark ? "0F172A" : "FFFFFF";
    writer.rule = writer.dark ? "334155" : "E3E7ED";
    writer.zebra = writer.dark ? "1E293B" : "F5F7FA";
    writer.codeFill = writer.dark ? "1E293B" : "F3F5F8";
    writer.onPrimary = contrastTextColor(writer.primary);
    return writer;
}

std::optional<std::string> PptxWriter::lightTint(const DocumentStyle& style)
{
    if (!style.primaryColor) return std::nullopt;
    const auto rgb = hexColorValue(*style.primaryColor);
    // 216.75 is 85% of 255, so this mixes 15% of the colour with 85% white. For 1976D2 the red
    // component 25 gives 3.75 + 216.75 = 220.5.
    return hexColorString(rgb[0] * 0.15 + 216.75, rgb[1] * 0.15 + 216.75, rgb[2] * 0.15 + 216.75);
}

// Parses the text without its layout directives, makes the cover, then collects blocks until a
// heading closes the section before it. `k` counts the headings passed, because directives are
// looked up by heading position.
void PptxWriter::render(std::string_view markdown)
{
    const LayoutDirectives extracted = extractLayoutDirectives(markdown);
    std::vector<DocumentBlock> blocks = parseMarkdown(extracted.markdown);
    currentTitle = documentTitle(extracted.markdown);

    std::string coverTitle = currentTitle;
    std::size_t k = 0;
    const bool headingFirst = !blocks.empty() && blocks[0].kind == DocumentBlock::Kind::heading;
    // The first heading moves to the cover only when no content stands directly below it.
    // Otherwise it stays in the list and opens a section, so its content keeps its heading.
    if (headingFirst && (blocks.size() == 1 || blocks[1].kind == DocumentBlock::Kind::heading)) {
        coverTitle = blocks[0].text;
        blocks.erase(blocks.begin());
        k = 1;
    }

    auto cover = std::make_shared<Slide>();
    cover->background = primary;
    slides.push_back(cover);
    const bool rtl = isRightToLeft(coverTitle);
    const bool sameAccent = accent == primary;
    // A bar in the primary colour would vanish against the cover background. With an equal accent
    // it becomes the light tint where the text is white, and dark grey otherwise.
    const std::string barColor = sameAccent ? (onPrimary == "FFFFFF" ? light : std::string("1F2937")) : accent;
    // Flips a box across the 13.33 inch slide width for right-to-left titles: x 0.9 with width 1.2
    // moves to 11.23.
    auto mirrored = [&](double x, double w) { return rtl ? 13.33 - x - w : x; };
    addShape(*cover, "ellipse", mirrored(8.4, 6.6), -1.9, 6.6, 6.6, solidFill("FFFFFF", 12, false), noLine);
    addShape(*cover, "ellipse", mirrored(10.6, 4.0), 4.6, 4.0, 4.0,
             sameAccent ? solidFill("FFFFFF", 8, false) : solidFill(accent, 80, false), noLine);
    addShape(*cover, "rect", mirrored(0.9, 1.2), 4.42, 1.2, 0.09, solidFill(barColor), noLine);
    TextOptions titleOptions;
    titleOptions.size = 44;
    titleOptions.bold = true;
    titleOptions.color = onPrimary;
    titleOptions.align = rtl ? "right" : "left";
    titleOptions.valign = "bottom";
    titleOptions.rtl = rtl;
    titleOptions.shrink = true;
    titleOptions.name = "Titel";
    addText(plainParagraphs(coverTitle), titleOptions, *cover, 0.9, 2.3, 11.5, 1.9);

    std::optional<DocumentBlock> openHeading;
    std::vector<DocumentBlock> pending;
    std::optional<std::string> openLayout;
    const auto directiveAt = [&](std::size_t index) -> std::optional<std::string> {
        return index < extracted.directives.size() ? extracted.directives[index] : std::nullopt;
    };
    for (auto& block : blocks) {
        // Deeper headings stay inside the open section but still advance `k`, or later sections
        // would get the wrong directive. Without an open heading, a level-3 heading starts a
        // section itself.
        if (block.kind == DocumentBlock::Kind::heading && block.level >= 3 && openHeading) {
            ++k;
            pending.push_back(std::move(block));
        } else if (block.kind == DocumentBlock::Kind::heading) {
            // Must run before openHeading and openLayout are replaced, since they belong to the
            // section being closed. Content before the first heading is rendered without heading
            // or layout.
            if (openHeading || !pending.empty()) renderSection(openHeading, pending, openLayout);
            openHeading = std::move(block);
            openLayout = directiveAt(k);
            ++k;
            pending.clear();
        } else {
            pending.push_back(std::move(block));
        }
    }
    // No heading follows the last section, so it is closed here.
    if (openHeading || !pending.empty()) renderSection(openHeading, pending, openLayout);
    if (count == 0) beginContentSlide();
}

PptxWriter::SlidePointer PptxWriter::beginContentSlide()
{
    // `slide` and the deck share this object, so later shapes added through `slide` reach the
    // stored slide. The cover does not raise `count`, so the first content slide is numbered 1.
    slide = std::make_shared<Slide>();
    slide->background = background;
    slides.push_back(slide);
    ++count;
    const bool rtl = isRightToLeft(currentTitle);

    TextOptions titleOptions;
    titleOptions.size = 30;
    titleOptions.bold = true;
    titleOptions.color = ink;
    titleOptions.align = rtl ? "right" : "left";
    titleOptions.valign = "bottom";
    titleOptions.rtl = rtl;
    titleOptions.shrink = true;
    titleOptions.name = "Titel";
    addText(plainParagraphs(currentTitle), titleOptions, *slide, 0.65, 0.32, 12.0, 1.05);
    // On the right, 11.78 + 0.9 ends at 12.68, the same edge as the footer rule (0.65 + 12.03) and
    // the number box.
    addShape(*slide, "rect", rtl ? 11.78 : 0.65, 1.5, 0.9, 0.07, solidFill(accent), noLine);
    addShape(*slide, "line", 0.65, 6.92, 12.03, 0, "", "<a:ln w=\"9525\">" + solidFill(rule) + "</a:ln>");
    TextOptions numberOptions;
    numberOptions.size = 11;
    numberOptions.bold = true;
    numberOptions.color = accent;
    numberOptions.align = "right";
    numberOptions.valign = "t";
    numberOptions.name = "Dianummer";
    addText({{SlideRun::plain(std::to_string(count))}}, numberOptions, *slide, 12.0, 7.02, 0.68, 0.22);
    // Takes `top` as it stands now, so a different start height must be set before the slide
    // begins.
    y = top;
    return slide;
}

} // namespace ToolsOffice

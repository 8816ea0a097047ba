// Drawing a slide shape's text body, scaled to fit, with warnings for text that does not.

#include "ToolsOffice/SlideRenderer.h"

#include "DesktopCore/TextMeasures.h"
#include "ToolsOffice/CellValue.h"
#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/SlideNamespaces.h"

#include <algorithm>

namespace ToolsOffice {

namespace {

constexpr double indentStep = 14;
constexpr double smallestSize = 4;
constexpr std::size_t labelLength = 60;

double insetPoints(pugi::xml_node properties, const char* name, double fallback)
{
    return decimalNumber(properties ? attribute(properties, name) : std::nullopt).value_or(fallback) / 12700;
}

} // namespace

// White space is collapsed before the cut, so the 60 graphemes are counted on the shortened text.
// Cutting by grapheme keeps a multi-byte character whole.
std::string SlideRenderer::warningLabel(std::string_view text)
{
    return std::string(DesktopCore::prefixGraphemes(collapsedWhitespace(text), labelLength));
}

// Builds all paragraphs first, because the vertical anchor and the overflow warning both need the
// height of the whole text. A body with blank text returns before drawing and warnings; quiet
// suppresses the warnings alone.
void SlideRenderer::drawTextBody(pugi::xml_node body, bool quiet, Canvas& canvas, const SlideRect& rect, double defaultSize)
{
    const auto bodyProperties = firstChild(body, "bodyPr", drawingNamespace);
    const double left = insetPoints(bodyProperties, "lIns", 91440), top = insetPoints(bodyProperties, "tIns", 45720);
    const double right = insetPoints(bodyProperties, "rIns", 91440), bottom = insetPoints(bodyProperties, "bIns", 45720);
    double scale = 1;
    // fontScale is in thousandths of a percent: 62500 gives 0.625. It applies to font sizes, not
    // to insets, indents or line spacing.
    if (auto autofit = firstChild(bodyProperties, "normAutofit", drawingNamespace))
        scale = decimalNumber(attribute(autofit, "fontScale")).value_or(100000) / 100000;

    std::vector<FrameParagraph> paragraphs;
    std::string plain;
    std::map<std::int64_t, int> counters;
    const std::string helvetica = AttributedDocument::font(std::nullopt, false, false, false, 18).family;
    std::size_t index = 0;
    for (auto p : children(body, "p", drawingNamespace)) {
        auto style = std::make_shared<ParagraphStyle>();
        const auto properties = firstChild(p, "pPr", drawingNamespace);
        const auto align = properties ? attribute(properties, "algn") : std::nullopt;
        if (align == "ctr") style->alignment = ParagraphStyle::Alignment::center;
        else if (align == "r") style->alignment = ParagraphStyle::Alignment::right;
        else if (align == "just") style->alignment = ParagraphStyle::Alignment::justified;
        if (auto spacing = firstChild(firstChild(properties, "lnSpc", drawingNamespace), "spcPct", drawingNamespace))
            if (auto value = decimalNumber(attribute(spacing, "val"))) style->lineHeightMultiple = *value / 100000;
        style->rightToLeft = properties && attribute(properties, "rtl") == "1";
        // Text levels are 0 to 8 in the file format; a level outside them would indent off the slide.
        const std::int64_t level = properties ? std::clamp<std::int64_t>(integerNumber(attribute(properties, "lvl")).value_or(0), 0, 8) : 0;
        std::string prefix;
        if (properties) {
            if (auto bullet = firstChild(properties, "buChar", drawingNamespace))
                if (auto character = attribute(bullet, "char")) prefix = *character + " ";
            // A number replaces a bullet character when both are present. A new level's counter
            // starts at 0, so the pre-increment makes its first number 1.
            if (firstChild(properties, "buAutoNum", drawingNamespace)) prefix = std::to_string(++counters[level]) + ". ";
        }
        // The hanging indent keeps wrapped lines clear of the bullet: at level 2 the first line
        // starts at 28 points and later lines at 42. Without a prefix the level causes no indent.
        if (!prefix.empty()) {
            style->headIndent = static_cast<double>(level + 1) * indentStep;
            style->firstLineHeadIndent = static_cast<double>(level) * indentStep;
        }
        double size = defaultSize;
        // Sizes are in hundredths of a point: 2400 gives 24. This is the paragraph's starting
        // size, in force until a run sets its own.
        if (auto end = firstChild(p, "endParaRPr", drawingNamespace))
            size = decimalNumber(attribute(end, "sz")).transform([](double v) { return v / 100; }).value_or(defaultSize);

        FrameParagraph paragraph;
        paragraph.style = style;
        paragraph.lineAttributes.fontFamily = helvetica;
        paragraph.lineAttributes.fontSize = scale * size;
        paragraph.lineAttributes.paragraph = style;
        if (index > 0) plain += '\n';
        bool first = true;
        for (auto child : childElements(p)) {
            const std::string_view kind = elementLocalName(child);
            if (kind != "r" && kind != "fld" && kind != "br") continue;
            const auto run = firstChild(child, "rPr", drawingNamespace);
            if (auto runSize = decimalNumber(run ? attribute(run, "sz") : std::nullopt)) size = *runSize / 100;
            std::optional<std::string> typeface;
            // A typeface that starts with "+" refers to a theme font and is no family name, so it
            // is left out and font() chooses.
            if (run)
                if (auto latin = firstChild(run, "latin", drawingNamespace))
                    if (auto face = attribute(latin, "typeface"); face && !face->starts_with("+")) typeface = face;
            TextAttributes attributes = AttributedDocument::font(typeface, run && attribute(run, "b") == "1",
                                                                 run && attribute(run, "i") == "1", false,
                                                                 std::max(scale * size, smallestSize))
                                            .attributes();
            const auto color = resolveColor(firstChild(run, "solidFill", drawingNamespace)).value_or(SlideColor{"000000", 1});
            attributes.foreground = AttributedDocument::color(color.hex, color.alpha);
            // An empty optional compares unequal to "none", so without has_value() a run lacking
            // the attribute would be underlined. The same holds for strikethrough.
            attributes.underline = run && attribute(run, "u").has_value() && attribute(run, "u") != "none";
            attributes.strikethrough = run && attribute(run, "strike").has_value() && attribute(run, "strike") != "noStrike";
            attributes.paragraph = style;
            // The bullet or number becomes a run of its own that takes the font and color of the
            // first run.
            if (first && !prefix.empty()) {
                paragraph.runs.push_back({prefix, attributes, std::nullopt});
                plain += prefix;
            }
            first = false;
            std::string text;
            if (kind == "br") {
                // U+2028, the line separator, breaks the line inside the paragraph, so no new
                // bullet starts.
                text = "\xE2\x80\xA8";
            } else if (kind == "fld" && attribute(child, "type") == "slidenum") {
                text = std::to_string(slideIndex_ + 1);
            } else {
                text = firstChild(child, "t", drawingNamespace).text().get();
            }
            plain += text;
            paragraph.runs.push_back({std::move(text), attributes, std::nullopt});
        }
        paragraphs.push_back(std::move(paragraph));
        ++index;
    }
    // White space of every script and the line separator count as no text.
    if (paragraphs.empty() || isBlankText(plain)) return;

    const double boxX = rect.x + left, boxY = rect.y + top;
    // Insets larger than the shape would give a negative size: 10 points wide with 7.2 on both
    // sides is -4.4, raised to 1.
    const double boxWidth = std::max(rect.width - left - right, 1.0), boxHeight = std::max(rect.height - top - bottom, 1.0);
    const double textHeight = canvas.textHeight(paragraphs, boxWidth);
    double y = boxY;
    const std::string anchor = bodyProperties ? attribute(bodyProperties, "anchor").value_or("t") : "t";
    // Text taller than the box starts at the top whatever the anchor. With a box of 100 and text
    // of 60, "ctr" moves it down 20 and "b" 40.
    if (boxHeight > textHeight) {
        if (anchor == "ctr") y += (boxHeight - textHeight) / 2;
        else if (anchor == "b") y += boxHeight - textHeight;
    }
    canvas.save();
    canvas.drawText(paragraphs, boxX, y, boxWidth);
    canvas.restore();

    if (quiet) return;
    const bool growsToFit = bodyProperties && firstChild(bodyProperties, "spAutoFit", drawingNamespace);
    const std::string number = std::to_string(slideIndex_ + 1);
    // Four points of slack absorb small measuring differences, and a shape that grows with its
    // text is exempt. Overflow is tested first, so a body gets at most one warning.
    if (textHeight > boxHeight + 4 && !growsToFit) {
        warn("Dia " + number + ": de tekst past niet in het vak (\"" + warningLabel(plain) + "\").");
    } else if (rect.maxX() > slideSize_.width + 2 || rect.maxY() > slideSize_.height + 2 || rect.x < -2 || rect.y < -2) {
        warn("Dia " + number + ": een vak valt (deels) buiten de dia (\"" + warningLabel(plain) + "\").");
    }
}

} // namespace ToolsOffice

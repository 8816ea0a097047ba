// Resolving DrawingML colours, fills and lines for the slide renderer.

#include "ToolsOffice/SlideRenderer.h"

#include "ToolsOffice/DocumentStyle.h"
#include "ToolsOffice/OfficeAttributes.h"
#include "ToolsOffice/SlideNamespaces.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace ToolsOffice {

namespace {

// Guards hexColorValue in resolveColor, which is handed a string only after it has passed here or
// been replaced by black.
bool isSixHex(std::string_view text)
{
    return text.size() == 6 && std::ranges::all_of(text, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string presetColor(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> names{
        {{"white", "FFFFFF"}, {"black", "000000"}, {"red", "FF0000"}, {"blue", "0000FF"}, {"green", "008000"}}};
    for (const auto& [key, value] : names)
        if (key == name) return std::string(value);
    // A preset name outside the table is drawn black.
    return "000000";
}

// The theme map is keyed by the slot names of clrScheme, such as "dk1", while shapes may ask for
// "tx1". Without this step those lookups would miss and end in the fallback colour.
std::string schemeAlias(const std::string& name)
{
    if (name == "tx1") return "dk1";
    if (name == "bg1") return "lt1";
    if (name == "tx2") return "dk2";
    if (name == "bg2") return "lt2";
    return name;
}

} // namespace

std::optional<SlideColor> SlideRenderer::resolveColor(pugi::xml_node holder) const
{
    if (!holder) return std::nullopt;
    pugi::xml_node element;
    // The first child of a supported kind wins. Children of other kinds are passed over, and a
    // holder with nothing else gives no colour.
    for (auto child : childElements(holder)) {
        const std::string_view name = elementLocalName(child);
        if (name == "srgbClr" || name == "schemeClr" || name == "sysClr" || name == "prstClr") {
            element = child;
            break;
        }
    }
    if (!element) return std::nullopt;
    const std::string_view kind = elementLocalName(element);
    std::string base;
    if (kind == "srgbClr") {
        base = attribute(element, "val").value_or("000000");
    } else if (kind == "sysClr") {
        if (auto last = attribute(element, "lastClr")) base = *last;
        else base = attribute(element, "val") == "window" ? "FFFFFF" : "000000";
    } else if (kind == "prstClr") {
        base = presetColor(attribute(element, "val").value_or(""));
    } else {
        const std::string name = schemeAlias(attribute(element, "val").value_or("tx1"));
        // A slot missing from the theme falls back by its name: "lt2" becomes white, "accent1"
        // black.
        if (auto found = theme_.find(name); found != theme_.end()) base = found->second;
        else base = name.starts_with("lt") ? "FFFFFF" : "000000";
    }
    if (!isSixHex(base)) base = "000000";
    const auto rgb = hexColorValue(base);
    double r = rgb[0], g = rgb[1], b = rgb[2], alpha = 1;
    for (auto transform : childElements(element)) {
        // Values count in thousandths of a percent, so 75000 becomes 0.75; a missing or unreadable
        // value counts as 1.
        const double v = decimalNumber(attribute(transform, "val")).value_or(100000) / 100000;
        const std::string_view name = elementLocalName(transform);
        if (name == "alpha") {
            alpha = v;
        } else if (name == "lumMod" || name == "shade") {
            // Transforms work on the running value in document order and are not limited in
            // between. A channel of 100 with lumMod 60000 and then lumOff 40000 goes to 60 and
            // then to 162; the reverse order would give 121.2.
            r *= v, g *= v, b *= v;
        } else if (name == "lumOff") {
            r += 255 * v, g += 255 * v, b += 255 * v;
        } else if (name == "tint") {
            r = 255 - (255 - r) * v, g = 255 - (255 - g) * v, b = 255 - (255 - b) * v;
        }
    }
    // NaN needs its own case because std::clamp would return it unchanged.
    auto limited = [](double c) { return std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 255.0); };
    return SlideColor{hexColorString(limited(r), limited(g), limited(b)), alpha};
}

SlideFill SlideRenderer::fillColor(pugi::xml_node properties) const
{
    if (!properties) return {};
    if (firstChild(properties, "noFill", drawingNamespace)) return {SlideFill::Kind::none, {}};
    if (auto solid = firstChild(properties, "solidFill", drawingNamespace)) {
        if (auto color = resolveColor(solid)) return {SlideFill::Kind::color, *color};
        return {SlideFill::Kind::none, {}};
    }
    // A gradient is reduced to one flat colour, that of its first stop in document order.
    if (auto gradient = firstChild(properties, "gradFill", drawingNamespace)) {
        const auto stop = firstDescendant(gradient, "gs", drawingNamespace);
        if (!stop) return {};
        if (auto color = resolveColor(stop)) return {SlideFill::Kind::color, *color};
        return {SlideFill::Kind::none, {}};
    }
    return {};
}

std::optional<SlideColor> SlideRenderer::lineColor(pugi::xml_node line) const
{
    // An outline without a solidFill, such as one with a gradient, also gives no colour, because
    // resolveColor then gets an empty node.
    if (!line || firstChild(line, "noFill", drawingNamespace)) return std::nullopt;
    return resolveColor(firstChild(line, "solidFill", drawingNamespace));
}

} // namespace ToolsOffice

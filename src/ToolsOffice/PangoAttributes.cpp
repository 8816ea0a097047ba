/*
 * Converts colour components, byte ranges and text attributes into the values and objects pango
 * works with; the three functions share no state.
 */
#include "ToolsOffice/PangoAttributes.h"

#include <algorithm>

namespace ToolsOffice {

// Adding 0.5 before the cast rounds to the nearest step: 0.5 gives 32768, and 1.0 gives 65535.5,
// which is cut to 65535 and still fits.
guint16 pangoChannel(double value) { return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5); }

void insertPangoAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end)
{
    attribute->start_index = static_cast<guint>(start);
    attribute->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attribute);
}

PangoFontDescription* pangoFontDescription(const TextAttributes& attributes)
{
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, attributes.fontFamily.empty() ? "Sans" : attributes.fontFamily.c_str());
    pango_font_description_set_absolute_size(description, std::max(attributes.fontSize, 1.0) * PANGO_SCALE);
    if (attributes.bold) pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
    if (attributes.italic) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    return description;
}

} // namespace ToolsOffice

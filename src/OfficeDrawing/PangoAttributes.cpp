// The small pieces both text drawers hand to pango.

#include "OfficeDrawing/PangoAttributes.h"

#include <algorithm>
#include <string>

namespace OfficeDrawing {

// Converts the module's text styles into pango's terms: colours to 16-bit channels (0.5 becomes
// 32768), byte ranges to attributes, fonts to descriptions and paragraph styles to layout
// settings. Lengths are multiplied by PANGO_SCALE, since pango counts in fixed-point units.
// Language and direction are set on a context, so a layout that uses it is then told that its
// context changed.
guint16 pangoChannel(double value) { return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5); }

void insertPangoAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end)
{
    attribute->start_index = static_cast<guint>(start);
    attribute->end_index = static_cast<guint>(end);
    pango_attr_list_insert(list, attribute);
}

PangoFontDescription* pangoFontDescription(const TextAttributes& attributes, const std::string& defaultFamily)
{
    PangoFontDescription* description = pango_font_description_new();
    // A bare "Sans" would be whatever face fontconfig ranks first on this machine.
    const std::string& family = attributes.fontFamily.empty() ? defaultFamily : attributes.fontFamily;
    pango_font_description_set_family(description, family.c_str());
    // An absolute size takes no resolution factor: 12 is stored as 12 * 1024 = 12288. The default
    // size of 0 becomes 1.
    pango_font_description_set_absolute_size(description, std::max(attributes.fontSize, 1.0) * PANGO_SCALE);
    if (attributes.bold) pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
    if (attributes.italic) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    return description;
}

void useDocumentLanguage(PangoContext* context)
{
    pango_context_set_language(context, pango_language_from_string("en"));
}

void useDocumentLanguage(PangoLayout* layout)
{
    useDocumentLanguage(pango_layout_get_context(layout));
    pango_layout_context_changed(layout);
}

void applyParagraphStyle(PangoLayout* layout, PangoContext* context, const ParagraphStyle& style)
{
    // Pango's indent is relative: positive moves the first line in, negative moves the others. A
    // headIndent of 20 with a firstLineHeadIndent of 0 gives -20, so the later lines hang by 20.
    pango_layout_set_indent(layout, static_cast<int>((style.firstLineHeadIndent - style.headIndent) * PANGO_SCALE));
    if (style.lineHeightMultiple > 0) pango_layout_set_line_spacing(layout, static_cast<float>(style.lineHeightMultiple));
    switch (style.alignment) {
    case ParagraphStyle::Alignment::natural: break;
    case ParagraphStyle::Alignment::right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    case ParagraphStyle::Alignment::center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case ParagraphStyle::Alignment::justified: pango_layout_set_justify(layout, TRUE); break;
    }
    pango_layout_set_auto_dir(layout, FALSE);
    // Layouts of one context share this setting, so each paragraph sets it again rather than
    // inheriting the last one's.
    pango_context_set_base_dir(context, style.rightToLeft ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
    pango_layout_context_changed(layout);
}

} // namespace OfficeDrawing

// The small pieces both text drawers hand to pango.

#pragma once

#include "OfficeDrawing/DrawingText.h"

#include <pango/pango.h>

#include <cstddef>
#include <string>

namespace OfficeDrawing {

// A colour component of 0…1 as pango's 16-bit channel.
guint16 pangoChannel(double value);
// Adds `attribute` to `list` over the UTF-8 byte range [start, end); the list takes it.
void insertPangoAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end);
// The font of a run: family (`defaultFamily` when none), absolute size (at least 1 point), weight and style.
// The caller frees it with pango_font_description_free.
PangoFontDescription* pangoFontDescription(const TextAttributes& attributes, const std::string& defaultFamily);
// Lays out text in one language whatever the process's locale: fontconfig otherwise picks the face
// for Latin text by the environment's language (a CJK locale gives a CJK face with taller lines),
// so one document would break into other lines and pages on another machine. Text in other scripts
// still gets its own script's language from pango.
void useDocumentLanguage(PangoContext* context);
// The same for a layout made with its own context (pango_cairo_create_layout).
void useDocumentLanguage(PangoLayout* layout);
// A paragraph's style on `layout`, made in `context`: the first line's indent against the others, the
// line spacing, the alignment and the writing direction (the style's, never guessed from the text).
void applyParagraphStyle(PangoLayout* layout, PangoContext* context, const ParagraphStyle& style);

} // namespace OfficeDrawing

#pragma once

#include "ToolsOffice/AttributedDocument.h"

#include <pango/pango.h>

#include <cstddef>

namespace ToolsOffice {

// The small pieces both text drawers hand to pango.

// A colour component of 0…1 as pango's 16-bit channel.
guint16 pangoChannel(double value);
// Adds `attribute` to `list` over the UTF-8 byte range [start, end); the list takes it.
void insertPangoAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end);
// The font of a run: family ("Sans" when none), absolute size (at least 1 point), weight and style.
// The caller frees it with pango_font_description_free.
PangoFontDescription* pangoFontDescription(const TextAttributes& attributes);

} // namespace ToolsOffice

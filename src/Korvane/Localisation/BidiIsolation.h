// Keeping the writing direction of values set into translated texts and of content shown on its own.

#pragma once

#include <string>
#include <string_view>

namespace Korvane {

// A value set into a translated sentence keeps its own direction: a file name, code or a number in
// an Arabic sentence, an Arabic name in an English one. Between FIRST STRONG ISOLATE (U+2068) and
// POP DIRECTIONAL ISOLATE (U+2069) the bidirectional algorithm lays the value out on its own, so it
// neither takes the sentence's direction nor reorders the words around it.

// Whether `value`, set into a text of the given direction, needs isolating: any value in a
// right-to-left text; in a left-to-right one, a value holding right-to-left letters.
bool needsBidiIsolation(std::string_view value, bool rightToLeftText);

// `value` as it is set into a text of the given direction: isolated where it needs to be.
std::string insertedValue(std::string_view value, bool rightToLeftText);

// Content shown on its own (a board's name, a task's title, a Dutch sentence) in a layout of the given
// direction. In a right-to-left layout a RIGHT-TO-LEFT MARK (U+200F) makes the paragraph right-to-left,
// so the text stands at the layout's start beside its icon, and the content, isolated, keeps its own
// order: a Dutch sentence's full stop stays at its end. Left-to-right layouts show the content as it is.
std::string mirroredContent(std::string_view content, bool rightToLeftLayout);

} // namespace Korvane

// The application's style.

#pragma once

class QStyle;

namespace Korvane {

// Fusion, the same on every desktop, for `QApplication::setStyle`. Every menu bar asks the style for its
// extension button's picture as it is built, and a search field for its clear button's; Fusion's are PNGs
// whose type Qt learns by opening each image plugin, at the first window's start. Here those pictures are
// the same, made only when first drawn: by a bar too narrow for its items, by a field with text.
QStyle* applicationStyle();

} // namespace Korvane

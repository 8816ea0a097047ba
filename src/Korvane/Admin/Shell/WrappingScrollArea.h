// The console's scroll area that never scrolls sideways, so its texts wrap to the pane.

#pragma once

#include "Korvane/Admin/Shell/ConsoleScreen.h"

class QWidget;

namespace Korvane::Admin {

// A frameless scroll area around `content` that never scrolls sideways: the content takes the
// area's width, so its texts wrap to the pane instead of widening it.
QScrollArea* wrappingScrollArea(QWidget* parent, QWidget* content);

} // namespace Korvane::Admin

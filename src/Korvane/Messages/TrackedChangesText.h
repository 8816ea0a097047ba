// How tracked changes are shown in a text view.

#pragma once

#include "Korvane/Messages/TrackedChanges.h"

namespace Korvane {

class MarkdownTextView;

// Writes the marked runs of two versions into a text view: removed words struck through in red,
// inserted ones underlined in green, both on a light tint of their colour; kept words plain.
void showTrackedChanges(MarkdownTextView* view, const QList<TrackedChanges::Run>& runs);

} // namespace Korvane

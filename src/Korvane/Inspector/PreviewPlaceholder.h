// The empty states, the busy indicator and the content swap the file previews share.

#pragma once

#include <QWidget>

#include <string>
#include <string_view>

namespace Korvane {

class L10n;

// An empty state: the symbol, the title and, when there is one, the description as it came.
QWidget* previewPlaceholder(std::string_view symbol, const std::string& title, const std::string& description,
                            QWidget* parent);

// A busy indicator in the middle of the space until a preview's first result; a screen reader says
// what it waits for.
QWidget* previewBusyIndicator(L10n& l10n, QWidget* parent);

// Shows `fresh` in `preview`'s layout in the place of `shown` (added when nothing is shown yet) and
// takes `shown` out of the layout and the preview at once, to be deleted; gives `fresh`.
QWidget* replacePreviewContent(QWidget& preview, QWidget* shown, QWidget* fresh);

} // namespace Korvane

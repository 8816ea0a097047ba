// The empty states and the busy indicator the file previews share.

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

} // namespace Korvane

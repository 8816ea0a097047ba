// When a prompt is folded.

#pragma once

#include <QString>

namespace Korvane {

// A prompt is folded to six lines when it has more than 600 user-perceived characters or nine
// or more non-empty lines.
bool isLongPrompt(QStringView prompt);

} // namespace Korvane

// The clipboard contents of a copied answer.

#pragma once

#include <QString>

class QMimeData;

namespace Korvane {

// The clipboard contents of a copied answer: the Markdown as plain text, the rendering as HTML
// and as RTF.
QMimeData* richCopyMimeData(const QString& markdown);
// Replaces the clipboard with `richCopyMimeData`.
void copyMarkdownToPasteboard(const QString& markdown);

} // namespace Korvane

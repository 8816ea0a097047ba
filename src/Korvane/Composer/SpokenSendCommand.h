// The spoken send word at the end of a dictated text.

#pragma once

#include <QString>

#include <optional>

namespace Korvane {

// The number of characters (UTF-16 code units) at the end of a dictated text that make up a spoken
// send word ("verzend", "zend" or "send", alone, with any trailing ".!?,"); none when the text does
// not end with one. The caller has trimmed the text.
std::optional<qsizetype> trailingSendCommandLength(const QString& text);

} // namespace Korvane

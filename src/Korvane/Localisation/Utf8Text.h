// The conversions between the models' UTF-8 text and the widgets' strings.

#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace Korvane {

// Text from the models (UTF-8) for a widget.
inline QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A widget's text for the models, as UTF-8.
inline std::string utf8(const QString& text) { return text.toStdString(); }

} // namespace Korvane

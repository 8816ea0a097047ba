// The console's conversion of the models' UTF-8 text for widgets.

#pragma once

#include <QString>

#include <string_view>

namespace Korvane::Admin {

// Text from the models (UTF-8) for a widget.
inline QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace Korvane::Admin

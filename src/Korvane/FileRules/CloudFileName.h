// The name shown for a stored file.

#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace Korvane {

// The name shown for a stored file: its last path component (a trailing "/" ignored) without a
// leading lower-case UUID and "_" or "-".
QString cloudFileDisplayName(QStringView name);
// The same rule on UTF-8 text.
std::string cloudFileDisplayName(std::string_view name);

} // namespace Korvane

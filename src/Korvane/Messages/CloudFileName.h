// The name shown for a stored file.

#pragma once

#include <QString>

namespace Korvane {

// The name shown for a stored file: its last path component without a leading lower-case UUID
// and "_" or "-".
QString cloudFileDisplayName(QStringView name);

} // namespace Korvane

// The item role that carries a row's further actions beside its press.

#pragma once

#include <QtCore/qnamespace.h>

namespace Korvane {

// A row's further actions beside its press, as the QStringList of their names under this role
// (a control painted into the row, for instance). Performing one sets the name back on the row
// with setData under the same role; the model carries it out.
inline constexpr int rowActionsRole = Qt::UserRole + 0x4100;

} // namespace Korvane

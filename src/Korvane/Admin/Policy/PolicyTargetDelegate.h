// The delegate that draws a policy target row: its title and, below it, its level.

#pragma once

class QObject;
class QStyledItemDelegate;

namespace Korvane::Admin {

// The delegate of the policy target lists: the title and, below it, the level (item data Qt::UserRole).
QStyledItemDelegate* makePolicyTargetDelegate(QObject* parent);

} // namespace Korvane::Admin

// Making a view's rows pressable, a custom container's role known, and a decoration hidden, to assistive
// technology.

#pragma once

#include "Korvane/Widgets/RowActions.h"

#include <QAccessible>

class QAbstractItemView;
class QWidget;

namespace Korvane {

// Lets assistive technology press the rows of `view` as a person clicks them: each selectable row
// is published as a list item whose press action activates it (the view's `activated` signal,
// which Enter sends too), the others as plain text. Qt's own items offer only a selection toggle,
// which does nothing on views that act on activation. Names come from the rows'
// Qt::AccessibleTextRole, else their display text; a row's rowActionsRole adds its further actions.
void exposeActivatableRows(QAbstractItemView& view);

// Publishes `widget` (a custom container a person can focus) with `role` instead of a plain
// client area, so a screen reader says what it is.
void exposeRole(QWidget& widget, QAccessible::Role role);

// Keeps a purely decorative `widget` (an icon beside a text that says it all) from assistive
// technology: it is published as invisible, without a name, and never takes focus.
void hideFromAccessibility(QWidget& widget);

} // namespace Korvane

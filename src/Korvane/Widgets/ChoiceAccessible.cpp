// How a screen reader meets a drawn choice row: a button named by its title, selected while it is the chosen one.

#include "Korvane/Widgets/ChoiceAccessible.h"

namespace Korvane {

ChoiceAccessible::ChoiceAccessible(QWidget* row, Reading reading)
    : QAccessibleWidget(row, QAccessible::Button), reading_(std::move(reading))
{
}

QString ChoiceAccessible::text(QAccessible::Text kind) const
{
    return kind == QAccessible::Name && reading_.title ? reading_.title() : QAccessibleWidget::text(kind);
}

QAccessible::State ChoiceAccessible::state() const
{
    auto state = QAccessibleWidget::state();
    state.selected = reading_.selected && reading_.selected();
    return state;
}

QStringList ChoiceAccessible::actionNames() const
{
    return {pressAction()};
}

void ChoiceAccessible::doAction(const QString& action)
{
    if (action == pressAction() && reading_.press) reading_.press();
}

} // namespace Korvane
